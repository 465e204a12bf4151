#pragma once
// A thing to play that is either an animation or a chore (idles, acting resources, camera and walk
// resources): two resource handles of which the setters keep at most one set, and an optional lock
// that keeps the used resource loaded.
//
// The animation wins: every query looks at mhAnim first and uses mhChore only when the animation does
// not resolve. Chores are reached only through Handle<Chore> and the operations of the Chore
// description (its length through the get-length operation); this folder never sees the chore class.
//
// Locks: while the lock flag is set the pair holds exactly one lock on each non-empty handle's record.
// Copying or assigning a locked pair takes the copy's own locks (the target's are dropped first);
// SetAnimation and SetChore on a locked pair move the locks to the new record. Unlocked pairs, which
// is all that tracks and streams hold, copy without touching any lock count. So every lock added is
// removed exactly once, by Clear or the destructor.
//
// Main thread only.
#include "animation/Animation.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/ComputedValue.h"
#include "meta/RegisteredTypes.h"
#include "meta/resource/Handle.h"

class AnimOrChore {
public:
    AnimOrChore() = default;
    AnimOrChore(const AnimOrChore& other);
    AnimOrChore& operator=(const AnimOrChore& other);
    ~AnimOrChore();

    // Drops the pair's locks (when locked) and empties both handles.
    void Clear();
    // One lock on each non-empty handle's record; a second call does nothing.
    void Lock();
    bool IsLocked() const { return mbLocked; }

    // Empty the pair, then share the given record (locks move along when the pair is locked).
    void SetAnimation(const Handle<Animation>& animation);
    void SetChore(const Handle<Chore>& chore);
    // Clear, then by the name's extension, letter case counting: "chore" names the chore, "anm" the
    // animation; any other name leaves the pair empty.
    void SetFromName(const String& name);

    // mhAnim's resource name when it has one, else mhChore's (empty for an empty pair).
    String GetName() const;
    // The two names are equal, letter case counting.
    bool IsSameResource(const AnimOrChore& other) const;
    // mhAnim resolves to an object, or else mhChore does (each loading on demand).
    bool IsValid() const;
    bool IsEmpty() const { return !IsValid(); }
    // The animation's length when mhAnim resolves, else the chore's (its type's get-length
    // operation), else 0.
    float GetLength() const;
    // The animation when mhAnim resolves, else the chore, else null. Typed access answers null
    // for a record whose object is not of the handle's type.
    void* GetObject() const;
    Animation* GetAnimation() const;
    // The Animation description when mhAnim resolves, else the Chore description (empty pair too).
    TypeDescription* GetObjectTypeDescription() const;
    // eMetaOpLoadDependentResources of the used handle's type (loads and locks the object); success for an empty
    // pair. A failure prints "\"<name>\": Failed to load all dependant resources." (level 0).
    bool LoadDependentResources() const;
    // Hands the request to the record of mhAnim when it exists, else of mhChore when set.
    void PreloadAsync(float time) const;

    Handle<Animation> mhAnim;
    Handle<Chore> mhChore;

private:
    void AddLocks(int32_t delta) const;

    bool mbLocked = false; // never stored in a stream
};

// A pair blends like a switch: from one half of the weight on the target takes both handles and the
// lock flag (taking its own locks when the value is locked); below, it stays.
template <>
struct ComputedValueBlend<AnimOrChore> {
    static void Apply(AnimOrChore& target, const AnimOrChore& value, float f) {
        if (f >= 0.5f)
            target = value;
    }
};

// The object of a handle when its record is of the handle's type T; null otherwise (also for a
// record whose load fails). Typed access of the animated handle family goes through this.
template <class T>
T* GetTypedHandleObject(const Handle<T>& handle) {
    if (handle.IsNull() || handle.GetTypeDescription() != ::GetTypeDescription<T>())
        return nullptr;
    return handle.Get();
}

// Whether the handle's resource can be found, without loading it: false for a null handle, true
// for a loaded object or a record marked existing or loadable, false for a failed record; else the
// resource system is asked once and the answer is kept in the record.
bool HandleResourceExists(const HandleBase& handle);

// The AnimOrChore description (members "mhAnim" then "mhChore"; eMetaOpConvertFrom, eMetaOpToString, eMetaOpFromString,
// eMetaOpEquivalence, eMetaOpLoadDependentResources, eMetaOpReportHandles); given to meta's external table by
// InstallAnimatedHandleTypes.
TypeDescription* BuildAnimOrChoreDescription();

#pragma once
#include "core/IntrusiveSetHook.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"

#include <climits>
#include <cstdint>

class HandleObjectInfo;
class MemberDescription;

// The hook through which the object cache keeps a record in one of its name buckets: size-optimised
// (the colour bit rides in the parent pointer) and unlinking itself when the record dies.
struct TagHandleObjectInfoSet;
using HandleObjectInfoSetHook = IntrusiveSetHook<TagHandleObjectInfoSet, true>;

// The shared record behind every handle to one resource: name, type, the loaded object (or none),
// the flag word, the frame of last use and the counts of the handles and locks that hold it.
//
// Records come from the "HandleObjectInfo" pool and sit in one global list (new ones at the end);
// those that hold an object also sit in a second list, which victim selection walks instead of
// every record.
// Nothing frees a record when its handle count drops: the count reaching 0 raises the
// pending-deletion signal, and DeleteUnreferenced frees every record at 0 later. So a record stays
// valid for the rest of the frame in which its last handle went away.
//
// Main thread only; counts and flags are plain integers.
class HandleObjectInfo : public ListNode<HandleObjectInfo, 0>,
                         public HandleObjectInfoSetHook,
                         public ListNode<HandleObjectInfo, 1> {
public:
    enum Flag : uint32_t {
        eNonPurgable = 0x1,       // never unloaded or dropped by cache flushes
        eCacheResource = 0x2,     // a named resource of the cache; only these load on demand
        eReloadOnAccess = 0x1000, // load at the next access
        eLoadFailed = 0x2000,     // missing or broken; accesses stop trying
        eLoaded = 0x4000,
        eUnloadedByCache = 0x8000,  // the cache dropped the object; reload at the next access
        eLoading = 0x10000,         // re-entry guard of LoadObject
        eObjectDestroyed = 0x20000, // the object of a record outside the cache went away
        eExists = 0x40000,
        eKeepInCache = 0x80000, // reserved: cleared by loads and unloads, never set here
    };
    static constexpr uint32_t kBucketShift = 24; // the top byte of mFlags is the cache bucket
    static constexpr uint32_t kBucketMask = 0xFF000000u;
    // Where new records start: the cache generation counter never takes this value.
    static constexpr int32_t kUnprotectedGeneration = INT32_MIN;

    HandleObjectInfo(const HandleObjectInfo&) = delete;
    HandleObjectInfo& operator=(const HandleObjectInfo&) = delete;

    // A new record appended to the global list: name copied, object and type stored, flags 0 plus
    // the name's bucket byte, last-used frame -1, counts and sizes 0. No handle count is taken.
    // Null when the pool is exhausted.
    static HandleObjectInfo* Create(const String& name, TypeDescription* type, void* object);

    // Stores the name and recomputes the bucket byte (top 8 bits of its CRC-32 as stored).
    void SetObjectName(const String& name);
    // A new non-null object of a cache resource is told its record (eMetaOpSetHandleObjectInfo) and locked
    // (eMetaOpLock) while the lock count is positive. Null clears; a record outside the cache
    // then gets eObjectDestroyed.
    void SetObject(void* object);

    // Counts only: the record is never freed here (see DeleteUnreferenced).
    void ModifyHandleCount(int32_t delta);
    // Runs eMetaOpLock on the object when the count leaves 0 and eMetaOpUnlock when a drop brings it to 0;
    // neither without an object.
    void ModifyLockCount(int32_t delta);

    // Back to loadable: failed and loaded state forgotten, eReloadOnAccess set. A held object
    // stays until the next load replaces it.
    void MarkForReload();
    // MarkForReload, then LoadObject at once; the load's answer.
    bool Revert();
    void SetNonPurgable(bool nonPurgable);
    // (bytes + 1023) / 1024, at most 65535.
    void SetMemoryUsage(uint32_t bytes);
    void SetVideoMemoryUsage(uint32_t bytes);
    // Asynchronous preload at a time on the frame clock's total-time scale: nothing is queued;
    // answers false.
    bool PreloadAsync(float time);
    // Asks the type whether the resource can be found (eMetaOpResourceExists): true sets eExists, false
    // clears it and sets eLoadFailed. An empty name answers false and changes nothing.
    bool CheckExists();
    // Writes the object back to the file it is named after (the preferences through the engine's
    // own save). The old file is replaced in one step or stays whole; false, with a "FileSystem"
    // line, when there is no object, no folder serves the name or the write fails.
    bool Save();

    // Loads a cache resource through its type's eMetaOpLoad. nameOverride, when not empty, is the
    // file read; the object keeps the record's name (eMetaOpSetObjectName). False while a load of this
    // record runs, after a failure, or for a failed record; true without doing anything outside
    // the cache.
    bool LoadObject(const String& nameOverride);
    // Destroys the object and leaves the record loadable (eUnloadedByCache, eReloadOnAccess).
    // Refused (false) without an object, while locked, loading, non-purgeable, failed, marked for
    // reload or protected by the current cache generation.
    bool UnloadObject();
    // Frees every record whose handle count is 0, when the pending-deletion signal says there
    // may be one (else no walk). Answers the number freed.
    static int32_t DeleteUnreferenced();

    // The dereference of every handle: stamps the frame, loads when the flags ask, answers the
    // object or null. The protecting form also stamps the cache generation, which keeps the
    // object from eviction until the generation moves on.
    void* GetObjectPointer() {
        mLastUsedFrame = GetCurrentFrame();
        return mpObject ? mpObject : LoadOnAccess();
    }
    void* GetObjectPointerProtected();

    bool IsLoadableOnAccess() const {
        return !mObjectName.empty() && (mFlags & (eReloadOnAccess | eUnloadedByCache)) != 0;
    }
    bool HasFlag(uint32_t flag) const { return (mFlags & flag) != 0; }
    uint32_t GetBucket() const { return mFlags >> kBucketShift; }
    const String& GetObjectName() const { return mObjectName; }
    void* GetObject() const { return mpObject; }
    TypeDescription* GetTypeDescription() const { return mpTypeDescription; }

    // --- Global state ---
    using List = LinkedList<HandleObjectInfo, 0>;
    static List& GetList();
    // The records whose mpObject is set (in no particular order).
    using LoadedList = LinkedList<HandleObjectInfo, 1>;
    static LoadedList& GetLoadedList();
    // Raised whenever a handle count reaches 0; DeleteUnreferenced clears it.
    static int32_t GetPendingDeletionSignal();
    // Raised whenever a handle count falls to 1 on a cache resource that is neither loaded nor
    // non-purgeable; the cache's RemoveCacheOnlyInfos takes (clears) it.
    static int32_t GetCacheOnlySignal();
    static int32_t TakeCacheOnlySignal();
    // The application loop's frame number (EngineServices).
    static int32_t GetCurrentFrame();

    // eMetaOpScriptLock and eMetaOpScriptUnlock (script object made and released), and the reflective description
    // ("mObjectName", "mFlags", "mHandleCount", "mLockCount"; eMetaOpScriptLock, eMetaOpScriptUnlock, eMetaOpToString,
    // eMetaOpGetObjectName).
    static int32_t ScriptLock(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    static int32_t ScriptUnlock(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    // Fields in order. The engine reads and stamps them directly; the flag and count rules above
    // go through the member functions, and mpObject changes only through SetObject (which keeps
    // the loaded list).
    String mObjectName; // lower-cased with its extension for cache records
    void* mpObject = nullptr;
    TypeDescription* mpTypeDescription = nullptr; // null only for the cache's shared empty record
    uint32_t mFlags = 0;
    int32_t mLastUsedFrame = -1;
    int32_t mProtectGeneration = kUnprotectedGeneration;
    int32_t mHandleCount = 0;
    int32_t mLockCount = 0;
    uint16_t mMemoryKB = 0;
    uint16_t mVideoMemoryKB = 0;
    int32_t mScriptRefCount = 0;

private:
    HandleObjectInfo(const String& name, TypeDescription* type, void* object);
    ~HandleObjectInfo() = default;

    void* LoadOnAccess();
    // Stores the pointer and keeps the loaded list; no operations run.
    void StoreObject(void* object);
    void Free();
    friend class ObjectCache;
};

// Stores a record pointer in a resource object's own record slot (resource types call it from their
// eMetaOpSetHandleObjectInfo). No counts move on either side.
inline void AssignHandleObjectInfo(HandleObjectInfo*& slot, HandleObjectInfo* info) { slot = info; }

// Sizes in KB as records keep them: (bytes + 1023) / 1024, at most 65535.
uint16_t HandleObjectInfoKB(uint32_t bytes);

QV_DECLARE_TYPE_DESCRIPTION(HandleObjectInfo);

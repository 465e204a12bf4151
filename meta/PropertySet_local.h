#pragma once
// Private helpers of the property-set sources.
#include "meta/PropertySet.h"
#include "meta/PropertySetKeys.h"

#include <cstdint>

inline TypeDescription* PropertySetType() {
    static TypeDescription* const sSetType = GetTypeDescription<PropertySet>();
    return sSetType;
}

// What one lookup needs at each record it dereferences: the set type to check against (read once
// per lookup) and the frame it stamps (read at the first loaded record).
struct PropertySetFrameStamp {
    TypeDescription* mpSetType = PropertySetType();
    int32_t mFrame = 0;
    bool mbHaveFrame = false;
};

// The set a handle names, stamping its record with the lookup's frame; loads on demand. Null when
// it cannot be had or the record is of another type.
inline PropertySet* DerefPropertySet(const HandleBase& handle, PropertySetFrameStamp& stamp) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (!info || info->GetTypeDescription() != stamp.mpSetType)
        return nullptr;
    if (void* object = info->GetObject()) {
        if (!stamp.mbHaveFrame) {
            stamp.mFrame = HandleObjectInfo::GetCurrentFrame();
            stamp.mbHaveFrame = true;
        }
        info->mLastUsedFrame = stamp.mFrame;
        return static_cast<PropertySet*>(object);
    }
    return static_cast<PropertySet*>(info->GetObjectPointer()); // loads on demand
}

// The visited list and depth of one walk over parents, children or write targets. Each walk keeps
// its own (walks nest through loads on demand), so a cycle ends at the first revisit and a chain at
// PropertySet::kMaxWalkDepth.
class PropertySetWalk {
public:
    explicit PropertySetWalk(const PropertySet* start = nullptr) {
        if (start)
            Mark(start);
    }
    ~PropertySetWalk() {
        if (mpItems != mInline)
            FreeItems();
    }
    PropertySetWalk(const PropertySetWalk&) = delete;
    PropertySetWalk& operator=(const PropertySetWalk&) = delete;

    // Marks the set and goes one level deeper; false (nothing marked) for a set seen before, or
    // when the walk is already kMaxWalkDepth deep.
    bool Enter(const PropertySet* set) {
        if (mDepth >= PropertySet::kMaxWalkDepth || HasVisited(set))
            return false;
        if (!Mark(set))
            return false;
        ++mDepth;
        return true;
    }
    void Leave() { --mDepth; }
    // The set the walk started from (null when started empty).
    const PropertySet* GetStart() const { return mCount > 0 ? mpItems[0] : nullptr; }
    bool HasVisited(const PropertySet* set) const {
        for (int32_t i = 0; i < mCount; ++i) {
            if (mpItems[i] == set)
                return true;
        }
        return false;
    }
    int32_t GetDepth() const { return mDepth; }

    // DerefPropertySet within one walk: the frame stamped into records is read once per walk.
    PropertySet* Deref(const HandleBase& handle);

private:
    static constexpr int32_t kInlineCount = 16;
    // False only when the list cannot grow (the walk then treats the set as seen).
    bool Mark(const PropertySet* set) {
        if (mCount == mCapacity && !Grow())
            return false;
        mpItems[mCount++] = set;
        return true;
    }
    bool Grow();
    void FreeItems();

    const PropertySet* mInline[kInlineCount];
    const PropertySet** mpItems = mInline;
    int32_t mCount = 0;
    int32_t mCapacity = kInlineCount;
    int32_t mDepth = 0;
    PropertySetFrameStamp mStamp;
};

inline PropertySet* PropertySetWalk::Deref(const HandleBase& handle) { return DerefPropertySet(handle, mStamp); }

// The set a handle names, loading it on demand; null when it cannot be had or the record is of
// another type.
inline PropertySet* DerefPropertySet(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (!info || info->GetTypeDescription() != PropertySetType())
        return nullptr;
    return static_cast<PropertySet*>(info->GetObjectPointer());
}

// Whether a handle names the set (same record, or a record holding that very set), without loading.
bool HandleNamesSet(const HandleBase& handle, const PropertySet* set);

// The destructor's exits from the global lists and the running drains.
void PropertySetLeaveDeferredLinks(PropertySet* set);
void PropertySetLeaveDrains(PropertySet* set, PropertySet::KeyCallbacks*& first, PropertySet::KeyCallbacks*& last,
                            int32_t& count);
bool PropertySetIsDraining(const PropertySet* set);
// Counts changes to any child list; walks over a child list re-check membership after one.
uint32_t PropertySetChildListGeneration();
void PropertySetChildListChanged();

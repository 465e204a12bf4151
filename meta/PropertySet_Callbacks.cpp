// PropertySet: change callbacks, the pending queue and its drain.
//
// Records of a set are never freed while that set's callbacks run (a drain or CallKeyCallbacks):
// records emptied meanwhile wait until the set's outermost run ends. A set destroyed by its own
// callbacks hands its records to that outermost run, which frees them once the call in progress has
// returned, and ends without touching the set again.
#include "meta/PropertySet.h"

#include "core/Callbacks/FunctionBase.h"
#include "core/ConsoleGuards.h"
#include "meta/PropertySet_local.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// One running pass over a set's callbacks; the innermost is the head of a stack.
struct PropertySetDrain {
    explicit PropertySetDrain(PropertySet* set) : mpSet(set), mpOuter(spInnermost) { spInnermost = this; }
    ~PropertySetDrain();
    PropertySetDrain(const PropertySetDrain&) = delete;
    PropertySetDrain& operator=(const PropertySetDrain&) = delete;

    bool IsOutermostFor() const {
        for (PropertySetDrain* outer = mpOuter; outer; outer = outer->mpOuter) {
            if (outer->mpSet == mpSet)
                return false;
        }
        return true;
    }

    PropertySet* mpSet;
    PropertySetDrain* mpOuter;
    bool mbDestroyed = false;
    PropertySet::KeyCallbacks* mpOrphans = nullptr; // records of the destroyed set (outermost run only)

    static inline PropertySetDrain* spInnermost = nullptr;
};

namespace property_set_queue {

// The sets with pending callbacks in queue order. An array read from a head index: a frame queues
// and drains sets by the dozen, and a list node per entry cost two pool calls each.
class PendingSets {
public:
    bool empty() const { return mHead == mItems.size(); }
    size_t size() const { return mItems.size() - mHead; }
    PropertySet* front() const { return mItems[mHead]; }
    void push_back(PropertySet* set) { mItems.push_back(set); }
    void pop_front() {
        if (++mHead == mItems.size()) {
            mItems.clear();
            mHead = 0;
        } else if (mHead >= kCompactAt && mHead * 2 >= mItems.size()) {
            // A queue that never runs dry keeps its taken entries at bay.
            mItems.erase(mItems.begin(), mItems.begin() + std::ptrdiff_t(mHead));
            mHead = 0;
        }
    }
    // The first entry of the set, if any (a set is queued at most once).
    void erase(PropertySet* set) {
        auto it = std::find(mItems.begin() + std::ptrdiff_t(mHead), mItems.end(), set);
        if (it == mItems.end())
            return;
        if (it == mItems.begin() + std::ptrdiff_t(mHead))
            pop_front();
        else
            mItems.erase(it);
    }

private:
    static constexpr size_t kCompactAt = 64;
    std::vector<PropertySet*> mItems;
    size_t mHead = 0;
};

PendingSets& PendingQueue() {
    static PendingSets sQueue;
    return sQueue;
}

} // namespace property_set_queue

using property_set_queue::PendingQueue;

namespace {

void FreeRecordChain(PropertySet::KeyCallbacks* record) {
    while (record) {
        PropertySet::KeyCallbacks* next = record->mpNext;
        delete record;
        record = next;
    }
}

} // namespace

PropertySetDrain::~PropertySetDrain() {
    spInnermost = mpOuter;
    if (!IsOutermostFor())
        return;
    if (mbDestroyed)
        FreeRecordChain(mpOrphans);
    else if (mpSet->mbMayHoldEmptyRecords)
        mpSet->FreeEmptyCallbackRecords();
}

bool PropertySetIsDraining(const PropertySet* set) {
    for (PropertySetDrain* drain = PropertySetDrain::spInnermost; drain; drain = drain->mpOuter) {
        if (drain->mpSet == set)
            return true;
    }
    return false;
}

void PropertySetLeaveDrains(PropertySet* set, PropertySet::KeyCallbacks*& first, PropertySet::KeyCallbacks*& last,
                            int32_t& count) {
    PropertySetDrain* outermost = nullptr;
    for (PropertySetDrain* drain = PropertySetDrain::spInnermost; drain; drain = drain->mpOuter) {
        if (drain->mpSet == set) {
            drain->mbDestroyed = true;
            outermost = drain;
        }
    }
    if (!outermost || !first)
        return;
    // Callbacks still to come in the running call are skipped; the lists free them later.
    for (PropertySet::KeyCallbacks* record = first; record; record = record->mpNext)
        record->mCallbacks.Clear();
    last->mpNext = outermost->mpOrphans;
    outermost->mpOrphans = first;
    first = last = nullptr;
    count = 0;
}

// ---- Registration ----------------------------------------------------------------------------------

PropertySet::KeyCallbacks* PropertySet::FindCallbackRecord(const Symbol& key) const {
    for (KeyCallbacks* record = mpFirstKeyCallbacks; record; record = record->mpNext) {
        if (record->mKey == key)
            return record;
    }
    return nullptr;
}

bool PropertySet::AddKeyCallback(const Symbol& key, FunctionBase* callback) {
    KeyCallbacks* record = FindCallbackRecord(key);
    if (!record) {
        record = new KeyCallbacks();
        if (!record) {
            delete callback;
            ConsoleReport(kConsoleLevelError, nullptr, "PropertySet \"%s\": no memory for a key callback", GetName());
            return false;
        }
        record->mKey = key;
        record->mpPrev = mpLastKeyCallbacks;
        if (mpLastKeyCallbacks)
            mpLastKeyCallbacks->mpNext = record;
        else
            mpFirstKeyCallbacks = record;
        mpLastKeyCallbacks = record;
        ++mKeyCallbackCount;
    }
    if (!callback)
        mbMayHoldEmptyRecords = true;
    return record->mCallbacks.Add(callback);
}

void PropertySet::UnlinkCallbackRecord(KeyCallbacks* record) {
    if (record->mbPending)
        ForgetPendingRecord();
    (record->mpPrev ? record->mpPrev->mpNext : mpFirstKeyCallbacks) = record->mpNext;
    (record->mpNext ? record->mpNext->mpPrev : mpLastKeyCallbacks) = record->mpPrev;
    --mKeyCallbackCount;
    delete record;
}

void PropertySet::FreeEmptyCallbackRecords() {
    mbMayHoldEmptyRecords = false;
    for (KeyCallbacks* record = mpFirstKeyCallbacks; record;) {
        KeyCallbacks* next = record->mpNext;
        if (record->mCallbacks.IsEmpty())
            UnlinkCallbackRecord(record);
        record = next;
    }
}

bool PropertySet::RemoveKeyCallback(const Symbol& key, const FunctionBase* callback) {
    KeyCallbacks* record = FindCallbackRecord(key);
    if (!record || !record->mCallbacks.Remove(callback))
        return false;
    if (record->mCallbacks.IsEmpty()) {
        if (PropertySetIsDraining(this))
            mbMayHoldEmptyRecords = true;
        else
            UnlinkCallbackRecord(record);
    }
    return true;
}

bool PropertySet::RemoveAllCallbacks(void* object) {
    bool removed = false;
    for (KeyCallbacks* record = mpFirstKeyCallbacks; record; record = record->mpNext)
        removed = record->mCallbacks.RemoveForObject(object) > 0 || removed;
    if (removed) {
        if (PropertySetIsDraining(this))
            mbMayHoldEmptyRecords = true;
        else
            FreeEmptyCallbackRecords();
    }
    return removed;
}

bool PropertySet::HasKeyCallback(const Symbol& key, const FunctionBase* callback) const {
    KeyCallbacks* record = FindCallbackRecord(key);
    // A record emptied during a run of callbacks stays until the run ends: it holds none.
    return record && (callback ? record->mCallbacks.Contains(callback) : !record->mCallbacks.IsEmpty());
}

void PropertySet::ClearKeyCallbacks() {
    if (PropertySetIsDraining(this)) {
        for (KeyCallbacks* record = mpFirstKeyCallbacks; record; record = record->mpNext)
            record->mCallbacks.Clear();
        mbMayHoldEmptyRecords = true;
        return;
    }
    while (mpFirstKeyCallbacks)
        UnlinkCallbackRecord(mpFirstKeyCallbacks);
}

// ---- Notification ----------------------------------------------------------------------------------

// NotifyKeyChanged past its quick exit (a key of this set that no one here or below watches).
void PropertySet::NotifyKeyChangedWalk(PropertySet* changedSet, const KeyInfo* key) {
    PropertySetWalk walk(this);
    NotifyWalk(changedSet, key->mKeyName, walk);
}

void PropertySet::NotifyWalk(PropertySet* changedSet, const Symbol& key, PropertySetWalk& walk) {
    if (changedSet != this) {
        PropertySet* holder = nullptr;
        FindKeyInfo(key, &holder, eFindRead);
        if (holder != changedSet)
            return; // this set, and every set below it, sees another value
    }
    if (mKeyCallbackCount)
        MarkPending(key);
    if (mChildList.empty())
        return;
    // Lookups above may load sets and so change child lists: a child is visited only while it
    // is still one.
    const uint32_t generation = PropertySetChildListGeneration();
    // A snapshot of the children; the common few fit on the stack (a change walks every set of a
    // chain, so a list copy per level would cost two pool calls per set).
    constexpr size_t kInlineChildren = 8;
    PropertySet* inlineChildren[kInlineChildren];
    std::vector<PropertySet*> spilled;
    PropertySet** children = inlineChildren;
    const size_t count = mChildList.size();
    if (count > kInlineChildren) {
        spilled.assign(mChildList.begin(), mChildList.end());
        children = spilled.data();
    } else {
        size_t index = 0;
        for (PropertySet* child : mChildList)
            inlineChildren[index++] = child;
    }
    for (size_t i = 0; i < count; ++i) {
        PropertySet* child = children[i];
        if (PropertySetChildListGeneration() != generation &&
            std::find(mChildList.begin(), mChildList.end(), child) == mChildList.end())
            continue;
        if (!walk.Enter(child))
            continue;
        child->NotifyWalk(changedSet, key, walk);
        walk.Leave();
    }
}

void PropertySet::MarkPending(const Symbol& key) {
    KeyCallbacks* record = FindCallbackRecord(key);
    if (!record)
        return;
    mNotifyFlags |= eNotifyPending;
    if (!record->mbPending && mPendingRecords < kManyPendingRecords)
        ++mPendingRecords;
    record->mbPending = 1;
    if (mNotifyFlags & eNotifyQueued)
        return;
    mNotifyFlags |= eNotifyQueued;
    PendingQueue().push_back(this);
}

void PropertySet::LeavePendingQueue() {
    if (!(mNotifyFlags & eNotifyQueued))
        return;
    // Queued at most once (the flag), and usually at the front: stop at the first match.
    PendingQueue().erase(this);
    mNotifyFlags &= ~uint32_t(eNotifyQueued);
}

int32_t PropertySet::GetPendingQueueLength() { return int32_t(PendingQueue().size()); }

// ---- Running callbacks -----------------------------------------------------------------------------

namespace {

// Calls a record's callbacks with the key's current value as the watching set sees it. The value
// is passed as a copy: a callback may change or remove the key while the others wait their turn.
// Answers how many callbacks ran (-1 when the key resolves nowhere or holds no value).
template <class Caller>
int32_t CallRecord(PropertySet* set, PropertySet::KeyCallbacks* record, bool skipMeshSets, Caller call) {
    PropertySet* holder = nullptr;
    PropertySet::KeyInfo* info = set->FindKeyInfo(record->mKey, &holder, PropertySet::eFindRead);
    if (!info || !info->mValue.GetType())
        return -1;
    if (skipMeshSets && holder && holder->mPropertyFlags.Test(PropertySet::eMeshGenerated))
        return -1;
    PropertyValue value(info->mValue);
    return call(record->mCallbacks, value.GetAddress(), value.GetType());
}

} // namespace

void PropertySet::RunPendingCallbacks() {
    PropertySetDrain drain(this);
    if (mNotifyFlags & eNotifyPending) {
        int32_t cycle = 0;
        do {
            mNotifyFlags &= ~uint32_t(eNotifyPending);
            // Past the last pending record every one would be skipped.
            for (KeyCallbacks* record = mpFirstKeyCallbacks; record && mPendingRecords; record = record->mpNext) {
                if (!record->mbPending)
                    continue;
                record->mbPending = 0;
                ForgetPendingRecord();
                CallRecord(this, record, false, [](CallbackList& list, void* value, TypeDescription* type) {
                    return list.Call(value, type);
                });
                if (drain.mbDestroyed)
                    return;
            }
        } while ((mNotifyFlags & eNotifyPending) && ++cycle < kMaxCallbackCycles);
        if (mNotifyFlags & eNotifyPending) {
            for (KeyCallbacks* record = mpFirstKeyCallbacks; record; record = record->mpNext)
                record->mbPending = 0;
        }
        mPendingRecords = 0; // every record's mark was taken or cleared
    }
    LeavePendingQueue();
    mNotifyFlags = 0;
}

void PropertySet::ProcessPendingCallbacks() {
    property_set_queue::PendingSets& queue = PendingQueue();
    const int64_t limit = int64_t(queue.size()) * kDrainFactor;
    for (int64_t i = 0; i < limit && !queue.empty(); ++i) {
        PropertySet* set = queue.front();
        set->RunPendingCallbacks();
        // A set always leaves the queue when its run ends (or when it dies); this keeps a
        // broken invariant from spinning.
        if (!queue.empty() && queue.front() == set && !(set->mNotifyFlags & eNotifyQueued))
            queue.pop_front();
    }
}

void PropertySet::CallKeyCallbacks(void* object, const Set<void*>* objects) {
    PropertySetDrain drain(this);
    for (int32_t pass = 0; pass < kMaxCallbackCycles; ++pass) {
        bool anyRan = false;
        for (KeyCallbacks* record = mpFirstKeyCallbacks; record; record = record->mpNext) {
            if (record->mCallbacks.IsEmpty() || (pass > 0 && !record->mbPending))
                continue;
            int32_t calls = CallRecord(this, record, true, [&](CallbackList& list, void* value, TypeDescription* type) {
                if (object)
                    return list.CallForObject(object, value, type);
                if (objects)
                    return list.CallForObjectsInSet(*objects, value, type);
                return list.Call(value, type);
            });
            if (drain.mbDestroyed)
                return;
            if (calls > 0) {
                if (record->mbPending)
                    ForgetPendingRecord();
                record->mbPending = 0;
                anyRan = true;
            }
        }
        if (!anyRan)
            break;
    }
}

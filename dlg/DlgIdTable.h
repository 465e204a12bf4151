#pragma once
// A graph's lookups by 64-bit id (node ids, node names, child ids). Runs look up the next node of
// every node they pass, so a lookup is one multiply and a short probe: open addressing over a
// power-of-two table kept at most half full, probing linearly. Entries never leave one by one (a
// graph's lookups go all at once with Clear), so no slot is ever marked deleted.
//
// A table of pointers keeps its slots bare: a null pointer is an empty slot, so a pointer stored is
// never null. Any other value type carries a used flag per slot.
#include "core/Assert.h"

#include <cstddef>
#include <cstdint>
#include <vector>

template <class Value>
struct DlgIdTableSlot {
    bool IsUsed() const { return mbUsed; }
    void Fill(uint64_t id, const Value& value) {
        mID = id;
        mValue = value;
        mbUsed = true;
    }

    uint64_t mID = 0;
    Value mValue{};
    bool mbUsed = false;
};

template <class T>
struct DlgIdTableSlot<T*> {
    bool IsUsed() const { return mValue != nullptr; }
    void Fill(uint64_t id, T* value) {
        QV_ASSERT(value != nullptr);
        mID = id;
        mValue = value;
    }

    uint64_t mID = 0;
    T* mValue = nullptr;
};

template <class Value>
class DlgIdTable {
public:
    // Null for an id not stored.
    const Value* Find(uint64_t id) const {
        if (mCount == 0)
            return nullptr;
        for (size_t at = Home(id);; at = (at + 1) & mMask) {
            const Slot& slot = mSlots[at];
            if (!slot.IsUsed())
                return nullptr;
            if (slot.mID == id)
                return &slot.mValue;
        }
    }

    // A later value of a stored id replaces the earlier.
    void Set(uint64_t id, const Value& value) { Place(id, value, true); }
    // An earlier value of a stored id stays; false then.
    bool Insert(uint64_t id, const Value& value) { return Place(id, value, false); }

    // Room for count entries without growing.
    void Reserve(size_t count) {
        if (count * 2 > mSlots.size())
            Grow(count * 2);
    }

    void Clear() {
        mSlots.clear();
        mSlots.shrink_to_fit();
        mMask = 0;
        mShift = 64;
        mCount = 0;
    }

    size_t Size() const { return mCount; }

private:
    using Slot = DlgIdTableSlot<Value>;

    static constexpr size_t kLeastSlots = 16;
    static constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull; // spreads ids that differ in low bits only

    size_t Home(uint64_t id) const { return size_t((id * kMix) >> mShift); }

    bool Place(uint64_t id, const Value& value, bool replace) {
        if ((mCount + 1) * 2 > mSlots.size())
            Grow((mCount + 1) * 2);
        Slot& slot = Probe(id);
        const bool fresh = !slot.IsUsed();
        if (fresh)
            ++mCount;
        if (fresh || replace)
            slot.Fill(id, value);
        QV_ASSERT(mCount * 2 <= mSlots.size());
        return fresh;
    }

    // The slot holding the id, else the empty slot where it goes.
    Slot& Probe(uint64_t id) {
        size_t at = Home(id);
        while (mSlots[at].IsUsed() && mSlots[at].mID != id)
            at = (at + 1) & mMask;
        return mSlots[at];
    }

    // At least `least` slots, every entry placed again.
    void Grow(size_t least) {
        size_t size = kLeastSlots;
        int bits = 4;
        while (size < least) {
            size *= 2;
            ++bits;
        }
        if (size <= mSlots.size())
            return;
        std::vector<Slot> old;
        old.swap(mSlots);
        mSlots.assign(size, Slot());
        mMask = size - 1;
        mShift = 64 - bits;
        for (const Slot& slot : old) {
            if (slot.IsUsed())
                Probe(slot.mID) = slot;
        }
    }

    std::vector<Slot> mSlots;
    size_t mMask = 0;
    int mShift = 64;
    size_t mCount = 0;
};

class DlgNode;
// A graph's nodes by id (a later node of an id replaces) or by name (the first stays).
using DlgNodeIndex = DlgIdTable<DlgNode*>;

#pragma once
// A graph's nodes by id. Runs look up the next node of every node they pass, so the lookup is one
// multiply and a short probe: open addressing over a power-of-two table kept at most half full,
// probing linearly. A slot whose node is null is empty; nodes never leave one by one (a graph's
// nodes go all at once with Clear), so no slot is ever marked deleted.
#include <cstddef>
#include <cstdint>
#include <vector>

class DlgNode;

class DlgNodeIndex {
public:
    // Null for an id not indexed.
    DlgNode* Find(uint64_t id) const {
        if (mCount == 0)
            return nullptr;
        for (size_t at = Home(id);; at = (at + 1) & mMask) {
            const Slot& slot = mSlots[at];
            if (!slot.mpNode)
                return nullptr;
            if (slot.mID == id)
                return slot.mpNode;
        }
    }

    // A later node of an indexed id replaces the earlier. The node is not null.
    void Set(uint64_t id, DlgNode* node) {
        if ((mCount + 1) * 2 > mSlots.size())
            Grow((mCount + 1) * 2);
        Slot& slot = Probe(id);
        if (!slot.mpNode)
            ++mCount;
        slot.mID = id;
        slot.mpNode = node;
    }

    // Room for count nodes without growing.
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
    struct Slot {
        uint64_t mID = 0;
        DlgNode* mpNode = nullptr;
    };

    static constexpr size_t kLeastSlots = 16;
    static constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull; // spreads ids that differ in low bits only

    size_t Home(uint64_t id) const { return size_t((id * kMix) >> mShift); }

    // The slot holding the id, else the empty slot where it goes.
    Slot& Probe(uint64_t id) {
        size_t at = Home(id);
        while (mSlots[at].mpNode && mSlots[at].mID != id)
            at = (at + 1) & mMask;
        return mSlots[at];
    }

    // At least `least` slots, every node placed again.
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
            if (slot.mpNode)
                Probe(slot.mID) = slot;
        }
    }

    std::vector<Slot> mSlots;
    size_t mMask = 0;
    int mShift = 64;
    size_t mCount = 0;
};

#pragma once
// A spatial hash over points that answers what a scan of them in index order would: the lowest
// index whose squared distance to the query is below the match threshold. Cells are eight match
// distances wide, so a match lies in the query's cell or in a neighbour across a face the query is
// within a match distance of (with a margin); only those cells are visited. A cell keeps its points
// in index order with their positions, so a scan stops at its first match. Non-finite points match
// nothing (their distances are never below the threshold) and are not stored. Stored positions are
// copies: a point that moves later must not be looked up through the hash.
#include "core/Vector3.h"

#include <cmath>
#include <cstdint>
#include <vector>

// The match thresholds of AddVert and AddNormal (squared distances).
inline constexpr float kWalkVertexMatch = 1e-12f;
inline constexpr float kWalkNormalMatch = 1.0000001e-6f;

class WalkVertexHash {
public:
    explicit WalkVertexHash(float squaredMatch) : mSquaredMatch(squaredMatch) {
        mInvCell = 1.0 / (std::sqrt(double(squaredMatch)) * 8.0);
    }

    // Indices must arrive in increasing order.
    void Insert(const Vector3& p, int32_t index) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return;
        const int32_t entry = int32_t(mEntries.size());
        mEntries.push_back({p, index, -1});
        Slot& slot = AddSlot(Key(Cell(p.x), Cell(p.y), Cell(p.z)));
        if (slot.mHead < 0)
            slot.mHead = entry;
        else
            mEntries[size_t(slot.mTail)].mNext = entry;
        slot.mTail = entry;
    }

    // The lowest stored index i with |position(i) - p|^2 below the threshold, else -1.
    int32_t FindFirst(const Vector3& p) const {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return -1;
        int64_t lo[3], hi[3];
        const float v[3] = {p.x, p.y, p.z};
        for (int32_t a = 0; a < 3; ++a) {
            const double scaled = double(v[a]) * mInvCell;
            const double floored = std::floor(scaled);
            const double fraction = scaled - floored;
            const int64_t cell = Clamped(floored);
            lo[a] = fraction < kNearFace ? cell - 1 : cell;
            hi[a] = fraction > 1.0 - kNearFace ? cell + 1 : cell;
        }
        int32_t best = -1;
        for (int64_t x = lo[0]; x <= hi[0]; ++x)
            for (int64_t y = lo[1]; y <= hi[1]; ++y)
                for (int64_t z = lo[2]; z <= hi[2]; ++z) {
                    for (int32_t e = Head(Key(x, y, z)); e >= 0;) {
                        const Entry& entry = mEntries[size_t(e)];
                        if (best >= 0 && entry.mIndex >= best)
                            break;
                        if (LengthSquared(entry.mPos - p) < mSquaredMatch) {
                            best = entry.mIndex;
                            break;
                        }
                        e = entry.mNext;
                    }
                }
        return best;
    }

private:
    // A match distance is 1/8 of a cell; a query nearer a face than this share of the cell also
    // visits the cell beyond it (the margin covers rounding).
    static constexpr double kNearFace = 0.13;

    struct Entry {
        Vector3 mPos;
        int32_t mIndex;
        int32_t mNext; // the next entry of the same cell (a higher index), -1 at the end
    };
    // A cell: its first and last entry; mHead < 0 marks a free slot.
    struct Slot {
        uint64_t mKey = 0;
        int32_t mHead = -1;
        int32_t mTail = -1;
    };

    int64_t Cell(float v) const { return Clamped(std::floor(double(v) * mInvCell)); }
    static int64_t Clamped(double c) { return int64_t(c < -1e15 ? -1e15 : (c > 1e15 ? 1e15 : c)); }
    static uint64_t Key(int64_t x, int64_t y, int64_t z) {
        uint64_t h = uint64_t(x) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= uint64_t(z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return h;
    }

    // Cells: open addressing with linear probes, at most half full. Keys that collide share a chain,
    // which costs only extra distance checks.
    size_t Find(uint64_t key) const {
        const size_t mask = mSlots.size() - 1;
        size_t at = size_t(key) & mask;
        while (mSlots[at].mHead >= 0 && mSlots[at].mKey != key)
            at = (at + 1) & mask;
        return at;
    }
    // The first entry of a cell, -1 when the cell is empty.
    int32_t Head(uint64_t key) const { return mSlots.empty() ? -1 : mSlots[Find(key)].mHead; }
    Slot& AddSlot(uint64_t key) {
        if ((mUsed + 1) * 2 > mSlots.size())
            Grow();
        Slot& slot = mSlots[Find(key)];
        if (slot.mHead < 0)
            slot.mKey = key, ++mUsed;
        return slot;
    }
    void Grow() {
        std::vector<Slot> slots = std::move(mSlots);
        mSlots.assign(slots.empty() ? 64 : slots.size() * 2, Slot{});
        for (const Slot& slot : slots)
            if (slot.mHead >= 0)
                mSlots[Find(slot.mKey)] = slot;
    }

    float mSquaredMatch;
    double mInvCell;
    std::vector<Slot> mSlots;
    size_t mUsed = 0;
    std::vector<Entry> mEntries; // in insertion (index) order
};

#pragma once
// A spatial hash over points that answers what a scan of them in index order would: the lowest
// index whose squared distance to the query is below the match threshold. Cells are eight match
// distances wide, so a match lies in the query's cell or in a neighbour across a face the query is
// within a match distance of (with a margin); only those cells are visited. Non-finite points
// match nothing (their distances are never below the threshold) and are not stored.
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
        if (int32_t(mNext.size()) <= index)
            mNext.resize(size_t(index) + 1, -1);
        int32_t& head = AddSlot(Key(Cell(p.x), Cell(p.y), Cell(p.z)));
        mNext[size_t(index)] = head;
        head = index;
    }

    // The lowest stored index i with |position(i) - p|^2 below the threshold, else -1.
    template <class PositionOf>
    int32_t FindFirst(const Vector3& p, PositionOf positionOf) const {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return -1;
        int64_t lo[3], hi[3];
        const float v[3] = {p.x, p.y, p.z};
        for (int32_t a = 0; a < 3; ++a) {
            const double scaled = double(v[a]) * mInvCell;
            const double fraction = scaled - std::floor(scaled);
            const int64_t cell = Cell(v[a]);
            lo[a] = fraction < kNearFace ? cell - 1 : cell;
            hi[a] = fraction > 1.0 - kNearFace ? cell + 1 : cell;
        }
        int32_t best = -1;
        for (int64_t x = lo[0]; x <= hi[0]; ++x)
            for (int64_t y = lo[1]; y <= hi[1]; ++y)
                for (int64_t z = lo[2]; z <= hi[2]; ++z) {
                    for (int32_t i = Head(Key(x, y, z)); i >= 0; i = mNext[size_t(i)]) {
                        if ((best < 0 || i < best) && LengthSquared(positionOf(i) - p) < mSquaredMatch)
                            best = i;
                    }
                }
        return best;
    }

private:
    // A match distance is 1/8 of a cell; a query nearer a face than this share of the cell also
    // visits the cell beyond it.
    static constexpr double kNearFace = 0.2;

    int64_t Cell(float v) const {
        double c = std::floor(double(v) * mInvCell);
        c = c < -1e15 ? -1e15 : (c > 1e15 ? 1e15 : c);
        return int64_t(c);
    }
    static uint64_t Key(int64_t x, int64_t y, int64_t z) {
        uint64_t h = uint64_t(x) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= uint64_t(z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return h;
    }

    // Cells: open addressing with linear probes, at most half full. Keys that collide share a chain,
    // which costs only extra distance checks.
    size_t Find(uint64_t key) const {
        const size_t mask = mKeys.size() - 1;
        size_t at = size_t(key) & mask;
        while (mTaken[at] && mKeys[at] != key)
            at = (at + 1) & mask;
        return at;
    }
    // The chain head of a cell, -1 when the cell is empty.
    int32_t Head(uint64_t key) const {
        if (mKeys.empty())
            return -1;
        const size_t at = Find(key);
        return mTaken[at] ? mHeads[at] : -1;
    }
    int32_t& AddSlot(uint64_t key) {
        if ((mUsed + 1) * 2 > mKeys.size())
            Grow();
        const size_t at = Find(key);
        if (!mTaken[at])
            mTaken[at] = 1, mKeys[at] = key, mHeads[at] = -1, ++mUsed;
        return mHeads[at];
    }
    void Grow() {
        std::vector<uint64_t> keys = std::move(mKeys);
        std::vector<int32_t> heads = std::move(mHeads);
        std::vector<uint8_t> taken = std::move(mTaken);
        const size_t size = keys.empty() ? 64 : keys.size() * 2;
        mKeys.assign(size, 0), mHeads.assign(size, -1), mTaken.assign(size, 0);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (taken[i]) {
                const size_t at = Find(keys[i]);
                mTaken[at] = 1, mKeys[at] = keys[i], mHeads[at] = heads[i];
            }
        }
    }

    float mSquaredMatch;
    double mInvCell;
    std::vector<uint64_t> mKeys;  // cell keys
    std::vector<int32_t> mHeads;  // cell -> most recent index
    std::vector<uint8_t> mTaken;
    size_t mUsed = 0;
    std::vector<int32_t> mNext; // index -> earlier index of the same cell
};

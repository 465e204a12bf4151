// The position hash against the scan it stands for, on points placed where a cell-based answer can
// go wrong: next to cell faces, with neighbours just inside and just outside the match distance.
#include "walk/WalkVertexHash.h"

#include "WalkMeshGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

int32_t ScanFirst(const std::vector<Vector3>& points, const Vector3& p, float squaredMatch) {
    for (size_t i = 0; i < points.size(); ++i)
        if (LengthSquared(points[i] - p) < squaredMatch)
            return int32_t(i);
    return -1;
}

// A point on a cell face (or edge, or corner) of a hash of that match distance, moved off it by a
// few rounding steps.
Vector3 NearFace(float match, uint32_t& state) {
    const float cell = match * 8.0f;
    float c[3];
    for (float& v : c) {
        const float face = std::floor(WalkMeshRandom(state) * 200.0f - 100.0f) * cell;
        v = WalkMeshRandom(state) < 0.7f ? face + (WalkMeshRandom(state) - 0.5f) * match * 1e-3f
                                         : face + WalkMeshRandom(state) * cell;
    }
    return {c[0], c[1], c[2]};
}

// A neighbour at the match distance scaled by (1 + slack), in a random direction.
Vector3 AtDistance(const Vector3& p, float match, float slack, uint32_t& state) {
    Vector3 d{WalkMeshRandom(state) - 0.5f, WalkMeshRandom(state) - 0.5f, WalkMeshRandom(state) - 0.5f};
    const float length = std::sqrt(LengthSquared(d));
    if (length < 1e-3f)
        d = Vector3{1.0f, 0.0f, 0.0f};
    else
        d = d / length;
    return p + d * (match * (1.0f + slack));
}

} // namespace

// Building a pool the way the walk boxes do (first match, else appended) and asking queries near
// every stored point answers exactly as the scan, for both match distances in use.
TEST(WalkVertexHashTest, AnswersAsTheScanNearCellFaces) {
    for (const float squaredMatch : {kWalkVertexMatch, kWalkNormalMatch}) {
        const float match = std::sqrt(squaredMatch);
        uint32_t state = 7;
        WalkVertexHash hash(squaredMatch);
        std::vector<Vector3> pool;
        int32_t matched = 0;
        for (int32_t i = 0; i < 4000; ++i) {
            Vector3 p = NearFace(match, state);
            if (!pool.empty() && WalkMeshRandom(state) < 0.6f) {
                const Vector3& near = pool[size_t(WalkMeshRandom(state) * float(pool.size())) % pool.size()];
                p = AtDistance(near, match, (WalkMeshRandom(state) - 0.5f) * 2e-3f, state);
            }
            const int32_t expected = ScanFirst(pool, p, squaredMatch);
            ASSERT_EQ(hash.FindFirst(p), expected) << "query " << i;
            if (expected >= 0) {
                ++matched;
                continue;
            }
            pool.push_back(p);
            hash.Insert(p, int32_t(pool.size()) - 1);
        }
        EXPECT_GT(matched, 200) << "the cases near the distance were reached";
    }
}

// Non-finite points are never stored and never match; indices skipped by them leave the others.
TEST(WalkVertexHashTest, NonFinitePointsMatchNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    WalkVertexHash hash(kWalkVertexMatch);
    hash.Insert(Vector3{nan, 0.0f, 0.0f}, 0);
    hash.Insert(Vector3{1.0f, 2.0f, 3.0f}, 1);
    hash.Insert(Vector3{inf, 0.0f, 0.0f}, 2);
    hash.Insert(Vector3{1.0f, 2.0f, 3.0f}, 3);
    EXPECT_EQ(hash.FindFirst(Vector3{1.0f, 2.0f, 3.0f}), 1);
    EXPECT_EQ(hash.FindFirst(Vector3{nan, 0.0f, 0.0f}), -1);
    EXPECT_EQ(hash.FindFirst(Vector3{inf, 0.0f, 0.0f}), -1);
    EXPECT_EQ(hash.FindFirst(Vector3{4.0f, 5.0f, 6.0f}), -1);
}

#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"
#include "core/BoundingBox.h"
#include "core/Geometry.h"
#include "core/Sphere.h"
#include "core/Transform.h"

namespace {
const BoundingBox kUnitBox{{0, 0, 0}, {1, 1, 1}};
const BoundingBox kCentredCube{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};

Quaternion AxisAngle(Vector3 axis, float angle) {
    axis.Normalize();
    const float s = std::sin(angle / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}
} // namespace

TEST(BoundingBoxTest, Outcode) {
    struct Case {
        Vector3 p;
        uint32_t code;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, 0}, {{1, 1, 1}, 0}, // faces are inside
        {{0, 0, 0}, 0},          {{-1, 0.5f, 0.5f}, 0x4},  {{2, 0.5f, 0.5f}, 0x8},  {{0.5f, -1, 0.5f}, 0x2},
        {{0.5f, 2, 0.5f}, 0x1},  {{0.5f, 0.5f, -1}, 0x10}, {{0.5f, 0.5f, 2}, 0x20}, {{-1, 2, 2}, 0x4 | 0x1 | 0x20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kUnitBox.Outcode(c.p), c.code) << c.p.x << "," << c.p.y << "," << c.p.z;
}

TEST(BoundingBoxTest, IntersectsTriangle) {
    struct Case {
        const char* name;
        Vector3 p, q, r;
        bool touches;
    } cases[] = {
        {"corner inside", {0.5f, 0.5f, 0.5f}, {5, 5, 5}, {5, 6, 5}, true},
        {"lying in the top face", {0.2f, 1, 0.2f}, {0.8f, 1, 0.2f}, {0.5f, 1, 0.8f}, true},
        // No corner inside and no edge through a face: found by the diagonals, in either winding.
        {"covering the top face", {-5, 1, -5}, {10, 1, -5}, {-5, 1, 10}, true},
        {"covering the top face, wound back", {-5, 1, -5}, {-5, 1, 10}, {10, 1, -5}, true},
        {"covering the bottom face", {-5, 0, -5}, {10, 0, -5}, {-5, 0, 10}, true},
        {"all corners above", {-5, 2, -5}, {10, 2, -5}, {-5, 3, 10}, false},
        {"edge through the box", {-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {2, 5, 0.5f}, true},
        // Huge triangle cutting the middle: corners outside, edges miss every face.
        {"slicing through the middle", {-10, -10, 0.5f}, {20, -10, 0.5f}, {-10, 20, 0.5f}, true},
        {"slanted slice", {-10, 0.4f, -10}, {20, 0.6f, -10}, {-10, 0.5f, 20}, true},
        {"all corners beyond x max", {2, 0, 0}, {3, 0, 0}, {2, 1, 1}, false},
        // Its plane cuts the box and no two corners share a face bit, but it passes beside the box.
        {"plane cuts, triangle beside", {-1, 3.5f, 0.5f}, {3.5f, -1, 0.5f}, {5, 5, 0.5f}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kUnitBox.IntersectsTriangle(c.p, c.q, c.r), c.touches) << c.name;
}

TEST(BoundingBoxTest, SegmentEntry) {
    float t = -1;
    Vector3 point;
    ASSERT_TRUE(kUnitBox.SegmentEntry({0.5f, 0.5f, 0.5f}, {5, 5, 5}, t, point)); // a inside
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(point, (Vector3{0.5f, 0.5f, 0.5f}));
    ASSERT_TRUE(kUnitBox.SegmentEntry({5, 5, 5}, {0.5f, 0.25f, 0.5f}, t, point)); // only b inside
    EXPECT_EQ(t, 1.0f);
    EXPECT_EQ(point, (Vector3{0.5f, 0.25f, 0.5f}));
    ASSERT_TRUE(kUnitBox.SegmentEntry({-1, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, t, point)); // through
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_TRUE(VectorNear(point, {0, 0.5f, 0.5f}, 1e-6f));
    ASSERT_TRUE(kUnitBox.SegmentEntry({3, 3, 0.5f}, {-1, -1, 0.5f}, t, point)); // enters through a corner edge
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_TRUE(VectorNear(point, {1, 1, 0.5f}, 1e-6f));

    t = -1;
    EXPECT_FALSE(kUnitBox.SegmentEntry({2, 0, 0}, {3, 1, 1}, t, point));               // both beyond x max
    EXPECT_FALSE(kUnitBox.SegmentEntry({-1, 3.5f, 0.5f}, {3.5f, -1, 0.5f}, t, point)); // passes the corner
    EXPECT_EQ(t, -1.0f);
}

TEST(BoundingBoxTest, IntersectSegmentTakesNearestFace) {
    Vector3 point;
    float t;
    // From far to near: the +x face is met first.
    ASSERT_TRUE(kUnitBox.IntersectSegment({3, 0.5f, 0.5f}, {-1, 0.5f, 0.5f}, 0x4 | 0x8, point, t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_TRUE(VectorNear(point, {1, 0.5f, 0.5f}, 1e-6f));
    // Both ends on the same side: the line misses the face rectangle, so nothing is met.
    t = -1;
    EXPECT_FALSE(kUnitBox.IntersectSegment({2, 3, 0.5f}, {3, 3, 0.5f}, 0x8, point, t));
    EXPECT_EQ(t, -1.0f);
    EXPECT_TRUE(kUnitBox.SegmentCrossesFaces({-1, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 0x4));
    EXPECT_FALSE(kUnitBox.SegmentCrossesFaces({-1, 2, 0.5f}, {0.5f, 2, 0.5f}, 0x4)); // above the face
}

TEST(GeometryTest, PointInTriangle) {
    const Vector3 p{0, 0, 0}, q{2, 0, 0}, r{0, 2, 0};
    struct Case {
        Vector3 x;
        bool inside;
    } cases[] = {
        {{0.5f, 0.5f, 0}, true}, {{1, 0, 0}, true},      {{1, 1, 0}, true},      {{0, 0, 0}, true},
        {{1.5f, 1, 0}, false},   {{-0.1f, 1, 0}, false}, {{1, -0.1f, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointInTriangle(c.x, p, q, r), c.inside) << c.x.x << "," << c.x.y;
        EXPECT_EQ(PointInTriangle(c.x, p, r, q), c.inside) << "reversed winding " << c.x.x << "," << c.x.y;
    }
}

TEST(GeometryTest, PointLineDistance) {
    struct Case {
        Vector3 a, b, p;
        float d;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {5, 3, 4}, 5}, // the line, not the segment
        {{0, 0, 0}, {2, 0, 0}, {-7, 0, 0}, 0},
        {{1, 1, 1}, {1, 1, 1}, {4, 5, 1}, 5}, // A = B: distance to A
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(PointLineDistance(c.a, c.b, c.p), c.d);
}

TEST(GeometryTest, ClosestPointOnSegment) {
    const Vector3 a{0, 0, 0}, b{4, 0, 0};
    struct Case {
        Vector3 a, b, p, expected;
    } cases[] = {
        {a, b, {1, 3, 0}, {1, 0, 0}},
        {a, b, {-2, 1, 0}, a},
        {a, b, {9, -1, 2}, b},
        {{2, 2, 2}, {2, 2, 2}, {5, 0, 1}, {2, 2, 2}}, // zero length: A
    };
    for (const Case& c : cases)
        EXPECT_TRUE(VectorNear(ClosestPointOnSegment(c.a, c.b, c.p), c.expected, 1e-6f));
}

TEST(GeometryTest, ClosestPointsOnSegments) {
    struct Case {
        const char* name;
        Vector3 p0, p1, q0, q1, expected;
    } cases[] = {
        {"crossing skew", {0, 0, 0}, {4, 0, 0}, {1, -1, 1}, {1, 1, 1}, {1, 0, 0}},
        {"nearest beyond P1", {0, 0, 0}, {4, 0, 0}, {6, -1, 1}, {6, 1, 1}, {4, 0, 0}},
        {"nearest before P0", {0, 0, 0}, {4, 0, 0}, {-3, -1, 1}, {-3, 1, 1}, {0, 0, 0}},
        // Q's nearest parameter beyond Q1: project Q1.
        {"Q ends early", {0, 0, 0}, {4, 0, 0}, {3, -5, 1}, {3, -2, 1}, {3, 0, 0}},
        {"Q starts late", {0, 0, 0}, {4, 0, 0}, {2, 2, 1}, {2, 5, 1}, {2, 0, 0}},
        {"parallel: projection of Q0", {0, 0, 0}, {4, 0, 0}, {1.5f, 1, 0}, {3.5f, 1, 0}, {1.5f, 0, 0}},
        {"parallel, Q0 beyond P1", {0, 0, 0}, {4, 0, 0}, {6, 1, 0}, {-6, 1, 0}, {4, 0, 0}},
        {"parallel, Q0 before P0", {0, 0, 0}, {4, 0, 0}, {-2, 0, 3}, {9, 0, 3}, {0, 0, 0}},
        {"first segment of zero length", {1, 2, 3}, {1, 2, 3}, {-1, 0, 0}, {1, 0, 0}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        Vector3 point{99, 99, 99};
        ClosestPointsOnSegments(c.p0, c.p1, c.q0, c.q1, point);
        EXPECT_TRUE(VectorNear(point, c.expected, 1e-5f)) << c.name;
    }
}

TEST(GeometryTest, OrientedBoxesIntersect) {
    const Transform origin;
    const Quaternion turnZ45 = AxisAngle(Vector3::UnitZ, 0.7853982f);
    const Quaternion turnY45 = AxisAngle(Vector3::UnitY, 0.7853982f);
    const float edge = std::sqrt(2.0f); // distance at which the two turned cubes' edges meet
    struct Case {
        const char* name;
        BoundingBox a;
        Transform ta;
        BoundingBox b;
        Transform tb;
        bool overlap;
    } cases[] = {
        {"same place", kUnitBox, origin, kUnitBox, origin, true},
        {"touching face to face", kUnitBox, origin, kUnitBox, {{}, {1, 0, 0}}, true},
        {"just apart", kUnitBox, origin, kUnitBox, {{}, {1.001f, 0, 0}}, false},
        {"turned, overlapping", kCentredCube, {turnZ45, {}}, kCentredCube, {{}, {1.2f, 0, 0}}, true},
        {"turned, apart on B's axis", kCentredCube, {turnZ45, {}}, kCentredCube, {{}, {1.22f, 0, 0}}, false},
        // Edge against edge: only the cross-product axis x = z × y separates them.
        {"edges crossing", kCentredCube, {turnZ45, {}}, kCentredCube, {turnY45, {edge - 0.01f, 0, 0}}, true},
        {"edges apart", kCentredCube, {turnZ45, {}}, kCentredCube, {turnY45, {edge + 0.01f, 0, 0}}, false},
        // The reject spheres are about each box's local origin, with radius the larger of |mMin| and
        // |mMax|: these two overlap at a corner, but their origins are too far apart.
        {"rejected by origin spheres",
         {{-1, 0, -0.1f}, {0, 1, 0.1f}},
         origin,
         {{0, -1, -0.1f}, {1, 0, 0.1f}},
         {{}, {-1.9f, 1.9f, 0}},
         false},
        {"translations far apart", kUnitBox, origin, kUnitBox, {{}, {5, 5, 5}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OrientedBoxesIntersect(c.a, c.ta, c.b, c.tb), c.overlap) << c.name;
        EXPECT_EQ(OrientedBoxesIntersect(c.b, c.tb, c.a, c.ta), c.overlap) << c.name << " (swapped)";
    }
}

TEST(GeometryTest, OrientedBoxContains) {
    const BoundingBox big{{-2, -1, -3}, {2, 1, 3}};
    const BoundingBox slab{{-0.5f, -0.5f, -2.5f}, {0.5f, 0.5f, 2.5f}};
    const Transform origin;
    const Quaternion turnY90 = AxisAngle(Vector3::UnitY, 1.5707964f);
    struct Case {
        const char* name;
        Transform ta, tb;
        bool inside;
    } cases[] = {
        {"same frame", origin, origin, true},
        {"moved within", origin, {{}, {1.4f, 0.4f, 0.4f}}, true},
        {"moved out", origin, {{}, {1.6f, 0, 0}}, false},
        // Turned 90 degrees about y, the slab's long side runs along A's x, which is too short.
        {"B turned", origin, {turnY90, {}}, false},
        {"both turned alike", {turnY90, {1, 2, 3}}, {turnY90, {1, 2, 3}}, true},
        {"A turned to fit B", {turnY90, {}}, {{}, {0, 0, 0}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrientedBoxContains(big, c.ta, slab, c.tb), c.inside) << c.name;
}

TEST(SphereTest, Contains) {
    const Sphere s{{0, 0, 0}, 2};
    struct Case {
        Sphere inner;
        bool inside;
    } cases[] = {
        {{{1, 0, 0}, 1}, true},        {{{1, 0, 0}, 1.0001f}, true}, // 0.005 % beyond: within the slack
        {{{1, 0, 0}, 1.0004f}, false}, {{{50, 0, 0}, 0}, true},      // empty sphere
        {{{0, 3, 0}, 0.5f}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.Contains(c.inner), c.inside) << c.inner.mCenter.x << "/" << c.inner.mRadius;
}

TEST(SphereTest, Merge) {
    const Sphere s{{1, 2, 3}, 2};
    Sphere m = s;
    m.Merge(Sphere{{9, 9, 9}, 0}); // empty: unchanged
    EXPECT_EQ(m, s);
    m = Sphere{};
    m.Merge(s); // empty grows into the other
    EXPECT_EQ(m, s);
    m = s;
    m.Merge(Sphere{{1.5f, 2, 3}, 1}); // already inside
    EXPECT_EQ(m, s);
    m = Sphere{{1, 2, 3}, 0.5f};
    m.Merge(s); // inside the other
    EXPECT_EQ(m, s);

    m = Sphere{{0, 0, 0}, 1};
    m.Merge(Sphere{{4, 0, 0}, 1});
    EXPECT_TRUE(VectorNear(m.mCenter, {2, 0, 0}, 1e-6f));
    EXPECT_FLOAT_EQ(m.mRadius, 3);
    m = Sphere{{0, 0, 0}, 3};
    m.Merge(Sphere{{0, 4, 0}, 2});
    EXPECT_TRUE(VectorNear(m.mCenter, {0, 1.5f, 0}, 1e-6f));
    EXPECT_FLOAT_EQ(m.mRadius, 4.5f);
    EXPECT_TRUE(m.Contains(Sphere{{0, 0, 0}, 3}));
    EXPECT_TRUE(m.Contains(Sphere{{0, 4, 0}, 2}));
}

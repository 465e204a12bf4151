// Walk-box queries: the triangle index against the scan, snapping, ray casts and run-time changes.
#include "WalkFixtures.h"
#include "WalkMeshGenerator.h"

#include "core/BoundingBox.h"
#include "core/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(WalkQueriesTest, IndexedFindTriangleEqualsTheScan) {
    // 10,000 points in all: random ones, points on edges and vertices, random ones after moves.
    WalkGridSpec spec;
    spec.mQuadsX = 20, spec.mQuadsZ = 15, spec.mSeed = 7;
    WalkBoxes boxes;
    GenerateWalkGrid(spec, boxes);
    uint32_t state = 3;
    auto randomPoint = [&] {
        return Vector3{WalkMeshRandom(state) * 24.0f - 2.0f, WalkMeshRandom(state) * 4.0f - 2.0f,
                       WalkMeshRandom(state) * 19.0f - 2.0f};
    };
    for (int32_t i = 0; i < 6000; ++i) {
        const Vector3 p = randomPoint();
        ASSERT_EQ(boxes.FindTriangle(p), boxes.FindTriangleByScan(p)) << p.x << " " << p.y << " " << p.z;
    }
    // Points on shared edges and vertices: ties go to the lower index.
    for (int32_t i = 0; i < 1000; ++i) {
        const Vector3 p{float(int32_t(WalkMeshRandom(state) * 20.0f)), 0.5f, WalkMeshRandom(state) * 15.0f};
        const Vector3 q{float(int32_t(WalkMeshRandom(state) * 20.0f)), 0.0f,
                        float(int32_t(WalkMeshRandom(state) * 15.0f))};
        ASSERT_EQ(boxes.FindTriangle(p), boxes.FindTriangleByScan(p));
        ASSERT_EQ(boxes.FindTriangle(q), boxes.FindTriangleByScan(q));
    }
    // Moved vertices: the index refits (the derived data stays as it was).
    for (int32_t i = 0; i < 200; ++i) {
        const int32_t v = int32_t(WalkMeshRandom(state) * float(boxes.GetNumVerts()));
        const Vector3 moved = boxes.mVerts[v].mPos + Vector3{WalkMeshRandom(state) - 0.5f, WalkMeshRandom(state) - 0.5f,
                                                             WalkMeshRandom(state) - 0.5f};
        boxes.SetVertexPos(v, moved);
    }
    for (int32_t i = 0; i < 2000; ++i) {
        const Vector3 p = randomPoint();
        ASSERT_EQ(boxes.FindTriangle(p), boxes.FindTriangleByScan(p));
    }
}

TEST(WalkQueriesTest, IndexedFindTriangleEqualsTheScanOnHostileMeshes) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        WalkBoxes boxes;
        GenerateHostileWalkMesh(seed, 60, boxes);
        boxes.UpdateTriangleData();
        uint32_t state = seed;
        for (int32_t i = 0; i < 250; ++i) {
            const Vector3 p{WalkMeshRandom(state) * 9.0f - 1.0f, WalkMeshRandom(state) * 2.0f - 1.0f,
                            WalkMeshRandom(state) * 9.0f - 1.0f};
            ASSERT_EQ(boxes.FindTriangle(p), boxes.FindTriangleByScan(p)) << "seed " << seed;
        }
    }
}

TEST(WalkQueriesTest, FindTriangleEdgeCases) {
    WalkBoxes grid = BuildWalkBoxes(kTwoByTwo);
    // On the diagonal shared by triangles 0 and 1: the lower index.
    EXPECT_EQ(grid.FindTriangle(Vector3{0.5f, 0.0f, 0.5f}), 0);
    EXPECT_EQ(grid.FindTriangle(Vector3{5.0f, 0.0f, 5.0f}), -1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(grid.FindTriangle(Vector3{nan, 0.0f, 0.5f}), -1);
    EXPECT_EQ(grid.FindTriangle(Vector3{std::numeric_limits<float>::infinity(), 0.0f, 0.5f}), -1);
    EXPECT_EQ(WalkBoxes().FindTriangle(Vector3{}), -1);

    // The tolerance scales with the edge's length: 1e-6 outside an edge of length 1 is inside, 1e-6
    // outside one of length 20 is not.
    WalkBoxes small = BuildWalkBoxes("v 0 0 0\nv 1 0 0\nv 0 0 1\nt 0 2 1\n");
    WalkBoxes large = BuildWalkBoxes("v 0 0 0\nv 20 0 0\nv 0 0 20\nt 0 2 1\n");
    EXPECT_EQ(small.FindTriangle(Vector3{0.5f, 0.0f, -1e-6f}), 0);
    EXPECT_EQ(large.FindTriangle(Vector3{10.0f, 0.0f, -1e-6f}), -1);

    // Disabled triangles are found; the position is not valid over them.
    WalkBoxes disabled = BuildWalkBoxes(kStoredDisabled);
    EXPECT_EQ(disabled.FindTriangle(Vector3{0.9f, 0.0f, 0.9f}), 1);
    EXPECT_FALSE(disabled.IsPositionValid(Vector3{0.9f, 0.0f, 0.9f}));
    EXPECT_TRUE(disabled.IsPositionValid(Vector3{0.1f, 0.0f, 0.1f}));
    // The degenerate triangle never contains a point.
    WalkBoxes degenerate = BuildWalkBoxes(kDegenerate);
    EXPECT_FALSE(degenerate.ClosestPointOnTri(0, Vector3{1.0f, 0.0f, 0.0f}, nullptr, true, 0.0f));
}

TEST(WalkQueriesTest, PosOnWalkBoxes) {
    WalkBoxes grid = BuildWalkBoxes(kTwoByTwo);
    Vector3 out{9, 9, 9};
    EXPECT_TRUE(grid.PosOnWalkBoxes(Vector3{0.5f, 3.0f, 0.25f}, &out, 0, 0.0f, -1.0f));
    EXPECT_EQ(out, (Vector3{0.5f, 0.0f, 0.25f}));
    // Off the floor: the nearest point and false.
    EXPECT_FALSE(grid.PosOnWalkBoxes(Vector3{3.0f, 0.0f, 1.0f}, &out, 0, 0.0f, -1.0f));
    EXPECT_NEAR(out.x, 2.0f, 1e-5f);
    // A radius moves a point near a boundary edge inwards onto the shrunk triangle.
    WalkBoxes single = BuildWalkBoxes("v 0 0 0\nv 4 0 0\nv 0 0 4\nt 0 2 1\n");
    EXPECT_FALSE(single.PosOnWalkBoxes(Vector3{0.05f, 0.0f, 1.0f}, &out, 0, 0.2f, -1.0f));
    EXPECT_NEAR(out.x, 0.2f, 1e-4f);
    EXPECT_NEAR(out.z, 1.0f, 1e-4f);
    // A height band: a floor farther than the height is not taken.
    EXPECT_FALSE(grid.PosOnWalkBoxes(Vector3{0.5f, 5.0f, 0.5f}, &out, 0, 0.0f, 1.0f));
    // Bad arguments touch nothing.
    Vector3 untouched{7, 7, 7};
    EXPECT_FALSE(grid.PosOnWalkBoxes(Vector3{std::nanf(""), 0, 0}, &untouched, 0, 0.0f, -1.0f));
    EXPECT_FALSE(grid.PosOnWalkBoxes(Vector3{}, &untouched, 0, std::nanf(""), -1.0f));
    EXPECT_FALSE(WalkBoxes().PosOnWalkBoxes(Vector3{}, &untouched, 0, 0.0f, -1.0f));
    EXPECT_EQ(untouched, (Vector3{7, 7, 7}));
    // Over two floors the lower index wins, whichever is nearer.
    WalkBoxes floors = BuildWalkBoxes("v 0 0 0\nv 1 0 0\nv 0 0 1\nv 0 5 0\nv 1 5 0\nv 0 5 1\nt 0 2 1\nt 3 5 4\n");
    EXPECT_TRUE(floors.PosOnWalkBoxes(Vector3{0.2f, 4.9f, 0.2f}, &out, 0, 0.0f, -1.0f));
    EXPECT_EQ(out.y, 0.0f);
}

TEST(WalkQueriesTest, RayCast) {
    WalkBoxes grid = BuildWalkBoxes(kTwoByTwo);
    Vector3 out;
    EXPECT_TRUE(grid.RayCast(Vector3{1.5f, 10.0f, 1.5f}, Vector3{0, -1, 0}, &out, 0, 0.0f, -1.0f));
    EXPECT_NEAR(out.x, 1.5f, 1e-5f);
    EXPECT_NEAR(out.z, 1.5f, 1e-5f);
    // Triangle 0 seeds the answer even when disabled and nothing else is nearer.
    WalkBoxes disabled = BuildWalkBoxes(kStoredDisabled);
    disabled.SetTriEnabled(0, false);
    disabled.SetTriEnabled(1, false);
    EXPECT_FALSE(disabled.RayCast(Vector3{0.1f, 1.0f, 0.1f}, Vector3{0, -1, 0}, &out, 0, 0.0f, -1.0f));
    EXPECT_NEAR(out.x, 0.1f, 1e-5f);
    EXPECT_NEAR(out.z, 0.1f, 1e-5f);
    // The nearest candidate wins: a ray beside a strip of triangles snaps to the nearest one.
    WalkBoxes strip = BuildWalkBoxes("v 0 0 0\nv 1 0 0\nv 0 0 1\nv 5 0 0\nv 6 0 0\nv 5 0 1\nv 2 0 0\nv 3 0 0\nv 2 0 1\n"
                                     "t 0 2 1\nt 6 8 7\nt 3 5 4\n");
    EXPECT_FALSE(strip.RayCast(Vector3{3.6f, 1.0f, 0.5f}, Vector3{0, -1, 0}, &out, 0, 0.0f, -1.0f));
    EXPECT_NEAR(out.x, 3.0f, 1e-4f);
}

TEST(WalkQueriesTest, RunTimeChanges) {
    WalkBoxes grid = BuildWalkBoxes(kTwoByTwo);
    struct Case {
        int32_t mTri;
        bool mChanges;
    };
    for (const Case& c : {Case{3, true}, Case{-1, false}, Case{8, false}, Case{100, false}}) {
        WalkBoxes copy = grid;
        copy.SetTriEnabled(c.mTri, false);
        int32_t disabled = 0;
        for (const WalkBoxes::Tri& tri : copy.mTris)
            disabled += tri.mFlags.Test(WalkBoxes::eTriDisabled) ? 1 : 0;
        EXPECT_EQ(disabled, c.mChanges ? 1 : 0) << c.mTri;
    }
    grid.SetVertexPos(-1, Vector3{});
    grid.SetVertexPos(99, Vector3{});
    grid.SetVertexPos(0, Vector3{std::nanf(""), 0, 0});
    EXPECT_EQ(grid.mVerts[0].mPos, Vector3{});

    // An area around (1.5, 1.5) disables only the triangles it touches; a far box changes nothing.
    BoundingBox box{Vector3{-0.2f, -1.0f, -0.2f}, Vector3{0.2f, 1.0f, 0.2f}};
    Transform frame;
    frame.mTrans = Vector3{1.5f, 0.0f, 1.5f};
    grid.SetAreaEnabled(box, frame, false);
    EXPECT_FALSE(grid.IsPositionValid(Vector3{1.5f, 0.0f, 1.5f}));
    EXPECT_TRUE(grid.IsPositionValid(Vector3{0.25f, 0.0f, 0.25f}));
    WalkBoxes before = grid;
    frame.mTrans = Vector3{50.0f, 0.0f, 50.0f};
    grid.SetAreaEnabled(box, frame, true);
    EXPECT_TRUE(SameBits(grid, before));
    grid.EnableAll();
    EXPECT_TRUE(grid.IsPositionValid(Vector3{1.5f, 0.0f, 1.5f}));
}

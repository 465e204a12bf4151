// The path search and walk paths.
#include "common/ConsoleCapture.h"
#include "WalkFixtures.h"
#include "WalkMeshGenerator.h"

#include "walk/WalkPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Consecutive segments meet, and each lies in the triangle it names.
::testing::AssertionResult Joined(const WalkBoxes& boxes, const WalkPath& path) {
    // Seeding with mStart ties the first segment to the path's start, as the check after the loop
    // ties the last one to mEnd. A path without segments passes only when mStart and mEnd are
    // within 1e-5 of each other.
    Vector3 previous = path.mStart;
    for (PathBase* s = path.GetFirstSegment(); s; s = WalkPath::GetNextSegment(s)) {
        if (Length(s->GetStart() - previous) > 1e-5f)
            return ::testing::AssertionFailure() << "a segment starts away from the previous end";
        // The cast is unchecked, so this holds only while every segment in a path is a
        // PathSegment.
        const int32_t tri = static_cast<PathSegment*>(s)->mTri;
        if (!boxes.IsTri(tri))
            return ::testing::AssertionFailure() << "a segment names triangle " << tri;
        previous = s->GetEnd();
    }
    if (Length(previous - path.mEnd) > 1e-5f)
        return ::testing::AssertionFailure() << "the last segment ends away from the end";
    return ::testing::AssertionSuccess();
}

// Start triangle 0 (A C B) with two neighbours across edges meeting at C: the left one (inserted
// first) is a dead end, the right one leads to the goal triangle. Both crossings are C, so their f
// is exactly equal.
const char* kEqualF = R"(
v -1 0 0
v 1 0 0
v 0 0 1
v -1 0 1
v 1 0 1
v 0 0 2
t 0 2 1
t 0 3 2
t 2 4 1
t 2 5 4
)";

} // namespace

TEST(WalkPathTest, SameAndAdjacentTriangles) {
    WalkBoxes grid = BuildWalkBoxes(kTwoByTwo);
    WalkPath path;
    grid.SetTriEnabled(0, false);
    // x + z is 0.2 at the start and 0.5 at the end, both below 1, so the two points share the
    // triangle on that side of the diagonal and no edge is crossed.
    ASSERT_TRUE(FindWalkPath(grid, Vector3{0.1f, 0, 0.1f}, Vector3{0.3f, 0, 0.2f}, path, false, 0.0f));
    EXPECT_EQ(path.GetNumSegments(), 1) << "one segment, even in a disabled triangle";
    EXPECT_NEAR(path.GetLength(), Length(Vector3{0.2f, 0, 0.1f}), 1e-6f);
    grid.EnableAll();
    // Now x + z goes from 0.2 to 1.8, across the diagonal, which gives one segment on each side of
    // it.
    ASSERT_TRUE(FindWalkPath(grid, Vector3{0.1f, 0, 0.1f}, Vector3{0.9f, 0, 0.9f}, path, false, 0.0f));
    EXPECT_EQ(path.GetNumSegments(), 2);
    EXPECT_EQ(path.mTriangles.size(), 2u);
    EXPECT_TRUE(Joined(grid, path));
    EXPECT_TRUE(path.ReachesDestination());
    // The count is read after the searches have returned, so anything but zero means a search kept
    // elements alive.
    EXPECT_EQ(GetWalkSearchLiveElementCount(), 0);
}

TEST(WalkPathTest, CorridorPathIsJoinedAndShort) {
    WalkBoxes corridor = BuildWalkBoxes(kCorridor);
    WalkPath path;
    // The straight line between these points passes x = 1 at z = 0.7, which is off the floor, so
    // the path has to bend round the inner corner at (1, 0, 1).
    ASSERT_TRUE(FindWalkPath(corridor, Vector3{0.5f, 0, 0.2f}, Vector3{1.8f, 0, 1.5f}, path, false, 0.0f));
    EXPECT_TRUE(Joined(corridor, path));
    EXPECT_TRUE(path.ReachesDestination());
    // The route passes through all three quads, so it needs at least one segment in each.
    EXPECT_GE(path.GetNumSegments(), 3);
    // No segment leaves the floor.
    for (PathBase* s = path.GetFirstSegment(); s; s = WalkPath::GetNextSegment(s))
        for (float f : {0.0f, 0.5f, 1.0f})
            EXPECT_GE(corridor.FindTriangle(s->GetStart() + (s->GetEnd() - s->GetStart()) * f), 0);
    EXPECT_EQ(GetWalkSearchLiveElementCount(), 0);
}

TEST(WalkPathTest, EqualFKeepsTheSecondCrossing) {
    WalkBoxes boxes = BuildWalkBoxes(kEqualF);
    WalkPath path;
    // Both crossings are at C = (0, 0, 1), so each costs 0.7 to reach and has 0.5 left to the
    // goal, 1.2 in total. Only the choice between equals decides which neighbour is expanded
    // first.
    ASSERT_TRUE(FindWalkPath(boxes, Vector3{0, 0, 0.3f}, Vector3{0, 0, 1.5f}, path, false, 0.0f));
    EXPECT_TRUE(path.ReachesDestination());
    EXPECT_TRUE(Joined(boxes, path));
    EXPECT_EQ(path.mTriangles.count(1), 0u) << "the dead end is not on the path";
    EXPECT_EQ(path.mTriangles.count(3), 1u);
}

TEST(WalkPathTest, DisabledTrianglesAreWalkedRound) {
    WalkGridSpec spec;
    spec.mQuadsX = 6, spec.mQuadsZ = 4, spec.mCutFraction = 0.0f, spec.mHeightNoise = 0.0f;
    WalkBoxes grid;
    GenerateWalkGrid(spec, grid);
    // A wall at x in [2, 3] for z in [0, 3].
    for (int32_t t = 0; t < grid.GetNumTris(); ++t) {
        // The centroid decides, so both triangles of a quad in the column fall on the same side of
        // the test. The row from z = 3 to 4 stays open as the only way past.
        const Vector3 c = (grid.GetVertPos(t, 0) + grid.GetVertPos(t, 1) + grid.GetVertPos(t, 2)) / 3.0f;
        if (c.x > 2.0f && c.x < 3.0f && c.z < 3.0f)
            grid.SetTriEnabled(t, false);
    }
    WalkPath path;
    ASSERT_TRUE(FindWalkPath(grid, Vector3{0.5f, 0, 0.5f}, Vector3{5.5f, 0, 0.5f}, path, true, 0.0f));
    EXPECT_TRUE(path.ReachesDestination());
    EXPECT_TRUE(Joined(grid, path));
    for (int32_t t : path.mTriangles)
        EXPECT_FALSE(grid.mTris[t].mFlags.Test(WalkBoxes::eTriDisabled)) << t;
    // The straight distance is 5. The shortest way round the wall touches (2, 3) and (3, 3), about
    // 2.92 + 1 + 3.54 = 7.45, so a path through the wall would fail here.
    EXPECT_GT(path.GetLength(), 5.0f + 2.0f);
}

TEST(WalkPathTest, UnreachableDestinationFallsBackToTheNearestPoint) {
    // Two squares with a gap between them.
    WalkBoxes boxes = BuildWalkBoxes("v 0 0 0\nv 1 0 0\nv 0 0 1\nv 1 0 1\nv 3 0 0\nv 4 0 0\nv 3 0 1\nv 4 0 1\n"
                                     "t 0 1 2\nt 3 2 1\nt 4 5 6\nt 7 6 5\n");
    WalkPath path;
    const Vector3 goal{3.5f, 0, 0.5f};
    // The fifth argument is the only difference between this call and the next: false refuses a
    // partial path and leaves no segments, true accepts one that stops short.
    EXPECT_FALSE(FindWalkPath(boxes, Vector3{0.2f, 0, 0.2f}, goal, path, false, 0.0f));
    EXPECT_EQ(path.GetNumSegments(), 0);
    ASSERT_TRUE(FindWalkPath(boxes, Vector3{0.2f, 0, 0.2f}, goal, path, true, 0.0f));
    // The path ends at the nearest point but remembers the destination it was asked for.
    EXPECT_EQ(path.mRequestedEnd, goal);
    EXPECT_EQ(path.mRequestedStart, (Vector3{0.2f, 0, 0.2f}));
    EXPECT_FALSE(path.ReachesDestination());
    // The first square ends at x = 1, its closest edge to the goal at x = 3.5.
    EXPECT_NEAR(path.mEnd.x, 1.0f, 1e-5f);
    EXPECT_EQ(GetWalkSearchLiveElementCount(), 0);
}

TEST(WalkPathTest, OffMeshPointsAreSnapped) {
    WalkBoxes grid = BuildWalkBoxes(kTwoByTwo);
    WalkPath path;
    // The goal lies 0.5 beyond the floor's edge at z = 2. The search succeeds even with the
    // fallback off, so a true result alone doesn't mean the requested point was reached;
    // ReachesDestination tells the two apart.
    ASSERT_TRUE(FindWalkPath(grid, Vector3{0.5f, 0, 0.5f}, Vector3{1.5f, 0, 2.5f}, path, false, 0.0f));
    EXPECT_NEAR(path.mEnd.z, 2.0f, 1e-5f);
    EXPECT_FALSE(path.ReachesDestination());
    // A radius wider than half an edge still crosses at the nearest point between the passed ends.
    ASSERT_TRUE(FindWalkPath(grid, Vector3{0.2f, 0, 0.2f}, Vector3{1.8f, 0, 1.8f}, path, false, 0.7f));
    EXPECT_TRUE(Joined(grid, path));
}

TEST(WalkPathTest, BadArgumentsFindNothing) {
    WalkBoxes grid = BuildWalkBoxes(kTwoByTwo);
    WalkPath path;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The fallback is on in all of these calls, so a false result comes from the bad argument or
    // the empty mesh and not from a refused partial path.
    EXPECT_FALSE(FindWalkPath(grid, Vector3{nan, 0, 0}, Vector3{1, 0, 1}, path, true, 0.0f));
    EXPECT_FALSE(FindWalkPath(grid, Vector3{0.5f, 0, 0.5f}, Vector3{1, inf, 1}, path, true, 0.0f));
    EXPECT_FALSE(FindWalkPath(grid, Vector3{0.5f, 0, 0.5f}, Vector3{1, 0, 1}, path, true, nan));
    WalkBoxes empty;
    EXPECT_FALSE(FindWalkPath(empty, Vector3{}, Vector3{1, 0, 1}, path, true, 0.0f));
    EXPECT_EQ(path.GetNumSegments(), 0);
}

TEST(WalkPathTest, SearchesOnHostileMeshesStayUnderTheCap) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        WalkBoxes boxes;
        GenerateHostileWalkMesh(seed, 80, boxes);
        boxes.UpdateTriangleData();
        // The points derive from the mesh's seed, so the seed printed on a failure is enough to
        // repeat it.
        uint32_t state = seed;
        for (int32_t i = 0; i < 20; ++i) {
            const Vector3 a{WalkMeshRandom(state) * 7.0f, 0.0f, WalkMeshRandom(state) * 7.0f};
            const Vector3 b{WalkMeshRandom(state) * 7.0f, 0.0f, WalkMeshRandom(state) * 7.0f};
            WalkPath path;
            // The two low bits of i run through all four pairings of fallback and radius, five
            // times each in 20 searches. Finding no path is acceptable on these meshes, but the
            // live count below must be zero either way.
            if (FindWalkPath(boxes, a, b, path, (i & 1) != 0, (i & 2) ? 0.3f : 0.0f)) {
                EXPECT_TRUE(Joined(boxes, path)) << "seed " << seed;
            }
            EXPECT_EQ(GetWalkSearchLiveElementCount(), 0);
        }
    }
    EXPECT_EQ(GetWalkSearchElementCap(10), 1344);
}

TEST(WalkPathTest, PositionsAlongThePath) {
    WalkPath path;
    path.AddSegment(0, Vector3{0, 0, 0}, Vector3{1, 0, 0});
    path.AddSegment(1, Vector3{1, 0, 0}, Vector3{1, 0, 2});
    struct Case {
        float mDistance;
        Vector3 mAt;
    };
    // Distance 2 uses up the first segment's length of 1 and lands 1 into the second, at (1, 0,
    // 1). Distances past the total of 3 clamp to the end, negative ones to the start.
    const Case cases[] = {
        {0.0f, {0, 0, 0}}, {0.5f, {0.5f, 0, 0}}, {1.0f, {1, 0, 0}},  {2.0f, {1, 0, 1}},
        {3.0f, {1, 0, 2}}, {9.0f, {1, 0, 2}},    {-1.0f, {0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path.GetPositionAt(c.mDistance), c.mAt) << c.mDistance;
    EXPECT_EQ(path.GetLength(), 3.0f);
    WalkPath copy = path;
    EXPECT_EQ(copy.GetNumSegments(), 2);
    // A copy owns its own segments, so clearing or changing one path leaves the other intact.
    EXPECT_NE(copy.GetFirstSegment(), path.GetFirstSegment());
    path.Clear();
    EXPECT_EQ(path.GetPositionAt(1.0f), Vector3{});
    PathSegment zero;
    // Dividing by the zero length would give NaN, which compares unequal to everything and would
    // fail here.
    EXPECT_EQ(zero.GetPosAtDistance(1.0f), Vector3{}) << "a zero-length segment gives its start";
}

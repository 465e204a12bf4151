#pragma once
// Walk-box fixtures from the walk tools' text writer (their reader needs RegisterTypesForTests), and the
// reference forms the fast paths are checked against: the update that compares every pair of
// triangles and scans the normal pool, and the triangle scan.
#include "WalkBoxesSource.h"
#include "common/TypeRegistrationForTests.h"
#include "WalkReferenceUpdate.h"
#include "walk/WalkBoxes.h"
#include "walk/WalkMath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// From the text source, quads split and everything derived (as a read does).
inline WalkBoxes BuildWalkBoxes(const std::string& text) {
    WalkBoxes boxes;
    std::string error;
    EXPECT_TRUE(BuildWalkBoxesFromText(text, boxes, &error)) << error;
    if (!boxes.mQuads.IsEmpty()) {
        boxes.SplitQuads();
        boxes.UpdateTriangleData();
    }
    return boxes;
}

// Written by the engine's writer and read back, as a loaded file would be.
inline WalkBoxes LoadWalkBoxes(const std::string& text, const char* name = "fixture.wbox") {
    RegisterTypesForTests();
    WalkBoxes built = BuildWalkBoxes(text);
    const std::vector<uint8_t> bytes = built.WriteFileBytes();
    WalkBoxes loaded;
    EXPECT_TRUE(loaded.ReadFileBytes(bytes.data(), bytes.size(), name));
    return loaded;
}

// 2 x 2 unit quads at y = 0 over x, z in [0, 2].
inline const char* kTwoByTwo = R"(name grid.wbox
v 0 0 0
v 1 0 0
v 2 0 0
v 0 0 1
v 1 0 1
v 2 0 1
v 0 0 2
v 1 0 2
v 2 0 2
q 0 1 3 4
q 1 2 4 5
q 3 4 6 7
q 4 5 7 8
)";

// An L corridor: three unit quads (0,0)-(1,1), (0,1)-(1,2), (1,1)-(2,2).
inline const char* kCorridor = R"(name corridor.wbox
v 0 0 0
v 1 0 0
v 0 0 1
v 1 0 1
v 0 0 2
v 1 0 2
v 2 0 1
v 2 0 2
q 0 1 2 3
q 2 3 4 5
q 3 6 5 7
)";

// Two triangles of one unit square, the second stored disabled.
inline const char* kStoredDisabled = R"(
v 0 0 0
v 1 0 0
v 0 0 1
v 1 0 1
t 0 1 2
t 3 2 1 32
)";

// A fan of three triangles round vertex 0 between two boundary edges at a right angle.
inline const char* kRightAngleFan = R"(
v 0 0 0
v 2 0 0
v 2 0 1
v 1 0 2
v 0 0 2
t 0 1 2
t 0 2 3
t 0 3 4
)";

// A fan round vertex 0 in the middle of a straight boundary along x.
inline const char* kStraightFan = R"(
v 0 0 0
v 2 0 0
v 1 0 2
v -1 0 2
v -2 0 0
t 0 1 2
t 0 2 3
t 0 3 4
)";

// Three triangles on the edge 0-1.
inline const char* kThreeOnOneEdge = R"(
v 0 0 0
v 1 0 0
v 0 0 1
v 0 0 -1
v 0.5 1 0
t 0 1 2
t 1 0 3
t 0 1 4
)";

// A degenerate triangle (p1 and p2 in one direction from p0) beside a sound one whose p0 lies
// between p1 and p2 on a line... and a sound triangle.
inline const char* kDegenerate = R"(
v 0 0 0
v 1 0 0
v 2 0 0
v 0 0 1
t 0 1 2
t 1 0 2
t 0 1 3
)";

// Two squares side by side: the left pair shares vertices 1 and 3 with the right; the right pair
// has coincident but distinct copies of the left's vertices (4 and 5).
inline const char* kSharedAndCoincident = R"(
v 0 0 0
v 1 0 0
v 0 0 1
v 1 0 1
v 1 0 0
v 1 0 1
v 2 0 0
v 2 0 1
t 0 1 2
t 3 2 1
t 4 6 5
t 7 5 6
)";

// Bit-for-bit equality of the derived data (and everything else) of two walk boxes.
inline ::testing::AssertionResult SameBits(const WalkBoxes& a, const WalkBoxes& b) {
    if (a.mTris.GetSize() != b.mTris.GetSize() || a.mNormals.GetSize() != b.mNormals.GetSize() ||
        a.mVerts.GetSize() != b.mVerts.GetSize())
        return ::testing::AssertionFailure()
               << "counts differ: normals " << a.mNormals.GetSize() << " vs " << b.mNormals.GetSize();
    for (int32_t t = 0; t < a.mTris.GetSize(); ++t)
        if (std::memcmp(&a.mTris[t], &b.mTris[t], sizeof(WalkBoxes::Tri)) != 0)
            return ::testing::AssertionFailure() << "triangle " << t << " differs";
    if (a.mNormals.GetSize() > 0 &&
        std::memcmp(a.mNormals.Data(), b.mNormals.Data(), sizeof(Vector3) * size_t(a.mNormals.GetSize())) != 0)
        return ::testing::AssertionFailure() << "the normal pools differ";
    return ::testing::AssertionSuccess();
}

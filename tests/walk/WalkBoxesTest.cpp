// Walk boxes: the file layout, the derived data against the reference update, and bad input.
#include "common/ConsoleCapture.h"
#include "WalkFixtures.h"
#include "WalkMeshGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Little-endian body writer for the hand-built fixture; Block() opens a size block whose u32 count
// includes itself, End() closes it.
class BodyBytes {
public:
    BodyBytes& U32(uint32_t v) {
        for (int32_t i = 0; i < 4; ++i)
            mBytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    BodyBytes& I32(int32_t v) { return U32(uint32_t(v)); }
    BodyBytes& F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    BodyBytes& Block() {
        mOpen.push_back(mBytes.size());
        return U32(0);
    }
    BodyBytes& End() {
        const size_t at = mOpen.back();
        mOpen.pop_back();
        const uint32_t size = uint32_t(mBytes.size() - at);
        for (int32_t i = 0; i < 4; ++i)
            mBytes[at + size_t(i)] = uint8_t(size >> (8 * i));
        return *this;
    }
    std::vector<uint8_t> mBytes;

private:
    std::vector<size_t> mOpen;
};

// One stored triangle with chosen (not derived) values, four vertices, one normal and one quad.
WalkBoxes HandObject() {
    WalkBoxes boxes;
    boxes.mName = "hand";
    WalkBoxes::Tri tri;
    tri.mFlags.mFlags = 0x20;
    tri.mNormal = 7;
    tri.mQuadBuddy = 3;
    tri.mMaxRadius = 2.5f;
    tri.mVerts = {{0, 1, 2}};
    for (int32_t k = 0; k < 3; ++k)
        tri.mEdgeInfo[k] = WalkBoxes::Edge{Flags{}, k, k + 1, 9, k, 11, 0.5f};
    tri.mVertOffsets = {{4, 5, 6}};
    tri.mVertScales = {{1.0f, 2.0f, 3.0f}};
    boxes.mTris.Add(tri);
    const Vector3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    for (const Vector3& p : positions)
        boxes.mVerts.Add(WalkBoxes::Vert{Flags{}, p});
    boxes.mNormals.Add(Vector3{0, 1, 0});
    boxes.mQuads.Add(WalkBoxes::Quad{{{0, 1, 2, 3}}});
    return boxes;
}

std::vector<uint8_t> HandBody() {
    BodyBytes b;
    b.Block().U32(4).U32(0x646E6168).End(); // mName "hand"
    b.Block().U32(1);                       // mTris: count
    b.U32(0x20).I32(7).I32(3).F32(2.5f);    // flags, normal, quad buddy, max radius
    b.Block().I32(0).I32(1).I32(2).End();   // mVerts
    b.Block();                              // mEdgeInfo: v1 v2 dest destEdge dir maxRadius
    for (int32_t k = 0; k < 3; ++k)
        b.I32(k).I32(k + 1).I32(9).I32(k).I32(11).F32(0.5f);
    b.End();
    b.Block().I32(4).I32(5).I32(6).End();          // mVertOffsets
    b.Block().F32(1.0f).F32(2.0f).F32(3.0f).End(); // mVertScales
    b.End();
    b.Block().U32(4); // mVerts: count, then flags and position
    const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    for (const auto& p : positions)
        b.U32(0).F32(p[0]).F32(p[1]).F32(p[2]);
    b.End();
    b.Block().U32(1).F32(0).F32(1).F32(0).End();                      // mNormals
    b.Block().U32(1).Block().I32(0).I32(1).I32(2).I32(3).End().End(); // mQuads
    return b.mBytes;
}

} // namespace

TEST(WalkBoxesFileTest, BodyLayoutPinnedByHandBuiltBytes) {
    RegisterTypesForTests();
    WalkBoxes boxes = HandObject();
    const std::vector<uint8_t> file = boxes.WriteFileBytes();
    const std::vector<uint8_t> body = HandBody();
    ASSERT_GE(file.size(), body.size());
    EXPECT_TRUE(std::equal(body.begin(), body.end(), file.end() - std::ptrdiff_t(body.size())));
    // Writing split the quad and updated the object in memory.
    EXPECT_EQ(boxes.mTris.GetSize(), 3);
    EXPECT_TRUE(boxes.mQuads.IsEmpty());

    WalkBoxes read;
    ASSERT_TRUE(read.ReadFileBytes(file.data(), file.size(), "hand.wbox"));
    EXPECT_EQ(std::string(read.mName.c_str()), "hand.wbox");
    ASSERT_EQ(read.mTris.GetSize(), 3);
    EXPECT_TRUE(read.mQuads.IsEmpty());
    EXPECT_TRUE(read.mTris[0].mFlags.Test(WalkBoxes::eTriDisabled));
    EXPECT_EQ(read.mTris[0].mQuadBuddy, 3);
    EXPECT_EQ(read.mTris[0].mEdgeInfo[1].mMaxRadius, 0.5f);
    EXPECT_EQ(read.mTris[0].mMaxRadius, 100000.0f);
    EXPECT_NE(read.mTris[0].mNormal, 7);
}

TEST(WalkBoxesFileTest, RepeatedWritesSettle) {
    RegisterTypesForTests();
    WalkBoxes boxes = BuildWalkBoxes(kCorridor);
    std::vector<uint8_t> bytes = boxes.WriteFileBytes();
    std::vector<std::vector<uint8_t>> writes{bytes};
    for (int32_t round = 0; round < 2; ++round) {
        WalkBoxes read;
        ASSERT_TRUE(read.ReadFileBytes(writes.back().data(), writes.back().size(), "corridor.wbox"));
        writes.push_back(read.WriteFileBytes());
    }
    EXPECT_EQ(writes[1], writes[2]);
}

TEST(WalkBoxesFileTest, DamagedFilesFailWithALineNamingThem) {
    RegisterTypesForTests();
    WalkBoxes good = HandObject();
    const std::vector<uint8_t> file = good.WriteFileBytes();
    const size_t bodyAt = file.size() - HandBody().size();
    struct Case {
        const char* mName;
        std::function<void(std::vector<uint8_t>&)> mDamage;
        const char* mLine;
    };
    auto patch = [bodyAt](size_t offset, uint32_t value) {
        return [=](std::vector<uint8_t>& bytes) { std::memcpy(&bytes[bodyAt + offset], &value, 4); };
    };
    float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t nanBits;
    std::memcpy(&nanBits, &nan, 4);
    // Offsets into the hand body: name block 12 bytes, mTris block + count at 12..19, the triangle's
    // mVerts block starts at 36 (its first index at 40); the vertices' first x at 12+4+4+... computed below.
    const size_t trisBlock = 12;
    const size_t firstIndex = trisBlock + 8 + 16 + 4;
    const size_t vertsBlock = trisBlock + 8 + 16 + 16 + (4 + 72) + 16 + 16;
    const size_t firstX = vertsBlock + 8 + 4;
    const size_t quadIndex = vertsBlock + 8 + 64 + 20 + 8 + 4 + 12;
    const Case cases[] = {
        {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); }, "ends early"},
        {"vertex index past the end", patch(firstIndex, 4), "names vertex 4 of 4"},
        {"negative vertex index", patch(firstIndex, uint32_t(-1)), "names vertex -1 of 4"},
        {"quad index past the end", patch(quadIndex, 99), "quad 0 names vertex 99"},
        {"non-finite position", patch(firstX, nanBits), "not finite"},
        {"huge count", patch(trisBlock + 4, 0x7FFFFFFF), "ends early"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = file;
        c.mDamage(bytes);
        ConsoleCapture capture;
        WalkBoxes read;
        EXPECT_FALSE(read.ReadFileBytes(bytes.data(), bytes.size(), "bad.wbox")) << c.mName;
        EXPECT_TRUE(capture.Contains("bad.wbox")) << c.mName;
        EXPECT_TRUE(capture.Contains(c.mLine)) << c.mName;
        EXPECT_EQ(read.GetNumTris(), 0) << c.mName;
        EXPECT_EQ(read.GetNumVerts(), 0) << c.mName;
    }
}

TEST(WalkBoxesUpdateTest, FixturesMatchTheReferenceUpdate) {
    const char* fixtures[] = {kTwoByTwo,    kCorridor,       kStoredDisabled, kRightAngleFan,
                              kStraightFan, kThreeOnOneEdge, kDegenerate,     kSharedAndCoincident};
    for (const char* text : fixtures) {
        WalkBoxes fast = BuildWalkBoxes(text);
        fast.SplitQuads();
        fast.UpdateTriangleData();
        WalkBoxes reference = fast;
        ReferenceUpdate(reference);
        EXPECT_TRUE(SameBits(fast, reference)) << text;
    }
}

TEST(WalkBoxesUpdateTest, RandomHostileMeshesMatchTheReferenceUpdate) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        WalkBoxes fast;
        GenerateHostileWalkMesh(seed, 8 + int32_t(seed % 40), fast);
        WalkBoxes reference = fast;
        fast.UpdateTriangleData();
        ReferenceUpdate(reference);
        ASSERT_TRUE(SameBits(fast, reference)) << "seed " << seed;
    }
}

TEST(WalkBoxesUpdateTest, QuadsSplitIntoTwoTrianglesSharingTheirDiagonal) {
    WalkBoxes boxes = LoadWalkBoxes("v 0 0 0\nv 1 0 0\nv 0 0 1\nv 1 0 1\nq 0 1 2 3\n");
    ASSERT_EQ(boxes.GetNumTris(), 2);
    EXPECT_EQ(boxes.mTris[0].mVerts, (SArray<int32_t, 3>{{0, 1, 2}}));
    EXPECT_EQ(boxes.mTris[1].mVerts, (SArray<int32_t, 3>{{3, 2, 1}}));
    EXPECT_EQ(boxes.mTris[0].mEdgeInfo[1].mEdgeDest, 1);
    EXPECT_EQ(boxes.mTris[0].mEdgeInfo[1].mEdgeDestEdge, 1);
    EXPECT_TRUE(boxes.mTris[0].mEdgeInfo[1].mEdgeFlags.Test(WalkBoxes::eEdgeConnected));
    EXPECT_EQ(boxes.GetNumVerts(), 4);
}

TEST(WalkBoxesUpdateTest, ConnectionsFollowVertexIndicesOnly) {
    WalkBoxes boxes = BuildWalkBoxes(kSharedAndCoincident);
    // Shared indices in opposite order connect; coincident copies do not.
    EXPECT_EQ(boxes.mTris[0].mEdgeInfo[1].mEdgeDest, 1);
    EXPECT_EQ(boxes.mTris[2].mEdgeInfo[1].mEdgeDest, 3);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_NE(boxes.mTris[1].mEdgeInfo[k].mEdgeDest, 2);
}

TEST(WalkBoxesUpdateTest, ThreeTrianglesOnOneEdgeTakeTheLastOther) {
    WalkBoxes boxes = BuildWalkBoxes(kThreeOnOneEdge);
    EXPECT_EQ(boxes.mTris[0].mEdgeInfo[0].mEdgeDest, 2);
    EXPECT_EQ(boxes.mTris[1].mEdgeInfo[0].mEdgeDest, 2);
    EXPECT_EQ(boxes.mTris[2].mEdgeInfo[0].mEdgeDest, 1);
}

TEST(WalkBoxesUpdateTest, DegenerateTrianglesAreFlaggedAndReported) {
    ConsoleCapture capture;
    WalkBoxes boxes = BuildWalkBoxes(kDegenerate);
    EXPECT_TRUE(boxes.mTris[0].mFlags.Test(WalkBoxes::eTriDegenerate));
    EXPECT_TRUE(boxes.mTris[1].mFlags.Test(WalkBoxes::eTriDegenerate)) << "p0 between p1 and p2: a zero normal";
    EXPECT_FALSE(boxes.mTris[2].mFlags.Test(WalkBoxes::eTriDegenerate));
    EXPECT_TRUE(capture.Contains("degenerate"));
    EXPECT_EQ(capture.Last().mLevel, kConsoleLevelError);
}

// A triangle without an inside contains nothing: a point on its plane finds the whole triangle
// beside it or none, never the flat one (whose zero normal would "contain" every point), and the
// index answers as the scan does.
TEST(WalkBoxesUpdateTest, RepeatedCornersAndZeroNormalsContainNothing) {
    const struct {
        const char* mCase;
        const char* mTriangle;
    } kCases[] = {
        {"repeated corner, as 7 0 7", "t 3 0 3\n"}, {"repeated first corners", "t 0 0 3\n"},
        {"one corner three times", "t 3 3 3\n"},    {"two corners at one place", "t 3 4 1\n"},
        {"p0 between p1 and p2", "t 3 5 6\n"},
    };
    // A whole triangle over (0..1, 0..1); vertices 3 to 6 lie apart from it, 4 on top of 3.
    const std::string square = "v 0 0 0\nv 1 0 0\nv 0 0 1\nv 5 0 5\nv 5 0 5\nv 4 0 4\nv 6 0 6\nt 0 2 1\n";
    for (const auto& c : kCases) {
        ConsoleCapture capture;
        WalkBoxes boxes = BuildWalkBoxes((square + c.mTriangle).c_str());
        ASSERT_EQ(boxes.GetNumTris(), 2) << c.mCase;
        EXPECT_FALSE(boxes.mTris[0].mFlags.Test(WalkBoxes::eTriDegenerate)) << c.mCase;
        EXPECT_TRUE(boxes.mTris[1].mFlags.Test(WalkBoxes::eTriDegenerate)) << c.mCase;
        for (const Vector3& p : {Vector3{5, 0, 5}, Vector3{4.5f, 0, 4.5f}, Vector3{9, 0, -3}, Vector3{0.2f, 0, 0.2f}}) {
            const int32_t found = boxes.FindTriangle(p);
            EXPECT_NE(found, 1) << c.mCase;
            EXPECT_EQ(found, boxes.FindTriangleByScan(p)) << c.mCase;
        }
        EXPECT_FALSE(boxes.IsPositionValid(Vector3{9, 0, -3})) << c.mCase;
        EXPECT_EQ(boxes.FindTriangle(Vector3{0.2f, 0, 0.2f}), 0) << c.mCase;
    }
}

// Finite vertices far enough apart overflow what the update derives (edge directions, insets): such
// a file is refused with a line naming the field. A far vertex whose edges only underflow to a zero
// normal loads as a degenerate triangle; large coordinates that stay in range load whole.
TEST(WalkBoxesFileTest, VerticesWhoseDerivedDataOverflowAreRefused) {
    RegisterTypesForTests();
    const struct {
        const char* mCase;
        const char* mText;
        bool mbLoads;
        bool mbDegenerate;
    } kCases[] = {
        {"vertices far apart", "v -3e38 0 0\nv 3e38 0 0\nv 0 0 1\nt 0 1 2\n", false, false},
        {"far vertex", "v 0 0 0\nv 1 0 0\nv -4.6e37 0 1\nt 0 1 2\n", true, true},
        {"large but finite", "v 0 0 0\nv 1e6 0 0\nv 0 0 1e6\nt 0 1 2\n", true, false},
    };
    for (const auto& c : kCases) {
        const std::vector<uint8_t> bytes = WriteWalkBoxesText(c.mText, nullptr);
        ASSERT_FALSE(bytes.empty()) << c.mCase;
        ConsoleCapture capture;
        WalkBoxes read;
        EXPECT_EQ(read.ReadFileBytes(bytes.data(), bytes.size(), "far.wbox"), c.mbLoads) << c.mCase;
        if (c.mbLoads) {
            ASSERT_EQ(read.GetNumTris(), 1) << c.mCase;
            EXPECT_EQ(read.mTris[0].mFlags.Test(WalkBoxes::eTriDegenerate), c.mbDegenerate) << c.mCase;
            continue;
        }
        EXPECT_TRUE(capture.Contains("walk boxes \"far.wbox\"")) << c.mCase;
        EXPECT_TRUE(capture.Contains("is not finite")) << c.mCase;
        EXPECT_EQ(read.GetNumTris(), 0) << c.mCase;
    }
}

TEST(WalkBoxesUpdateTest, CornerScales) {
    struct Case {
        const char* mText;
        float mScale;
    };
    const Case cases[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 0 1\nt 0 1 2\n", 1.41421356f},    // right angle at p0
        {"v 0 0 0\nv 1 0 0\nv 0.5 0 0.8660254\nt 0 1 2\n", 2.0f}, // equilateral
        {"v 0 0 0\nv 1 0 0\nv -1 0 0\nt 0 1 2\n", 1.0f},          // straight corner at p0
    };
    for (const Case& c : cases) {
        WalkBoxes boxes = BuildWalkBoxes(c.mText);
        EXPECT_NEAR(boxes.mTris[0].mVertScales[0], c.mScale, 1e-4f) << c.mText;
    }
}

TEST(WalkBoxesUpdateTest, RightAngleFanSharesOneInsetPoint) {
    WalkBoxes boxes = BuildWalkBoxes(kRightAngleFan);
    for (int32_t t = 0; t < 3; ++t) {
        const Vector3 inset = boxes.mNormals[boxes.mTris[t].mVertOffsets[0]] * (boxes.mTris[t].mVertScales[0] * 0.01f);
        EXPECT_NEAR(inset.x, 0.01f, 1e-5f) << t;
        EXPECT_NEAR(inset.z, 0.01f, 1e-5f) << t;
        EXPECT_NEAR(boxes.mTris[t].mVertScales[0], 1.41421356f, 1e-3f) << t;
    }
}

TEST(WalkBoxesUpdateTest, StraightBoundaryFanPointsAtTheInsetLine) {
    WalkBoxes boxes = BuildWalkBoxes(kStraightFan);
    // The middle triangle's corner at the vertex points at the inset far end of one of the two
    // boundary edges at the vertex (their lines meet all along), with the scale |that end - vertex| /
    // 0.01: at radius 0.01 the corner lies at that end itself, 0.01 inside the boundary line.
    const Vector3 inset = boxes.mNormals[boxes.mTris[1].mVertOffsets[0]] * (boxes.mTris[1].mVertScales[0] * 0.01f);
    EXPECT_NEAR(inset.z, 0.01f, 1e-4f);
    EXPECT_GT(std::fabs(inset.x), 1.9f);
    EXPECT_LT(std::fabs(inset.x), 2.0f);
    EXPECT_LT(std::fabs(inset.y), 1e-6f);
}

TEST(WalkBoxesUpdateTest, HostileMeshLoadsInNearLinearTime) {
    // A vertex in 100,000 overlapping triangles, consecutive ones sharing an edge.
    WalkBoxes boxes;
    const int32_t n = 100000;
    boxes.mVerts.Add(WalkBoxes::Vert{Flags{}, Vector3{}});
    for (int32_t i = 0; i <= n; ++i) {
        const float f = 10.0f + float(i) * 1e-3f;
        boxes.mVerts.Add(WalkBoxes::Vert{Flags{}, Vector3{f, 0.0f, 20.0f - f}});
    }
    for (int32_t i = 0; i < n; ++i) {
        WalkBoxes::Tri tri;
        tri.mVerts = {{1 + i, 2 + i, 0}};
        boxes.mTris.Add(tri);
    }
    boxes.UpdateTriangleData();
    EXPECT_EQ(boxes.mTris[5].mEdgeInfo[2].mEdgeDest, 4);
    const Vector3 point{10.0f, 1.0f, 9.99f};
    EXPECT_GE(boxes.FindTriangle(point), 0);
    EXPECT_EQ(boxes.FindTriangle(point), boxes.FindTriangleByScan(point));
}

TEST(WalkBoxesTypeTest, DescriptionIsTheWalkBoxes) {
    RegisterTypesForTests();
    TypeDescription* description = GetTypeDescription<WalkBoxes>();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description, GetWalkBoxesDescription());
}

/*
 * Checks the skinning of mesh vertices on the CPU, from the source buffer through the bone lookups
 * and vertex animations to the bytes in the target, mostly against a reference worked out in
 * double precision. A test fills a source and a target buffer, gathers the fixture's tables into
 * one input and has UpdateSoftwareSkinning write the target, which is then read back byte by byte.
 * The input points into the fixture, so tables can still be changed before the call. The instance
 * remembers its frame, so another run needs a new frame number or a fresh instance. Choosing the
 * layout and packing outline positions are also tested on their own.
 */
#include "render/SoftwareSkinning.h"

#include "GlTestContext.h"
#include "common/ConsoleCapture.h"
#include "core/EngineHeap.h"
#include "core/FastTempAllocator.h"
#include "render/K3VertexBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// One vertex as the tests write it into a source buffer of any layout.
struct SkinTestVertex {
    // Positions are kept in double for the reference and narrowed to float when written to the
    // buffer. Normals and tangents are signed bytes, with 127 standing for 1.0. There are two
    // stored weights, even for a vertex on three bones.
    double mPos[3];
    int8_t mNormal[3];
    int8_t mTangent[3];
    float mW0 = 0.0f;
    float mW1 = 0.0f;
};

// The tangent layout has four more bytes before the normal, then the tangent at 20 and the weights
// at 24. Other layouts, the outline one included, have the normal at 12 and the weights at 16.
// With eight bytes of weights, a source vertex needs at least 32 or 24 bytes.
int32_t SkinTestNormalOffset(SkinLayout layout) { return layout == SkinLayout::eTangent ? 16 : 12; }
int32_t SkinTestWeightOffset(SkinLayout layout) { return layout == SkinLayout::eTangent ? 24 : 16; }

// Writes the vertices in the given layout at any stride, even one too short for it. The function
// returns void because ASSERT needs that; a failure in here ends the helper, not the test that
// called it.
void FillSkinSource(K3VertexBuffer& buffer, SkinLayout layout, int32_t stride, const std::vector<SkinTestVertex>& vs) {
    ASSERT_TRUE(buffer.Create(int32_t(vs.size()), stride, 13, K3VertexBuffer::eUsageMemory));
    ASSERT_TRUE(buffer.Lock());
    memset(buffer.GetData(), 0x5A, vs.size() * size_t(stride));
    for (size_t i = 0; i < vs.size(); ++i) {
        // Laid out in a full-size vertex, then cut to the stride (the bad-stride cases).
        uint8_t v[64];
        // Bytes that belong to no field keep the filler 0x5A, so a test can tell whether such a
        // byte was copied, zeroed or left alone in the target.
        memset(v, 0x5A, sizeof v);
        for (int c = 0; c < 3; ++c) {
            const float f = float(vs[i].mPos[c]);
            memcpy(v + 4 * c, &f, 4);
            v[SkinTestNormalOffset(layout) + c] = uint8_t(vs[i].mNormal[c]);
            if (layout == SkinLayout::eTangent)
                v[20 + c] = uint8_t(vs[i].mTangent[c]);
        }
        memcpy(v + SkinTestWeightOffset(layout), &vs[i].mW0, 4);
        memcpy(v + SkinTestWeightOffset(layout) + 4, &vs[i].mW1, 4);
        // The copy stops at the stride or at 64 bytes, whichever is less. With a stride of 20 in
        // the normal layout the second weight, at offset 20, is cut off, and the next vertex is
        // not overwritten.
        memcpy(buffer.GetData() + i * size_t(stride), v, size_t(stride < 64 ? stride : 64));
    }
    buffer.Unlock();
}

// Every target byte starts as 0xEE, which is how the tests later recognise bytes that skinning
// must not touch.
void MakeSkinTarget(K3VertexBuffer& buffer, int32_t count, int32_t stride) {
    ASSERT_TRUE(buffer.Create(count, stride, 13, K3VertexBuffer::eUsageMemory));
    memset(buffer.GetData(), 0xEE, size_t(count) * size_t(stride));
}

// The value is copied out with memcpy, so reading a float from raw bytes breaks no alignment or
// aliasing rule.
float SkinTestFloat(const K3VertexBuffer& b, int32_t vertex, int32_t offset) {
    float f;
    memcpy(&f, b.GetData() + size_t(vertex) * size_t(b.GetVertSize()) + offset, 4);
    return f;
}

// The cast to int8_t brings the sign back: a stored byte of 0x81 reads as -127, not 129.
int32_t SkinTestByte(const K3VertexBuffer& b, int32_t vertex, int32_t offset) {
    return int8_t(b.GetData()[size_t(vertex) * size_t(b.GetVertSize()) + offset]);
}

int32_t SkinTestS16(const K3VertexBuffer& b, int32_t vertex, int32_t offset) {
    int16_t v;
    memcpy(&v, b.GetData() + size_t(vertex) * size_t(b.GetVertSize()) + offset, 2);
    return v;
}

// Double-precision rotation of v by the unit quaternion q.
void SkinTestRotate(const Quaternion& q, const double v[3], double out[3]) {
    const double u[3] = {q.x, q.y, q.z}, w = q.w;
    // With u the vector part, c1 is u × v and c2 is u × c1, and the result is v + 2w·c1 + 2·c2.
    // For a quarter turn about z and v = (1, 0, 0), c1 is (0, 0.707, 0) and c2 is (-0.5, 0, 0),
    // which gives (0, 1, 0).
    const double c1[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double c2[3] = {u[1] * c1[2] - u[2] * c1[1], u[2] * c1[0] - u[0] * c1[2], u[0] * c1[1] - u[1] * c1[0]};
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] + 2.0 * w * c1[i] + 2.0 * c2[i];
}

// The two-bone bar: bone 0 stays, bone 1 is turned a quarter about z (+x goes to +y).
class SoftwareSkinningBarTest : public ::testing::Test {
public:
    // Besides running before each test, this is called again by the fallback test to repair the
    // tables it has spoiled, so it must set every value that test changes here. The node records
    // are not among them.
    void SetUp() override {
        // A quaternion holds the sine and cosine of half the angle. Both are √0.5 at 45 degrees,
        // which makes a turn of 90.
        mTransforms[1].mRot = Quaternion{0.0f, 0.0f, float(std::sqrt(0.5)), float(std::sqrt(0.5))};
        mTransforms[2].mTrans = Vector3{100.0f, 100.0f, 100.0f}; // a third bone that must not show
        // A bone leads to its transform in steps: its texture index picks a bone map entry, that
        // picks a node, and the transform map leads from the node to the transform. All steps map
        // a number to itself here, so a test can break one of them without disturbing the rest.
        for (int i = 0; i < 3; ++i) {
            mBones[i].mTextureIndex = uint32_t(i);
            mBoneMap[i] = i;
            mTransformMap[i] = i;
        }
        mRuns[0].mNumVerts = 1; // (1,0,0) on bones 0 and 1, half each
        mRuns[0].mBoneCount = 2;
        mRuns[0].mBoneIndex[0] = 0;
        mRuns[0].mBoneIndex[1] = 1;
        // A run with one bone takes it at full strength and does not look at the stored weights,
        // which are both zero for this vertex. Had they been used, the vertex would collapse to
        // the origin.
        mRuns[1].mNumVerts = 1; // (2,0,0) on bone 1
        mRuns[1].mBoneCount = 1;
        mRuns[1].mBoneIndex[0] = 1;
        // The two stored weights already add up to one, so nothing is left for the third bone. Its
        // offset of 100 on each axis would make even a small wrong share obvious.
        mRuns[2].mNumVerts = 1; // three bones, 0.5 and 0.5: bone 2 contributes nothing
        mRuns[2].mBoneCount = 3;
        mRuns[2].mBoneIndex[0] = 0;
        mRuns[2].mBoneIndex[1] = 1;
        mRuns[2].mBoneIndex[2] = 2;
        mVertices = {
            {{1, 0, 0}, {127, 0, 0}, {0, 127, 0}, 0.5f, 0.5f},
            {{2, 0, 0}, {90, 90, 0}, {0, 0, 127}, 0.0f, 0.0f},
            {{0.5, 0.25, -1}, {0, -127, 0}, {-127, 0, 0}, 0.5f, 0.5f},
        };
    }

    // The input holds pointers to the fixture's arrays, not copies, so it must not outlive the
    // fixture, and later changes to the arrays still count. The counts are separate values, so a
    // test can make a table look shorter than it is.
    SoftwareSkinningInput MakeInput(SkinLayout layout) {
        SoftwareSkinningInput in;
        in.mpSource = &mSource;
        in.mpTarget = &mTarget;
        in.mLayout = layout;
        in.mpRuns = mRuns;
        in.mRunCount = 3;
        in.mpBones = mBones;
        in.mBoneCount = 3;
        in.mpBoneMap = mBoneMap;
        in.mBoneMapCount = 3;
        in.mpNodes = mNodes;
        in.mNodeCount = 3;
        in.mpTransformMap = mTransformMap;
        in.mTransformMapCount = 3;
        in.mpTransforms = mTransforms;
        in.mTransformCount = 3;
        return in;
    }

    // The reference result of a vertex on the given bones and weights, in double precision.
    void Reference(const double v[3], const std::vector<std::pair<int, double>>& bones, double out[3], bool point) {
        out[0] = out[1] = out[2] = 0.0;
        for (auto [bone, weight] : bones) {
            double r[3];
            SkinTestRotate(mTransforms[bone].mRot, v, r);
            // The translation is added for positions only. Normals and tangents are directions,
            // which turn with the bone but do not move with it.
            const double t[3] = {mTransforms[bone].mTrans.x, mTransforms[bone].mTrans.y, mTransforms[bone].mTrans.z};
            for (int c = 0; c < 3; ++c)
                out[c] += weight * (r[c] + (point ? t[c] : 0.0));
        }
    }

    // Compares one target vertex with the reference for the bones and weights given by the caller.
    // These have to repeat what the runs say, since they are not read from the runs.
    void ExpectVertex(SkinLayout layout, int32_t i, const std::vector<std::pair<int, double>>& bones) {
        double p[3], n[3], t[3];
        const double nb[3] = {mVertices[i].mNormal[0] / 127.0, mVertices[i].mNormal[1] / 127.0,
                              mVertices[i].mNormal[2] / 127.0};
        const double tb[3] = {mVertices[i].mTangent[0] / 127.0, mVertices[i].mTangent[1] / 127.0,
                              mVertices[i].mTangent[2] / 127.0};
        Reference(mVertices[i].mPos, bones, p, true);
        // The blended direction is not brought back to unit length. Vertex 0 has the normal (1, 0,
        // 0) half on each bone, which gives (0.5, 0.5, 0) and bytes of about 63, where a
        // normalised result would have 89.
        Reference(nb, bones, n, false);
        Reference(tb, bones, t, false);
        const int32_t no = SkinTestNormalOffset(layout);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(SkinTestFloat(mTarget, i, 4 * c), p[c], 1e-5) << "vertex " << i << " axis " << c;
            // Conversion to a byte cuts towards zero, and a float result just beside a whole
            // number may fall to the other side of the double one, hence the tolerance of one
            // step.
            EXPECT_NEAR(SkinTestByte(mTarget, i, no + c), std::trunc(n[c] * 127.0), 1.0) << "vertex " << i;
            if (layout == SkinLayout::eTangent) {
                EXPECT_NEAR(SkinTestByte(mTarget, i, 20 + c), std::trunc(t[c] * 127.0), 1.0) << "vertex " << i;
            }
        }
        if (layout == SkinLayout::eTangent) {
            // The fourth bytes after the normal and the tangent must be written as zero. Neither
            // filler is zero, so a byte that was skipped or copied from the source would be
            // noticed.
            EXPECT_EQ(SkinTestByte(mTarget, i, 19), 0);
            EXPECT_EQ(SkinTestByte(mTarget, i, 23), 0);
            EXPECT_EQ(mTarget.GetData()[size_t(i) * mTarget.GetVertSize() + 12], 0xEE); // bytes 12-15 untouched
        } else {
            EXPECT_EQ(mTarget.GetData()[size_t(i) * mTarget.GetVertSize() + 15], 0xEE); // byte 15 untouched
        }
    }

    K3VertexBuffer mSource;
    K3VertexBuffer mTarget;
    Transform mTransforms[3];
    D3DMeshBoneEntry mBones[3];
    int32_t mBoneMap[3] = {};
    int32_t mTransformMap[3] = {};
    // Left at their defaults, the nodes count as present; the fallback test marks one as absent.
    SkinNodeRecord mNodes[3];
    D3DMeshSkinningEntry mRuns[3];
    std::vector<SkinTestVertex> mVertices;
    // Shared by the calls within one test, for the checks on the frame number and on the values
    // that skinning leaves behind. Tests that loop over cases use a local instance instead.
    SoftwareSkinningInstance mInstance;
};

TEST_F(SoftwareSkinningBarTest, DeformsLikeTheDoubleReferenceInEveryLayoutAndStride) {
    struct Case {
        SkinLayout mLayout;
        int32_t mSourceStride;
        int32_t mTargetStride;
    };
    // The target vertex is eight bytes shorter than the source vertex, since the two weights are
    // not needed after skinning. The second row of each layout has further bytes behind the
    // skinned fields, which makes the strides differ from the smallest ones allowed.
    const Case cases[] = {
        {SkinLayout::eNormal, 24, 16},
        {SkinLayout::eNormal, 36, 28},
        {SkinLayout::eTangent, 32, 24},
        {SkinLayout::eTangent, 40, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << int(c.mLayout) << " strides " << c.mSourceStride);
        FillSkinSource(mSource, c.mLayout, c.mSourceStride, mVertices);
        MakeSkinTarget(mTarget, 3, c.mTargetStride);
        // Each case runs as frame 1, and an instance that has already run for that frame would be
        // refused, so each case gets a new one.
        SoftwareSkinningInstance instance;
        ASSERT_TRUE(UpdateSoftwareSkinning(MakeInput(c.mLayout), instance, 1));
        // (1,0,0) half on each bone lands at (0.5, 0.5, 0); (2,0,0) on bone 1 at (0, 2, 0).
        EXPECT_NEAR(SkinTestFloat(mTarget, 0, 0), 0.5f, 1e-6);
        EXPECT_NEAR(SkinTestFloat(mTarget, 0, 4), 0.5f, 1e-6);
        EXPECT_NEAR(SkinTestFloat(mTarget, 1, 0), 0.0f, 1e-6);
        EXPECT_NEAR(SkinTestFloat(mTarget, 1, 4), 2.0f, 1e-6);
        ExpectVertex(c.mLayout, 0, {{0, 0.5}, {1, 0.5}});
        ExpectVertex(c.mLayout, 1, {{1, 1.0}});
        ExpectVertex(c.mLayout, 2, {{0, 0.5}, {1, 0.5}});
    }
}

TEST_F(SoftwareSkinningBarTest, RunsAndBonesOutsideTheirTablesFallBackToTheIdentity) {
    // Each case spoils one lookup of bone 1; the (2,0,0) vertex then keeps its model-space place.
    struct Case {
        const char* mName;
        void (*mSpoil)(SoftwareSkinningBarTest&, SoftwareSkinningInput&);
    };
    // The entries cover each step from the run to the transform: an index too high, a negative
    // one, a table cut short and a node marked absent. In all of them the bone must act as the
    // identity instead of reading outside a table.
    const Case cases[] = {
        {"node absent", [](SoftwareSkinningBarTest& t, SoftwareSkinningInput&) { t.mNodes[1].mbAbsent = true; }},
        {"bone map index", [](SoftwareSkinningBarTest& t, SoftwareSkinningInput&) { t.mBones[1].mTextureIndex = 7; }},
        {"node index", [](SoftwareSkinningBarTest& t, SoftwareSkinningInput&) { t.mBoneMap[1] = 9; }},
        {"negative node", [](SoftwareSkinningBarTest& t, SoftwareSkinningInput&) { t.mBoneMap[1] = -1; }},
        {"transform index", [](SoftwareSkinningBarTest& t, SoftwareSkinningInput&) { t.mTransformMap[1] = 3; }},
        {"short transform map", [](SoftwareSkinningBarTest&, SoftwareSkinningInput& in) { in.mTransformMapCount = 1; }},
        {"run bone index", [](SoftwareSkinningBarTest& t, SoftwareSkinningInput&) { t.mRuns[1].mBoneIndex[0] = 40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // The previous case has damaged the shared tables, so they are filled again; otherwise the
        // faults would pile up and hide which lookup is being tested.
        SetUp();
        // SetUp does not touch the node records, so the absent flag from the first case has to be
        // cleared separately.
        mNodes[1] = SkinNodeRecord{};
        FillSkinSource(mSource, SkinLayout::eNormal, 24, mVertices);
        MakeSkinTarget(mTarget, 3, 16);
        SoftwareSkinningInput in = MakeInput(SkinLayout::eNormal);
        // Spoiling after the input was made still works, because the input points to the same
        // arrays. The shortened map is the exception: it changes a count in the input itself.
        c.mSpoil(*this, in);
        SoftwareSkinningInstance instance;
        ASSERT_TRUE(UpdateSoftwareSkinning(in, instance, 1));
        EXPECT_FLOAT_EQ(SkinTestFloat(mTarget, 1, 0), 2.0f);
        EXPECT_FLOAT_EQ(SkinTestFloat(mTarget, 1, 4), 0.0f);
        // The normal must stay as well. The quarter turn would have made (90, 90, 0) into (-90,
        // 90, 0), so the sign of x shows that no rotation was applied.
        EXPECT_EQ(SkinTestByte(mTarget, 1, 12), 90);
    }
}

TEST_F(SoftwareSkinningBarTest, EmptyRunsArePassedOverAndSkinningRunsOncePerFrame) {
    // Runs of 1, 0 and then 2 vertices: the empty one (naming the far-moved bone 2) is passed over.
    mRuns[2] = mRuns[1];
    mRuns[2].mNumVerts = 2;
    // An empty run must neither use up a vertex nor leave its bone in force. If it did either,
    // vertex 1 would land about 100 units away or the following vertices would shift by one.
    mRuns[1].mNumVerts = 0;
    mRuns[1].mBoneIndex[0] = 2;
    FillSkinSource(mSource, SkinLayout::eNormal, 24, mVertices);
    MakeSkinTarget(mTarget, 3, 16);
    SoftwareSkinningInput in = MakeInput(SkinLayout::eNormal);
    ASSERT_TRUE(UpdateSoftwareSkinning(in, mInstance, 5));
    EXPECT_NEAR(SkinTestFloat(mTarget, 1, 4), 2.0f, 1e-6);
    EXPECT_NEAR(SkinTestFloat(mTarget, 2, 0), -0.25f, 1e-6); // (0.5, 0.25) turned by bone 1
    EXPECT_NEAR(SkinTestFloat(mTarget, 2, 4), 0.5f, 1e-6);

    // The target is cleared so that a second call for frame 5 can be seen to write nothing: the
    // value stays 0 and the call returns false. A new frame number then brings the skinned
    // position back.
    memset(mTarget.GetData(), 0, 3 * 16);
    EXPECT_FALSE(UpdateSoftwareSkinning(in, mInstance, 5));
    EXPECT_EQ(SkinTestFloat(mTarget, 1, 4), 0.0f);
    EXPECT_TRUE(UpdateSoftwareSkinning(in, mInstance, 6));
    EXPECT_NEAR(SkinTestFloat(mTarget, 1, 4), 2.0f, 1e-6);
}

TEST_F(SoftwareSkinningBarTest, WithoutRunsTheVerticesAreCopied) {
    FillSkinSource(mSource, SkinLayout::eNormal, 24, mVertices);
    MakeSkinTarget(mTarget, 3, 16);
    SoftwareSkinningInput in = MakeInput(SkinLayout::eNormal);
    in.mRunCount = 0;
    ASSERT_TRUE(UpdateSoftwareSkinning(in, mInstance, 1));
    // Compares vertex 1, which starts at byte 16 in the target and at byte 24 in the source. All
    // 16 bytes must match, including the last one, which real skinning in this layout leaves
    // untouched.
    EXPECT_EQ(memcmp(mTarget.GetData() + 16, mSource.GetData() + 24, 16), 0);
}

TEST_F(SoftwareSkinningBarTest, BadStridesOrAShortTargetWriteNothingWithOneReport) {
    struct Case {
        SkinLayout mLayout;
        int32_t mSourceStride, mTargetStride, mTargetCount;
    };
    // The smallest strides are 24 to 16 for the normal layout and 32 to 24 with tangents. The
    // first five rows fall short on one side, the outline row on its source with 16 bytes. The
    // last row has good strides but room for two vertices where three are needed.
    const Case cases[] = {
        {SkinLayout::eNormal, 20, 16, 3},  {SkinLayout::eNormal, 24, 14, 3},  {SkinLayout::eTangent, 24, 24, 3},
        {SkinLayout::eTangent, 32, 20, 3}, {SkinLayout::eOutline, 16, 16, 3}, {SkinLayout::eNormal, 24, 16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "strides " << c.mSourceStride << " " << c.mTargetStride);
        FillSkinSource(mSource, c.mLayout, c.mSourceStride, mVertices);
        MakeSkinTarget(mTarget, c.mTargetCount, c.mTargetStride);
        ConsoleCapture capture;
        SoftwareSkinningInstance instance;
        EXPECT_FALSE(UpdateSoftwareSkinning(MakeInput(c.mLayout), instance, 1));
        // One line for the whole call, not one for each vertex. The capture is made anew in each
        // case, so the count starts from zero.
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Last().Category(), "Render");
        EXPECT_NE(capture.Last().mText.find("software skinning"), std::string::npos);
        // The checks must come before the first write, so that not even the vertices that would
        // have fitted are changed.
        for (int32_t i = 0; i < c.mTargetCount * c.mTargetStride; ++i)
            ASSERT_EQ(mTarget.GetData()[i], 0xEE);
        // The source must not stay locked after a refused call, or the next use of the buffer
        // would find it locked.
        EXPECT_FALSE(mSource.IsLocked());
    }
}

TEST_F(SoftwareSkinningBarTest, AnExhaustedTemporaryAllocatorFallsBackToTheHeap) {
    FillSkinSource(mSource, SkinLayout::eNormal, 24, mVertices);
    MakeSkinTarget(mTarget, 3, 16);
    const int32_t mark = FastTempAllocator::GetMark();
    // The test holds the temporary allocator itself, so the skinning call cannot get it and has to
    // take its working memory from the heap.
    ASSERT_NE(FastTempAllocator::Acquire(), nullptr);
    const uint32_t before = EngineHeap::GetBytesInUse();
    const bool ok = UpdateSoftwareSkinning(MakeInput(SkinLayout::eNormal), mInstance, 1);
    const uint32_t after = EngineHeap::GetBytesInUse();
    // Released before any ASSERT on the result, since a failing one would leave the test with the
    // allocator still held.
    FastTempAllocator::Release();
    ASSERT_TRUE(ok);
    // Equal byte counts show that the heap block was freed again before the call returned.
    EXPECT_EQ(after, before);
    EXPECT_NEAR(SkinTestFloat(mTarget, 1, 4), 2.0f, 1e-6);
    EXPECT_EQ(FastTempAllocator::GetMark(), mark);
}

TEST_F(SoftwareSkinningBarTest, VertexAnimationsBlendIntoTheAnimatedVerticesOnly) {
    // Identity bones so the blend shows through; vertex 0 and 1 are animated, vertex 2 is not.
    mTransforms[1] = Transform{};
    mTransforms[2] = Transform{};
    FillSkinSource(mSource, SkinLayout::eNormal, 24, mVertices);
    // A copy of the source to compare with at the end: the blend has to go to working memory,
    // since writing it back would add the animation again on the next frame.
    std::vector<uint8_t> before(mSource.GetData(), mSource.GetData() + 3 * 24);
    // At a contribution of 0.5 a vertex goes half the way to its target: vertex 0 from x = 1
    // towards 3 reaches 2, and vertex 1 from (2, 0, 0) towards (2, 4, 0) reaches (2, 2, 0). The
    // (9, 9, 9) must never show, as vertex 2 is not animated.
    const Vector3 positions[3] = {{3, 0, 0}, {2, 4, 0}, {9, 9, 9}};
    // For vertex 0, (1, 0, 0) and its opposite cancel out, and a vector of length zero must not be
    // divided by its length. For vertex 1 the blend (0.354, 0.354, 0.5) has a length of about
    // 0.707, so z becomes 0.5 / 0.707 × 127, just under 90, and is cut to 89.
    const Vector3 normals[3] = {{-1, 0, 0}, {0, 0, 1}, {0, 0, 1}}; // vertex 0 blends to zero
    SkinVertexAnimation animation;
    animation.mStartIndex = 0;
    animation.mNumVertices = 3; // the third element lies past the animated vertices
    animation.mpPositions = positions;
    animation.mPositionCount = 3;
    animation.mPositionContribution = 0.5f;
    animation.mpNormals = normals;
    animation.mNormalCount = 3;
    animation.mNormalContribution = 0.5f;
    SoftwareSkinningInput in = MakeInput(SkinLayout::eNormal);
    in.mpAnimations = &animation;
    in.mAnimationCount = 1;
    in.mAnimatedVertexCount = 2;

    MakeSkinTarget(mTarget, 3, 16);
    ASSERT_TRUE(UpdateSoftwareSkinning(in, mInstance, 1));
    EXPECT_TRUE(mInstance.mbPositionsAnimated);
    EXPECT_TRUE(mInstance.mbNormalsAnimated);
    EXPECT_NEAR(SkinTestFloat(mTarget, 0, 0), 2.0f, 1e-6); // halfway from 1 to 3
    EXPECT_NEAR(SkinTestFloat(mTarget, 1, 0), 2.0f, 1e-6);
    EXPECT_NEAR(SkinTestFloat(mTarget, 1, 4), 2.0f, 1e-6);
    EXPECT_EQ(SkinTestByte(mTarget, 0, 12), 0);       // the zero vector stays zero
    EXPECT_NEAR(SkinTestByte(mTarget, 1, 14), 89, 1); // (0.354, 0.354, 0.5) normalised
    EXPECT_NEAR(SkinTestFloat(mTarget, 2, 0), 0.5f, 1e-6);
    EXPECT_EQ(std::vector<uint8_t>(mSource.GetData(), mSource.GetData() + 3 * 24), before);

    // Too small a contribution, or no animated vertices: untouched.
    for (int32_t animated : {2, 0}) {
        // The first pass has animated vertices but a tiny contribution; the second has a full
        // contribution but no animated vertices. The input points to this animation, so changing
        // it here is enough.
        animation.mPositionContribution = animated == 2 ? 1e-7f : 0.5f;
        animation.mNormalContribution = animated == 2 ? 1e-7f : 0.5f;
        in.mAnimatedVertexCount = animated;
        MakeSkinTarget(mTarget, 3, 16);
        SoftwareSkinningInstance instance;
        ASSERT_TRUE(UpdateSoftwareSkinning(in, instance, 1));
        EXPECT_FLOAT_EQ(SkinTestFloat(mTarget, 0, 0), 1.0f);
        EXPECT_EQ(SkinTestByte(mTarget, 0, 12), 127);
        EXPECT_FALSE(instance.mbPositionsAnimated);
    }
}

TEST(SoftwareSkinningTest, TheOutlineTableServesOnlyEs1WithToonRendering) {
    K3VertexBuffer plain, tangent, smooth;
    ASSERT_TRUE(plain.Create(1, 24, 13, K3VertexBuffer::eUsageMemory));
    ASSERT_TRUE(tangent.Create(1, 32, 13, K3VertexBuffer::eUsageMemory));
    ASSERT_TRUE(smooth.Create(1, 32, 13, K3VertexBuffer::eUsageMemory));
    // Either component 7 or component 8 is enough to select the tangent layout; each of the two
    // buffers has just one of them.
    tangent.SetComponent(7, 20, 3, K3VertexComponent::eVTypeS8);
    smooth.SetComponent(8, 20, 3, K3VertexComponent::eVTypeS8);
    struct Case {
        const K3VertexBuffer* mpSource;
        bool mToon, mGles2;
        SkinLayout mExpected;
    };
    // The outline layout is decided first: toon rendering without GLES 2 selects it even for a
    // source that has component 7. In the other cases the components of the source choose between
    // tangent and normal.
    const Case cases[] = {
        {&plain, true, false, SkinLayout::eOutline},  {&tangent, true, false, SkinLayout::eOutline},
        {&plain, true, true, SkinLayout::eNormal},    {&plain, false, false, SkinLayout::eNormal},
        {&tangent, true, true, SkinLayout::eTangent}, {&smooth, false, false, SkinLayout::eTangent},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseSkinLayout(*c.mpSource, c.mToon, c.mGles2), c.mExpected)
            << "toon " << c.mToon << " gles2 " << c.mGles2;
}

// The call below gives no GL version and leaves ChooseSkinLayout to find it out, so unlike the
// table test above it needs the GL fixture.
class SoftwareSkinningGles2Test : public GlTest {};

// On OpenGL ES 2.0 the outline table is never chosen, even for toon meshes.
TEST_F(SoftwareSkinningGles2Test, ToonMeshesKeepTheNormalTable) {
    K3VertexBuffer plain;
    ASSERT_TRUE(plain.Create(1, 24, 13, K3VertexBuffer::eUsageMemory));
    EXPECT_EQ(ChooseSkinLayout(plain, true), SkinLayout::eNormal);
}

TEST(SoftwareSkinningTest, OutlinePackingGuardsItsSpan) {
    SkinningMatrix identity;
    identity.Identity();
    const bool present[1] = {true};
    struct Case {
        float mMin, mMax, mSize;
        float mScale, mCentre;
    };
    // The bounds are widened by the outline size on both sides, and the scale is 61440 divided by
    // that span. For -1..1 and 0.5 the span is 3 and the scale 20480, which puts the edges at
    // ±30720, inside the 16-bit range. A span of zero or one that is not finite gives scale 0
    // instead of a division.
    const Case cases[] = {
        {-1.0f, 1.0f, 0.5f, 61440.0f / 3.0f, 0.0f},
        {2.0f, 2.0f, 0.0f, 0.0f, 2.0f},     // zero span
        {-1.0f, 1.0f, INFINITY, 0.0f, NAN}, // non-finite span
        {-1.0f, 1.0f, NAN, 0.0f, NAN},
    };
    for (const Case& c : cases) {
        SkinOutlineState outline;
        outline.mOutlineSize = c.mSize;
        ComputeSkinOutlinePacking(&identity, present, 1, c.mMin, c.mMax, outline);
        EXPECT_TRUE(outline.mOutlineCompressed);
        EXPECT_FLOAT_EQ(outline.mOutlineScale, c.mScale) << c.mSize;
        // NAN in the table means that the centre is not checked for that row, since it cannot be
        // computed from a span that is not finite.
        if (!std::isnan(c.mCentre)) {
            EXPECT_FLOAT_EQ(outline.mOutlineCentre, c.mCentre);
        }
    }
}

TEST_F(SoftwareSkinningBarTest, OutlineKernelPacksSixteenBitPositionsAndSaturates) {
    // Identity bones; bounds -1..1 widened by 0.5: centre 0, scale 20480, normal offset 80.6.
    mTransforms[1] = Transform{};
    mTransforms[2] = Transform{};
    // One run covers all three vertices, and the run count is set to 1 below, so the other two
    // runs from SetUp are not used.
    mRuns[0].mNumVerts = 3;
    mRuns[0].mBoneCount = 1;
    mRuns[0].mBoneIndex[0] = 1;
    mVertices[2].mPos[0] = -5.0; // far outside the bounds: saturates
    FillSkinSource(mSource, SkinLayout::eOutline, 24, mVertices);
    MakeSkinTarget(mTarget, 3, 16);
    SoftwareSkinningInput in = MakeInput(SkinLayout::eOutline);
    in.mRunCount = 1;
    in.mMeshMin = -1.0f;
    in.mMeshMax = 1.0f;
    // The outline size is set on the instance, while the mesh bounds go into the input. The scale
    // computed from both is written back to the instance, where the test reads it.
    mInstance.mOutline.mOutlineSize = 0.5f;
    ASSERT_TRUE(UpdateSoftwareSkinning(in, mInstance, 1));
    EXPECT_TRUE(mInstance.mOutline.mOutlineCompressed);
    EXPECT_FLOAT_EQ(mInstance.mOutline.mOutlineScale, 20480.0f);
    // An outline vertex starts with three 16-bit coordinates at bytes 0 to 5. A second set from
    // byte 6 is shifted against the normal by the outline size, and the normal itself follows at
    // 12. For x = 1 the first value is 1 × 20480, and the second is lower by 0.5 × 20480.
    EXPECT_EQ(SkinTestS16(mTarget, 0, 0), 20480);
    EXPECT_NEAR(SkinTestS16(mTarget, 0, 6), 10240, 1); // 20480 - 80.6 × 127
    EXPECT_EQ(SkinTestByte(mTarget, 0, 12), 127);
    // Values beyond 16 bits stop at the limit instead of wrapping round: 2 × 20480 = 40960 becomes
    // 32767, and -5 × 20480 = -102400 becomes -32768. The z of vertex 2 is within the bounds and
    // stays exact.
    EXPECT_EQ(SkinTestS16(mTarget, 1, 0), 32767);
    EXPECT_EQ(SkinTestS16(mTarget, 2, 0), -32768);
    EXPECT_EQ(SkinTestS16(mTarget, 2, 4), -20480);
    EXPECT_EQ(mTarget.GetData()[15], 0xEE);
}

} // namespace

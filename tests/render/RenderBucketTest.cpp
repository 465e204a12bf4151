/*
 * Runs render buckets on a GL test context and checks them in two ways: by reading back the
 * target's pixels, and by a log of the draws the device was asked for. A test builds a bucket on
 * the fixture's pooled target, adds manager and quad passes, and calls Execute, which clears,
 * draws and empties the pass lists. The device, its draw recorder, the frame heap and the target
 * pool are shared state, so SetUp and TearDown set them up and release them in a fixed order. Two
 * further tests cover the pass list on its own and where pass records get their memory.
 */
#include "GlTestContext.h"

#include "core/EngineHeap.h"
#include "core/LinearHeap.h"
#include "render/GLRenderDevice.h"
#include "render/GlApi.h"
#include "render/K3RenderBucket.h"
#include "render/K3RenderTarget.h"
#include "render/RenderDevice.h"
#include "scene/SceneRenderInterfaces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// What the device was asked to draw, in order.
struct BucketDrawLog {
    std::vector<RenderDevice::DrawRecord> mRecords;

    // Static so that it can serve as a plain callback. The user pointer has to be the
    // BucketDrawLog given at registration, as it is cast back without a check.
    static void Record(const RenderDevice::DrawRecord& record, void* user) {
        static_cast<BucketDrawLog*>(user)->mRecords.push_back(record);
    }
};

// Counts the bucket's own steps.
class CountingBucket : public K3RenderBucket {
public:
    using K3RenderBucket::K3RenderBucket;
    // Counts the call and then hands over to the base class, so the bucket still behaves as usual
    // while being watched.
    bool Begin() override {
        ++mBegins;
        return K3RenderBucket::Begin();
    }
    bool End() override {
        ++mEnds;
        return K3RenderBucket::End();
    }
    int32_t mBegins = 0;
    int32_t mEnds = 0;
};

} // namespace

class RenderBucketTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        GetGLRenderDevice().InitLayout();
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        RenderDevice::SetDrawRecorderForTests(&BucketDrawLog::Record, &mLog);
        // The target belongs to the pool and the fixture only borrows it. ResetPool in TearDown
        // deals with it, so no test deletes it.
        mTarget = K3RenderTarget::GetPooled(kSize, kSize, 1);
        ASSERT_NE(mTarget, nullptr);
    }
    void TearDown() override {
        // The recorder goes first because it points at mLog, which dies with the fixture. The
        // frame heap is emptied while the device is still up.
        RenderDevice::SetDrawRecorderForTests(nullptr, nullptr);
        RenderDevice::ResetFrameHeap();
        RenderDevice::Shutdown();
        K3RenderTarget::ResetPool();
    }

    // The target's pixels as RGBA bytes, row 0 at the bottom.
    std::vector<uint8_t> ReadTarget() {
        // The 0xEE fill differs from the colours the tests expect, so pixels that the read leaves
        // unwritten don't pass for cleared ones.
        std::vector<uint8_t> pixels(kSize * kSize * 4, 0xEE);
        GLuint framebuffer = 0;
        GL::GenFramebuffers(1, &framebuffer);
        GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        GL::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTarget->GetGLTexture(), 0);
        GL::PixelStorei(GL_PACK_ALIGNMENT, 1);
        GL::ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
        GL::DeleteFramebuffers(1, &framebuffer);
        // The calls above changed the framebuffer binding directly in GL, without the device
        // knowing. Marking the binding dirty makes it bind its target again instead of relying on
        // what it remembers.
        RenderDevice::SetRenderTargetBindingDirty(true);
        return pixels;
    }

    static constexpr int32_t kSize = 32;
    BucketDrawLog mLog;
    K3RenderTarget* mTarget = nullptr;
    // Nothing is put into these lists. They serve as the source of a pass, and their addresses
    // tell in the log which pass a draw came from.
    RenderInstanceLists mListsA, mListsB;
};

TEST_F(RenderBucketTest, ClearInAViewportChangesOnlyThatRect) {
    // The whole target is first cleared to zero, so anything the bucket's clear writes outside its
    // rect can be seen.
    RenderDevice::SetRenderTarget(mTarget, true, false);
    RenderDevice::ClearColor(false, 0.0f, 0.0f, 0.0f, 0.0f);

    // Origin (4, 10), 8 wide and 6 high: x 4 to 11 and y 10 to 15.
    const ViewportRegion rect = ViewportRegion::Make(4, 10, 8, 6, 0.0f, 1.0f);
    K3RenderBucket bucket(mTarget, true, &rect);
    bucket.SetClearColor(Color{0.25f, 0.5f, 0.75f, 1.0f});
    // A bucket without a pass does nothing, not even its clear, so one pass is needed here.
    bucket.AddManagerPass(&mListsA);
    EXPECT_TRUE(bucket.Execute(true));
    EXPECT_EQ(RenderDevice::GetRenderTarget(), mTarget);

    const std::vector<uint8_t> pixels = ReadTarget();
    int32_t wrong = 0;
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            const uint8_t* p = &pixels[size_t(y * kSize + x) * 4];
            // The rect and the pixels read back both count y from the bottom, so no flip is
            // needed.
            const bool inside = x >= 4 && x < 12 && y >= 10 && y < 16;
            // The clear colour in bytes: 0.25 * 255 = 63.75 gives 64, 0.5 gives 128 and 0.75 gives
            // 191. The comparison allows 1 either way for rounding.
            const int expected[4] = {inside ? 64 : 0, inside ? 128 : 0, inside ? 191 : 0, inside ? 255 : 0};
            for (int c = 0; c < 4; ++c) {
                // wrong goes up only on a mismatch, since the first test short-circuits. All
                // mismatches are counted but just the first four are printed.
                if (std::abs(int(p[c]) - expected[c]) > 1 && wrong++ < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << " = " << int(p[c]);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(RenderBucketTest, WholeClearAndDeviceColour) {
    // The background colour belongs to the device and not to the bucket, so it is saved here and
    // put back at the end for later tests.
    const Color background = RenderDevice::GetBackgroundColor();
    RenderDevice::OnBackgroundColorChanged(Color{1.0f, 0.0f, 0.0f, 1.0f});
    // No SetClearColor follows, so the bucket has to clear with the device's colour.
    K3RenderBucket bucket(mTarget, true, nullptr);
    bucket.AddManagerPass(&mListsA);
    EXPECT_TRUE(bucket.Execute(false));
    const std::vector<uint8_t> pixels = ReadTarget();
    // The first and the last pixel, byte offsets 0 and 4092, are opposite corners of the 32 x 32
    // target.
    for (size_t i : {size_t(0), pixels.size() - 4}) {
        EXPECT_EQ(pixels[i], 255);
        EXPECT_EQ(pixels[i + 1], 0);
        // The preference sets r, g and b only; alpha stays the device's own.
        EXPECT_EQ(pixels[i + 3], uint8_t(RenderDevice::GetBackgroundColor().a * 255.0f + 0.5f));
    }
    RenderDevice::OnBackgroundColorChanged(background);
}

TEST_F(RenderBucketTest, EmptyBucketTouchesNoTarget) {
    RenderDevice::SetRenderTarget(nullptr, true, false);
    // Read back after the set instead of assuming null, so the check below holds whatever the
    // device reports for no target.
    K3RenderTarget* before = RenderDevice::GetRenderTarget();
    CountingBucket bucket(mTarget, true, nullptr);
    // With no pass, Execute returns false before Begin, and the target stays as it was.
    EXPECT_FALSE(bucket.Execute(true));
    EXPECT_EQ(bucket.mBegins, 0);
    EXPECT_EQ(bucket.mEnds, 0);
    EXPECT_EQ(RenderDevice::GetRenderTarget(), before);
    EXPECT_TRUE(mLog.mRecords.empty());
}

TEST_F(RenderBucketTest, PassesDrawInTheirOrder) {
    const ViewportRegion passViewport = ViewportRegion::Make(1, 2, 10, 12, 0.0f, 1.0f);
    const ViewportRegion quadViewport = ViewportRegion::Make(3, 3, 5, 5, 0.0f, 1.0f);
    CountingBucket bucket(mTarget, false, nullptr);
    bucket.mbClearColor = false;
    K3RenderBucket::ManagerPass* first = bucket.AddManagerPass(&mListsA);
    ASSERT_NE(first, nullptr);
    // The lists are chosen as 3 and then 1 on purpose: the draws below come in list order, not in
    // the order of these calls.
    bucket.SetLastPassList(3);
    bucket.SetLastPassList(1);
    bucket.SetLastPassList(4); // not a list
    // This pass never gets a list, so it adds no draw. Its viewport is still applied, which the
    // last check of the test relies on.
    K3RenderBucket::ManagerPass* empty = bucket.AddManagerPass(&mListsB);
    ASSERT_NE(empty, nullptr);
    empty->mpViewport = &passViewport;
    HandleBase effect;
    // Added after both manager passes, yet expected first in the log. The index 2 is what comes
    // back as mIndex of its record.
    K3RenderBucket::QuadPass* quad = bucket.AddQuadPass(effect, nullptr, 2, nullptr);
    ASSERT_NE(quad, nullptr);
    quad->mpViewport = &quadViewport;
    EXPECT_EQ(bucket.mManagerPasses.mCount, 2);
    EXPECT_EQ(bucket.mQuadPasses.mCount, 1);

    // A viewport that no pass uses, so a draw that just kept the old one would fail the
    // comparisons below.
    RenderDevice::SetViewport(ViewportRegion::Make(0, 0, 7, 7, 0.0f, 1.0f));
    EXPECT_TRUE(bucket.Execute(false));
    EXPECT_EQ(bucket.mBegins, 1);
    EXPECT_EQ(bucket.mEnds, 0); // no resolve, no End
    // Quality level 0: the unforced bucket still draws into its own target.
    EXPECT_EQ(RenderDevice::GetRenderTarget(), mTarget);
    EXPECT_FALSE(bucket.mbOnSubstituteTarget);
    // Execute uses up the passes: both lists are empty afterwards, and another run would need them
    // added again.
    EXPECT_EQ(bucket.mManagerPasses.mCount, 0);
    EXPECT_EQ(bucket.mQuadPasses.mCount, 0);

    // The quad first (in its own viewport), then list 1 before list 3 in the target's full viewport;
    // the empty-mask pass draws nothing but leaves its viewport set.
    ASSERT_EQ(mLog.mRecords.size(), 3u);
    EXPECT_EQ(mLog.mRecords[0].mKind, RenderDevice::DrawRecord::eQuad);
    EXPECT_EQ(mLog.mRecords[0].mIndex, 2);
    EXPECT_EQ(mLog.mRecords[0].mViewport, quadViewport);
    // The target's full viewport, letterboxed as the device letterboxes.
    ViewportRegion full;
    RenderDevice::GetLetterboxViewport(kSize, kSize, full);
    EXPECT_EQ(full, RenderDevice::GetTargetViewport(mTarget));
    for (size_t i : {size_t(1), size_t(2)}) {
        EXPECT_EQ(mLog.mRecords[i].mKind, RenderDevice::DrawRecord::eList);
        EXPECT_EQ(mLog.mRecords[i].mpSource, &mListsA);
        EXPECT_EQ(mLog.mRecords[i].mViewport, full);
    }
    EXPECT_EQ(mLog.mRecords[1].mIndex, 1);
    EXPECT_EQ(mLog.mRecords[2].mIndex, 3);
    EXPECT_EQ(RenderDevice::GetViewport(), passViewport);
}

TEST_F(RenderBucketTest, NullTargetUsesTheDefaultTarget) {
    // A null target makes the bucket take the back buffer and set mbDefaultTarget, already in the
    // constructor.
    K3RenderBucket bucket(nullptr, false, nullptr);
    EXPECT_TRUE(bucket.mbDefaultTarget);
    EXPECT_EQ(bucket.mpTarget, K3RenderTarget::GetBackBuffer());
    bucket.AddManagerPass(&mListsA);
    EXPECT_TRUE(bucket.Execute(true));
    EXPECT_FALSE(bucket.mbOnSubstituteTarget);
    EXPECT_EQ(RenderDevice::GetRenderTarget(), K3RenderTarget::GetBackBuffer());
}

TEST_F(RenderBucketTest, ListRemovalRefusesNodesOutsideTheList) {
    K3RenderBucket::PassList<K3RenderBucket::ManagerPass> list;
    K3RenderBucket::ManagerPass a, b, c, stray;
    list.PushBack(&a);
    list.PushBack(&b);
    list.PushBack(&c);
    // stray was never linked, so Remove has to notice that and leave the count and the links
    // alone.
    EXPECT_FALSE(list.Remove(&stray));
    EXPECT_EQ(list.mCount, 3);
    // Taking out the middle node has to join its neighbours both ways, a to c and c back to a.
    EXPECT_TRUE(list.Remove(&b)); // middle
    EXPECT_EQ(a.mpNext, &c);
    EXPECT_EQ(c.mpPrev, &a);
    EXPECT_TRUE(list.Remove(&c)); // last
    EXPECT_EQ(list.mpLast, &a);
    // Removing the only node has to clear both ends, or the next PushBack would link to a node
    // that is gone.
    EXPECT_TRUE(list.Remove(&a)); // first and only
    EXPECT_EQ(list.mpFirst, nullptr);
    EXPECT_EQ(list.mpLast, nullptr);
    EXPECT_EQ(list.mCount, 0);
}

TEST_F(RenderBucketTest, BuildingAFourPassBucketTakesNothingFromTheEngineHeap) {
    // The frame heap's first page is made once; later frames reuse it.
    {
        K3RenderBucket warm(mTarget, true, nullptr);
        warm.AddManagerPass(&mListsA);
    }
    // The warm bucket is already out of scope here, so nothing still uses its pass record when the
    // heap is reset. The baselines are taken after this, with the first page already in place.
    RenderDevice::ResetFrameHeap();
    const uint32_t bytesBefore = EngineHeap::GetBytesInUse();
    const int32_t pagesBefore = RenderDevice::GetFrameHeap().GetPageCount();
    HandleBase effect;
    {
        K3RenderBucket bucket(mTarget, true, nullptr);
        bucket.AddManagerPass(&mListsA);
        bucket.SetLastPassList(0);
        bucket.AddManagerPass(&mListsB);
        bucket.SetLastPassList(2);
        bucket.AddQuadPass(effect, nullptr, -1, nullptr);
        bucket.AddQuadPass(effect, nullptr, 0, nullptr);
        EXPECT_EQ(bucket.mManagerPasses.mCount + bucket.mQuadPasses.mCount, 4);
        // Checked while the bucket is still alive, so memory taken and given back by its
        // destructor would show here. The check after the scope covers the destructor itself.
        EXPECT_EQ(EngineHeap::GetBytesInUse(), bytesBefore);
    }
    EXPECT_EQ(EngineHeap::GetBytesInUse(), bytesBefore);
    EXPECT_EQ(RenderDevice::GetFrameHeap().GetPageCount(), pagesBefore);
    // The four pass records outlive their bucket: its destructor leaves them in the frame heap,
    // and only the reset below drops them.
    EXPECT_EQ(RenderDevice::GetFrameHeap().GetObjectCount(), 4);
    // The records die at the frame's end.
    RenderDevice::ResetFrameHeap();
    EXPECT_EQ(RenderDevice::GetFrameHeap().GetObjectCount(), 0);
}

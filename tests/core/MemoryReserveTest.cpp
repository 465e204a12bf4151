/*
 * Drives the memory reserve through faked system figures. The user figure sets the target, and
 * each step either grabs half the free memory or, once free and reserved memory pass the target,
 * gives everything back. The reserve's state is static and so outlives a test, which is why the
 * fixture installs the figures before switching it on and empties it afterwards.
 */
#include "core/EngineHeap.h"
#include "core/MemoryFigures.h"
#include "core/MemoryReserve.h"

#include <gtest/gtest.h>

constexpr uint64_t kMB = 1 << 20;

class FakeFigures final : public MemoryFigures {
public:
    uint64_t GetPhysicalBytes() override { return 1024 * kMB; }
    uint64_t GetUserBytes() override { return mUser; }
    uint64_t GetFreeBytes() override {
        ++mFreeReads;
        // With mPlentyAfterReads at 4, reads one to four answer mFree and the fifth answers 8192
        // MB. The default is too high for these tests to reach.
        return mFreeReads > mPlentyAfterReads ? 8192 * kMB : mFree;
    }
    uint64_t mUser = 304 * kMB; // target 256 MB
    uint64_t mFree = 64 * 1024; // each step grabs 32 KB
    int mFreeReads = 0;
    int mPlentyAfterReads = 1 << 30;
};

// The reserve switched on with fake figures; off and real again afterwards.
class MemoryReserveTest : public ::testing::Test {
protected:
    void SetUp() override {
        EngineHeap::SetMemoryFigures(&mFigures);
        MemoryReserve::SetEnabled(true);
    }
    void TearDown() override {
        // Blocks go back while the fake figures are still installed. mFigures dies with the
        // fixture, so EngineHeap must drop its pointer here.
        MemoryReserve::Release(true);
        MemoryReserve::SetEnabled(MemoryReserve::kEnabledByDefault);
        MemoryReserve::SetExportModeQuery(nullptr);
        EngineHeap::SetMemoryFigures(nullptr);
    }
    // A failed ASSERT leaves only this helper, not the calling test. Every block is 32 KB because
    // mFree stays at 64 KB throughout.
    void BeginWithBlocks(int blocks) {
        EngineHeap::SetMemoryFigures(&mFigures); // re-read the user figure
        MemoryReserve::Begin();
        ASSERT_TRUE(MemoryReserve::IsActive());
        for (int i = 0; i < blocks; ++i)
            MemoryReserve::Step();
        ASSERT_EQ(MemoryReserve::GetBlockCount(), blocks);
        ASSERT_EQ(MemoryReserve::GetGrabbed(), uint32_t(blocks) * 32768u);
    }
    FakeFigures mFigures;
};

TEST_F(MemoryReserveTest, TargetIsUserMemoryLess48MBCappedAt256MB) {
    EXPECT_FALSE(MemoryReserve::kEnabledByDefault);
    struct Case {
        uint32_t mUser;
        uint32_t mTarget;
    };
    // In 32 bits, 40 MB less 48 MB is 4088 MB, which the cap cuts to 256 MB. Near 100 MB
    // neighbouring floats lie 8 bytes apart, so 3 odd bytes round away.
    const Case cases[] = {
        {uint32_t(40 * kMB), uint32_t(256 * kMB)}, // wraps, then capped
        {uint32_t(48 * kMB), 0},
        {uint32_t(200 * kMB), uint32_t(152 * kMB)},
        {uint32_t(304 * kMB), uint32_t(256 * kMB)},
        {uint32_t(4000 * kMB), uint32_t(256 * kMB)},
        {uint32_t(48 * kMB + 100 * kMB + 3), uint32_t(100 * kMB)}, // single precision drops the 3
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemoryReserve::ComputeTarget(c.mUser), c.mTarget) << c.mUser;
}

TEST_F(MemoryReserveTest, NeverActiveWhenFreeAndInUseAlreadyPassTheTarget) {
    mFigures.mUser = 48 * kMB + 100 * kMB;
    // The target is 148 - 48 = 100 MB. Free memory alone reaches it, so the bytes in use carry the
    // sum past it.
    mFigures.mFree = 100 * kMB;
    EngineHeap::SetMemoryFigures(&mFigures);
    MemoryReserve::Touch();
    EXPECT_EQ(MemoryReserve::GetTarget(), 100 * kMB);
    EXPECT_FALSE(MemoryReserve::IsActive());
    EXPECT_EQ(MemoryReserve::NextGrabSize(), 0u);
}

TEST_F(MemoryReserveTest, GrabSizeIsHalfTheFreeMemoryUpTo8MB) {
    MemoryReserve::Begin();
    EXPECT_EQ(MemoryReserve::NextGrabSize(), 32768u);
    // Half would be 50 MB, so the 8 MB limit decides. The new figure counts without another Begin.
    mFigures.mFree = 100 * kMB;
    EXPECT_EQ(MemoryReserve::NextGrabSize(), 8 * kMB);
}

TEST_F(MemoryReserveTest, PartialReleaseNeedsThreeBlocks) {
    BeginWithBlocks(2);
    // A third of 2 blocks rounds down to 0.
    MemoryReserve::Release(false);
    EXPECT_EQ(MemoryReserve::GetBlockCount(), 2);
    EXPECT_EQ(MemoryReserve::GetGrabbed(), 2u * 32768u);
    EXPECT_TRUE(MemoryReserve::IsActive());
}

TEST_F(MemoryReserveTest, PartialReleaseFreesTheNewestThird) {
    BeginWithBlocks(7);
    // 7 / 3 gives 2 blocks to free, which leaves 5.
    MemoryReserve::Release(false);
    EXPECT_EQ(MemoryReserve::GetBlockCount(), 5);
    EXPECT_EQ(MemoryReserve::GetGrabbed(), 5u * 32768u);
    EXPECT_TRUE(MemoryReserve::IsActive());
}

TEST_F(MemoryReserveTest, PressureReliefShrinksTheReserve) {
    BeginWithBlocks(6);
    EngineHeap::RelieveMemoryPressure();
    EXPECT_EQ(MemoryReserve::GetBlockCount(), 4);
    EXPECT_TRUE(MemoryReserve::IsActive());
}

TEST_F(MemoryReserveTest, FullReleaseOnceTheTargetIsPassed) {
    BeginWithBlocks(3);
    mFigures.mFree = 300 * kMB;
    MemoryReserve::Step();
    EXPECT_FALSE(MemoryReserve::IsActive());
    EXPECT_EQ(MemoryReserve::GetBlockCount(), 0);
    EXPECT_EQ(MemoryReserve::GetGrabbed(), 0u);
    MemoryReserve::Step(); // inactive: nothing
    EXPECT_EQ(MemoryReserve::GetBlockCount(), 0);
}

TEST_F(MemoryReserveTest, TouchStepsUntilTheSystemHasReleasedEnough) {
    mFigures.mPlentyAfterReads = 4; // Begin's read, then three grabbing steps
    MemoryReserve::ReclaimAndTouch();
    EXPECT_FALSE(MemoryReserve::IsActive());
    EXPECT_EQ(mFigures.mFreeReads, 6) << "Begin, three grabs, the releasing step, the release line";
}

TEST_F(MemoryReserveTest, TouchDoesNothingWhenOffOrExporting) {
    MemoryReserve::SetEnabled(false);
    MemoryReserve::Touch();
    // No read at all shows that Touch gave up before Begin, which reads the free figure.
    EXPECT_EQ(mFigures.mFreeReads, 0);

    MemoryReserve::SetEnabled(true);
    MemoryReserve::SetExportModeQuery([] { return true; });
    MemoryReserve::Touch();
    EXPECT_EQ(mFigures.mFreeReads, 0);
}

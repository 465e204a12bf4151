// Memory reclaim: the budget check every frame, least recently used first, what is never a victim.
#include "CacheTestUtil.h"

#include "meta/resource/HandleLock.h"

#include <memory>

namespace {

// Exercises how the cache picks what to unload when memory runs short. The fixture fills a fake
// heap with ten objects of known age and size; the tests then move the fake clock or ask for
// memory, and compare which records lost their object. Update and ReclaimMemory work on a timer
// that their first call merely starts, so those tests call once at 0 s and again after 5 s, while
// FreeMemory acts at once.
int32_t gCollections = 0;
// A collection in a mode other than 1 adds 100, so a wrong mode shows up in the count.
void CountCollection(int32_t mode) { gCollections += mode == 1 ? 1 : 100; }

// Budget 100 MB; 53 MB in use besides ten 4 MB objects last used in frames 10 to 19 (obj0 the
// oldest), held by handles; the frame is now 100.
class CacheReclaimTest : public CacheFixture {
protected:
    static constexpr int32_t kObjects = 10;

    void SetUp() override {
        CacheFixture::SetUp();
        gCollections = 0;
        mScript.mpCollectGarbage = &CountCollection;
        gTestHeapInUse = 53 * kMB;
        for (int32_t i = 0; i < kObjects; ++i) {
            HandleObjectInfo* info = AddLoaded("obj" + std::to_string(i) + ".tst", 4 * kMB, 10 + i);
            mHandles.push_back(std::make_unique<Handle<TestResource>>(info));
        }
        gTestFrame = 100;
        // 53 + 10 * 4 = 93 MB, which leaves 7 MB of the budget.
        ASSERT_EQ(gTestHeapInUse, 93 * kMB);
    }
    void TearDown() override {
        // The handles refer to records of the cache, so they go before the base class takes the
        // cache down.
        mHandles.clear();
        CacheFixture::TearDown();
    }

    HandleObjectInfo* Info(int32_t i) { return mHandles[size_t(i)]->GetHandleObjectInfo(); }
    // Lists indices in rising order, not in the order of unloading.
    std::vector<int32_t> Unloaded() {
        std::vector<int32_t> unloaded;
        for (int32_t i = 0; i < kObjects; ++i) {
            if (!Info(i)->mpObject)
                unloaded.push_back(i);
        }
        return unloaded;
    }

    std::vector<std::unique_ptr<Handle<TestResource>>> mHandles;
};

TEST_F(CacheReclaimTest, UnloadsTheLeastRecentlyUsedOnceEveryFiveSeconds) {
    SetTestSeconds(0.0);
    mpCache->Update(); // the first call ever only starts the timers
    EXPECT_TRUE(Unloaded().empty());
    EXPECT_EQ(gCollections, 0);

    SetTestSeconds(5.1);
    mConsole.Clear();
    mpCache->Update();
    EXPECT_EQ(gCollections, 1);
    // Four unloads raise free memory from 7 to 23 MB; three would give 19 MB, which is not yet
    // enough.
    EXPECT_EQ(Unloaded(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(gTestHeapInUse, 77 * kMB);
    EXPECT_GE(CountLines(mConsole, kConsoleLevelError, kConsoleCategoryCache), 1);
    EXPECT_EQ(CountLines(mConsole, kConsoleLevelNotice, kConsoleCategoryCache), 4); // one per unload
    for (int32_t i : {0, 1, 2, 3})
        EXPECT_TRUE(Info(i)->HasFlag(HandleObjectInfo::eUnloadedByCache | HandleObjectInfo::eReloadOnAccess));

    // Short again within 5 s: nothing; after 5 s: the next least recently used go.
    gTestHeapInUse += 16 * kMB;
    // The heap is back at 93 MB, but only 3.9 s have passed since the last reclaim.
    SetTestSeconds(9.0);
    mpCache->Update();
    EXPECT_EQ(Unloaded().size(), 4u);
    EXPECT_EQ(gCollections, 1);
    SetTestSeconds(10.2);
    mpCache->Update();
    EXPECT_EQ(gCollections, 2);
    EXPECT_EQ(Unloaded(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(CacheReclaimTest, LockedNonPurgeableLoadingAndProtectedObjectsAreNeverVictims) {
    // Each of the four oldest objects is exempt for a different reason, so the next four go
    // instead.
    HandleLock<TestResource> lock(*mHandles[0]);
    Info(1)->SetNonPurgable(true);
    Info(2)->mFlags |= HandleObjectInfo::eLoading;
    Info(3)->mProtectGeneration = ObjectCache::GetGeneration();
    SetTestSeconds(0.0);
    mpCache->ReclaimMemory();
    SetTestSeconds(6.0);
    mpCache->ReclaimMemory();
    EXPECT_EQ(Unloaded(), (std::vector<int32_t>{4, 5, 6, 7}));
    // The flag was set by hand with no load behind it, so it is cleared before the fixture is torn
    // down.
    Info(2)->mFlags &= ~HandleObjectInfo::eLoading;
}

TEST_F(CacheReclaimTest, RecentObjectsWaitUnlessAdmitted) {
    for (int32_t i = 0; i < kObjects; ++i) {
        Info(i)->mLastUsedFrame = 99 + (i % 2); // this frame or the previous one
        // Sizes rise with the index, so the order within one frame is definite.
        Info(i)->mMemoryKB = uint16_t(100 + i);
    }
    EXPECT_FALSE(mpCache->FreeMemory(8 * kMB, nullptr, false));
    EXPECT_TRUE(Unloaded().empty());
    EXPECT_TRUE(mpCache->FreeMemory(8 * kMB, nullptr, true));
    // Even indices have frame 99; 8 and then 6 are the largest of them, and together they give the
    // 8 MB.
    EXPECT_EQ(Unloaded(), (std::vector<int32_t>{6, 8})); // the older frame first, the largest of it first
}

TEST_F(CacheReclaimTest, EqualFramesGiveUpTheLargestFirst) {
    for (int32_t i = 0; i < kObjects; ++i) {
        Info(i)->mLastUsedFrame = 50;
        Info(i)->mMemoryKB = uint16_t(100 + i);
    }
    EXPECT_TRUE(mpCache->FreeMemory(8 * kMB, nullptr, false));
    EXPECT_EQ(Unloaded(), (std::vector<int32_t>{8, 9}));
}

TEST_F(CacheReclaimTest, ObjectsOnlyTheCacheHoldsLeaveTheCache) {
    // Dropping the handle leaves the cache as the sole holder of obj0, so its record is removed
    // and not just emptied.
    mHandles[0].reset();
    mHandles[0] = std::make_unique<Handle<TestResource>>(); // keep the indices
    EXPECT_TRUE(mpCache->FreeMemory(4 * kMB, nullptr, false));
    EXPECT_EQ(mpCache->FindObjectInfo("obj0.tst"), nullptr);
    EXPECT_EQ(gTestHeapInUse, 89 * kMB);
    EXPECT_NE(Info(1)->mpObject, nullptr);
}

TEST_F(CacheReclaimTest, ReclaimStopsWhenNothingCanBeFreed) {
    // The locks are local and end with the test body, before TearDown clears the handles they were
    // made from.
    std::vector<std::unique_ptr<HandleLock<TestResource>>> locks;
    for (auto& handle : mHandles)
        locks.push_back(std::make_unique<HandleLock<TestResource>>(*handle));
    SetTestSeconds(0.0);
    mpCache->ReclaimMemory();
    SetTestSeconds(6.0);
    mConsole.Clear();
    mpCache->ReclaimMemory();
    EXPECT_TRUE(Unloaded().empty());
    EXPECT_TRUE(mConsole.Contains("nothing more to free"));
    // The script collection still runs once, although no object can be freed.
    EXPECT_EQ(gCollections, 1);
}

TEST_F(CacheReclaimTest, FreeMemoryOfOneType) {
    HandleObjectInfo* other = mpCache->AddObject("number.int", new int(1), GetTypeDescription<int>());
    // By age alone this object would go first, so its survival shows that the type filter works.
    other->mLastUsedFrame = 1; // older than every "tst" object
    EXPECT_TRUE(mpCache->FreeMemory(4 * kMB, TestType(), false));
    EXPECT_EQ(Unloaded(), std::vector<int32_t>{0});
    EXPECT_NE(other->mpObject, nullptr);
}

int32_t gVideoBudget = 0;
int32_t gVideoInUse = 0;
// The renderer hooks are plain function pointers and cannot capture, hence the globals.
int32_t VideoBudget() { return gVideoBudget; }
int32_t VideoInUse() { return gVideoInUse; }

TEST_F(CacheReclaimTest, VideoMemoryIsFreedFromRecordsThatHoldSome) {
    gVideoBudget = 50 * int32_t(kMB);
    gVideoInUse = 48 * int32_t(kMB);
    mRender.mpVideoBudget = &VideoBudget;
    mRender.mpVideoBytesInUse = &VideoInUse;
    // With 60 MB free, main memory gives no reason to unload, so the victims below are due to
    // video memory.
    gTestHeapInUse = 40 * kMB; // plenty of main memory
    for (int32_t i : {2, 5, 7})
        Info(i)->SetVideoMemoryUsage(8 * kMB);
    SetTestSeconds(0.0);
    mpCache->ReclaimMemory();
    SetTestSeconds(6.0);
    mpCache->ReclaimMemory(); // video free 2 MB; the fake renderer gives nothing back, so one step
    EXPECT_EQ(Unloaded(), (std::vector<int32_t>{2, 5, 7}));
    EXPECT_TRUE(mConsole.Contains("video memory"));
}

} // namespace

#include "ScriptTestFixture.h"

#include "core/AbsoluteClock.h"
#include "core/EngineHeap.h"
#include "script/ScriptMemory.h"
#if defined(__linux__)
#include "common/PageResidency.h"
#endif

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

class ScriptMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { LuaSmallBlockPool::Initialize(); }

    void* Allocate(size_t size) { return ScriptAllocator(nullptr, nullptr, 0, size); }
    void Free(void* block, size_t size) { ScriptAllocator(nullptr, block, size, 0); }
};

TEST_F(ScriptMemoryTest, BlocksUpTo4095BytesComeFromThePool) {
    const int32_t before = GetScriptHeapCount();
    void* small = Allocate(4095);
    EXPECT_TRUE(LuaSmallBlockPool::Contains(small));
    EXPECT_EQ(GetScriptHeapCount(), before);
    void* large = Allocate(4096);
    EXPECT_FALSE(LuaSmallBlockPool::Contains(large));
    EXPECT_EQ(GetScriptHeapCount(), before + int32_t(EngineHeap::GetSize(large)));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 16, 0u);
    Free(small, 4095);
    Free(large, 4096);
    EXPECT_EQ(GetScriptHeapCount(), before);
}

TEST_F(ScriptMemoryTest, BlocksMoveBetweenPoolAndHeapAsTheyResize) {
    const int32_t before = GetScriptHeapCount();
    char* block = static_cast<char*>(Allocate(100));
    memset(block, 'a', 100);
    block = static_cast<char*>(ScriptAllocator(nullptr, block, 100, 5000));
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(LuaSmallBlockPool::Contains(block));
    EXPECT_EQ(GetScriptHeapCount(), before + int32_t(EngineHeap::GetSize(block)));
    EXPECT_EQ(block[99], 'a');
    block = static_cast<char*>(ScriptAllocator(nullptr, block, 5000, 4095));
    EXPECT_TRUE(LuaSmallBlockPool::Contains(block));
    EXPECT_EQ(GetScriptHeapCount(), before);
    EXPECT_EQ(block[0], 'a');
    void* same = ScriptAllocator(nullptr, block, 4095, 4095);
    EXPECT_EQ(same, block);
    Free(block, 4095);
}

// Each resize keeps the bytes and lands the block in the tier of its new size: a class for up to 256
// bytes, the region up to 4095, the engine heap above. A resize within its class stays put; one from
// heap size to heap size may (the C heap decides); any other moves.
TEST_F(ScriptMemoryTest, ResizesMoveBlocksBetweenClassesRegionAndHeap) {
    enum Tier { eClass, eRegion, eHeap };
    enum Place { eStays, eMoves, eEither };
    const struct Step {
        size_t mTo;
        Tier mTier;
        Place mPlace;
    } kSteps[] = {{16, eClass, eStays},   {17, eClass, eMoves},   {32, eClass, eStays},    {256, eClass, eMoves},
                  {257, eRegion, eMoves}, {4096, eHeap, eMoves},  {40000, eHeap, eEither}, {5000, eHeap, eEither},
                  {40, eClass, eMoves},   {300, eRegion, eMoves}, {255, eClass, eMoves},   {5000, eHeap, eMoves},
                  {4095, eRegion, eMoves}};
    const int32_t heapBefore = GetScriptHeapCount();
    const size_t classBefore = GetScriptClassBytes();
    size_t size = 1;
    unsigned char* block = static_cast<unsigned char*>(Allocate(size));
    ASSERT_NE(block, nullptr);
    block[0] = 1;
    for (const Step& step : kSteps) {
        SCOPED_TRACE(::testing::Message() << size << " -> " << step.mTo);
        unsigned char* moved = static_cast<unsigned char*>(ScriptAllocator(nullptr, block, size, step.mTo));
        ASSERT_NE(moved, nullptr);
        if (step.mPlace != eEither) {
            EXPECT_EQ(moved == block, step.mPlace == eStays);
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % 16, 0u);
        for (size_t i = 0; i < std::min(size, step.mTo); ++i)
            ASSERT_EQ(moved[i], static_cast<unsigned char>(i * 7 + 1)) << "byte " << i;
        for (size_t i = 0; i < step.mTo; ++i)
            moved[i] = static_cast<unsigned char>(i * 7 + 1);
        EXPECT_EQ(LuaSmallBlockPool::Contains(moved), step.mTier == eRegion);
        EXPECT_EQ(GetScriptClassBytes() - classBefore, step.mTier == eClass ? (step.mTo + 15) / 16 * 16 : 0u);
        EXPECT_EQ(GetScriptHeapCount() - heapBefore, step.mTier == eHeap ? int32_t(EngineHeap::GetSize(moved)) : 0);
        block = moved;
        size = step.mTo;
    }
    Free(block, size);
    EXPECT_EQ(GetScriptHeapCount(), heapBefore);
    EXPECT_EQ(GetScriptClassBytes(), classBefore);
}

// A freed class block is the next one of its class handed out; the class blocks in use count in
// the small blocks' usage, and their slabs stay taken.
TEST_F(ScriptMemoryTest, ClassBlocksAreReusedAndCountInTheUsage) {
    const uint32_t usedBefore = LuaSmallBlockPool::GetUsedBytes();
    std::vector<void*> blocks;
    for (int32_t i = 0; i < 1000; ++i)
        blocks.push_back(Allocate(100));
    EXPECT_EQ(LuaSmallBlockPool::GetUsedBytes() - usedBefore, 1000u * 112u);
    const size_t slabs = GetScriptSlabBytes();
    EXPECT_GE(slabs, 1000u * 112u);
    void* freed = blocks[500];
    Free(freed, 100);
    EXPECT_EQ(Allocate(97), freed) << "97 and 100 bytes share a class";
    for (void* block : blocks)
        Free(block, 100);
    EXPECT_EQ(LuaSmallBlockPool::GetUsedBytes(), usedBefore);
    EXPECT_EQ(GetScriptSlabBytes(), slabs);
}

TEST_F(ScriptMemoryTest, FullPoolSendsSmallBlocksToTheHeap) {
    std::vector<void*> pooled;
    void* block = nullptr;
    while ((block = Allocate(4000)) && LuaSmallBlockPool::Contains(block))
        pooled.push_back(block);
    ASSERT_NE(block, nullptr);
    const int32_t count = GetScriptHeapCount();
    EXPECT_GE(count, int32_t(EngineHeap::GetSize(block)));
    EXPECT_GT(LuaSmallBlockPool::GetUsage(), 0.95f);
    const int32_t usable = int32_t(EngineHeap::GetSize(block));
    Free(block, 4000);
    EXPECT_EQ(GetScriptHeapCount(), count - usable);
    for (void* p : pooled)
        Free(p, 4000);
    EXPECT_LT(LuaSmallBlockPool::GetUsage(), 0.01f);
}

// With the region full, a mid-size block of up to 1280 bytes comes from a class (not counted as
// heap bytes, but as class bytes), a larger one from the engine heap; each goes back where it came from.
TEST_F(ScriptMemoryTest, FullRegionSendsMidSizeBlocksToClasses) {
    std::vector<std::pair<void*, size_t>> filler;
    for (size_t size : {4000, 1280, 320, 16}) { // whatever room the region has left, down to its last fragments
        void* block = nullptr;
        while ((block = LuaSmallBlockPool::Realloc(nullptr, size)))
            filler.push_back({block, size});
    }
    const struct {
        size_t mSize;
        bool mClass;
    } kCases[] = {{257, true}, {320, true}, {1280, true}, {1281, false}, {4000, false}};
    const int32_t heapBefore = GetScriptHeapCount();
    const size_t classBefore = GetScriptClassBytes();
    std::vector<void*> blocks;
    size_t classBytes = 0;
    int32_t heapBytes = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.mSize << " bytes");
        void* block = Allocate(c.mSize);
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(LuaSmallBlockPool::Contains(block));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        memset(block, 0x5A, c.mSize);
        classBytes += c.mClass ? (c.mSize + 15) / 16 * 16 : 0;
        heapBytes += c.mClass ? 0 : int32_t(EngineHeap::GetSize(block));
        EXPECT_EQ(GetScriptClassBytes() - classBefore, classBytes);
        EXPECT_EQ(GetScriptHeapCount() - heapBefore, heapBytes);
        blocks.push_back(block);
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        Free(blocks[i], kCases[i].mSize);
    EXPECT_EQ(GetScriptClassBytes(), classBefore);
    EXPECT_EQ(GetScriptHeapCount(), heapBefore);
    for (const auto& [block, size] : filler)
        LuaSmallBlockPool::Free(block);
}

#ifdef QV_ASSERTS_ACTIVE

// A class block freed with the size of another class would corrupt that class's list: checked
// builds stop at the free.
TEST_F(ScriptMemoryTest, AFreeWithAnotherClassSizeStops) {
    void* block = Allocate(100);
    EXPECT_DEATH(Free(block, 200), "assertion failed: IsCarvedBlock");
    Free(block, 100);
}

#endif

#if defined(__linux__)
// A heap block the C heap hands out again had its pages mapped when first written: taking it again
// asks the system for nothing (only a heap that grows has its new pages mapped).
TEST_F(ScriptMemoryTest, ReusedHeapBlocksAskForNoPageMapping) {
    constexpr size_t kBytes = 64 * 1024;
    void* probe = Allocate(kBytes);
    ASSERT_NE(probe, nullptr);
    const bool belowTheBreak = probe < sbrk(0);
    Free(probe, kBytes);
    if (!belowTheBreak)
        GTEST_SKIP() << "heap blocks come from mappings of their own";
    const uint64_t before = EngineHeap::GetPageMapRequests();
    for (int i = 0; i < 50; ++i) {
        void* block = Allocate(kBytes);
        ASSERT_NE(block, nullptr);
        memset(block, i, kBytes);
        Free(block, kBytes);
    }
    EXPECT_LE(EngineHeap::GetPageMapRequests() - before, 1u) << "at most the heap's growth, once";
}

// Large script blocks (a big table's parts) and the class slabs are written through soon after they
// are taken: they come with their pages mapped, instead of taking a fault for every page as the
// machine first fills them.
TEST_F(ScriptMemoryTest, LargeBlocksComeWithTheirPagesMapped) {
    if (!SystemMapsPagesOnRequest())
        GTEST_SKIP() << "this system maps no pages on request";
    constexpr size_t kBytes = 4 << 20;
    char* block = static_cast<char*>(Allocate(kBytes));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllWholePagesResident(block, kBytes));
    Free(block, kBytes);
}
#endif

// A script state with the region full, as in a game that has built a large heap.
class ScriptFullRegionTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        for (size_t size : {4000, 1280, 320, 16}) { // whatever room the region has left, down to its last fragments
            while (void* block = LuaSmallBlockPool::Realloc(nullptr, size))
                mFiller.push_back(block);
        }
    }
    void TearDown() override {
        for (void* block : mFiller)
            LuaSmallBlockPool::Free(block);
        ScriptTest::TearDown();
    }

    std::vector<void*> mFiller;
};

// Some 100 MB of small objects (5 to 8 fields: a 64-byte record and a 320-byte node vector each, all
// in class slabs with the region full) built and dropped: a collection alone keeps their slabs, a
// low-memory warning gives them back to the engine heap, and the script carries on building.
TEST_F(ScriptFullRegionTest, MemoryWarningGivesBackTheSlabsOfDroppedObjects) {
    constexpr size_t kMB = 1 << 20;
    const size_t slabsBefore = GetScriptSlabBytes();
    const size_t classBefore = GetScriptClassBytes();
    Run("local more = {'f', 'g', 'h'}\n"
        "objects = {}\n"
        "for i = 1, 260000 do\n"
        "  local o = {a = i, b = i, c = i, d = i, e = i}\n"
        "  for k = 1, i % 4 do o[more[k]] = k end\n"
        "  objects[i] = o\n"
        "end");
    const size_t built = GetScriptSlabBytes() - slabsBefore;
    ASSERT_GE(built, 90 * kMB);
    Run("objects = nil");
    ScriptCollectGarbage(kScriptGCFull);
    EXPECT_LT(GetScriptClassBytes(), classBefore + 1 * kMB) << "the objects are collected";
    EXPECT_EQ(GetScriptSlabBytes() - slabsBefore, built) << "a collection alone keeps the slabs";

    const uint32_t heapBytes = EngineHeap::GetBytesInUse();
    EngineHeap::RelieveMemoryPressure();
    const size_t kept = GetScriptSlabBytes() - std::min(GetScriptSlabBytes(), slabsBefore);
    EXPECT_LT(kept, built / 10);
    EXPECT_GE(int64_t(heapBytes) - int64_t(EngineHeap::GetBytesInUse()), int64_t(built * 9 / 10))
        << "the slabs are back in the heap";
    EXPECT_TRUE(mConsole.Contains("script memory: gave back"));

    Run("local found = 0\n"
        "for i = 1, 20000 do\n"
        "  local o = {a = i, b = i, c = i, d = i, e = i, f = i}\n"
        "  if o.a + o.f == 2 * i then found = found + 1 end\n"
        "end\n"
        "total = found");
    EXPECT_EQ(Global("total"), "20000");
}

uint64_t sFakeTicks = 0;
uint64_t FakeTicks() { return sFakeTicks; }

// The pressure rule under a clock the test moves by hand.
class ScriptPressureTest : public ScriptTest {
protected:
    void SetUp() override {
        // Never backwards: the last collection's time stamp lives on between tests.
        sFakeTicks = std::max(sFakeTicks, AbsoluteClock::GetTicks());
        mPrevious = AbsoluteClock::SetTickSource(&FakeTicks);
        ScriptTest::SetUp();
        // Heap blocks of the script count as pressure from 3 MB on.
        while (GetScriptHeapCount() < kScriptHeapPressureBytes)
            mLoad.push_back(ScriptAllocator(nullptr, nullptr, 0, 1 << 20));
    }
    void TearDown() override {
        for (void* block : mLoad)
            ScriptAllocator(nullptr, block, 1 << 20, 0);
        ScriptTest::TearDown();
        AbsoluteClock::SetTickSource(mPrevious);
    }
    void Advance(double seconds) { sFakeTicks += uint64_t(seconds / GetSecondsPerTick()); }
    size_t Collections() {
        size_t count = 0;
        for (const CapturedLine& line : mConsole.Lines())
            count += line.mText.find("under pressure") != std::string::npos;
        return count;
    }

    AbsoluteClock::TickSource mPrevious = nullptr;
    std::vector<void*> mLoad;
};

TEST_F(ScriptPressureTest, PressureRuleCollectsAtMostOncePerThirdOfASecond) {
    Advance(1.0);
    ScriptCollectGarbage(kScriptGCPressure);
    EXPECT_EQ(Collections(), 1u);
    Advance(0.2);
    ScriptCollectGarbage(kScriptGCPressure);
    EXPECT_EQ(Collections(), 1u);
    Advance(0.2);
    ScriptCollectGarbage(kScriptGCPressure);
    EXPECT_EQ(Collections(), 2u);
}

TEST_F(ScriptPressureTest, FullCollectionRestartsTheSpacing) {
    Advance(1.0);
    ScriptCollectGarbage(kScriptGCFull);
    Advance(0.2);
    ScriptCollectGarbage(kScriptGCPressure);
    EXPECT_EQ(Collections(), 0u);
    Advance(0.2);
    ScriptCollectGarbage(kScriptGCPressure);
    EXPECT_EQ(Collections(), 1u);
}

TEST_F(ScriptPressureTest, StoppedCollectorWaitsForTheRestart) {
    Advance(1.0);
    ScriptCollectGarbage(kScriptGCStop);
    ScriptCollectGarbage(kScriptGCPressure);
    EXPECT_EQ(Collections(), 0u);
    ScriptCollectGarbage(kScriptGCPressureAlways);
    EXPECT_EQ(Collections(), 1u);
    Advance(1.0);
    ScriptCollectGarbage(kScriptGCRestart);
    ScriptCollectGarbage(kScriptGCPressure);
    EXPECT_EQ(Collections(), 2u);
}

} // namespace

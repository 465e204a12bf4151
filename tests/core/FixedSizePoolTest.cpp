/*
 * Exercises the fixed-size block pools, from choosing a pool by size to four threads sharing one.
 * A pool hands out blocks from chunks, threads the freed ones into a list by index inside the
 * blocks themselves, grows by a chunk when none is free, and gives empty chunks back only when
 * asked. The tests read those list words directly and infer which chunk served from what a release
 * keeps. Most build a pool of their own, while those on the shared table measure differences in
 * used bytes. The last part runs threads that count errors, which the main thread checks after
 * joining them.
 */
#include "core/EngineHeap.h"
#include "core/FixedSizePool.h"
#include "core/FixedSizePoolLock.h"
#include "core/PoolTable.h"
#include "core/StdAllocator.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <vector>

// The index counts 4-byte words from the block's start. In a free block, word 0 is the index of
// the next free block and word 1 the marker. Copying the bytes out avoids reading the block
// through a type it was not written as.
static uint32_t Word(const void* pBlock, int index) {
    uint32_t value;
    memcpy(&value, static_cast<const char*>(pBlock) + 4 * index, 4);
    return value;
}

TEST(FixedSizePoolTest, FindBySizeTakesTheFirstPoolLargeEnough) {
    struct Case {
        size_t mSize;
        const char* mpPool;
    };
    // Each pool is tried at its own size and one byte past the size before it: 12 still fits
    // Block12, while 13 moves on to Block16.
    const Case cases[] = {
        {0, "Block8"},     {1, "Block8"},     {8, "Block8"},     {9, "Block12"},   {12, "Block12"},   {13, "Block16"},
        {16, "Block16"},   {17, "Block20"},   {20, "Block20"},   {21, "Block32"},  {32, "Block32"},   {33, "Block56"},
        {56, "Block56"},   {57, "Block96"},   {96, "Block96"},   {97, "Block192"}, {192, "Block192"}, {193, "Block384"},
        {384, "Block384"}, {385, "Block768"}, {768, "Block768"},
    };
    for (const Case& c : cases) {
        FixedSizePool* pPool = FixedSizePool::FindBySize(c.mSize);
        ASSERT_NE(pPool, nullptr) << c.mSize;
        EXPECT_STREQ(pPool->GetName(), c.mpPool) << c.mSize;
    }
    EXPECT_EQ(FixedSizePool::FindBySize(769), nullptr);
    // The largest possible size must fail like 769 does, with no wrapping to a small one.
    EXPECT_EQ(FixedSizePool::FindBySize(size_t(-1)), nullptr);
}

TEST(FixedSizePoolTest, SizedPoolsResolveOnce) {
    EXPECT_STREQ(SizedPool<8>::Get()->GetName(), "Block8");
    // No pool has 24-byte blocks, so the size goes up to the next one that fits, just as in
    // FindBySize.
    EXPECT_STREQ(SizedPool<24>::Get()->GetName(), "Block32");
    EXPECT_STREQ(SizedPool<40>::Get()->GetName(), "Block56");
    EXPECT_STREQ(SizedPool<48>::Get()->GetName(), "Block56");
    EXPECT_STREQ(SizedPool<64>::Get()->GetName(), "Block96");
    EXPECT_STREQ(SizedPool<88>::Get()->GetName(), "Block96");
    EXPECT_EQ(SizedPool<1000>::Get(), nullptr);
    EXPECT_EQ(SizedPool<8>::Get(), &PoolTable::Get(ePoolBlock8));
}

TEST(FixedSizePoolTest, TableHoldsItsPoolsInOrderUnderDistinctNames) {
    for (int i = 0; i < ePoolCount; ++i) {
        // With j below i, each pair of names is compared once.
        for (int j = 0; j < i; ++j)
            EXPECT_STRNE(PoolTable::GetName(PoolId(i)), PoolTable::GetName(PoolId(j))) << i << " and " << j;
        FixedSizePool& pool = PoolTable::Get(PoolId(i));
        EXPECT_STREQ(pool.GetName(), PoolTable::GetName(PoolId(i)));
        EXPECT_GT(pool.GetGrowCount(), 0) << pool.GetName();
        // A free block has to hold two 4-byte words, the next index and the marker, so no element
        // can be smaller.
        EXPECT_GE(pool.GetElementSize(), 8) << pool.GetName();
    }
    EXPECT_STREQ(PoolTable::Get(ePoolFunctionBase).GetName(), "FunctionBase");
    EXPECT_STREQ(PoolTable::Get(ePoolPropertySetKeyInfo).GetName(), "PropertySet::KeyInfo");
    EXPECT_STREQ(PoolTable::Get(ePoolWeakPointerSlot).GetName(), "WeakPointerSlot");
    EXPECT_EQ(PoolTable::Get(ePoolWeakPointerSlot).GetElementSize(), 16);
    // The total counts each chunk, so this holds while Block12 has only its first one: 24576
    // blocks of 12 bytes, 294912 in all.
    EXPECT_EQ(PoolTable::Get(ePoolBlock12).GetTotalBytes(), 24576u * 12u);
}

TEST(FixedSizePoolTest, FreeBlocksCarryTheMarker) {
    // The numbers are the element size, the blocks in the first chunk and the blocks in each chunk
    // added later.
    FixedSizePool pool(false, "Test", 16, 4, 4, kHeapTagGeneral);
    void* pFirst = pool.Alloc();
    void* pSecond = pool.Alloc();
    // Allocating clears the marker, so a block in use does not look free.
    EXPECT_EQ(Word(pFirst, 1), 0u);
    EXPECT_EQ(Word(pSecond, 1), 0u);
    EXPECT_EQ(static_cast<char*>(pSecond) - static_cast<char*>(pFirst), 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pFirst) % 32, 0u);
    EXPECT_TRUE(pool.Free(pFirst));
    EXPECT_EQ(Word(pFirst, 1), 0x12345678u);
    // Blocks 0 and 1 were taken, so block 2 headed the free list. Freeing block 0 puts it in front
    // and stores 2 in it; freeing block 1 then stores 0.
    EXPECT_EQ(Word(pFirst, 0), 2u) << "next free index: the third block";
    EXPECT_TRUE(pool.Free(pSecond));
    EXPECT_EQ(Word(pSecond, 0), 0u);
    EXPECT_EQ(pool.Alloc(), pSecond) << "last freed, first served";
}

// The free list threads blocks by index, whatever the element size (odd
// sizes, large ones): each freed block names the block freed before it.
TEST(FixedSizePoolTest, FreeListIndexesBlocksOfEverySize) {
    constexpr int kBlocks = 37;
    for (int size : {8, 12, 20, 56, 96, 100, 768, 1000, 4100}) {
        FixedSizePool pool(false, "Test", size, kBlocks, kBlocks, kHeapTagGeneral);
        std::vector<char*> blocks;
        for (int i = 0; i < kBlocks; ++i)
            blocks.push_back(static_cast<char*>(pool.Alloc()));
        std::vector<int> order(kBlocks);
        // 11 and 37 share no factor, so this visits each index once in a scattered order: 5, 16,
        // 27, 1, 12 and so on.
        for (int i = 0; i < kBlocks; ++i)
            order[size_t(i)] = (i * 11 + 5) % kBlocks;
        // The chunk is used up, so the first block freed has no successor and stores -1 as the end
        // of the list.
        int32_t previous = -1;
        for (int index : order) {
            ASSERT_TRUE(pool.Free(blocks[size_t(index)])) << size;
            EXPECT_EQ(int32_t(Word(blocks[size_t(index)], 0)), previous) << size << " block " << index;
            previous = index;
        }
        // The list serves the last freed block first, so the order is checked backwards. Testing
        // before the decrement keeps the unsigned index from wrapping below 0.
        for (size_t i = order.size(); i-- > 0;) {
            char* pBlock = static_cast<char*>(pool.Alloc());
            // The distance from the first block, divided by the element size, gives back the
            // block's index. The remainder checked next must be 0, or the block would start inside
            // another.
            EXPECT_EQ((pBlock - blocks[0]) / size, order[i]) << size;
            EXPECT_EQ((pBlock - blocks[0]) % size, 0) << size;
        }
        // A second chunk would mean that some freed block was not found again.
        EXPECT_EQ(pool.GetChunkCount(), 1) << size;
        EXPECT_EQ(pool.GetUsedBytes(), uint32_t(kBlocks * size)) << size;
    }
}

// A pool of 16-byte blocks, four per chunk, grown to three chunks.
class PoolChunkRelease : public ::testing::Test {
protected:
    // Twelve allocations at four per chunk use up three chunks exactly, so no block is free when a
    // test starts.
    void SetUp() override {
        for (int i = 0; i < 12; ++i)
            mBlocks.push_back(mPool.Alloc());
        ASSERT_EQ(mPool.GetChunkCount(), 3);
    }
    // A failed assertion here leaves only this helper, and the calling test goes on.
    void FreeRange(int first, int count) {
        for (int i = first; i < first + count; ++i)
            ASSERT_TRUE(mPool.Free(mBlocks[i]));
    }
    FixedSizePool mPool{false, "Test", 16, 4, 4, kHeapTagGeneral};
    std::vector<void*> mBlocks; // 0-3 oldest chunk, 8-11 the head
};

TEST_F(PoolChunkRelease, KeepsTheHeadAndChunksInUse) {
    EXPECT_EQ(mPool.GetTotalBytes(), 12u * 16u);
    EXPECT_EQ(mPool.GetUsedBytes(), 12u * 16u);
    FreeRange(0, 4);
    // Leaves block 7 in use, which must hold the middle chunk through the first release.
    FreeRange(4, 3);
    EXPECT_EQ(mPool.GetChunkCount(), 3) << "freeing a chunk's last block releases nothing";
    mPool.ReleaseEmptyChunks();
    EXPECT_EQ(mPool.GetChunkCount(), 2);
    // Seven of the twelve blocks were freed; block 7 and the four in the head chunk remain.
    EXPECT_EQ(mPool.GetUsedBytes(), 5u * 16u);
    FreeRange(7, 1);
    FreeRange(8, 4);
    // The release for all pools reaches this one without being given it, although it is a member
    // of the fixture and not in the table.
    FixedSizePool::ReleaseAllEmptyChunks();
    EXPECT_EQ(mPool.GetChunkCount(), 1) << "the head chunk always stays";
    EXPECT_EQ(mPool.GetTotalBytes(), 4u * 16u);
    EXPECT_EQ(mPool.GetUsedBytes(), 0u);
}

// The first chunk from the head with a free block serves, also after older chunks served and a
// block came free in a newer one. Which chunk served shows in what the release keeps.
TEST_F(PoolChunkRelease, FirstChunkFromTheHeadWithAFreeBlockServes) {
    struct Case {
        const char* mpName;
        std::vector<int> mFreedFirst; // freed, then one block taken
        std::vector<int> mFreedAfter; // freed after that, then one block taken
        std::vector<int> mFreedLast;  // freed before the release
        int mChunksKept;
    };
    // In the first case block 0 is freed and taken again, then 5 and 2 are freed and 5 is taken.
    // Freeing 4, 6 and 7 leaves 5 in use, so three chunks stay. In the second, 9 is taken and 3
    // stays free, so freeing 0, 1 and 2 empties the old chunk and two remain.
    const Case cases[] = {
        // Old chunk serves, then a middle block comes free: the middle chunk serves next, so
        // freeing its other three leaves it in use.
        {"middle after old", {0}, {5, 2}, {4, 6, 7}, 3},
        // A head block comes free after the old chunk served: the head serves, so the old chunk,
        // its other blocks freed, is empty and goes.
        {"head after old", {1}, {9, 3}, {0, 1, 2}, 2},
        // Nothing newer comes free: the old chunk goes on serving and the emptied middle goes.
        {"old again", {0}, {1}, {4, 5, 6, 7}, 2},
    };
    for (const Case& c : cases) {
        // Each case needs a pool of its own, since the release at its end removes chunks that the
        // block numbers rely on.
        FixedSizePool pool{false, "Test", 16, 4, 4, kHeapTagGeneral};
        std::vector<void*> blocks;
        for (int i = 0; i < 12; ++i)
            blocks.push_back(pool.Alloc());
        ASSERT_EQ(pool.GetChunkCount(), 3) << c.mpName;
        for (int i : c.mFreedFirst)
            ASSERT_TRUE(pool.Free(blocks[size_t(i)])) << c.mpName;
        ASSERT_NE(pool.Alloc(), nullptr) << c.mpName;
        for (int i : c.mFreedAfter)
            ASSERT_TRUE(pool.Free(blocks[size_t(i)])) << c.mpName;
        ASSERT_NE(pool.Alloc(), nullptr) << c.mpName;
        for (int i : c.mFreedLast)
            ASSERT_TRUE(pool.Free(blocks[size_t(i)])) << c.mpName;
        // Both allocations had a free block to take. A fourth chunk would become the head and
        // upset the counts below.
        EXPECT_EQ(pool.GetChunkCount(), 3) << c.mpName << ": no growth";
        pool.ReleaseEmptyChunks();
        EXPECT_EQ(pool.GetChunkCount(), c.mChunksKept) << c.mpName;
    }
}

TEST(FixedSizePoolTest, GrowingPoolRefusesAForeignBlock) {
    FixedSizePool pool(false, "Test", 32, 2, 2, kHeapTagGeneral);
    char foreign[32] = {};
    // The array lies in none of the pool's chunks, so the pool must refuse it without writing the
    // next index or the marker into it.
    EXPECT_FALSE(pool.Free(foreign));
    EXPECT_FALSE(pool.Free(nullptr));
    EXPECT_EQ(Word(foreign, 1), 0u) << "left alone";
    // Another pool's block is refused too.
    FixedSizePool other(false, "Other", 32, 2, 2, kHeapTagGeneral);
    void* pOthers = other.Alloc();
    EXPECT_FALSE(pool.Free(pOthers));
    EXPECT_TRUE(other.Free(pOthers));
}

TEST(FixedSizePoolTest, PoolThatNeverGrowsFallsBackToTheHeap) {
    // A later chunk size of 0 means that the pool never grows: after its two blocks, requests go
    // to the heap.
    FixedSizePool pool(false, "Fixed", 24, 2, 0, kHeapTagGeneral);
    void* pA = pool.Alloc();
    void* pB = pool.Alloc();
    uint32_t heapBefore = EngineHeap::GetBytesInUse();
    void* pC = pool.Alloc();
    ASSERT_NE(pC, nullptr);
    EXPECT_GE(EngineHeap::GetBytesInUse() - heapBefore, 24u);
    EXPECT_EQ(pool.GetChunkCount(), 1);
    // The block is in no chunk, yet the free succeeds, because a pool of this kind passes such
    // blocks to the heap. A growing pool returns false for them, and for null too, where this one
    // returns true.
    EXPECT_TRUE(pool.Free(pC));
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore);
    EXPECT_TRUE(pool.Free(pA));
    EXPECT_TRUE(pool.Free(pB));
    EXPECT_TRUE(pool.Free(nullptr));
}

namespace {
// FreeOrHeap is given a plain function for finding the pool, which cannot capture the test's local
// pool, so the pool is passed through this variable.
FixedSizePool* gClassPool = nullptr;
FixedSizePool* ClassPoolOfSize(size_t size) { return size <= 32 ? gClassPool : nullptr; }
} // namespace

// A class's operator new and delete: pooled sizes come from and go back to the pool, the rest and
// whatever the pool cannot supply or does not hold go to the heap.
TEST(FixedSizePoolTest, ClassAllocationUsesItsPoolElseTheHeap) {
    FixedSizePool pool(false, "Class", 32, 2, 2, kHeapTagGeneral);
    gClassPool = &pool;
    const uint32_t used = pool.GetUsedBytes();

    void* pPooled = FixedSizePool::AllocOrHeap(ClassPoolOfSize(32), 32, "Class");
    ASSERT_NE(pPooled, nullptr);
    EXPECT_EQ(pool.GetUsedBytes(), used + 32);
    // The block goes back by its size: the function finds the pool for 32 bytes, and the pool
    // recognises the block as its own.
    FixedSizePool::FreeOrHeap(pPooled, 32, 32, &ClassPoolOfSize);
    EXPECT_EQ(pool.GetUsedBytes(), used);

    // Too large for the pool, or made while no pool served: the heap's, and the pool refuses it.
    for (size_t size : {size_t(48), size_t(24)}) {
        void* pBlock = FixedSizePool::AllocOrHeap(nullptr, size, "Class");
        ASSERT_NE(pBlock, nullptr);
        memset(pBlock, 0x5a, size);
        EXPECT_EQ(pool.GetUsedBytes(), used);
        // For 48 bytes the function finds no pool. For 24 it does find one, which refuses the
        // block because it came from the heap, so the heap has to free it.
        FixedSizePool::FreeOrHeap(pBlock, size, 32, &ClassPoolOfSize);
        EXPECT_EQ(pool.GetUsedBytes(), used);
    }

    // A pool that cannot grow a chunk leaves the block to the heap.
    FixedSizePool huge(false, "Huge", 1 << 30, 0, 1 << 30, kHeapTagGeneral);
    void* pBlock = FixedSizePool::AllocOrHeap(&huge, 16, "Huge");
    ASSERT_NE(pBlock, nullptr);
    // The lookup names the class pool here and not the huge one. It refuses the block, which then
    // goes to the heap it came from.
    FixedSizePool::FreeOrHeap(pBlock, 16, 32, &ClassPoolOfSize);
    FixedSizePool::FreeOrHeap(nullptr, 16, 32, &ClassPoolOfSize);
    // The pool is a local, so the pointer must not outlast this test.
    gClassPool = nullptr;
}

TEST(FixedSizePoolTest, EmptyFirstChunkGrowsOnFirstUse) {
    FixedSizePool pool(false, "Lazy", 8, 0, 3, kHeapTagGeneral);
    // The empty first chunk counts as a chunk, although it holds no bytes. The first allocation
    // adds a second one, with 3 blocks of 8 bytes.
    EXPECT_EQ(pool.GetChunkCount(), 1);
    EXPECT_EQ(pool.GetTotalBytes(), 0u);
    void* pBlock = pool.Alloc();
    ASSERT_NE(pBlock, nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 2);
    EXPECT_EQ(pool.GetTotalBytes(), 24u);
    pool.Free(pBlock);
}

TEST(FixedSizePoolTest, HeapThatCannotSupplyAChunkGivesNull) {
    FixedSizePool pool(false, "Huge", 1 << 30, 0, 1 << 30, kHeapTagGeneral);
    EXPECT_EQ(pool.Alloc(), nullptr);
    // Growth that fails must not leave a chunk behind.
    EXPECT_EQ(pool.GetChunkCount(), 1);
}

TEST(FixedSizePoolTest, StdAllocatorTakesSingleElementsFromTheSizePool) {
    FixedSizePool& block8 = PoolTable::Get(ePoolBlock8);
    StdAllocator<uint64_t> allocator;
    uint32_t poolBefore = block8.GetUsedBytes();
    uint64_t* pOne = allocator.allocate(1);
    EXPECT_EQ(block8.GetUsedBytes(), poolBefore + 8);
    // Measured after the first element is taken, so that any chunk the pool had to add is already
    // counted and the final comparison can be exact.
    uint32_t heapBefore = EngineHeap::GetBytesInUse();
    // Two elements go to the heap even though their 16 bytes would fit a pool; only single
    // elements are pooled.
    uint64_t* pTwo = allocator.allocate(2);
    EXPECT_GE(EngineHeap::GetBytesInUse() - heapBefore, 16u);
    EXPECT_EQ(block8.GetUsedBytes(), poolBefore + 8);
    allocator.deallocate(pTwo, 2);
    allocator.deallocate(pOne, 1);
    allocator.deallocate(nullptr, 1);
    EXPECT_EQ(block8.GetUsedBytes(), poolBefore);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore);
}

// By size alone a 48-byte element would go to Block56, where neighbouring blocks lie 56 bytes
// apart and so cannot all be 16-aligned. The allocator has to take the alignment into account too.
TEST(FixedSizePoolTest, StdAllocatorKeepsOverAlignedElementsAligned) {
    struct alignas(16) Wide {
        char mBytes[48]; // Block56 blocks are only 8-aligned
    };
    StdAllocator<Wide> allocator;
    for (int i = 0; i < 4; ++i) {
        Wide* pWide = allocator.allocate(1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pWide) % 16, 0u);
        allocator.deallocate(pWide, 1);
    }
}

TEST(FixedSizePoolTest, ContainersRunOnTheAllocator) {
    using PoolMap = std::map<int, int, std::less<int>, StdAllocator<std::pair<const int, int>>>;
    // The map allocates its nodes one at a time, while the vector below asks for its elements as
    // one array, so both ways through the allocator are used.
    PoolMap map;
    // 7 and 5000 share no factor, so the 5000 keys are all different, and erasing the even ones
    // leaves 2500.
    for (int i = 0; i < 5000; ++i)
        map[i * 7 % 5000] = i;
    for (int i = 0; i < 5000; i += 2)
        map.erase(i);
    EXPECT_EQ(map.size(), 2500u);
    std::vector<int, StdAllocator<int>> values(map.size());
    EXPECT_EQ(values.size(), 2500u);
}

// ---- four threads on one pool ----

struct StressState {
    FixedSizePool* mpPool;
    // The threads only count what goes wrong, and the test makes its assertion once they have
    // ended.
    std::atomic<int> mErrors{0};
    std::atomic<bool> mbStop{false};
};

// Takes and frees blocks in shuffled order, so that frees land in chunks of different ages while
// other threads do the same. What is still held at the end is freed, so the used bytes must come
// back to 0.
static void ChurnPool(void* pState) {
    StressState* pStress = static_cast<StressState*>(pState);
    // The seed is the generator's own address. Threads running together have separate stacks, so
    // each shuffles differently.
    std::mt19937 random(unsigned(reinterpret_cast<uintptr_t>(&random)));
    std::vector<uint64_t*> held;
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 50; ++i) {
            uint64_t* pBlock = static_cast<uint64_t*>(pStress->mpPool->Alloc());
            if (!pBlock) {
                ++pStress->mErrors;
                continue;
            }
            // The stamp fills bytes 8 to 15 of the 24, clear of the two words the free list uses.
            // If the memory were given back or overwritten while held, the check before freeing
            // would see another value.
            pBlock[1] = reinterpret_cast<uintptr_t>(pBlock); // owner's stamp past the marker word
            held.push_back(pBlock);
        }
        std::shuffle(held.begin(), held.end(), random);
        // Keeping a quarter holds each thread to at most 66 blocks: 50 leaves 12, then 62 leaves
        // 15, 65 leaves 16 and 66 leaves 16 again. Four threads can thus need up to 264 blocks,
        // many chunks of 16, so the pool both grows and empties.
        size_t keep = held.size() / 4;
        while (held.size() > keep) {
            uint64_t* pBlock = held.back();
            held.pop_back();
            if (pBlock[1] != reinterpret_cast<uintptr_t>(pBlock))
                ++pStress->mErrors;
            if (!pStress->mpPool->Free(pBlock))
                ++pStress->mErrors;
        }
    }
    for (uint64_t* pBlock : held)
        pStress->mpPool->Free(pBlock);
}

// Gives back empty chunks while the others allocate and free. It ends only when mbStop is set.
static void ReleaseRepeatedly(void* pState) {
    StressState* pStress = static_cast<StressState*>(pState);
    while (!pStress->mbStop.load()) {
        pStress->mpPool->ReleaseEmptyChunks();
        Thread::Sleep(0);
    }
}

TEST(FixedSizePoolTest, FourThreadsShareOnePool) {
    FixedSizePool pool(false, "Stress", 24, 16, 16, kHeapTagGeneral);
    StressState state;
    state.mpPool = &pool;
    Thread releaser(&ReleaseRepeatedly, &state);
    Thread a(&ChurnPool, &state), b(&ChurnPool, &state), c(&ChurnPool, &state), d(&ChurnPool, &state);
    Thread* workers[] = {&a, &b, &c, &d};
    ASSERT_TRUE(releaser.Start());
    for (Thread* pThread : workers)
        ASSERT_TRUE(pThread->Start());
    // The order matters: the releaser must run for as long as the workers do, and joining it
    // before mbStop is set would never return.
    Thread::JoinAll(workers, 4);
    state.mbStop = true;
    releaser.Join();
    EXPECT_EQ(state.mErrors.load(), 0);
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
    // The releaser may have made its last pass before the final frees, so empty chunks can remain.
    // This pass leaves only the head.
    pool.ReleaseEmptyChunks();
    EXPECT_EQ(pool.GetChunkCount(), 1);
}

// ---- the pool lock ----

struct LockState {
    FixedSizePoolLock mLock;
    // A plain long, so that two threads inside the lock at once could lose an increment and leave
    // the total short.
    long mCount = 0; // guarded by mLock only
};

static void CountUnderLock(void* pState) {
    LockState* pLocked = static_cast<LockState*>(pState);
    for (int i = 0; i < 20000; ++i) {
        // The scopes end in reverse order. The inner one gives up only its own hold, and the lock
        // becomes free to others when the outer one ends.
        FixedSizePoolLockScope outer(pLocked->mLock);
        FixedSizePoolLockScope inner(pLocked->mLock); // the owner may take it again
        ++pLocked->mCount;
    }
}

TEST(FixedSizePoolTest, PoolLockIsRecursiveAndExclusive) {
    LockState state;
    Thread a(&CountUnderLock, &state), b(&CountUnderLock, &state), c(&CountUnderLock, &state),
        d(&CountUnderLock, &state);
    Thread* workers[] = {&a, &b, &c, &d};
    for (Thread* pThread : workers)
        ASSERT_TRUE(pThread->Start());
    Thread::JoinAll(workers, 4);
    // Reading the count without the lock is fine here, since joining the threads orders their
    // writes before it.
    EXPECT_EQ(state.mCount, 4 * 20000);
    // Fully released: this thread takes it again.
    FixedSizePoolLockScope again(state.mLock);
    EXPECT_EQ(state.mCount, 4 * 20000);
}

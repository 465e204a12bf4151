/*
 * Checks the short-lived memory sources and the order in which they stand in for each other.
 * FastTempAllocator hands out memory by moving a mark through one fixed buffer, and a TempBuffer
 * borrows from it for a scope, going to the engine heap when the buffer is lent, too small or
 * asked from a worker thread. The K3 allocators are checked against the same marks and heap
 * counters. LinearHeap is tested apart: it bumps through pages and destroys the objects it made
 * when it is reset, released or destroyed. The marks are shared static state, so the fixture
 * clears them around each of its tests.
 */
#include "common/ConsoleCapture.h"
#include "core/EngineHeap.h"
#include "core/FastTempAllocator.h"
#include "core/IK3Allocator.h"
#include "core/LinearHeap.h"
#include "core/TempBuffer.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

// Each test starts from an empty, unlent bump buffer and restores that.
class TempMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(IsMainThread());
        FastTempAllocator::Release();
        FastTempAllocator::SetMark(0);
        FastTempAllocator::SetScratchMark(0);
        // Peek gives the address at the current mark, so it has to follow SetMark(0) to yield the
        // start of the buffer, from which the tests measure.
        mpBuffer = static_cast<char*>(FastTempAllocator::Peek());
        ASSERT_NE(mpBuffer, nullptr);
    }
    void TearDown() override {
        FastTempAllocator::Release();
        FastTempAllocator::SetMark(0);
        FastTempAllocator::SetScratchMark(0);
    }
    char* mpBuffer = nullptr;
};

TEST_F(TempMemoryTest, AllocAlignsFromTheFillMark) {
    EXPECT_TRUE(FastTempAllocator::HasBuffer());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mpBuffer) % 32, 0u);
    // Mark 5 rounds up to 16 and the 16 bytes end at 32. Three unaligned bytes take it to 35,
    // which rounds up to 40 for the last request, ending at 48.
    FastTempAllocator::SetMark(5);
    EXPECT_EQ(FastTempAllocator::Alloc(16, 16), mpBuffer + 16);
    EXPECT_EQ(FastTempAllocator::GetMark(), 32);
    EXPECT_EQ(FastTempAllocator::Alloc(3, 1), mpBuffer + 32);
    EXPECT_EQ(FastTempAllocator::Alloc(8, 8), mpBuffer + 40);
    EXPECT_EQ(FastTempAllocator::GetFreeBytes(), FastTempAllocator::kBufferBytes - 48);
}

TEST_F(TempMemoryTest, RequestEndingAtTheBufferEndFitsAndOneMoreByteFails) {
    FastTempAllocator::SetMark(100);
    EXPECT_EQ(FastTempAllocator::Alloc(0x100000 - 100 + 1, 1), nullptr);
    EXPECT_EQ(FastTempAllocator::GetMark(), 100) << "a failed request leaves the mark";
    // 100 plus 0x100000 - 100 lands exactly on the buffer's end, which still counts as fitting.
    EXPECT_EQ(FastTempAllocator::Alloc(0x100000 - 100, 1), mpBuffer + 100);
    EXPECT_EQ(FastTempAllocator::GetFreeBytes(), 0);
    // A request for zero bytes succeeds even with nothing left.
    EXPECT_NE(FastTempAllocator::Alloc(0, 1), nullptr);
    EXPECT_EQ(FastTempAllocator::Alloc(1, 1), nullptr);
    EXPECT_EQ(FastTempAllocator::Alloc(-1, 1), nullptr);
    // Added to the mark, this size would pass the largest signed 32-bit value, so the bounds check
    // must not be fooled by a wrapped sum.
    EXPECT_EQ(FastTempAllocator::Alloc(0x7FFFFFFF, 1), nullptr);
}

TEST_F(TempMemoryTest, AcquireLendsTheBufferUntilRelease) {
    FastTempAllocator::SetMark(64);
    EXPECT_FALSE(FastTempAllocator::IsInUse());
    // Acquire lends everything from the mark onward without moving the mark, which is why Peek and
    // a second Acquire give the same address and Alloc resumes there after Release.
    EXPECT_EQ(FastTempAllocator::Acquire(), mpBuffer + 64);
    EXPECT_TRUE(FastTempAllocator::IsInUse());
    EXPECT_EQ(FastTempAllocator::Alloc(16, 16), nullptr);
    EXPECT_EQ(FastTempAllocator::Peek(), mpBuffer + 64);
    EXPECT_EQ(FastTempAllocator::Acquire(), mpBuffer + 64);
    {
        TempBuffer nested(100, 16);
        EXPECT_TRUE(nested.IsFromHeap());
        EXPECT_NE(nested.Get(), nullptr);
    }
    FastTempAllocator::Release();
    EXPECT_FALSE(FastTempAllocator::IsInUse());
    EXPECT_EQ(FastTempAllocator::Alloc(16, 16), mpBuffer + 64);
}

TEST_F(TempMemoryTest, ScratchIsUnalignedAndBounded) {
    char* pFirst = static_cast<char*>(FastTempAllocator::ScratchAlloc(3));
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(FastTempAllocator::ScratchAlloc(5), pFirst + 3);
    EXPECT_EQ(FastTempAllocator::GetScratchMark(), 8);
    // 8 of the 0x4000 scratch bytes are taken, so this request would end one byte past the area;
    // the next one ends exactly on it.
    EXPECT_EQ(FastTempAllocator::ScratchAlloc(0x4000 - 8 + 1), nullptr);
    EXPECT_EQ(FastTempAllocator::ScratchAlloc(0x4000 - 8), pFirst + 8);
    FastTempAllocator::SetScratchMark(0);
    EXPECT_EQ(FastTempAllocator::ScratchAlloc(1), pFirst);
}

TEST_F(TempMemoryTest, NestedTempBuffersRestoreTheMark) {
    FastTempAllocator::SetMark(7);
    {
        TempBuffer outer(100, 32);
        EXPECT_FALSE(outer.IsFromHeap());
        // Mark 7 rounds up to 32, and 100 bytes bring it to 132. That is already a multiple of 4,
        // so the inner buffer starts there and ends at 142.
        EXPECT_EQ(outer.Get(), mpBuffer + 32);
        {
            TempBuffer inner(10, 4);
            EXPECT_EQ(inner.Get(), mpBuffer + 132);
            EXPECT_EQ(FastTempAllocator::GetMark(), 142);
        }
        EXPECT_EQ(FastTempAllocator::GetMark(), 132);
    }
    // Each buffer puts back the mark it found, not its own start, so the alignment padding from 7
    // to 32 is returned too.
    EXPECT_EQ(FastTempAllocator::GetMark(), 7);
}

TEST_F(TempMemoryTest, TempBufferTooBigForTheBufferUsesTheHeap) {
    uint32_t before = EngineHeap::GetBytesInUse();
    {
        TempBuffer big(FastTempAllocator::kBufferBytes + 1, 16);
        EXPECT_TRUE(big.IsFromHeap());
        ASSERT_NE(big.Get(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(big.Get()) % 32, 0u);
        // A lower bound, because the heap may count its own overhead on top of the payload.
        EXPECT_GE(EngineHeap::GetBytesInUse() - before, uint32_t(FastTempAllocator::kBufferBytes));
        EXPECT_EQ(FastTempAllocator::GetMark(), 0);
    }
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

TEST_F(TempMemoryTest, HeapFallbackSetsConsoleLevelThreeWithoutCategory) {
    ConsoleCapture capture;
    capture.Console().SetLevelAndCategory(1, kConsoleCategoryRender);
    {
        TempBuffer served(64, 16);
        EXPECT_EQ(capture.Console().GetLevel(), 1) << "served from the bump buffer: console untouched";
    }
    // Lending the buffer forces the next TempBuffer onto the heap although 64 bytes would fit.
    FastTempAllocator::Acquire();
    TempBuffer fallback(64, 16);
    EXPECT_TRUE(fallback.IsFromHeap());
    EXPECT_EQ(capture.Console().GetLevel(), 3);
    EXPECT_EQ(capture.Console().GetCategory(), nullptr);
    EXPECT_TRUE(capture.Empty()) << "no text is written";
}

TEST_F(TempMemoryTest, WorkerThreadTempBufferUsesTheHeap) {
    FastTempAllocator::SetMark(48);
    bool bFromHeap = false;
    bool bWritable = false;
    std::thread worker([&] {
        // 4096 bytes would fit after mark 48, so it is the calling thread and not the size that
        // sends this to the heap.
        TempBuffer buffer(4096, 16);
        bFromHeap = buffer.IsFromHeap();
        if (buffer.Get()) {
            static_cast<char*>(buffer.Get())[4095] = 1;
            bWritable = true;
        }
    });
    // The join also makes the worker's writes to the plain bools visible here.
    worker.join();
    EXPECT_TRUE(bFromHeap);
    EXPECT_TRUE(bWritable);
    EXPECT_EQ(FastTempAllocator::GetMark(), 48);
}

TEST_F(TempMemoryTest, K3AllocatorsServeFromTheirSources) {
    K3HeapAllocator heap;
    uint32_t before = EngineHeap::GetBytesInUse();
    void* pBlock = heap.Alloc(200);
    ASSERT_NE(pBlock, nullptr);
    EXPECT_GE(EngineHeap::GetBytesInUse() - before, 200u);
    heap.Free(pBlock);
    heap.Free(nullptr);
    EXPECT_EQ(heap.Alloc(-1), nullptr);

    K3FastTempAllocator temp;
    char* pScratch = static_cast<char*>(temp.Alloc(10));
    EXPECT_EQ(FastTempAllocator::GetScratchMark(), 10);
    // Scratch full: the bump buffer serves, 4-aligned.
    FastTempAllocator::SetMark(1);
    // 10 scratch bytes are already used, so 0x4000 more cannot fit there. In the bump buffer mark
    // 1 rounds up to 4.
    void* pBump = temp.Alloc(0x4000);
    EXPECT_EQ(pBump, mpBuffer + 4);
    EXPECT_NE(pScratch, nullptr);
    temp.Free(pBump);
    // Free does not rewind the bump mark; the space comes back when the mark is set again.
    EXPECT_EQ(FastTempAllocator::GetMark(), 4 + 0x4000);

    K3NullAllocator none;
    EXPECT_EQ(none.Alloc(16), nullptr);
}

// ---- LinearHeap ----

struct Tracked {
    // The counter lives outside the object, so it can still be read once the object is gone.
    explicit Tracked(int* pDestroyed) : mpDestroyed(pDestroyed) {}
    ~Tracked() { ++*mpDestroyed; }
    int* mpDestroyed;
};

TEST(LinearHeapTest, AllocAlignsWithinPagesAndGrowsByPages) {
    LinearHeap heap(256);
    char* pFirst = static_cast<char*>(heap.Alloc(10, 1));
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pFirst) % 32, 0u);
    // The first 10 bytes end at offset 10, which rounds up to 16; this block then ends at 24,
    // where the later 100-byte request goes.
    EXPECT_EQ(heap.Alloc(8, 16), pFirst + 16);
    EXPECT_EQ(heap.GetPageCount(), 1);
    // Too big for the page: a page of its own, at least the page size.
    char* pBig = static_cast<char*>(heap.Alloc(1000, 8));
    ASSERT_NE(pBig, nullptr);
    EXPECT_EQ(heap.GetPageCount(), 2);
    EXPECT_EQ(heap.GetTotalBytes(), 256 + 1000);
    // The older page still serves what fits.
    EXPECT_EQ(heap.Alloc(100, 4), pFirst + 24);
    EXPECT_EQ(heap.Alloc(-1, 4), nullptr);
}

TEST(LinearHeapTest, ResetKeepsPagesAndDestroysEachObjectOnce) {
    int destroyed = 0;
    LinearHeap heap(128);
    // With 8-byte pointers 20 objects need at least 160 bytes, more than one 128-byte page holds.
    for (int i = 0; i < 20; ++i)
        ASSERT_NE(heap.New<Tracked>(&destroyed), nullptr);
    EXPECT_EQ(heap.GetObjectCount(), 20);
    int32_t pages = heap.GetPageCount();
    int32_t total = heap.GetTotalBytes();
    EXPECT_GT(pages, 1);

    heap.Reset();
    EXPECT_EQ(destroyed, 20);
    EXPECT_EQ(heap.GetObjectCount(), 0);
    EXPECT_EQ(heap.GetPageCount(), pages);
    EXPECT_EQ(heap.GetTotalBytes(), total);
    heap.Reset();
    // Still 20: the first Reset forgot the objects as it destroyed them, so the second finds none.
    EXPECT_EQ(destroyed, 20);

    heap.New<Tracked>(&destroyed);
    EXPECT_EQ(heap.GetPageCount(), pages) << "rewound pages serve again";
    heap.ReleaseAll();
    // The 20 from before plus the one made after the rewind.
    EXPECT_EQ(destroyed, 21);
    EXPECT_EQ(heap.GetPageCount(), 0);
    EXPECT_EQ(heap.GetTotalBytes(), 0);
}

TEST(LinearHeapTest, DestructorDestroysObjectsAndFreesPages) {
    int destroyed = 0;
    uint32_t before = EngineHeap::GetBytesInUse();
    {
        LinearHeap heap(4096);
        heap.New<Tracked>(&destroyed);
        heap.New<Tracked>(&destroyed);
    }
    EXPECT_EQ(destroyed, 2);
    // Equal again only if the pages were given back along with the objects.
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

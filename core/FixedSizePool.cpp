/*
 * Hands out blocks of one size from chunks, and links the pools into process-wide lists for lookup
 * by size and for cleanup. Alloc takes a block from the first chunk that has one free and adds a
 * chunk at the head when all are full; Free finds the owning chunk by address and pushes the block
 * onto that chunk's free list. The free hint and the chunk serials shorten the search and must
 * stay in step with the chunk list.
 */
#include "core/FixedSizePool.h"

#include "core/Assert.h"
#include "core/EngineHeap.h"
#include "core/Mutex.h"
#include "core/PoolTable.h"

#include <cstring>
#include <new>

// The two process-wide lists. They change when pools are built and destroyed
// (static initialisation and exit in the engine, anywhere in tests), under
// their own lock that is never destroyed.
struct PoolList {
    int mCount = 0;
    FixedSizePool* mpHead = nullptr;
    FixedSizePool* mpTail = nullptr;
};
// Constant initialisation has these ready before any constructor runs, so a pool built during
// another source file's static initialisation can join the lists.
static constinit ImmortalMutex sListMutex;
static constinit PoolList sAllPools;
static constinit PoolList sSizePools;

// ---- PoolChunk ----

PoolChunk::PoolChunk(int elementSize, int heapTag)
    : mElementSize(elementSize), mHeapTag(heapTag),
      mIndexReciprocal(elementSize > 1 ? UINT64_MAX / uint64_t(elementSize) + 1 : 0) {}

// For an offset that is a multiple of the element size the product's high word
// is exactly the quotient; any other offset fails the check and divides.
int32_t PoolChunk::BlockIndex(const char* pBlock) const {
    // With 24-byte blocks, offset 72 gives index 3, and 3 * 24 matches; offset 80 also gives 3,
    // but 72 is not 80, so it goes on to the division.
    __extension__ using Wide = unsigned __int128;
    ptrdiff_t offset = pBlock - mpMemory;
    if (offset >= 0) {
        uint64_t index = uint64_t((Wide(uint64_t(offset)) * mIndexReciprocal) >> 64);
        if (index * uint64_t(mElementSize) == uint64_t(offset))
            return int32_t(index);
    }
    return int32_t(offset / mElementSize);
}

PoolChunk::~PoolChunk() {
    if (mbOwnsMemory)
        delete[] mpMemory;
}

bool PoolChunk::Initialize(int blockCount) {
    if (blockCount <= 0)
        return false;
    // Memory that is already set is reused as it stands, so it must hold blockCount * mElementSize
    // bytes.
    if (!mpMemory) {
        size_t bytes = size_t(blockCount) * size_t(mElementSize);
        mpMemory = new (mHeapTag, 32) char[bytes];
        if (!mpMemory)
            return false;
    }
    mBlockCount = blockCount;
    for (int i = 0; i < blockCount; ++i) {
        char* pBlock = mpMemory + size_t(i) * size_t(mElementSize);
        // Three blocks get the links 1, 2 and -1, so they are first handed out in address order.
        int32_t next = i + 1 < blockCount ? i + 1 : -1;
        // Link and marker together take 8 bytes, which is why a pool raises smaller element sizes
        // to 8.
        memcpy(pBlock, &next, 4);
        memcpy(pBlock + 4, &kFreeMarker, 4);
    }
    mFirstFree = 0;
    mFreeCount = blockCount;
    return true;
}

void* PoolChunk::PopFreeBlock() {
    QV_ASSERT(mFreeCount > 0 && mFirstFree >= 0 && mFirstFree < mBlockCount);
    char* pBlock = mpMemory + size_t(mFirstFree) * size_t(mElementSize);
    QV_ASSERT(std::memcmp(pBlock + 4, &kFreeMarker, 4) == 0); // a free block keeps its marker
    memcpy(&mFirstFree, pBlock, 4);
    memset(pBlock + 4, 0, 4);
    --mFreeCount;
    return pBlock;
}

void PoolChunk::PushFreeBlock(void* pBlock) {
    char* pBytes = static_cast<char*>(pBlock);
    // A block's own start, and not more frees than blocks.
    QV_ASSERT((pBytes - mpMemory) % mElementSize == 0);
    QV_ASSERT(mFreeCount < mBlockCount);
    // The old head must be saved before it is replaced: with head 5, freeing block 3 writes 5 into
    // it and makes 3 the head, so the next pop returns block 3.
    memcpy(pBytes, &mFirstFree, 4);
    memcpy(pBytes + 4, &kFreeMarker, 4);
    mFirstFree = BlockIndex(pBytes);
    ++mFreeCount;
}

bool PoolChunk::Contains(const void* pAddress) const {
    if (!mpMemory || mBlockCount == 0)
        return false;
    const char* p = static_cast<const char*>(pAddress);
    return p >= mpMemory && p <= mpMemory + size_t(mBlockCount - 1) * size_t(mElementSize);
}

static_assert(sizeof(PoolChunk) == 64, "a chunk record keeps to one cache line");

// ---- FixedSizePool ----

FixedSizePool::FixedSizePool(bool bAddToSizeList, const char* pName, int elementSize, int initialCount, int growCount,
                             int heapTag)
    : mElementSize(elementSize < 8 ? 8 : elementSize), mInitialCount(initialCount), mGrowCount(growCount),
      mHeapTag(heapTag), mpName(pName) {
    {
        // InsertBySize locks this mutex again on the same thread, so it must be recursive.
        MutexLock lock(sListMutex.Get());
        mpPrev = sAllPools.mpTail;
        if (mpPrev)
            mpPrev->mpNext = this;
        else
            sAllPools.mpHead = this;
        sAllPools.mpTail = this;
        ++sAllPools.mCount;
        if (bAddToSizeList)
            InsertBySize(this);
    }
    FixedSizePoolLockScope lock(mLock);
    // The first record is linked even if it gets no blocks; with both counts at 0, Alloc and
    // Contains pass over it.
    PoolChunk* pFirst = AddChunk(0);
    if (pFirst && initialCount > 0)
        pFirst->Initialize(initialCount);
}

FixedSizePool::~FixedSizePool() {
    {
        // This lock is dropped before the list mutex is taken, because ReleaseAllEmptyChunks takes
        // the list mutex first and a pool's lock inside it; nesting them the other way here could
        // deadlock.
        FixedSizePoolLockScope lock(mLock);
        while (mpChunkHead)
            DestroyChunk(mpChunkHead);
    }
    MutexLock lock(sListMutex.Get());
    (mpPrev ? mpPrev->mpNext : sAllPools.mpHead) = mpNext;
    (mpNext ? mpNext->mpPrev : sAllPools.mpTail) = mpPrev;
    --sAllPools.mCount;
    if (mbInSizeList) {
        (mpSizePrev ? mpSizePrev->mpSizeNext : sSizePools.mpHead) = mpSizeNext;
        (mpSizeNext ? mpSizeNext->mpSizePrev : sSizePools.mpTail) = mpSizePrev;
        --sSizePools.mCount;
    }
}

// A new chunk record at the head of the chunk list; blockCount 0 leaves it
// empty. Null when the heap cannot supply it. Under the pool mutex.
PoolChunk* FixedSizePool::AddChunk(int blockCount) {
    PoolChunk* pChunk = new (std::nothrow) PoolChunk(mElementSize, mHeapTag);
    if (!pChunk)
        return nullptr;
    if (blockCount > 0 && !pChunk->Initialize(blockCount)) {
        delete pChunk;
        return nullptr;
    }
    pChunk->mpNext = mpChunkHead;
    if (mpChunkHead)
        mpChunkHead->mpPrev = pChunk;
    else
        mpChunkTail = pChunk;
    mpChunkHead = pChunk;
    ++mChunkCount;
    // The new chunk is already linked at this point, so after a wrap to 0 the renumbering covers
    // it too.
    if (++mLastSerial == 0)
        NumberChunks();
    else
        pChunk->mSerial = mLastSerial;
    mpFreeHint = nullptr; // the new head comes before every chunk
    return pChunk;
}

// Serials from 1 at the tail up to the head (after the counter wraps).
void FixedSizePool::NumberChunks() {
    mLastSerial = 0;
    // A chunk nearer the head must have the larger serial, as Free compares serials to tell which
    // chunk comes first.
    for (PoolChunk* pChunk = mpChunkTail; pChunk; pChunk = pChunk->mpPrev)
        pChunk->mSerial = ++mLastSerial;
}

void FixedSizePool::DestroyChunk(PoolChunk* pChunk) {
    if (mpFreeHint == pChunk)
        mpFreeHint = pChunk->mpNext; // the chunks before it were full, and still are
    // Otherwise the next Free would look into a deleted chunk.
    if (mpLastReleased == pChunk)
        mpLastReleased = nullptr;
    (pChunk->mpPrev ? pChunk->mpPrev->mpNext : mpChunkHead) = pChunk->mpNext;
    (pChunk->mpNext ? pChunk->mpNext->mpPrev : mpChunkTail) = pChunk->mpPrev;
    --mChunkCount;
    delete pChunk;
}

void* FixedSizePool::Alloc(size_t, const char*) {
    FixedSizePoolLockScope lock(mLock);
    for (PoolChunk* pChunk = mpFreeHint ? mpFreeHint : mpChunkHead; pChunk; pChunk = pChunk->mpNext) {
        if (pChunk->mFreeCount > 0) {
            mpFreeHint = pChunk;
            return pChunk->PopFreeBlock();
        }
    }
    mpFreeHint = nullptr;
    // A heap block lies in no chunk, which is how Free later knows to give it to delete[].
    if (mGrowCount == 0)
        return new (mHeapTag) char[size_t(mElementSize)];
    PoolChunk* pChunk = AddChunk(mGrowCount);
    return pChunk ? pChunk->PopFreeBlock() : nullptr;
}

bool FixedSizePool::Free(void* pBlock) {
    {
        FixedSizePoolLockScope lock(mLock);
        PoolChunk* pChunk = mpLastReleased && mpLastReleased->Contains(pBlock) ? mpLastReleased : nullptr;
        for (PoolChunk* pWalk = mpChunkHead; !pChunk && pWalk; pWalk = pWalk->mpNext) {
            if (pWalk->Contains(pBlock))
                pChunk = pWalk;
        }
        if (pChunk) {
            pChunk->PushFreeBlock(pBlock);
            mpLastReleased = pChunk;
            // A larger serial means nearer the head. Without this move, Alloc would pass over the
            // freed block until the hint is reset.
            if (mpFreeHint && pChunk->mSerial > mpFreeHint->mSerial)
                mpFreeHint = pChunk; // a free block ahead of the hint
            return true;
        }
    }
    // Reached only for an address in no chunk, and after the lock is dropped, so the heap call
    // runs outside it.
    if (mGrowCount != 0)
        return false;
    if (pBlock)
        delete[] static_cast<char*>(pBlock);
    return true;
}

void FixedSizePool::ReleaseEmptyChunks() {
    FixedSizePoolLockScope lock(mLock);
    PoolChunk* pChunk = mpChunkHead ? mpChunkHead->mpNext : nullptr;
    while (pChunk) {
        PoolChunk* pNext = pChunk->mpNext;
        // Also true of a record that never got blocks, as 0 equals 0.
        if (pChunk->mFreeCount == pChunk->mBlockCount)
            DestroyChunk(pChunk);
        pChunk = pNext;
    }
}

uint32_t FixedSizePool::GetTotalBytes() {
    FixedSizePoolLockScope lock(mLock);
    // Summed in 64 bits so that a huge pool answers UINT32_MAX instead of a wrapped, small number.
    uint64_t total = 0;
    for (PoolChunk* pChunk = mpChunkHead; pChunk; pChunk = pChunk->mpNext)
        total += uint64_t(pChunk->mBlockCount) * uint64_t(mElementSize);
    return total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

uint32_t FixedSizePool::GetUsedBytes() {
    FixedSizePoolLockScope lock(mLock);
    uint64_t used = 0;
    for (PoolChunk* pChunk = mpChunkHead; pChunk; pChunk = pChunk->mpNext)
        used += uint64_t(pChunk->mBlockCount - pChunk->mFreeCount) * uint64_t(mElementSize);
    return used > UINT32_MAX ? UINT32_MAX : uint32_t(used);
}

int FixedSizePool::GetChunkCount() {
    FixedSizePoolLockScope lock(mLock);
    return mChunkCount;
}

void FixedSizePool::InsertBySize(FixedSizePool* pPool) {
    MutexLock lock(sListMutex.Get());
    if (pPool->mbInSizeList)
        return;
    FixedSizePool* pAfter = sSizePools.mpHead;
    // Passing equal sizes too puts a new pool behind older ones of its size, so FindBySize prefers
    // the one inserted first.
    while (pAfter && pAfter->mElementSize <= pPool->mElementSize)
        pAfter = pAfter->mpSizeNext;
    pPool->mpSizeNext = pAfter;
    pPool->mpSizePrev = pAfter ? pAfter->mpSizePrev : sSizePools.mpTail;
    (pPool->mpSizePrev ? pPool->mpSizePrev->mpSizeNext : sSizePools.mpHead) = pPool;
    (pAfter ? pAfter->mpSizePrev : sSizePools.mpTail) = pPool;
    pPool->mbInSizeList = true;
    ++sSizePools.mCount;
}

FixedSizePool* FixedSizePool::FindBySize(size_t n) {
    PoolTable::EnsureBuilt();
    MutexLock lock(sListMutex.Get());
    // The ascending order makes the first match the tightest: with sizes 16, 32 and 48, a request
    // for 20 gets the pool of 32.
    for (FixedSizePool* pPool = sSizePools.mpHead; pPool; pPool = pPool->mpSizeNext) {
        if (size_t(pPool->mElementSize) >= n)
            return pPool;
    }
    return nullptr;
}

void FixedSizePool::ReleaseAllEmptyChunks() {
    // Held for the whole walk, so no pool on another thread can join or leave the list meanwhile.
    MutexLock lock(sListMutex.Get());
    for (FixedSizePool* pPool = sAllPools.mpHead; pPool; pPool = pPool->mpNext)
        pPool->ReleaseEmptyChunks();
}

void* FixedSizePool::AllocOrHeap(FixedSizePool* pPool, size_t size, const char* pName) {
    if (pPool) {
        if (void* pBlock = pPool->Alloc(size, pName))
            return pBlock;
    }
    return ::operator new(size);
}

void FixedSizePool::FreeOrHeap(void* pBlock, size_t size, size_t largestPooled, FixedSizePool* (*poolOfSize)(size_t)) {
    if (!pBlock)
        return;
    if (size <= largestPooled) {
        if (!PoolTable::IsAlive())
            return;
        // The pool is looked up again from the size, so size must be the one the block was
        // allocated with; a wrong one can send a pool's block to the heap's delete.
        FixedSizePool* pPool = poolOfSize(size);
        if (pPool && pPool->Free(pBlock))
            return;
    }
    ::operator delete(pBlock);
}

#pragma once

#include "core/FixedSizePoolLock.h"

#include <cstddef>
#include <cstdint>

// A run of equal blocks carved from one engine-heap allocation (32-aligned).
// A free block holds the index of the next free block in its first four bytes
// (-1 ends the list) and kFreeMarker in its next four; taking a block clears
// the marker word to 0 and leaves the rest as it was.
class alignas(64) PoolChunk {
public:
    static constexpr uint32_t kFreeMarker = 0x12345678;

    PoolChunk(int elementSize, int heapTag);
    ~PoolChunk();

    // Makes the memory (when there is none) and threads every block. False
    // when the heap cannot supply it.
    bool Initialize(int blockCount);
    void* PopFreeBlock();
    void PushFreeBlock(void* pBlock);
    // True when the address is the start of one of the chunk's block slots' range.
    bool Contains(const void* pAddress) const;

    PoolChunk* mpPrev = nullptr;
    PoolChunk* mpNext = nullptr;
    int32_t mFirstFree = -1;
    int32_t mElementSize;
    int32_t mHeapTag;
    bool mbOwnsMemory = true;
    int32_t mBlockCount = 0;
    int32_t mFreeCount = 0;
    char* mpMemory = nullptr;
    // ceil(2^64 / element size): a block's index from its offset by one
    // multiply, checked against the offset (a divide is many times slower).
    uint64_t mIndexReciprocal = 0;
    // Creation order within the pool (newer is larger): list order without walking the list.
    uint32_t mSerial = 0;

private:
    int32_t BlockIndex(const char* pBlock) const;
};

// Blocks of one size from chunks of many. New chunks go to the head and the
// first chunk with a free block serves, so allocation and release cost a walk
// over chunks, not blocks; a block has no header (its chunk is found by address).
// A pool with grow count 0 never grows and serves from the heap once full.
// Every operation runs under the pool's own recursive lock. Pools and chunk
// records sit on cache lines of their own, so threads with a pool each never
// share a written line.
class alignas(64) FixedSizePool {
public:
    FixedSizePool(bool bAddToSizeList, const char* pName, int elementSize, int initialCount, int growCount,
                  int heapTag);
    ~FixedSizePool();

    FixedSizePool(const FixedSizePool&) = delete;
    FixedSizePool& operator=(const FixedSizePool&) = delete;

    // One block of the pool's element size; both arguments are ignored. Null
    // when the pool must grow and the heap cannot supply a chunk.
    void* Alloc(size_t size = 0, const char* pName = nullptr);
    // True when the block was taken back (or, for a pool that never grows,
    // handed to the heap); false for a block of no chunk of a growing pool,
    // which is left alone.
    bool Free(void* pBlock);

    // Frees every completely free chunk except the head (the newest).
    void ReleaseEmptyChunks();

    uint32_t GetTotalBytes();
    uint32_t GetUsedBytes();
    int GetChunkCount();
    int GetElementSize() const { return mElementSize; }
    int GetInitialCount() const { return mInitialCount; }
    int GetGrowCount() const { return mGrowCount; }
    // The construction-site name, for diagnostics.
    const char* GetName() const { return mpName; }

    // First shared size pool whose element size is at least n; null above the
    // largest (768 with the engine's table).
    static FixedSizePool* FindBySize(size_t n);
    static void InsertBySize(FixedSizePool* pPool);
    // Every pool's ReleaseEmptyChunks: the end of each frame and memory reclaim.
    static void ReleaseAllEmptyChunks();

    // A class's own operator new through a size pool: a block of pPool, or of the heap when there
    // is no pool or it cannot grow.
    static void* AllocOrHeap(FixedSizePool* pPool, size_t size, const char* pName);
    // The matching operator delete, for a class whose sizes up to largestPooled may come from the
    // pool poolOfSize gives (null for a size it does not pool): a block of none of the pool's chunks
    // came from the heap. Once exit has destroyed the pools their chunks are gone, and a late block
    // of a pooled size is left alone.
    static void FreeOrHeap(void* pBlock, size_t size, size_t largestPooled, FixedSizePool* (*poolOfSize)(size_t));

private:
    PoolChunk* AddChunk(int blockCount);
    void DestroyChunk(PoolChunk* pChunk);
    void NumberChunks();

    FixedSizePool* mpPrev = nullptr; // list of all pools
    FixedSizePool* mpNext = nullptr;
    FixedSizePool* mpSizePrev = nullptr; // size-ordered list of the shared size pools
    FixedSizePool* mpSizeNext = nullptr;
    FixedSizePoolLock mLock;
    int mChunkCount = 0;
    PoolChunk* mpChunkHead = nullptr;
    PoolChunk* mpChunkTail = nullptr;
    // Every chunk before this one in the list is full, so the search for the first chunk with a free
    // block starts here (null: at the head). Keeps allocation from walking the full chunks each time.
    PoolChunk* mpFreeHint = nullptr;
    // The chunk the last release went to: releases come in runs from one chunk.
    PoolChunk* mpLastReleased = nullptr;
    uint32_t mLastSerial = 0;
    int mElementSize;
    int mInitialCount;
    int mGrowCount;
    int mHeapTag;
    bool mbInSizeList = false;
    const char* mpName;
};

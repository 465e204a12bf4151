#include "script/DeferredLuaCallPool.h"

#include "core/Mutex.h"
#include "script/DeferredLuaCall.h"

#include <new>

// Free blocks are linked through their first bytes. A thread takes blocks from its own list first,
// then a whole batch from the spares, then the heap; the blocks it frees collect in its own batch,
// which joins the spares once full. A batch is kBatchBlocks blocks, so the shared lock is taken
// once per batch, not once per call.
namespace {

struct FreeBlock {
    FreeBlock* mpNext;
};

constexpr int kBatchBlocks = 64;
constexpr int kMaxSpareBatches = 32;

void FreeList(FreeBlock* block) {
    while (block) {
        FreeBlock* next = block->mpNext;
        ::operator delete(block);
        block = next;
    }
}

struct ThreadBlocks {
    FreeBlock* mpReady = nullptr; // to hand out
    FreeBlock* mpFreed = nullptr; // freed here; joins the spares at kBatchBlocks
    int mReadyCount = 0;
    int mFreedCount = 0;

    ~ThreadBlocks() { Release(); }
    void Release() {
        FreeList(mpReady);
        FreeList(mpFreed);
        mpReady = mpFreed = nullptr;
        mReadyCount = mFreedCount = 0;
    }
};

thread_local ThreadBlocks tBlocks;

constinit ImmortalMutex sSpareMutex; // frees may come from late static destructors
FreeBlock* spSpares[kMaxSpareBatches]; // each a list of kBatchBlocks blocks
int sSpareCount = 0;

FreeBlock* TakeSpareBatch() {
    MutexLock lock(sSpareMutex.Get());
    return sSpareCount > 0 ? spSpares[--sSpareCount] : nullptr;
}

// False when the spares are full.
bool GiveSpareBatch(FreeBlock* batch) {
    MutexLock lock(sSpareMutex.Get());
    if (sSpareCount == kMaxSpareBatches)
        return false;
    spSpares[sSpareCount++] = batch;
    return true;
}

} // namespace

void* DeferredLuaCallPool::Allocate(size_t bytes) {
    if (bytes != sizeof(DeferredLuaCall))
        return ::operator new(bytes);
    ThreadBlocks& blocks = tBlocks;
    if (!blocks.mpReady && blocks.mpFreed) {
        blocks.mpReady = blocks.mpFreed;
        blocks.mReadyCount = blocks.mFreedCount;
        blocks.mpFreed = nullptr;
        blocks.mFreedCount = 0;
    }
    if (!blocks.mpReady) {
        blocks.mpReady = TakeSpareBatch();
        blocks.mReadyCount = blocks.mpReady ? kBatchBlocks : 0;
    }
    if (!blocks.mpReady)
        return ::operator new(bytes);
    FreeBlock* block = blocks.mpReady;
    blocks.mpReady = block->mpNext;
    --blocks.mReadyCount;
    return block;
}

void DeferredLuaCallPool::Free(void* block, size_t bytes) {
    if (!block)
        return;
    if (bytes != sizeof(DeferredLuaCall)) {
        ::operator delete(block);
        return;
    }
    ThreadBlocks& blocks = tBlocks;
    auto* freed = static_cast<FreeBlock*>(block);
    freed->mpNext = blocks.mpFreed;
    blocks.mpFreed = freed;
    if (++blocks.mFreedCount < kBatchBlocks)
        return;
    FreeBlock* batch = blocks.mpFreed;
    blocks.mpFreed = nullptr;
    blocks.mFreedCount = 0;
    if (!GiveSpareBatch(batch))
        FreeList(batch);
}

void DeferredLuaCallPool::Release() {
    tBlocks.Release();
    for (;;) {
        FreeBlock* batch = TakeSpareBatch();
        if (!batch)
            return;
        FreeList(batch);
    }
}

int DeferredLuaCallPool::GetHeldCount() {
    MutexLock lock(sSpareMutex.Get());
    return sSpareCount * kBatchBlocks + tBlocks.mReadyCount + tBlocks.mFreedCount;
}

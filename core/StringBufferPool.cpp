/*
 * Hands out string buffers from one TLSF block and falls back to the engine heap when the block
 * cannot serve a request. Allocate creates the block on demand, and Free tells the two origins
 * apart by address alone. The shared state in gPool is read and written under gPoolMutex; helpers
 * ending in Locked expect the caller to hold it.
 */
#include "core/StringBufferPool.h"
#include "core/EngineHeap.h"
#include "core/Mutex.h"
#include "core/Tlsf.h"

namespace {

struct PoolState {
    char* mpBlock = nullptr;
    tlsf_t mTlsf = nullptr;
    int32_t mCurrentBytes = 0;
    int32_t mPeakBytes = 0;
};

// Constant-initialised and never destroyed: buffers are freed by static destructors after exit handlers.
constinit ImmortalMutex gPoolMutex;
constinit PoolState gPool;

bool InBlockLocked(const void* p) {
    const char* c = static_cast<const char*>(p);
    return gPool.mpBlock && c >= gPool.mpBlock && c < gPool.mpBlock + StringBufferPool::kBlockBytes;
}

// On failure both gPool pointers are left null, so a half-made block is never used and the next
// Allocate tries again.
void CreateBlockLocked() {
    char* block = new (kHeapTagLongLived, 32) char[StringBufferPool::kBlockBytes];
    if (!block)
        return; // try again on the next allocation; this one goes to the heap
    gPool.mTlsf = tlsf_init_with_pool(block, StringBufferPool::kBlockBytes);
    if (!gPool.mTlsf) {
        delete[] block;
        return;
    }
    gPool.mpBlock = block;
}

} // namespace

void StringBufferPool::InitializeOnce() {
    // The mutex is constant-initialised; nothing is left to make at run time.
}

void* StringBufferPool::Allocate(size_t bytes) {
    InitializeOnce();
    MutexLock lock(gPoolMutex.Get());
    if (!gPool.mpBlock)
        CreateBlockLocked();
    // A request larger than the whole block skips TLSF and goes straight to the heap.
    void* p = gPool.mTlsf && bytes <= kBlockBytes ? tlsf_alloc(gPool.mTlsf, bytes) : nullptr;
    if (p) {
        // Counts the usable size rather than the requested one, because Free has only the pointer
        // and must subtract the same amount.
        gPool.mCurrentBytes += int32_t(tlsf_usable_size(p));
        if (gPool.mCurrentBytes > gPool.mPeakBytes)
            gPool.mPeakBytes = gPool.mCurrentBytes;
        return p;
    }
    return new (kHeapTagGeneral) char[bytes];
}

void StringBufferPool::Free(void* pBuffer) {
    InitializeOnce();
    if (!pBuffer)
        return;
    MutexLock lock(gPoolMutex.Get());
    if (InBlockLocked(pBuffer)) {
        // The size has to be read before tlsf_free, while the buffer is still allocated.
        gPool.mCurrentBytes -= int32_t(tlsf_usable_size(pBuffer));
        tlsf_free(gPool.mTlsf, pBuffer);
        return;
    }
    delete[] static_cast<char*>(pBuffer);
}

int32_t StringBufferPool::GetCurrentBytes() {
    MutexLock lock(gPoolMutex.Get());
    return gPool.mCurrentBytes;
}

int32_t StringBufferPool::GetPeakBytes() {
    MutexLock lock(gPoolMutex.Get());
    return gPool.mPeakBytes;
}

bool StringBufferPool::InBlock(const void* pBuffer) {
    MutexLock lock(gPoolMutex.Get());
    return InBlockLocked(pBuffer);
}

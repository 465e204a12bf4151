/*
 * Hands out pieces of two lazily made buffers by advancing an offset in each. The offsets and
 * buffers live in one static record, reached through an atomic pointer that stays null until
 * MakeMainThreadCurrent runs. Pieces are not freed singly: a caller reads the mark, allocates, and
 * later sets the mark back. Acquire blocks further bump pieces until Release, while the scratch
 * buffer ignores that loan.
 */
#include "core/FastTempAllocator.h"

#include "core/EngineHeap.h"

#include <atomic>

static MemoryContext sMainContext;
static std::atomic<MemoryContext*> spCurrent{nullptr};

MemoryContext::~MemoryContext() {
    EngineHeap::Free(mpBuffer);
    EngineHeap::Free(mpScratch);
    mpBuffer = mpScratch = nullptr;
}

void MemoryContext::MakeMainThreadCurrent() { spCurrent.store(&sMainContext, std::memory_order_release); }

MemoryContext* MemoryContext::GetCurrent() { return spCurrent.load(std::memory_order_acquire); }

// The current record with its bump buffer made; null when either is missing.
static MemoryContext* ContextWithBuffer() {
    MemoryContext* pContext = MemoryContext::GetCurrent();
    if (!pContext)
        return nullptr;
    // A failed allocation leaves the pointer null, so the next call tries again.
    if (!pContext->mpBuffer) {
        pContext->mpBuffer = new (kHeapTagLongLived, 32) char[FastTempAllocator::kBufferBytes];
        if (!pContext->mpBuffer)
            return nullptr;
    }
    return pContext;
}

void* FastTempAllocator::Alloc(int32_t size, int32_t alignment) {
    if (size < 0 || alignment <= 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    MemoryContext* pContext = ContextWithBuffer();
    if (!pContext || pContext->mbInUse)
        return nullptr;
    // Rounds the mark up to the alignment: mark 5 with alignment 16 gives offset 16, and a size of
    // 100 then moves the mark to 116. Only the offset is rounded, so the address is no better
    // aligned than the buffer's own 32 bytes. The sum is 64-bit so that a large size cannot wrap
    // past the limit test.
    int64_t offset = (int64_t(pContext->mFillMark) + alignment - 1) & -int64_t(alignment);
    if (offset + size > kBufferBytes)
        return nullptr;
    pContext->mFillMark = int32_t(offset + size);
    return pContext->mpBuffer + offset;
}

int32_t FastTempAllocator::GetMark() {
    MemoryContext* pContext = MemoryContext::GetCurrent();
    return pContext ? pContext->mFillMark : 0;
}

void FastTempAllocator::SetMark(int32_t mark) {
    MemoryContext* pContext = MemoryContext::GetCurrent();
    if (!pContext || mark < 0 || mark > kBufferBytes)
        return;
    pContext->mFillMark = mark;
}

int32_t FastTempAllocator::GetFreeBytes() { return kBufferBytes - GetMark(); }

void* FastTempAllocator::Acquire() {
    MemoryContext* pContext = ContextWithBuffer();
    if (!pContext)
        return nullptr;
    // The loan is a flag, not a count, and the mark stays put: a second Acquire returns the same
    // address, and one Release ends both.
    pContext->mbInUse = true;
    return pContext->mpBuffer + pContext->mFillMark;
}

void FastTempAllocator::Release() {
    MemoryContext* pContext = MemoryContext::GetCurrent();
    if (pContext)
        pContext->mbInUse = false;
}

bool FastTempAllocator::IsInUse() {
    MemoryContext* pContext = MemoryContext::GetCurrent();
    return pContext && pContext->mbInUse;
}

void* FastTempAllocator::Peek() {
    MemoryContext* pContext = ContextWithBuffer();
    return pContext ? pContext->mpBuffer + pContext->mFillMark : nullptr;
}

// Unlike Peek, this does not create the buffer.
bool FastTempAllocator::HasBuffer() {
    MemoryContext* pContext = MemoryContext::GetCurrent();
    return pContext && pContext->mpBuffer;
}

void* FastTempAllocator::ScratchAlloc(int32_t size) {
    MemoryContext* pContext = MemoryContext::GetCurrent();
    if (!pContext || size < 0)
        return nullptr;
    if (!pContext->mpScratch) {
        pContext->mpScratch = new (kHeapTagScratch, 32) char[kScratchBytes];
        if (!pContext->mpScratch)
            return nullptr;
    }
    // A piece may end exactly at the limit: at mark 16000, 384 bytes fit and 385 give null with
    // the mark unmoved.
    if (int64_t(pContext->mScratchMark) + size > kScratchBytes)
        return nullptr;
    void* pPiece = pContext->mpScratch + pContext->mScratchMark;
    pContext->mScratchMark += size;
    return pPiece;
}

int32_t FastTempAllocator::GetScratchMark() {
    MemoryContext* pContext = MemoryContext::GetCurrent();
    return pContext ? pContext->mScratchMark : 0;
}

void FastTempAllocator::SetScratchMark(int32_t mark) {
    MemoryContext* pContext = MemoryContext::GetCurrent();
    if (!pContext || mark < 0 || mark > kScratchBytes)
        return;
    pContext->mScratchMark = mark;
}

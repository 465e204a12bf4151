/*
 * Wraps one TLSF region with a running count of used bytes. A successful allocation adds its
 * usable size plus 16 and a free takes the same amount off, so the sum relies on tlsf_usable_size
 * answering alike for a block until it is freed or resized. Without a handle from Initialize,
 * Alloc and Realloc answer null and Free does nothing.
 */
#include "core/TlsfHeap.h"

#include "core/Assert.h"
#include "core/Tlsf.h"

static constexpr uint32_t kBlockAccounting = 16;

bool TlsfHeap::Initialize(int id, void* pFirst, void* pLast) {
    mId = id;
    mpFirst = static_cast<const char*>(pFirst);
    mpLast = static_cast<const char*>(pLast);
    size_t bytes = mpLast > mpFirst ? size_t(mpLast - mpFirst) : 0;
    mSize = uint32_t(bytes);
    // The counters are 32-bit, so a larger region gets no handle.
    mpHandle = bytes > UINT32_MAX ? nullptr : tlsf_init_with_pool(pFirst, bytes);
    // The count starts at the alignment, 8, so it is not 0 while the heap is empty.
    mUsed = uint32_t(tlsf_alignment());
    return mpHandle != nullptr;
}

void* TlsfHeap::Alloc(size_t size) {
    if (!mpHandle)
        return nullptr;
    void* pBlock = tlsf_alloc(mpHandle, size);
    // Alloc(20) cut from a much larger block has 24 usable bytes and counts as 40.
    if (pBlock)
        mUsed += uint32_t(tlsf_usable_size(pBlock)) + kBlockAccounting;
    return pBlock;
}

void* TlsfHeap::Realloc(void* pBlock, size_t size) {
    if (!mpHandle)
        return nullptr;
    QV_ASSERT(!pBlock || Contains(pBlock));
    // Read before the call, which may free or resize the block.
    uint32_t oldBytes = pBlock ? uint32_t(tlsf_usable_size(pBlock)) + kBlockAccounting : 0;
    QV_ASSERT(oldBytes <= mUsed);
    void* pResult = tlsf_realloc(mpHandle, pBlock, size);
    // The old block is gone when the call freed it (size 0) or moved/resized
    // it; on failure it stays and keeps its count.
    if (pResult || size == 0)
        mUsed -= oldBytes;
    if (pResult)
        mUsed += uint32_t(tlsf_usable_size(pResult)) + kBlockAccounting;
    return pResult;
}

void TlsfHeap::Free(void* pBlock) {
    if (!pBlock || !mpHandle)
        return;
    QV_ASSERT(Contains(pBlock));
    const uint32_t bytes = uint32_t(tlsf_usable_size(pBlock)) + kBlockAccounting;
    QV_ASSERT(bytes <= mUsed); // the block was counted in
    mUsed -= bytes;
    tlsf_free(mpHandle, pBlock);
}

size_t TlsfHeap::GetAllocationSize(const void* pBlock) const { return tlsf_usable_size(pBlock) + kBlockAccounting; }

bool TlsfHeap::Contains(const void* pAddress) const {
    const char* p = static_cast<const char*>(pAddress);
    if (!mpFirst)
        return false;
    return p >= mpFirst && p <= mpLast - 1;
}

TlsfHeap::Usage TlsfHeap::GetUsage() const {
    float size = float(mSize);
    return {size > 0 ? float(mUsed) / size : 0.0f, size};
}

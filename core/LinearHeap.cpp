/*
 * Hands out memory by advancing a used mark inside pages, so single blocks are not freed. Alloc
 * tries the page that served last, then every page, and then adds a new one. Registered objects
 * form a separate list that is destroyed before the pages holding them are rewound or freed.
 */
#include "core/LinearHeap.h"

#include "core/EngineHeap.h"

LinearHeap::LinearHeap(int32_t pageSize, int heapTag) : mPageSize(pageSize), mHeapTag(heapTag) {}

LinearHeap::~LinearHeap() { ReleaseAll(); }

void* LinearHeap::Alloc(int32_t size, int32_t alignment) {
    if (size < 0 || alignment <= 0 || alignment > 32 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    if (mpCurrent) {
        // Rounds the used mark up to the alignment: 13 used with alignment 8 gives 20 & -8 = 16.
        // The 64-bit sum cannot overflow before the capacity check.
        int64_t offset = (int64_t(mpCurrent->mUsed) + alignment - 1) & -int64_t(alignment);
        if (offset + size <= mpCurrent->mCapacity) {
            mpCurrent->mUsed = int32_t(offset + size);
            return mpCurrent->GetData() + offset;
        }
    }
    for (Page* pPage = mpPages; pPage; pPage = pPage->mpNext) {
        int64_t offset = (int64_t(pPage->mUsed) + alignment - 1) & -int64_t(alignment);
        if (offset + size <= pPage->mCapacity) {
            pPage->mUsed = int32_t(offset + size);
            mpCurrent = pPage;
            return pPage->GetData() + offset;
        }
    }
    Page* pPage = AllocatePage(size);
    if (!pPage)
        return nullptr;
    // A fresh page starts at offset 0, which needs no rounding.
    pPage->mUsed = size;
    mpCurrent = pPage;
    return pPage->GetData();
}

LinearHeap::Page* LinearHeap::AllocatePage(int32_t minimumBytes) {
    // A request larger than a page gets a page of its own size: 5000 bytes with 4096-byte pages
    // makes a 5000-byte page.
    int32_t capacity = minimumBytes > mPageSize ? minimumBytes : mPageSize;
    if (capacity < 0)
        return nullptr;
    void* pMemory = new (mHeapTag, 32) char[sizeof(Page) + size_t(capacity)];
    if (!pMemory)
        return nullptr;
    Page* pPage = new (pMemory) Page{capacity, 0, mpPages, {}};
    mpPages = pPage;
    ++mPageCount;
    mTotal += capacity;
    return pPage;
}

void LinearHeap::Register(ObjWrapperBase* pWrapper) {
    pWrapper->mpNext = mpObjects;
    mpObjects = pWrapper;
    ++mObjectCount;
}

void LinearHeap::DestroyObjects() {
    ObjWrapperBase* pWrapper = mpObjects;
    mpObjects = nullptr;
    mObjectCount = 0;
    while (pWrapper) {
        // Read before Destroy, which ends the wrapper's lifetime. Objects go in reverse order of
        // registration.
        ObjWrapperBase* pNext = pWrapper->mpNext;
        pWrapper->Destroy();
        pWrapper = pNext;
    }
}

void LinearHeap::Reset() {
    DestroyObjects();
    for (Page* pPage = mpPages; pPage; pPage = pPage->mpNext)
        pPage->mUsed = 0;
    mpCurrent = nullptr;
}

void LinearHeap::ReleaseAll() {
    DestroyObjects();
    Page* pPage = mpPages;
    while (pPage) {
        Page* pNext = pPage->mpNext;
        delete[] reinterpret_cast<char*>(pPage);
        pPage = pNext;
    }
    mpPages = nullptr;
    mpCurrent = nullptr;
    mPageCount = 0;
    mTotal = 0;
}

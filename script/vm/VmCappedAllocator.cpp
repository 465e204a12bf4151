#include "script/vm/VmCappedAllocator.h"

#include <cstdlib>

void* VmCappedAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    VmCappedAllocator* a = static_cast<VmCappedAllocator*>(ud);
    if (ptr == nullptr)
        oldSize = 0;
    if (newSize == 0) {
        free(ptr);
        a->mInUse -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize) {
        a->mGrowCount++;
        if (a->mFailAt != 0 && a->mGrowCount == a->mFailAt)
            return nullptr;
        if (a->mCap != 0 && a->mInUse - oldSize + newSize > a->mCap)
            return nullptr;
    }
    void* p = ptr == nullptr ? malloc(newSize) : realloc(ptr, newSize);
    if (p == nullptr)
        return nullptr;
    a->mInUse = a->mInUse - oldSize + newSize;
    if (a->mInUse > a->mPeak)
        a->mPeak = a->mInUse;
    return p;
}

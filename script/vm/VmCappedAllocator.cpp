/*
 * Allocates, resizes and frees the script state's blocks while keeping a running byte total that
 * can be capped or made to fail on demand. A request is first classified as a free, a growth or a
 * shrink, and only growth is tested against the limits. Blocks then come from the C heap, or from
 * the size-class pool once one is attached. The totals change only after the memory has been
 * obtained, so a refused request leaves them as they were.
 */
#include "script/vm/VmCappedAllocator.h"

#include "script/vm/VmBlockPool.h"

#include <cstdlib>
#include <cstring>

VmCappedAllocator::~VmCappedAllocator() { delete mpPool; }

void VmCappedAllocatorUsePool(VmCappedAllocator* a) {
    if (a->mpPool == nullptr)
        a->mpPool = new VmBlockPool;
}

namespace {

// The block moves between the pool and the C heap as its size crosses the
// pool's limit; within the pool it stays put while its class does.
void* Resize(VmBlockPool* pool, void* ptr, size_t oldSize, size_t newSize) {
    // A block's origin is inferred from its size alone, so the pool has to be attached before the
    // first allocation.
    bool oldPooled = ptr != nullptr && oldSize != 0 && oldSize <= kVmPooledBlockMax;
    bool newPooled = newSize <= kVmPooledBlockMax;
    if (ptr == nullptr)
        return newPooled ? pool->Take(newSize) : malloc(newSize);
    if (!oldPooled && !newPooled)
        return realloc(ptr, newSize);
    if (oldPooled && newPooled && VmBlockPool::SameClass(oldSize, newSize))
        return ptr;
    void* p = newPooled ? pool->Take(newSize) : malloc(newSize);
    // The old block is still intact here, as after a failed realloc.
    if (p == nullptr)
        return nullptr;
    memcpy(p, ptr, oldSize < newSize ? oldSize : newSize);
    if (oldPooled)
        pool->Give(ptr, oldSize);
    else
        free(ptr);
    return p;
}

} // namespace

void* VmCappedAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    VmCappedAllocator* a = static_cast<VmCappedAllocator*>(ud);
    if (ptr == nullptr)
        oldSize = 0;
    if (newSize == 0) {
        if (ptr != nullptr && a->mpPool != nullptr && oldSize != 0 && oldSize <= kVmPooledBlockMax)
            a->mpPool->Give(ptr, oldSize);
        else
            free(ptr);
        a->mInUse -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize) {
        a->mGrowCount++;
        if (a->mFailAt != 0 && a->mGrowCount == a->mFailAt)
            return nullptr;
        // With a cap of 1000, 900 in use and a block going from 100 to 250, 900 - 100 + 250 = 1050
        // is refused, while growing it to 200 gives exactly 1000 and passes.
        if (a->mCap != 0 && a->mInUse - oldSize + newSize > a->mCap)
            return nullptr;
    }
    void* p;
    if (a->mpPool != nullptr)
        p = Resize(a->mpPool, ptr, oldSize, newSize);
    else
        p = ptr == nullptr ? malloc(newSize) : realloc(ptr, newSize);
    if (p == nullptr)
        return nullptr;
    a->mInUse = a->mInUse - oldSize + newSize;
    if (a->mInUse > a->mPeak)
        a->mPeak = a->mInUse;
    return p;
}

#include "script/vm/VmBlockPool.h"

#include <cstdlib>

namespace {

void* CHeapSlab(size_t bytes) { return malloc(bytes); }
void CHeapFree(void* slab) { free(slab); }

} // namespace

VmBlockPool::VmBlockPool() : VmBlockPool(&CHeapSlab, &CHeapFree) {}

VmBlockPool::~VmBlockPool() {
    while (mpSlabs != nullptr) {
        Slab* next = mpSlabs->mpNext;
        mpFree(mpSlabs);
        mpSlabs = next;
    }
}

void* VmBlockPool::TakeFresh(size_t bytes) {
    if (static_cast<size_t>(mpEnd - mpCursor) < bytes) {
        Slab* slab = static_cast<Slab*>(mpAlloc(kSlabBytes));
        if (slab == nullptr)
            return nullptr;
        slab->mpNext = mpSlabs;
        mpSlabs = slab;
        mSlabBytes += kSlabBytes;
        // The rest of the old slab is too short for this class; the classes below it rarely run dry
        // at the same moment, so it is not chopped up. The slab's link takes one grain, so blocks
        // stay 16-aligned when the slab is.
        mpCursor = reinterpret_cast<char*>(slab) + kGrain;
        mpEnd = reinterpret_cast<char*>(slab) + kSlabBytes;
    }
    void* block = mpCursor;
    mpCursor += bytes;
    return block;
}

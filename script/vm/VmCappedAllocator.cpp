#include "script/vm/VmCappedAllocator.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kGrain = 16;
constexpr size_t kClassCount = kVmPooledBlockMax / kGrain;
constexpr size_t kSlabBytes = 64 * 1024;

size_t ClassOf(size_t size) { return (size - 1) / kGrain; }

} // namespace

class VmBlockPool {
public:
    ~VmBlockPool() {
        while (mpSlabs != nullptr) {
            Slab* next = mpSlabs->mpNext;
            free(mpSlabs);
            mpSlabs = next;
        }
    }

    void* Take(size_t size) {
        size_t c = ClassOf(size);
        if (FreeBlock* b = mpFree[c]) {
            mpFree[c] = b->mpNext;
            return b;
        }
        size_t bytes = (c + 1) * kGrain;
        if (static_cast<size_t>(mpEnd - mpCursor) < bytes && !NewSlab())
            return nullptr;
        void* p = mpCursor;
        mpCursor += bytes;
        return p;
    }

    void Give(void* p, size_t size) {
        FreeBlock* b = static_cast<FreeBlock*>(p);
        size_t c = ClassOf(size);
        b->mpNext = mpFree[c];
        mpFree[c] = b;
    }

    static bool SameClass(size_t a, size_t b) { return ClassOf(a) == ClassOf(b); }

private:
    struct FreeBlock {
        FreeBlock* mpNext;
    };
    // Each slab starts with this link, padded to the blocks' 16-byte grain.
    struct Slab {
        Slab* mpNext;
    };
    static constexpr size_t kSlabHeader = kGrain;

    bool NewSlab() {
        Slab* s = static_cast<Slab*>(malloc(kSlabBytes));
        if (s == nullptr)
            return false;
        s->mpNext = mpSlabs;
        mpSlabs = s;
        // The rest of the old slab is too short for this class; the classes
        // below it rarely run dry at the same moment, so it is not chopped up.
        mpCursor = reinterpret_cast<char*>(s) + kSlabHeader;
        mpEnd = reinterpret_cast<char*>(s) + kSlabBytes;
        return true;
    }

    FreeBlock* mpFree[kClassCount] = {};
    Slab* mpSlabs = nullptr;
    char* mpCursor = nullptr;
    char* mpEnd = nullptr;
};

VmCappedAllocator::~VmCappedAllocator() { delete mpPool; }

void VmCappedAllocatorUsePool(VmCappedAllocator* a) {
    if (a->mpPool == nullptr)
        a->mpPool = new VmBlockPool;
}

namespace {

// The block moves between the pool and the C heap as its size crosses the
// pool's limit; within the pool it stays put while its class does.
void* Resize(VmBlockPool* pool, void* ptr, size_t oldSize, size_t newSize) {
    bool oldPooled = ptr != nullptr && oldSize != 0 && oldSize <= kVmPooledBlockMax;
    bool newPooled = newSize <= kVmPooledBlockMax;
    if (ptr == nullptr)
        return newPooled ? pool->Take(newSize) : malloc(newSize);
    if (!oldPooled && !newPooled)
        return realloc(ptr, newSize);
    if (oldPooled && newPooled && VmBlockPool::SameClass(oldSize, newSize))
        return ptr;
    void* p = newPooled ? pool->Take(newSize) : malloc(newSize);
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

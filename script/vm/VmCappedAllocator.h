#pragma once
// A realloc/free allocation function for tools and tests, with an optional
// byte cap and an optional failure of the k-th growing allocation. Pass a
// VmCappedAllocator as the user data of lua_newstate with VmCappedAlloc.

#include "script/vm/VmBlockPool.h"

#include <cstddef>

struct VmCappedAllocator {
    size_t mCap = 0;   // 0: no cap
    size_t mInUse = 0; // bytes currently allocated
    size_t mPeak = 0;
    long mFailAt = 0;              // fail the k-th growing request (1-based); 0: never
    long mGrowCount = 0;           // growing requests seen so far
    VmBlockPool* mpPool = nullptr; // small blocks come from here when set

    VmCappedAllocator() = default;
    VmCappedAllocator(const VmCappedAllocator&) = delete;
    VmCappedAllocator& operator=(const VmCappedAllocator&) = delete;
    ~VmCappedAllocator();
};

// Serves blocks of up to kVmPooledBlockMax bytes from a VmBlockPool (size
// classes carved out of large slabs, kept until the allocator dies), as the
// engine's script allocator does. The byte figures above are unchanged. Call
// before lua_newstate; the state must be closed before the allocator dies.
void VmCappedAllocatorUsePool(VmCappedAllocator* a);

void* VmCappedAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize);

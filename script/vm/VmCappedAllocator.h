#pragma once
// A realloc/free allocation function for tools and tests, with an optional
// byte cap and an optional failure of the k-th growing allocation. Pass a
// VmCappedAllocator as the user data of lua_newstate with VmCappedAlloc.

#include <cstddef>

struct VmCappedAllocator {
    size_t mCap = 0;   // 0: no cap
    size_t mInUse = 0; // bytes currently allocated
    size_t mPeak = 0;
    long mFailAt = 0;    // fail the k-th growing request (1-based); 0: never
    long mGrowCount = 0; // growing requests seen so far
};

void* VmCappedAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize);

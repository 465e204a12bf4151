#pragma once

#include "core/FixedSizePool.h"
#include "core/PoolTable.h"

#include <cstddef>
#include <new>

// The shared size pool for blocks of N bytes, looked up once (thread-safe);
// null when N is beyond the largest size pool.
template <size_t N>
struct SizedPool {
    static FixedSizePool* Get() {
        static FixedSizePool* const spPool = FixedSizePool::FindBySize(N);
        return spPool;
    }
};

// Standard-library allocator of the engine's containers: single elements
// (nodes of trees, lists, hash buckets) come from the size pool of their
// size, arrays from the engine heap. An element the size pools cannot hold,
// or cannot align (a pool's blocks are aligned to the largest power of two
// dividing its size), comes from the heap too.
template <typename T>
class StdAllocator {
public:
    using value_type = T;

    StdAllocator() noexcept = default;
    template <typename U>
    StdAllocator(const StdAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n == 1 && PoolTable::IsAlive()) {
            if (FixedSizePool* pPool = UsablePool()) {
                if (void* pBlock = pPool->Alloc(sizeof(T), nullptr))
                    return static_cast<T*>(pBlock);
            }
        }
        // An impossible count asks for the largest size, which stops the program
        // like any failed plain new.
        size_t bytes = n > size_t(-1) / sizeof(T) ? size_t(-1) : n * sizeof(T);
        if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            return static_cast<T*>(::operator new[](bytes, std::align_val_t(alignof(T))));
        } else {
            return static_cast<T*>(::operator new[](bytes));
        }
    }

    void deallocate(T* p, size_t n) noexcept {
        if (!p)
            return;
        if (n == 1) {
            if (FixedSizePool* pPool = UsablePool()) {
                // After exit destroyed the pools their chunks are gone: leave it.
                if (!PoolTable::IsAlive() || pPool->Free(p))
                    return;
            }
        }
        if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            ::operator delete[](p, std::align_val_t(alignof(T)));
        } else {
            ::operator delete[](p);
        }
    }

    template <typename U>
    bool operator==(const StdAllocator<U>&) const noexcept {
        return true;
    }

private:
    static FixedSizePool* UsablePool() {
        FixedSizePool* pPool = SizedPool<sizeof(T)>::Get();
        if (!pPool)
            return nullptr;
        size_t size = size_t(pPool->GetElementSize());
        return (size & (~size + 1)) >= alignof(T) ? pPool : nullptr;
    }
};

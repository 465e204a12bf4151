#pragma once
// Blocks of up to kVmPooledBlockMax bytes in size classes of 16 bytes, carved out of 64 KB slabs
// that are kept until the pool dies. Scripts make and drop small tables, closures and strings by the
// hundred thousand; a freed block goes on its class's list and is the next one handed out of that
// class, so the hot sizes cost a list pop and push. The caller tells the pool each block's size
// (the script machine's allocation contract always does). Not thread-safe.
#include <cstddef>

constexpr size_t kVmPooledBlockMax = 256;
// The pool has classes up to this size; its owner decides which sizes above kVmPooledBlockMax it
// sends here (the script allocator: mid-size blocks the region has no room for).
constexpr size_t kVmBlockPoolMax = 1280;

class VmBlockPool {
public:
    // Where slabs come from and go back to; the default is the C heap.
    using SlabAlloc = void* (*)(size_t bytes);
    using SlabFree = void (*)(void* slab);

    VmBlockPool();
    constexpr VmBlockPool(SlabAlloc alloc, SlabFree free) : mpAlloc(alloc), mpFree(free) {}
    ~VmBlockPool();
    VmBlockPool(const VmBlockPool&) = delete;
    VmBlockPool& operator=(const VmBlockPool&) = delete;

    // A 16-aligned block of its class (size 1 to kVmBlockPoolMax); null when no slab can be had.
    void* Take(size_t size) {
        const size_t bytes = ClassBytes(size);
        FreeBlock*& list = mpFreeLists[bytes / kGrain - 1];
        if (FreeBlock* block = list) {
            list = block->mpNext;
            // The next pop reads the new head, and its taker writes it: mostly
            // a block the collector freed a while ago, out of the cache by then.
            __builtin_prefetch(list, 1);
            return block;
        }
        return TakeFresh(bytes);
    }
    // Hands a block of that size back to its class.
    void Give(void* block, size_t size) {
        FreeBlock* freed = static_cast<FreeBlock*>(block);
        FreeBlock*& list = mpFreeLists[ClassBytes(size) / kGrain - 1];
        freed->mpNext = list;
        list = freed;
    }

    // The bytes a block of that size takes (its class's size).
    static constexpr size_t ClassBytes(size_t size) { return (size + kGrain - 1) / kGrain * kGrain; }
    static constexpr bool SameClass(size_t a, size_t b) { return ClassBytes(a) == ClassBytes(b); }
    // Bytes of the slabs taken so far.
    size_t GetSlabBytes() const { return mSlabBytes; }

private:
    struct FreeBlock {
        FreeBlock* mpNext;
    };
    struct Slab {
        Slab* mpNext;
    };
    static constexpr size_t kGrain = 16;
    static constexpr size_t kClassCount = kVmBlockPoolMax / kGrain;
    static constexpr size_t kSlabBytes = 64 * 1024;

    // A block of `bytes` from the slab being carved, or from a new one.
    void* TakeFresh(size_t bytes);

    SlabAlloc mpAlloc;
    SlabFree mpFree;
    FreeBlock* mpFreeLists[kClassCount] = {};
    Slab* mpSlabs = nullptr;
    char* mpCursor = nullptr;
    char* mpEnd = nullptr;
    size_t mSlabBytes = 0;
};

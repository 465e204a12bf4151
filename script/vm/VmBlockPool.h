#pragma once
// Blocks of up to kVmBlockPoolMax bytes in size classes of 16 bytes. Scripts make and drop small
// tables, closures and strings by the hundred thousand; a freed block goes on its class's list and
// is the next one handed out of that class, so the hot sizes cost a list pop and push. The caller
// tells the pool each block's size (the script machine's allocation contract always does). Not
// thread-safe.
//
// Each class carves its blocks out of 64 KB slabs of its own, which a table of slab records (sorted
// by address) tells apart. Invariant: every block carved from a slab is of the slab's class and is
// either in use or on its class's list. So a slab whose carved blocks are all on the list holds
// nothing in use, and ReleaseFreeSlabs can give it back; checked builds check that every block
// given back lies where a block of its class was carved (a free with the wrong size would otherwise
// put the block on another class's list, and hand out its bytes twice).
#include "core/Assert.h"

#include <cstddef>
#include <cstdint>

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
        QV_ASSERT(IsCarvedBlock(block, ClassBytes(size)));
        FreeBlock* freed = static_cast<FreeBlock*>(block);
        FreeBlock*& list = mpFreeLists[ClassBytes(size) / kGrain - 1];
        freed->mpNext = list;
        list = freed;
    }

    // Gives every slab that holds no block in use back to the slab source, its blocks leaving their
    // class's list; answers the bytes given back. It walks every list: for a low-memory warning,
    // not for every frame. Blocks in use, and the lists' other blocks, stay where they are.
    size_t ReleaseFreeSlabs();

    // Whether the block lies where a block of that class size was carved from a slab of the class.
    bool IsCarvedBlock(const void* block, size_t classBytes) const;

    // The bytes a block of that size takes (its class's size).
    static constexpr size_t ClassBytes(size_t size) { return (size + kGrain - 1) / kGrain * kGrain; }
    static constexpr bool SameClass(size_t a, size_t b) { return ClassBytes(a) == ClassBytes(b); }
    // Bytes of the slabs held.
    size_t GetSlabBytes() const { return mSlabCount * kSlabBytes; }
    static constexpr size_t kSlabBytes = 64 * 1024;

private:
    struct FreeBlock {
        FreeBlock* mpNext;
    };
    struct SlabRecord {
        char* mpBase;
        uint32_t mClassBytes;
        uint32_t mFreeBlocks; // ReleaseFreeSlabs' count of the slab's listed blocks
    };
    static constexpr size_t kGrain = 16;
    static constexpr size_t kClassCount = kVmBlockPoolMax / kGrain;

    // A block of `bytes` from its class's slab being carved, or from a new one.
    void* TakeFresh(size_t bytes);
    bool AddSlab(size_t bytes);
    // The first record whose slab starts past the address (the end when none does).
    SlabRecord* FirstSlabAfter(const char* address) const;
    // The record of the slab holding the address; null when none does.
    SlabRecord* FindSlab(const void* address) const;
    // The end of the blocks carved so far from the slab.
    const char* CarvedEnd(const SlabRecord& slab) const;
    void CountListedBlocks();
    void UnlistBlocksOfSlabsToRelease();
    void ReserveRecords(size_t count);

    SlabAlloc mpAlloc;
    SlabFree mpFree;
    FreeBlock* mpFreeLists[kClassCount] = {};
    // Per class, the slab being carved: the next block and the end of the slab's whole blocks.
    char* mpCursors[kClassCount] = {};
    char* mpEnds[kClassCount] = {};
    SlabRecord* mpSlabs = nullptr; // by address
    size_t mSlabCount = 0;
    size_t mSlabCapacity = 0;
};

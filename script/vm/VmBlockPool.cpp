/*
 * Carves size-class blocks out of 64 KB slabs, finds the slab behind an address and hands idle
 * slabs back. Take in the header comes here when a class's list is empty: TakeFresh moves the
 * class's cursor on, and AddSlab opens a slab when there is no room left. The records stay sorted
 * by base, since slab lookup is a binary search. A release must count, mark, unlist and only then
 * free, because the free lists run through the slabs' own memory.
 */
#include "script/vm/VmBlockPool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void* CHeapSlab(size_t bytes) { return malloc(bytes); }
void CHeapFree(void* slab) { free(slab); }

// Marks a slab to give back (no count of listed blocks reaches it: a slab holds fewer blocks).
constexpr uint32_t kReleasing = UINT32_MAX;
constexpr size_t kFirstRecordCapacity = 64;

} // namespace

VmBlockPool::VmBlockPool() : VmBlockPool(&CHeapSlab, &CHeapFree) {}

VmBlockPool::~VmBlockPool() {
    for (size_t i = 0; i < mSlabCount; ++i)
        mpFree(mpSlabs[i].mpBase);
    delete[] mpSlabs;
}

void* VmBlockPool::TakeFresh(size_t bytes) {
    // A class with no slab yet has both pointers null, so they compare equal and its first block
    // opens a slab.
    const size_t index = bytes / kGrain - 1;
    // A slab's end is a whole number of its blocks: a cursor that reached it has no room left.
    if (mpCursors[index] == mpEnds[index] && !AddSlab(bytes))
        return nullptr;
    void* block = mpCursors[index];
    mpCursors[index] += bytes;
    return block;
}

bool VmBlockPool::AddSlab(size_t bytes) {
    if (mSlabCount == mSlabCapacity) {
        // Room for the record comes before the slab, so a failure here leaves no slab to give
        // back. ReserveRecords shows failure only by leaving the capacity as it was, hence the
        // second test.
        ReserveRecords(mSlabCapacity ? 2 * mSlabCapacity : kFirstRecordCapacity);
        if (mSlabCount == mSlabCapacity)
            return false;
    }
    char* slab = static_cast<char*>(mpAlloc(kSlabBytes));
    if (slab == nullptr)
        return false;
    SlabRecord* at = FirstSlabAfter(slab);
    memmove(at + 1, at, size_t(mpSlabs + mSlabCount - at) * sizeof(SlabRecord));
    *at = {slab, uint32_t(bytes), 0};
    ++mSlabCount;
    // The rest of the class's last slab is shorter than one of its blocks.
    const size_t index = bytes / kGrain - 1;
    mpCursors[index] = slab;
    // For 48-byte blocks 65536 / 48 is 1365, so the end lies at 65520 and the last 16 bytes go
    // unused.
    mpEnds[index] = slab + kSlabBytes / bytes * bytes;
    return true;
}

// Moves the records to an array of that many; keeps the old one when none can be had.
void VmBlockPool::ReserveRecords(size_t count) {
    SlabRecord* records = count ? new (std::nothrow) SlabRecord[count] : nullptr;
    if (count && !records)
        return;
    if (mSlabCount)
        memcpy(records, mpSlabs, mSlabCount * sizeof(SlabRecord));
    delete[] mpSlabs;
    mpSlabs = records;
    mSlabCapacity = count;
}

// A binary search of the records by address (written out: <algorithm> would triple this unit).
VmBlockPool::SlabRecord* VmBlockPool::FirstSlabAfter(const char* address) const {
    size_t low = 0;
    size_t high = mSlabCount;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        // An address equal to a base goes right: with bases 0x10000 and 0x30000, address 0x30000
        // ends at index 2, and FindSlab steps back to 1, the slab that starts there.
        if (address < mpSlabs[middle].mpBase)
            high = middle;
        else
            low = middle + 1;
    }
    return mpSlabs + low;
}

VmBlockPool::SlabRecord* VmBlockPool::FindSlab(const void* address) const {
    const char* p = static_cast<const char*>(address);
    SlabRecord* after = FirstSlabAfter(p);
    if (after == mpSlabs || p >= after[-1].mpBase + kSlabBytes)
        return nullptr;
    return after - 1;
}

const char* VmBlockPool::CarvedEnd(const SlabRecord& slab) const {
    const size_t index = slab.mClassBytes / kGrain - 1;
    const char* end = slab.mpBase + kSlabBytes / slab.mClassBytes * slab.mClassBytes;
    // TakeFresh leaves a slab only once its cursor has reached the end, so a class's slabs other
    // than the current one are carved in full.
    return mpEnds[index] == end ? mpCursors[index] : end;
}

bool VmBlockPool::IsCarvedBlock(const void* block, size_t classBytes) const {
    const SlabRecord* slab = FindSlab(block);
    if (slab == nullptr || slab->mClassBytes != classBytes)
        return false;
    const char* p = static_cast<const char*>(block);
    return size_t(p - slab->mpBase) % classBytes == 0 && p < CarvedEnd(*slab);
}

void VmBlockPool::CountListedBlocks() {
    for (size_t i = 0; i < mSlabCount; ++i)
        mpSlabs[i].mFreeBlocks = 0;
    for (FreeBlock* list : mpFreeLists) {
        for (FreeBlock* block = list; block != nullptr; block = block->mpNext) {
            SlabRecord* slab = FindSlab(block);
            QV_ASSERT(slab != nullptr);
            ++slab->mFreeBlocks;
        }
    }
}

void VmBlockPool::UnlistBlocksOfSlabsToRelease() {
    for (FreeBlock*& list : mpFreeLists) {
        // The pointer that leads to the block, be it the head or a predecessor's mpNext, so both
        // unlink alike; after an unlink it stays put to test the block that moved up.
        FreeBlock** link = &list;
        while (FreeBlock* block = *link) {
            if (FindSlab(block)->mFreeBlocks == kReleasing)
                *link = block->mpNext;
            else
                link = &block->mpNext;
        }
    }
}

size_t VmBlockPool::ReleaseFreeSlabs() {
    CountListedBlocks();
    bool any = false;
    for (size_t i = 0; i < mSlabCount; ++i) {
        SlabRecord& slab = mpSlabs[i];
        if (slab.mFreeBlocks == size_t(CarvedEnd(slab) - slab.mpBase) / slab.mClassBytes) {
            slab.mFreeBlocks = kReleasing;
            any = true;
        }
    }
    if (!any)
        return 0;
    UnlistBlocksOfSlabsToRelease();
    // Kept records slide down in their old order, so the table stays sorted; kept never passes i,
    // so no unread record is overwritten.
    size_t kept = 0;
    for (size_t i = 0; i < mSlabCount; ++i) {
        const SlabRecord& slab = mpSlabs[i];
        if (slab.mFreeBlocks != kReleasing) {
            mpSlabs[kept++] = slab;
            continue;
        }
        const size_t index = slab.mClassBytes / kGrain - 1;
        if (mpEnds[index] == slab.mpBase + kSlabBytes / slab.mClassBytes * slab.mClassBytes)
            mpCursors[index] = mpEnds[index] = nullptr; // the class's next block takes a new slab
        mpFree(slab.mpBase);
    }
    const size_t released = (mSlabCount - kept) * kSlabBytes;
    mSlabCount = kept;
    // Twice the count leaves room to grow again: capacity 256 with 60 slabs left becomes 120, and
    // none left frees the array.
    if (mSlabCount < mSlabCapacity / 4)
        ReserveRecords(mSlabCount ? 2 * mSlabCount : 0);
    return released;
}

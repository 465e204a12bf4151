/*
 * Serves allocations of varying size from memory the caller supplies, keeping free blocks in lists
 * by size class and using two levels of bitmaps to find a non-empty list without walking any. An
 * allocation rounds its size up, takes the head of a list, splits off the surplus and marks the
 * block used; a free marks the block, merges it with free neighbours and lists the result. A block
 * must leave its list before its size changes, because the size selects the list. tlsf_create has
 * to run before tlsf_add_pool, which supplies the first free block.
 */
#include "core/Tlsf.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Block layout (each field 8 bytes):
//   mpPrevPhysical  valid only while the previous block is free; it is the last
//                   word of that block's payload
//   mSize           payload bytes, multiple of 8; bit 0 this block free, bit 1
//                   previous block free
//   mpNextFree, mpPrevFree   free-list links, only while free (payload bytes)
// The payload starts after mSize; the next block's header starts 8 bytes before
// the payload's end. A pool ends with a used block of size 0.
struct TlsfBlock {
    TlsfBlock* mpPrevPhysical;
    size_t mSize;
    TlsfBlock* mpNextFree;
    TlsfBlock* mpPrevFree;
};

constexpr size_t kAlignment = 8;
constexpr int kSlCountLog2 = 5;
constexpr int kSlCount = 1 << kSlCountLog2;                          // lists per row
constexpr int kFlShift = kSlCountLog2 + 3;                           // 8: sizes below 256 share row 0
constexpr int kFlCount = 32 - kFlShift + 1;                          // 25 rows
constexpr size_t kSmallBlock = size_t(1) << kFlShift;                // 256
// A free block needs room for its two list links and for the next header's mpPrevPhysical, which
// overlaps its last payload word: three words, 24 bytes.
constexpr size_t kBlockMin = sizeof(TlsfBlock) - sizeof(TlsfBlock*); // 24
constexpr size_t kBlockLimit = size_t(1) << 32;                      // sizes stay below this
constexpr size_t kHeaderOffset = 2 * sizeof(size_t);                 // block start to payload
constexpr size_t kUsedOverhead = sizeof(size_t);

constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;

struct Tlsf {
    TlsfBlock mNull; // end mark of every free list
    // Bit fl is set exactly while mSlBitmap[fl] is non-zero, and bit sl there exactly while list
    // [fl][sl] has a block; the search relies on both.
    uint32_t mFlBitmap;
    uint32_t mSlBitmap[kFlCount];
    TlsfBlock* mpBlocks[kFlCount][kSlCount];
};
// 32 for mNull, 4 and 100 for the bitmaps and 6400 for the list heads add up to 6536.
static_assert(sizeof(Tlsf) == kTlsfControlBytes, "control structure size is part of the region layout");

[[noreturn]] static void Fail(const char* pFunction, const char* pMessage) {
    fprintf(stderr, "tlsf: %s: %s\n", pFunction, pMessage);
    abort();
}
#define TLSF_CHECK(condition, message)                                                                                 \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            Fail(__func__, message);                                                                                   \
    } while (0)

static int HighestBit(size_t value) { return 63 - __builtin_clzll(value); }
static int LowestBit(uint32_t value) { return __builtin_ctz(value); }

// ---- block helpers ----

static size_t BlockSize(const TlsfBlock* pBlock) { return pBlock->mSize & ~(kFreeBit | kPrevFreeBit); }
static void SetBlockSize(TlsfBlock* pBlock, size_t size) {
    pBlock->mSize = size | (pBlock->mSize & (kFreeBit | kPrevFreeBit));
}
static bool IsLast(const TlsfBlock* pBlock) { return BlockSize(pBlock) == 0; }
static bool IsFree(const TlsfBlock* pBlock) { return (pBlock->mSize & kFreeBit) != 0; }
static void SetFree(TlsfBlock* pBlock) { pBlock->mSize |= kFreeBit; }
static void SetUsed(TlsfBlock* pBlock) { pBlock->mSize &= ~kFreeBit; }
static bool IsPrevFree(const TlsfBlock* pBlock) { return (pBlock->mSize & kPrevFreeBit) != 0; }
static void SetPrevFree(TlsfBlock* pBlock) { pBlock->mSize |= kPrevFreeBit; }
static void SetPrevUsed(TlsfBlock* pBlock) { pBlock->mSize &= ~kPrevFreeBit; }

static TlsfBlock* FromPayload(const void* pPayload) {
    return reinterpret_cast<TlsfBlock*>(const_cast<char*>(static_cast<const char*>(pPayload)) - kHeaderOffset);
}
static char* ToPayload(TlsfBlock* pBlock) { return reinterpret_cast<char*>(pBlock) + kHeaderOffset; }
static TlsfBlock* OffsetToBlock(void* pAddress, ptrdiff_t offset) {
    return reinterpret_cast<TlsfBlock*>(static_cast<char*>(pAddress) + offset);
}

static TlsfBlock* block_next(TlsfBlock* pBlock) {
    TLSF_CHECK(!IsLast(pBlock), "!block_is_last(block)");
    return OffsetToBlock(ToPayload(pBlock), ptrdiff_t(BlockSize(pBlock) - kUsedOverhead));
}
static TlsfBlock* LinkNext(TlsfBlock* pBlock) {
    TlsfBlock* pNext = block_next(pBlock);
    pNext->mpPrevPhysical = pBlock;
    return pNext;
}
// The next block must learn of the change as well: it gets the back link and the previous-free bit
// that block_merge_prev relies on. The link overwrites this block's last payload word.
static void MarkFree(TlsfBlock* pBlock) {
    TlsfBlock* pNext = LinkNext(pBlock);
    SetPrevFree(pNext);
    SetFree(pBlock);
}
static void MarkUsed(TlsfBlock* pBlock) {
    SetPrevUsed(block_next(pBlock));
    SetUsed(pBlock);
}

// ---- size classes ----

static void MapInsert(size_t size, int* pFl, int* pSl) {
    if (size < kSmallBlock) {
        *pFl = 0;
        *pSl = int(size / kAlignment);
        return;
    }
    // The highest bit picks the row and the five bits after it the list. For 1000 the highest bit
    // is 9, 1000 >> 4 is 62, and removing the leading 32 gives list 30 of row 2, which covers 992
    // to 1007.
    int top = HighestBit(size);
    *pSl = int(size >> (top - kSlCountLog2)) ^ kSlCount;
    *pFl = top - (kFlShift - 1);
}

// Rounds up so every block of the list found is large enough. False when the
// rounded size is beyond the largest class.
static bool MapSearch(size_t size, int* pFl, int* pSl) {
    // For 1000 this adds 15 and gives 1015, which maps to list 31 of row 2, where blocks start at
    // 1008. Without it list 30 could yield a block of 992 bytes. Row 0 needs no rounding, as its
    // lists hold one size each.
    if (size >= kSmallBlock)
        size += (size_t(1) << (HighestBit(size) - kSlCountLog2)) - 1;
    if (size >= kBlockLimit)
        return false;
    MapInsert(size, pFl, pSl);
    return true;
}

// 0 when the request cannot be served at all.
static size_t AdjustRequest(size_t size) {
    if (size == 0 || size >= kBlockLimit)
        return 0;
    // 1 becomes 24 and 25 becomes 32. A size just under the limit may round up to the limit
    // itself; MapSearch turns that away.
    size_t aligned = (size + kAlignment - 1) & ~(kAlignment - 1);
    return aligned < kBlockMin ? kBlockMin : aligned;
}

// ---- free lists ----

static void remove_free_block(Tlsf* pControl, TlsfBlock* pBlock, int fl, int sl) {
    TlsfBlock* pPrev = pBlock->mpPrevFree;
    TlsfBlock* pNext = pBlock->mpNextFree;
    TLSF_CHECK(pPrev, "prev_free field can not be null");
    TLSF_CHECK(pNext, "next_free field can not be null");
    // At the end or front of a list the neighbour is mNull, so these writes need no branch.
    pNext->mpPrevFree = pPrev;
    pPrev->mpNextFree = pNext;
    if (pControl->mpBlocks[fl][sl] != pBlock)
        return;
    pControl->mpBlocks[fl][sl] = pNext;
    if (pNext != &pControl->mNull)
        return;
    pControl->mSlBitmap[fl] &= ~(1u << sl);
    if (!pControl->mSlBitmap[fl])
        pControl->mFlBitmap &= ~(1u << fl);
}

static void insert_free_block(Tlsf* pControl, TlsfBlock* pBlock, int fl, int sl) {
    TlsfBlock* pCurrent = pControl->mpBlocks[fl][sl];
    TLSF_CHECK(pCurrent, "free list cannot have a null entry");
    TLSF_CHECK((reinterpret_cast<uintptr_t>(ToPayload(pBlock)) & (kAlignment - 1)) == 0, "block not aligned properly");
    // New blocks go to the front, so within a list the block added last is reused first. When the
    // list was empty pCurrent is mNull, whose back link may be overwritten freely.
    pBlock->mpNextFree = pCurrent;
    pBlock->mpPrevFree = &pControl->mNull;
    pCurrent->mpPrevFree = pBlock;
    pControl->mpBlocks[fl][sl] = pBlock;
    pControl->mFlBitmap |= 1u << fl;
    pControl->mSlBitmap[fl] |= 1u << sl;
}

// A block's size must lie in the mapped range; an overwritten size word would
// index past the tables, so it stops here.
static void MapExisting(const char* pFunction, size_t size, int* pFl, int* pSl) {
    if (size >= kBlockLimit)
        Fail(pFunction, "block size out of range");
    MapInsert(size, pFl, pSl);
}

static void BlockRemove(Tlsf* pControl, TlsfBlock* pBlock) {
    int fl, sl;
    MapExisting(__func__, BlockSize(pBlock), &fl, &sl);
    remove_free_block(pControl, pBlock, fl, sl);
}

static void BlockInsert(Tlsf* pControl, TlsfBlock* pBlock) {
    int fl, sl;
    MapExisting(__func__, BlockSize(pBlock), &fl, &sl);
    insert_free_block(pControl, pBlock, fl, sl);
}

// ---- split and merge ----

static bool CanSplit(const TlsfBlock* pBlock, size_t size) { return BlockSize(pBlock) >= sizeof(TlsfBlock) + size; }

// Cuts the block to size bytes and makes the rest a free block that is not in any list yet.
// Splitting 64 at 24 leaves 64 - (24 + 8) = 32, the 8 being the new size word; the smallest block
// CanSplit accepts for 24, which is 56, leaves exactly the minimum of 24.
static TlsfBlock* block_split(TlsfBlock* pBlock, size_t size) {
    TlsfBlock* pRemaining = OffsetToBlock(ToPayload(pBlock), ptrdiff_t(size - kUsedOverhead));
    size_t remainingSize = BlockSize(pBlock) - (size + kUsedOverhead);
    TLSF_CHECK((reinterpret_cast<uintptr_t>(ToPayload(pRemaining)) & (kAlignment - 1)) == 0,
               "remaining block not aligned properly");
    TLSF_CHECK(remainingSize >= kBlockMin, "block split with invalid size");
    pRemaining->mSize = remainingSize;
    SetBlockSize(pBlock, size);
    MarkFree(pRemaining);
    return pRemaining;
}

static TlsfBlock* block_absorb(TlsfBlock* pPrev, TlsfBlock* pBlock) {
    TLSF_CHECK(!IsLast(pPrev), "previous block can't be last!");
    // Sizes are multiples of 8, so the addition leaves pPrev's flag bits intact. The absorbed size
    // word becomes payload: 24 and 40 merge to 72.
    pPrev->mSize += BlockSize(pBlock) + kUsedOverhead;
    LinkNext(pPrev);
    return pPrev;
}

static TlsfBlock* block_merge_prev(Tlsf* pControl, TlsfBlock* pBlock) {
    // mpPrevPhysical holds payload data of a used predecessor, so the bit must be tested before
    // the pointer is read.
    if (!IsPrevFree(pBlock))
        return pBlock;
    TlsfBlock* pPrev = pBlock->mpPrevPhysical;
    TLSF_CHECK(pPrev, "prev physical block can't be null");
    TLSF_CHECK(IsFree(pPrev), "prev block is not free though marked as such");
    BlockRemove(pControl, pPrev);
    return block_absorb(pPrev, pBlock);
}

static TlsfBlock* block_merge_next(Tlsf* pControl, TlsfBlock* pBlock) {
    TlsfBlock* pNext = block_next(pBlock);
    TLSF_CHECK(pNext, "next physical block can't be null");
    if (!IsFree(pNext))
        return pBlock;
    BlockRemove(pControl, pNext);
    return block_absorb(pBlock, pNext);
}

static void block_trim_free(Tlsf* pControl, TlsfBlock* pBlock, size_t size) {
    TLSF_CHECK(IsFree(pBlock), "block must be free");
    // A surplus too small for a block of its own stays in the allocation, so the usable size can
    // exceed the request.
    if (!CanSplit(pBlock, size))
        return;
    TlsfBlock* pRemaining = block_split(pBlock, size);
    // pBlock is still flagged free here, so the remainder records it as a free predecessor;
    // MarkUsed in PrepareUsed clears that bit afterwards.
    LinkNext(pBlock);
    SetPrevFree(pRemaining);
    BlockInsert(pControl, pRemaining);
}

static void block_trim_used(Tlsf* pControl, TlsfBlock* pBlock, size_t size) {
    TLSF_CHECK(!IsFree(pBlock), "block must be used");
    if (!CanSplit(pBlock, size))
        return;
    TlsfBlock* pRemaining = block_split(pBlock, size);
    SetPrevUsed(pRemaining);
    // The block after the cut may be free, and two free neighbours must not remain apart.
    // Shrinking 256 to 64 with a free block of 40 behind it gives 184 + 40 + 8 = 232.
    pRemaining = block_merge_next(pControl, pRemaining);
    BlockInsert(pControl, pRemaining);
}

// ---- search ----

static TlsfBlock* search_suitable_block(Tlsf* pControl, int* pFl, int* pSl) {
    int fl = *pFl;
    // Masks off the lists below *pSl, whose blocks could be too small. If the row has nothing
    // left, any list in a higher row is large enough, and the lowest set bit picks the closest
    // fit.
    uint32_t slMap = pControl->mSlBitmap[fl] & (~0u << *pSl);
    if (!slMap) {
        uint32_t flMap = fl + 1 < 32 ? pControl->mFlBitmap & (~0u << (fl + 1)) : 0;
        if (!flMap)
            return nullptr;
        fl = LowestBit(flMap);
        *pFl = fl;
        slMap = pControl->mSlBitmap[fl];
    }
    TLSF_CHECK(slMap, "internal error - second level bitmap is null");
    int sl = LowestBit(slMap);
    *pSl = sl;
    return pControl->mpBlocks[fl][sl];
}

static TlsfBlock* block_locate_free(Tlsf* pControl, size_t size) {
    if (size == 0)
        return nullptr;
    int fl = 0, sl = 0;
    if (!MapSearch(size, &fl, &sl))
        return nullptr;
    TlsfBlock* pBlock = search_suitable_block(pControl, &fl, &sl);
    if (!pBlock)
        return nullptr;
    TLSF_CHECK(BlockSize(pBlock) >= size, "block_size(block) >= size");
    remove_free_block(pControl, pBlock, fl, sl);
    return pBlock;
}

static void* PrepareUsed(Tlsf* pControl, TlsfBlock* pBlock, size_t size) {
    if (!pBlock)
        return nullptr;
    block_trim_free(pControl, pBlock, size);
    MarkUsed(pBlock);
    return ToPayload(pBlock);
}

// ---- public operations ----

tlsf_t tlsf_create(void* pMemory) {
    if (reinterpret_cast<uintptr_t>(pMemory) % kAlignment != 0) {
        printf("tlsf_create: Memory must be aligned to %u bytes.\n", unsigned(kAlignment));
        return nullptr;
    }
    Tlsf* pControl = static_cast<Tlsf*>(pMemory);
    pControl->mNull.mpPrevPhysical = nullptr;
    pControl->mNull.mSize = 0;
    // Linking mNull to itself and pointing empty lists at it keeps list pointers non-null, which
    // the checks in remove_free_block and insert_free_block depend on.
    pControl->mNull.mpNextFree = &pControl->mNull;
    pControl->mNull.mpPrevFree = &pControl->mNull;
    pControl->mFlBitmap = 0;
    for (int fl = 0; fl < kFlCount; ++fl) {
        pControl->mSlBitmap[fl] = 0;
        for (int sl = 0; sl < kSlCount; ++sl)
            pControl->mpBlocks[fl][sl] = &pControl->mNull;
    }
    return pControl;
}

void* tlsf_add_pool(tlsf_t tlsf, void* pMemory, size_t bytes) {
    if (reinterpret_cast<uintptr_t>(pMemory) % kAlignment != 0) {
        printf("tlsf_add_pool: Memory must be aligned by %u bytes.\n", unsigned(kAlignment));
        return nullptr;
    }
    // The 16 bytes are the size words of the first block and of the end block. For 1000 bytes the
    // pool starts as one block of 984.
    size_t poolBytes = bytes < kTlsfPoolOverhead ? 0 : (bytes - kTlsfPoolOverhead) & ~(kAlignment - 1);
    if (poolBytes < kBlockMin || poolBytes >= kBlockLimit) {
        printf("tlsf_add_pool: Memory size must be between 0x%x and 0x%x00 bytes.\n",
               unsigned(kBlockMin + kTlsfPoolOverhead), unsigned(kBlockLimit >> 8));
        return nullptr;
    }
    // The first header starts 8 bytes early: its previous-physical word lies
    // outside the pool and is never read (the previous-free bit stays clear).
    TlsfBlock* pBlock = OffsetToBlock(pMemory, -ptrdiff_t(kUsedOverhead));
    pBlock->mSize = poolBytes;
    SetFree(pBlock);
    SetPrevUsed(pBlock);
    BlockInsert(tlsf, pBlock);

    // The end block lies in raw memory, so its size word is assigned before the flag bits are
    // changed. It records a free predecessor, as the whole pool starts free.
    TlsfBlock* pEnd = LinkNext(pBlock);
    pEnd->mSize = 0;
    SetUsed(pEnd);
    SetPrevFree(pEnd);
    return pMemory;
}

tlsf_t tlsf_init_with_pool(void* pMemory, size_t bytes) {
    if (bytes < kTlsfControlBytes)
        return nullptr;
    tlsf_t tlsf = tlsf_create(pMemory);
    if (!tlsf)
        return nullptr;
    if (!tlsf_add_pool(tlsf, static_cast<char*>(pMemory) + kTlsfControlBytes, bytes - kTlsfControlBytes))
        return nullptr;
    return tlsf;
}

void* tlsf_alloc(tlsf_t tlsf, size_t size) {
    size_t adjusted = AdjustRequest(size);
    return PrepareUsed(tlsf, block_locate_free(tlsf, adjusted), adjusted);
}

void tlsf_free(tlsf_t tlsf, void* pPayload) {
    if (!pPayload)
        return;
    TlsfBlock* pBlock = FromPayload(pPayload);
    TLSF_CHECK(!IsFree(pBlock), "block already marked as free");
    // Marked first so that the next block already links back here; each merge then moves that link
    // to the enlarged block.
    MarkFree(pBlock);
    pBlock = block_merge_prev(tlsf, pBlock);
    pBlock = block_merge_next(tlsf, pBlock);
    BlockInsert(tlsf, pBlock);
}

void* tlsf_realloc(tlsf_t tlsf, void* pPayload, size_t size) {
    if (pPayload && size == 0) {
        tlsf_free(tlsf, pPayload);
        return nullptr;
    }
    if (!pPayload)
        return tlsf_alloc(tlsf, size);

    TlsfBlock* pBlock = FromPayload(pPayload);
    TLSF_CHECK(!IsFree(pBlock), "block already marked as free");
    size_t adjusted = AdjustRequest(size);
    if (adjusted == 0)
        return nullptr;
    TlsfBlock* pNext = block_next(pBlock);
    size_t current = BlockSize(pBlock);
    size_t combined = current + BlockSize(pNext) + kUsedOverhead;

    if (adjusted > current && (!IsFree(pNext) || adjusted > combined)) {
        void* pMoved = tlsf_alloc(tlsf, size);
        if (!pMoved)
            return nullptr;
        memcpy(pMoved, pPayload, current < size ? current : size);
        // Freed only after the copy, because freeing writes list links over the payload.
        tlsf_free(tlsf, pPayload);
        return pMoved;
    }
    if (adjusted > current) {
        // The merge keeps this block's used flag, but the block after the absorbed one still has
        // its previous-free bit set; MarkUsed clears it. The trim below gives back what was not
        // needed.
        block_merge_next(tlsf, pBlock);
        MarkUsed(pBlock);
    }
    block_trim_used(tlsf, pBlock, adjusted);
    return pPayload;
}

size_t tlsf_usable_size(const void* pPayload) { return pPayload ? BlockSize(FromPayload(pPayload)) : 0; }

size_t tlsf_alignment() { return kAlignment; }

static bool ListHolds(Tlsf* pControl, TlsfBlock* pBlock) {
    int fl, sl;
    if (BlockSize(pBlock) >= kBlockLimit)
        return false;
    MapInsert(BlockSize(pBlock), &fl, &sl);
    for (TlsfBlock* p = pControl->mpBlocks[fl][sl]; p != &pControl->mNull; p = p->mpNextFree) {
        if (p == pBlock)
            return true;
    }
    return false;
}

static int CountListedBlocks(Tlsf* pControl) {
    int count = 0;
    for (int fl = 0; fl < kFlCount; ++fl) {
        for (int sl = 0; sl < kSlCount; ++sl) {
            bool bEmpty = pControl->mpBlocks[fl][sl] == &pControl->mNull;
            // Equal values mean a contradiction: an empty list whose bit is set, or a filled one
            // whose bit is clear. The -1 can never match the caller's count.
            if (bEmpty == ((pControl->mSlBitmap[fl] >> sl) & 1))
                return -1;
            for (TlsfBlock* p = pControl->mpBlocks[fl][sl]; p != &pControl->mNull; p = p->mpNextFree)
                ++count;
        }
        if ((pControl->mSlBitmap[fl] != 0) != ((pControl->mFlBitmap >> fl) & 1))
            return -1;
    }
    return count;
}

// pPool is the address tlsf_add_pool returned; for a region set up by tlsf_init_with_pool that is
// kTlsfControlBytes past its start.
bool tlsf_check_pool(tlsf_t tlsf, void* pPool) {
    TlsfBlock* pBlock = OffsetToBlock(pPool, -ptrdiff_t(kUsedOverhead));
    bool bPrevFree = false;
    int freeBlocks = 0;
    while (!IsLast(pBlock)) {
        if (IsPrevFree(pBlock) != bPrevFree)
            return false;
        bool bFree = IsFree(pBlock);
        if (bFree && bPrevFree)
            return false; // neighbours should have merged
        if (BlockSize(pBlock) < kBlockMin || BlockSize(pBlock) % kAlignment)
            return false;
        if (bFree && !ListHolds(tlsf, pBlock))
            return false;
        freeBlocks += bFree;
        TlsfBlock* pNext = block_next(pBlock);
        if (bFree && pNext->mpPrevPhysical != pBlock)
            return false;
        bPrevFree = bFree;
        pBlock = pNext;
    }
    if (IsPrevFree(pBlock) != bPrevFree || IsFree(pBlock))
        return false;
    // Catches listed blocks that the walk never met. The lists are shared by all pools of one
    // control structure, so the match holds only if pPool has all the free blocks.
    return CountListedBlocks(tlsf) == freeBlocks;
}

/*
 * Checks the TLSF allocator at two levels: the tlsf_ functions on raw memory, and TlsfHeap, which
 * adds a count of used bytes and a range test. Each test works inside a Region it owns, with the
 * control structure at the front and the pool behind it, so exact addresses can be predicted.
 * Guard blocks keep a freed block from merging with the free rest of the pool. The death tests
 * damage block headers and expect the matching check to stop the program. The last test runs
 * random operations beside a simple model and compares contents, counts and layout as it goes.
 */
#include "core/Tlsf.h"
#include "core/TlsfHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

// An 8-aligned region of the given size, owned by the test.
class Region {
public:
    // Whole 64-bit words give the 8-byte alignment. The count is rounded up with one word to
    // spare: 64 bytes take 9 words, while End still follows the exact byte size.
    explicit Region(size_t bytes) : mWords((bytes + 7) / 8 + 1), mBytes(bytes) {}
    char* Begin() { return reinterpret_cast<char*>(mWords.data()); }
    char* End() { return Begin() + mBytes; }
    size_t Size() const { return mBytes; }

private:
    std::vector<uint64_t> mWords;
    size_t mBytes;
};

// A TLSF over a fresh region: control structure first, the pool after it.
class TlsfTest : public ::testing::Test {
protected:
    void Make(size_t bytes) {
        mpRegion = std::make_unique<Region>(bytes);
        mTlsf = tlsf_init_with_pool(mpRegion->Begin(), bytes);
        ASSERT_NE(mTlsf, nullptr);
    }
    // The pool starts where the control structure ends, and the walk has to begin at that address.
    bool Check() { return tlsf_check_pool(mTlsf, mpRegion->Begin() + kTlsfControlBytes); }

    std::unique_ptr<Region> mpRegion;
    tlsf_t mTlsf = nullptr;
};

TEST_F(TlsfTest, RequestsRoundToEightWithATwentyFourByteFloor) {
    Make(64 * 1024);
    struct Case {
        size_t mRequest;
        size_t mUsable;
    };
    // Sizes go up to a multiple of 8 and never below 24: 25 becomes 32, 100 becomes 104, and 4000
    // is already a multiple.
    const Case cases[] = {{1, 24}, {24, 24}, {25, 32}, {100, 104}, {255, 256}, {4000, 4000}};
    for (const Case& c : cases) {
        void* pBlock = tlsf_alloc(mTlsf, c.mRequest);
        ASSERT_NE(pBlock, nullptr) << c.mRequest;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pBlock) % 8, 0u);
        EXPECT_EQ(tlsf_usable_size(pBlock), c.mUsable) << c.mRequest;
    }
    EXPECT_EQ(tlsf_alloc(mTlsf, 0), nullptr);
    EXPECT_EQ(tlsf_alloc(mTlsf, size_t(1) << 32), nullptr);
    // Rounding this up to a multiple of 8 would wrap to a tiny size, so it has to be refused and
    // not served.
    EXPECT_EQ(tlsf_alloc(mTlsf, SIZE_MAX), nullptr);
    // The control structure takes its share of the 64 KiB region, so the pool behind it is smaller
    // than this.
    EXPECT_EQ(tlsf_alloc(mTlsf, 64 * 1024), nullptr) << "larger than the pool";
    EXPECT_EQ(tlsf_usable_size(nullptr), 0u);
    EXPECT_EQ(tlsf_alignment(), 8u);
    EXPECT_TRUE(Check());
}

TEST_F(TlsfTest, AdjacentBlocksShareOneSizeWord) {
    Make(64 * 1024);
    char* pFirst = static_cast<char*>(tlsf_alloc(mTlsf, 24));
    char* pSecond = static_cast<char*>(tlsf_alloc(mTlsf, 40));
    // 24 payload bytes and one 8-byte size word separate the two payloads; no other header space
    // lies between them.
    EXPECT_EQ(pSecond, pFirst + 24 + 8);
    // The first pool block's payload starts 8 bytes into the pool.
    EXPECT_EQ(pFirst, mpRegion->Begin() + kTlsfControlBytes + 8);
}

TEST_F(TlsfTest, FreeBetweenTwoFreeBlocksCoalescesAllThree) {
    Make(64 * 1024);
    void* pA = tlsf_alloc(mTlsf, 96);
    void* pB = tlsf_alloc(mTlsf, 200);
    void* pC = tlsf_alloc(mTlsf, 48);
    // Stays allocated so that C cannot merge with the free rest of the pool and blur the result.
    void* pGuard = tlsf_alloc(mTlsf, 24);
    ASSERT_TRUE(pA && pB && pC && pGuard);
    // A and C are freed while B is in use, so they stay apart; freeing B then has to join both
    // sides at once.
    tlsf_free(mTlsf, pA);
    tlsf_free(mTlsf, pC);
    EXPECT_TRUE(Check());
    tlsf_free(mTlsf, pB);
    EXPECT_TRUE(Check());
    // One block of the three payloads plus the two size words between them.
    void* pWhole = tlsf_alloc(mTlsf, 96 + 200 + 48 + 16);
    // 96 + 8 + 200 + 8 + 48 = 360 bytes, starting where A did.
    EXPECT_EQ(pWhole, pA);
    EXPECT_EQ(tlsf_usable_size(pWhole), 96u + 200u + 48u + 16u);
    EXPECT_TRUE(Check());
}

TEST_F(TlsfTest, TwoHundredFiftySixUsesItsOwnList) {
    Make(64 * 1024);
    void* p256 = tlsf_alloc(mTlsf, 256);
    void* pGuard = tlsf_alloc(mTlsf, 24);
    void* pBig = tlsf_alloc(mTlsf, 2000);
    void* pGuard2 = tlsf_alloc(mTlsf, 24);
    ASSERT_TRUE(p256 && pGuard && pBig && pGuard2);
    // The guards keep the two freed blocks separate. Both could serve the next request, so getting
    // p256 back shows that the search starts at the smaller list.
    tlsf_free(mTlsf, pBig);
    tlsf_free(mTlsf, p256);
    // 256 + 7 still maps to the 256–263 list, which holds the freed block.
    EXPECT_EQ(tlsf_alloc(mTlsf, 256), p256);
}

TEST_F(TlsfTest, PoolSizeBounds) {
    Region small(64);
    alignas(8) char control[kTlsfControlBytes];
    tlsf_t tlsf = tlsf_create(control);
    ASSERT_NE(tlsf, nullptr);

    testing::internal::CaptureStdout();
    // 39 is one byte under the minimum of 0x28, which is 40.
    EXPECT_EQ(tlsf_add_pool(tlsf, small.Begin(), 39), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tlsf_add_pool: Memory size must be between 0x28 and 0x100000000 bytes.\n");

    // The smallest pool: 24 payload bytes and 16 bytes of overhead. The first request uses it up,
    // so the second one fails.
    ASSERT_EQ(tlsf_add_pool(tlsf, small.Begin(), 40), small.Begin());
    void* pOnly = tlsf_alloc(tlsf, 1);
    ASSERT_NE(pOnly, nullptr);
    EXPECT_EQ(tlsf_usable_size(pOnly), 24u);
    EXPECT_EQ(tlsf_alloc(tlsf, 1), nullptr);
    EXPECT_TRUE(tlsf_check_pool(tlsf, small.Begin()));
}

TEST_F(TlsfTest, MisalignedMemoryIsRefused) {
    Region region(8192);
    testing::internal::CaptureStdout();
    // Region memory is 8-aligned, so 4 bytes in is certain to be misaligned.
    EXPECT_EQ(tlsf_create(region.Begin() + 4), nullptr);
    EXPECT_EQ(tlsf_init_with_pool(region.Begin() + 4, 8000), nullptr);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("tlsf_create: Memory must be aligned to 8 bytes.\n"), std::string::npos);
    // The address is fine here; one byte too few for the control structure is what makes it fail.
    EXPECT_EQ(tlsf_init_with_pool(region.Begin(), kTlsfControlBytes - 1), nullptr);
}

TEST_F(TlsfTest, ShrinkKeepsThePointerAndSplitsOnlyThirtyTwoOrMore) {
    Make(64 * 1024);
    void* pBlock = tlsf_alloc(mTlsf, 200);
    void* pGuard = tlsf_alloc(mTlsf, 24);
    ASSERT_TRUE(pBlock && pGuard);
    // A split needs 8 bytes for a size word and at least 24 for a payload, so 32 in all. 200 - 176
    // leaves 24 and the block keeps its size; 200 - 168 leaves exactly 32.
    EXPECT_EQ(tlsf_realloc(mTlsf, pBlock, 176), pBlock);
    EXPECT_EQ(tlsf_usable_size(pBlock), 200u) << "24 spare bytes cannot make a block";
    EXPECT_EQ(tlsf_realloc(mTlsf, pBlock, 168), pBlock);
    EXPECT_EQ(tlsf_usable_size(pBlock), 168u);
    EXPECT_TRUE(Check());
    // The tail went back: a 24-byte request lands right after the block.
    EXPECT_EQ(tlsf_alloc(mTlsf, 24), static_cast<char*>(pBlock) + 168 + 8);
}

TEST_F(TlsfTest, GrowInPlaceOrMoveKeepingTheBytes) {
    Make(64 * 1024);
    char* pBlock = static_cast<char*>(tlsf_alloc(mTlsf, 64));
    memset(pBlock, 0x5A, 64);
    // The rest of the pool follows, free: growth stays in place.
    EXPECT_EQ(tlsf_realloc(mTlsf, pBlock, 1000), pBlock);
    EXPECT_EQ(tlsf_usable_size(pBlock), 1000u);
    // Takes the space right behind the grown block, so the next growth cannot stay in place.
    void* pNeighbour = tlsf_alloc(mTlsf, 24);
    ASSERT_NE(pNeighbour, nullptr);
    char* pMoved = static_cast<char*>(tlsf_realloc(mTlsf, pBlock, 3000));
    ASSERT_NE(pMoved, nullptr);
    EXPECT_NE(pMoved, pBlock);
    // Just the first 64 bytes were ever written, so these are the ones the move has to preserve.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(pMoved[i], 0x5A) << i;
    // Too big: null, and the block stays.
    EXPECT_EQ(tlsf_realloc(mTlsf, pMoved, 1 << 20), nullptr);
    EXPECT_EQ(pMoved[63], 0x5A);
    // Size 0 frees the block and gives null, so pMoved must not be used after this.
    EXPECT_EQ(tlsf_realloc(mTlsf, pMoved, 0), nullptr);
    EXPECT_EQ(tlsf_realloc(mTlsf, nullptr, 0), nullptr);
    // With no old block, realloc acts as a plain allocation.
    void* pFresh = tlsf_realloc(mTlsf, nullptr, 10);
    EXPECT_NE(pFresh, nullptr);
    EXPECT_TRUE(Check());
}

TEST(TlsfHeapTest, UsedCountsPayloadPlusSixteen) {
    Region region(1 << 20);
    TlsfHeap heap;
    ASSERT_TRUE(heap.Initialize(-1, region.Begin(), region.End()));
    EXPECT_EQ(heap.GetId(), -1);
    EXPECT_EQ(heap.GetSize(), 1u << 20);
    // A fresh heap already counts 8 bytes, the base for the sums below.
    EXPECT_EQ(heap.GetUsed(), 8u);
    void* pBlock = heap.Alloc(100);
    ASSERT_NE(pBlock, nullptr);
    // 100 rounds up to 104 and 16 is added for the block, so it accounts for 120 and the heap for
    // 128.
    EXPECT_EQ(heap.GetUsed(), 8u + 104u + 16u);
    EXPECT_EQ(heap.GetAllocationSize(pBlock), 120u);
    EXPECT_FLOAT_EQ(heap.GetUsage().mUsedFraction, 128.0f / float(1 << 20));
    EXPECT_FLOAT_EQ(heap.GetUsage().mSize, float(1 << 20));

    pBlock = heap.Realloc(pBlock, 300);
    EXPECT_EQ(heap.GetUsed(), 8u + 304u + 16u);
    // 2 MiB exceeds the whole 1 MiB region, so this cannot succeed.
    EXPECT_EQ(heap.Realloc(pBlock, 2 << 20), nullptr);
    EXPECT_EQ(heap.GetUsed(), 8u + 304u + 16u) << "a failed realloc keeps its block and its count";
    heap.Free(pBlock);
    heap.Free(nullptr);
    EXPECT_EQ(heap.GetUsed(), 8u);
    // Reallocating to 0 has to subtract the block from the count just as Free does.
    EXPECT_EQ(heap.Realloc(heap.Alloc(50), 0), nullptr);
    EXPECT_EQ(heap.GetUsed(), 8u);
}

TEST(TlsfHeapTest, ContainsIsTheHalfOpenRange) {
    Region region(16384);
    TlsfHeap heap;
    // Before Initialize the heap has no range, so no address belongs to it.
    EXPECT_FALSE(heap.Contains(region.Begin()));
    ASSERT_TRUE(heap.Initialize(-1, region.Begin(), region.End()));
    EXPECT_TRUE(heap.Contains(region.Begin()));
    EXPECT_TRUE(heap.Contains(region.End() - 1));
    // End is one past the last byte, so it is outside, while End - 1 is inside.
    EXPECT_FALSE(heap.Contains(region.End()));
    EXPECT_FALSE(heap.Contains(region.Begin() - 1));
    EXPECT_TRUE(heap.Contains(heap.Alloc(10)));
}

// ---- invariants that stop the program ----

using TlsfDeathTest = TlsfTest;

// GoogleTest runs suites whose name ends in DeathTest ahead of the others.
TEST_F(TlsfDeathTest, DoubleFreeStops) {
    Make(64 * 1024);
    void* pBlock = tlsf_alloc(mTlsf, 64);
    // Keeps the freed block from merging with the rest of the pool, so its header remains where
    // the second free looks for it.
    void* pGuard = tlsf_alloc(mTlsf, 64);
    ASSERT_TRUE(pBlock && pGuard);
    tlsf_free(mTlsf, pBlock);
    // EXPECT_DEATH runs its statement in a child process, so the block here is still freed exactly
    // once when the realloc is tried.
    EXPECT_DEATH(tlsf_free(mTlsf, pBlock), "tlsf: tlsf_free: block already marked as free");
    EXPECT_DEATH(tlsf_realloc(mTlsf, pBlock, 100), "tlsf: tlsf_realloc: block already marked as free");
}

// Corruptions of a used block's size word, with the check each one trips.
TEST_F(TlsfDeathTest, CorruptSizeWordStops) {
    Make(64 * 1024);
    char* pFirst = static_cast<char*>(tlsf_alloc(mTlsf, 64));
    char* pSecond = static_cast<char*>(tlsf_alloc(mTlsf, 64));
    void* pGuard = tlsf_alloc(mTlsf, 64);
    ASSERT_TRUE(pFirst && pSecond && pGuard);
    // The size word sits in the 8 bytes before the payload. Sizes are multiples of 8, which leaves
    // the low bits for flags: 1 marks this block as free, 2 the one before it.
    size_t* pSecondSize = reinterpret_cast<size_t*>(pSecond - 8);
    // While the earlier block is free, this word holds the pointer back to it; while that block is
    // in use, the word is ordinary payload.
    void** pSecondPrev = reinterpret_cast<void**>(pSecond - 16); // last word of the first payload

    // Each corruption happens in a child process, so the next case starts again from intact
    // headers.
    EXPECT_DEATH(
        {
            *pSecondSize |= 2; // claims a free predecessor
            *pSecondPrev = nullptr;
            tlsf_free(mTlsf, pSecond);
        },
        "tlsf: block_merge_prev: prev physical block can't be null");
    // A block is addressed from 16 bytes before its payload, so this is a real block whose own
    // free bit is clear, which contradicts the flag.
    EXPECT_DEATH(
        {
            *pSecondSize |= 2;
            *pSecondPrev = pFirst - 16; // the first block, which is in use
            tlsf_free(mTlsf, pSecond);
        },
        "tlsf: block_merge_prev: prev block is not free though marked as such");
    // A size of 0 marks the end of the pool, so there is no next block to step to. The parentheses
    // are escaped because the expected text is a regular expression.
    EXPECT_DEATH(
        {
            *pSecondSize = 0; // looks like the pool's end
            tlsf_free(mTlsf, pSecond);
        },
        "tlsf: block_next: !block_is_last\\(block\\)");
    // Sets the block's own free bit, which makes a first free look like a second one.
    EXPECT_DEATH(
        {
            *pSecondSize |= 1;
            tlsf_free(mTlsf, pSecond);
        },
        "block already marked as free");
}

// ---- random runs against a shadow model ----

struct ShadowBlock {
    // The size asked for, not the rounded one, so the checks stay within the bytes the caller was
    // promised.
    size_t mRequested;
    uint8_t mFill;
};

TEST(TlsfHeapTest, RandomRunsMatchAShadowModel) {
    // Fixed seeds make a failing run repeatable from the seed and step in its message.
    for (uint32_t seed : {1u, 2u, 3u}) {
        Region region(256 * 1024);
        TlsfHeap heap;
        ASSERT_TRUE(heap.Initialize(-1, region.Begin(), region.End()));
        std::mt19937 random(seed);
        // Ordered by address, which lets the overlap check compare each block with the one before
        // it.
        std::map<char*, ShadowBlock> live;
        uint64_t expectedUsed = 8;

        auto verify = [&](char* pBlock, const ShadowBlock& shadow) {
            for (size_t i = 0; i < shadow.mRequested; ++i) {
                if (uint8_t(pBlock[i]) != shadow.mFill)
                    return false;
            }
            return true;
        };
        for (int step = 0; step < 4000; ++step) {
            int action = int(random() % 3);
            // About one size in four goes up to 19999 and the rest stay under 300, so large blocks
            // break up the pool between small ones. Zero can come up in both cases.
            size_t size = random() % 4 == 0 ? random() % 20000 : random() % 300;
            if (action == 0 || live.empty()) {
                char* pBlock = static_cast<char*>(heap.Alloc(size));
                // Null means a size of 0 or no room left; the model has nothing to record in
                // either case.
                if (!pBlock)
                    continue;
                ASSERT_NE(size, 0u);
                ASSERT_TRUE(heap.Contains(pBlock) && heap.Contains(pBlock + size - 1));
                ASSERT_GE(tlsf_usable_size(pBlock), size);
                uint8_t fill = uint8_t(random());
                memset(pBlock, fill, size);
                live[pBlock] = {size, fill};
                expectedUsed += tlsf_usable_size(pBlock) + 16;
            } else {
                auto it = live.begin();
                std::advance(it, random() % live.size());
                ASSERT_TRUE(verify(it->first, it->second)) << "seed " << seed << " step " << step;
                // Taken off before the call, because the usable size cannot be read once the block
                // is freed or moved.
                expectedUsed -= tlsf_usable_size(it->first) + 16;
                if (action == 1) {
                    heap.Free(it->first);
                    live.erase(it);
                } else {
                    ShadowBlock shadow = it->second;
                    char* pOld = it->first;
                    char* pNew = static_cast<char*>(heap.Realloc(pOld, size));
                    // Null for a nonzero size is a failed realloc: the old block is still live, so
                    // its share goes back on the count and the model keeps its entry.
                    if (!pNew && size != 0) {
                        expectedUsed += tlsf_usable_size(pOld) + 16;
                        continue;
                    }
                    live.erase(it);
                    // Null for size 0 means the block was freed, and its entry is already gone.
                    if (!pNew)
                        continue;
                    // Only the smaller of the two sizes has to survive: going from 300 to 100 or
                    // from 100 to 300, 100 bytes are compared. The block is then refilled to its
                    // new size.
                    shadow.mRequested = std::min(shadow.mRequested, size);
                    ASSERT_TRUE(verify(pNew, shadow)) << "realloc lost bytes, seed " << seed << " step " << step;
                    shadow.mRequested = size;
                    memset(pNew, shadow.mFill, size);
                    live[pNew] = shadow;
                    expectedUsed += tlsf_usable_size(pNew) + 16;
                }
            }
            ASSERT_EQ(heap.GetUsed(), expectedUsed);
            ASSERT_TRUE(tlsf_check_pool(heap.GetHandle(), region.Begin() + kTlsfControlBytes)) << "step " << step;
            // No two live blocks overlap.
            char* pPreviousEnd = nullptr;
            for (auto& [pBlock, shadow] : live) {
                // Compares with the usable end, not the requested one, so rounded-up bytes may not
                // overlap either. The null start lets the first block pass.
                ASSERT_GE(pBlock, pPreviousEnd);
                pPreviousEnd = pBlock + tlsf_usable_size(pBlock);
            }
        }
        // Frees without erasing from the map, so the loop's iterator stays valid.
        for (auto& [pBlock, shadow] : live)
            heap.Free(pBlock);
        EXPECT_EQ(heap.GetUsed(), 8u);
        // Everything coalesced back into one block spanning the pool (good fit
        // serves a request a list below the block's own size).
        size_t whole = region.Size() - kTlsfControlBytes - kTlsfPoolOverhead;
        // Asks for about 15/16 of the payload, since a request for the full size would be looked
        // up in a list above the one holding the block.
        void* pMost = heap.Alloc(whole - whole / 16);
        // The pool's first payload address shows that no fragment was left in front.
        EXPECT_EQ(pMost, region.Begin() + kTlsfControlBytes + 8) << "seed " << seed;
    }
}

// The size-class pool: slabs from the source it is given, blocks handed out again, slabs with no
// block in use given back on request, and frees checked against the classes in checked builds.

#include "script/vm/VmBlockPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A slab source that counts what is out and refuses once its allowance is spent.
struct CountedSource {
    static inline int sOut = 0;
    static inline int sLeft = 0;
    static void* Take(size_t bytes) {
        if (sLeft == 0)
            return nullptr;
        --sLeft;
        ++sOut;
        return malloc(bytes);
    }
    static void Give(void* slab) {
        --sOut;
        free(slab);
    }
};

class VmBlockPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        CountedSource::sOut = 0;
        CountedSource::sLeft = 1000;
    }
    void TearDown() override { EXPECT_EQ(CountedSource::sOut, 0) << "the pool's death gives every slab back"; }
};

void FillBytes(void* p, size_t n, unsigned char seed) { memset(p, seed, n); }

bool HoldsBytes(const void* p, size_t n, unsigned char seed) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i] != seed)
            return false;
    return true;
}

// Takes blocks of the size until the pool has taken that many more slabs.
std::vector<void*> TakeSlabsWorth(VmBlockPool& pool, size_t size, int slabs) {
    std::vector<void*> blocks;
    const int until = CountedSource::sOut + slabs;
    for (;;) {
        void* block = pool.Take(size);
        if (CountedSource::sOut > until) {
            pool.Give(block, size); // the first of the next slab: that slab stays out, holding nothing
            return blocks;
        }
        blocks.push_back(block);
    }
}

// The pool's slabs come from the source it is given and go back to it when the pool dies; a source
// that has nothing more makes Take answer null, and blocks already handed out stay good.
TEST_F(VmBlockPoolTest, TakesSlabsFromItsSourceAndGivesThemBackWhenItDies) {
    CountedSource::sLeft = 1;
    {
        VmBlockPool pool(&CountedSource::Take, &CountedSource::Give);
        std::vector<void*> blocks;
        void* block = nullptr;
        while ((block = pool.Take(256)) != nullptr) {
            FillBytes(block, 256, static_cast<unsigned char>(blocks.size()));
            blocks.push_back(block);
        }
        EXPECT_EQ(CountedSource::sOut, 1);
        EXPECT_EQ(pool.GetSlabBytes(), blocks.size() * 256) << "one slab, all of it blocks";
        for (size_t i = 0; i < blocks.size(); ++i)
            EXPECT_TRUE(HoldsBytes(blocks[i], 256, static_cast<unsigned char>(i))) << i;
        pool.Give(blocks.back(), 256);
        EXPECT_EQ(pool.Take(241), blocks.back()) << "a freed block serves its class without a slab";
    }
}

// Slabs of two classes, one block still in use in one slab: the release gives back every other
// slab, the block in use keeps its bytes, no block of a slab given back is handed out again, and the
// classes carry on with new slabs; a source that refuses then leaves Take to the blocks still listed.
TEST_F(VmBlockPoolTest, ReleaseGivesBackEverySlabWithNoBlockInUse) {
    VmBlockPool pool(&CountedSource::Take, &CountedSource::Give);
    std::vector<void*> mid = TakeSlabsWorth(pool, 320, 3);
    std::vector<void*> small = TakeSlabsWorth(pool, 48, 2);
    ASSERT_EQ(CountedSource::sOut, 7);
    void* kept = mid[mid.size() / 2];
    FillBytes(kept, 320, 0xA5);
    for (void* block : mid)
        if (block != kept)
            pool.Give(block, 320);
    for (void* block : small)
        pool.Give(block, 48);

    EXPECT_EQ(pool.ReleaseFreeSlabs(), 6 * VmBlockPool::kSlabBytes);
    EXPECT_EQ(CountedSource::sOut, 1);
    EXPECT_EQ(pool.GetSlabBytes(), VmBlockPool::kSlabBytes);
    EXPECT_TRUE(HoldsBytes(kept, 320, 0xA5));
    EXPECT_EQ(pool.ReleaseFreeSlabs(), 0u) << "nothing more to give back";

    // The kept slab's other blocks serve first; then the class takes a new slab.
    std::vector<void*> again;
    while (CountedSource::sOut == 1)
        again.push_back(pool.Take(320));
    EXPECT_EQ(again.size(), VmBlockPool::kSlabBytes / 320);
    for (void* block : again) {
        EXPECT_NE(block, kept);
        EXPECT_TRUE(pool.IsCarvedBlock(block, 320));
        FillBytes(block, 320, 0x3C);
    }
    EXPECT_TRUE(HoldsBytes(kept, 320, 0xA5));
    void* small48 = pool.Take(48);
    ASSERT_NE(small48, nullptr) << "a class whose slabs all went back takes a new one";
    EXPECT_EQ(CountedSource::sOut, 3);

    CountedSource::sLeft = 0;
    pool.Give(again.back(), 320);
    EXPECT_EQ(pool.Take(320), again.back()) << "a listed block needs no slab";
    while (void* block = pool.Take(48))
        FillBytes(block, 48, 1); // the rest of the 48-byte slab
    EXPECT_EQ(pool.Take(48), nullptr) << "no listed block and no slab to be had";
}

// The invariant the release rests on: the pool knows which blocks it carved, and of which class.
TEST_F(VmBlockPoolTest, KnowsWhichBlocksItCarvedAndOfWhichClass) {
    VmBlockPool pool(&CountedSource::Take, &CountedSource::Give);
    char* first = static_cast<char*>(pool.Take(320));
    char* second = static_cast<char*>(pool.Take(320));
    void* outside = malloc(320);
    const struct {
        const void* mBlock;
        size_t mClassBytes;
        bool mCarved;
    } kCases[] = {
        {first, 320, true},         {second, 320, true}, {first, 48, false}, // another class
        {second + 320, 320, false},                                          // not carved yet
        {first + 160, 320, false},                                           // inside a block
        {outside, 320, false},                                               // not the pool's
    };
    for (const auto& c : kCases)
        EXPECT_EQ(pool.IsCarvedBlock(c.mBlock, c.mClassBytes), c.mCarved)
            << static_cast<const char*>(c.mBlock) - first << " bytes on, class " << c.mClassBytes;
    free(outside);
}

#ifdef QV_ASSERTS_ACTIVE

// A block freed with a size of another class would go on that class's list and be handed out twice:
// checked builds stop at the free.
TEST(VmBlockPoolDeathTest, AFreeThatIsNotABlockOfItsClassStops) {
    VmBlockPool pool;
    char* block = static_cast<char*>(pool.Take(320));
    EXPECT_DEATH(pool.Give(block, 100), "assertion failed: IsCarvedBlock");
    EXPECT_DEATH(pool.Give(block + 320, 320), "assertion failed: IsCarvedBlock") << "not carved yet";
    pool.Give(block, 310);
    EXPECT_EQ(pool.Take(320), block) << "a size of the same class frees the block";
}

#endif

} // namespace

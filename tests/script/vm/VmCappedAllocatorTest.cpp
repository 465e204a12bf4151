// The tool allocator's small-block pool: blocks keep their bytes as they move
// between size classes and the C heap, freed blocks are handed out again, the
// byte figures and the cap behave as without the pool, and a script state
// runs on it from creation to close.

#include "VmTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

void* Alloc(VmCappedAllocator& a, void* p, size_t oldSize, size_t newSize) {
    return VmCappedAlloc(&a, p, oldSize, newSize);
}

void Fill(void* p, size_t n, unsigned char seed) {
    auto* b = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>(seed + i);
}

// Gives blocks back with the sizes they hold and checks nothing stays counted.
void FreeAllAndExpectNoneInUse(VmCappedAllocator& a, std::initializer_list<std::pair<void*, size_t>> blocks) {
    for (const auto& [p, size] : blocks)
        Alloc(a, p, size, 0);
    EXPECT_EQ(a.mInUse, 0u);
}

bool Holds(const void* p, size_t n, unsigned char seed) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i] != static_cast<unsigned char>(seed + i))
            return false;
    return true;
}

} // namespace

TEST(VmCappedAllocatorTest, ResizesKeepTheBytesAcrossClassesAndThePoolLimit) {
    struct Step {
        size_t mFrom, mTo;
    };
    // Within one class, to another class, out of the pool, back into it, and
    // between two C-heap sizes.
    const Step steps[] = {{1, 16},    {16, 17}, {17, 256}, {256, 257},  {257, 4096},
                          {4096, 40}, {40, 8},  {8, 1000}, {1000, 300}, {300, 255}};
    VmCappedAllocator a;
    VmCappedAllocatorUsePool(&a);
    void* p = Alloc(a, nullptr, 0, steps[0].mFrom);
    ASSERT_NE(p, nullptr);
    Fill(p, steps[0].mFrom, 7);
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.mFrom << " -> " << s.mTo);
        p = Alloc(a, p, s.mFrom, s.mTo);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_TRUE(Holds(p, s.mFrom < s.mTo ? s.mFrom : s.mTo, 7));
        Fill(p, s.mTo, 7);
        EXPECT_EQ(a.mInUse, s.mTo);
    }
    EXPECT_EQ(a.mPeak, 4096u);
    EXPECT_EQ(Alloc(a, p, 255, 0), nullptr);
    EXPECT_EQ(a.mInUse, 0u);
}

TEST(VmCappedAllocatorTest, FreedBlocksAreHandedOutAgainByClass) {
    VmCappedAllocator a;
    VmCappedAllocatorUsePool(&a);
    void* x = Alloc(a, nullptr, 0, 40);
    void* y = Alloc(a, nullptr, 0, 40);
    void* z = Alloc(a, nullptr, 0, 100);
    ASSERT_TRUE(x != nullptr && y != nullptr && z != nullptr);
    EXPECT_NE(x, y);
    Alloc(a, x, 40, 0);
    Alloc(a, z, 100, 0);
    EXPECT_EQ(Alloc(a, nullptr, 0, 33), x) << "33 and 40 bytes share a class";
    EXPECT_EQ(Alloc(a, nullptr, 0, 97), z);
    void* w = Alloc(a, nullptr, 0, 48); // same class, nothing free: a new block
    EXPECT_TRUE(w != x && w != y && w != z);
    // Many blocks outgrow one slab and stay distinct and writable.
    std::vector<void*> blocks;
    for (int i = 0; i < 5000; i++) {
        void* b = Alloc(a, nullptr, 0, 200);
        ASSERT_NE(b, nullptr);
        Fill(b, 200, static_cast<unsigned char>(i));
        blocks.push_back(b);
    }
    for (int i = 0; i < 5000; i++)
        EXPECT_TRUE(Holds(blocks[i], 200, static_cast<unsigned char>(i))) << i;
    for (void* b : blocks)
        Alloc(a, b, 200, 0);
    FreeAllAndExpectNoneInUse(a, {{x, 33}, {y, 40}, {z, 97}, {w, 48}});
}

TEST(VmCappedAllocatorTest, CapAndFailureCountWorkWithThePool) {
    VmCappedAllocator a;
    VmCappedAllocatorUsePool(&a);
    a.mCap = 100;
    void* p = Alloc(a, nullptr, 0, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Alloc(a, nullptr, 0, 64), nullptr) << "over the cap";
    EXPECT_EQ(Alloc(a, p, 64, 101), nullptr);
    EXPECT_EQ(a.mInUse, 64u);
    void* q = Alloc(a, p, 64, 30); // shrinking is never refused
    ASSERT_NE(q, nullptr);
    a.mCap = 0;
    a.mFailAt = a.mGrowCount + 2;
    void* r = Alloc(a, nullptr, 0, 16);
    EXPECT_NE(r, nullptr);
    EXPECT_EQ(Alloc(a, nullptr, 0, 16), nullptr) << "the chosen request fails";
    FreeAllAndExpectNoneInUse(a, {{q, 30}, {r, 16}});
}

TEST(VmCappedAllocatorTest, AScriptStateRunsAndClosesOnThePool) {
    VmCappedAllocator a;
    VmCappedAllocatorUsePool(&a);
    lua_State* L = lua_newstate(VmCappedAlloc, &a);
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    const char* script = "local keep, s = {}, 0\n"
                         "for i = 1, 20000 do\n"
                         "  local t = {i, tostring(i), {x = i}}\n"
                         "  if i % 100 == 0 then keep[#keep + 1] = t end\n"
                         "  s = (s + #t[2] + t[3].x) % 65521\n"
                         "end\n"
                         "collectgarbage()\n"
                         "return s + #keep";
    ASSERT_EQ(luaL_loadstring(L, script), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    // Sum over i of (digits of i) + i, mod 65521, plus the 200 kept tables.
    double expected = 0;
    for (int i = 1; i <= 20000; i++)
        expected = static_cast<double>(static_cast<long>(expected + static_cast<double>(std::to_string(i).size()) + i) %
                                       65521);
    EXPECT_EQ(lua_tonumber(L, -1), expected + 200);
    EXPECT_TRUE(VmHeapIsConsistent(L, a));
    lua_close(L);
    EXPECT_EQ(a.mInUse, 0u);
}

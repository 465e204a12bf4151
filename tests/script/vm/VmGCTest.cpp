// The collector: weak tables, finalizers, closing, stack shrinking and the
// heap consistency walk under an aggressive collector. Every collector call of
// a test on the fixture's state is followed by the walk (VmTest::Gc).

#include "VmTestSupport.h"

namespace {

int gFinalized = 0;

int CountingFinalizer(lua_State*) {
    gFinalized++;
    return 0;
}

void PushFinalizable(lua_State* L, lua_CFunction gc) {
    lua_newuserdata(L, 8);
    lua_newtable(L);
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
}

TEST_F(VmTest, WeakTablesLoseCollectedEntriesButKeepStrings) {
    lua_newtable(L); // weak table at 1
    lua_newtable(L);
    lua_pushstring(L, "kv");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, 1);
    lua_newtable(L);
    lua_pushinteger(L, 1);
    lua_settable(L, 1); // [table] = 1
    lua_pushstring(L, "value-table");
    lua_newtable(L);
    lua_settable(L, 1); // ["value-table"] = table
    lua_pushstring(L, "s");
    lua_pushstring(L, "kept");
    lua_settable(L, 1); // ["s"] = "kept"
    lua_pushstring(L, "str");
    lua_rawseti(L, 1, 1); // [1] = "str"
    lua_newtable(L);      // a table kept alive from the stack, used as a key
    lua_pushvalue(L, -1);
    lua_pushstring(L, "alive");
    lua_settable(L, 1);
    Gc(LUA_GCCOLLECT, 0);
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        count++;
        lua_pop(L, 1);
    }
    EXPECT_EQ(count, 3); // "s", 1 and the live key
    lua_getfield(L, 1, "s");
    EXPECT_STREQ(lua_tostring(L, -1), "kept");
    lua_pop(L, 1);
    lua_rawgeti(L, 1, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "str");
    lua_settop(L, 0);
}

TEST_F(VmTest, FinalizerRunsOnce) {
    gFinalized = 0;
    PushFinalizable(L, CountingFinalizer);
    lua_pop(L, 1);
    Gc(LUA_GCCOLLECT, 0);
    EXPECT_EQ(gFinalized, 1);
    Gc(LUA_GCCOLLECT, 0);
    Gc(LUA_GCCOLLECT, 0);
    EXPECT_EQ(gFinalized, 1);
}

TEST_F(VmTest, RevivingFinalizerKeepsItsUserdata) {
    gFinalized = 0;
    PushFinalizable(L, [](lua_State* S) {
        gFinalized++;
        lua_pushvalue(S, 1);
        lua_setfield(S, LUA_REGISTRYINDEX, "revived");
        return 0;
    });
    void* payload = lua_touserdata(L, -1);
    *static_cast<int*>(payload) = 1234;
    lua_pop(L, 1);
    Gc(LUA_GCCOLLECT, 0);
    Gc(LUA_GCCOLLECT, 0);
    EXPECT_EQ(gFinalized, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "revived");
    ASSERT_EQ(lua_touserdata(L, -1), payload);
    EXPECT_EQ(*static_cast<int*>(payload), 1234);
    lua_pop(L, 1);
}

TEST(VmCloseTest, CloseRunsPendingFinalizersAlsoFromACoroutine) {
    for (bool fromCoroutine : {false, true}) {
        VmCappedAllocator a;
        lua_State* L = lua_newstate(VmCappedAlloc, &a);
        ASSERT_NE(L, nullptr);
        gFinalized = 0;
        PushFinalizable(L, CountingFinalizer);
        PushFinalizable(L, CountingFinalizer);
        lua_State* co = lua_newthread(L);
        lua_close(fromCoroutine ? co : L);
        EXPECT_EQ(gFinalized, 2);
        EXPECT_EQ(a.mInUse, 0u);
    }
}

TEST_F(VmTest, DeepStackShrinksAfterCollections) {
    ASSERT_EQ(lua_checkstack(L, 4000), 1);
    for (int i = 0; i < 4000; i++)
        lua_pushnil(L);
    int grown = L->mStackSize;
    EXPECT_GT(grown, 4000);
    lua_settop(L, 0);
    L->mpCi->mpTop = L->mpBase + LUA_MINSTACK;
    for (int i = 0; i < 8; i++)
        Gc(LUA_GCCOLLECT, 0);
    EXPECT_LT(L->mStackSize, grown / 8);
    EXPECT_LE(L->mStackSize, 4 * 90);
}

TEST_F(VmTest, HeapStaysConsistentUnderTinySteps) {
    Gc(LUA_GCSETPAUSE, 0);
    Gc(LUA_GCSETSTEPMUL, 1);
    lua_newtable(L);
    for (int round = 0; round < 200; round++) {
        lua_newtable(L);
        for (int i = 1; i <= 20; i++) {
            lua_pushfstring(L, "r%d-%d", round, i);
            lua_rawseti(L, -2, i);
        }
        lua_rawseti(L, 1, round % 17 + 1); // old entries become garbage
        PushFinalizable(L, CountingFinalizer);
        lua_pop(L, 1);
        Gc(LUA_GCSTEP, 0);
        ASSERT_FALSE(HasFailure()) << "round " << round;
    }
    lua_rawgeti(L, 1, 5);
    lua_rawgeti(L, -1, 20);
    EXPECT_NE(lua_tostring(L, -1), nullptr);
    lua_settop(L, 0);
    Gc(LUA_GCSETPAUSE, 200);
    Gc(LUA_GCSETSTEPMUL, 200);
}

// Steps the collector (one small step at a time) until it is in `state`; false if it never gets
// there within the bound. Each step is followed by the heap walk.
bool StepUntil(lua_State* L, const VmCappedAllocator& a, uint8_t state) {
    for (int i = 0; i < 100000; i++) {
        if (L->mpG->mGcState == state)
            return true;
        lua_gc(L, LUA_GCSTEP, 0);
        if (!VmHeapIsConsistent(L, a))
            return false;
    }
    return false;
}

// Tables made while the sweep is half-way through the root lists (new ones go in front of every
// list's cursor) are neither freed nor left marked by it, whether kept in a table, kept as weak
// keys or dropped; the weak keys go once dropped, over the next cycles.
TEST_F(VmTest, ObjectsMadeDuringTheSweepOutliveItAndWeakKeysGoLater) {
    Gc(LUA_GCSETSTEPMUL, 1); // a step sweeps one object of each list
    ASSERT_EQ(luaL_dostring(L, "kept, anchors, garbage = {}, {}, 0\n"
                               "weak = setmetatable({}, {__mode = 'k'})\n"
                               "for i = 1, 4000 do kept[i] = {i} end\n"
                               "for i = 1, 4000 do local dropped = {i} end"),
              0)
        << lua_tostring(L, -1);
    ASSERT_TRUE(StepUntil(L, mAlloc, eGcSweep));
    const char* duringSweep = "local n = #kept + 1\n"
                              "kept[n] = {n}\n"
                              "local key = {n}\n"
                              "anchors[n] = key\n"
                              "weak[key] = {n}\n"
                              "local dropped = {n}";
    int madeDuringSweep = 0;
    while (L->mpG->mGcState == eGcSweep) {
        ASSERT_EQ(luaL_dostring(L, duringSweep), 0) << lua_tostring(L, -1);
        madeDuringSweep++;
        Gc(LUA_GCSTEP, 0);
    }
    ASSERT_GT(madeDuringSweep, 50) << "the sweep took many steps";
    ASSERT_TRUE(StepUntil(L, mAlloc, eGcPause));
    const char* check = "local weakCount = 0\n"
                        "for k, v in pairs(weak) do\n"
                        "  if anchors[k[1]] ~= k or v[1] ~= k[1] then return -1 end\n"
                        "  weakCount = weakCount + 1\n"
                        "end\n"
                        "for i = 1, #kept do if kept[i][1] ~= i then return -2 end end\n"
                        "return weakCount";
    const auto weakEntries = [&] {
        EXPECT_EQ(luaL_dostring(L, check), 0) << lua_tostring(L, -1);
        const int count = static_cast<int>(lua_tointeger(L, -1));
        lua_settop(L, 0);
        return count;
    };
    EXPECT_EQ(weakEntries(), madeDuringSweep);
    Gc(LUA_GCCOLLECT, 0);
    EXPECT_EQ(weakEntries(), madeDuringSweep);
    ASSERT_EQ(luaL_dostring(L, "for i = 1, #kept, 2 do anchors[i] = nil end"), 0);
    Gc(LUA_GCCOLLECT, 0);
    Gc(LUA_GCCOLLECT, 0);
    EXPECT_EQ(weakEntries(), madeDuringSweep / 2); // the anchors left are at even places past 4000
    Gc(LUA_GCSETSTEPMUL, 200);
}

// Userdata all follow the main thread at the end of root list 0, which then runs far longer than
// the other lists: the sweep goes on with it alone until its end, so every dropped userdata is
// finalized and then freed.
TEST_F(VmTest, SweepFinishesTheLongestRootList) {
    Gc(LUA_GCCOLLECT, 0);
    const size_t baseline = mAlloc.mInUse;
    gFinalized = 0;
    for (int i = 0; i < 3000; i++) {
        PushFinalizable(L, CountingFinalizer);
        lua_pop(L, 1);
    }
    lua_newtable(L);
    lua_pop(L, 1);
    Gc(LUA_GCCOLLECT, 0);
    EXPECT_EQ(gFinalized, 3000);
    Gc(LUA_GCCOLLECT, 0);
    EXPECT_EQ(gFinalized, 3000);
    EXPECT_EQ(mAlloc.mInUse, baseline);
}

// A table is one 64-byte record plus its parts (16 bytes a slot, 40 a node), and the machine's byte
// count, which paces the collector, says the same as the allocator.
TEST_F(VmTest, TablesCountTheirRecordAndTheirParts) {
    Gc(LUA_GCSTOP, 0);
    ASSERT_EQ(lua_checkstack(L, 64), 1); // the stack grows before the counts are taken
    const struct {
        int mArray, mHash;
        size_t mBytes;
    } kCases[] = {{0, 0, 64}, {4, 0, 64 + 4 * 16}, {0, 3, 64 + 4 * 40}, {2, 1, 64 + 2 * 16 + 40}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.mArray << " slots, " << c.mHash << " keys");
        const size_t inUse = mAlloc.mInUse;
        const int countKb = lua_gc(L, LUA_GCCOUNT, 0), countB = lua_gc(L, LUA_GCCOUNTB, 0);
        for (int i = 0; i < 64; i++)
            lua_createtable(L, c.mArray, c.mHash);
        EXPECT_EQ(mAlloc.mInUse - inUse, 64 * c.mBytes);
        const int counted = (lua_gc(L, LUA_GCCOUNT, 0) - countKb) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0) - countB;
        EXPECT_EQ(counted, int(64 * c.mBytes));
        lua_settop(L, 0);
    }
    Gc(LUA_GCRESTART, 0);
}

// A closure's upvalue slots are filled after it is allocated; when taking an
// upvalue fails on the way, the half-made closure is garbage that is never
// traversed. Pooled blocks come back holding old bytes, so a slot read before
// it was filled would follow a stale pointer.
TEST(VmClosureMemoryTest, FailedUpvalueCreationLeavesACollectableHeap) {
    VmCappedAllocator a;
    VmCappedAllocatorUsePool(&a);
    lua_State* L = lua_newstate(VmCappedAlloc, &a);
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    const char* script = "local keep = {}\n"
                         "for i = 1, 8 do\n"
                         "  local a, b, c, d = i, {}, i * 2, 'x'\n"
                         "  keep[i] = function() return a + c + #b + #d end\n"
                         "end\n"
                         "local s = 0\n"
                         "for i = 1, #keep do s = s + keep[i]() end\n"
                         "return s";
    ASSERT_EQ(luaL_loadstring(L, script), 0) << lua_tostring(L, -1);
    int fn = lua_gettop(L);
    int memoryErrors = 0;
    for (long failAt = 1; failAt <= 120; failAt++) {
        lua_pushvalue(L, fn);
        a.mFailAt = a.mGrowCount + failAt;
        int status = lua_pcall(L, 0, 1, 0);
        a.mFailAt = 0;
        ASSERT_TRUE(status == 0 || status == LUA_ERRMEM) << "fail at " << failAt << ": " << lua_tostring(L, -1);
        if (status == 0)
            EXPECT_EQ(lua_tonumber(L, -1), 8 * 3 * 9 / 2 + 8) << "fail at " << failAt;
        else
            memoryErrors++;
        lua_pop(L, 1);
        lua_gc(L, LUA_GCCOLLECT, 0);
        ASSERT_TRUE(VmHeapIsConsistent(L, a)) << "fail at " << failAt;
    }
    EXPECT_GT(memoryErrors, 16) << "the failures reach closure and upvalue creation";
    lua_close(L);
    EXPECT_EQ(a.mInUse, 0u);
}

} // namespace

// The C interface and the auxiliary library.

#include "VmTestSupport.h"

#include <cmath>
#include <cstring>

namespace {

// Numbers are cut towards zero and text is converted first, so "3.9" gives 3. Values too large
// stop at INT64_MAX; NaN, tables and text that is no number give 0.
TEST_F(VmTest, IntegerConversions) {
    struct Case {
        void (*mPush)(lua_State*);
        lua_Integer mExpected;
    } cases[] = {
        {[](lua_State* S) { lua_pushnumber(S, -2.7f); }, -2},
        {[](lua_State* S) { lua_pushstring(S, "3.9"); }, 3},
        {[](lua_State* S) { lua_pushnumber(S, 1e30f); }, INT64_MAX},
        {[](lua_State* S) { lua_pushnumber(S, NAN); }, 0},
        {[](lua_State* S) { lua_newtable(S); }, 0},
        {[](lua_State* S) { lua_pushstring(S, "x"); }, 0},
    };
    for (const Case& c : cases) {
        c.mPush(L);
        EXPECT_EQ(lua_tointeger(L, -1), c.mExpected);
        lua_pop(L, 1);
    }
    // Numbers are stored as 32-bit floats, which hold every integer only up to 16777216. The next
    // one is rounded as it is pushed, so the integer read back differs too.
    lua_pushinteger(L, 16777217);
    EXPECT_EQ(lua_tonumber(L, -1), 16777216.0f);
    EXPECT_EQ(lua_tointeger(L, -1), 16777216);
    lua_pop(L, 1);
}

TEST_F(VmTest, StackOperations) {
    // A C function may use at most 8000 slots, and a refusal returns 0 without raising an error.
    EXPECT_EQ(lua_checkstack(L, 8001), 0);
    EXPECT_EQ(lua_checkstack(L, 100), 1);
    for (int i = 1; i <= 5; i++)
        lua_pushinteger(L, i);
    // A negative index counts from the top, so -2 drops one value and leaves 1 to 4.
    lua_settop(L, -2);
    EXPECT_EQ(lua_gettop(L), 4);
    lua_insert(L, 1); // 4 1 2 3
    EXPECT_EQ(lua_tointeger(L, 1), 4);
    lua_remove(L, 2); // 4 2 3
    EXPECT_EQ(lua_tointeger(L, 2), 2);
    lua_pushinteger(L, 9);
    lua_replace(L, 1); // 9 2 3
    EXPECT_EQ(lua_tointeger(L, 1), 9);
    // With three values on the stack, position 10 is empty. It reads as none, which is distinct
    // from nil.
    EXPECT_EQ(lua_type(L, 10), LUA_TNONE);
    EXPECT_STREQ(lua_typename(L, LUA_TNONE), "no value");
    lua_settop(L, 0);
    // Near the limit, a small request is refused as well.
    ASSERT_EQ(lua_checkstack(L, 7990), 1);
    for (int i = 0; i < 7990; i++)
        lua_pushnil(L);
    // 7990 slots are taken, and 11 more would make 8001.
    EXPECT_EQ(lua_checkstack(L, 11), 0);
    lua_settop(L, 0);
}

TEST_F(VmTest, CClosureUpvalueNames) {
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    lua_pushcclosure(
        L, [](lua_State*) { return 0; }, 2);
    // Upvalues of a C function have no names, so a valid index gives an empty string and pushes
    // the value, which must be popped.
    EXPECT_STREQ(lua_getupvalue(L, -1, 1), "");
    lua_pop(L, 1);
    EXPECT_STREQ(lua_getupvalue(L, -1, 2), "");
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_pop(L, 1);
    // Past the last upvalue the result is null and nothing is pushed, so no pop follows.
    EXPECT_EQ(lua_getupvalue(L, -1, 3), nullptr);
    lua_pushinteger(L, 7);
    // Takes the 7 off the stack, which puts the closure back on top for the next call.
    EXPECT_STREQ(lua_setupvalue(L, -2, 1), "");
    lua_getupvalue(L, -1, 1);
    EXPECT_EQ(lua_tointeger(L, -1), 7);
    lua_pop(L, 2);
}

// Lives outside the test because a lambda used as a C function cannot capture a local.
int gEqCalls = 0;

TEST_F(VmTest, EqualConsultsLeftTableOnly) {
    lua_newtable(L); // 1: t
    lua_newtable(L);
    lua_pushcfunction(L, [](lua_State* S) {
        gEqCalls++;
        EXPECT_EQ(lua_type(S, 1), LUA_TTABLE);
        EXPECT_STREQ(lua_tostring(S, 2), "x");
        lua_pushboolean(S, 1);
        return 1;
    });
    lua_setfield(L, -2, "__eq");
    lua_setmetatable(L, 1);
    lua_pushstring(L, "x"); // 2
    gEqCalls = 0;
    // The handler runs although the operands have different types, because the left one is a table
    // that has it.
    EXPECT_EQ(lua_equal(L, 1, 2), 1);
    EXPECT_EQ(gEqCalls, 1);
    // With the string on the left the table's handler is not asked, so the count stays at 1.
    EXPECT_EQ(lua_equal(L, 2, 1), 0);
    EXPECT_EQ(gEqCalls, 1);
    EXPECT_EQ(lua_rawequal(L, 1, 2), 0);
    // Position 5 holds nothing, and comparing with it gives 0 even though the left table has a
    // handler.
    EXPECT_EQ(lua_equal(L, 1, 5), 0);
    lua_pop(L, 2);
}

TEST_F(VmTest, GarbageCollectorControl) {
    int kb = lua_gc(L, LUA_GCCOUNT, 0);
    int rest = lua_gc(L, LUA_GCCOUNTB, 0);
    // The first count is in whole kilobytes and the second is the remaining bytes, so together
    // they give the exact total. Nothing may allocate between the two calls.
    EXPECT_EQ(size_t(kb) * 1024 + size_t(rest), L->mpG->mTotalBytes);
    // Setting returns the previous value, so the next line both restores 200 and shows that 150
    // had taken effect.
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 150), 200);
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 200), 150);
    EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 300), 200);
    lua_gc(L, LUA_GCSETSTEPMUL, 200);
    EXPECT_EQ(lua_gc(L, 99, 0), -1);
    int steps = 0;
    // A step returns nonzero once it completes a cycle. The bound keeps a collector that never
    // finishes from hanging the test.
    while (lua_gc(L, LUA_GCSTEP, 1) == 0 && steps < 100000)
        steps++;
    EXPECT_LT(steps, 100000);
    EXPECT_EQ(L->mpG->mGcState, eGcPause);
    lua_gc(L, LUA_GCSTOP, 0);
    // Stopping works by raising the threshold above the bytes in use, so allocation does not start
    // a step.
    EXPECT_GT(L->mpG->mThreshold, L->mpG->mTotalBytes);
    lua_gc(L, LUA_GCRESTART, 0);
    EXPECT_EQ(lua_gc(L, LUA_GCCOLLECT, 0), 0);
}

TEST_F(VmTest, ReferencesReuseFreedSlots) {
    lua_newtable(L);
    lua_pushnil(L);
    // A nil gets the fixed reference and no slot, so the table stays empty and the first real
    // reference below is 1.
    EXPECT_EQ(luaL_ref(L, 1), LUA_REFNIL);
    EXPECT_EQ(lua_objlen(L, 1), 0u);
    int refs[3];
    for (int& r : refs) {
        lua_pushstring(L, "v");
        r = luaL_ref(L, 1);
    }
    EXPECT_EQ(refs[0], 1);
    EXPECT_EQ(refs[2], 3);
    // Releasing either constant must do nothing; otherwise the slots handed out below would
    // differ.
    luaL_unref(L, 1, LUA_REFNIL);
    luaL_unref(L, 1, LUA_NOREF);
    // Freed slots are reused last in, first out. Slots 1 and 2 are freed in that order, so the
    // next references are 2, then 1, and after that a new slot, 4.
    luaL_unref(L, 1, refs[0]);
    luaL_unref(L, 1, refs[1]);
    lua_pushstring(L, "w");
    EXPECT_EQ(luaL_ref(L, 1), refs[1]);
    lua_pushstring(L, "w");
    EXPECT_EQ(luaL_ref(L, 1), refs[0]);
    lua_pushstring(L, "w");
    EXPECT_EQ(luaL_ref(L, 1), 4);
    lua_pop(L, 1);
}

TEST_F(VmTest, BufferBuildsLongStrings) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 0; i < 5000; i++)
        luaL_addchar(&b, static_cast<char>('a' + i % 26));
    // The buffer may keep pieces of its own on the stack, so the value to add must be on top, and
    // nothing else may be left there while the string is being built.
    lua_pushstring(L, "-tail");
    luaL_addvalue(&b);
    luaL_pushresult(&b);
    size_t len;
    const char* s = lua_tolstring(L, -1, &len);
    ASSERT_EQ(len, 5005u);
    EXPECT_EQ(s[0], 'a');
    EXPECT_EQ(s[4999], static_cast<char>('a' + 4999 % 26));
    EXPECT_EQ(std::string(s + 5000), "-tail");
    // Whatever the buffer kept on the stack has been joined into the one result.
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pop(L, 1);
    // The search text is taken literally, so the dot matches only a dot and is not a pattern.
    EXPECT_STREQ(luaL_gsub(L, "a.b.c", ".", "::"), "a::b::c");
    lua_pop(L, 1);
}

// The first three cases call an inner function from C. Such a call supplies no function name, so
// the messages say '?'. The comma expressions run the check and then return 0 results.
TEST_F(VmTest, ArgumentChecks) {
    struct Case {
        lua_CFunction mFn;
        const char* mMessage;
    } cases[] = {
        {[](lua_State* S) {
             lua_pushcfunction(S, [](lua_State* T) { return (luaL_checknumber(T, 1), 0); });
             lua_pushstring(S, "abc");
             lua_call(S, 1, 0);
             return 0;
         },
         "bad argument #1 to '?' (number expected, got string)"},
        {[](lua_State* S) {
             // One argument is passed and the second is checked. An explicit nil there would have
             // passed, since only absence fails.
             lua_pushcfunction(S, [](lua_State* T) { return (luaL_checkany(T, 2), 0); });
             lua_pushnil(S);
             lua_call(S, 1, 0);
             return 0;
         },
         "bad argument #2 to '?' (value expected)"},
        {[](lua_State* S) {
             lua_pushcfunction(S, [](lua_State* T) {
                 static const char* const kList[] = {"one", "two", nullptr};
                 return (luaL_checkoption(T, 1, nullptr, kList), 0);
             });
             lua_pushstring(S, "three");
             lua_call(S, 1, 0);
             return 0;
         },
         "bad argument #1 to '?' (invalid option 'three')"},
        {[](lua_State* S) { return luaL_error(S, "plain %s %d", "text", 5); }, "plain text 5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Protected(c.mFn), LUA_ERRRUN);
        EXPECT_EQ(mError, c.mMessage);
    }
    lua_pushstring(L, "10");
    EXPECT_EQ(luaL_checknumber(L, -1), 10.0f);
    lua_pop(L, 1);
    lua_pushnumber(L, 2.9f);
    lua_pushnumber(L, -2.9f);
    EXPECT_EQ(luaL_checkinteger(L, -2), 2);
    EXPECT_EQ(luaL_checkinteger(L, -1), -2);
    lua_pop(L, 2);
}

TEST_F(VmTest, RegistersDottedLibraryNames) {
    // Static, so that the lambdas below can use it without a capture.
    static const luaL_Reg kFns[] = {{"f", [](lua_State*) { return 0; }}, {nullptr, nullptr}};
    EXPECT_EQ(Protected([](lua_State* S) {
                  luaL_register(S, "a.b", kFns);
                  return 0;
              }),
              0);
    lua_getglobal(L, "a");
    lua_getfield(L, -1, "b");
    lua_getfield(L, -1, "f");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, "a.b");
    // The stack now holds a, b, f, _LOADED and the loaded entry, so -4 is the table reached
    // through the globals. Both routes must lead to the same table.
    EXPECT_TRUE(lua_rawequal(L, -1, -4));
    lua_settop(L, 0);
    // A number cannot hold the field b, so registering under this name has to fail and must not
    // overwrite the global.
    lua_pushnumber(L, 1);
    lua_setglobal(L, "n");
    EXPECT_EQ(Protected([](lua_State* S) {
                  luaL_register(S, "n.b", kFns);
                  return 0;
              }),
              LUA_ERRRUN);
    EXPECT_EQ(mError, "name conflict for module 'n.b'");
}

TEST_F(VmTest, FormatterConversions) {
    // The formatter knows only a few conversions; an unknown one such as %q is copied as it stands
    // and takes no argument.
    const char* s = lua_pushfstring(L, "%s|%d|%c|%%|%f|%q", "str", 42, 'z', 1.5);
    EXPECT_STREQ(s, "str|42|z|%|1.5|%q");
    lua_pop(L, 1);
    s = lua_pushfstring(L, "%s", static_cast<const char*>(nullptr));
    EXPECT_STREQ(s, "(null)");
    lua_pop(L, 1);
    lua_pushstring(L, "a");
    lua_pushnumber(L, 1);
    lua_pushstring(L, "b");
    lua_concat(L, 3);
    EXPECT_STREQ(lua_tostring(L, -1), "a1b");
    // Joining zero values pushes an empty string and consumes nothing, so two values have to be
    // popped at the end.
    lua_concat(L, 0);
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_pop(L, 2);
}

TEST_F(VmTest, BaseLibraryFunctionsFromC) {
    // select and tonumber called through the globals, as a binding would.
    lua_getglobal(L, "select");
    // A negative position counts from the end, so -1 selects the last argument.
    lua_pushinteger(L, -1);
    lua_pushstring(L, "a");
    lua_pushstring(L, "b");
    lua_call(L, 3, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "b");
    lua_pop(L, 1);
    struct Case {
        const char* mText;
        int mBase;
        bool mNil;
        // "ff" in base 16 is 15 * 16 + 15 = 255, and z is the highest digit of base 36, worth 35.
        // The digit 8 does not exist in base 8, so that case gives nil and no error.
        lua_Number mValue;
    } cases[] = {{"ff", 16, false, 255},
                 {"8", 8, true, 0},
                 {"16777217", 10, false, 16777216},
                 {"  12  ", 10, false, 12},
                 {"z", 36, false, 35}};
    for (const Case& c : cases) {
        lua_getglobal(L, "tonumber");
        lua_pushstring(L, c.mText);
        lua_pushinteger(L, c.mBase);
        lua_call(L, 2, 1);
        EXPECT_EQ(lua_isnil(L, -1), c.mNil) << c.mText;
        if (!c.mNil) {
            EXPECT_EQ(lua_tonumber(L, -1), c.mValue) << c.mText;
        }
        lua_pop(L, 1);
    }
    EXPECT_EQ(Protected([](lua_State* S) {
                  lua_getglobal(S, "tonumber");
                  lua_pushstring(S, "1");
                  // One past the highest base, 36. A bad base raises an error, while bad digits
                  // only give nil.
                  lua_pushinteger(S, 37);
                  lua_call(S, 2, 1);
                  return 0;
              }),
              LUA_ERRRUN);
    EXPECT_EQ(mError, "bad argument #2 to '?' (base out of range)");
    EXPECT_EQ(Protected([](lua_State* S) {
                  lua_getglobal(S, "select");
                  // Positions start at 1 or count back from -1, so 0 names no argument and raises
                  // an error.
                  lua_pushinteger(S, 0);
                  lua_call(S, 1, 1);
                  return 0;
              }),
              LUA_ERRRUN);
    EXPECT_EQ(mError, "bad argument #1 to '?' (index out of range)");
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_pushstring(L, "msg");
    lua_call(L, 1, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_pop(L, 2);
}

} // namespace

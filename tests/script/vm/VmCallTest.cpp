// Calls, errors, coroutines, the entry guard and allocation failure.

#include "VmTestSupport.h"

#include "script/vm/VmLibs.h"

namespace {

// Drives the call machinery through the C API: protected calls with a message handler, runaway C
// recursion, `__call`, yields and resumes, the guarded entry, and running out of memory. The
// fixture tests share the state `L` and clear its stack between steps, because they address
// handlers and threads by absolute index. The memory tests build their own state on a
// `VmCappedAllocator`, so they can check that closing it brings the bytes in use back to zero.
TEST_F(VmTest, NonFunctionErrorHandlerGivesErrorInErrorHandling) {
    lua_pushnumber(L, 1); // the "handler"
    lua_pushcfunction(L, [](lua_State* S) { return luaL_error(S, "boom"); });
    // The last argument is the handler's stack index: the number sits at 1, below the function.
    // Raising "boom" tries to call that number, which fails in turn, so the status is `LUA_ERRERR`
    // and the first message is lost.
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRERR);
    EXPECT_STREQ(lua_tostring(L, -1), "error in error handling");
    lua_settop(L, 0);
    // A function handler rewrites the message.
    lua_pushcfunction(L, [](lua_State* S) {
        lua_pushfstring(S, "handled: %s", lua_tostring(S, 1));
        return 1;
    });
    lua_pushcfunction(L, [](lua_State* S) { return luaL_error(S, "boom"); });
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "handled: boom");
    lua_settop(L, 0);
}

// Has no stopping condition: the nested `lua_call` goes deeper until the limit on C calls raises
// an error, so `return 0` is not reached.
int Reenter(lua_State* S) {
    lua_pushcfunction(S, Reenter);
    lua_call(S, 0, 0);
    return 0;
}

TEST_F(VmTest, CStackOverflow) {
    EXPECT_EQ(Protected(Reenter), LUA_ERRRUN);
    EXPECT_EQ(mError, "C stack overflow");
    // The error jumps past the nested calls without their returning, so the protected call has to
    // restore this count. Anything left over would shorten the depth open to later calls.
    EXPECT_EQ(L->mCCalls, 0);
    EXPECT_EQ(Protected([](lua_State*) { return 0; }), 0);
}

TEST_F(VmTest, CallingATableUsesItsCallMetamethod) {
    lua_newtable(L);
    lua_newtable(L);
    // The called table arrives as argument 1 and the caller's own arguments move up by one, so
    // "arg" is at index 2.
    lua_pushcfunction(L, [](lua_State* S) {
        lua_pushboolean(S, lua_istable(S, 1));
        lua_pushvalue(S, 2);
        return 2;
    });
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    lua_pushstring(L, "arg");
    lua_call(L, 1, 2);
    EXPECT_TRUE(lua_toboolean(L, -2));
    EXPECT_STREQ(lua_tostring(L, -1), "arg");
    lua_settop(L, 0);
    EXPECT_EQ(Protected([](lua_State* S) {
                  lua_pushnumber(S, 3);
                  lua_call(S, 0, 0);
                  return 0;
              }),
              LUA_ERRRUN);
    EXPECT_EQ(mError, "attempt to call a number value");
}

// The two values on top go to whoever resumes. The yield has to be the C function's return
// expression, since the function does not continue after it.
int YieldTwice(lua_State* S) { return lua_yield(S, 2); }

TEST_F(VmTest, CoroutineYieldAndResumeThroughCFunction) {
    lua_State* co = lua_newthread(L);
    lua_pushcfunction(co, [](lua_State* S) {
        lua_pushinteger(S, 1);
        lua_pushinteger(S, 2);
        return YieldTwice(S);
    });
    EXPECT_EQ(lua_resume(co, 0), LUA_YIELD);
    EXPECT_EQ(lua_gettop(co), 2);
    EXPECT_EQ(lua_tointeger(co, 2), 2);
    lua_settop(co, 0);
    lua_pushstring(co, "back");
    EXPECT_EQ(lua_resume(co, 1), 0); // the C function's results are the resume values
    EXPECT_EQ(lua_gettop(co), 1);
    EXPECT_STREQ(lua_tostring(co, 1), "back");
    lua_settop(co, 0);
    // Finished: the coroutine library sees it dead.
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "resume");
    // Index 1 of `L` still holds the thread pushed by `lua_newthread`. The library's resume
    // reports failure as false plus a message instead of raising, hence two results.
    lua_pushvalue(L, 1);
    lua_call(L, 1, 2);
    EXPECT_FALSE(lua_toboolean(L, -2));
    EXPECT_STREQ(lua_tostring(L, -1), "cannot resume dead coroutine");
    lua_settop(L, 0);
}

TEST_F(VmTest, CoroutineErrorsAndBoundaries) {
    // Yield through lua_call is refused.
    lua_State* co = lua_newthread(L);
    lua_pushcfunction(co, [](lua_State* S) {
        // This yield runs beneath `lua_call`, whose C frame cannot be suspended and continued
        // later, so it raises an error.
        lua_pushcfunction(S, [](lua_State* T) { return lua_yield(T, 0); });
        lua_call(S, 0, 0);
        return 0;
    });
    EXPECT_EQ(lua_resume(co, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(co, -1), "attempt to yield across metamethod/C-call boundary");
    // The error status stays on the thread, and that is why the next resume is refused.
    EXPECT_EQ(lua_status(co), LUA_ERRRUN);
    // A dead thread cannot be resumed again.
    EXPECT_EQ(lua_resume(co, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(co, -1), "cannot resume non-suspended coroutine");
    lua_settop(L, 0);

    // Resuming the running coroutine from inside itself.
    co = lua_newthread(L);
    lua_pushcfunction(co, [](lua_State* S) {
        lua_getglobal(S, "coroutine");
        lua_getfield(S, -1, "resume");
        lua_pushthread(S);
        lua_call(S, 1, 2);
        return 2;
    });
    // The outer resume succeeds: the refusal reaches the coroutine as ordinary return values,
    // false and the message.
    EXPECT_EQ(lua_resume(co, 0), 0);
    EXPECT_FALSE(lua_toboolean(co, -2));
    EXPECT_STREQ(lua_tostring(co, -1), "cannot resume running coroutine");
    lua_settop(L, 0);
}

// Globals because `lua_atpanic` takes a plain function pointer, so the handlers cannot capture a
// test's locals.
int gPanics = 0;
std::string gPanicMessage;

TEST_F(VmTest, EntryGuardReportsOnceAndKeepsTheStateUsable) {
    lua_atpanic(L, [](lua_State* S) {
        gPanics++;
        gPanicMessage = lua_tostring(S, -1);
        return 0;
    });
    gPanics = 0;
    lua_pushinteger(L, 5); // something below the guard
    int status = VmRunGuarded(
        L,
        [](lua_State* S, void*) {
            lua_pushstring(S, "junk");
            lua_pushcfunction(S, [](lua_State* T) { return luaL_error(T, "guarded failure"); });
            lua_call(S, 0, 0);
        },
        nullptr);
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_EQ(gPanics, 1);
    EXPECT_EQ(gPanicMessage, "guarded failure");
    // The guard cuts the stack back to its height on entry: "junk" and the error message are gone,
    // and the 5 below stays.
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tointeger(L, 1), 5);
    status = VmRunGuarded(
        L,
        [](lua_State* S, void*) {
            lua_pushcfunction(S, [](lua_State*) { return 0; });
            lua_call(S, 0, 0);
        },
        nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(gPanics, 1);
    lua_settop(L, 0);
}

// Touches many allocating paths in one run: libraries, strings, growing tables, userdata,
// concatenation and a full collection.
int SmallWorkload(lua_State* S) {
    luaL_openlibs(S);
    lua_newtable(S);
    for (int i = 1; i <= 200; i++) {
        lua_pushfstring(S, "item %d", i);
        lua_rawseti(S, -2, i);
    }
    for (int i = 0; i < 50; i++) {
        lua_pushfstring(S, "k%d", i);
        lua_newuserdata(S, 16);
        lua_settable(S, -3);
    }
    lua_getglobal(S, "tostring");
    lua_pushvalue(S, -2);
    lua_call(S, 1, 1);
    lua_pushstring(S, "x");
    lua_concat(S, 2);
    lua_gc(S, LUA_GCCOLLECT, 0);
    return 0;
}

TEST(VmMemoryTest, EveryAllocationFailureIsHandled) {
    int failures = 0;
    // Round k refuses the k-th growth request. A new allocator and state each time start the count
    // from zero, so successive rounds move the failure one request further along.
    for (long k = 1;; k++) {
        VmCappedAllocator a;
        a.mFailAt = k;
        lua_State* L = lua_newstate(VmCappedAlloc, &a);
        // While k falls within state creation there is no state to close, and the zero byte count
        // shows that the partly built one was released.
        if (L == nullptr) {
            EXPECT_EQ(a.mInUse, 0u) << "k=" << k;
            failures++;
            continue;
        }
        // Even pushing the function allocates: run everything under the guard.
        gPanicMessage.clear();
        lua_atpanic(L, [](lua_State* S) {
            gPanicMessage = lua_tostring(S, -1);
            return 0;
        });
        int status = VmRunGuarded(
            L,
            [](lua_State* S, void*) {
                lua_pushcfunction(S, SmallWorkload);
                lua_call(S, 0, 0);
            },
            nullptr);
        if (status != 0) {
            EXPECT_EQ(status, LUA_ERRMEM) << "k=" << k;
            EXPECT_EQ(gPanicMessage, "not enough memory");
            failures++;
        }
        EXPECT_EQ(lua_gettop(L), 0);
        EXPECT_TRUE(VmHeapIsConsistent(L, a)) << "k=" << k;
        // Fewer than k requests means that none was refused. If a full run made 500, round 501
        // would be the last.
        bool reached = a.mGrowCount < k;
        lua_close(L);
        EXPECT_EQ(a.mInUse, 0u) << "k=" << k;
        if (reached)
            break; // the k-th allocation never happened: all paths done
    }
    EXPECT_GT(failures, 10);
}

TEST(VmMemoryTest, ByteCapTurnsIntoMemoryErrors) {
    VmCappedAllocator a;
    lua_State* L = lua_newstate(VmCappedAlloc, &a);
    ASSERT_NE(L, nullptr);
    // Measured from what the new state already uses, so the script gets 64 KiB whatever creation
    // cost.
    a.mCap = a.mInUse + 64 * 1024;
    lua_pushcfunction(L, [](lua_State* S) {
        lua_newtable(S);
        for (int i = 1;; i++) {
            lua_pushfstring(S, "string number %d", i);
            lua_rawseti(S, -2, i);
        }
        return 0;
    });
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRMEM);
    EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
    lua_settop(L, 0);
    // The failed call left its table unreachable. Collecting it makes room under the cap, which is
    // still in force, for the next string.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_pushstring(L, "still works");
    EXPECT_STREQ(lua_tostring(L, -1), "still works");
    lua_close(L);
    EXPECT_EQ(a.mInUse, 0u);
}

} // namespace

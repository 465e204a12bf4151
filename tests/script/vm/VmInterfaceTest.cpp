// Remaining C-interface, auxiliary-library and debug-interface contracts:
// environments, per-type metatables, userdata checks, the file-loader seam,
// the library slots, stack levels and hooks.

#include "VmTestSupport.h"

#include "script/vm/VmLibs.h"

#include <cstring>

namespace {

// Calls the C interface directly on a state and compares return codes, stack contents and
// messages. Values are often addressed by absolute index, so the tests keep count of their pushes
// and empty the stack with lua_settop between steps. Code that raises an error runs through
// Protected or VmRunGuarded, which hand back a status; Protected also leaves the message in
// mError. Callbacks are plain function pointers and cannot capture, so those that must report
// write to namespace-scope variables, which each test resets first.
TEST_F(VmTest, EnvironmentsOfFunctionsThreadsAndUserdata) {
    lua_newtable(L);                                    // 1: env
    lua_pushcfunction(L, [](lua_State*) { return 0; }); // 2
    lua_pushvalue(L, 1);
    EXPECT_EQ(lua_setfenv(L, 2), 1);
    lua_getfenv(L, 2);
    EXPECT_TRUE(lua_rawequal(L, -1, 1));
    lua_pop(L, 1);
    lua_newuserdata(L, 4); // 3
    lua_pushvalue(L, 1);
    EXPECT_EQ(lua_setfenv(L, 3), 1);
    lua_getfenv(L, 3);
    EXPECT_TRUE(lua_rawequal(L, -1, 1));
    lua_pop(L, 1);
    lua_State* co = lua_newthread(L); // 4
    lua_pushvalue(L, 1);
    EXPECT_EQ(lua_setfenv(L, 4), 1);
    // Read on co, the globals index gives that thread's own environment. The value is moved to L
    // because lua_rawequal compares two slots of one stack.
    lua_pushvalue(co, LUA_GLOBALSINDEX);
    lua_xmove(co, L, 1);
    EXPECT_TRUE(lua_rawequal(L, -1, 1));
    lua_pop(L, 1);
    lua_pushnumber(L, 1); // 5
    lua_pushvalue(L, 1);
    EXPECT_EQ(lua_setfenv(L, 5), 0);
    // Slots 1 to 5 hold the environment, function, userdata, thread and number. The refused call
    // returned 0 yet still took its table, so there is no sixth slot.
    EXPECT_EQ(lua_gettop(L), 5); // the table is popped in every case
    lua_getfenv(L, 5);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    // Outside any function there is no environment to replace.
    EXPECT_EQ(Protected([](lua_State*) { return 0; }), 0);
    lua_newtable(L);
    // The environment index needs a running C function whose environment can be replaced. The
    // guarded callback has none, so lua_replace raises an error, which comes back as a status.
    EXPECT_EQ(VmRunGuarded(
                  L, [](lua_State* S, void*) { lua_replace(S, LUA_ENVIRONINDEX); }, nullptr),
              LUA_ERRRUN);
    lua_settop(L, 0);
}

TEST_F(VmTest, PerTypeMetatablesAndPointers) {
    lua_pushnumber(L, 3);
    EXPECT_EQ(lua_getmetatable(L, -1), 0);
    lua_newtable(L);
    lua_pushcfunction(L, [](lua_State* S) {
        lua_pushstring(S, "number meta");
        return 1;
    });
    lua_setfield(L, -2, "__index");
    // A number has no metatable of its own: setting one through the value 3 sets it for the whole
    // type, so the 7 pushed next finds it too.
    EXPECT_EQ(lua_setmetatable(L, -2), 1);
    lua_pushnumber(L, 7);
    EXPECT_EQ(lua_getmetatable(L, -1), 1); // shared by every number
    lua_pop(L, 1);
    lua_getfield(L, -1, "anything");
    EXPECT_STREQ(lua_tostring(L, -1), "number meta");
    lua_settop(L, 0);
    lua_pushnil(L);
    lua_pushnumber(L, 1);
    lua_pushnil(L);
    lua_setmetatable(L, -2); // clear it again
    EXPECT_EQ(lua_getmetatable(L, -1), 0);
    lua_settop(L, 0);

    lua_pushnumber(L, 12.5f);
    // The text of 12.5 has four characters. The length query stores that string in the slot, which
    // is why the type check after it sees a string.
    EXPECT_EQ(lua_objlen(L, -1), 4u); // converted to its text in place
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
    lua_newtable(L);
    EXPECT_NE(lua_topointer(L, -1), nullptr);
    lua_pushlightuserdata(L, &mError);
    EXPECT_EQ(lua_topointer(L, -1), &mError);
    EXPECT_EQ(lua_touserdata(L, -1), &mError);
    EXPECT_TRUE(lua_isuserdata(L, -1));
    EXPECT_EQ(lua_pushthread(L), 1);
    lua_State* co = lua_newthread(L);
    EXPECT_EQ(lua_pushthread(co), 0);
    EXPECT_EQ(lua_tothread(co, -1), co);
    lua_settop(L, 0);
}

TEST_F(VmTest, UserdataChecksAndMetafields) {
    EXPECT_EQ(luaL_newmetatable(L, "Thing"), 1);
    lua_pushstring(L, "thing");
    lua_setfield(L, -2, "__name_text");
    // The name is already registered, so the call returns 0 and pushes the existing table; slots
    // -1 and -2 are then the same table.
    EXPECT_EQ(luaL_newmetatable(L, "Thing"), 0);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    void* p = lua_newuserdata(L, 8);
    luaL_getmetatable(L, "Thing");
    lua_setmetatable(L, -2);
    EXPECT_EQ(luaL_checkudata(L, 1, "Thing"), p);
    EXPECT_EQ(luaL_getmetafield(L, 1, "__name_text"), 1);
    EXPECT_STREQ(lua_tostring(L, -1), "thing");
    lua_pop(L, 1);
    // A missing field returns 0 and pushes nothing, so there is nothing to pop and only the
    // userdata is left on the stack.
    EXPECT_EQ(luaL_getmetafield(L, 1, "absent"), 0);
    EXPECT_EQ(luaL_callmeta(L, 1, "absent"), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(Protected([](lua_State* S) {
                  lua_pushcfunction(S, [](lua_State* T) { return (luaL_checkudata(T, 1, "Thing"), 0); });
                  // This userdata has no metatable, so the check fails. Its checker is called from
                  // C, which gives the debug interface no name for it, hence the '?' in the
                  // message.
                  lua_newuserdata(S, 1);
                  lua_call(S, 1, 0);
                  return 0;
              }),
              LUA_ERRRUN);
    EXPECT_EQ(mError, "bad argument #1 to '?' (Thing expected, got userdata)");
    lua_settop(L, 0);
}

int gLoaderCalls = 0;

TEST_F(VmTest, FileLoaderSeam) {
    EXPECT_EQ(luaL_loadfile(L, "/nonexistent/dir/file.lua"), LUA_ERRFILE);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the system's own error text open.
    EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind("cannot read /nonexistent/dir/file.lua: ", 0), 0u);
    lua_pop(L, 1);
    EXPECT_EQ(luaL_loadfile(L, nullptr), LUA_ERRFILE);
    EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind("cannot read ", 0), 0u);
    lua_pop(L, 1);
    gLoaderCalls = 0;
    // A loader reports failure like luaL_loadfile itself: the message stays on the stack and the
    // status is returned.
    VmSetFileLoader([](lua_State* S, const char* name) {
        gLoaderCalls++;
        lua_pushfstring(S, "custom loader refused %s", name);
        return LUA_ERRFILE;
    });
    EXPECT_EQ(luaL_loadfile(L, "x.lua"), LUA_ERRFILE);
    EXPECT_STREQ(lua_tostring(L, -1), "custom loader refused x.lua");
    EXPECT_EQ(gLoaderCalls, 1);
    // The setter takes no state, so the loader would outlive this test and serve later ones if it
    // were left in place.
    VmSetFileLoader(nullptr);
    lua_settop(L, 0);
}

int gOpenerCalls = 0;
std::string gOpenerName;

TEST(VmLibrarySlotTest, OpenLibsRunsFilledSlotsInOrder) {
    VmCappedAllocator a;
    lua_State* L = lua_newstate(VmCappedAlloc, &a);
    ASSERT_NE(L, nullptr);
    gOpenerCalls = 0;
    lua_CFunction probe = [](lua_State* S) {
        gOpenerCalls++;
        // An opener receives its library's name as argument 1.
        gOpenerName = lua_tostring(S, 1);
        return 0;
    };
    VmSetLibraryOpener(6, probe); // the "math" slot
    luaL_openlibs(L);
    // The slots belong to the process, not to L, so the real opener goes back as soon as the probe
    // has run.
    VmSetLibraryOpener(6, luaopen_math);
    EXPECT_EQ(gOpenerCalls, 1);
    EXPECT_EQ(gOpenerName, "math");
    lua_getglobal(L, "_G");
    EXPECT_TRUE(lua_istable(L, -1));
    lua_getglobal(L, "debug");
    EXPECT_TRUE(lua_istable(L, -1));
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, "_G");
    // The four pushes were _G, debug, _LOADED and _LOADED._G, so -4 is the global table from the
    // first one.
    EXPECT_TRUE(lua_rawequal(L, -1, -4));
    lua_close(L);
    EXPECT_EQ(a.mInUse, 0u);
}

std::vector<std::string> gEvents;

TEST_F(VmTest, StackLevelsAndHooks) {
    lua_Debug ar;
    EXPECT_EQ(lua_getstack(L, 0, &ar), 0); // nothing runs
    EXPECT_EQ(Protected([](lua_State* S) {
                  lua_Debug d;
                  if (!lua_getstack(S, 0, &d))
                      return luaL_error(S, "no level 0");
                  lua_getinfo(S, "Sln", &d);
                  if (strcmp(d.what, "C") != 0 || d.currentline != -1 || d.linedefined != -1)
                      return luaL_error(S, "bad C info");
                  // Only the protected function is active, at level 0. Failed checks in here raise
                  // a Lua error so that the message reaches mError.
                  if (lua_getstack(S, 1, &d))
                      return luaL_error(S, "level 1 should be absent");
                  lua_pushcfunction(S, [](lua_State*) { return 0; });
                  // With '>' the function is taken from the top of the stack instead of from an
                  // active level.
                  lua_getinfo(S, ">Su", &d);
                  if (strcmp(d.short_src, "[C]") != 0 || d.nups != 0)
                      return luaL_error(S, "bad '>' info");
                  if (lua_getinfo(S, "Sz", &d) != 0)
                      return luaL_error(S, "bad option accepted");
                  return 0;
              }),
              0)
        << mError;
    gEvents.clear();
    lua_sethook(
        L,
        [](lua_State*, lua_Debug* d) {
            // Indexed by the event code, so the order must follow the LUA_HOOK constants, from
            // call at 0 to tail return at 4.
            static const char* const kNames[] = {"call", "return", "line", "count", "tail return"};
            gEvents.push_back(kNames[d->event]);
        },
        LUA_MASKCALL | LUA_MASKRET, 0);
    EXPECT_EQ(lua_gethookmask(L), LUA_MASKCALL | LUA_MASKRET);
    lua_pushcfunction(L, [](lua_State*) { return 0; });
    lua_call(L, 0, 0);
    // A null hook switches hooks off whatever the mask says, so the mask reads back as 0.
    lua_sethook(L, nullptr, LUA_MASKCALL, 0);
    EXPECT_EQ(lua_gethook(L), nullptr);
    EXPECT_EQ(lua_gethookmask(L), 0);
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[0], "call");
    EXPECT_EQ(gEvents[1], "return");
    // New threads copy the hook settings of their creator.
    lua_sethook(
        L, [](lua_State*, lua_Debug*) {}, LUA_MASKCOUNT, 7);
    lua_State* co = lua_newthread(L);
    EXPECT_EQ(lua_gethookmask(co), LUA_MASKCOUNT);
    EXPECT_EQ(lua_gethookcount(co), 7);
    lua_sethook(L, nullptr, 0, 0);
    lua_settop(L, 0);
}

TEST_F(VmTest, XmoveAndLevels) {
    lua_State* co = lua_newthread(L);
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    lua_xmove(L, co, 2);
    EXPECT_EQ(lua_gettop(co), 2);
    EXPECT_EQ(lua_tointeger(co, 2), 2);
    // Both numbers left L in their original order, and the thread object itself is what remains.
    EXPECT_EQ(lua_gettop(L), 1);
    lua_xmove(co, co, 1); // same thread: nothing happens
    EXPECT_EQ(lua_gettop(co), 2);
    // The nesting depth of C calls is set by hand to see lua_setlevel copy it to co; both go back
    // to 0 because no such calls are really running.
    L->mCCalls = 3;
    lua_setlevel(L, co);
    EXPECT_EQ(co->mCCalls, 3);
    L->mCCalls = 0;
    co->mCCalls = 0;
    EXPECT_EQ(lua_status(co), 0);
    lua_settop(L, 0);
}

} // namespace

/*
 * Drives the script manager through whole life cycles and checks what scripts see of it: error and
 * print output, startup globals, restarts and the binding of native functions. Most tests use the
 * fixture's running manager and read results through Execute, Global or the captured console. The
 * registry test needs no manager: it registers its own nodes and binds them into a bare state.
 * After a restart the fixture's L no longer names the live state, so code that follows one must go
 * through helpers that fetch the state anew.
 */
#include "ScriptTestFixture.h"

#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptMemory.h"
#include "script/vm/VmCappedAllocator.h"

namespace {

int ReturnsOne(lua_State* L) {
    lua_pushinteger(L, 1);
    return 1;
}

int ReturnsTwo(lua_State* L) {
    lua_pushinteger(L, 2);
    return 1;
}

TEST_F(ScriptTest, ErrorReportsAndReturns) {
    // Here error reports its text and returns, so the statements after it still run; under stock
    // Lua the chunk would end at the first call.
    EXPECT_EQ(Execute("error('x'); _ALERT('y', 5); return 'after'"), std::vector<std::string>{"after"});
    const CapturedLine* x = mConsole.Find("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->Category(), "ScriptError");
    EXPECT_EQ(x->mLevel, 0);
    EXPECT_TRUE(mConsole.Contains("y"));
    EXPECT_FALSE(mConsole.Contains("5")) << "numbers are not reported";
}

TEST_F(ScriptTest, PrintRunsValuesTogetherOnOneScriptOutputLine) {
    mConsole.Clear();
    // The values are joined without a separator, so the line reads "1table: ", an address that
    // differs between runs, then "nil". Only the fixed start and end are compared.
    Run("print(1, {}, nil)");
    ASSERT_EQ(mConsole.Count(), 1u);
    const CapturedLine& line = mConsole.Last();
    EXPECT_EQ(line.Category(), "ScriptOutput");
    EXPECT_EQ(line.mText.rfind("1table: ", 0), 0u) << line.mText;
    EXPECT_EQ(line.mText.substr(line.mText.size() - 3), "nil");
}

TEST_F(ScriptTest, FixupLua50ScriptRewritesBareGenericFor) {
    const struct {
        const char* mpInput;
        const char* mpExpected;
    } cases[] = {
        {"for k,v in t do x() end", "for k,v in pairs( t ) do x() end"},
        {"for k in a.b do end", "for k in pairs( a.b ) do end"},
        {"for i = 1, 3 do end", "for i = 1, 3 do end"},
        {"for k, v in pairs(t) do end", "for k, v in pairs(t) do end"},
        {"x = 1", "x = 1"},
    };
    // Only a generic for over a bare expression is wrapped in pairs. A numeric for, a loop that
    // already calls pairs and code without a loop must come back byte for byte. The pop keeps the
    // stack level between cases.
    for (const auto& c : cases) {
        lua_getglobal(L, "qvFixupLua50Script");
        lua_pushstring(L, c.mpInput);
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
        EXPECT_STREQ(lua_tostring(L, -1), c.mpExpected) << c.mpInput;
        lua_pop(L, 1);
    }
}

TEST_F(ScriptTest, StartupGlobalsFollowTheScheduledFlag) {
    EXPECT_EQ(Global("loaded"), "false");
    EXPECT_EQ(Global("sceneOpenedFromTool"), "false");
    SetFile(mHome, "boot.lua", "booted = loaded");
    ScheduleStartupScript(String("boot.lua"), true);
    // The update sets the flag before it runs the script, since boot.lua copies loaded into
    // booted. It also clears the schedule, so the script does not run again on the next frame.
    ScriptUpdate(0.0f);
    EXPECT_EQ(Global("booted"), "true");
    EXPECT_EQ(Global("loaded"), "true");
    EXPECT_TRUE(GetScheduledStartupScript().empty());
    ScheduleStartupScript(String("boot.lua"), false);
    ScriptUpdate(0.0f);
    EXPECT_EQ(Global("loaded"), "false");
}

TEST_F(ScriptTest, RestartLeavesNoThreadAndTheHeapCountAtItsBaseline) {
    ScriptManagerShutdown();
    // Taken with the manager shut down, so it holds no block of a live state and must be met
    // exactly after the last shutdown.
    const int32_t baseline = GetScriptHeapCount();
    ScriptManagerInitialize();
    // A string this long is beyond the 4095 bytes the small-block pool serves, so it shows in the
    // heap count.
    Execute("big = string.rep('x', 100000)");
    Execute("Sleep(10)");
    Execute("ThreadStart(function() Yield() end)");
    EXPECT_GT(GetScriptHeapCount(), baseline);
    // Threads that have finished, such as the one that called ThreadStart, must go first, or they
    // would be counted with the two waiting ones.
    RemoveDeadScriptThreads();
    EXPECT_EQ(ScriptObject::GetThreadList().GetCount(), 2) << "the sleeping and the yielded thread";
    ScriptManagerInitialize();
    EXPECT_EQ(ScriptObject::GetThreadList().GetCount(), 0);
    EXPECT_EQ(ScriptObject::GetReleasedList().GetCount(), 0);
    EXPECT_EQ(Global("big"), "nil") << "a restart loses every global";
    ScriptManagerShutdown();
    EXPECT_EQ(GetScriptHeapCount(), baseline);
    ScriptManagerInitialize();
}

TEST_F(ScriptTest, RestartRefusedWhileAScriptRuns) {
    // The restart is requested from inside a running script, whose state would be closed under it.
    // The manager must keep the same state and report the refusal.
    lua_register(L, "Restart", [](lua_State*) -> int {
        ScriptManagerInitialize();
        return 0;
    });
    lua_State* before = GetScriptState();
    Execute("Restart()");
    EXPECT_EQ(GetScriptState(), before);
    EXPECT_TRUE(mConsole.Contains("refused while a script runs"));
}

// Group order decides which of two bindings of one name wins, whatever order they registered in.
TEST(ScriptFunctionRegistryTest, GroupsBindInTableOrderAndNodesFromTheHead) {
    // The registry links these nodes themselves, so they are static and outlive the test.
    static ScriptFunctionNode sLate, sEarly, sFirstInGroup, sSecondInGroup;
    RegisterScriptFunction(sLate, eScriptGroupGameServices, &ReturnsTwo, "qvTestOrder");
    RegisterScriptFunction(sEarly, eScriptGroupActing, &ReturnsOne, "qvTestOrder");
    RegisterScriptFunction(sFirstInGroup, eScriptGroupMath, &ReturnsOne, "qvTestInGroup");
    RegisterScriptFunction(sSecondInGroup, eScriptGroupMath, &ReturnsTwo, "qvTestInGroup");
    RegisterScriptFunction(sSecondInGroup, eScriptGroupMath, &ReturnsTwo, "qvTestInGroup"); // again: nothing
    EXPECT_EQ(GetScriptFunctionGroup(eScriptGroupEmpty).mpHead, nullptr);

    // Declared before the state because lua_close still frees through it.
    VmCappedAllocator allocator;
    lua_State* L = lua_newstate(&VmCappedAlloc, &allocator);
    BindAllScriptFunctions(L);
    ASSERT_EQ(luaL_dostring(L, "return qvTestOrder(), qvTestInGroup()"), 0);
    EXPECT_EQ(lua_tointeger(L, -2), 2) << "the later group wins";
    EXPECT_EQ(lua_tointeger(L, -1), 1) << "within a group the first registered is bound last";
    lua_close(L);
}

} // namespace

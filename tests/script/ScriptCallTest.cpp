/*
 * Checks the ways C++ calls into Lua: running text, calling functions by name, by reference or as
 * table methods, and passing objects or input events. A call can run as a script thread, which may
 * sleep and outlive the call, or directly on the main stack. Failures come back as results with an
 * error text and don't reach the caller as Lua errors. The main stack must keep its height through
 * all of this.
 */
#include "ScriptTestFixture.h"

#include "meta/IntrinsicTypes.h"

namespace {

TEST_F(ScriptTest, ExecuteScriptStringResults) {
    // Text that doesn't compile gives the single value FAILED. Text that goes to sleep has
    // returned nothing yet, so its list is empty.
    const struct {
        const char* mpCode;
        std::vector<std::string> mExpected;
    } cases[] = {
        {"return (", {"FAILED"}},
        {"return 1, 'a'", {"1", "a"}},
        {"Sleep(1)", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Execute(c.mpCode), c.mExpected) << c.mpCode;
    // The sleeping text lives on; the others ended.
    RemoveDeadScriptThreads();
    ASSERT_EQ(ScriptObject::GetThreadList().GetCount(), 1);
    EXPECT_EQ(ScriptObject::GetThreadList().GetFirst()->GetThreadState(), ThreadData::eSleeping);
    // A run that fails leaves its error message as its one value.
    const std::vector<std::string> failed = Execute("local x = nil; return x.field");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].find("attempt to index"), std::string::npos) << failed[0];
}

TEST_F(ScriptTest, ExecuteScriptStringWithoutAStateGivesNothing) {
    ScriptManagerShutdown();
    // With no state the result is empty, which differs from the FAILED of text that doesn't
    // compile.
    EXPECT_TRUE(Execute("return 1").empty());
    ScriptManagerInitialize();
}

// Every call operation leaves the main stack where it found it, whether the function returns
// values, raises, or is missing, with calls run as threads or not.
TEST_F(ScriptTest, MainStackHeightUnchangedAfterManyCalls) {
    // The three functions cover a call that returns several values, one that raises by calling a
    // nil global, and a method that gets its table as self.
    Run("function f(...) return 1, 2, 3 end "
        "function bad() error_call_of_nil() end "
        "handler = { m = function(self, e) return e.code, e end }");
    const int32_t functionRef = ScriptRefGlobalFunction(String("f"));
    const int32_t badRef = ScriptRefGlobalFunction(String("bad"));
    lua_getglobal(L, "handler");
    // luaL_ref pops the table it stores, so the marker pushed next is the only value on the stack
    // when the height is taken.
    const int32_t tableRef = luaL_ref(L, LUA_GLOBALSINDEX);
    // The height alone would miss a call that pops one value too many and pushes another; the
    // marker, read again at the end, would not survive that.
    lua_pushstring(L, "keep me");
    const int32_t height = lua_gettop(L);
    ScriptInputEvent event;
    event.mCode = 7;
    event.mAgentName = String("nobody");
    for (bool threads : {true, false}) {
        SetScriptCallsAsThreads(threads);
        // A single leaked slot shows in the first round. Later rounds catch leaks that need a
        // build-up, such as many finished threads.
        for (int i = 0; i < 1000; ++i) {
            CallScriptFunction(String("f"));
            CallScriptFunction(String("bad"));
            CallScriptFunction(String("missing"));
            CallScriptFunctionDirect(String("f"));
            CallScriptFunctionDirect(String("bad"));
            CallScriptFunctionWithObjects(String("f"), nullptr, nullptr);
            CallScriptFunctionByRefWithString(functionRef, String("x"));
            CallScriptFunctionByRefWithString(badRef, String("x"));
            CallScriptFunctionWithInputEvent(functionRef, event);
            CallScriptMethodWithInputEvent(tableRef, "m", event);
            ScriptFunctionExists(String("f"));
            ExecuteScriptString(String("return 1, 2"));
            ExecuteScriptString(String("return ("));
            ASSERT_EQ(lua_gettop(L), height) << "round " << i << (threads ? " as threads" : " direct");
        }
        // Drops the threads that the first mode left behind before the next mode starts.
        RemoveDeadScriptThreads();
    }
    EXPECT_STREQ(lua_tostring(L, -1), "keep me");
    lua_settop(L, 0);
}

TEST_F(ScriptTest, ProtectedCallsHandBackTheirErrorText) {
    Run("function bad() error_call_of_nil() end");
    const ScriptCallResult result = CallScriptFunctionDirect(String("bad"));
    EXPECT_TRUE(result.mbFailed);
    EXPECT_NE(result.mError.find("error_call_of_nil"), std::string::npos) << result.mError.c_str();
    // A missing function also counts as a failure, and it is reported on the console as a script
    // error.
    const ScriptCallResult missing = CallScriptFunction(String("missing"));
    EXPECT_TRUE(missing.mbFailed);
    EXPECT_EQ(mConsole.Last().Category(), "ScriptError");
}

TEST_F(ScriptTest, CallsRunAsThreadsOnlyWhileTheSwitchIsOn) {
    // Sleep suspends only a script thread. The threaded call is still asleep on return, so after
    // can only have been set by the direct call.
    Run("function sleeper() Sleep(1); after = true end");
    const ScriptCallResult threaded = CallScriptFunction(String("sleeper"));
    ASSERT_TRUE(threaded.mThread);
    EXPECT_EQ(threaded.mThread->GetThreadState(), ThreadData::eSleeping);
    SetScriptCallsAsThreads(false);
    const ScriptCallResult direct = CallScriptFunction(String("sleeper"));
    EXPECT_FALSE(direct.mThread);
    EXPECT_EQ(Global("after"), "true") << "outside a thread Sleep returns at once";
}

TEST_F(ScriptTest, CallWithObjectsPassesOnlyTheObjectsThatExist) {
    Run("function take(...) count = select('#', ...); first = ... end");
    int value = 5;
    Ptr<ScriptObject> record = ScriptObject::GetOrCreate(&value, GetTypeDescription<int>());
    // The null object is left out and not passed as nil, so the function counts 1 argument and not
    // 2.
    CallScriptFunctionWithObjects(String("take"), nullptr, record.Get());
    EXPECT_EQ(Global("count"), "1");
    lua_getglobal(L, "first");
    record->PushTable(L);
    // A raw comparison ignores metamethods, so it holds only if the function received the very
    // table that belongs to the record.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    record->Release();
}

TEST_F(ScriptTest, RefGlobalFunctionOfNilIsZero) {
    Run("notAFunction = 5");
    EXPECT_EQ(ScriptRefGlobalFunction(String("absent")), 0);
    mConsole.Clear();
    // A global that isn't a function still gets a reference, with just a note in the script
    // output; only nil gives 0. A positive reference therefore doesn't prove that it can be
    // called, while ScriptFunctionExists does check the type.
    const int32_t ref = ScriptRefGlobalFunction(String("notAFunction"));
    EXPECT_GT(ref, 0);
    EXPECT_EQ(mConsole.Last().Category(), "ScriptOutput");
    EXPECT_TRUE(ScriptFunctionExists(String("print")));
    EXPECT_FALSE(ScriptFunctionExists(String("notAFunction")));
    EXPECT_FALSE(ScriptFunctionExists(String()));
}

TEST_F(ScriptTest, InputEventTableCarriesItsFields) {
    // The agent field is nil here although agentName is set, and joining nil to a string raises an
    // error in Lua, hence the tostring.
    Run("function onEvent(e) got = e.code .. ',' .. e.type .. ',' .. e.x .. ',' .. e.controller .. ',' .. "
        "tostring(e.agent) .. ',' .. e.agentName end");
    ScriptInputEvent event;
    event.mCode = 42;
    event.mType = 1;
    event.mX = 0.5f;
    event.mController = 2;
    event.mAgentName = String("hero");
    CallScriptFunctionWithInputEvent(ScriptRefGlobalFunction(String("onEvent")), event);
    EXPECT_EQ(Global("got"), "42,1,0.5,2,nil,hero");
}

} // namespace

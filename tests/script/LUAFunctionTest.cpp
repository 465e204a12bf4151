/*
 * Checks callbacks that hold a reference to a Lua function: what they pass, when two are equal,
 * and when they let go. A callback finds its function by name or takes it from the stack once, and
 * from then on uses the function itself and not the name. Weak tables and forced collections show
 * whether a reference is still held. The key variant reads its value from a property set and can
 * take itself off that set.
 */
#include "ScriptTestFixture.h"

#include "core/Callbacks/CallbackList.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "script/LUAFunction.h"

namespace {

TEST_F(ScriptTest, CallbackCallsItsFunctionWithTheValue) {
    Run("function cb(v) got = v end");
    LUAFunction callback(String("cb"));
    int value = 17;
    callback.Call(&value, GetTypeDescription<int>());
    EXPECT_EQ(Global("got"), "17");
}

TEST_F(ScriptTest, AfterARestartOldCallbacksDoNothing) {
    Run("function cb() calls = (calls or 0) + 1 end");
    LUAFunction callback(String("cb"));
    callback.Call(nullptr, nullptr);
    EXPECT_EQ(Global("calls"), "1");
    ScriptManagerInitialize();
    // The new state has a function of the same name, so a callback that looked its name up at each
    // call would run it. The count stays nil until SetFunctionName binds the callback again.
    Run("function cb() calls = (calls or 0) + 1 end");
    EXPECT_FALSE(callback.HasFunction());
    callback.Call(nullptr, nullptr);
    EXPECT_EQ(Global("calls"), "nil");
    callback.SetFunctionName(String("cb"));
    callback.Call(nullptr, nullptr);
    EXPECT_EQ(Global("calls"), "1");
}

TEST_F(ScriptTest, CallbacksOfOneFunctionAreEqual) {
    Run("function a() end function b() end");
    CallbackList list;
    CallbackListAddLuaFunction(list, String("a"));
    CallbackListAddLuaFunction(list, String("b"));
    CallbackListAddLuaFunction(list, String("a"));
    LUAFunction probe(String("a"));
    // Equality goes by the function referenced, so a separate probe finds the entry. Only one of
    // the two "a" entries is removed, leaving 3 - 1 = 2.
    EXPECT_TRUE(list.Remove(&probe));
    EXPECT_EQ(list.Count(), 2);
    LUAFunction other(String("b"));
    EXPECT_FALSE(probe.IsEqual(&other));
    LUAFunction none(String("absent"));
    EXPECT_FALSE(none.HasFunction()) << "a missing global gives no reference";
}

// A callback its list deletes (a removal, a cleared list) lets go of its function.
TEST_F(ScriptTest, DeletedCallbackReleasesItsFunction) {
    // Weak keys don't keep a function alive, so the entry goes once the global and every callback
    // have dropped it. Both ways out are covered: Remove for the first callback, the end of the
    // list's scope for the second.
    Run("watch = setmetatable({}, {__mode = 'k'}) function cb() end watch[cb] = true");
    {
        CallbackList list;
        ASSERT_TRUE(CallbackListAddLuaFunction(list, String("cb")));
        LUAFunction probe(String("cb"));
        EXPECT_TRUE(list.Remove(&probe));
        ASSERT_TRUE(CallbackListAddLuaFunction(list, String("cb")));
    }
    Run("cb = nil collectgarbage('collect') collectgarbage('collect') left = next(watch) ~= nil");
    EXPECT_EQ(Global("left"), "false");
}

TEST_F(ScriptTest, ReassignedGlobalKeepsTheReferencedFunction) {
    Run("function cb() which = 'first' end");
    LUAFunction callback(String("cb"));
    Run("function cb() which = 'second' end");
    callback.Call(nullptr, nullptr);
    EXPECT_EQ(Global("which"), "first");
}

TEST_F(ScriptTest, SetFunctionFromStackDropsTheOldReference) {
    Run("weak = setmetatable({}, {__mode = 'v'}) weak[1] = function() end");
    LUAFunction callback;
    lua_getglobal(L, "weak");
    lua_rawgeti(L, -1, 1);
    callback.SetFunctionFromStack(L, -1);
    // Clears the stack copies, which would otherwise keep the function alive and hide whether the
    // callback let go of it.
    lua_settop(L, 0);
    lua_getglobal(L, "print");
    callback.SetFunctionFromStack(L, -1);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Execute("return weak[1]"), std::vector<std::string>{"nil"});
}

TEST_F(ScriptTest, KeyCallbacksPassTheKeyAndItsCurrentValue) {
    Run("function onKey(k, v) got = v; isKey = (k == 'Speed') end");
    PropertySet set;
    set.SetKeyValue(Symbol("Speed"), 3);
    auto* callback = new LUAPropertyKeyCallback();
    callback->SetFunctionName(String("onKey"));
    callback->mKey = Symbol("Speed");
    callback->mpPropertySet = &set;
    // No value is passed in; the callback reads the current 3 from the set under its key.
    callback->Call(nullptr, nullptr);
    EXPECT_EQ(Global("got"), "3");
    EXPECT_EQ(Global("isKey"), "true");

    LUAPropertyKeyCallback otherKey;
    otherKey.SetFunctionName(String("onKey"));
    otherKey.mKey = Symbol("Other");
    otherKey.mpPropertySet = &set;
    EXPECT_FALSE(callback->IsEqual(&otherKey)) << "same function, different keys";
    EXPECT_TRUE(set.AddKeyCallback(Symbol("Speed"), callback));
    EXPECT_TRUE(set.HasKeyCallback(Symbol("Speed"), callback));
    // Has no function, just as the callback has none once cleared, so it would match one left on
    // the set. It also stands in for the callback, which is deleted by then and must not be used.
    LUAPropertyKeyCallback probe;
    probe.mKey = Symbol("Speed");
    probe.mpPropertySet = &set;
    callback->ClearFunction(); // drops its reference and takes itself off the set (deleted there)
    EXPECT_FALSE(set.HasKeyCallback(Symbol("Speed"), &probe));
}

} // namespace

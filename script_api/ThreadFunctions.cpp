// Binding group "script threads": starting threads, yielding and sleeping (the rows built so far:
// ThreadStart, Yield, Sleep).
#include "core/ConsoleGuards.h"
#include "core/FastTempAllocator.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptThreads.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

namespace {

ScriptFunctionNode sThreadStart;
ScriptFunctionNode sYield;
ScriptFunctionNode sSleep;

// ThreadStart(function, ...) -> the new thread's script object, or nil. The function runs at once,
// inside this call, until its first yield or its end.
int ThreadStart(lua_State* L) {
    if (!lua_isfunction(L, 1)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "ThreadStart: argument 1 is not a function");
        lua_settop(L, 0);
        return 0;
    }
    Ptr<ScriptObject> thread = StartScriptThread(L, 1);
    lua_settop(L, 0);
    if (thread)
        thread->PushTable(L);
    else
        lua_pushnil(L);
    return 1;
}

// Yield() -> nothing: the running thread waits for the next frame. Outside a thread it returns at
// once (with its arguments).
int Yield(lua_State* L) {
    ScriptObject* thread = LuaGetRunningThread(L);
    if (!FastTempAllocator::HasBuffer() || !thread)
        return lua_gettop(L);
    LuaReportNoSleep(thread, "Sleep");
    return ScriptYield(L);
}

// Sleep(seconds) -> nothing: the running thread sleeps that much game time (0 or less: until the next
// frame). Outside a thread it returns at once.
int Sleep(lua_State* L) {
    const float seconds = lua_tonumber(L, 1);
    ScriptObject* thread = LuaGetRunningThread(L);
    lua_settop(L, 0);
    if (!thread)
        return 0;
    LuaReportNoSleep(thread, "Sleep");
    thread->SleepForTime(seconds);
    return LuaYieldToSleep(L);
}

} // namespace

void RegisterThreadFunctions() {
    RegisterScriptFunction(sThreadStart, eScriptGroupThreads, &ThreadStart, "ThreadStart");
    RegisterScriptFunction(sYield, eScriptGroupThreads, &Yield, "Yield");
    RegisterScriptFunction(sSleep, eScriptGroupThreads, &Sleep, "Sleep");
}

// Binding group "script threads": starting threads, yielding and sleeping, putting other threads
// to sleep, waking and killing them, and asking for their state. A thread argument is a thread's
// script object; other script objects are not threads (a non-object is reported by the reader).
#include "core/ConsoleGuards.h"
#include "core/FastTempAllocator.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptThreads.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"

#include <cmath>

namespace {

// The thread of the script-object argument; null for nil, another kind of object, or a non-object
// (which the reader reports).
Ptr<ScriptObject> ThreadArg(lua_State* L, int32_t index) {
    Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, index);
    if (object && object->GetKind() != ScriptObject::eKindThread)
        object.Release();
    return object;
}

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
    LuaReportNoSleep(thread, "Yield");
    return ScriptYield(L);
}

// Sleep(seconds) -> nothing: the running thread sleeps that much game time (0 or less: until the next
// frame). Outside a thread it returns at once.
int Sleep(lua_State* L) {
    float seconds = lua_tonumber(L, 1);
    if (std::isnan(seconds))
        seconds = 0.0f; // a NaN would never count down to its end
    ScriptObject* thread = LuaGetRunningThread(L);
    lua_settop(L, 0);
    if (!thread)
        return 0;
    LuaReportNoSleep(thread, "Sleep");
    thread->SleepForTime(seconds);
    return LuaYieldToSleep(L);
}

// GetNumExecutingThreads() -> the count of threads on the manager's list (executing, sleeping, and
// dead ones not yet destroyed). Arguments come back in front of it.
int GetNumExecutingThreads(lua_State* L) {
    lua_pushinteger(L, ScriptObject::GetThreadList().GetCount());
    return lua_gettop(L);
}

// GetCurrentThread() -> the running thread's object; nil from the main chunk or an engine call.
// Arguments come back in front of it.
int GetCurrentThread(lua_State* L) {
    if (ScriptObject* thread = GetCurrentScriptThread())
        thread->PushTable(L);
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

// ThreadSleep(thread): an executing thread sleeps until woken; the caller does not yield (a thread
// that puts itself to sleep runs on to its next yield).
int ThreadSleep(lua_State* L) {
    Ptr<ScriptObject> thread = ThreadArg(L, 1);
    lua_settop(L, 0);
    if (thread) {
        LuaReportNoSleep(thread.Get(), "ThreadSleep");
        thread->BeginSleep();
    }
    return 0;
}

// ThreadWake(thread): ends one sleep of a sleeping thread; with none left it runs at once, inside
// this call, until its next yield.
int ThreadWake(lua_State* L) {
    Ptr<ScriptObject> thread = ThreadArg(L, 1);
    lua_settop(L, 0);
    if (thread)
        WakeScriptThread(thread.Get(), 0);
    return 0;
}

// ThreadSleepAll(), ThreadWakeAll(): no effect.
int ThreadNoEffect(lua_State*) { return 0; }

// ThreadKill(thread[, collectNow]): the thread ends its wait and is dead, never resumed again (the
// running one goes on to its next yield). With exactly (thread, true) the dead threads nothing
// holds are destroyed at once, else in the next frame.
int ThreadKill(lua_State* L) {
    const int32_t count = lua_gettop(L);
    if (count >= 1 && lua_isnil(L, 1))
        return 0;
    Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, 1);
    const bool collectNow = count == 2 && lua_toboolean(L, 2);
    lua_settop(L, 0);
    if (!object)
        return 0;
    if (object->GetKind() != ScriptObject::eKindThread) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "ThreadKill: the argument is not a thread");
        return 0;
    }
    object->SetThreadState(ThreadData::eDead);
    object.Release();
    if (collectNow) {
        RemoveDeadScriptThreads();
        lua_gc(L, LUA_GCSTEP, 0);
    }
    return 0;
}

// ThreadIsRunning(thread, ...) -> true when any argument is a thread not yet dead.
int ThreadIsRunning(lua_State* L) {
    const int32_t count = lua_gettop(L);
    bool running = false;
    for (int32_t i = 1; i <= count && !running; ++i) {
        Ptr<ScriptObject> thread = ThreadArg(L, i);
        running = thread && thread->GetThreadState() != ThreadData::eDead && thread->GetThreadState() != 0;
    }
    lua_settop(L, 0);
    lua_pushboolean(L, running);
    return 1;
}

// ThreadIsSleeping(thread) -> whether it is a sleeping thread.
int ThreadIsSleeping(lua_State* L) {
    Ptr<ScriptObject> thread = ThreadArg(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, thread && thread->GetThreadState() == ThreadData::eSleeping);
    return 1;
}

// ThreadAllowSleep(thread, allow): a thread not allowed to sleep reports each sleep (and sleeps).
int ThreadAllowSleep(lua_State* L) {
    Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, 1);
    const bool allow = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (object)
        object->SetFlag(ScriptObject::eNoSleep, !allow);
    return 0;
}

} // namespace

namespace thread_rows {

constexpr ScriptBindingRow kRows[] = {
    {"ThreadStart", &ThreadStart},
    {"GetNumExecutingThreads", &GetNumExecutingThreads},
    {"GetCurrentThread", &GetCurrentThread},
    {"Yield", &Yield},
    {"Sleep", &Sleep},
    {"ThreadSleep", &ThreadSleep},
    {"ThreadWake", &ThreadWake},
    {"ThreadSleepAll", &ThreadNoEffect},
    {"ThreadWakeAll", &ThreadNoEffect},
    {"ThreadKill", &ThreadKill},
    {"ThreadIsRunning", &ThreadIsRunning},
    {"ThreadIsSleeping", &ThreadIsSleeping},
    {"ThreadAllowSleep", &ThreadAllowSleep},
};

} // namespace thread_rows

void RegisterThreadFunctions() { RegisterScriptBindingTable<thread_rows::kRows>(eScriptGroupThreads); }

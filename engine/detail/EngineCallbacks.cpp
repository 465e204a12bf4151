/*
 * Keeps one script function per engine event in a table of owned slots. Setting a callback fills
 * its slot; the calls and the query only read it, so an event with no registration does nothing.
 */
#include "engine/detail/EngineCallbacks.h"

#include "script/LUAFunction.h"
#include "script/ScriptCalls.h"
#include "script/ScriptGuard.h"
#include "script/ScriptManager.h"
#include "script/vm/VmApi.h"

namespace {

LUAFunction* spCallbacks[kEngineCallbackCount] = {};

LUAFunction* GetOrCreate(EngineCallbackId id) {
    if (!spCallbacks[id])
        spCallbacks[id] = new LUAFunction();
    return spCallbacks[id];
}

} // namespace

void SetEngineCallback(EngineCallbackId id, const String& functionName) {
    if (LUAFunction* callback = GetOrCreate(id))
        callback->SetFunctionName(functionName);
}

void SetEngineCallbackFromStack(EngineCallbackId id, lua_State* L, int32_t index) {
    if (LUAFunction* callback = GetOrCreate(id))
        callback->SetFunctionFromStack(L, index);
}

void CallEngineCallback(EngineCallbackId id, void* argument, TypeDescription* type) {
    LUAFunction* callback = spCallbacks[id];
    if (callback && callback->HasFunction())
        callback->Call(argument, type);
}

void CallEngineCallbackWithoutArguments(EngineCallbackId id) {
    LUAFunction* callback = spCallbacks[id];
    lua_State* L = GetScriptState();
    if (!callback || !callback->HasFunction() || !L)
        return;
    const int32_t reference = callback->GetReference();
    // Taken before the guarded call and restored after it, so nothing the script leaves behind
    // stays on the stack.
    const int32_t height = lua_gettop(L);
    // The reference is an integer key in the globals table; the raw read bypasses metamethods and
    // leaves the function on top.
    ScriptGuard(L, [reference](lua_State* state) {
        lua_rawgeti(state, LUA_GLOBALSINDEX, reference);
        CallScriptFunctionAt(state, lua_gettop(state));
    });
    lua_settop(L, height);
}

bool HasEngineCallback(EngineCallbackId id) { return spCallbacks[id] && spCallbacks[id]->HasFunction(); }

void ResetEngineCallbacks() {
    // Bound by reference so the null reaches the slot; a later set then makes a new object.
    for (LUAFunction*& callback : spCallbacks) {
        delete callback;
        callback = nullptr;
    }
}

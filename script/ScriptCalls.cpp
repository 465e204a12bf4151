/*
 * Carries engine calls into the main script state and brings the outcome back as a
 * ScriptCallResult. A named call finds its function by raw lookup, a call by reference fetches it
 * from the table of globals; the arguments are then pushed above it, and the function's index goes
 * to CallScriptFunctionAt or ProtectedCallAt. Whatever lies above that index counts as an
 * argument, so the function has to be pushed first. The thread switch matters only to calls that
 * pass through CallScriptFunctionAt.
 */
#include "script/ScriptCalls.h"

#include "core/ConsoleGuards.h"
#include "script/ScriptGuard.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptThreads.h"
#include "script/vm/VmAux.h"

namespace {

// Read afresh by CallScriptFunctionAt, so a change takes effect with the next call.
bool sbCallsAsThreads = true;

// A negative index shifts as values are pushed, so it is fixed first: with five values on the
// stack, -1 becomes 5. Only real stack positions may be given, since a pseudo-index such as
// LUA_GLOBALSINDEX is negative too and would turn into a meaningless number.
int32_t AbsoluteIndex(lua_State* L, int32_t index) { return index < 0 ? lua_gettop(L) + index + 1 : index; }

// The raw read replaces the name with the value, so the stack grows by one, and no __index
// metamethod of the globals runs.
void PushRawGlobal(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
}

// Runs body(L, result) on the main state under the entry guard, then cuts the main stack back.
template <class Body>
ScriptCallResult CallOnMainState(Body&& body) {
    ScriptCallResult result;
    lua_State* L = GetScriptState();
    if (!L) {
        result.mbFailed = true;
        return result;
    }
    // Going back to this height also clears what a body left when it stopped halfway, such as the
    // non-function value of a failed lookup.
    const int32_t height = lua_gettop(L);
    if (ScriptGuard(L, [&body, &result](lua_State* state) { body(state, result); }) != 0)
        result.mbFailed = true;
    lua_settop(L, height);
    return result;
}

// Looks the function up and calls it with the values pushed by pushArguments.
template <class PushArguments>
ScriptCallResult CallNamed(const String& name, bool direct, PushArguments&& pushArguments) {
    return CallOnMainState([&](lua_State* L, ScriptCallResult& result) {
        int32_t index = 0;
        if (!LookUpScriptFunction(L, name.c_str(), &index)) {
            result.mbFailed = true;
            return;
        }
        pushArguments(L);
        if (direct)
            result.mbFailed = !ProtectedCallAt(L, index, &result.mError);
        else
            result = CallScriptFunctionAt(L, index);
    });
}

// Expects the value on top and the table right below it. The key is pushed last and moved under
// the value, because lua_settable wants key, then value; it pops both and the table is on top
// again.
void SetEventField(lua_State* L, ScriptKey key) {
    PushScriptKey(L, key);
    lua_insert(L, -2);
    lua_settable(L, -3);
}

} // namespace

bool GetScriptCallsAsThreads() { return sbCallsAsThreads; }

void SetScriptCallsAsThreads(bool threads) { sbCallsAsThreads = threads; }

bool ScriptFunctionExists(const String& name) {
    lua_State* L = GetScriptState();
    if (!L || name.empty())
        return false;
    bool exists = false;
    const int32_t height = lua_gettop(L);
    ScriptGuard(L, [&name, &exists](lua_State* state) {
        PushRawGlobal(state, name.c_str());
        exists = lua_isfunction(state, -1);
    });
    lua_settop(L, height);
    return exists;
}

int32_t ScriptRefGlobalFunction(const String& name) {
    lua_State* L = GetScriptState();
    if (!L || name.empty())
        return 0;
    // Also the failure value: if the guarded body never reaches luaL_ref, the answer is 0, as for
    // nil.
    int32_t reference = LUA_REFNIL;
    const int32_t height = lua_gettop(L);
    ScriptGuard(L, [&name, &reference](lua_State* state) {
        PushRawGlobal(state, name.c_str());
        if (!lua_isfunction(state, -1))
            ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptOutput, "script: global \"%s\" is not a function",
                          name.c_str());
        reference = luaL_ref(state, LUA_GLOBALSINDEX);
    });
    lua_settop(L, height);
    return reference == LUA_REFNIL ? 0 : reference;
}

void ScriptUnref(int32_t reference) {
    lua_State* L = GetScriptState();
    // Negative numbers such as LUA_REFNIL hold no slot, so there is nothing to give back.
    if (!L || reference < 0)
        return;
    ScriptGuard(L, [reference](lua_State* state) { luaL_unref(state, LUA_GLOBALSINDEX, reference); });
}

bool LookUpScriptFunction(lua_State* L, const char* name, int32_t* index) {
    luaL_checkstack(L, 2, "script call");
    PushRawGlobal(L, name ? name : "");
    // Written before the type check, so the caller knows where the value sits even when the answer
    // is false.
    if (index)
        *index = lua_gettop(L);
    QV_GUARD_CAT(lua_isfunction(L, -1), false, kConsoleLevelError, kConsoleCategoryScriptError,
                 "script function \"%s\" not found", name ? name : "");
    return true;
}

bool ProtectedCallAt(lua_State* L, int32_t index, String* error) {
    index = AbsoluteIndex(L, index);
    int status;
    {
        ScriptRunScope run;
        // With the function at 3 and arguments at 4 and 5, the top is 5 and 5 - 3 gives two
        // arguments; the cut to index - 1 then leaves a height of 2.
        status = lua_pcall(L, lua_gettop(L) - index, LUA_MULTRET, 0);
    }
    if (status != 0 && error) {
        // Null for an error object that is neither a string nor a number. The text is copied
        // before the stack is cut, while the value that owns it is still there.
        const char* message = lua_tostring(L, -1);
        *error = message ? String(message) : String("(error object is not a string)");
    }
    lua_settop(L, index - 1);
    return status == 0;
}

ScriptCallResult CallScriptFunctionAt(lua_State* L, int32_t index) {
    index = AbsoluteIndex(L, index);
    ScriptCallResult result;
    if (sbCallsAsThreads) {
        // In this mode the result tells only whether the thread was started; mError stays empty.
        result.mThread = StartScriptThread(L, index);
        result.mbFailed = !result.mThread;
        lua_settop(L, index - 1);
    } else {
        result.mbFailed = !ProtectedCallAt(L, index, &result.mError);
    }
    return result;
}

ScriptCallResult CallScriptFunction(const String& name) {
    return CallNamed(name, false, [](lua_State*) {});
}

ScriptCallResult CallScriptFunctionDirect(const String& name) {
    return CallNamed(name, true, [](lua_State*) {});
}

ScriptCallResult CallScriptFunctionWithObjects(const String& name, ScriptObject* first, ScriptObject* second) {
    return CallNamed(name, false, [first, second](lua_State* L) {
        if (first)
            first->PushTable(L);
        if (second)
            second->PushTable(L);
    });
}

ScriptCallResult CallScriptFunctionByRefWithString(int32_t reference, const String& text) {
    // Goes straight to the protected call, so the thread switch has no effect here.
    return CallOnMainState([reference, &text](lua_State* L, ScriptCallResult& result) {
        luaL_checkstack(L, 3, "script call");
        lua_rawgeti(L, LUA_GLOBALSINDEX, reference);
        const int32_t index = lua_gettop(L);
        lua_pushlstring(L, text.c_str(), text.size());
        result.mbFailed = !ProtectedCallAt(L, index, &result.mError);
    });
}

void PushScriptInputEvent(lua_State* L, const ScriptInputEvent& event) {
    luaL_checkstack(L, 4, "input event");
    lua_createtable(L, 0, 7);
    lua_pushinteger(L, event.mCode);
    SetEventField(L, eScriptKeyCode);
    lua_pushinteger(L, event.mType);
    SetEventField(L, eScriptKeyType);
    lua_pushnumber(L, event.mX);
    SetEventField(L, eScriptKeyX);
    lua_pushnumber(L, event.mY);
    SetEventField(L, eScriptKeyY);
    lua_pushinteger(L, event.mController);
    SetEventField(L, eScriptKeyController);
    if (event.mpAgent)
        event.mpAgent->PushTable(L);
    else
        lua_pushnil(L);
    SetEventField(L, eScriptKeyAgent);
    lua_pushlstring(L, event.mAgentName.c_str(), event.mAgentName.size());
    SetEventField(L, eScriptKeyAgentName);
}

ScriptCallResult CallScriptFunctionWithInputEvent(int32_t reference, const ScriptInputEvent& event) {
    return CallOnMainState([reference, &event](lua_State* L, ScriptCallResult& result) {
        luaL_checkstack(L, 3, "script call");
        lua_rawgeti(L, LUA_GLOBALSINDEX, reference);
        const int32_t index = lua_gettop(L);
        PushScriptInputEvent(L, event);
        result = CallScriptFunctionAt(L, index);
    });
}

ScriptCallResult CallScriptMethodWithInputEvent(int32_t tableReference, const char* method,
                                                const ScriptInputEvent& event) {
    return CallOnMainState([tableReference, method, &event](lua_State* L, ScriptCallResult& result) {
        luaL_checkstack(L, 4, "script call");
        lua_rawgeti(L, LUA_GLOBALSINDEX, tableReference);
        // Unlike the raw lookup of named functions, this follows __index, so a method inherited
        // through a metatable is found.
        lua_getfield(L, -1, method ? method : "");
        const int32_t index = lua_gettop(L);
        // The table is passed as the method's first argument. Counting from the table at 1, the
        // method is at 2, this copy at 3 and the event at 4; the call cuts back to 1, and
        // CallOnMainState drops the table itself.
        lua_pushvalue(L, -2);
        PushScriptInputEvent(L, event);
        result = CallScriptFunctionAt(L, index);
    });
}

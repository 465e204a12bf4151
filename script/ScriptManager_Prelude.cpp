/*
 * Fills a freshly created Lua state and later gives back the references taken while doing so.
 * Libraries and engine functions go in first, then key strings, prelude functions and metatables
 * are stored in the globals table, with their integer references kept in ScriptManagerState.
 * Engine code can then push these values by number, without a lookup by name.
 */
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager_local.h"
#include "script/ScriptRun.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"

namespace {

// Same order as ScriptKey, since the index here is the key's value. The last key,
// coroutine.resume, is a function and not a string, so InternScriptKeys references it separately.
constexpr const char* kKeyStrings[kScriptKeyCount - 1] = {
    "__ScriptObject", "x",    "y",          "z",     "w",         "r",   "g",     "b",   "a",
    "code",           "type", "controller", "agent", "agentName", "yaw", "pitch", "min", "max",
};

// Run in this order; each defines globals. A chunk that fails is skipped without a report.
constexpr const char* kPrelude[] = {
    "function qvCreateCoroutine(f) return coroutine.create(f) end",
    "function qvResumeCoroutine(co, ...) return coroutine.resume(co, ...) end",
    "_qvbCollectGlobals = true",
    "function qvSetErrorOnGlobalCreation() _qvbCollectGlobals = false end",
    "function qvAgttemptToWriteReadOnlyTable(t, k, v) Print(\"Attemp to write read only value\") end",
    "function qvDoSystemFile(name) _qvbCollectGlobals = true dofile(name) end",
    "function qvFixupLua50Script(text)\n"
    "  return (string.gsub(text, \"%f[%w]for ([ %w,_]+) in +([%w_.]+) +do%f[%W]\",\n"
    "                      \"for %1 in pairs( %2 ) do\"))\n"
    "end",
};

struct MetatableField {
    const char* mpName;
    lua_CFunction mpFunction;
};

void MakeMetatable(lua_State* L, const char* name, const MetatableField* fields, int count, int32_t& ref) {
    luaL_newmetatable(L, name);
    for (int i = 0; i < count; ++i) {
        lua_pushstring(L, fields[i].mpName);
        lua_pushcclosure(L, fields[i].mpFunction, 0);
        // The name and the function lie above the metatable, which puts it at -3; lua_settable
        // pops both.
        lua_settable(L, -3);
    }
    // luaL_ref pops the metatable, so the stack ends as it began.
    ref = luaL_ref(L, LUA_GLOBALSINDEX);
}

// luaL_unref ignores negative references, so one that was never taken, or was already released,
// passes through unchanged.
void Unref(lua_State* L, int32_t& ref) {
    luaL_unref(L, LUA_GLOBALSINDEX, ref);
    ref = -1;
}

} // namespace

void OpenScriptLibraries(lua_State* L) {
    luaL_openlibs(L);
    // These come after luaL_openlibs so that they replace the stock globals. A script's "error"
    // therefore runs ScriptAlert, the same function as "_ALERT".
    lua_pushcclosure(L, &ScriptAlert, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "_ALERT");
    lua_pushcclosure(L, &ScriptPrint, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "print");
    lua_pushcclosure(L, &ScriptAlert, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "error");
    BindAllScriptFunctions(L);
}

void InternScriptKeys(lua_State* L) {
    ScriptManagerState& state = GetScriptManagerState();
    for (int i = 0; i < kScriptKeyCount - 1; ++i) {
        lua_pushstring(L, kKeyStrings[i]);
        // The key is fixed while its string is on the stack; luaL_ref then pops the string and
        // keeps it reachable from the globals table, so it is not collected.
        gScriptFixedKeys[i] = lua_fixkey(L, -1);
        state.mKeyRefs[i] = luaL_ref(L, LUA_GLOBALSINDEX);
    }
    lua_getfield(L, LUA_GLOBALSINDEX, "coroutine");
    lua_getfield(L, -1, "resume");
    state.mKeyRefs[eScriptKeyCoroutineResume] = luaL_ref(L, LUA_GLOBALSINDEX);
    // luaL_ref popped the function; this removes the "coroutine" table still below it.
    lua_pop(L, 1);
}

void RunScriptPrelude(lua_State* L) {
    for (const char* chunk : kPrelude) {
        const int top = lua_gettop(L);
        if (luaL_loadstring(L, chunk) == 0)
            lua_pcall(L, 0, LUA_MULTRET, 0);
        // Drops whatever the chunk left, be it results or a load or run error message, so the next
        // chunk starts from the same stack.
        lua_settop(L, top);
    }
}

void CreateScriptMetatables(lua_State* L) {
    ScriptManagerState& state = GetScriptManagerState();
    const MetatableField propertySet[] = {{"__index", &PropertySetIndex}, {"__newindex", &PropertySetNewIndex}};
    const MetatableField symbol[] = {{"__eq", &SymbolEquals}};
    const MetatableField collected[] = {{"__gc", &CollectScriptObject}};
    MakeMetatable(L, "PropertySetMetaTable", propertySet, 2, state.mMetatableRefs[eScriptMetatablePropertySet]);
    MakeMetatable(L, "SymbolMetaTable", symbol, 1, state.mMetatableRefs[eScriptMetatableSymbol]);
    MakeMetatable(L, "GarbageCollectedScriptObjectMetaTable", collected, 1,
                  state.mMetatableRefs[eScriptMetatableCollected]);
}

// The references hold the functions as they are now, so a script that later redefines these
// globals does not change what the engine pushes.
void ReferencePreludeFunctions(lua_State* L) {
    ScriptManagerState& state = GetScriptManagerState();
    lua_getfield(L, LUA_GLOBALSINDEX, "qvCreateCoroutine");
    state.mCreateCoroutineRef = luaL_ref(L, LUA_GLOBALSINDEX);
    lua_getfield(L, LUA_GLOBALSINDEX, "qvResumeCoroutine");
    state.mResumeCoroutineRef = luaL_ref(L, LUA_GLOBALSINDEX);
    // Entry 1 is taken from the reference, so the route describes the same function that
    // PushScriptResumeCoroutine pushes.
    lua_createtable(L, 3, 0);
    lua_rawgeti(L, LUA_GLOBALSINDEX, state.mResumeCoroutineRef);
    lua_rawseti(L, -2, 1);
    lua_pushliteral(L, "coroutine");
    lua_rawseti(L, -2, 2);
    lua_pushliteral(L, "resume");
    lua_rawseti(L, -2, 3);
    state.mResumeRouteRef = luaL_ref(L, LUA_GLOBALSINDEX);
}

void ReleaseScriptManagerReferences(lua_State* L) {
    ScriptManagerState& state = GetScriptManagerState();
    for (int32_t& ref : state.mKeyRefs)
        Unref(L, ref);
    Unref(L, state.mCreateCoroutineRef);
    Unref(L, state.mResumeCoroutineRef);
    Unref(L, state.mResumeRouteRef);
    for (int32_t& ref : state.mMetatableRefs)
        Unref(L, ref);
    // These need no reset to -1, as the whole list is cleared afterwards.
    for (int32_t ref : state.mAgentSetupCallbacks)
        luaL_unref(L, LUA_GLOBALSINDEX, ref);
    state.mAgentSetupCallbacks.clear();
}

/*
 * Registers a table's rows in order, pairing row i with node i, and supplies shared stubs that
 * give fixed answers.
 */
#include "script_api/ScriptBindingRows.h"

#include "script/ScriptFunctionRegistry.h"
#include "script/vm/VmApi.h"

void RegisterScriptBindingRows(const ScriptBindingRow* rows, ScriptFunctionNode* nodes, int32_t count,
                               ScriptFunctionGroupId group) {
    for (int32_t i = 0; i < count; ++i) {
        // The -1 default yields to the table's group: "Print" lands in eScriptGroupEngine, while
        // "Trace" keeps its own eScriptGroupDebug.
        const ScriptFunctionGroupId rowGroup = rows[i].mGroup == kScriptBindingTableGroup ? group : rows[i].mGroup;
        RegisterScriptFunction(nodes[i], rowGroup, rows[i].mFunction, rows[i].mpName);
    }
}

int LuaAnswerNothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int LuaAnswerFalse(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}

int LuaAnswerNil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    // Returning 1 hands back an explicit nil, whereas LuaAnswerNothing yields no value at all.
    return 1;
}

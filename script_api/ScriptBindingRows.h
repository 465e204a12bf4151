#pragma once
// Binding files that keep their functions in a table of rows register them with one call, and the
// rows of services this platform lacks share their fixed answers.
#include <cstdint>

struct lua_State;
struct ScriptFunctionNode;
enum ScriptFunctionGroupId : int32_t;

struct ScriptBindingRow {
    const char* mpName;
    int (*mFunction)(lua_State*);
};

// Each row in the group, in table order; `nodes` holds one node per row.
void RegisterScriptBindingRows(const ScriptBindingRow* rows, ScriptFunctionNode* nodes, int32_t count,
                               ScriptFunctionGroupId group);
template <int32_t N>
void RegisterScriptBindingRows(const ScriptBindingRow (&rows)[N], ScriptFunctionNode (&nodes)[N],
                               ScriptFunctionGroupId group) {
    RegisterScriptBindingRows(rows, nodes, N, group);
}

// Fixed answers: the arguments are dropped; nothing, false or nil comes back.
int LuaAnswerNothing(lua_State* L);
int LuaAnswerFalse(lua_State* L);
int LuaAnswerNil(lua_State* L);

#pragma once
// The one registration form of the binding files: each keeps its functions in a constant table of
// rows and registers it with one RegisterScriptBindingTable call; the rows of services this platform
// lacks share their fixed answers.
#include "script/ScriptFunctionRegistry.h"

#include <cstdint>

// The group of a row that names none: the group the table is registered in.
inline constexpr ScriptFunctionGroupId kScriptBindingTableGroup = static_cast<ScriptFunctionGroupId>(-1);

struct ScriptBindingRow {
    const char* mpName;
    int (*mFunction)(lua_State*);
    // Set only on a row that belongs to another group than the rest of its table.
    ScriptFunctionGroupId mGroup = kScriptBindingTableGroup;
};

// Each row in table order, in its own group or else `group`; `nodes` holds one node per row.
void RegisterScriptBindingRows(const ScriptBindingRow* rows, ScriptFunctionNode* nodes, int32_t count,
                               ScriptFunctionGroupId group);
// The table's rows; their nodes are kept with the table, so the file declares none.
template <const auto& kTable>
void RegisterScriptBindingTable(ScriptFunctionGroupId group) {
    constexpr int32_t kCount = static_cast<int32_t>(sizeof(kTable) / sizeof(kTable[0]));
    static ScriptFunctionNode sNodes[kCount];
    RegisterScriptBindingRows(kTable, sNodes, kCount, group);
}

// Fixed answers: the arguments are dropped; nothing, false or nil comes back.
int LuaAnswerNothing(lua_State* L);
int LuaAnswerFalse(lua_State* L);
int LuaAnswerNil(lua_State* L);

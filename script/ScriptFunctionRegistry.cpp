#include "script/ScriptFunctionRegistry.h"

namespace {

ScriptFunctionGroup sGroups[kScriptGroupCount];

} // namespace

ScriptFunctionGroup& GetScriptFunctionGroup(ScriptFunctionGroupId id) { return sGroups[id]; }

void RegisterScriptFunction(ScriptFunctionNode& node, ScriptFunctionGroupId group, lua_CFunction function,
                            const char* name) {
    if (node.mbRegistered || group < 0 || group >= kScriptGroupCount)
        return;
    node.mpName = name;
    node.mpFunction = function;
    node.mpNext = sGroups[group].mpHead;
    node.mbRegistered = true;
    sGroups[group].mpHead = &node;
}

void BindScriptFunction(lua_State* L, const ScriptFunctionNode& node) {
    if (!node.mpName || !node.mpFunction)
        return;
    lua_pushcclosure(L, node.mpFunction, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, node.mpName);
}

void BindAllScriptFunctions(lua_State* L) {
    for (const ScriptFunctionGroup& group : sGroups) {
        for (const ScriptFunctionNode* node = group.mpHead; node; node = node->mpNext)
            BindScriptFunction(L, *node);
    }
}

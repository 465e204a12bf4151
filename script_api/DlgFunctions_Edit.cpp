// Binding group "dlg", the editing names. A dialog graph never changes at run time here: each row
// reads its arguments as scripts pass them (the readers' own "ScriptError" lines included; the
// object reader loads the graph on demand), changes nothing and answers nil or false, so that
// scripts calling them run on.
#include "dlg/Dlg.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/DlgBinding_local.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace dlg_edit_rows {

// The graph (argument 1) and the object it names (argument 2), read and let go.
void ReadGraphObject(lua_State* L) {
    const Handle<Dlg> dlg = LuaGetDlgArg(L, 1);
    DlgNode* node = nullptr;
    DlgChild* child = nullptr;
    LuaGetDlgObjectArg(L, 2, dlg, node, child);
}

void ReadStrings(lua_State* L, int32_t first, int32_t last) {
    for (int32_t i = first; i <= last; ++i)
        LuaStringArg(L, i);
}

int AnswerNil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int AnswerFalse(lua_State* L) { return LuaReturnBoolean(L, false); }

// DlgAddNode(graph, string, string, string) -> nil.
int DlgAddNode(lua_State* L) {
    LuaGetDlgArg(L, 1);
    ReadStrings(L, 2, 4);
    return AnswerNil(L);
}

// The rows that read the graph, the object and two strings (the second of the edits' names, kinds
// or texts) and answer false.
int ReadTwoStringsAnswerFalse(lua_State* L) {
    ReadGraphObject(L);
    ReadStrings(L, 3, 4);
    return AnswerFalse(L);
}

int ReadOneStringAnswerFalse(lua_State* L) {
    ReadGraphObject(L);
    ReadStrings(L, 3, 3);
    return AnswerFalse(L);
}

// graph, object, string, string, boolean or number -> false.
int ReadRuleAnswerFalse(lua_State* L) {
    ReadGraphObject(L);
    ReadStrings(L, 3, 4);
    lua_toboolean(L, 5);
    return AnswerFalse(L);
}

int DlgNodeSetIntRuleVisibility(lua_State* L) {
    ReadGraphObject(L);
    ReadStrings(L, 3, 4);
    LuaToInt(L, 5);
    return AnswerFalse(L);
}

int DlgNodeSetFloatRuleVisibility(lua_State* L) {
    ReadGraphObject(L);
    ReadStrings(L, 3, 4);
    lua_tonumber(L, 5);
    return AnswerFalse(L);
}

// DlgSetTimeCondition(graph, object, seconds) -> false.
int DlgSetTimeCondition(lua_State* L) {
    ReadGraphObject(L);
    lua_tonumber(L, 3);
    return AnswerFalse(L);
}

// DlgInsertNode(graph, object [, kind]) -> nil; the kind is read only when given.
int DlgInsertNode(lua_State* L) {
    ReadGraphObject(L);
    if (lua_gettop(L) >= 3)
        ReadStrings(L, 3, 3);
    return AnswerNil(L);
}

int DlgTextNodeSetText(lua_State* L) {
    ReadGraphObject(L);
    ReadStrings(L, 3, 3);
    return AnswerNil(L);
}

// DlgSetObjUserPropsValue(graph, object, key, value) -> false; the value is never read.
int DlgSetObjUserPropsValue(lua_State* L) {
    ReadGraphObject(L);
    LuaGetSymbolArg(L, 3);
    return AnswerFalse(L);
}

const ScriptBindingRow kRows[] = {
    {"DlgAddNode", &DlgAddNode},
    {"DlgSetJumpData", &ReadTwoStringsAnswerFalse},
    {"DlgSetChore", &ReadOneStringAnswerFalse},
    {"DlgSetBoolRuleCondition", &ReadRuleAnswerFalse},
    {"DlgNodeSetBoolRuleVisibility", &ReadRuleAnswerFalse},
    {"DlgNodeSetIntRuleVisibility", &DlgNodeSetIntRuleVisibility},
    {"DlgNodeSetFloatRuleVisibility", &DlgNodeSetFloatRuleVisibility},
    {"DlgSetNodeName", &ReadOneStringAnswerFalse},
    {"DlgSetScriptText", &ReadOneStringAnswerFalse},
    {"DlgAddExchangeText", &ReadTwoStringsAnswerFalse},
    {"DlgSetTimeCondition", &DlgSetTimeCondition},
    {"DlgSetSequenceNodeData", &ReadTwoStringsAnswerFalse},
    {"DlgInsertNode", &DlgInsertNode},
    {"DlgTextNodeSetText", &DlgTextNodeSetText},
    {"DlgSetObjUserPropsValue", &DlgSetObjUserPropsValue},
};

} // namespace dlg_edit_rows

void RegisterDlgEditFunctions() { RegisterScriptBindingTable<dlg_edit_rows::kRows>(eScriptGroupDlg); }

// Binding group "dlg": the dialog-graph functions scripts use to register the dialog, node and
// choice callbacks, run a graph and wait for it, read and pick the offered choices, and query a graph (visibility, the
// first node of a kind ahead, whether a node of a kind ahead was never played). Graphs are named by resource (the
// extension becomes "dlog"); objects in them by "dlg_id: <id>" or by name, a node before a child
// of the same name. Without the dialog-graph manager the running and query functions fail as
// their rows say.
#include "core/ConsoleGuards.h"
#include "dlg/Dlg.h"
#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeCallbacks.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeCriteria.h"
#include "dlg/DlgNodeSteering.h"
#include "language/TextMarkup.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/LUAFunction.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

#include <vector>

namespace {

ScriptFunctionNode sDlgAddCallbackDialogBegin;
ScriptFunctionNode sDlgAddCallbackDialogEnd;
ScriptFunctionNode sDlgSetCallbackNodeBegin;
ScriptFunctionNode sDlgSetCallbackNodeEnd;
ScriptFunctionNode sDlgRunAndWait;
ScriptFunctionNode sDlgIsObjVisible;
ScriptFunctionNode sDlgEvaluateToNode;
ScriptFunctionNode sDlgObjectLeadsToUnplayedNode;
ScriptFunctionNode sDlgAddCallbackChoicesAvailable;
ScriptFunctionNode sDlgAddCallbackChoicesChanged;
ScriptFunctionNode sDlgSetScriptNodeBlockingDefault;
ScriptFunctionNode sDlgGetChoices;
ScriptFunctionNode sDlgSelectChoice;

Handle<Dlg> DlgArg(lua_State* L, int32_t index) { return LuaGetResourceHandleArg<Dlg>(L, index); }

// The class id of a node-type name; "all" only where allowed.
int32_t ClassIDArg(lua_State* L, int32_t index, bool allowAll) {
    const String name = LuaStringArg(L, index);
    if (allowAll && name.EqualsIgnoreCase("all"))
        return DlgClassRegistry::kAllNodeKinds;
    return DlgNodeClassIDFromName(name);
}

// The criteria of the query functions: any of the class ids.
DlgNodeCriteria CriteriaFor(const std::vector<int32_t>& classIDs) {
    DlgNodeCriteria criteria;
    for (int32_t id : classIDs)
        criteria.AddClassID(id);
    return criteria;
}

} // namespace

// The node or the child an argument names in the graph (at most one set; both null for nothing).
void LuaGetDlgObjectArg(lua_State* L, int32_t index, const Handle<Dlg>& dlg, DlgNode*& node, DlgChild*& child) {
    node = nullptr;
    child = nullptr;
    uint64_t id = DlgObjID::kNullValue;
    Symbol name;
    LuaGetDlgObjectIDArg(L, index, id, name);
    Dlg* graph = dlg.IsNull() ? nullptr : dlg.Get();
    if (!graph)
        return;
    if (name != Symbol()) {
        node = graph->FindNode(name);
        if (!node)
            child = graph->FindChild(name);
        return;
    }
    const DlgObjID objectID(Symbol::FromCrc(id));
    if (objectID.IsNull())
        return;
    node = graph->FindNode(objectID);
    if (!node)
        child = graph->FindChild(objectID);
}

// {"Node ID" = the id text, "Dlog" = the graph's script object}.
void LuaPushDlgNodeTable(lua_State* L, const DlgObjID& id, const Handle<Dlg>& dlg) {
    lua_newtable(L);
    const int32_t table = lua_gettop(L);
    lua_pushstring(L, "Node ID");
    LuaPushDlgObjectID(L, id.GetValue());
    lua_settable(L, table);
    lua_pushstring(L, "Dlog");
    if (!LuaPushHandle(L, dlg))
        lua_pushnil(L);
    lua_settable(L, table);
}

namespace {

// DlgAddCallbackDialogBegin(function name) / DlgAddCallbackDialogEnd(function name).
int DlgAddCallbackDialogBegin(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    CallbackListAddLuaFunction(GetDlgBeginCallbacks(), name);
    return 0;
}

int DlgAddCallbackDialogEnd(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    CallbackListAddLuaFunction(GetDlgEndCallbacks(), name);
    return 0;
}

// DlgSetCallbackNodeBegin(function name, node-type name or "all"); a name outside the table does
// nothing.
int DlgSetCallbackNodeBegin(lua_State* L) {
    const String function = LuaStringArg(L, 1);
    const int32_t classID = ClassIDArg(L, 2, true);
    lua_settop(L, 0);
    if (classID != DlgClassRegistry::kNotATypeName)
        SetNodeBeginCallback(classID, function);
    return 0;
}

int DlgSetCallbackNodeEnd(lua_State* L) {
    const String function = LuaStringArg(L, 1);
    const int32_t classID = ClassIDArg(L, 2, true);
    lua_settop(L, 0);
    if (classID != DlgClassRegistry::kNotATypeName)
        SetNodeEndCallback(classID, function);
    return 0;
}

// DlgRunAndWait(graph, object): starts the graph at the object (a child starts at its chain's
// head) and puts the running thread to sleep until the instance ends with notification.
int DlgRunAndWait(lua_State* L) {
    const Handle<Dlg> dlg = DlgArg(L, 1);
    DlgNode* node = nullptr;
    DlgChild* child = nullptr;
    LuaGetDlgObjectArg(L, 2, dlg, node, child);
    lua_settop(L, 0);
    DlgManager* manager = DlgManager::Get();
    if ((!node && !child) || !manager)
        return 0;
    Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eModeExecute));
    int32_t id = -1;
    if (node) {
        id = manager->RunInstance(context, node->GetID(), false);
    } else {
        Dlg* graph = dlg.Get();
        id = manager->RunInstanceFromChild(context, graph->FindOwningNodeID(child->GetID()), child->GetID(), false);
    }
    return LuaSleepUntilDialogDone(L, -1, id, "DlgRunAndWait");
}

// DlgIsObjVisible(graph, object) -> whether the object's visibility conditions pass now.
int DlgIsObjVisible(lua_State* L) {
    const Handle<Dlg> dlg = DlgArg(L, 1);
    DlgNode* node = nullptr;
    DlgChild* child = nullptr;
    LuaGetDlgObjectArg(L, 2, dlg, node, child);
    lua_settop(L, 0);
    bool visible = false;
    if (node || child) {
        Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eModeExecute));
        if (node) {
            Ptr<DlgNodeInstance> instance = node->CreateInstance(context, Handle<Dlg>());
            visible = instance && instance->IsNodeVisible(instance.Get());
        } else if (DlgNode* owner = dlg.Get()->FindNode(dlg.Get()->FindOwningNodeID(child->GetID()))) {
            Ptr<DlgChildInstance> instance = child->CreateInstance(context, dlg, owner, child->GetID());
            if (!instance)
                instance = new DlgChildInstance(context, dlg, owner, child->GetID());
            instance->RegisterDiedOffKey();
            visible = instance->IsChildVisible(instance.Get());
        }
    }
    lua_pushboolean(L, visible);
    return 1;
}

// DlgEvaluateToNode(graph, object, node-type name [, count]) -> {"Node ID", "Dlog"} of the first
// node of that type ahead, or nil. With count the evaluation counts executions.
int DlgEvaluateToNode(lua_State* L) {
    const Handle<Dlg> dlg = DlgArg(L, 1);
    const int32_t classID = ClassIDArg(L, 3, false);
    const bool count = lua_gettop(L) >= 4 && lua_toboolean(L, 4);
    DlgNode* node = nullptr;
    DlgChild* child = nullptr;
    LuaGetDlgObjectArg(L, 2, dlg, node, child);
    lua_settop(L, 0);
    DlgManager* manager = DlgManager::Get();
    if (!manager || (!node && !child)) {
        lua_pushnil(L);
        return 1;
    }
    Ptr<DlgContext> context(new DlgContext(dlg, count ? DlgContext::eModeEvaluateVariant : DlgContext::eModeEvaluate));
    const DlgNodeCriteria criteria = CriteriaFor({classID});
    Handle<Dlg> foundDlg;
    DlgNode* found = nullptr;
    if (node)
        found = manager->EvaluateToNode(context, dlg, criteria, node->GetID(), DlgObjID::kNull, count, &foundDlg);
    else
        found = manager->EvaluateToNode(context, dlg, criteria, dlg.Get()->FindOwningNodeID(child->GetID()),
                                        child->GetID(), count, &foundDlg);
    if (found)
        LuaPushDlgNodeTable(L, found->GetID(), foundDlg);
    else
        lua_pushnil(L);
    return 1;
}

// DlgObjectLeadsToUnplayedNode(node-type name, graph, object, depth) -> whether a node of the type
// ahead (through up to depth levels of choices) was never played.
int DlgObjectLeadsToUnplayedNode(lua_State* L) {
    const int32_t classID = ClassIDArg(L, 1, false);
    const Handle<Dlg> dlg = DlgArg(L, 2);
    const int32_t depth = LuaToInt(L, 4);
    DlgNode* node = nullptr;
    DlgChild* child = nullptr;
    LuaGetDlgObjectArg(L, 3, dlg, node, child);
    lua_settop(L, 0);
    DlgManager* manager = DlgManager::Get();
    Dlg* graph = dlg.IsNull() ? nullptr : dlg.Get();
    const DlgObjID start =
        node ? node->GetID() : (child && graph ? graph->FindOwningNodeID(child->GetID()) : DlgObjID::kNull);
    if (!manager || classID == DlgClassRegistry::kNotATypeName || !graph || start.IsNull() || depth < 0) {
        lua_pushboolean(L, false);
        return 1;
    }
    Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eModeEvaluate));
    const bool leads = manager->LeadsToUnplayedNode(context, dlg, CriteriaFor({classID}), start,
                                                    child ? child->GetID() : DlgObjID::kNull, depth, false);
    lua_pushboolean(L, leads);
    return 1;
}

int DlgAddCallbackChoicesAvailable(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    CallbackListAddLuaFunction(DlgNodeChoices::GetChoicesAvailableCallbacks(), name);
    return 0;
}

int DlgAddCallbackChoicesChanged(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    CallbackListAddLuaFunction(DlgChoiceList::GetChoicesChangedCallbacks(), name);
    return 0;
}

// DlgSetScriptNodeBlockingDefault(bool): for script nodes made afterwards.
int DlgSetScriptNodeBlockingDefault(lua_State* L) {
    const bool blocking = lua_gettop(L) >= 1 && lua_toboolean(L, 1);
    lua_settop(L, 0);
    DlgNodeScript::SetScriptNodeBlockingDefault(blocking);
    return 0;
}

// The running instance of that id's listed choices; false without the manager or the instance.
bool CurrentChoices(int32_t instanceID, std::vector<Ptr<DlgChoiceInstance>>& out) {
    out.clear();
    DlgManager* manager = DlgManager::Get();
    Ptr<DlgInstance> instance = manager ? manager->FindInstance(instanceID) : Ptr<DlgInstance>();
    if (!instance)
        return false;
    DlgChoiceList::GetChoices(instance.Get(), out);
    return true;
}

void SetStringField(lua_State* L, int32_t table, const char* key, const String& value) {
    lua_pushstring(L, key);
    lua_pushstring(L, value.c_str());
    lua_settable(L, table);
}

void SetNumberField(lua_State* L, int32_t table, const char* key, double value) {
    lua_pushstring(L, key);
    lua_pushnumber(L, value);
    lua_settable(L, table);
}

// DlgGetChoices(instance id[, timed]): the picked-by-input (or timed) choices as entries.
int DlgGetChoices(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const int32_t instanceID = LuaToInt(L, 1);
    const bool timed = count == 2 && lua_toboolean(L, 2);
    lua_settop(L, 0);
    lua_newtable(L);
    const int32_t result = lua_gettop(L);
    std::vector<Ptr<DlgChoiceInstance>> choices;
    CurrentChoices(instanceID, choices);
    int32_t listed = 0;
    for (const Ptr<DlgChoiceInstance>& choice : choices) {
        int32_t id = -1;
        float remaining = 0.0f, total = 0.0f;
        if (timed ? !choice->GetTimeInfo(id, remaining, total) : !choice->GetInputID(id))
            continue;
        lua_pushnumber(L, ++listed);
        lua_newtable(L);
        const int32_t entry = lua_gettop(L);
        SetNumberField(L, entry, "Choice ID", id);
        lua_pushstring(L, "Choice Object ID");
        LuaPushDlgObjectID(L, choice->mChoiceID.GetValue());
        lua_settable(L, entry);
        String line = choice->GetFirstLineText();
        SetStringField(L, entry, "First Line", StripLineComments(line));
        lua_pushstring(L, "Dlog");
        if (!LuaPushHandle(L, Handle<Dlg>(choice->GetDlg())))
            lua_pushnil(L);
        lua_settable(L, entry);
        if (timed) {
            SetNumberField(L, entry, "Total", total);
            SetNumberField(L, entry, "Remaining", remaining);
        }
        for (const char* key : {"Choice Display Text", "Choice Icon"}) {
            String value;
            if (choice->mPresentationProps.ExistKey(Symbol(key), false) &&
                choice->mPresentationProps.GetKeyValue(Symbol(key), value, false))
                SetStringField(L, entry, key, value);
        }
        lua_settable(L, result);
    }
    return 1;
}

// DlgSelectChoice(instance id, choice id): raises the input of the listed choice with that id.
int DlgSelectChoice(lua_State* L) {
    const int32_t instanceID = LuaToInt(L, 1);
    const int32_t choiceID = LuaToInt(L, 2);
    lua_settop(L, 0);
    std::vector<Ptr<DlgChoiceInstance>> choices;
    if (!CurrentChoices(instanceID, choices)) {
        ConsoleReport(kConsoleLevelError, nullptr, "DlgSelectChoice: no dialog instance %d", int(instanceID));
        return 0;
    }
    for (const Ptr<DlgChoiceInstance>& choice : choices) {
        int32_t id = -1;
        if (choice->GetInputID(id) && id == choiceID) {
            DlgConditionInstanceInput::SetInputState(id, true);
            return 0;
        }
    }
    ConsoleReport(kConsoleLevelError, nullptr, "DlgSelectChoice: instance %d offers no choice %d", int(instanceID),
                  int(choiceID));
    return 0;
}

} // namespace

void RegisterDlgFunctions() {
    RegisterScriptFunction(sDlgAddCallbackChoicesAvailable, eScriptGroupDlg, &DlgAddCallbackChoicesAvailable,
                           "DlgAddCallbackChoicesAvailable");
    RegisterScriptFunction(sDlgAddCallbackChoicesChanged, eScriptGroupDlg, &DlgAddCallbackChoicesChanged,
                           "DlgAddCallbackChoicesChanged");
    RegisterScriptFunction(sDlgSetScriptNodeBlockingDefault, eScriptGroupDlg, &DlgSetScriptNodeBlockingDefault,
                           "DlgSetScriptNodeBlockingDefault");
    RegisterScriptFunction(sDlgGetChoices, eScriptGroupDlg, &DlgGetChoices, "DlgGetChoices");
    RegisterScriptFunction(sDlgSelectChoice, eScriptGroupDlg, &DlgSelectChoice, "DlgSelectChoice");
    RegisterScriptFunction(sDlgAddCallbackDialogBegin, eScriptGroupDlg, &DlgAddCallbackDialogBegin,
                           "DlgAddCallbackDialogBegin");
    RegisterScriptFunction(sDlgAddCallbackDialogEnd, eScriptGroupDlg, &DlgAddCallbackDialogEnd,
                           "DlgAddCallbackDialogEnd");
    RegisterScriptFunction(sDlgSetCallbackNodeBegin, eScriptGroupDlg, &DlgSetCallbackNodeBegin,
                           "DlgSetCallbackNodeBegin");
    RegisterScriptFunction(sDlgSetCallbackNodeEnd, eScriptGroupDlg, &DlgSetCallbackNodeEnd, "DlgSetCallbackNodeEnd");
    RegisterScriptFunction(sDlgRunAndWait, eScriptGroupDlg, &DlgRunAndWait, "DlgRunAndWait");
    RegisterScriptFunction(sDlgIsObjVisible, eScriptGroupDlg, &DlgIsObjVisible, "DlgIsObjVisible");
    RegisterScriptFunction(sDlgEvaluateToNode, eScriptGroupDlg, &DlgEvaluateToNode, "DlgEvaluateToNode");
    RegisterScriptFunction(sDlgObjectLeadsToUnplayedNode, eScriptGroupDlg, &DlgObjectLeadsToUnplayedNode,
                           "DlgObjectLeadsToUnplayedNode");
}

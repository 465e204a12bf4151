// Binding group "dlg": the dialog-graph functions scripts use to switch the system on and set its
// tables, register the dialog, node and choice callbacks, run a graph, follow, pause and stop its
// instances and wait for them, and read and pick the offered choices (the graph queries and the
// editing names have files of their own). Graphs are named by resource (the extension becomes
// "dlog"); objects in them by "dlg_id: <id>" or by name, a node before a child of the same name;
// instances by their id. While the dialog-graph system is off the manager is the least one, which
// runs and finds nothing, so the running functions fail as their rows say.
#include "core/ConsoleGuards.h"
#include "dlg/DialogSystemVersion.h"
#include "dlg/Dlg.h"
#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgManager.h"
#include "dlg/DlgNodeCallbacks.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeChore.h"
#include "dlg/DlgNodeCriteria.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgNodeSteering.h"
#include "language/TextMarkup.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/LUAFunction.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/DlgBinding_local.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <vector>

namespace {

Handle<Dlg> DlgArg(lua_State* L, int32_t index) { return LuaGetDlgArg(L, index); }
int32_t ClassIDArg(lua_State* L, int32_t index, bool allowAll) { return LuaGetDlgClassIDArg(L, index, allowAll); }
DlgNodeCriteria CriteriaFor(const std::vector<int32_t>& classIDs) { return MakeDlgClassCriteria(classIDs); }

} // namespace

Handle<Dlg> LuaGetDlgArg(lua_State* L, int32_t index) { return LuaGetResourceHandleArg<Dlg>(L, index); }

int32_t LuaGetDlgClassIDArg(lua_State* L, int32_t index, bool allowAll) {
    const String name = LuaStringArg(L, index);
    if (allowAll && name.EqualsIgnoreCase("all"))
        return DlgClassRegistry::kAllNodeKinds;
    return DlgNodeClassIDFromName(name);
}

DlgNodeCriteria MakeDlgClassCriteria(const std::vector<int32_t>& classIDs) {
    DlgNodeCriteria criteria;
    for (int32_t id : classIDs)
        criteria.AddClassID(id);
    return criteria;
}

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

// Starts a new executing instance of the graph at the node, or at the head of the child's chain:
// its id, -1 when neither is given, the system is off or the start fails.
int32_t StartRun(const Handle<Dlg>& dlg, DlgNode* node, DlgChild* child) {
    if (!node && !child)
        return -1;
    DlgManager& manager = DlgManager::Get();
    Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eModeExecute));
    if (node)
        return manager.RunInstance(context, node->GetID(), false);
    return manager.RunInstanceFromChild(context, dlg.Get()->FindOwningNodeID(child->GetID()), child->GetID(), false);
}

// DlgRunAndWait(graph, object): DlgRun, then the running thread sleeps until the instance ends
// with notification. An object that names nothing returns at once.
int DlgRunAndWait(lua_State* L) {
    const Handle<Dlg> dlg = DlgArg(L, 1);
    DlgNode* node = nullptr;
    DlgChild* child = nullptr;
    LuaGetDlgObjectArg(L, 2, dlg, node, child);
    lua_settop(L, 0);
    return LuaSleepUntilDialogDone(L, -1, StartRun(dlg, node, child), "DlgRunAndWait");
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

// The running instance of that id's listed choices; false without the instance.
bool CurrentChoices(int32_t instanceID, std::vector<Ptr<DlgChoiceInstance>>& out) {
    out.clear();
    Ptr<DlgInstance> instance = DlgManager::Get().FindInstance(instanceID);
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
            PropertySet& props = choice->mPresentationProps;
            void* value = props.GetKeyValuePtr(Symbol(key), false);
            TypeDescription* type = value ? props.GetKeyType(Symbol(key)) : nullptr;
            if (!type)
                continue;
            lua_pushstring(L, key);
            LuaPushValue(L, value, type);
            lua_settable(L, entry);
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

// ---- System switches and tables ----

int DlgClearRuntimeState(lua_State* L) {
    lua_settop(L, 0);
    DlgManager::ClearRuntimeState();
    return 0;
}

// Tracing is not kept on this platform.
int DlgSetTrace(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// The manager itself is made only at the next engine start.
int DlgEnable20System(lua_State* L) {
    lua_settop(L, 0);
    EnableDialogSystem20(true);
    return 0;
}

int DlgIs20SystemEnabled(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, IsDialogSystem20Enabled());
    return 1;
}

// DlgSetExchangeChoreAgentRemap(from, to, from, to, ...): the pairs replace the table (a repeated
// "from" keeps its last "to"); an odd count empties it.
int DlgSetExchangeChoreAgentRemap(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Map<String, String> remap;
    if (count % 2 == 0) {
        for (int32_t i = 1; i < count; i += 2)
            remap[LuaStringArg(L, i, count)] = LuaStringArg(L, i + 1, count);
    }
    lua_settop(L, 0);
    DlgNodeExchange::SetChoreAgentRemap(remap);
    return 0;
}

int DlgClearExchangeChoreAgentRemap(lua_State* L) {
    lua_settop(L, 0);
    DlgNodeExchange::ClearChoreAgentRemap();
    return 0;
}

// Language aliases followed to the end of their chain; nothing clears it but the manager's end.
int DlgSetBehaviorAllowEndlessLangAliasChain(lua_State* L) {
    lua_settop(L, 0);
    DlgManager::Get().SetAllowEndlessLangAliasChain(true);
    return 0;
}

// ---- Running instances ----

Ptr<DlgInstance> InstanceArg(lua_State* L, int32_t index) { return DlgManager::Get().FindInstance(LuaToInt(L, index)); }

// The node instance really active in the instance: organizers answer their inner run's.
Ptr<DlgNodeInstance> ActiveNodeInstance(const Ptr<DlgInstance>& instance) {
    if (!instance || !instance->GetCurrentNodeInstance())
        return Ptr<DlgNodeInstance>();
    return instance->GetCurrentNodeInstance()->GetActiveNodeInstance();
}

// The notify argument of the stop rows: read only when exactly two arguments are given, else true.
bool NotifyArg(lua_State* L) { return lua_gettop(L) == 2 ? bool(lua_toboolean(L, 2)) : true; }

// DlgRun(graph, object) -> the new instance's id, -1 when nothing started. Its first node runs at
// the manager's next update.
int DlgRun(lua_State* L) {
    const Handle<Dlg> dlg = DlgArg(L, 1);
    DlgNode* node = nullptr;
    DlgChild* child = nullptr;
    LuaGetDlgObjectArg(L, 2, dlg, node, child);
    lua_settop(L, 0);
    lua_pushinteger(L, StartRun(dlg, node, child));
    return 1;
}

// DlgGetCurPlaybackController(instance id) -> the controller of the chore the active chore or
// exchange node plays, or nil.
int DlgGetCurPlaybackController(lua_State* L) {
    const Ptr<DlgInstance> instance = InstanceArg(L, 1);
    lua_settop(L, 0);
    Ptr<DlgNodeInstance> active = ActiveNodeInstance(instance);
    auto* player = dynamic_cast<DlgNodeInstanceChorePlayer*>(active.Get());
    LuaPushController(L, player ? player->GetController() : nullptr);
    return 1;
}

// DlgWait(instance id): the running thread sleeps until the instance ends with notification; no
// such instance returns at once.
int DlgWait(lua_State* L) {
    const int32_t id = LuaToInt(L, 1);
    const bool running = bool(InstanceArg(L, 1));
    lua_settop(L, 0);
    return running ? LuaSleepUntilDialogDone(L, -1, id, "DlgWait") : 0;
}

int DlgIsRunning(lua_State* L) {
    const bool running = bool(InstanceArg(L, 1));
    lua_settop(L, 0);
    lua_pushboolean(L, running);
    return 1;
}

// DlgStop(instance id [, notify]): stopped and removed at once (queued while the manager updates).
// Without notify the threads waiting on it are not woken.
int DlgStop(lua_State* L) {
    const int32_t id = LuaToInt(L, 1);
    const bool notify = NotifyArg(L);
    const bool running = bool(InstanceArg(L, 1));
    lua_settop(L, 0);
    if (running)
        DlgManager::Get().StopInstance(id, true, notify);
    return 0;
}

// DlgPause / DlgResume(instance id): the manager skips a paused instance; its active node and its
// offered choices' conditions (time ones stop counting) pause with it.
int DlgPause(lua_State* L) {
    const int32_t id = LuaToInt(L, 1);
    lua_settop(L, 0);
    DlgManager::Get().PauseInstance(id);
    return 0;
}

int DlgResume(lua_State* L) {
    const int32_t id = LuaToInt(L, 1);
    lua_settop(L, 0);
    DlgManager::Get().ResumeInstance(id);
    return 0;
}

// DlgStopAfterNodeCompletes(instance id [, notify]): the innermost run stops once its current node
// is done.
int DlgStopAfterNodeCompletes(lua_State* L) {
    const int32_t id = LuaToInt(L, 1);
    const bool notify = NotifyArg(L);
    lua_settop(L, 0);
    DlgManager::Get().StopAfterNodeCompletes(id, notify);
    return 0;
}

// DlgChoiceLeadsToUnplayedNode(node-type name, instance id, choice id, depth) -> whether taking the
// offered choice with that input id reaches a never-played node of the type, through up to depth
// further choices nodes (each once).
int DlgChoiceLeadsToUnplayedNode(lua_State* L) {
    const int32_t classID = ClassIDArg(L, 1, false);
    const int32_t instanceID = LuaToInt(L, 2);
    const int32_t choiceID = LuaToInt(L, 3);
    const int32_t depth = LuaToInt(L, 4);
    lua_settop(L, 0);
    std::vector<Ptr<DlgChoiceInstance>> choices;
    const bool found = CurrentChoices(instanceID, choices);
    Ptr<DlgChoiceInstance> picked;
    for (const Ptr<DlgChoiceInstance>& choice : choices) {
        int32_t id = -1;
        if (choice->GetInputID(id) && id == choiceID) {
            picked = choice;
            break;
        }
    }
    if (!found || !picked) {
        ConsoleReport(kConsoleLevelError, nullptr, "DlgChoiceLeadsToUnplayedNode: instance %d offers no choice %d",
                      int(instanceID), int(choiceID));
        lua_pushboolean(L, false);
        return 1;
    }
    const Handle<Dlg> dlg(picked->GetDlg());
    if (classID == DlgClassRegistry::kNotATypeName || dlg.IsNull() || !dlg.Get() || picked->mChoicesNodeID.IsNull() ||
        picked->mChoiceID.IsNull() || depth < 0) {
        lua_pushboolean(L, false);
        return 1;
    }
    Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eModeEvaluate));
    const bool leads = DlgManager::Get().LeadsToUnplayedNode(context, context->GetDlg(), CriteriaFor({classID}),
                                                             picked->mChoicesNodeID, picked->mChoiceID, depth, true);
    lua_pushboolean(L, leads);
    return 1;
}

// DlgGetCurrentDialog(instance id) -> the graph of the really active node (loaded), or nil.
int DlgGetCurrentDialog(lua_State* L) {
    const Ptr<DlgInstance> instance = InstanceArg(L, 1);
    lua_settop(L, 0);
    Ptr<DlgNodeInstance> active = ActiveNodeInstance(instance);
    const Handle<Dlg> dlg = active ? active->GetDlg() : Handle<Dlg>();
    if (dlg.IsNull() || !dlg.Get() || !LuaPushHandle(L, dlg))
        lua_pushnil(L);
    return 1;
}

// DlgGetCurrentNode(instance id) -> the id text of the really active node, or nil.
int DlgGetCurrentNode(lua_State* L) {
    const Ptr<DlgInstance> instance = InstanceArg(L, 1);
    lua_settop(L, 0);
    Ptr<DlgNodeInstance> active = ActiveNodeInstance(instance);
    if (DlgNode* node = active ? active->GetNode() : nullptr)
        LuaPushDlgObjectID(L, node->GetID().GetValue());
    else
        lua_pushnil(L);
    return 1;
}

} // namespace

namespace dlg_rows {

constexpr ScriptBindingRow kRows[] = {
    {"DlgAddCallbackChoicesAvailable", &DlgAddCallbackChoicesAvailable},
    {"DlgAddCallbackChoicesChanged", &DlgAddCallbackChoicesChanged},
    {"DlgSetScriptNodeBlockingDefault", &DlgSetScriptNodeBlockingDefault},
    {"DlgGetChoices", &DlgGetChoices},
    {"DlgSelectChoice", &DlgSelectChoice},
    {"DlgAddCallbackDialogBegin", &DlgAddCallbackDialogBegin},
    {"DlgAddCallbackDialogEnd", &DlgAddCallbackDialogEnd},
    {"DlgSetCallbackNodeBegin", &DlgSetCallbackNodeBegin},
    {"DlgSetCallbackNodeEnd", &DlgSetCallbackNodeEnd},
    {"DlgRunAndWait", &DlgRunAndWait},
    {"DlgClearRuntimeState", &DlgClearRuntimeState},
    {"DlgSetTrace", &DlgSetTrace},
    {"DlgEnable20System", &DlgEnable20System},
    {"DlgIs20SystemEnabled", &DlgIs20SystemEnabled},
    {"DlgSetExchangeChoreAgentRemap", &DlgSetExchangeChoreAgentRemap},
    {"DlgClearExchangeChoreAgentRemap", &DlgClearExchangeChoreAgentRemap},
    {"DlgSetBehaviorAllowEndlessLangAliasChain", &DlgSetBehaviorAllowEndlessLangAliasChain},
    {"DlgRun", &DlgRun},
    {"DlgGetCurPlaybackController", &DlgGetCurPlaybackController},
    {"DlgWait", &DlgWait},
    {"DlgIsRunning", &DlgIsRunning},
    {"DlgStop", &DlgStop},
    {"DlgPause", &DlgPause},
    {"DlgResume", &DlgResume},
    {"DlgStopAfterNodeCompletes", &DlgStopAfterNodeCompletes},
    {"DlgChoiceLeadsToUnplayedNode", &DlgChoiceLeadsToUnplayedNode},
    {"DlgGetCurrentDialog", &DlgGetCurrentDialog},
    {"DlgGetCurrentNode", &DlgGetCurrentNode},
};

} // namespace dlg_rows

void RegisterDlgFunctions() { RegisterScriptBindingTable<dlg_rows::kRows>(eScriptGroupDlg); }

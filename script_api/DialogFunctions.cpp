// Binding group "dialogs", running: the older dialogs' functions scripts use to start, continue,
// wait for and stop a dialog or solo item, ask what runs and what plays, steer branches and lines,
// and set the dialog system's switches. Ids are script numbers truncated to ints; an id of nothing
// fails as its row says, without a console line. The choice and UI rows, and the resource queries,
// are the group's other two files.
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <iterator>
#include <map>

namespace dialog_run_rows {

// Starts the dialog or solo item the arguments name (resource, name [, branch]); -1 when it cannot.
int32_t StartFromArgs(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const Handle<DialogResource> resource = LuaGetResourceHandleArg<DialogResource>(L, 1);
    const String name = LuaStringArg(L, 2, count);
    const String branch = count >= 3 ? LuaStringArg(L, 3, count) : String();
    lua_settop(L, 0);
    return DialogManager::Get().Start(resource, name, branch);
}

// Sleeps the calling thread until the instance of the id ends. An instance already finished (its
// end callbacks have run; the next update deletes it) would never wake a sleeper: nothing sleeps.
int SleepUntilEnded(lua_State* L, int32_t id, const char* function) {
    DialogInstance* instance = DialogManager::Get().FindInstance(id);
    if (!instance || instance->mbFinished)
        return 0;
    return LuaSleepUntilDialogDone(L, id, -1, function);
}

// The instance of argument 1, or the current one when the argument is nil or absent.
DialogInstance* InstanceOrCurrent(lua_State* L) {
    DialogManager& manager = DialogManager::Get();
    return lua_isnoneornil(L, 1) ? manager.GetCurrentInstance() : manager.FindInstance(LuaToInt(L, 1));
}

// The item instance playing in the instance: its solo item, else the active branch's item.
DialogItemInstance* ItemInstanceOf(int32_t id) {
    DialogInstance* instance = DialogManager::Get().FindInstance(id);
    return instance ? instance->GetCurrentItemInstance() : nullptr;
}

// The item instance's current exchange, or null when its index lies outside the item's exchanges.
DialogExchange* CurrentExchangeOf(DialogItemInstance* item) {
    if (!item || !item->mpElement)
        return nullptr;
    const int32_t index = item->GetCurrentExchangeIndex();
    if (index < 0 || index >= item->mpElement->mExchanges.GetSize())
        return nullptr;
    return item->mpElement->GetExchangeAt(index);
}

// DialogRun(resource, name [, branch]) -> id, or -1.
int DialogRun(lua_State* L) {
    const int32_t id = StartFromArgs(L);
    lua_pushinteger(L, id);
    return 1;
}

// DialogRunAndWait(resource, name [, branch]): as DialogRun, then the thread sleeps until that id
// has ended.
int DialogRunAndWait(lua_State* L) {
    const int32_t id = StartFromArgs(L);
    if (id == -1)
        return 0;
    return LuaSleepUntilDialogDone(L, id, -1, "DialogRunAndWait");
}

// Continues the running instance of argument 1 in the named dialog (and branch); false for an id
// that names no running instance.
bool ContinueFromArgs(lua_State* L, int32_t& id) {
    const int32_t count = lua_gettop(L);
    id = LuaToInt(L, 1);
    const String name = LuaStringArg(L, 2, count);
    const String branch = count >= 3 ? LuaStringArg(L, 3, count) : String();
    lua_settop(L, 0);
    return DialogManager::Get().Continue(id, name, branch);
}

// DialogContinue(id, name [, branch]) -> whether a running instance has that id.
int DialogContinue(lua_State* L) {
    int32_t id = -1;
    return LuaReturnBoolean(L, ContinueFromArgs(L, id));
}

// DialogContinueAndWait(id, name [, branch]): as DialogContinue, then sleeps until the id ends.
int DialogContinueAndWait(lua_State* L) {
    int32_t id = -1;
    if (!ContinueFromArgs(L, id))
        return 0;
    return SleepUntilEnded(L, id, "DialogContinueAndWait");
}

// DialogWait(id): sleeps until the instance of the id (running, starting or pending) ends.
int DialogWait(lua_State* L) {
    const int32_t id = LuaToInt(L, 1);
    lua_settop(L, 0);
    return SleepUntilEnded(L, id, "DialogWait");
}

// DialogStop(id) -> whether the id named an instance.
int DialogStop(lua_State* L) {
    const int32_t id = LuaToInt(L, 1);
    lua_settop(L, 0);
    return LuaReturnBoolean(L, DialogManager::Get().StopInstance(id));
}

int DialogStopAll(lua_State* L) {
    lua_settop(L, 0);
    DialogManager::Get().StopAll();
    return 0;
}

// DialogIsRunning([id]) -> whether the id names an instance; without one, whether any does.
int DialogIsRunning(lua_State* L) {
    const bool withID = lua_gettop(L) >= 1;
    const int32_t id = withID ? LuaToInt(L, 1) : -1;
    lua_settop(L, 0);
    DialogManager& manager = DialogManager::Get();
    return LuaReturnBoolean(L, withID ? manager.FindInstance(id) != nullptr : manager.HasAnyInstance());
}

// DialogGetCurrentID() -> the id of the dialog started last, or nil.
int DialogGetCurrentID(lua_State* L) {
    lua_settop(L, 0);
    const int32_t id = DialogManager::Get().mCurrentID;
    // A nil result, not none: scripts pass it straight on (tostring, comparisons in calls).
    if (id == -1)
        return LuaAnswerNil(L);
    lua_pushinteger(L, id);
    return 1;
}

// DialogLineIsRunning() -> whether the current dialog plays an item, or any solo item plays.
int DialogLineIsRunning(lua_State* L) {
    lua_settop(L, 0);
    DialogManager& manager = DialogManager::Get();
    DialogInstance* current = manager.GetCurrentInstance();
    if (!current)
        return LuaReturnBoolean(L, manager.HasAnyInstance());
    return LuaReturnBoolean(L, current->GetCurrentItemInstance() != nullptr || manager.CountSoloItemInstances() > 0);
}

// DialogAdvanceCurrentLine([id]): the id's line ends early; no id, or -1: every running line.
int DialogAdvanceCurrentLine(lua_State* L) {
    const bool withID = lua_gettop(L) >= 1;
    const int32_t id = withID ? LuaToInt(L, 1) : -1;
    lua_settop(L, 0);
    if (id != -1)
        DialogManager::Get().AdvanceLine(id);
    else
        DialogManager::Get().AdvanceAllLines();
    return 0;
}

int DialogClearRuntimeState(lua_State* L) {
    lua_settop(L, 0);
    DialogManager::Get().ClearRuntimeState();
    return 0;
}

// DialogSetBranch(id or nil, dialog, branch): the instance's named dialog jumps to the branch.
int DialogSetBranch(lua_State* L) {
    const int32_t count = lua_gettop(L);
    DialogInstance* instance = InstanceOrCurrent(L);
    const String dialog = LuaStringArg(L, 2, count);
    const String branch = LuaStringArg(L, 3, count);
    lua_settop(L, 0);
    if (instance)
        instance->SetActiveBranch(dialog, branch);
    return 0;
}

// DialogJumpToBranch(id or nil, branch) -> whether the active dialog's top branch took the jump.
int DialogJumpToBranch(lua_State* L) {
    const int32_t count = lua_gettop(L);
    DialogInstance* instance = InstanceOrCurrent(L);
    const String branch = LuaStringArg(L, 2, count);
    lua_settop(L, 0);
    DialogDialogInstance* active = instance ? instance->GetActiveDialogInstance() : nullptr;
    DialogBranchInstance* top = active ? active->GetCurrentBranchInstance() : nullptr;
    if (!top || branch.empty())
        return LuaReturnBoolean(L, false);
    top->mPendingJump = branch;
    return LuaReturnBoolean(L, true);
}

// DialogGetInstanceActiveDlgName(id) -> the dialog the instance plays; "" for an id of nothing.
int DialogGetInstanceActiveDlgName(lua_State* L) {
    DialogInstance* instance = DialogManager::Get().FindInstance(LuaToInt(L, 1));
    lua_settop(L, 0);
    const String name = instance ? instance->mActiveDialogName : String();
    lua_pushlstring(L, name.c_str(), name.size());
    return 1;
}

// DialogGetCurPlaybackController([id]) -> the exchange chore's controller of the id (one argument,
// -1 for the current id) or of the current id; else the controller of the chore its timed text
// built (none while lines show as subtitles); nil when neither.
int DialogGetCurPlaybackController(lua_State* L) {
    DialogManager& manager = DialogManager::Get();
    int32_t id = manager.mCurrentID;
    if (lua_gettop(L) == 1) {
        const int32_t given = LuaToInt(L, 1);
        id = given == -1 ? manager.mCurrentID : given;
    }
    lua_settop(L, 0);
    DialogInstance* instance = manager.FindInstance(id);
    if (!instance)
        return 0;
    DialogItemInstance* item = instance->GetCurrentItemInstance();
    if (item && item->mpController) {
        LuaPushController(L, item->mpController.Get());
        return 1;
    }
    TimedText* text = DialogUI::Get().FindTimedText(id);
    if (!text || !text->mpChoreController)
        return 0;
    LuaPushController(L, text->mpChoreController.Get());
    return 1;
}

// DialogGetPlaybackController(id) -> the exchange chore's controller of the id's instance (of the
// current id's when the id names none); nil when none plays.
int DialogGetPlaybackController(lua_State* L) {
    DialogManager& manager = DialogManager::Get();
    DialogInstance* instance = manager.FindInstance(LuaToInt(L, 1));
    lua_settop(L, 0);
    if (!instance)
        instance = manager.FindInstance(manager.mCurrentID);
    DialogItemInstance* item = instance ? instance->GetCurrentItemInstance() : nullptr;
    if (!item || !item->mpController)
        return 0;
    LuaPushController(L, item->mpController.Get());
    return 1;
}

// DialogIsSoloItemRunning(id) -> whether the id plays, or waits to play, a solo item.
int DialogIsSoloItemRunning(lua_State* L) {
    const int32_t id = LuaToInt(L, 1);
    lua_settop(L, 0);
    DialogManager& manager = DialogManager::Get();
    DialogInstance* instance = manager.FindInstance(id);
    return LuaReturnBoolean(L, (instance && instance->GetSoloItemInstance()) || manager.IsPending(id));
}

// DialogIsSoloItemCutscene(id) -> whether the id's solo item is marked a cutscene.
int DialogIsSoloItemCutscene(lua_State* L) {
    const int32_t id = LuaToInt(L, 1);
    lua_settop(L, 0);
    DialogManager& manager = DialogManager::Get();
    DialogItem* item = nullptr;
    if (manager.IsPending(id)) {
        item = manager.GetPendingItem(id);
    } else if (DialogInstance* instance = manager.FindInstance(id)) {
        if (DialogItemInstance* solo = instance->GetSoloItemInstance())
            item = solo->mpElement;
    }
    return LuaReturnBoolean(L, item && item->mbCutscene);
}

// DialogGetSoloItemChore(id) -> the chore of the solo item's current exchange, or nil.
int DialogGetSoloItemChore(lua_State* L) {
    DialogInstance* instance = DialogManager::Get().FindInstance(LuaToInt(L, 1));
    lua_settop(L, 0);
    DialogExchange* exchange = CurrentExchangeOf(instance ? instance->GetSoloItemInstance() : nullptr);
    if (!exchange || !exchange->mhChore.HasObject())
        return 0;
    return LuaPushHandle(L, exchange->mhChore) ? 1 : 0;
}

// DialogItemExitsDialog(id) -> whether the playing item ends the dialog (exit trigger 2), or nil.
int DialogItemExitsDialog(lua_State* L) {
    DialogItemInstance* item = ItemInstanceOf(LuaToInt(L, 1));
    lua_settop(L, 0);
    if (!item || !item->mpElement)
        return 0;
    return LuaReturnBoolean(L, item->mpElement->mExitTrigger == 2);
}

// DialogExchangeExitsDialog(id) -> whether the playing exchange ends the dialog, or nil.
int DialogExchangeExitsDialog(lua_State* L) {
    DialogItemInstance* item = ItemInstanceOf(LuaToInt(L, 1));
    lua_settop(L, 0);
    DialogExchange* exchange = CurrentExchangeOf(item);
    if (!exchange)
        return 0;
    return LuaReturnBoolean(L, exchange->mExitTrigger == 2);
}

// From now on exchanges without a chore play a generated chore instead of subtitles (never undone).
int TimedTextUseCreateChores(lua_State* L) {
    lua_settop(L, 0);
    TimedText::sUseCreateChores = true;
    return 0;
}

// DialogSetChoreAgentRemap(agent, replacement, ...): the agents the dialogs' chores and speakers play
// on instead; an odd count of names, or none, empties the table.
int DialogSetChoreAgentRemap(lua_State* L) {
    const int32_t count = lua_gettop(L);
    std::map<String, String> remap;
    if (count % 2 == 0) {
        for (int32_t i = 1; i < count; i += 2)
            remap[LuaStringArg(L, i, count)] = LuaStringArg(L, i + 1, count);
    }
    lua_settop(L, 0);
    DialogManager::Get().SetChoreAgentRemap(remap);
    return 0;
}

// The behaviour switches: each sets its bit for good.
int SetBehaviorFlag(lua_State* L, int32_t flag) {
    lua_settop(L, 0);
    DialogManager::Get().mFlags |= flag;
    return 0;
}
int DialogSetBCItemExecuteBehavior(lua_State* L) { return SetBehaviorFlag(L, DialogManager::kDialogFlagBCItemExecute); }
int DialogSetBCEnterItemBehavior(lua_State* L) { return SetBehaviorFlag(L, DialogManager::kDialogFlagBCEnterItem); }
int DialogSetBGChoreBehaviorVersion2(lua_State* L) {
    return SetBehaviorFlag(L, DialogManager::kDialogFlagBGChoreVersion2);
}
int DialogSetAllowDispTextForEmptyExchangesBehavior(lua_State* L) {
    return SetBehaviorFlag(L, DialogManager::kDialogFlagAllowDispTextForEmptyExchanges);
}

// DialogSetExchangeRepeatedCallback(name): called with an exchange's UID when it plays again; ""
// switches it off.
int DialogSetExchangeRepeatedCallback(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    DialogManager::Get().SetExchangeRepeatedCallback(name);
    return 0;
}

const ScriptBindingRow kRows[] = {
    {"DialogRun", &DialogRun},
    {"DialogRunAndWait", &DialogRunAndWait},
    {"DialogContinue", &DialogContinue},
    {"DialogContinueAndWait", &DialogContinueAndWait},
    {"DialogWait", &DialogWait},
    {"DialogStop", &DialogStop},
    {"DialogStopAll", &DialogStopAll},
    {"DialogIsRunning", &DialogIsRunning},
    {"DialogGetCurrentID", &DialogGetCurrentID},
    {"DialogLineIsRunning", &DialogLineIsRunning},
    {"DialogAdvanceCurrentLine", &DialogAdvanceCurrentLine},
    {"DialogClearRuntimeState", &DialogClearRuntimeState},
    {"DialogSanityCheck", &LuaAnswerNothing},
    {"DialogSetBranch", &DialogSetBranch},
    {"DialogJumpToBranch", &DialogJumpToBranch},
    {"DialogGetInstanceActiveDlgName", &DialogGetInstanceActiveDlgName},
    {"DialogGetCurPlaybackController", &DialogGetCurPlaybackController},
    {"DialogGetPlaybackController", &DialogGetPlaybackController},
    {"DialogIsSoloItemRunning", &DialogIsSoloItemRunning},
    {"DialogIsSoloItemCutscene", &DialogIsSoloItemCutscene},
    {"DialogGetSoloItemChore", &DialogGetSoloItemChore},
    {"DialogItemExitsDialog", &DialogItemExitsDialog},
    {"DialogExchangeExitsDialog", &DialogExchangeExitsDialog},
    {"TimedTextUseCreateChores", &TimedTextUseCreateChores},
    {"DialogSetChoreAgentRemap", &DialogSetChoreAgentRemap},
    {"DialogSetBCItemExecuteBehavior", &DialogSetBCItemExecuteBehavior},
    {"DialogSetBCEnterItemBehavior", &DialogSetBCEnterItemBehavior},
    {"DialogSetBGChoreBehaviorVersion2", &DialogSetBGChoreBehaviorVersion2},
    {"DialogSetAllowDispTextForEmptyExchangesBehavior", &DialogSetAllowDispTextForEmptyExchangesBehavior},
    {"DialogSetExchangeRepeatedCallback", &DialogSetExchangeRepeatedCallback},
};

} // namespace dialog_run_rows

void RegisterDialogFunctions() { RegisterScriptBindingTable<dialog_run_rows::kRows>(eScriptGroupDialogs); }

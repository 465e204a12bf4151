// Binding group "dialogs": the older dialogs' functions scripts use to run a dialog or solo item and
// wait for it, to hear the dialog UI's callbacks, and to read and take the offered choices (numbered
// from 1). Ids and choice numbers are range-checked; a bad one fails as its row says.
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "language/TextMarkup.h"
#include "script/LUAFunction.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

#include <map>

namespace {

ScriptFunctionNode sDialogRun;
ScriptFunctionNode sDialogRunAndWait;
ScriptFunctionNode sDialogUISetNewChoiceCallback;
ScriptFunctionNode sDialogUISetDlgBeginCallback;
ScriptFunctionNode sDialogUISetDlgEndCallback;
ScriptFunctionNode sDialogUISetExchangeBeginCallback;
ScriptFunctionNode sDialogUISetExchangeEndCallback;
ScriptFunctionNode sDialogSelectChoice;
ScriptFunctionNode sDialogGetNumChoices;
ScriptFunctionNode sDialogGetChoiceDispText;
ScriptFunctionNode sDialogSetChoreAgentRemap;
ScriptFunctionNode sTimedTextUseCreateChores;

// Starts the dialog or solo item the arguments name; -1 when it cannot.
int32_t StartFromArgs(lua_State* L) {
    const Handle<DialogResource> resource = LuaGetResourceHandleArg<DialogResource>(L, 1);
    const String name = LuaStringArg(L, 2);
    const String branch = lua_gettop(L) >= 3 ? LuaStringArg(L, 3) : String();
    lua_settop(L, 0);
    return DialogManager::Get().Start(resource, name, branch);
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
    ScriptObject* thread = LuaGetRunningThread(L);
    if (id == -1 || !thread)
        return 0;
    LuaReportNoSleep(thread, "DialogRunAndWait");
    thread->SleepUntilDialogDone(id, -1);
    return LuaYieldToSleep(L);
}

// Empties the list first (the list holds one script function), or adds to what it holds.
int SetCallback(lua_State* L, DialogUI::List list, bool replace) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    CallbackList& callbacks = DialogUI::Get().GetList(list);
    if (replace)
        callbacks.ClearAll();
    CallbackListAddLuaFunction(callbacks, name);
    return 0;
}

// From now on exchanges without a chore play a generated chore instead of subtitles (never undone).
int TimedTextUseCreateChores(lua_State* L) {
    lua_settop(L, 0);
    TimedText::sUseCreateChores = true;
    return 0;
}

int DialogUISetNewChoiceCallback(lua_State* L) { return SetCallback(L, DialogUI::eNewChoice, true); }
int DialogUISetDlgBeginCallback(lua_State* L) { return SetCallback(L, DialogUI::eDlgBegin, true); }
int DialogUISetDlgEndCallback(lua_State* L) { return SetCallback(L, DialogUI::eDlgEnd, true); }
int DialogUISetExchangeBeginCallback(lua_State* L) { return SetCallback(L, DialogUI::eExchangeBegin, false); }
int DialogUISetExchangeEndCallback(lua_State* L) { return SetCallback(L, DialogUI::eExchangeEnd, false); }

// The instance of the id and the 0-based index of a 1-based choice number, when both are valid.
DialogInstance* ChoiceArgs(lua_State* L, int32_t& index) {
    DialogInstance* instance = DialogManager::Get().FindInstance(LuaToInt(L, 1));
    const int32_t number = LuaToInt(L, 2);
    lua_settop(L, 0);
    if (!instance || number < 1 || number > instance->GetNumChoices())
        return nullptr;
    index = number - 1;
    return instance;
}

// DialogSelectChoice(id, number) -> whether the choice was taken.
int DialogSelectChoice(lua_State* L) {
    int32_t index = 0;
    DialogInstance* instance = ChoiceArgs(L, index);
    if (instance)
        instance->SelectChoice(index);
    lua_pushboolean(L, instance != nullptr);
    return 1;
}

// DialogGetNumChoices(id) -> the count, or -1 for an id of nothing.
int DialogGetNumChoices(lua_State* L) {
    DialogInstance* instance = DialogManager::Get().FindInstance(LuaToInt(L, 1));
    lua_settop(L, 0);
    lua_pushinteger(L, instance ? instance->GetNumChoices() : -1);
    return 1;
}

// DialogGetChoiceDispText(id, number) -> the choice's display text, comments stripped as the
// preferences say; empty for a bad id or number.
int DialogGetChoiceDispText(lua_State* L) {
    int32_t index = 0;
    DialogInstance* instance = ChoiceArgs(L, index);
    String text;
    if (instance) {
        text = instance->GetChoiceDispText(index);
        if (ShouldStripDirectorsComments())
            StripTextComments(text);
    }
    lua_pushstring(L, text.c_str());
    return 1;
}

// DialogSetChoreAgentRemap(agent, replacement, ...): the agents the dialogs' chores and speakers play
// on instead; an odd count of names, or none, empties the table.
int DialogSetChoreAgentRemap(lua_State* L) {
    const int32_t count = lua_gettop(L);
    std::map<String, String> remap;
    if (count % 2 == 0) {
        for (int32_t i = 1; i < count; i += 2)
            remap[LuaStringArg(L, i)] = LuaStringArg(L, i + 1);
    }
    lua_settop(L, 0);
    DialogManager::Get().SetChoreAgentRemap(remap);
    return 0;
}

} // namespace

void RegisterDialogFunctions() {
    RegisterScriptFunction(sDialogRun, eScriptGroupDialogs, &DialogRun, "DialogRun");
    RegisterScriptFunction(sDialogRunAndWait, eScriptGroupDialogs, &DialogRunAndWait, "DialogRunAndWait");
    RegisterScriptFunction(sDialogUISetNewChoiceCallback, eScriptGroupDialogs, &DialogUISetNewChoiceCallback,
                           "DialogUISetNewChoiceCallback");
    RegisterScriptFunction(sDialogUISetDlgBeginCallback, eScriptGroupDialogs, &DialogUISetDlgBeginCallback,
                           "DialogUISetDlgBeginCallback");
    RegisterScriptFunction(sDialogUISetDlgEndCallback, eScriptGroupDialogs, &DialogUISetDlgEndCallback,
                           "DialogUISetDlgEndCallback");
    RegisterScriptFunction(sDialogUISetExchangeBeginCallback, eScriptGroupDialogs, &DialogUISetExchangeBeginCallback,
                           "DialogUISetExchangeBeginCallback");
    RegisterScriptFunction(sDialogUISetExchangeEndCallback, eScriptGroupDialogs, &DialogUISetExchangeEndCallback,
                           "DialogUISetExchangeEndCallback");
    RegisterScriptFunction(sDialogSelectChoice, eScriptGroupDialogs, &DialogSelectChoice, "DialogSelectChoice");
    RegisterScriptFunction(sDialogGetNumChoices, eScriptGroupDialogs, &DialogGetNumChoices, "DialogGetNumChoices");
    RegisterScriptFunction(sDialogGetChoiceDispText, eScriptGroupDialogs, &DialogGetChoiceDispText,
                           "DialogGetChoiceDispText");
    RegisterScriptFunction(sDialogSetChoreAgentRemap, eScriptGroupDialogs, &DialogSetChoreAgentRemap,
                           "DialogSetChoreAgentRemap");
    RegisterScriptFunction(sTimedTextUseCreateChores, eScriptGroupDialogs, &TimedTextUseCreateChores,
                           "TimedTextUseCreateChores");
}

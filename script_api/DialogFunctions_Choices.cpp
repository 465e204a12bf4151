// Binding group "dialogs", choices and UI: the dialog UI's callback lists scripts hear dialogs,
// branches, items, exchanges and new choices through (each called with the dialog instance's id), the
// choices of an instance's active branch read by number (from 1) and taken, and the test callback
// reference. Ids and choice numbers are range-checked; a bad one fails as its row says.
#include "core/Callbacks/CallbackList.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "language/TextMarkup.h"
#include "meta/resource/Handle.h"
#include "script/LUAFunction.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <iterator>

namespace dialog_choice_rows {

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

int DialogUISetNewChoiceCallback(lua_State* L) { return SetCallback(L, DialogUI::eNewChoice, true); }
int DialogUISetDlgBeginCallback(lua_State* L) { return SetCallback(L, DialogUI::eDlgBegin, true); }
int DialogUISetDlgEndCallback(lua_State* L) { return SetCallback(L, DialogUI::eDlgEnd, true); }
int DialogUISetBranchBeginCallback(lua_State* L) { return SetCallback(L, DialogUI::eBranchBegin, false); }
int DialogUISetBranchEndCallback(lua_State* L) { return SetCallback(L, DialogUI::eBranchEnd, false); }
int DialogUISetItemBeginCallback(lua_State* L) { return SetCallback(L, DialogUI::eItemBegin, false); }
int DialogUISetItemEndCallback(lua_State* L) { return SetCallback(L, DialogUI::eItemEnd, false); }
int DialogUISetExchangeBeginCallback(lua_State* L) { return SetCallback(L, DialogUI::eExchangeBegin, false); }
int DialogUISetExchangeEndCallback(lua_State* L) { return SetCallback(L, DialogUI::eExchangeEnd, false); }

// DialogUISetDlgTestCallback(name): a reference to the named global, kept until replaced or the
// script state goes; nothing in the engine calls it.
int DialogUISetDlgTestCallback(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    DialogUI::Get().SetTestCallback(name);
    return 0;
}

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

// Pushes a choice's text, comments stripped as the preferences say; "" for a bad id or number.
int PushChoiceText(lua_State* L, String (DialogInstance::*read)(int32_t) const, bool strip) {
    int32_t index = 0;
    DialogInstance* instance = ChoiceArgs(L, index);
    String text;
    if (instance) {
        text = (instance->*read)(index);
        if (strip && ShouldStripDirectorsComments())
            StripTextComments(text);
    }
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// DialogSelectChoice(id, number) -> whether the choice was taken.
int DialogSelectChoice(lua_State* L) {
    int32_t index = 0;
    DialogInstance* instance = ChoiceArgs(L, index);
    if (instance)
        instance->SelectChoice(index);
    return LuaReturnBoolean(L, instance != nullptr);
}

// DialogGetNumChoices(id) -> the count, or -1 for an id of nothing.
int DialogGetNumChoices(lua_State* L) {
    DialogInstance* instance = DialogManager::Get().FindInstance(LuaToInt(L, 1));
    lua_settop(L, 0);
    lua_pushinteger(L, instance ? instance->GetNumChoices() : -1);
    return 1;
}

int DialogGetChoiceDispText(lua_State* L) { return PushChoiceText(L, &DialogInstance::GetChoiceDispText, true); }
int DialogGetChoiceFirstLine(lua_State* L) { return PushChoiceText(L, &DialogInstance::GetChoiceFirstLine, true); }
int DialogGetChoiceName(lua_State* L) { return PushChoiceText(L, &DialogInstance::GetChoiceName, false); }

// DialogGetChoiceUserdata(id, number) -> the choice's user-data Symbol, or nil.
int DialogGetChoiceUserdata(lua_State* L) {
    int32_t index = 0;
    DialogInstance* instance = ChoiceArgs(L, index);
    if (!instance)
        return 0;
    LuaPushSymbol(L, instance->GetChoiceUserData(index));
    return 1;
}

// DialogGetChoiceTexture(id, number) -> the choice's texture when it loads, or nil.
int DialogGetChoiceTexture(lua_State* L) {
    int32_t index = 0;
    DialogInstance* instance = ChoiceArgs(L, index);
    if (!instance)
        return 0;
    const Handle<K3Texture> texture = instance->GetChoiceTexture(index);
    if (!texture.HasObject())
        return 0;
    return LuaPushHandle(L, texture) ? 1 : 0;
}

const ScriptBindingRow kRows[] = {
    {"DialogUISetNewChoiceCallback", &DialogUISetNewChoiceCallback},
    {"DialogUISetDlgBeginCallback", &DialogUISetDlgBeginCallback},
    {"DialogUISetDlgEndCallback", &DialogUISetDlgEndCallback},
    {"DialogUISetBranchBeginCallback", &DialogUISetBranchBeginCallback},
    {"DialogUISetBranchEndCallback", &DialogUISetBranchEndCallback},
    {"DialogUISetItemBeginCallback", &DialogUISetItemBeginCallback},
    {"DialogUISetItemEndCallback", &DialogUISetItemEndCallback},
    {"DialogUISetExchangeBeginCallback", &DialogUISetExchangeBeginCallback},
    {"DialogUISetExchangeEndCallback", &DialogUISetExchangeEndCallback},
    {"DialogUISetDlgTestCallback", &DialogUISetDlgTestCallback},
    {"DialogSelectChoice", &DialogSelectChoice},
    {"DialogGetNumChoices", &DialogGetNumChoices},
    {"DialogGetChoiceDispText", &DialogGetChoiceDispText},
    {"DialogGetChoiceFirstLine", &DialogGetChoiceFirstLine},
    {"DialogGetChoiceName", &DialogGetChoiceName},
    {"DialogGetChoiceUserdata", &DialogGetChoiceUserdata},
    {"DialogGetChoiceTexture", &DialogGetChoiceTexture},
};

} // namespace dialog_choice_rows

void RegisterDialogChoiceFunctions() { RegisterScriptBindingTable<dialog_choice_rows::kRows>(eScriptGroupDialogs); }

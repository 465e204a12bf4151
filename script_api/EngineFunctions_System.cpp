// Binding group "general engine functions", its settings and system rows: the platform's settings
// store, the game's names, the reset word's user bits, sub-projects, the hardware-exit switch-offs,
// the project identifier, the usage preference, the network error status, and the switches of
// system services this platform lacks (they keep what they are given and answer fixed values).
#include "core/FrameClock.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "engine/GameEngine.h"
#include "engine/HardwareExit.h"
#include "engine/Platform.h"
#include "language/LanguageDB.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/RegisteredTypes.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <climits>
#include <cstdlib>

namespace engine_system_rows {

// Kept for the process; nothing on this platform reads them.
bool sbPermitsManualSaves = true;
bool sbSystemInterruptions = true;
// Nothing on this platform reports a network error; the reset row clears them all the same.
bool sbNetworkError = false;
String sNetworkErrorText;

const Symbol kUsageTimeKey("Usage Session Execution Time");

// A bit number as the reset rows read it: toward zero; -1 (no bit) for what is not a number.
int32_t BitArg(lua_State* L, int32_t index) { return lua_isnumber(L, index) ? LuaToInt(L, index) : -1; }

// A stored setting's text as a script value: "true" and "false" the booleans; a text made only of
// digits, '-' and '.' (the empty text too) a number, a float when it holds a '.', else an int (both
// read from its start as the C library does, an int saturating); any other text itself.
void PushSettingText(lua_State* L, const String& text) {
    if (text == "true" || text == "false") {
        lua_pushboolean(L, text == "true");
        return;
    }
    bool numeric = true;
    bool point = false;
    for (char c : text) {
        if (c == '.')
            point = true;
        else if (c != '-' && (c < '0' || c > '9'))
            numeric = false;
    }
    if (!numeric) {
        lua_pushlstring(L, text.c_str(), text.size());
        return;
    }
    if (point) {
        lua_pushnumber(L, lua_Number(float(std::atof(text.c_str()))));
        return;
    }
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    lua_pushinteger(L, lua_Integer(value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value));
}

// RegistryGetValue(section, key) -> the platform's stored text for the key, read as a value
// (PushSettingText); this platform stores nothing, which reads as 0.
int RegistryGetValue(lua_State* L) {
    const String section = LuaStringArg(L, 1);
    const String key = LuaStringArg(L, 2);
    lua_settop(L, 0);
    String text;
    GetPlatform().GetGlobalData(section, key, text);
    PushSettingText(L, text);
    return 1;
}

// RegistrySetValue(section, key, value) -> nothing: the value's text to the platform's store.
int RegistrySetValue(lua_State* L) {
    const String section = LuaStringArg(L, 1);
    const String key = LuaStringArg(L, 2);
    String text;
    if (lua_type(L, 3) == LUA_TBOOLEAN)
        text = lua_toboolean(L, 3) ? "true" : "false";
    else
        text = LuaStringArg(L, 3);
    lua_settop(L, 0);
    GetPlatform().SetGlobalData(section, key, text);
    return 0;
}

int GameGetName(lua_State* L) {
    lua_settop(L, 0);
    lua_pushstring(L, GameEngine::GetGameName());
    return 1;
}

// The name setters store the text up to its first zero byte, cut at the stored size on a
// character boundary.
int GameSetName(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    GameEngine::SetGameName(name.c_str());
    return 0;
}

// GameGetFriendlyName() -> the friendly name, or the game name while that is empty.
int GameGetFriendlyName(lua_State* L) {
    lua_settop(L, 0);
    lua_pushstring(L, GameEngine::GetFriendlyName());
    return 1;
}

int GameSetFriendlyName(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    GameEngine::SetFriendlyName(name.c_str());
    return 0;
}

int GameSetSaveDataGameName(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    GameEngine::SetSaveDataGameName(name.c_str());
    return 0;
}

int GameSetSaveDataComment(lua_State* L) {
    const String comment = LuaStringArg(L, 1);
    lua_settop(L, 0);
    GameEngine::SetSaveDataComment(comment.c_str());
    return 0;
}

int GameSetPermitsManualSaves(lua_State* L) {
    sbPermitsManualSaves = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    return 0;
}

// SystemHUDSetBGTexture(texture) -> nothing: the texture is read (and loaded); this platform has no
// overlay to give it to.
int SystemHUDSetBGTexture(lua_State* L) {
    const Handle<K3Texture> texture = LuaGetResourceHandleArg<K3Texture>(L, 1);
    lua_settop(L, 0);
    texture.HasObject();
    return 0;
}

// SuspendSystemExits(suspend) -> nothing: every hardware-exit watcher switched off (true) or on
// again (false); switch-offs nest.
int SuspendSystemExitsRow(lua_State* L) {
    const bool suspend = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    SuspendSystemExits(suspend);
    return 0;
}

// SetResetUserBit(bit, on) -> nothing: user bit 0 to 7 of the reset word; other numbers change
// nothing.
int SetResetUserBit(lua_State* L) {
    const int32_t bit = BitArg(L, 1);
    const bool on = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    GameEngine::SetResetUserBit(bit, on);
    return 0;
}

int GetResetUserBit(lua_State* L) {
    const int32_t bit = BitArg(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, GameEngine::GetResetUserBit(bit));
    return 1;
}

int GetSubProjectExists(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, GameEngine::SubProjectExists(name));
    return 1;
}

int NetworkErrorOccurred(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, sbNetworkError);
    return 1;
}

int NetworkGetLastErrorText(lua_State* L) {
    lua_settop(L, 0);
    lua_pushlstring(L, sNetworkErrorText.c_str(), sNetworkErrorText.size());
    return 1;
}

int NetworkResetErrorStatus(lua_State* L) {
    lua_settop(L, 0);
    sbNetworkError = false;
    sNetworkErrorText.clear();
    return 0;
}

int SystemInterruptionEnable(lua_State* L) {
    sbSystemInterruptions = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    return 0;
}

// ProjectSetID(id) -> nothing: the identifier new dialog graphs and language databases carry,
// the number toward zero.
int ProjectSetID(lua_State* L) {
    const int32_t id = LuaToInt(L, 1);
    lua_settop(L, 0);
    SetCurrentProjectID(uint32_t(id));
    return 0;
}

// UpdateUsagePrefs() -> nothing: the preferences' "Usage Session Execution Time" becomes the total
// time the frame clock has counted (written to disk with the preferences).
int UpdateUsagePrefs(lua_State* L) {
    lua_settop(L, 0);
    Handle<PropertySet> prefs(String("prefs.prop"));
    if (PropertySet* set = prefs.Get())
        set->SetKeyValue(kUsageTimeKey, FrameClock::GetTotalTime());
    return 0;
}

constexpr ScriptBindingRow kRows[] = {
    {"RegistryKeyExists", &LuaAnswerFalse},
    {"RegistryGetValue", &RegistryGetValue},
    {"RegistrySetValue", &RegistrySetValue},
    {"GameGetName", &GameGetName},
    {"GameSetName", &GameSetName},
    {"GameGetFriendlyName", &GameGetFriendlyName},
    {"GameSetFriendlyName", &GameSetFriendlyName},
    {"GameSetSaveDataGameName", &GameSetSaveDataGameName},
    {"GameSetSaveDataComment", &GameSetSaveDataComment},
    {"GameSetPermitsManualSaves", &GameSetPermitsManualSaves},
    {"GetUserSystemLanguage", &LuaAnswerNil},
    {"ActivateSystemHUD", &LuaAnswerFalse},
    {"CanActivateSystemHUD", &LuaAnswerFalse},
    {"SystemHUDSetBGTexture", &SystemHUDSetBGTexture},
    {"SuspendSystemExits", &SuspendSystemExitsRow},
    {"SetResetUserBit", &SetResetUserBit},
    {"GetResetUserBit", &GetResetUserBit},
    {"GetSubProjectExists", &GetSubProjectExists},
    {"NetworkErrorOccurred", &NetworkErrorOccurred},
    {"NetworkGetLastErrorText", &NetworkGetLastErrorText},
    {"NetworkResetErrorStatus", &NetworkResetErrorStatus},
    {"ScreenBurnInProtectionEnable", &LuaAnswerNothing},
    {"SystemInterruptionEnable", &SystemInterruptionEnable},
    {"SetSystemInterruptionDelayTime", &LuaAnswerNothing},
    {"SetSystemInterruptionDelayTimeToDefault", &LuaAnswerNothing},
    {"PointerEnable", &LuaAnswerNothing},
    {"OutlinerAddAgentScriptCommand", &LuaAnswerNothing},
    {"OutlinerAddSceneScriptCommand", &LuaAnswerNothing},
    {"ProjectSetID", &ProjectSetID},
    {"UpdateUsagePrefs", &UpdateUsagePrefs},
    {"RegionGetGeo", &LuaAnswerNil},
    {"RegionGetLocale", &LuaAnswerNil},
};

} // namespace engine_system_rows

void RegisterEngineSystemFunctions() { RegisterScriptBindingTable<engine_system_rows::kRows>(eScriptGroupEngine); }

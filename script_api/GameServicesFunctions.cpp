// Binding group "GameServices": console-style platform services (play sessions, storage devices,
// sign-in and online state, presence, achievements, statistics, profiles, friends, joystick settings,
// system interfaces). This platform has none of them: each row reads its arguments as the scripts
// pass them and answers a fixed value, reaching the platform object only where the service would
// (whose operations do nothing here). Rows named "...AndWait" return at once. "May yield" rows yield
// only when the platform operation put the running thread to sleep, which none does here.
#include "core/String.h"
#include "engine/Platform.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

// Named: the unity build puts several binding files in one unit.
namespace game_services_rows {

// Ends the rows that have no answer. Returning 0 gives the script no value at all, which differs
// from PushNil's single nil when the call is the last item of an argument list or table.
int Nothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int PushNil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

// The arguments are dropped before the text is copied onto the stack, so the text must not point
// into a string that only this stack keeps alive; the callers here pass literals.
int PushText(lua_State* L, const char* text) {
    lua_checkstack(L, 2);
    lua_settop(L, 0);
    lua_pushstring(L, text);
    return 1;
}

// Must be the last step of a row, its result returned straight to the VM. The results count says
// how many values already lie on top of the stack, and it is used only when no yield happens. A
// null thread, meaning no script thread is running, never yields.
int EndMayYield(lua_State* L, ScriptObject* thread, int32_t results) {
    if (thread && thread->IsThreadInState(ThreadData::eSleeping))
        return LuaYieldToSleep(L);
    return results;
}

int RequestSignIn(lua_State* L, bool signIn) {
    lua_settop(L, 0);
    // Fetched before the platform call, so that the object handed over is the same one whose
    // sleeping state EndMayYield tests afterwards.
    ScriptObject* thread = LuaGetRunningThread(L);
    GetPlatform().RequestSignIn(signIn, Ptr<ScriptObject>(thread));
    return EndMayYield(L, thread, 0);
}

int StartPlayingGame(lua_State* L) { return RequestSignIn(L, true); }
int StopPlayingGame(lua_State* L) { return RequestSignIn(L, false); }
int SetMessagesWhileLoading(lua_State* L) { return Nothing(L); }
// Shares its answer with IsUserSignedIn and GetPrefsLoaded, so a script polling all three sees
// them change together.
int IsStorageSelected(lua_State* L) { return LuaReturnBoolean(L, GetPlatform().IsUserSignedIn()); }
int IsUserSignedIn(lua_State* L) { return LuaReturnBoolean(L, GetPlatform().IsUserSignedIn()); }
// Fixed, not tied to the sign-in state: a script can read true here while IsUserSignedIn reads
// false. It agrees with the "Connected" of GetConnectionStatus, and the two should change
// together.
int IsUserOnline(lua_State* L) { return LuaReturnBoolean(L, true); }
int GetConnectionStatus(lua_State* L) { return PushText(L, "Connected"); }
int SetContentName(lua_State* L) { return Nothing(L); }
int SetContentSize(lua_State* L) { return Nothing(L); }
int GetCurrentUserXUID(lua_State* L) { return PushText(L, ""); }
int StorageDeviceErrorOnRemoval(lua_State* L) { return Nothing(L); }
int IsSaveGameCorrupt(lua_State* L) { return LuaReturnBoolean(L, false); }
int IsSystemUIShowing(lua_State* L) { return LuaReturnBoolean(L, false); }
int GetPrefsLoaded(lua_State* L) { return LuaReturnBoolean(L, GetPlatform().IsUserSignedIn()); }
int ShowStorageDeviceSelectionUI(lua_State* L) { return Nothing(L); }

int ShowAchievementsUI(lua_State* L) {
    lua_settop(L, 0);
    ScriptObject* thread = LuaGetRunningThread(L);
    // The operation is not given the thread, unlike the one in RequestSignIn, so the row yields
    // only if the call itself puts the running thread to sleep.
    GetPlatform().OpenAchievementUI();
    return EndMayYield(L, thread, 0);
}

int ShowGamerCardUI(lua_State* L) { return Nothing(L); }
int ShowSignInUI(lua_State* L) { return Nothing(L); }
int GameRelaunched(lua_State* L) { return LuaReturnBoolean(L, false); }

int SetRichPresenceGameState(lua_State* L) {
    // Copied into a String before the stack is cleared, because the Lua string may be collected
    // once its slot is gone.
    const String state = LuaStringArg(L, 1, lua_gettop(L));
    lua_settop(L, 0);
    GetPlatform().SetUserContext(String("GameState"), state);
    return 0;
}

int SetNotifyPositionUI(lua_State* L) { return Nothing(L); }

int WriteAchievement(lua_State* L) {
    const String name = LuaStringArg(L, 1, lua_gettop(L));
    lua_settop(L, 0);
    GetPlatform().UnlockAchievement(name);
    return 0;
}

int WriteGamerPicture(lua_State* L) { return Nothing(L); }

// The flag is read and discarded, so InputIsJoystickEnabled still answers true after a script
// passes false.
int InputEnableJoystick(lua_State* L) {
    (void)(lua_gettop(L) >= 1 && lua_toboolean(L, 1));
    return Nothing(L);
}

int InputIsJoystickEnabled(lua_State* L) { return LuaReturnBoolean(L, true); }
int InputSetJoystickDeadzone(lua_State* L) { return Nothing(L); }

int InputSetCursorLimits(lua_State* L) {
    const int32_t count = lua_gettop(L);
    // Both bounds are needed: two arguments read slots 1 and 2, while six read only 1 to 4.
    for (int32_t i = 1; i <= 4 && i <= count; ++i)
        (void)lua_tonumber(L, i);
    return Nothing(L);
}

int UpdateStatsAndWait(lua_State* L) { return Nothing(L); }
// Also nil straight after UpdateStatsAndWait, which fetches nothing, so scripts must cope with nil
// here.
int GetStats(lua_State* L) { return PushNil(L); }
int GetStatsMeta(lua_State* L) { return PushNil(L); }

int UpdateStatInt64(lua_State* L) {
    const int32_t count = lua_gettop(L);
    (void)LuaStringArg(L, 1, count);
    (void)LuaStringArg(L, 2, count);
    (void)LuaStringArg(L, 3, count);
    if (count >= 4)
        (void)lua_tonumber(L, 4);
    return Nothing(L);
}

int UpdateAchievementsAndWait(lua_State* L) { return Nothing(L); }

// GetAchievements() -> nil: the platform pushes it on the main state; a thread's call answers on its
// own stack.
int GetAchievements(lua_State* L) {
    lua_settop(L, 0);
    ScriptObject* thread = LuaGetRunningThread(L);
    lua_State* main = GetScriptState();
    // Taken before the platform call, so that whatever it pushes on the main state can be removed
    // again.
    const int32_t mainHeight = main ? lua_gettop(main) : 0;
    GetPlatform().GetAchievements(Ptr<ScriptObject>(thread));
    // With a height of 3 and one value pushed, the main stack goes from 4 back to 3. When the main
    // state is the caller, the height was 0 and the pushed value is the row's own answer, so
    // trimming would lose it.
    if (main && main != L)
        lua_settop(main, mainHeight);
    // Reached with an empty stack on a thread's call, whose answer went to the main state; the nil
    // keeps the result count at 1.
    if (lua_gettop(L) == 0)
        lua_pushnil(L);
    return EndMayYield(L, thread, lua_gettop(L));
}

int UpdateProfileAndWait(lua_State* L) { return Nothing(L); }
int GetProfile(lua_State* L) { return PushNil(L); }

int UpdateFriendsAndWait(lua_State* L) {
    const int32_t count = lua_gettop(L);
    for (int32_t i = 1; i <= 2 && i <= count; ++i)
        (void)lua_tonumber(L, i);
    return Nothing(L);
}

int GetFriends(lua_State* L) { return PushNil(L); }
// Unlike the other Show rows, this one answers a value.
int ShowSystemMessageUI(lua_State* L) { return LuaReturnBoolean(L, false); }

// In the order the group registers them.
constexpr ScriptBindingRow kRows[] = {
    {"StartPlayingGame", &StartPlayingGame},
    {"StopPlayingGame", &StopPlayingGame},
    {"SetMessagesWhileLoading", &SetMessagesWhileLoading},
    {"IsStorageSelected", &IsStorageSelected},
    {"IsUserSignedIn", &IsUserSignedIn},
    {"IsUserOnline", &IsUserOnline},
    {"GetConnectionStatus", &GetConnectionStatus},
    {"SetContentName", &SetContentName},
    {"SetContentSize", &SetContentSize},
    {"GetCurrentUserXUID", &GetCurrentUserXUID},
    {"StorageDeviceErrorOnRemoval", &StorageDeviceErrorOnRemoval},
    {"IsSaveGameCorrupt", &IsSaveGameCorrupt},
    {"IsSystemUIShowing", &IsSystemUIShowing},
    {"GetPrefsLoaded", &GetPrefsLoaded},
    {"ShowStorageDeviceSelectionUI", &ShowStorageDeviceSelectionUI},
    {"ShowAchievementsUI", &ShowAchievementsUI},
    {"ShowGamerCardUI", &ShowGamerCardUI},
    {"ShowSignInUI", &ShowSignInUI},
    {"GameRelaunched", &GameRelaunched},
    {"SetRichPresenceGameState", &SetRichPresenceGameState},
    {"SetNotifyPositionUI", &SetNotifyPositionUI},
    {"WriteAchievement", &WriteAchievement},
    {"WriteGamerPicture", &WriteGamerPicture},
    {"InputEnableJoystick", &InputEnableJoystick},
    {"InputIsJoystickEnabled", &InputIsJoystickEnabled},
    {"InputSetJoystickDeadzone", &InputSetJoystickDeadzone},
    {"InputSetCursorLimits", &InputSetCursorLimits},
    {"UpdateStatsAndWait", &UpdateStatsAndWait},
    {"GetStats", &GetStats},
    {"GetStatsMeta", &GetStatsMeta},
    {"UpdateStatInt64", &UpdateStatInt64},
    {"UpdateAchievementsAndWait", &UpdateAchievementsAndWait},
    {"GetAchievements", &GetAchievements},
    {"UpdateProfileAndWait", &UpdateProfileAndWait},
    {"GetProfile", &GetProfile},
    {"UpdateFriendsAndWait", &UpdateFriendsAndWait},
    {"GetFriends", &GetFriends},
    {"ShowSystemMessageUI", &ShowSystemMessageUI},
};

} // namespace game_services_rows

// Scripts see the name strings of kRows, not the C++ function names, so a new row needs both a
// function and a table entry.
void RegisterGameServicesFunctions() {
    RegisterScriptBindingTable<game_services_rows::kRows>(eScriptGroupGameServices);
}

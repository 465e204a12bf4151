// Binding group "Platform": the platform object's services and the shell's bridges as the scripts
// see them: the global data store, the login and text boxes, statistics and achievements, sign-in and
// user state, the device's identity; the keyboard, the activity indicator, the external-screen
// cut-off, the country code, links, the rating prompt and local and remote notifications. Most
// platform operations answer fixed values on this platform (engine/Platform.h); the rows keep their
// argument handling all the same. Callbacks into scripts go by name through the deferred queue.
//
// Safety: what the boxes and the keyboard hand over is passed to the script only; nothing here logs
// it. While a box is open its results are nil (nil, nil for the login box).
#include "meta/IntrinsicTypes.h"
#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "engine/GameEngine.h"
#include "engine/Platform.h"
#include "platform/host/HostDeviceBridge.h"
#include "platform/ios/ActivityIndicator.h"
#include "platform/ios/AlertBoxes.h"
#include "platform/ios/Platform_iPhone.h"
#include "platform/ios/TextEntry.h"
#include "script/DeferredLuaCall.h"
#include "script/DeferredLuaCallQueue.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <cstdio>
#include <memory>
#include <vector>

// Named: the unity build puts several binding files in one unit.
namespace platform_rows {

// Script calls become calls on the platform object or the shell here. A row typically notes its
// argument count, copies its arguments into local values, empties the stack, makes its call and
// pushes the answer, so the reads must come before lua_settop and the pushes after it. Box results
// are polled: a script shows a box, asks whether it is finished, then fetches the results. Rows
// that may put the calling thread to sleep finish through EndMayYield. The keyboard is the one
// with state of its own: a heap-allocated function name passes from the show row to the result
// callback, which frees it at the end.
constexpr int32_t kCountryCodeBytes = 16;

// ---- Shared readers ----------------------------------------------------------------------------------

String Arg(lua_State* L, int32_t index, int32_t count) { return LuaStringArg(L, index, count); }

// Null for an absent, nil or empty text (the shell's "none").
const char* OptionalText(const String& text) { return text.empty() ? nullptr : text.c_str(); }

// The length is passed explicitly, so a zero byte inside the text does not cut it short. An empty
// text arrives in the script as "", not as nil; rows that mean "no answer" push nil themselves.
void PushString(lua_State* L, const String& text) { lua_pushlstring(L, text.data(), text.size()); }

// A "May yield" row's end: the operation may have put the running thread to sleep.
int EndMayYield(lua_State* L, ScriptObject* thread, int32_t results) {
    // The thread is null when the row was not called from a script thread, and then there is
    // nothing to yield. When the thread sleeps, the yield's return value replaces the result
    // count, so this call has to be the row's last act.
    if (thread && thread->IsThreadInState(ThreadData::eSleeping))
        return LuaYieldToSleep(L);
    return results;
}

// For the rows that hand the thread on to the platform as a Ptr. OpenAchievementUI passes no
// thread and keeps the raw pointer for its sleep test.
Ptr<ScriptObject> RunningThreadPtr(lua_State* L) { return Ptr<ScriptObject>(LuaGetRunningThread(L)); }

// The alert bridge's copies (CopyUtf8String: a size query first, then the text).
String AlertText(void (*copy)(char*, int32_t*)) {
    // The null buffer in the first call makes it a size query. The size includes the terminator,
    // which is why 1 is treated as an empty text below.
    int32_t size = 0;
    copy(nullptr, &size);
    if (size <= 1)
        return String();
    // Filled with zeros, so the String built from it ends properly even where the second call
    // writes less than the size it announced.
    std::vector<char> buffer(size_t(size), '\0');
    copy(buffer.data(), &size);
    return String(buffer.data());
}

// "int", "float" (the default) or anything else, which is reported and read as "float".
bool IsIntStat(lua_State* L, int32_t index, int32_t count, const char* row) {
    // A missing type is "float" without a report. A type that is given but reads as an empty text
    // goes on to the comparison and is reported.
    if (count < index)
        return false;
    const String type = Arg(L, index, count);
    if (type == "int")
        return true;
    // The match is exact, so "Int" is reported and then handled as a float. The row name is passed
    // in to let the message say which call was wrong.
    if (type != "float")
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: unknown stat type \"%s\"", row,
                      type.c_str());
    return false;
}

// ---- The global data store -----------------------------------------------------------------------------

// (section, key, value) -> the platform's answer; a value of another kind: false, nothing stored.
int GlobalDataSet(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    const String section = Arg(L, 1, count);
    const String key = Arg(L, 2, count);
    // Decided from the Lua type because the text cannot tell: an empty string is a value that may
    // be stored, while a table, a boolean or nil must be refused. When this is false the && below
    // skips the platform call altogether.
    const bool storable = count >= 3 && (lua_type(L, 3) == LUA_TSTRING || lua_type(L, 3) == LUA_TNUMBER);
    const String value = Arg(L, 3, count);
    lua_settop(L, 0);
    lua_pushboolean(L, storable && GetPlatform().SetGlobalData(section, key, value));
    return 1;
}

int GlobalDataGet(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    const String section = Arg(L, 1, count);
    const String key = Arg(L, 2, count);
    lua_settop(L, 0);
    String value;
    // The call's own result is not used. The script gets whatever the String holds afterwards, so
    // a value left untouched comes back as "" and not as nil.
    GetPlatform().GetGlobalData(section, key, value);
    PushString(L, value);
    return 1;
}

// The long and the short row names share one body for each direction, so a change in GlobalDataSet
// or GlobalDataGet reaches both names.
int PlatformGlobalData_Set(lua_State* L) { return GlobalDataSet(L); }
int pgds(lua_State* L) { return GlobalDataSet(L); }
int PlatformGlobalData_Get(lua_State* L) { return GlobalDataGet(L); }
int pgdg(lua_State* L) { return GlobalDataGet(L); }

int StartExternalPlatforms(lua_State* L) {
    lua_settop(L, 0);
    GetPlatform().StartExternalPlatforms();
    return 0;
}

// ---- Boxes -----------------------------------------------------------------------------------------------

int ShowPasswordBox(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    const String user = Arg(L, 1, count);
    const String message = Arg(L, 2, count);
    lua_settop(L, 0);
    // The pointers lead into the two local Strings and are valid until this row returns. An empty
    // user or message goes over as null.
    ShowPasswordAlert(OptionalText(user), OptionalText(message));
    return 0;
}

// The box is shown without waiting for the user, so a script asks this repeatedly before it
// fetches the results.
int IsPasswordBoxFinished(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, IsPasswordAlertFinished());
    return 1;
}

int GetPasswordBoxResults(lua_State* L) {
    lua_checkstack(L, 2);
    lua_settop(L, 0);
    // A box that is still open and one that ended without success give the same two nils. A script
    // that must tell them apart asks IsPasswordBoxFinished first. Two values are returned on
    // either path, so a double assignment stays aligned.
    if (!IsPasswordAlertFinished() || !GetPasswordAlertSuccess()) {
        lua_pushnil(L);
        lua_pushnil(L);
        return 2;
    }
    // The order of the pushes is the order of the results: user name first, password second.
    PushString(L, AlertText(&GetPasswordAlertUserName));
    PushString(L, AlertText(&GetPasswordAlertPassword));
    return 2;
}

int ShowGenericTextBox(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    const String text = Arg(L, 1, count);
    const String message = Arg(L, 2, count);
    // With fewer than three arguments the entry is not secure. By Lua's rule nil and false are the
    // false values, so a 0 here turns secure entry on.
    const bool secure = count >= 3 && lua_toboolean(L, 3);
    lua_settop(L, 0);
    ShowTextAlert(OptionalText(text), OptionalText(message), secure);
    return 0;
}

int IsGenericTextBoxFinished(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, IsTextAlertFinished());
    return 1;
}

int GetGenericTextBoxResults(lua_State* L) {
    lua_checkstack(L, 2);
    lua_settop(L, 0);
    // A box confirmed with nothing typed gives "" through AlertText, whereas an open or
    // unsuccessful one gives nil. Scripts can therefore tell an empty answer from no answer.
    if (!IsTextAlertFinished() || !GetTextAlertSuccess())
        lua_pushnil(L);
    else
        PushString(L, AlertText(&GetTextAlertValue));
    return 1;
}

// ---- Stats, achievements, sign-in -----------------------------------------------------------------------

int PlatformResetStatsAndAchievements(lua_State* L) {
    // Without an argument the flag is false, but the reset itself is still requested from the
    // platform.
    const bool achievements = lua_gettop(L) >= 1 && lua_toboolean(L, 1);
    lua_settop(L, 0);
    GetPlatform().ResetStatsAndAchievements(achievements);
    return 0;
}

int PlatformSetUserContext(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String key = Arg(L, 1, count);
    const String value = Arg(L, 2, count);
    lua_settop(L, 0);
    GetPlatform().SetUserContext(key, value);
    return 0;
}

int PlatformUnlockAchievement(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String name = Arg(L, 1, count);
    lua_settop(L, 0);
    GetPlatform().UnlockAchievement(name);
    return 0;
}

// PlatformGetStat(name [, type]) -> the stat, or nil when the platform has none (always, here).
int PlatformGetStat(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    const String name = Arg(L, 1, count);
    // Read even though the row answers nil either way, because this call is what reports an
    // unknown type name.
    const bool asInt = IsIntStat(L, 2, count, "PlatformGetStat");
    lua_settop(L, 0);
    // The platform's store keeps no statistics: the value it answers is its neutral one, not a stat.
    if (asInt)
        (void)GetPlatform().GetStatInt(name);
    else
        (void)GetPlatform().GetStatFloat(name);
    lua_pushnil(L);
    return 1;
}

// PlatformSetStat(name, value [, type]): a number, or a text read as "%i" / "%f" from 0.
int PlatformSetStat(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    const String name = Arg(L, 1, count);
    // The kind of argument 2 decides which of the three readings below is real; the others stay at
    // zero or empty. They are all taken now because the int or float choice comes from argument 3,
    // and the stack is emptied before it is used.
    const int32_t kind = count >= 2 ? lua_type(L, 2) : LUA_TNIL;
    const float number = kind == LUA_TNUMBER ? float(lua_tonumber(L, 2)) : 0.0f;
    const int32_t whole = kind == LUA_TNUMBER ? LuaToInt(L, 2) : 0;
    const String text = kind == LUA_TSTRING ? Arg(L, 2, count) : String();
    const bool asInt = IsIntStat(L, 3, count, "PlatformSetStat");
    lua_settop(L, 0);
    // A missing value or one of another kind sets nothing. The type name has been checked by then,
    // so a wrong one is reported even on this path.
    if (kind != LUA_TNUMBER && kind != LUA_TSTRING)
        return 0;
    if (asInt) {
        int value = whole;
        // For a text, whole is 0, and a failed scan leaves it so: "abc" sets 0. "%i" also takes
        // the base from the prefix, so "12" gives 12, "0x10" gives 16 and "010" gives 8. Anything
        // after the digits is ignored.
        if (kind == LUA_TSTRING)
            std::sscanf(text.c_str(), "%i", &value);
        GetPlatform().SetStat(name, int32_t(value));
    } else {
        float value = number;
        // The same rule with a decimal reading: "1.5x" sets 1.5, and a text without a leading
        // number sets 0.
        if (kind == LUA_TSTRING)
            std::sscanf(text.c_str(), "%f", &value);
        GetPlatform().SetStat(name, value);
    }
    return 0;
}

int PlatformGetAchievements(lua_State* L) {
    lua_checkstack(L, 2);
    lua_settop(L, 0);
    Ptr<ScriptObject> thread = RunningThreadPtr(L);
    lua_State* main = GetScriptState();
    // The height has to be taken before the platform call, as it marks where the main stack must
    // return to. If the main stack held 3 values and the platform pushed 1, it is cut from 4 back
    // to 3. When L is the main state itself, nothing is cut and the pushed values become this
    // row's results.
    const int32_t mainHeight = main ? lua_gettop(main) : 0;
    GetPlatform().GetAchievements(thread);
    // The platform pushes on the main state; a thread's call takes its answer on its own stack.
    if (main && main != L)
        lua_settop(main, mainHeight);
    // Covers a call from a thread, whose own stack is still empty, and a platform that pushed
    // nothing. The script then gets one nil instead of no value.
    if (lua_gettop(L) == 0)
        lua_pushnil(L);
    return EndMayYield(L, thread, lua_gettop(L));
}

int OpenAchievementUI(lua_State* L) {
    lua_settop(L, 0);
    // Fetched before the platform call, so that the sleep test afterwards looks at the thread that
    // made this call.
    ScriptObject* thread = LuaGetRunningThread(L);
    GetPlatform().OpenAchievementUI();
    return EndMayYield(L, thread, 0);
}

// Both row names run the same body, and scripts may use either.
int PlatformOpenAchievementUI(lua_State* L) { return OpenAchievementUI(L); }
int PlatformOpenAchivementUI(lua_State* L) { return OpenAchievementUI(L); }

int IsRunningFromPack(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, GetPlatform().IsRunningFromPack());
    return 1;
}

int PlatformRequestSignIn(lua_State* L) {
    const bool show = lua_gettop(L) >= 1 && lua_toboolean(L, 1);
    lua_settop(L, 0);
    Ptr<ScriptObject> thread = RunningThreadPtr(L);
    GetPlatform().RequestSignIn(show, thread);
    // The row has no results of its own: the script continues at once if the thread is awake, or
    // after its sleep if the request put it there.
    return EndMayYield(L, thread, 0);
}

int PlatformIsUserSpaceAvailable(lua_State* L) {
    lua_settop(L, 0);
    // The answer is the sign-in state: user space counts as available while a user is signed in.
    lua_pushboolean(L, GetPlatform().IsUserSignedIn());
    return 1;
}

int PlatformOpenURL(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String url = Arg(L, 1, count);
    lua_settop(L, 0);
    // The script is not told whether the link opened; PlatformCanOpenURL is the row that answers.
    // A missing argument is passed as an empty text, not as null.
    OpenURL(url.c_str());
    return 0;
}

int PlatformIsAgeRestricted(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, GetPlatform().IsAgeRestricted());
    return 1;
}

int PlatformIsConnectedToInternet(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, GetPlatform().IsConnectedToInternet());
    return 1;
}

// Shared body for the rows that return one text of the platform object. The caller picks the text
// with a member function pointer, so a further row of this kind needs one line and a table entry.
// The answer is a string even when empty.
int PushPlatformText(lua_State* L, String (Platform::*text)()) {
    lua_checkstack(L, 2);
    lua_settop(L, 0);
    PushString(L, (GetPlatform().*text)());
    return 1;
}

int PlatformGetMachineID(lua_State* L) { return PushPlatformText(L, &Platform::GetMachineID); }
int PlatformGetRegion(lua_State* L) { return PushPlatformText(L, &Platform::GetRegion); }
int PlatformGetUserID(lua_State* L) { return PushPlatformText(L, &Platform::GetUserID); }
int PlatformGetOsString(lua_State* L) { return PushPlatformText(L, &Platform::GetOsString); }

int PlatformGetDeviceType(lua_State* L) {
    lua_checkstack(L, 2);
    lua_settop(L, 0);
    // The whole hardware record is filled for a single field; PlatformGetDeviceName does the same
    // and takes the device name instead of the model.
    PlatformHardwareInfo info;
    GetPlatform().GetHardwareInfo(info);
    PushString(L, info.mModel);
    return 1;
}

int PlatformGetDeviceName(lua_State* L) {
    lua_checkstack(L, 2);
    lua_settop(L, 0);
    PlatformHardwareInfo info;
    GetPlatform().GetHardwareInfo(info);
    PushString(L, info.mDeviceName);
    return 1;
}

// ---- Activity indicator -------------------------------------------------------------------------------------

// The indicator's cancel button calls the named script function (deferred, no arguments).
class LuaCancelCallback final : public CancelCallback {
public:
    // Keeps its own copy of the name, since the button may be pressed long after the row has
    // returned and its arguments are gone.
    explicit LuaCancelCallback(const String& function) : mFunction(function) {}
    // The call is queued, so no script code runs inside the button's handler.
    void Cancel() override { PostDeferredLuaCall(mFunction.c_str()); }

private:
    String mFunction;
};

String AsciiText(const String& text) {
    // One byte more than the text, for the terminator: "Load" gets 5 bytes, an empty text 1. The
    // copy is given that size as its limit.
    std::vector<char> buffer(text.size() + 1, '\0');
    CopyAsciiString(text.c_str(), buffer.data(), int32_t(buffer.size()));
    return String(buffer.data());
}

int PlatformUpdateActivityIndicator(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String text = AsciiText(Arg(L, 1, count));
    lua_settop(L, 0);
    UpdateActivityIndicator(text.c_str());
    return 0;
}

int PlatformShowActivityIndicator(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String text = AsciiText(Arg(L, 1, count));
    std::unique_ptr<CancelCallback> cancel;
    // The argument count decides, not the kind of argument 2. With one argument the callback stays
    // null and the indicator is shown without one.
    if (count >= 2)
        cancel = std::make_unique<LuaCancelCallback>(Arg(L, 2, count));
    lua_settop(L, 0);
    // Ownership of the callback moves to the indicator here; cancel is null afterwards and must
    // not be used again.
    ShowActivityIndicator(text.c_str(), std::move(cancel));
    return 0;
}

int PlatformHideActivityIndicator(lua_State* L) {
    lua_settop(L, 0);
    HideActivityIndicator();
    return 0;
}

// ---- External screen, country, links ------------------------------------------------------------------------

Platform_iPhone* DevicePlatform() { return dynamic_cast<Platform_iPhone*>(&GetPlatform()); }

int PlatformEnableExternalScreenCutoff(lua_State* L) {
    const bool on = lua_gettop(L) >= 1 && lua_toboolean(L, 1);
    lua_settop(L, 0);
    if (Platform_iPhone* platform = DevicePlatform())
        platform->mbExternalScreenCutoff = on;
    return 0;
}

int PlatformSetExternalScreenCutoff(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String name = Arg(L, 1, count);
    const int32_t value = count >= 2 ? LuaToInt(L, 2) : 0;
    lua_settop(L, 0);
    if (Platform_iPhone* platform = DevicePlatform()) {
        // Name and value are replaced together, and a missing argument clears its part to "" or 0.
        // The on/off flag is separate and belongs to PlatformEnableExternalScreenCutoff.
        platform->mExternalScreenCutoffScene = name;
        platform->mExternalScreenCutoffValue = value;
    }
    return 0;
}

int IOSGetCountryCode(lua_State* L) {
    lua_checkstack(L, 2);
    lua_settop(L, 0);
    // Zeroed first, so the script gets "" if nothing is written. The 16 bytes hold at most 15
    // characters and the terminator lua_pushstring looks for.
    char code[kCountryCodeBytes] = {};
    GetCountryCode(code, kCountryCodeBytes);
    lua_pushstring(L, code);
    return 1;
}

int PlatformCanOpenURL(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String url = Arg(L, 1, count);
    lua_settop(L, 0);
    lua_pushboolean(L, CanOpenURL(url.c_str()));
    return 1;
}

int PlatformGetLaunchURL(lua_State* L) {
    lua_checkstack(L, 2);
    lua_settop(L, 0);
    PushString(L, GetLaunchURL());
    return 1;
}

// ---- Keyboard --------------------------------------------------------------------------------------------------

// The function name of the keyboard shown last; replaced (and freed) by a later show.
String* spKeyboardFunction = nullptr;

// May run several times for one keyboard: each call posts the script function with (text, done),
// and the name in userData lives until the call where done is true. After that call the pointer is
// dead, so it must be the last one for this request.
void KeyboardResultCallback(void* userData, const char* text, bool done) {
    auto* function = static_cast<String*>(userData);
    auto* call = new DeferredLuaCall(*function);
    // The argument order is what the script function sees: text first, a null one as "", then the
    // done flag. Once pushed, the call belongs to the queue; it is deleted here if an argument
    // could not be added and it was not pushed.
    if (call->AddArgument(String(text ? text : "")) && call->AddArgument(done))
        DeferredLuaCallQueue::Push(call);
    else
        delete call;
    if (done) {
        // Cleared before the name is freed, otherwise the next PlatformShowKeyboard would delete
        // the same String a second time.
        if (spKeyboardFunction == function)
            spKeyboardFunction = nullptr;
        delete function;
    }
}

int PlatformShowKeyboard(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_checkstack(L, 2);
    const String type = Arg(L, 1, count);
    // Kept apart from the text itself: an empty string given by the script is passed as "", while
    // a missing text is passed as null.
    const bool hasText = count >= 2 && LuaIsString(L, 2);
    const String text = Arg(L, 2, count);
    const String function = Arg(L, 3, count);
    lua_settop(L, 0);
    // The fallback as well as the value for "text". An unknown type, or none at all, is reported
    // below and still shows a text keyboard.
    int32_t contentType = TextInputHandler::kContentText;
    if (type == "none") {
        contentType = TextInputHandler::kContentKeys;
    } else if (type == "password") {
        contentType = TextInputHandler::kContentSecureText;
    } else if (type != "text") {
        ConsoleReport(kConsoleLevelError, nullptr,
                      "PlatformShowKeyboard: unknown keyboard type \"%s\"; a text keyboard", type.c_str());
    }
    // Leaves before the stored name is touched, so without a handler the earlier name stays and no
    // new one is allocated.
    if (!GetTextInputHandler())
        return 0;
    // The handler forgets an earlier request without calling it: its name goes here.
    delete spKeyboardFunction;
    // On the heap because the callback comes after this row has returned. The same pointer is kept
    // in the global and passed as userData, which lets the callback recognise its own request.
    spKeyboardFunction = new String(function);
    const String ascii = AsciiText(text);
    ShowKeyboard(hasText ? ascii.c_str() : nullptr, contentType, &KeyboardResultCallback, spKeyboardFunction);
    return 0;
}

int PlatformHideKeyboard(lua_State* L) {
    lua_settop(L, 0);
    HideKeyboard();
    return 0;
}

// ---- Rating prompt -----------------------------------------------------------------------------------------------

int PlatformRatingSetStrings(lua_State* L) {
    const int32_t count = lua_gettop(L);
    String texts[5];
    bool given[5] = {};
    for (int32_t i = 0; i < 5; ++i) {
        // Argument i + 1 belongs to slot i, as Lua counts from 1. The flag is stored beside the
        // text because both a missing argument and an empty string would otherwise look the same.
        given[i] = count > i && LuaIsString(L, i + 1);
        texts[i] = Arg(L, i + 1, count);
    }
    lua_settop(L, 0);
    // An empty string stays a text here, while an argument that was not a string becomes null.
    // OptionalText would turn both into null, so it does not fit this row.
    auto text = [&](int32_t i) { return given[i] ? texts[i].c_str() : nullptr; };
    RatingSetStrings(text(0), text(1), text(2), text(3), text(4));
    return 0;
}

int PlatformRatingSetParameters(lua_State* L) {
    const int32_t count = lua_gettop(L);
    int32_t values[4] = {};
    // Absent numbers are passed as 0; they do not keep the values of an earlier call.
    for (int32_t i = 0; i < 4; ++i)
        values[i] = count > i ? LuaToInt(L, i + 1) : 0;
    lua_settop(L, 0);
    RatingSetParameters(values[0], values[1], values[2], values[3]);
    return 0;
}

int PlatformRatingEventNotify(lua_State* L) {
    const bool mayPrompt = lua_gettop(L) >= 1 && lua_toboolean(L, 1);
    lua_settop(L, 0);
    RatingEventNotify(mayPrompt);
    return 0;
}

// ---- Notifications ------------------------------------------------------------------------------------------------

// The stack is not emptied: the row answers its own arguments.
int PlatformClearNotifications(lua_State* L) {
    ClearNotifications();
    // Called with two arguments, the row gives those two back as its results.
    return lua_gettop(L);
}

int PlatformUpdateNotification(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String name = Arg(L, 1, count);
    int32_t parts[5] = {};
    // The numbers begin at argument 2, after the name, hence the shift. With three arguments,
    // slots 0 and 1 take arguments 2 and 3, and slots 2 to 4 stay 0 because 3 > 3 fails.
    for (int32_t i = 0; i < 5; ++i)
        parts[i] = count > i + 1 ? LuaToInt(L, i + 2) : 0;
    lua_settop(L, 0);
    lua_pushboolean(L, UpdateNotification(name.c_str(), parts[0], parts[1], parts[2], parts[3], parts[4]));
    return 1;
}

int PlatformRegisterNotification(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String name = Arg(L, 1, count);
    // A text names the callback; anything that reads as an empty text is handed over from the
    // stack instead. That second route needs argument 1 still in place, so the stack is emptied
    // after it. With no arguments the current callback stays.
    if (!name.empty())
        GameEngine::SetNotificationCallback(name);
    else if (count >= 1)
        GameEngine::SetNotificationCallbackFromStack(L, 1);
    lua_settop(L, 0);
    // Comes after the callback is set, so that an answer to the registration finds the new one.
    // The request is made even when no callback was given.
    RegisterForRemoteNotifications();
    return 0;
}

// In the order the group registers them.
constexpr ScriptBindingRow kRows[] = {
    {"PlatformGlobalData_Set", &PlatformGlobalData_Set},
    {"pgds", &pgds},
    {"StartExternalPlatforms", &StartExternalPlatforms},
    {"ShowPasswordBox", &ShowPasswordBox},
    {"IsPasswordBoxFinished", &IsPasswordBoxFinished},
    {"GetPasswordBoxResults", &GetPasswordBoxResults},
    {"ShowGenericTextBox", &ShowGenericTextBox},
    {"IsGenericTextBoxFinished", &IsGenericTextBoxFinished},
    {"GetGenericTextBoxResults", &GetGenericTextBoxResults},
    {"PlatformResetStatsAndAchievements", &PlatformResetStatsAndAchievements},
    {"PlatformGlobalData_Get", &PlatformGlobalData_Get},
    {"pgdg", &pgdg},
    {"PlatformSetUserContext", &PlatformSetUserContext},
    {"PlatformUnlockAchievement", &PlatformUnlockAchievement},
    {"PlatformGetStat", &PlatformGetStat},
    {"PlatformSetStat", &PlatformSetStat},
    {"PlatformGetAchievements", &PlatformGetAchievements},
    {"PlatformOpenAchievementUI", &PlatformOpenAchievementUI},
    {"PlatformOpenAchivementUI", &PlatformOpenAchivementUI},
    {"IsRunningFromPack", &IsRunningFromPack},
    {"PlatformRequestSignIn", &PlatformRequestSignIn},
    {"PlatformIsUserSpaceAvailable", &PlatformIsUserSpaceAvailable},
    {"PlatformOpenURL", &PlatformOpenURL},
    {"PlatformIsAgeRestricted", &PlatformIsAgeRestricted},
    {"PlatformIsConnectedToInternet", &PlatformIsConnectedToInternet},
    {"PlatformGetMachineID", &PlatformGetMachineID},
    {"PlatformGetRegion", &PlatformGetRegion},
    {"PlatformGetUserID", &PlatformGetUserID},
    {"PlatformGetOsString", &PlatformGetOsString},
    {"PlatformGetDeviceType", &PlatformGetDeviceType},
    {"PlatformGetDeviceName", &PlatformGetDeviceName},
    {"PlatformUpdateActivityIndicator", &PlatformUpdateActivityIndicator},
    {"PlatformShowActivityIndicator", &PlatformShowActivityIndicator},
    {"PlatformHideActivityIndicator", &PlatformHideActivityIndicator},
    {"PlatformEnableExternalScreenCutoff", &PlatformEnableExternalScreenCutoff},
    {"PlatformSetExternalScreenCutoff", &PlatformSetExternalScreenCutoff},
    {"IOSGetCountryCode", &IOSGetCountryCode},
    {"PlatformShowKeyboard", &PlatformShowKeyboard},
    {"PlatformHideKeyboard", &PlatformHideKeyboard},
    {"PlatformCanOpenURL", &PlatformCanOpenURL},
    {"PlatformGetLaunchURL", &PlatformGetLaunchURL},
    {"PlatformRatingSetStrings", &PlatformRatingSetStrings},
    {"PlatformRatingSetParameters", &PlatformRatingSetParameters},
    {"PlatformRatingEventNotify", &PlatformRatingEventNotify},
    {"PlatformClearNotifications", &PlatformClearNotifications},
    {"PlatformUpdateNotification", &PlatformUpdateNotification},
    {"PlatformRegisterNotification", &PlatformRegisterNotification},
};

} // namespace platform_rows

// The table is a template argument, so it is fixed at compile time. A new row becomes visible to
// scripts through its entry in kRows, with no change here.
void RegisterPlatformFunctions() { RegisterScriptBindingTable<platform_rows::kRows>(eScriptGroupPlatform); }

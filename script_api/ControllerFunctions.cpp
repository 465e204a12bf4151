// Binding group "controllers": steering a playback controller from scripts (play, pause, stop,
// wait, fades, time, length, contribution, flags, name, priority, scene, chore, hierarchy), and the
// controller argument reader. Numbers are stored unchecked.
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/ConsoleGuards.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptRun.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

// The controller argument, counted while the row uses it (a fade or a stop may end it).
Ptr<PlaybackController> ControllerArg(lua_State* L) {
    return Ptr<PlaybackController>(LuaGetPlaybackControllerArg(L, 1));
}

// The root of the controller's hierarchy (the controller itself without a parent).
PlaybackController* RootOf(PlaybackController* controller) {
    while (PlaybackController* parent = controller->GetParent())
        controller = parent;
    return controller;
}

bool IsStartedOrActive(const PlaybackController* controller) {
    return (controller->mFlags & (PlaybackController::eSkipNextStep | PlaybackController::eActiveInHierarchy)) != 0;
}

void SetFlag(PlaybackController* controller, uint32_t flag, bool on) {
    if (on)
        controller->mFlags |= flag;
    else
        controller->mFlags &= ~flag;
}

// The rows that set or clear one flag bit: (controller, on). Drift is only stored here.
template <uint32_t Flag>
int SetFlagRow(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    const bool on = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (controller)
        SetFlag(controller.Get(), Flag, on);
    return 0;
}

// The rows that call one operation on the controller: (controller).
template <void (PlaybackController::*Operation)()>
int OperationRow(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    lua_settop(L, 0);
    if (controller)
        (controller.Get()->*Operation)();
    return 0;
}

// The rows that store one number: (controller, value).
template <void (PlaybackController::*Setter)(float)>
int SetNumberRow(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    const float value = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (controller)
        (controller.Get()->*Setter)(value);
    return 0;
}

// ControllerWait(controller): sleeps until the controller is done when it is started or active in
// its hierarchy; otherwise returns at once.
int ControllerWait(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    lua_settop(L, 0);
    PlaybackController* waitOn = controller && IsStartedOrActive(controller.Get()) ? controller.Get() : nullptr;
    return LuaSleepUntilControllerDone(L, waitOn, "ControllerWait");
}

// ControllerFadeIn / ControllerFadeOut(controller, seconds): 0 seconds plays at once / ends at once.
int ControllerFadeIn(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    const float seconds = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (controller)
        controller->FadeIn(0, seconds);
    return 0;
}

int ControllerFadeOut(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    const float seconds = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (controller)
        controller->FadeOut(0, seconds);
    return 0;
}

// ControllerFadeTo(controller, seconds, target [, pause when done]): from the effective
// contribution to the target.
int ControllerFadeTo(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Ptr<PlaybackController> controller = ControllerArg(L);
    const float seconds = float(lua_tonumber(L, 2));
    const float target = float(lua_tonumber(L, 3));
    const bool pauseWhenDone = count >= 4 && lua_toboolean(L, 4) != 0;
    lua_settop(L, 0);
    if (controller)
        controller->StartFade(pauseWhenDone, 0, seconds, controller->GetEffectiveContribution(), target);
    return 0;
}

// ControllerKill(controller) -> nothing: the kill callbacks, then the end (a sound stops at once).
int ControllerKill(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    lua_settop(L, 0);
    if (controller)
        controller->Kill();
    return 0;
}

int ControllerGetLength(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    lua_settop(L, 0);
    if (controller)
        lua_pushnumber(L, controller->GetLength());
    else
        lua_pushnil(L);
    return 1;
}

int ControllerIsPlaying(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    lua_settop(L, 0);
    lua_pushboolean(L, controller && IsStartedOrActive(controller.Get()));
    return 1;
}

// The paused bit of the hierarchy's root: a child of a paused root reads as paused.
int ControllerIsPaused(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    lua_settop(L, 0);
    lua_pushboolean(L, controller && (RootOf(controller.Get())->mFlags & PlaybackController::ePaused) != 0);
    return 1;
}

int ControllerGetTime(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    lua_settop(L, 0);
    lua_pushnumber(L, controller ? controller->GetDrivingTime() : 0.0f);
    return 1;
}

// ControllerSetTime(controller, seconds): a sound under it seeks to the new time.
int ControllerSetTime(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    const float seconds = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (controller) {
        controller->SetTime(seconds);
        controller->mFlags |= PlaybackController::eTimeJumped;
    }
    return 0;
}

int ControllerGetContribution(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    lua_settop(L, 0);
    lua_pushnumber(L, controller ? controller->GetEffectiveContribution() : 0.0f);
    return 1;
}

int ControllerSetName(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    const String name = LuaStringArg(L, 2);
    lua_settop(L, 0);
    if (controller)
        controller->SetName(Symbol(name.c_str()));
    return 0;
}

// ControllerFind(name) -> the most recently made controller of that name, or nil.
int ControllerFind(lua_State* L) {
    const Symbol name(LuaStringArg(L, 1).c_str());
    lua_settop(L, 0);
    PlaybackController* found = nullptr;
    for (PlaybackController* controller = PlaybackController::GetList().GetFirst(); controller;
         controller = LinkedList<PlaybackController, 0>::GetNext(controller)) {
        if (controller->GetName() == name)
            found = controller;
    }
    LuaPushController(L, found);
    return 1;
}

int ControllerSetPriority(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    const int32_t priority = LuaToInt(L, 2);
    lua_settop(L, 0);
    if (controller)
        controller->SetPriority(priority);
    return 0;
}

int ControllerGetPriority(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    lua_settop(L, 0);
    if (controller)
        lua_pushinteger(L, controller->GetPriority());
    else
        lua_pushnil(L);
    return 1;
}

int ControllerSetScene(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    Scene* scene = LuaGetSceneArg(L, 2);
    lua_settop(L, 0);
    if (controller && scene)
        controller->SetScene(scene);
    return 0;
}

// ControllerGetChore(controller) -> the object of the chore it plays, or nil.
int ControllerGetChore(lua_State* L) {
    Ptr<PlaybackController> controller = ControllerArg(L);
    lua_settop(L, 0);
    ChoreInst* instance = ChoreInst::FindForController(controller.Get());
    Chore* chore = instance ? instance->GetChore() : nullptr;
    HandleObjectInfo* record = chore ? ObjectCache::Get()->FindObjectInfoByObject(chore) : nullptr;
    if (!record || !LuaPushHandle(L, Handle<Chore>(record)))
        lua_pushnil(L);
    return 1;
}

// ControllerGetParent(controller [, direct]): the root with one argument or direct true, else the
// parent (nil without one).
int ControllerGetParent(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Ptr<PlaybackController> controller = ControllerArg(L);
    const bool root = count < 2 || lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    PlaybackController* result = nullptr;
    if (controller)
        result = root ? RootOf(controller.Get()) : controller->GetParent();
    LuaPushController(L, result);
    return 1;
}

} // namespace

PlaybackController* LuaGetPlaybackControllerArg(lua_State* L, int32_t index) {
    Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, index);
    if (!object)
        return nullptr;
    TypeDescription* type = object->GetObjectDescription();
    if (type == ::GetTypeDescription<HandleObjectInfo>()) {
        auto* record = static_cast<HandleObjectInfo*>(object->GetObject());
        if (!record)
            return nullptr;
        if (record->GetTypeDescription() != ::GetTypeDescription<PlaybackController>()) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "script argument %d: not a controller",
                          int(index));
            return nullptr;
        }
        return static_cast<PlaybackController*>(record->GetObjectPointer());
    }
    if (type == ::GetTypeDescription<PlaybackController>())
        return static_cast<PlaybackController*>(object->GetObject());
    return nullptr;
}

namespace {} // namespace

namespace controller_rows {

constexpr ScriptBindingRow kRows[] = {
    {"ControllerPlay", &OperationRow<&PlaybackController::Play>},
    {"ControllerPause", &OperationRow<&PlaybackController::Pause>},
    {"ControllerStop", &OperationRow<&PlaybackController::Stop>},
    {"ControllerWait", &ControllerWait},
    {"ControllerFadeIn", &ControllerFadeIn},
    {"ControllerFadeOut", &ControllerFadeOut},
    {"ControllerFadeTo", &ControllerFadeTo},
    {"ControllerSetTimeScale", &SetNumberRow<&PlaybackController::SetTimeScale>},
    {"ControllerKill", &ControllerKill},
    {"ControllerGetLength", &ControllerGetLength},
    {"ControllerSetLength", &SetNumberRow<&PlaybackController::SetLength>},
    {"ControllerIsPlaying", &ControllerIsPlaying},
    {"ControllerIsPaused", &ControllerIsPaused},
    {"ControllerSetVolume", &SetNumberRow<&PlaybackController::SetContribution>},
    {"ControllerSetLooping", &SetFlagRow<PlaybackController::eLooping>},
    {"ControllerSetEndPause", &SetFlagRow<PlaybackController::ePauseAtEnd>},
    {"ControllerGetTime", &ControllerGetTime},
    {"ControllerSetTime", &ControllerSetTime},
    {"ControllerSetTimePercent", &SetNumberRow<&PlaybackController::SetTimePercent>},
    {"ControllerGetContribution", &ControllerGetContribution},
    {"ControllerSetContribution", &SetNumberRow<&PlaybackController::SetContribution>},
    {"ControllerDisableTimeSync", &SetFlagRow<PlaybackController::eTimeSyncDisabled>},
    {"ControllerSetVoice", &SetFlagRow<PlaybackController::eVoice>},
    {"ControllerSetMusic", &SetFlagRow<PlaybackController::eMusic>},
    {"ControllerSetAmbient", &SetFlagRow<PlaybackController::eAmbient>},
    {"ControllerSetLanguage", &SetFlagRow<PlaybackController::eVoice>},
    {"ControllerSetName", &ControllerSetName},
    {"ControllerFind", &ControllerFind},
    {"ControllerDrift", &SetFlagRow<PlaybackController::eDrift>},
    {"ControllerSetPriority", &ControllerSetPriority},
    {"ControllerGetPriority", &ControllerGetPriority},
    {"ControllerSetScene", &ControllerSetScene},
    {"ControllerGetChore", &ControllerGetChore},
    {"ControllerGetParent", &ControllerGetParent},
};

} // namespace controller_rows

void RegisterControllerFunctions() { RegisterScriptBindingTable<controller_rows::kRows>(eScriptGroupControllers); }

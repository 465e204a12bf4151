// Binding group "controllers": steering a playback controller from scripts (the rows built so far:
// ControllerSetLooping, ControllerSetMusic, ControllerKill), and the controller argument reader.
#include "animation/PlaybackController.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptRun.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

namespace {

ScriptFunctionNode sControllerSetLooping;
ScriptFunctionNode sControllerSetMusic;
ScriptFunctionNode sControllerKill;

void SetFlag(PlaybackController* controller, uint32_t flag, bool on) {
    if (on)
        controller->mFlags |= flag;
    else
        controller->mFlags &= ~flag;
}

// ControllerSetLooping(controller, on) -> nothing: sets or clears the looping flag.
int ControllerSetLooping(lua_State* L) {
    PlaybackController* controller = LuaGetPlaybackControllerArg(L, 1);
    const bool on = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (controller)
        SetFlag(controller, PlaybackController::eLooping, on);
    return 0;
}

// ControllerSetMusic(controller, on) -> nothing: the sound plays in the music group, or as an effect.
int ControllerSetMusic(lua_State* L) {
    PlaybackController* controller = LuaGetPlaybackControllerArg(L, 1);
    const bool on = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (controller)
        SetFlag(controller, PlaybackController::eMusic, on);
    return 0;
}

// ControllerKill(controller) -> nothing: the kill callbacks, then the end (a sound stops at once).
int ControllerKill(lua_State* L) {
    Ptr<PlaybackController> controller(LuaGetPlaybackControllerArg(L, 1));
    lua_settop(L, 0);
    if (controller)
        controller->Kill();
    return 0;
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
            ReportScriptError();
            return nullptr;
        }
        return static_cast<PlaybackController*>(record->GetObjectPointer());
    }
    if (type == ::GetTypeDescription<PlaybackController>())
        return static_cast<PlaybackController*>(object->GetObject());
    return nullptr;
}

void RegisterControllerFunctions() {
    RegisterScriptFunction(sControllerSetLooping, eScriptGroupControllers, &ControllerSetLooping,
                           "ControllerSetLooping");
    RegisterScriptFunction(sControllerSetMusic, eScriptGroupControllers, &ControllerSetMusic, "ControllerSetMusic");
    RegisterScriptFunction(sControllerKill, eScriptGroupControllers, &ControllerKill, "ControllerKill");
}

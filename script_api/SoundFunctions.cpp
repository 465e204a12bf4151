// Binding group "sounds": a sound effect played under a new playback controller (so the controller
// rows steer it), optionally waited for, and the playing channel's pitch and position.
//
// The Sound hangs on its controller as object data under the empty name; the pitch and raw-time
// rows look only there, so sounds the audio rows play (anonymous object data) are not theirs.
#include "animation/PlaybackController.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "meta/RegisteredTypes.h"
#include "platform/ios/Sound.h"
#include "platform/ios/SoundData.h"
#include "scene/Scene.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptSleepHandler.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <cmath>

namespace sound_rows {

// Sound names take this extension, whatever they end in.
const char kSoundExtension[] = "wav";

// SoundPlay's arguments (sound [, volume [, fade-in seconds [, scene]]]) played; null when the
// data neither is loaded nor loads. The stack is emptied either way.
Ptr<PlaybackController> Play(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Handle<SoundData> sound = LuaGetResourceHandleArg<SoundData>(L, 1, kSoundExtension);
    // A volume that is not a finite number reads as the default, as one that is no number does.
    const float given = count >= 2 && lua_isnumber(L, 2) ? float(lua_tonumber(L, 2)) : 1.0f;
    const float volume = std::isfinite(given) ? given : 1.0f;
    const float fadeIn = count >= 3 && lua_isnumber(L, 3) ? float(lua_tonumber(L, 3)) : 0.0f;
    Scene* scene = count >= 4 ? LuaGetSceneArg(L, 4) : nullptr;
    lua_settop(L, 0);
    SoundData* data = sound.IsNull() ? nullptr : sound.Get();
    if (!data)
        return Ptr<PlaybackController>();
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(data->GetLength());
    controller->SetName(Symbol(sound.GetObjectName().c_str()));
    controller->SetContribution(volume);
    controller->SetScene(scene ? scene : Scene::GetFirstVisibleScene());
    auto* player = new Sound();
    player->SetSoundData(sound);
    player->SetController(controller.Get());
    if (fadeIn == 0.0f)
        controller->Play();
    else
        controller->FadeIn(0, fadeIn);
    controller->AddObjData<Sound>(player, Symbol());
    return controller;
}

// The controller argument's Sound (never made here), or null.
Sound* SoundArg(lua_State* L, int32_t index) {
    PlaybackController* controller = LuaGetPlaybackControllerArg(L, index);
    return controller ? controller->GetObjData<Sound>(Symbol(), false) : nullptr;
}

// SoundPlay(sound [, volume [, fade-in [, scene]]]) -> the controller, or nil.
int SoundPlay(lua_State* L) {
    Ptr<PlaybackController> controller = Play(L);
    LuaPushController(L, controller.Get());
    return 1;
}

int SoundPlayNoReturn(lua_State* L) {
    Play(L);
    return 0;
}

// The waiting row's sleep: done once the controller has ended; the thread resumes with it.
class SoundDoneHandler final : public ScriptSleepHandler {
public:
    explicit SoundDoneHandler(PlaybackController* controller) : mpController(controller) {}
    bool Poll() override {
        mbDone = !mpController || (mpController->mFlags & PlaybackController::eEnded) != 0;
        return mbDone;
    }
    // A thread that stops waiting lets the controller go at once (a looping sound never ends).
    void Abandon() override {
        mpController = nullptr;
        mbDone = true;
    }
    int32_t PushResults(lua_State* L) override {
        LuaPushController(L, mpController.Get());
        return 1;
    }
    void Run() override {}

private:
    Ptr<PlaybackController> mpController;
};

// SoundPlayAndWait(...) -> the controller, in the script step after the sound ends; nothing at
// once when it cannot play. Outside a script thread it plays and returns the controller at once.
int SoundPlayAndWait(lua_State* L) {
    Ptr<PlaybackController> controller = Play(L);
    if (!controller)
        return 0;
    ScriptObject* thread = LuaGetRunningThread(L);
    if (!thread) {
        LuaPushController(L, controller.Get());
        return 1;
    }
    LuaReportNoSleep(thread, "SoundPlayAndWait");
    thread->SleepOnHandler(new SoundDoneHandler(controller.Get()));
    return LuaYieldToSleep(L);
}

// SoundSetPitch(controller, factor): the channel runs at factor × its data's rate from the next
// update. A factor below 0, infinite or NaN is refused (the factor stays); 0 holds the channel.
int SoundSetPitch(lua_State* L) {
    Sound* sound = SoundArg(L, 1);
    const float pitch = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (sound && std::isfinite(pitch) && pitch >= 0.0f)
        sound->SetPitchFactor(pitch);
    return 0;
}

// SoundGetRawTime(controller) -> the channel position in seconds; 0 without sound or channel.
int SoundGetRawTime(lua_State* L) {
    Sound* sound = SoundArg(L, 1);
    return LuaReturnNumber(L, sound ? sound->GetTime() : 0.0f);
}

// SoundRawSetTime(controller, seconds): whole milliseconds, saturating at both ends (NaN is 0).
int SoundRawSetTime(lua_State* L) {
    Sound* sound = SoundArg(L, 1);
    const float seconds = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (sound)
        sound->SetTime(seconds);
    return 0;
}

// SoundRawAdjustTime(controller, seconds): the position moved by that much; nothing without a
// channel.
int SoundRawAdjustTime(lua_State* L) {
    Sound* sound = SoundArg(L, 1);
    const float seconds = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (sound && sound->HasChannel())
        sound->SetTime(sound->GetTime() + seconds);
    return 0;
}

const ScriptBindingRow kSoundRows[] = {
    {"SoundPlay", &SoundPlay},
    {"SoundPlayNoReturn", &SoundPlayNoReturn},
    {"SoundPlayAndWait", &SoundPlayAndWait},
    {"SoundSetPitch", &SoundSetPitch},
    {"SoundGetRawTime", &SoundGetRawTime},
    {"SoundRawSetTime", &SoundRawSetTime},
    {"SoundRawAdjustTime", &SoundRawAdjustTime},
};

} // namespace sound_rows

void RegisterSoundFunctions() { RegisterScriptBindingTable<sound_rows::kSoundRows>(eScriptGroupSounds); }

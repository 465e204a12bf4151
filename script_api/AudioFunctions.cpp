// Binding group "audio": playing a sound or a voice line under a new playback controller, with or
// without waiting, and the length of voice data.
#include "animation/PlaybackController.h"
#include "core/ConsoleGuards.h"
#include "core/FastTempAllocator.h"
#include "meta/RegisteredTypes.h"
#include "platform/ios/Sound.h"
#include "platform/ios/SoundData.h"
#include "platform/ios/VoiceData.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptThreads.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <cmath>

namespace {

// Reads the arguments, makes the controller and its Sound, starts it. Null when the sound has no
// object (the stack is emptied either way). Sound names reach only the object cache.
PlaybackController* Play(lua_State* L, bool voice) {
    const int32_t count = lua_gettop(L);
    Handle<SoundData> sound = LuaGetResourceHandleArg<SoundData>(L, 1, voice ? "vox" : "aud");
    float volume = 1.0f;
    float fadeIn = 0.0f;
    bool voiceChannel = false;
    // A volume that is not a finite number keeps the default: it would reach every mixer of the
    // controller's hierarchy.
    if (count >= 2 && std::isfinite(float(lua_tonumber(L, 2))))
        volume = float(lua_tonumber(L, 2));
    if (count >= 3) {
        if (voice)
            voiceChannel = lua_toboolean(L, 3) != 0;
        else
            fadeIn = float(lua_tonumber(L, 3));
    }
    lua_settop(L, 0);
    SoundData* data = sound.IsNull() ? nullptr : sound.Get();
    if (!data)
        return nullptr;
    auto* controller = new PlaybackController();
    if (!controller)
        return nullptr;
    if (voice && voiceChannel)
        controller->mFlags |= PlaybackController::eVoice;
    controller->SetLength(data->GetLength());
    controller->SetName(Symbol(sound.GetObjectName().c_str()));
    controller->SetContribution(volume);
    auto* player = new Sound();
    player->SetSoundData(sound);
    player->SetController(controller);
    if (voice || fadeIn == 0.0f)
        controller->Play();
    else
        controller->FadeIn(0, fadeIn);
    controller->AddAnonymousObjData<Sound>(player);
    return controller;
}

// AudioPlay(sound [, volume [, fade-in seconds]]) -> the controller, or nil.
int AudioPlay(lua_State* L) {
    LuaPushController(L, Play(L, false));
    return 1;
}

int AudioPlayAndWait(lua_State* L) { return LuaSleepUntilControllerDone(L, Play(L, false), "AudioPlayAndWait"); }

// VoicePlay(voice [, volume [, voice channel]]) -> the controller, or nil.
int VoicePlay(lua_State* L) {
    LuaPushController(L, Play(L, true));
    return 1;
}

int VoicePlayAndWait(lua_State* L) { return LuaSleepUntilControllerDone(L, Play(L, true), "VoicePlayAndWait"); }

// GetVoiceLength(voice data) -> seconds; 0 when the name is no voice data. The name reaches the
// cache as a sound (one record per name: VoicePlay of the same line shares it); a script object of
// a voice-data resource is read as such.
int GetVoiceLength(lua_State* L) {
    float length = 0.0f;
    Handle<SoundData> sound = LuaGetResourceHandleArg<SoundData>(L, 1, nullptr);
    if (SoundData* data = sound.IsNull() ? nullptr : sound.Get()) {
        if (data->GetName().GetExtension().EqualsIgnoreCase(String("vox")))
            length = data->GetLength();
    } else if (LuaIsScriptObject(L, 1)) {
        HandleBase voice = LuaGetResourceHandleArg(L, 1, GetVoiceDataDescription(), nullptr);
        if (auto* data = static_cast<VoiceData*>(voice.GetHandleObjectPointer()))
            length = data->mLength;
    }
    lua_settop(L, 0);
    lua_pushnumber(L, length);
    return 1;
}

} // namespace

namespace audio_rows {

constexpr ScriptBindingRow kRows[] = {
    {"AudioPlay", &AudioPlay},           {"AudioPlayAndWait", &AudioPlayAndWait},
    {"VoicePlay", &VoicePlay},           {"VoicePlayAndWait", &VoicePlayAndWait},
    {"GetVoiceLength", &GetVoiceLength},
};

} // namespace audio_rows

void RegisterAudioFunctions() { RegisterScriptBindingTable<audio_rows::kRows>(eScriptGroupAudio); }

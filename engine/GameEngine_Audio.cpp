/*
 * Reads the four scene audio levels: voice, sound effects, ambient and music. Each getter looks up
 * its key in the visible scene's agent properties, stores a number it finds as the channel's level
 * in AudioLevels, and returns the stored level, so without a scene or key the earlier level
 * stands.
 */
#include "core/Symbol.h"
#include "engine/AudioLevels.h"
#include "meta/SceneServices.h"
#include "engine/GameEngine.h"
#include "engine/PreferenceValues.h"

namespace {

// The first visible scene's key into the stored level; the stored level is the answer.
float ReadSceneLevel(AudioChannel channel, const char* key) {
    PropertySet* props = SceneServices::Get().GetVisibleSceneAgentProperties();
    float level = 0.0f;
    if (props && ReadPreferenceNumber(*props, Symbol(key), level))
        AudioLevels::SetSceneLevel(channel, level);
    return AudioLevels::GetSceneLevel(channel);
}

} // namespace

float GameEngine::GetSceneAudioVoice() { return ReadSceneLevel(eAudioVoice, "Scene Audio: Voice"); }
float GameEngine::GetSceneAudioSfx() { return ReadSceneLevel(eAudioSound, "Scene Audio: SFX"); }
float GameEngine::GetSceneAudioAmbient() { return ReadSceneLevel(eAudioAmbient, "Scene Audio: Ambient"); }
float GameEngine::GetSceneAudioMusic() { return ReadSceneLevel(eAudioMusic, "Scene Audio: Music"); }

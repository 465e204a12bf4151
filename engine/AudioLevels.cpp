/*
 * Keeps a volume, a mix and a scene level per audio channel and multiplies factors into group
 * levels. All start at 1, which leaves a product unchanged, and a 0 in one factor mutes its group.
 * ComputeGroupLevels works from the current values on each call and stores nothing.
 */
#include "engine/AudioLevels.h"

#include "engine/GameEngine.h"

namespace {

// The list must cover each channel: an element without a value here would start at 0, not 1.
float sVolumes[kAudioChannelCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
float sMixes[kAudioChannelCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
float sSceneLevels[kAudioChannelCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

bool IsChannel(AudioChannel channel) { return channel >= 0 && channel < kAudioChannelCount; }

float Limit(float level) {
    // Written as a negation so that NaN, which fails the comparison, also ends as 0.
    if (!(level > 0.0f))
        return 0.0f;
    return level > AudioLevels::kMaxGroupLevel ? AudioLevels::kMaxGroupLevel : level;
}

} // namespace

float AudioLevels::GetVolume(AudioChannel channel) { return IsChannel(channel) ? sVolumes[channel] : 1.0f; }

void AudioLevels::SetVolume(AudioChannel channel, float volume) {
    if (IsChannel(channel))
        sVolumes[channel] = volume;
}

float AudioLevels::GetMix(AudioChannel channel) { return IsChannel(channel) ? sMixes[channel] : 1.0f; }

void AudioLevels::SetMix(AudioChannel channel, float mix) {
    if (IsChannel(channel))
        sMixes[channel] = mix;
}

float AudioLevels::GetSceneLevel(AudioChannel channel) { return IsChannel(channel) ? sSceneLevels[channel] : 1.0f; }

void AudioLevels::SetSceneLevel(AudioChannel channel, float level) {
    // A negative level or NaN fails the test and leaves the old level in place.
    if (IsChannel(channel) && level >= 0.0f)
        sSceneLevels[channel] = level;
}

AudioGroupLevels AudioLevels::ComputeGroupLevels() {
    AudioGroupLevels levels;
    // Only the master reads sSceneLevels here; the others take their scene factor from GameEngine.
    // Master and voice are plain products, while the other three pass through Limit. A master
    // volume of 0.5, mix of 0.5 and scene level of 1 give 0.25.
    levels.mMaster = sVolumes[eAudioMaster] * sMixes[eAudioMaster] * sSceneLevels[eAudioMaster];
    levels.mVoice = sVolumes[eAudioVoice] * sMixes[eAudioVoice] * GameEngine::GetSceneAudioVoice();
    levels.mMusic = Limit(sVolumes[eAudioMusic] * sMixes[eAudioMusic] * GameEngine::GetSceneAudioMusic());
    levels.mAmbient = Limit(sVolumes[eAudioAmbient] * sMixes[eAudioAmbient] * GameEngine::GetSceneAudioAmbient());
    levels.mSfx = Limit(sVolumes[eAudioSound] * sMixes[eAudioSound] * GameEngine::GetSceneAudioSfx());
    return levels;
}

void AudioLevels::Reset() {
    for (int32_t i = 0; i < kAudioChannelCount; ++i)
        sVolumes[i] = sMixes[i] = sSceneLevels[i] = 1.0f;
}

#pragma once
#include <cstdint>

// The engine's audio levels: the volume and mix preferences (written by their change callbacks)
// and the scene audio levels (written by the scene's callbacks and the getters that read the
// first visible scene). Process-wide; a reset keeps them until the callbacks run again.
enum AudioChannel : int32_t { eAudioMaster, eAudioVoice, eAudioSound, eAudioMusic, eAudioAmbient, kAudioChannelCount };

// What the sound system sets its channel groups to each frame.
struct AudioGroupLevels {
    float mMaster = 1.0f;
    float mVoice = 1.0f;
    float mMusic = 1.0f;
    float mAmbient = 1.0f;
    float mSfx = 1.0f;
};

class AudioLevels {
public:
    // Music, ambient and sfx are limited to this (and to 0 from below); master and voice are not.
    static constexpr float kMaxGroupLevel = 0.75f;

    static float GetVolume(AudioChannel channel);
    static void SetVolume(AudioChannel channel, float volume);
    static float GetMix(AudioChannel channel);
    static void SetMix(AudioChannel channel, float mix);
    // Scene levels; a negative value is ignored (the scene's callbacks pass theirs through here).
    static float GetSceneLevel(AudioChannel channel);
    static void SetSceneLevel(AudioChannel channel, float level);

    // Volume x mix x scene level per group, with the limits above. Reads the scene levels through
    // the GameEngine getters, so the first visible scene's keys are taken up.
    static AudioGroupLevels ComputeGroupLevels();

    // Everything back to 1.0 (tests).
    static void Reset();
};

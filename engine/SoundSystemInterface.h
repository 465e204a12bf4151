#pragma once

// What the engine asks of the sound system. The sound layer provides one (PlatformServices); when
// none runs, the least one stands in (GetLeastSoundSystem). Main thread only.
class SoundSystemInterface {
public:
    virtual ~SoundSystemInterface() = default;

    // False fails the engine start (fatal error 2).
    virtual bool Initialize() = 0;
    // Once per frame with a positive step: applies the channel-group levels (AudioLevels).
    virtual void Update() = 0;
    // Reset mode only: the final shutdown leaves the sound system running to the end.
    virtual void Shutdown() {}
    // Every playing sound, and the master output, around a suspension.
    virtual void SetAllChannelsPaused(bool paused) {}
    virtual void SetMasterPaused(bool paused) {}
    // The "Lang Respect Volume Contribution" flag.
    virtual void SetRespectVoiceContribution(bool respect) {}
};

// The sound system when no sound layer runs: it starts, and every step does nothing.
SoundSystemInterface& GetLeastSoundSystem();

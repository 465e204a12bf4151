#pragma once
#include "engine/AudioLevels.h"
#include "engine/SoundSystemInterface.h"

// The sound system until the audio kit lands: no channels, but every frame it computes and keeps
// the five channel-group levels, and it records pauses and the voice-contribution flag. A start
// can be made to fail (the engine start then fails with fatal error 2).
class SoundSystem final : public SoundSystemInterface {
public:
    bool Initialize() override;
    void Update() override;
    void Shutdown() override { mbInitialized = false; }
    void SetAllChannelsPaused(bool paused) override { mbChannelsPaused = paused; }
    void SetMasterPaused(bool paused) override { mbMasterPaused = paused; }
    void SetRespectVoiceContribution(bool respect) override { mbRespectVoiceContribution = respect; }

    const AudioGroupLevels& GetLevels() const { return mLevels; }
    bool IsInitialized() const { return mbInitialized; }
    bool AreChannelsPaused() const { return mbChannelsPaused; }
    bool IsMasterPaused() const { return mbMasterPaused; }
    bool RespectsVoiceContribution() const { return mbRespectVoiceContribution; }
    int32_t GetStartCount() const { return mStartCount; }
    int32_t GetUpdateCount() const { return mUpdateCount; }
    // The next start fails (once).
    void SetFailNextStart(bool fail) { mbFailNextStart = fail; }

private:
    AudioGroupLevels mLevels;
    bool mbInitialized = false;
    bool mbFailNextStart = false;
    bool mbChannelsPaused = false;
    bool mbMasterPaused = false;
    bool mbRespectVoiceContribution = false;
    int32_t mStartCount = 0;
    int32_t mUpdateCount = 0;
};

SoundSystem& GetSoundSystem();

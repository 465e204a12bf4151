#pragma once
// The sound layer's system: starts the audio kit with its own 10 MB memory pool and the engine's
// file system, keeps the four channel groups ("voice", "music", "ambient", "sfx" under the kit's
// master), and once per frame sets the group levels, updates the kit (which delivers the channel
// callbacks, main thread), starts at most one queued kit-sound creation, trims the kit's memory and
// steps every Sound.
//
// One system is active at a time (the game's, or a test fixture's). A start can be made to fail
// (the engine start then fails with fatal error 2). Shutdown first releases every sound's channel;
// later calls find no kit and do nothing; a new start uses the host's sink again (GetHostAudioOutput).
#include "engine/AudioLevels.h"
#include "engine/SoundSystemInterface.h"

#include <cstddef>
#include <cstdint>

namespace AudioKit {
class ChannelGroup;
class System;
} // namespace AudioKit

class SoundSystem final : public SoundSystemInterface {
public:
    enum Group : int32_t { eGroupVoice, eGroupMusic, eGroupAmbient, eGroupSfx, kGroupCount };
    // The kit's memory pool, and the allocation above which unused sound data is trimmed.
    static constexpr size_t kPoolBytes = 0xA00000;

    SoundSystem() = default;
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;
    ~SoundSystem() override;

    bool Initialize() override;
    void Update() override;
    void Shutdown() override;
    void SetAllChannelsPaused(bool paused) override;
    void SetMasterPaused(bool paused) override;
    void SetRespectVoiceContribution(bool respect) override { mbRespectVoiceContribution = respect; }

    const AudioGroupLevels& GetLevels() const { return mLevels; }
    bool IsInitialized() const { return mbInitialized; }
    bool AreChannelsPaused() const { return mbChannelsPaused; }
    bool IsMasterPaused() const { return mbMasterPaused; }
    bool RespectsVoiceContribution() const { return mbRespectVoiceContribution; }
    int32_t GetStartCount() const { return mStartCount; }
    int32_t GetUpdateCount() const { return mUpdateCount; }
    // The next start fails (once).
    void SetFailNextStartForTests(bool fail) { mbFailNextStart = fail; }

    // The active system's kit and groups; null when no system is started.
    static SoundSystem* GetActive();
    static AudioKit::System* GetKit();
    static AudioKit::ChannelGroup* GetGroup(int32_t group);
    static bool IsRespectingVoiceContribution();
    // Set by the kit-memory callbacks when the pool refuses; the next update trims with force.
    static bool IsKitOutOfMemory();
    // Pool bytes in use and their peak (the kit-memory callbacks' own count).
    static size_t GetPoolBytesInUse();
    static size_t GetPoolPeakBytes();

private:
    bool StartKit();
    void StopKit();
    void ApplyLevels();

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

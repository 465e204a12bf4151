#pragma once
// The sound-data implementation of ".vox" voice lines: the kit is given a raw stream of 16-bit mono
// samples at the line's rate through the sound's own file callbacks, and every read decodes the
// packets that cover it (VoiceData).
//
// The kit's file-open callback finds its implementation in a one-entry hand-off slot: a creation
// waits (2 s at most) until the slot is free, fills it, and the kit's open empties it. A failed
// creation, an open that ends in error and a released implementation empty the slot when it still
// holds them, so no later open can take a dead implementation.
#include "platform/ios/SoundData.h"
#include "platform/ios/VoiceData.h"

#include <cstdint>

class SoundDataVoxImpl final : public SoundDataImpl {
public:
    // How long a creation waits for the hand-off slot.
    static constexpr int32_t kHandOffWaitMilliseconds = 2000;
    // Lines longer than this open as streams unless their data flags ask for a sample.
    static constexpr float kStreamAboveSeconds = 0.5f;

    explicit SoundDataVoxImpl(SoundData* owner);
    // Releases the kit sound first (no callback runs afterwards), then the line and its decoder.
    ~SoundDataVoxImpl() override;

    // Loads the line (a failure sets eOpenFailed), starts its decoder and asks the kit for a sample
    // or a stream of the decoded samples. A second call frees the held line and decoder first.
    void CreateSound(const String& name, int32_t* dataFlags) override;
    // The line's length; 0 without one.
    float GetLength() override;

    VoiceData* GetVoiceData() const { return mpVoice; }
    // The implementation waiting in the hand-off slot, or null (tests).
    static SoundDataVoxImpl* GetHandOffSlot();
    // Tests: puts a value in the slot as an open the kit never takes would leave it (null empties).
    static void SetHandOffSlotForTests(SoundDataVoxImpl* impl);

private:
    struct Callbacks;
    void FreeVoice();
    void FailCreation();

    VoiceData* mpVoice = nullptr;
    VoiceDecoder mDecoder;
    int32_t mLastIndex = -1;
    int32_t mReadPosition = 0;
};

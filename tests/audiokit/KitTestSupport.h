#pragma once
// The audio kit on a null sink that keeps every mixed sample, on a virtual clock of 60 frames a
// second (800 output samples a frame). Sounds open from memory built by the project's writers.
#include "platform/host/HostAudioSinks.h"
#include "platform/host/audiokit/AudioKit.h"
#include "tools/audio_tools/WavFileWriter.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

struct KitEvent {
    AudioKit::ChannelCallbackType mType;
    int32_t mDatum1;
    void* mpUser;
};

class KitFixture : public ::testing::Test {
public:
    void SetUp() override {
        sEvents.clear();
        ASSERT_EQ(AudioKit::System::Create(&mpSystem), AudioKit::Result::eOk);
        ASSERT_EQ(mpSystem->Init(24, &mSink, &KitFixture::Clock, this), AudioKit::Result::eOk);
    }
    void TearDown() override {
        if (mpSystem)
            mpSystem->Release();
    }

    // One frame of 1/60 s: the kit mixes 800 samples and delivers its events.
    void Frame(int32_t count = 1) {
        for (int32_t i = 0; i < count; ++i) {
            ++mFrames;
            mpSystem->Update();
        }
    }

    // A sound over bytes the fixture keeps; opened (and waited for) before it is returned.
    AudioKit::Sound* Open(std::vector<uint8_t> bytes, bool stream = false, uint32_t mode = 0,
                          AudioKit::CreateInfo info = {}) {
        mBytes.push_back(std::move(bytes));
        info.mMemory = mBytes.back().data();
        info.mMemoryLength = static_cast<uint32_t>(mBytes.back().size());
        AudioKit::Sound* sound = nullptr;
        mode |= AudioKit::kModeOpenMemory;
        EXPECT_EQ(stream ? mpSystem->CreateStream(nullptr, mode, &info, &sound)
                         : mpSystem->CreateSound(nullptr, mode, &info, &sound),
                  AudioKit::Result::eOk);
        mpSystem->WaitForOpens();
        return sound;
    }

    AudioKit::Sound* OpenPcm(const std::vector<int16_t>& samples, uint32_t rate = 48000, bool stream = false,
                             uint16_t channels = 1) {
        return Open(BuildWavFile16(samples, channels, rate), stream);
    }

    AudioKit::Channel Play(AudioKit::Sound* sound, bool paused = false) {
        AudioKit::Channel channel;
        EXPECT_EQ(mpSystem->PlaySound(sound, paused, &channel), AudioKit::Result::eOk);
        return channel;
    }

    static AudioKit::Result Record(AudioKit::Channel channel, AudioKit::ChannelCallbackType type, int32_t datum1,
                                   int32_t) {
        void* user = nullptr;
        channel.GetUserData(&user);
        sEvents.push_back({type, datum1, user});
        return AudioKit::Result::eOk;
    }

    static double Clock(void* user) { return static_cast<KitFixture*>(user)->mFrames / 60.0; }

    int64_t mFrames = 0;
    std::vector<int16_t> mOut;
    NullAudioSink mSink{&mOut};
    AudioKit::System* mpSystem = nullptr;
    std::deque<std::vector<uint8_t>> mBytes;
    static inline std::vector<KitEvent> sEvents;
};

// n samples of one value.
inline std::vector<int16_t> Constant(size_t n, int16_t value) { return std::vector<int16_t>(n, value); }

// 0, 1, 2, ... (mod 30000): every sample tells its index.
inline std::vector<int16_t> Ramp(size_t n) {
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>(i % 30000);
    return samples;
}

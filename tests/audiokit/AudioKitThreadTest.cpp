// The kit mixing on a thread of its own (as on a device) while the main thread plays, stops,
// changes and releases: run under ThreadSanitizer by make tsan.
#include "KitTestSupport.h"
#include "common/BoundedWait.h"

#include <atomic>
#include <thread>

using AudioKit::Channel;
using AudioKit::Result;
using AudioKit::Sound;

namespace {

// A pulling sink whose "device" is a plain thread mixing 1,024-sample blocks as fast as it can.
class ThreadSink final : public AudioKit::Sink {
public:
    bool Pulls() const override { return true; }
    bool Start(AudioKit::System* system) override {
        mbRun = true;
        mThread = std::thread([this, system] {
            int16_t block[1024];
            while (mbRun) {
                system->MixPulled(block, 1024);
                ++mBlocks;
                std::this_thread::yield();
            }
        });
        return true;
    }
    void Stop() override {
        mbRun = false;
        if (mThread.joinable())
            mThread.join();
    }
    const char* Describe() const override { return "thread"; }
    std::atomic<int64_t> mBlocks{0};

private:
    std::atomic<bool> mbRun{false};
    std::thread mThread;
};

std::atomic<int32_t> gEnds{0};
Result CountEnd(Channel, AudioKit::ChannelCallbackType, int32_t, int32_t) {
    ++gEnds;
    return Result::eOk;
}

TEST(AudioKitThreadTest, MixingThreadRacesNothingWhileTheMainThreadPlaysStopsAndReleases) {
    ThreadSink sink;
    AudioKit::System* system = nullptr;
    ASSERT_EQ(AudioKit::System::Create(&system), Result::eOk);
    ASSERT_EQ(system->Init(24, &sink), Result::eOk);
    AudioKit::ChannelGroup* group = nullptr;
    system->CreateChannelGroup("sfx", &group);
    std::vector<uint8_t> shortWav = BuildWavFile16(Constant(300, 1000), 1, 22050);
    std::vector<uint8_t> longWav = BuildWavFile16(Ramp(20000), 1, 48000);
    AudioKit::CreateInfo info;
    info.mMemory = shortWav.data();
    info.mMemoryLength = static_cast<uint32_t>(shortWav.size());
    std::vector<Sound*> sounds;
    int32_t plays = 0;
    for (int32_t round = 0; round < 200; ++round) {
        Sound* sound = nullptr;
        bool stream = round % 3 == 0;
        info.mMemory = stream ? longWav.data() : shortWav.data();
        info.mMemoryLength = static_cast<uint32_t>(stream ? longWav.size() : shortWav.size());
        ASSERT_EQ(stream ? system->CreateStream(nullptr, AudioKit::kModeOpenMemory, &info, &sound)
                         : system->CreateSound(nullptr, AudioKit::kModeOpenMemory, &info, &sound),
                  Result::eOk);
        sounds.push_back(sound);
        // The first sound opens before anything plays, so a busy machine's worker cannot leave every
        // play of the run refused.
        if (round == 0) {
            const bool opened = WaitUntil([sound] {
                AudioKit::OpenState state = AudioKit::OpenState::eOpening;
                sound->GetOpenState(&state);
                return state != AudioKit::OpenState::eOpening;
            });
            ASSERT_TRUE(opened) << "the first sound never finished opening";
        }
        // Plays of sounds opened earlier; some of them are still opening.
        for (Sound* earlier : sounds) {
            Channel channel;
            if (system->PlaySound(earlier, false, &channel) != Result::eOk)
                continue;
            ++plays;
            channel.SetCallback(&CountEnd);
            channel.SetChannelGroup(group);
            channel.SetVolume(0.1f);
            channel.SetFrequency(30000.0f);
            if (round % 2)
                channel.Stop();
            break;
        }
        group->SetVolume(round % 5 ? 1.0f : 0.5f);
        group->SetPaused(round % 7 == 0);
        if (round % 4 == 3) {
            sounds.front()->Release();
            sounds.erase(sounds.begin());
        }
        system->Update();
        std::this_thread::yield();
    }
    const bool mixed = WaitUntil([&sink] { return sink.mBlocks >= 50; });
    for (Sound* sound : sounds)
        sound->Release();
    system->Update();
    EXPECT_EQ(system->Release(), Result::eOk);
    EXPECT_TRUE(mixed) << "the mixing thread stopped mixing";
    EXPECT_GT(plays, 0);
    EXPECT_LE(gEnds.load(), plays) << "an end is delivered at most once per play";
}

} // namespace

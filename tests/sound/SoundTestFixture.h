#pragma once
// The engine fixture with the real sound layer: the kit on a null sink that keeps every mixed sample,
// clocked by the fixture's virtual clock, over sound files the project's own writers make in the
// home folder before the start. Sounds play under real playback controllers; frames advance by hand.
#include "engine/EngineTestFixture.h"
#include "engine/ScriptChunkRun.h"

#include "animation/PlaybackController.h"
#include "platform/host/HostAudioSinks.h"
#include "platform/host/audiokit/AudioKit.h"
#include "platform/ios/Sound.h"
#include "platform/ios/SoundData.h"
#include "platform/ios/SoundSystem.h"
#include "script/ScriptRun.h"
#include "tools/audio_tools/AudFileWriter.h"
#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/VoiceFileWriter.h"
#include "tools/audio_tools/VorbisEncoder.h"
#include "tools/audio_tools/WavFileWriter.h"

#include <string>
#include <vector>

class SoundTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        GetHostAudioOutput() = HostAudioOutput();
        mSink.SetCapture(&mMix);
        GetHostAudioOutput().mpSink = &mSink;
    }

    void TearDown() override {
        EngineTest::TearDown();
        mSound.Shutdown();
        GetHostAudioOutput() = HostAudioOutput();
        SetSoundMemoryStatsSourceForTests(nullptr);
    }

    void StartEngine() {
        ASSERT_TRUE(Start());
        ASSERT_NE(SoundSystem::GetKit(), nullptr);
        Frame();
    }

    std::string Home(const std::string& name) const { return mTree.Path("pack/default/" + name); }

    // A mono 16-bit 48 kHz tone file in the home folder.
    void WriteTone(const std::string& name, double seconds, double amplitude = 0.5, double frequency = 440.0,
                   uint32_t rate = 48000) {
        const std::vector<int16_t> pcm = ToPcm16(SynthesizeTone(int32_t(rate), frequency, amplitude, seconds));
        ASSERT_TRUE(WriteBytesFile(Home(name), BuildWavFile16(pcm, 1, rate)));
    }

    // An ".aud" file of a tone; the header's file name sets the header's length.
    void WriteAud(const std::string& name, double seconds, const std::string& headerName) {
        const std::vector<uint8_t> ogg = EncodeOggVorbis(SynthesizeTone(48000, 440.0, 0.5, seconds), 1, 48000);
        ASSERT_FALSE(ogg.empty());
        AudFileSpec spec;
        spec.mFilename = headerName;
        spec.mLength = float(seconds);
        const std::vector<uint8_t> file = BuildAudFile(ogg, spec);
        ASSERT_FALSE(file.empty());
        ASSERT_TRUE(WriteBytesFile(Home(name), file));
    }

    // A Sound of the named data under a new playing controller, hung on it as object data.
    struct Playing {
        PlaybackController* mpController = nullptr;
        Sound* mpSound = nullptr;
    };
    static Playing Play(const char* name, uint32_t flags = 0, bool start = true) {
        Playing playing;
        Handle<SoundData> data{String(name)};
        playing.mpController = new PlaybackController();
        playing.mpController->mFlags |= flags;
        playing.mpController->SetLength(data.Get() ? data->GetLength() : 0.0f);
        playing.mpSound = new Sound();
        playing.mpSound->SetSoundData(data);
        playing.mpSound->SetController(playing.mpController);
        if (start)
            playing.mpController->Play();
        playing.mpController->AddAnonymousObjData<Sound>(playing.mpSound);
        return playing;
    }

    static bool IsPlaying(const Sound* sound) {
        bool playing = false;
        return sound->HasChannel() && sound->GetChannel().IsPlaying(&playing) == AudioKit::Result::eOk && playing;
    }
    static bool IsPaused(const Sound* sound) {
        bool paused = false;
        return sound->HasChannel() && sound->GetChannel().GetPaused(&paused) == AudioKit::Result::eOk && paused;
    }
    static std::string GroupOf(const Sound* sound) {
        AudioKit::ChannelGroup* group = nullptr;
        char name[32] = {};
        if (!sound->HasChannel() || sound->GetChannel().GetChannelGroup(&group) != AudioKit::Result::eOk || !group)
            return "(none)";
        group->GetName(name, int32_t(sizeof(name)));
        return name;
    }

    // Frames until the sound holds a channel (at most n).
    static int32_t FramesUntilChannel(const Sound* sound, int32_t n = 30) {
        for (int32_t i = 1; i <= n; ++i) {
            Frame();
            if (sound->HasChannel())
                return i;
        }
        return -1;
    }

    static std::vector<std::string> Run(const std::string& code) { return RunScriptChunk(code); }
    static std::string RunOne(const std::string& code) { return RunScriptChunkOne(code); }

    std::vector<int16_t> mMix;
    NullAudioSink mSink;
};

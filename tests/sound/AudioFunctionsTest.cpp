// The audio script functions and the controller rows they are played with.
#include "sound/SoundTestFixture.h"

#include "script/ScriptManager.h"

namespace audio_functions_test {

class AudioFunctionsTest : public SoundTest {
protected:
    void StartWithSounds() {
        WriteAud("door.aud", 1.0, "door");
        WriteTone("loop.wav", 1.0);
        const SpeexPackets packets = DemoLinePackets();
        VoiceFileSpec spec;
        spec.mLength = kDemoLineSeconds;
        ASSERT_TRUE(WriteBytesFile(Home("line.vox"), BuildVoiceFile(packets, spec)));
        StartEngine();
        ASSERT_NE(GetScriptState(), nullptr);
    }
    // The newest controller and its sound.
    static PlaybackController* Newest() { return PlaybackController::GetList().GetLast(); }
    static Sound* SoundOf(PlaybackController* controller) {
        for (ObjData* record = controller ? controller->GetFirstObjData() : nullptr; record; record = record->mpNext) {
            if (record->mpType == GetTypeDescription<Sound>())
                return static_cast<Sound*>(record->mpObject);
        }
        return nullptr;
    }
};

// The audio functions replace the extension by "aud"; volume and fade-in by argument count.
TEST_F(AudioFunctionsTest, AudioPlayReadsItsArguments) {
    StartWithSounds();
    struct Case {
        const char* mpCall;
        float mContribution;
        bool mbFading;
    };
    const Case cases[] = {
        {"return AudioPlay('door.wav') ~= nil", 1.0f, false},
        {"return AudioPlay('door', 0.5) ~= nil", 0.5f, false},
        {"return AudioPlay('door', 0.5, 2) ~= nil", 0.0f, true}, // from silence
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RunOne(c.mpCall), "true") << c.mpCall;
        PlaybackController* controller = Newest();
        Sound* sound = SoundOf(controller);
        ASSERT_NE(sound, nullptr) << c.mpCall;
        EXPECT_STREQ(sound->GetSoundDataHandle().GetObjectName().c_str(), "door.aud");
        EXPECT_NEAR(controller->GetLength(), 1.0f, 0.01f);
        EXPECT_EQ(controller->GetContribution(), c.mContribution) << c.mpCall;
        EXPECT_EQ((controller->mFlags & PlaybackController::eFadingIn) != 0, c.mbFading) << c.mpCall;
        EXPECT_TRUE(controller->IsActive());
        EXPECT_FALSE(controller->mFlags & PlaybackController::eVoice);
    }
}

// VoicePlay's third argument puts the line on the voice group (0 reads as true).
TEST_F(AudioFunctionsTest, VoicePlayChannelFlag) {
    StartWithSounds();
    ASSERT_EQ(RunOne("return VoicePlay('line', 1, 0) ~= nil"), "true");
    EXPECT_TRUE(Newest()->mFlags & PlaybackController::eVoice);
    EXPECT_STREQ(SoundOf(Newest())->GetSoundDataHandle().GetObjectName().c_str(), "line.vox");
    ASSERT_EQ(RunOne("return VoicePlay('line.wav') ~= nil"), "true");
    EXPECT_FALSE(Newest()->mFlags & PlaybackController::eVoice);
    EXPECT_EQ(RunOne("return string.format('%.2f', GetVoiceLength('line.vox'))"), "1.50");
    EXPECT_EQ(RunOne("return GetVoiceLength('door.aud')"), "0");
    EXPECT_EQ(RunOne("return GetVoiceLength('nothing.vox')"), "0");
}

// A missing sound: nil, and the waiting forms push nothing and do not wait.
TEST_F(AudioFunctionsTest, MissingSoundsGiveNothing) {
    StartWithSounds();
    EXPECT_EQ(RunOne("return AudioPlay('nothing') == nil"), "true");
    EXPECT_EQ(RunOne("return VoicePlay('nothing') == nil"), "true");
    // Names are resource names: no way out of the game's folders.
    ASSERT_TRUE(WriteBytesFile(mTree.Path("pack/outside.aud"), {1, 2, 3}));
    for (const char* name : {"../outside", "../default/door", "/etc/passwd", "a\\..\\..\\outside"})
        EXPECT_EQ(RunOne(std::string("return AudioPlay('") + name + "') == nil"), "true") << name;
    Run("ThreadStart(function() n = select('#', AudioPlayAndWait('nothing')); v = select('#', "
        "VoicePlayAndWait('nothing')); done = true end)");
    EXPECT_EQ(RunOne("return done"), "true");
    EXPECT_EQ(RunOne("return n + v"), "0");
}

// The waiting form sleeps until the sound's controller is done.
TEST_F(AudioFunctionsTest, AudioPlayAndWaitWaitsForTheEnd) {
    StartWithSounds();
    Run("ThreadStart(function() AudioPlayAndWait('door'); done = GetFrameNumber() end)");
    int32_t frames = 0;
    while (RunOne("return done") == "nil" && frames < 200) {
        Frame();
        ++frames;
    }
    EXPECT_GE(frames, 58);
    EXPECT_LE(frames, 70);
}

// ControllerSetMusic moves the sound to the music group and back; ControllerKill silences a loop at
// once (no ramp, no later frame).
TEST_F(AudioFunctionsTest, MusicFlagAndKill) {
    StartWithSounds();
    Run("m = AudioPlay('loop.wav') ControllerSetMusic(m, true) ControllerSetLooping(m, true)");
    PlaybackController* controller = Newest();
    EXPECT_TRUE(controller->mFlags & PlaybackController::eLooping);
    Sound* sound = SoundOf(controller);
    ASSERT_GT(FramesUntilChannel(sound), 0);
    EXPECT_EQ(GroupOf(sound), "music");
    for (int32_t i = 0; i < 70; ++i)
        Frame();
    EXPECT_TRUE(IsPlaying(sound)) << "the loop goes on past its length";
    Run("ControllerSetMusic(m, false)");
    Frame();
    EXPECT_EQ(GroupOf(sound), "sfx");
    const AudioKit::Channel channel = sound->GetChannel();
    Run("ControllerKill(m)");
    bool playing = true;
    channel.IsPlaying(&playing);
    EXPECT_FALSE(playing);
    const size_t mixed = mMix.size();
    Frame();
    ASSERT_GT(mMix.size(), mixed);
    for (size_t i = mixed; i < mMix.size(); ++i)
        ASSERT_EQ(mMix[i], 0) << i;
}

} // namespace audio_functions_test

// Sounds following their controllers once per frame over the kit's null sink.
#include "sound/SoundTestFixture.h"

#include "animation/Animation.h"
#include "animation/SingleValue.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/FrameClock.h"
#include "meta/MetaOperation.h"
#include "meta/RegisteredTypes.h"

#include <cmath>
#include <limits>

namespace sound_test {

// A start comes in the first sound step that sees a time of at least 0.001 s, at position 0; until
// then (and before Play) nothing holds a channel.
TEST_F(SoundTest, StartsInTheFirstStepPastZeroAtPositionZero) {
    WriteTone("a.wav", 2.0);
    StartEngine();
    Playing p = Play("a.wav");
    Frame(); // the controller's first pass only clears its skip: the sound sees 0
    EXPECT_FALSE(p.mpSound->HasChannel());
    Frame(); // the controllers step first: the sound sees 1/60 s
    ASSERT_TRUE(p.mpSound->HasChannel());
    EXPECT_EQ(p.mpSound->GetTime(), 0.0f);
    EXPECT_FALSE(IsPaused(p.mpSound));
    Frame();
    EXPECT_NEAR(p.mpSound->GetTime(), 1.0f / 60.0f, 0.002f);
}

// A free-running controller (0x8000) starts its sound at time 0; once it reached its end it is not
// started again.
TEST_F(SoundTest, FreeRunningStartsAtTimeZero) {
    WriteTone("a.wav", 0.5);
    StartEngine();
    Playing p = Play("a.wav", PlaybackController::eTimeSyncDisabled);
    p.mpController->SetLength(10.0f);
    Frame();
    EXPECT_TRUE(p.mpSound->HasChannel());
    for (int32_t i = 0; i < 60 && !p.mpSound->HasReachedEnd(); ++i)
        Frame();
    ASSERT_TRUE(p.mpSound->HasReachedEnd());
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    EXPECT_FALSE(p.mpSound->HasChannel());
    EXPECT_EQ(p.mpSound->GetStartCount(), 1);
}

// The group levels reach the kit each frame: music, ambient and effects at most 0.75, voice
// unclamped.
TEST_F(SoundTest, GroupLevelsReachTheKit) {
    StartEngine();
    AudioLevels::SetVolume(eAudioMusic, 0.9f);
    AudioLevels::SetVolume(eAudioVoice, 1.3f);
    AudioLevels::SetVolume(eAudioAmbient, 0.5f);
    Frame();
    struct Case {
        int32_t mGroup;
        float mLevel;
    };
    for (const Case c : {Case{SoundSystem::eGroupMusic, 0.75f}, Case{SoundSystem::eGroupVoice, 1.3f},
                         Case{SoundSystem::eGroupAmbient, 0.5f}, Case{SoundSystem::eGroupSfx, 0.75f}}) {
        float level = -1.0f;
        SoundSystem::GetGroup(c.mGroup)->GetVolume(&level);
        EXPECT_FLOAT_EQ(level, c.mLevel) << c.mGroup;
    }
}

// The group comes from the controller's flags: voice wins, then music, then ambient, else "sfx".
TEST_F(SoundTest, GroupFollowsTheControllerFlags) {
    WriteTone("a.wav", 2.0);
    StartEngine();
    struct Case {
        uint32_t mFlags;
        const char* mpGroup;
    };
    const Case cases[] = {
        {0, "sfx"},
        {PlaybackController::eAmbient, "ambient"},
        {PlaybackController::eMusic | PlaybackController::eAmbient, "music"},
        {PlaybackController::eVoice | PlaybackController::eMusic, "voice"},
    };
    for (const Case& c : cases) {
        Playing p = Play("a.wav", c.mFlags);
        ASSERT_GT(FramesUntilChannel(p.mpSound), 0) << c.mpGroup;
        EXPECT_EQ(GroupOf(p.mpSound), c.mpGroup);
        p.mpController->Kill();
        Frame();
    }
}

// Release: a non-looping sound with less than 0.5 s left plays out; with more it stops; a looping
// one always stops.
TEST_F(SoundTest, ReleasePlaysOutOnlyNearTheEndOfAOneShot) {
    WriteTone("a.wav", 2.0);
    StartEngine();
    struct Case {
        float mPosition;
        uint32_t mFlags;
        bool mbStillPlays;
    };
    const Case cases[] = {
        {1.7f, 0, true},
        {1.4f, 0, false},
        {1.7f, PlaybackController::eLooping, false},
    };
    for (const Case& c : cases) {
        Playing p = Play("a.wav", c.mFlags);
        ASSERT_GT(FramesUntilChannel(p.mpSound), 0);
        p.mpController->SetTime(c.mPosition);
        Frame();
        ASSERT_NEAR(p.mpSound->GetTime(), c.mPosition, 0.02f);
        const AudioKit::Channel channel = p.mpSound->GetChannel();
        p.mpSound->ReleaseChannel();
        EXPECT_FALSE(p.mpSound->HasChannel());
        bool playing = false;
        channel.IsPlaying(&playing);
        EXPECT_EQ(playing, c.mbStillPlays) << c.mPosition;
        p.mpController->Kill();
        Frame();
    }
}

// Fault: a looping controller whose time lies just below its wrap keeps its channel (releasing it
// there would restart the loop after a gap).
TEST_F(SoundTest, LoopingTimeJustBelowTheWrapKeepsTheChannel) {
    WriteTone("a.wav", 1.0);
    StartEngine();
    Playing p = Play("a.wav", PlaybackController::eLooping);
    ASSERT_GT(FramesUntilChannel(p.mpSound), 0);
    const AudioKit::Channel channel = p.mpSound->GetChannel();
    p.mpController->SetDrivingTime(1.0f - 0.0005f);
    p.mpSound->Update();
    EXPECT_TRUE(p.mpSound->HasChannel());
    EXPECT_TRUE(p.mpSound->GetChannel() == channel);
}

// A silent group releases the channel; the sound starts again when the level comes back.
TEST_F(SoundTest, GroupVolumeZeroReleases) {
    WriteTone("a.wav", 3.0);
    StartEngine();
    Playing p = Play("a.wav");
    ASSERT_GT(FramesUntilChannel(p.mpSound), 0);
    AudioLevels::SetVolume(eAudioSound, 0.0f);
    Frame();
    EXPECT_FALSE(p.mpSound->HasChannel());
    AudioLevels::SetVolume(eAudioSound, 1.0f);
    EXPECT_GT(FramesUntilChannel(p.mpSound), 0);
}

// The name of the i-th of 25 files (a stream plays on one channel: each sound has its own file).
std::string Numbered(int32_t i) { return "s" + std::to_string(i) + ".wav"; }

class SoundStealTest : public SoundTest {
protected:
    // Writes one file more than there are channels, starts the engine and plays a sound on every
    // channel, the quiet one at contribution 0.2; three frames later all of them play.
    std::vector<Playing> FillEveryChannel(int32_t quiet) {
        for (int32_t i = 0; i <= AudioKit::kMaxChannels; ++i)
            WriteTone(Numbered(i), 3.0);
        StartEngine();
        std::vector<Playing> sounds;
        for (int32_t i = 0; i < AudioKit::kMaxChannels; ++i) {
            sounds.push_back(Play(Numbered(i).c_str()));
            sounds.back().mpController->SetContribution(i == quiet ? 0.2f : 1.0f);
        }
        Frame();
        Frame();
        Frame();
        return sounds;
    }
};

// A 25th sound steals the least audible channel; the victim hears of it in the next kit update and
// releases in that frame.
TEST_F(SoundStealTest, TwentyFifthSoundStealsAndTheVictimReleases) {
    const std::vector<Playing> sounds = FillEveryChannel(7);
    for (const Playing& p : sounds)
        ASSERT_TRUE(p.mpSound->HasChannel());
    Playing late = Play(Numbered(AudioKit::kMaxChannels).c_str());
    ASSERT_GT(FramesUntilChannel(late.mpSound), 0);
    Frame();
    EXPECT_FALSE(sounds[7].mpSound->HasChannel());
    for (int32_t i = 0; i < AudioKit::kMaxChannels; ++i) {
        if (i != 7) {
            EXPECT_TRUE(sounds[size_t(i)].mpSound->HasChannel()) << i;
        }
    }
}

// Fault: a sound destroyed between a steal and the update that delivers it gets no callback (and
// nothing touches freed memory: ASan watches).
TEST_F(SoundStealTest, SoundDestroyedAfterASteal) {
    const std::vector<Playing> sounds = FillEveryChannel(3);
    Playing late = Play(Numbered(AudioKit::kMaxChannels).c_str());
    ASSERT_GT(FramesUntilChannel(late.mpSound), 0); // steals channel of sound 3 (event queued)
    // Detach and destroy the victim's sound before the kit delivers its virtual-voice event.
    Sound* victim = sounds[3].mpSound;
    ObjData* record = sounds[3].mpController->FindObjData(GetTypeDescription<Sound>(), ObjOwner::AnonymousName(victim));
    ASSERT_NE(record, nullptr);
    record->mpObject = nullptr;
    delete victim;
    Frame();
    Frame();
    EXPECT_EQ(Sound::GetCount(), AudioKit::kMaxChannels);
}

// Shutdown releases every channel first; a second shutdown finds no kit; a start restarts it.
TEST_F(SoundTest, ShutdownReleasesChannelsAndRestartWorks) {
    WriteTone("a.wav", 3.0);
    StartEngine();
    Playing p = Play("a.wav");
    ASSERT_GT(FramesUntilChannel(p.mpSound), 0);
    mSound.Shutdown();
    EXPECT_FALSE(p.mpSound->HasChannel());
    EXPECT_EQ(SoundSystem::GetKit(), nullptr);
    mSound.Shutdown();
    mSound.Update();
    ASSERT_TRUE(mSound.Initialize());
    EXPECT_NE(SoundSystem::GetKit(), nullptr);
    EXPECT_GT(FramesUntilChannel(p.mpSound), 0);
}

// SetTime of a negative or NaN time sets 0 ms; a huge time saturates (the kit clamps it).
TEST_F(SoundTest, SetTimeOfBadTimesSetsZero) {
    WriteTone("a.wav", 3.0);
    StartEngine();
    Playing p = Play("a.wav");
    ASSERT_GT(FramesUntilChannel(p.mpSound), 0);
    for (float bad : {-2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        p.mpSound->SetTime(1.0f);
        EXPECT_NEAR(p.mpSound->GetTime(), 1.0f, 0.001f);
        p.mpSound->SetTime(bad);
        EXPECT_EQ(p.mpSound->GetTime(), 0.0f) << bad;
    }
    p.mpSound->SetTime(1e30f);
    EXPECT_GE(p.mpSound->GetTime(), 0.0f);
}

// A time jump repositions the channel once, then the flag is cleared; drift over 0.5 s is corrected
// except on voice.
TEST_F(SoundTest, TimeJumpRepositionsAndDriftIsCorrected) {
    WriteTone("a.wav", 4.0);
    StartEngine();
    struct Case {
        uint32_t mFlags;
        bool mbCorrected;
    };
    for (const Case c : {Case{0, true}, Case{PlaybackController::eVoice, false}}) {
        Playing p = Play("a.wav", c.mFlags);
        ASSERT_GT(FramesUntilChannel(p.mpSound), 0);
        p.mpController->mFlags |= PlaybackController::eTimeJumped;
        p.mpController->SetDrivingTime(2.0f);
        p.mpSound->Update();
        EXPECT_NEAR(p.mpSound->GetTime(), 2.0f, 0.002f);
        EXPECT_FALSE(p.mpController->mFlags & PlaybackController::eTimeJumped);
        p.mpSound->SetTime(0.5f);
        p.mpSound->Update();
        EXPECT_NEAR(p.mpSound->GetTime(), c.mbCorrected ? 2.0f : 0.5f, 0.002f) << c.mFlags;
        p.mpController->Kill();
        Frame();
    }
}

// With the engine's time scale below 0.01 no sound starts; a paused root pauses without releasing.
TEST_F(SoundTest, TinyTimeScaleSilencesAndPausedRootPauses) {
    WriteTone("a.wav", 3.0);
    StartEngine();
    FrameClock::SetTimeScale(0.005f);
    Playing quiet = Play("a.wav");
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    EXPECT_FALSE(quiet.mpSound->HasChannel());
    FrameClock::SetTimeScale(1.0f);
    quiet.mpController->Kill();
    Playing p = Play("a.wav");
    ASSERT_GT(FramesUntilChannel(p.mpSound), 0);
    p.mpController->Pause();
    Frame();
    EXPECT_TRUE(p.mpSound->HasChannel());
    EXPECT_TRUE(IsPaused(p.mpSound));
}

// Suspend pauses every channel and the master group; resume plays on.
TEST_F(SoundTest, SuspendPausesAndResumePlaysOn) {
    WriteTone("a.wav", 3.0);
    StartEngine();
    Playing p = Play("a.wav");
    ASSERT_GT(FramesUntilChannel(p.mpSound), 0);
    GameEngine::SetSuspended(true);
    EXPECT_TRUE(IsPaused(p.mpSound));
    bool masterPaused = false;
    AudioKit::ChannelGroup* master = nullptr;
    SoundSystem::GetKit()->GetMasterChannelGroup(&master);
    master->GetPaused(&masterPaused);
    EXPECT_TRUE(masterPaused);
    GameEngine::SetSuspended(false);
    master->GetPaused(&masterPaused);
    EXPECT_FALSE(masterPaused);
    Frame();
    EXPECT_FALSE(IsPaused(p.mpSound));
}

// A voice line that reached its end is not started again while its controller still plays, even
// when the controller's time goes back into the line.
TEST_F(SoundTest, VoiceLineNeverPlaysTwice) {
    WriteTone("line.wav", 1.2);
    StartEngine();
    Playing p = Play("line.wav", PlaybackController::eVoice);
    p.mpController->SetLength(10.0f);   // the controller outlives the line and runs at half speed:
    p.mpController->SetTimeScale(0.5f); // the kit reports the end first
    ASSERT_GT(FramesUntilChannel(p.mpSound), 0);
    for (int32_t i = 0; i < 120 && !p.mpSound->HasReachedEnd(); ++i)
        Frame();
    ASSERT_TRUE(p.mpSound->HasReachedEnd());
    p.mpController->SetTime(0.3f);
    for (int32_t i = 0; i < 10; ++i)
        Frame();
    EXPECT_FALSE(p.mpSound->HasChannel());
    EXPECT_EQ(p.mpSound->GetStartCount(), 1);
}

// A chore's sound resource with a "pitch" track at 1.5 plays at 1.5 times its default frequency,
// and without drift correction.
TEST_F(SoundTest, ChorePitchTrackSetsTheFrequency) {
    WriteTone("x.wav", 3.0, 0.5, 440.0, 22050);
    StartEngine();
    Handle<SoundData> data{String("x.wav")};
    ASSERT_NE(data.Get(), nullptr);
    ChoreResource resource;
    resource.mControlAnimation.AddValue(new SingleValue<float>(Symbol("pitch"), 1.5f));
    auto* controller = new PlaybackController();
    controller->SetLength(data->GetLength());
    ChoreSetUpContext setUp;
    setUp.mpController = controller;
    setUp.mpResource = &resource;
    ASSERT_EQ(PerformMetaOperation(data.Get(), GetTypeDescription<SoundData>(), nullptr, eMetaOpAddToChoreInst, &setUp),
              eOpDone);
    Sound* sound = nullptr;
    for (ObjData* record = controller->GetFirstObjData(); record && !sound; record = record->mpNext)
        sound = record->mpType == GetTypeDescription<Sound>() ? static_cast<Sound*>(record->mpObject) : nullptr;
    ASSERT_NE(sound, nullptr);
    controller->Play();
    ASSERT_GT(FramesUntilChannel(sound), 0);
    Frame();
    float frequency = 0.0f;
    sound->GetChannel().GetFrequency(&frequency);
    EXPECT_NEAR(frequency, 1.5f * 22050.0f, 0.5f);
    EXPECT_NEAR(sound->GetPitchFactor(), 1.5f, 1e-6f);
    controller->Kill();
    Frame();
}

} // namespace sound_test

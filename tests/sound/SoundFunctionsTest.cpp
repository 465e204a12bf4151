// The sound script functions: playing under a controller, waiting, pitch and the channel position.
#include "sound/SoundTestFixture.h"

#include "script/ScriptManager.h"

#include <string>

namespace sound_functions_test {

class SoundFunctionsTest : public SoundTest {
protected:
    void StartWithSounds() {
        WriteTone("door.wav", 1.0);
        WriteTone("long.wav", 4.0);
        WriteAud("other.aud", 1.0, "other");
        StartEngine();
        ASSERT_NE(GetScriptState(), nullptr);
    }
    static PlaybackController* Newest() { return PlaybackController::GetList().GetLast(); }
    // The sound under the empty name, as the rows see it.
    static Sound* SoundOf(PlaybackController* controller) {
        return controller ? controller->GetObjData<Sound>(Symbol(), false) : nullptr;
    }
    static uint32_t Position(const Sound* sound) {
        uint32_t ms = 0;
        sound->GetChannel().GetPosition(&ms);
        return ms;
    }
    static float Frequency(const Sound* sound) {
        float hz = 0.0f;
        sound->GetChannel().GetFrequency(&hz);
        return hz;
    }
};

// Names take "wav" whatever they end in; volume and fade-in only when they are numbers.
TEST_F(SoundFunctionsTest, SoundPlayReadsItsArguments) {
    StartWithSounds();
    struct Case {
        const char* mpCall;
        float mContribution;
        bool mbFading;
    };
    const Case cases[] = {
        {"return SoundPlay('door') ~= nil", 1.0f, false},
        {"return SoundPlay('door.aud') ~= nil", 1.0f, false},
        {"return SoundPlay('door', '0.5') ~= nil", 0.5f, false},
        {"return SoundPlay('door', 'loud') ~= nil", 1.0f, false},
        {"return SoundPlay('door', 0.5, 0) ~= nil", 0.5f, false},
        {"return SoundPlay('door', 0.5, 'soon') ~= nil", 0.5f, false},
        {"return SoundPlay('door', 0.5, 2) ~= nil", 0.0f, true}, // rises from silence
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RunOne(c.mpCall), "true") << c.mpCall;
        PlaybackController* controller = Newest();
        Sound* sound = SoundOf(controller);
        ASSERT_NE(sound, nullptr) << c.mpCall;
        EXPECT_STREQ(sound->GetSoundDataHandle().GetObjectName().c_str(), "door.wav");
        EXPECT_EQ(controller->GetName(), Symbol("door.wav"));
        EXPECT_NEAR(controller->GetLength(), 1.0f, 0.01f);
        EXPECT_EQ(controller->GetContribution(), c.mContribution) << c.mpCall;
        EXPECT_EQ((controller->mFlags & PlaybackController::eFadingIn) != 0, c.mbFading) << c.mpCall;
        EXPECT_TRUE(controller->IsActive()) << c.mpCall;
    }
    const int32_t before = Sound::GetCount();
    EXPECT_EQ(RunOne("return select('#', SoundPlayNoReturn('door', 0.25))"), "0");
    EXPECT_EQ(Sound::GetCount(), before + 1);
    EXPECT_EQ(Newest()->GetContribution(), 0.25f);
}

// A sound that cannot load: nil, nothing, and the waiting form returns at once with no results.
TEST_F(SoundFunctionsTest, MissingSoundsGiveNothing) {
    StartWithSounds();
    const int32_t before = Sound::GetCount();
    EXPECT_EQ(RunOne("return SoundPlay('nothing') == nil"), "true");
    EXPECT_EQ(RunOne("return select('#', SoundPlayNoReturn('nothing'))"), "0");
    for (const char* name : {"../outside", "/etc/passwd", "a\\\\..\\\\..\\\\outside"})
        EXPECT_EQ(RunOne(std::string("return SoundPlay('") + name + "') == nil"), "true") << name;
    Run("ThreadStart(function() n = select('#', SoundPlayAndWait('nothing')); done = true end)");
    EXPECT_EQ(RunOne("return done"), "true");
    EXPECT_EQ(RunOne("return n"), "0");
    EXPECT_EQ(Sound::GetCount(), before);
}

// The waiting form sleeps until the sound ends, in step with the audio rows' wait, and returns
// the controller.
TEST_F(SoundFunctionsTest, SoundPlayAndWaitReturnsTheControllerAfterTheSound) {
    StartWithSounds();
    Run("ThreadStart(function() local c = SoundPlayAndWait('door') done = GetFrameNumber() "
        "len = string.format('%.2f', ControllerGetLength(c)) end)");
    Run("ThreadStart(function() AudioPlayAndWait('other') other = GetFrameNumber() end)");
    Run("start = GetFrameNumber()");
    int32_t frames = 0;
    while ((RunOne("return done") == "nil" || RunOne("return other") == "nil") && frames < 200) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(RunOne("return len"), "1.00");
    EXPECT_EQ(RunOne("return done == other"), "true")
        << RunOne("return done - start") << " and " << RunOne("return other - start");
    const int32_t waited = std::stoi(RunOne("return done - start"));
    // A second of 60 frames, then the end's pass and the script step after it.
    EXPECT_GE(waited, 60);
    EXPECT_LE(waited, 64);
}

// A thread killed while it waits lets the controller go.
TEST_F(SoundFunctionsTest, KilledWaiterReleasesTheController) {
    StartWithSounds();
    Run("t = ThreadStart(function() SoundPlayAndWait('long') reached = true end)");
    Frame();
    PlaybackController* controller = Newest();
    ASSERT_NE(SoundOf(controller), nullptr);
    const int32_t held = controller->mRefCount;
    Run("ThreadKill(t)");
    Frame();
    Frame();
    EXPECT_LT(controller->mRefCount, held);
    EXPECT_EQ(RunOne("return reached"), "nil");
}

// Pitch 1.5 on 48 kHz data runs the channel at 72 kHz; refused factors leave it; 0 holds it.
TEST_F(SoundFunctionsTest, PitchSetsTheChannelFrequency) {
    StartWithSounds();
    Run("c = SoundPlay('long')");
    Sound* sound = SoundOf(Newest());
    ASSERT_NE(sound, nullptr);
    ASSERT_GT(FramesUntilChannel(sound), 0);
    Run("SoundSetPitch(c, 1.5)");
    Frame();
    EXPECT_EQ(Frequency(sound), 72000.0f);
    for (const char* bad : {"0/0", "1/0", "-1/0", "-0.5", "'fast'"}) {
        Run(std::string("SoundSetPitch(c, ") + bad + ")");
        EXPECT_EQ(sound->GetPitchFactor(), bad == std::string("'fast'") ? 0.0f : 1.5f) << bad;
        Run("SoundSetPitch(c, 1.5)");
    }
    Run("SoundSetPitch(c, 0)");
    Frame();
    const uint32_t held = Position(sound);
    Frame();
    Frame();
    EXPECT_EQ(Position(sound), held);
    EXPECT_TRUE(sound->HasChannel());
}

// Whole milliseconds, saturating at 0; the adjust form reads the position first.
TEST_F(SoundFunctionsTest, RawTimeMovesTheChannel) {
    StartWithSounds();
    Run("c = SoundPlay('long')");
    Sound* sound = SoundOf(Newest());
    ASSERT_NE(sound, nullptr);
    ASSERT_GT(FramesUntilChannel(sound), 0);
    struct Case {
        const char* mpCall;
        uint32_t mMilliseconds;
    };
    const Case cases[] = {
        {"SoundRawSetTime(c, 1.5)", 1500},    {"SoundRawAdjustTime(c, -0.5)", 1000}, {"SoundRawAdjustTime(c, -5)", 0},
        {"SoundRawSetTime(c, 2.0005)", 2000}, {"SoundRawSetTime(c, 0/0)", 0},        {"SoundRawSetTime(c, -1)", 0},
        {"SoundRawSetTime(c, 'x')", 0},
    };
    for (const Case& c : cases) {
        Run(c.mpCall);
        EXPECT_EQ(Position(sound), c.mMilliseconds) << c.mpCall;
    }
    Run("SoundRawSetTime(c, 1.25)");
    EXPECT_EQ(RunOne("return SoundGetRawTime(c)"), "1.25");
}

// Only sounds under the empty name are the rows': an audio row's sound and an animation's
// controller read 0 and are left alone.
TEST_F(SoundFunctionsTest, OtherControllersAreNotTheirs) {
    StartWithSounds();
    Run("a = AudioPlay('other')");
    PlaybackController* audio = Newest();
    Frame();
    EXPECT_EQ(RunOne("return SoundGetRawTime(a)"), "0");
    Run("SoundSetPitch(a, 2) SoundRawSetTime(a, 0.5) SoundRawAdjustTime(a, 0.5)");
    for (ObjData* record = audio->GetFirstObjData(); record; record = record->mpNext) {
        if (record->mpType == GetTypeDescription<Sound>()) {
            EXPECT_EQ(static_cast<Sound*>(record->mpObject)->GetPitchFactor(), 1.0f);
        }
    }
    for (const char* value : {"nil", "1", "'door'", "{}"}) {
        EXPECT_EQ(RunOne(std::string("return SoundGetRawTime(") + value + ")"), "0") << value;
        Run(std::string("SoundSetPitch(") + value + ", 2) SoundRawAdjustTime(" + value + ", 1)");
    }
}

} // namespace sound_functions_test

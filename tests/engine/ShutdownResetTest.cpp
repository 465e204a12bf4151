/*
 * Exercises how the engine ends, resets in place and suspends, driven through the iOS app delegate
 * instead of a real display link. SetUp launches the engine, and each DisplayTick a test makes by
 * hand stands for one frame. A reset asked for during a frame is carried out at the end of the
 * next tick, so tests request it, tick, then check what survived. Scripts are run as text and
 * their output is read back from the engine log. Several tests terminate the launched engine first
 * and start another, because preferences written to disk must be in place before a start.
 */
#include "EngineTestFixture.h"

#include "engine/GameWindow.h"
#include "platform/ios/iPhone_GameAppDelegate.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/ObjectCache.h"
#include "script/ScriptCalls.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"

namespace {

// Records what the delegate asks of the timer and never fires by itself, so no frame runs unless a
// test calls DisplayTick.
class FakeTimer final : public DisplayTimer {
public:
    void Start() override { mbRunning = true; }
    void Stop() override {
        mbRunning = false;
        ++mStops;
    }
    void SetInterval(double seconds) override { mInterval = seconds; }
    double GetInterval() const override { return mInterval; }

    bool mbRunning = false;
    // Counts stops because a stop followed by a start leaves mbRunning true and would otherwise go
    // unnoticed.
    int32_t mStops = 0;
    double mInterval = 0.0;
};

} // namespace

// The tests read the reset code as packed fields: bits 0-3 hold the sub-project number, bits 4-6
// the reason, and bits 8-15 the user bits 0-7. For example, 0x122 is user bit 0, reason 0x20 and
// sub-project 2.
class ShutdownResetTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The two folders give "aaa" number 1 and "default" number 2, which the sub-project checks
        // below rely on.
        mTree.MakeFolder("pack/aaa");
        mTree.MakeFolder("pack/default");
        ASSERT_TRUE(mDelegate.ApplicationDidFinishLaunching());
        EXPECT_TRUE(mTimer.mbRunning);
        EXPECT_DOUBLE_EQ(mTimer.mInterval, 1.0 / 60.0);
    }

    // Termination comes first because it saves the counters and destroys the engine. Afterwards
    // only the stored file can be examined, not the live preferences.
    void ReadStoredAfterFinalShutdown(PropertySet& stored) {
        mDelegate.ApplicationWillTerminate();
        EXPECT_TRUE(ReadStored(stored));
    }

    // Declared before mDelegate, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    FakeTimer mTimer;
    iPhone_GameAppDelegate mDelegate{mTimer};
};

TEST_F(ShutdownResetTest, ResetKeepsCodeWindowAndRenderDeviceAndWritesNoCounters) {
    GameWindow* window = GameEngine::GetGameWindow();
    GameEngine::SetResetUserBit(3, true);
    GameEngine::SetResetReasonBits(0x20, true);
    mDelegate.DisplayTick();
    ResetSystemHardware();
    mDelegate.DisplayTick(); // the exit runs after the frame, then the shell resets
    EXPECT_EQ(mDelegate.GetResetCount(), 1);
    EXPECT_FALSE(GameEngine::IsResetPending());
    EXPECT_TRUE(GameEngine::IsStarted());
    EXPECT_TRUE(GameEngine::GetResetUserBit(3));
    EXPECT_EQ(GameEngine::GetResetCode() & 0x70, 0x20);
    EXPECT_EQ(GameEngine::GetGameWindow(), window);
    EXPECT_EQ(mRender.mStartCount, 1);
    EXPECT_FALSE(EngineLog::Has("Render Shutdown"));
    EXPECT_EQ(mSound.GetStartCount(), 2) << "the sound system is shut down and started again";
    EXPECT_TRUE(mSound.IsInitialized());
    // The restart has raised the count in memory to 2, while the file read below still holds 1,
    // since a reset does not save.
    EXPECT_EQ(Value<int32_t>(Prefs(), "Usage Launch Count", -1), 2);
    PropertySet afterReset;
    ASSERT_TRUE(ReadStored(afterReset));
    EXPECT_FALSE(afterReset.ExistKey(Symbol("Usage Shutdown Count"), false));
    EXPECT_EQ(Value<int32_t>(afterReset, "Usage Launch Count", -1), 1);
    // One stop with the timer running again shows that the reset paused the ticks and resumed
    // them.
    EXPECT_EQ(mTimer.mStops, 1);
    EXPECT_TRUE(mTimer.mbRunning);

    PropertySet stored;
    ReadStoredAfterFinalShutdown(stored);
    EXPECT_EQ(Value<int32_t>(stored, "Usage Shutdown Count", -1), 1);
    EXPECT_EQ(Value<int32_t>(stored, "Usage Launch Count", -1), 2);
    EXPECT_TRUE(EngineLog::Has("Render Shutdown"));
    EXPECT_EQ(GameEngine::GetGameWindow(), nullptr);
    EXPECT_FALSE(GameEngine::Exists());
}

// Three different values tell the sources apart: 3 comes from the file and 9 from memory, yet 1
// and 0.075 are stored, so neither earlier value survives the shutdown.
TEST_F(ShutdownResetTest, ShutdownOverwritesTheTimedTextKeysBeforeSaving) {
    mDelegate.ApplicationWillTerminate();
    WriteProp("pack/default/prefs_general.prop", "Usage Launch Count | int | 0\nTimed Text Min Seconds | float | "
                                                 "3\nTimed Text Seconds Per Letter | float | 3\n");
    ASSERT_TRUE(Start());
    Prefs().SetKeyValue(Symbol("Timed Text Min Seconds"), 9.0f);
    GameEngine::Shutdown();
    PropertySet stored;
    ASSERT_TRUE(ReadStored(stored));
    EXPECT_FLOAT_EQ(Value<float>(stored, "Timed Text Min Seconds", -1.0f), 1.0f);
    EXPECT_FLOAT_EQ(Value<float>(stored, "Timed Text Seconds Per Letter", -1.0f), 0.075f);
}

TEST_F(ShutdownResetTest, ShutdownCallbackRunsOnceAndTerminationEndsTheEngine) {
    Advance(0.016);
    mDelegate.DisplayTick(); // the first script update makes the state
    ExecuteScriptString(String("function OnShutdown() print('shutdown callback') end"));
    GameEngine::RegisterShutdownCallback(String("OnShutdown"));
    mDelegate.ApplicationWillTerminate();
    // The second call must find nothing left to end, so the counts below stay at 1.
    mDelegate.ApplicationWillTerminate();
    EXPECT_EQ(std::count(EngineLog::Lines().begin(), EngineLog::Lines().end(), "shutdown callback"), 1);
    EXPECT_EQ(EngineLog::Count("OnTerminate"), 1);
    EXPECT_FALSE(GameEngine::Exists());
    EXPECT_EQ(dynamic_cast<FakePlatform*>(&GetPlatform()), nullptr) << "the least platform answers again";
}

TEST_F(ShutdownResetTest, SuspensionOfExactlyTheLimitResumes) {
    // The launched engine has to go first, so that the next start reads the 10 second limit from
    // the new file.
    mDelegate.ApplicationWillTerminate();
    WriteProp("user/prefs.prop", "Windowed | bool | false\nSuspend Reboot Time | double | 10\n");
    ASSERT_TRUE(Start());

    GameEngine::SetSuspended(true);
    EXPECT_TRUE(mSound.AreChannelsPaused());
    EXPECT_TRUE(mSound.IsMasterPaused());
    Advance(10.0);
    GameEngine::SetSuspended(false);
    EXPECT_FALSE(GameEngine::IsResetPending());
    EXPECT_FALSE(mSound.AreChannelsPaused());
    EXPECT_EQ(Application::GetRenderDelay(), 4);

    GameEngine::SetSuspended(true);
    // Just over the limit: 10.0 resumes and 10.001 asks for a reset, so the comparison is strict.
    Advance(10.001);
    GameEngine::SetSuspended(false);
    EXPECT_TRUE(GameEngine::IsResetPending());
    EXPECT_EQ(GameEngine::GetResetCode() & 15, 2) << "\"default\" follows \"aaa\" in name order";
    EXPECT_TRUE(Application::IsFirstFrameWorkPending());
}

// A resume stamps the loading-progress clock: the time away is neither one long load (which would
// show the loading screen at once) nor a gap that splits the next load.
TEST_F(ShutdownResetTest, ResumeStampsTheLoadingProgressTimes) {
    ObjectCache* cache = GameEngine::GetObjectCache();
    ASSERT_NE(cache, nullptr);
    cache->UpdateLoadingProgress(false);
    const double before = ObjectCacheNow();
    GameEngine::SetSuspended(true);
    // Stays well below the default limit of 1200 s, so this is a plain resume and not a reset.
    Advance(30.0);
    GameEngine::SetSuspended(false);
    const double now = ObjectCacheNow();
    // Proves that the clock moved, so the equalities below cannot be met by stamps left from the
    // update before the suspension.
    ASSERT_GT(now, before + 29.0);
    EXPECT_DOUBLE_EQ(cache->GetLastProgressTick(), now);
    EXPECT_DOUBLE_EQ(cache->GetLoadingPeriodStart(), now);
    EXPECT_DOUBLE_EQ(cache->GetLastLoadingCallbackRun(), now);
}

TEST_F(ShutdownResetTest, SuspendTwiceOrResumeWithoutSuspendChangesNothing) {
    GameEngine::SetSuspended(false);
    EXPECT_FALSE(mSound.AreChannelsPaused());
    GameEngine::SetSuspended(true);
    // If the second suspension restarted the count, the time away would be 0 and no reset would be
    // pending.
    Advance(5000.0);
    GameEngine::SetSuspended(true); // a second suspension does not move the suspension time
    GameEngine::SetSuspended(false);
    EXPECT_TRUE(GameEngine::IsResetPending()) << "the default limit is 1200 s";
}

TEST_F(ShutdownResetTest, SubProjectsAreNumberedInNameOrderAndRefusedPastFifteen) {
    EXPECT_TRUE(GameEngine::SetSubProject(String("aaa")));
    EXPECT_EQ(GameEngine::GetResetCode() & 15, 1);
    EXPECT_TRUE(GameEngine::SubProjectExists(String("default")));
    EXPECT_FALSE(GameEngine::SubProjectExists(String("missing")));
    EXPECT_FALSE(GameEngine::SetSubProject(String("missing")));
    EXPECT_EQ(GameEngine::GetResetCode() & 15, 1);

    GameEngine::SetResetUserBit(0, true);
    // Adds z10 to z25 after "aaa" and "default", so z10 is number 3, z22 is 3 + 12 = 15 and z23 is
    // 16. Two-digit names keep text order equal to numeric order. The engine is already running,
    // so the folders must be looked up at the time of the call.
    for (int32_t i = 0; i < 16; ++i)
        mTree.MakeFolder("pack/z" + std::to_string(10 + i));
    EXPECT_TRUE(GameEngine::SetSubProject(String("z22"))) << "number 15";
    EXPECT_EQ(GameEngine::GetResetCode() & 15, 15);
    // Four bits hold at most 15; 16 would be 0x10 and spill into the reason bits. The refusal
    // leaves the earlier choice and the user bits alone.
    EXPECT_FALSE(GameEngine::SetSubProject(String("z23"))) << "number 16 does not fit";
    EXPECT_EQ(GameEngine::GetResetCode() & 15, 15);
    EXPECT_TRUE(GameEngine::GetResetUserBit(0));
    EXPECT_TRUE(EngineLog::HasLine("beyond the 15 selectable"));
}

// The scripts' road to a sub-project: choose it, ask for the reset, read the reason after it.
TEST_F(ShutdownResetTest, ScriptChoosesSubProjectAndResetsIntoIt) {
    GameEngine::SetResetCode(0);
    Advance(0.016);
    mDelegate.DisplayTick(); // the first script update makes the state
    ExecuteScriptString(String("print('code ' .. GetResetCode()) SetSubProject('default') SetSubProject('missing')"));
    EXPECT_TRUE(EngineLog::HasLine("code 1")) << "a first start";
    EXPECT_TRUE(EngineLog::HasLine("SetSubProject(\"missing\")"));
    EXPECT_EQ(GameEngine::GetResetCode() & 15, 2) << "an unknown name keeps the choice";
    EXPECT_EQ(mDelegate.GetResetCount(), 0);

    ExecuteScriptString(String("ResetSystemHardware()"));
    EXPECT_EQ(mDelegate.GetResetCount(), 0) << "the reset waits for the end of the frame";
    mDelegate.DisplayTick();
    EXPECT_EQ(mDelegate.GetResetCount(), 1);
    ASSERT_TRUE(GameEngine::IsStarted());
    // Reason 0x20 joined with sub-project 2. Scripts see a small number instead of these bits: 1
    // for no reason, 2 for 0x20 and 3 for 0x40.
    EXPECT_EQ(GameEngine::GetResetCode(), 0x22);
    Advance(0.016);
    mDelegate.DisplayTick(); // the restarted engine's first script update
    ExecuteScriptString(String("print('code after ' .. GetResetCode())"));
    EXPECT_TRUE(EngineLog::HasLine("code after 2"));

    GameEngine::SetResetCode(0x40);
    ExecuteScriptString(String("print('code other ' .. GetResetCode())"));
    EXPECT_TRUE(EngineLog::HasLine("code other 3")) << "the reason nothing here sets";
}

TEST_F(ShutdownResetTest, ScriptUserBitsAndTheResetKindOutliveTheReset) {
    GameEngine::SetResetCode(0);
    Advance(0.016);
    mDelegate.DisplayTick();
    // The index 7.5 is cut to 7, so that call clears the bit just set, and index 8 is out of range
    // and ignored. Only user bit 0 is left.
    ExecuteScriptString(String("SetResetUserBit(0, true) SetResetUserBit(7, true) SetResetUserBit(7.5, false) "
                               "SetResetUserBit(8, true) ResetSystemHardware()"));
    mDelegate.DisplayTick();
    ASSERT_EQ(mDelegate.GetResetCount(), 1);
    Advance(0.016);
    mDelegate.DisplayTick(); // the restarted engine's first script update
    ExecuteScriptString(String("print('after: ' .. GetResetCode() .. ' ' .. tostring(GetResetUserBit(0)) .. ' ' .. "
                               "tostring(GetResetUserBit(7)) .. ' ' .. tostring(GetResetUserBit(8)))"));
    EXPECT_TRUE(EngineLog::HasLine("after: 2 true false false"));
    // User bit 0 is 0x100 and the reset reason is 0x20; no sub-project was chosen, so the low four
    // bits are 0.
    EXPECT_EQ(GameEngine::GetResetCode(), 0x120);
}

TEST_F(ShutdownResetTest, ResetUserBitsOutsideZeroToSevenAreIgnored) {
    GameEngine::SetResetCode(0);
    GameEngine::SetResetUserBit(8, true);
    EXPECT_EQ(GameEngine::GetResetCode(), 0);
    EXPECT_FALSE(GameEngine::GetResetUserBit(8));
    GameEngine::SetResetUserBit(7, true);
    // User bit n sits at bit 8 + n, so 7 gives bit 15, the highest one used.
    EXPECT_EQ(GameEngine::GetResetCode(), 0x8000);
}

// Losing focus changes only the interval the delegate reports, 0.2 s against 1/60 s, and not the
// timer's. Suspension is tied to entering the background instead.
TEST_F(ShutdownResetTest, InactiveShellStoresTheSlowerIntervalAndKeepsTicking) {
    mDelegate.ApplicationWillResignActive();
    EXPECT_DOUBLE_EQ(mDelegate.GetAnimationInterval(), 0.2);
    EXPECT_DOUBLE_EQ(mTimer.mInterval, 1.0 / 60.0) << "the display link keeps the refresh rate";
    mDelegate.ApplicationDidBecomeActive();
    EXPECT_DOUBLE_EQ(mDelegate.GetAnimationInterval(), 1.0 / 60.0);
    mDelegate.ApplicationDidEnterBackground();
    EXPECT_TRUE(GameEngine::IsSuspended());
    mDelegate.ApplicationWillEnterForeground();
    EXPECT_FALSE(GameEngine::IsSuspended());
}

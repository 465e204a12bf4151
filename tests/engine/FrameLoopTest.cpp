/*
 * Drives the engine frame by frame on the virtual clock and checks which parts of a frame run for
 * a given gap, time scale or switch. SetUp starts the engine and spends frame 1, so each test
 * begins at frame 2 with an empty log. Evidence comes from the log, the device's present count,
 * the frame number, and the steps that RecordControllers stores in file-level variables.
 */
#include "EngineTestFixture.h"

#include "engine/PendingSystemMessages.h"
#include "script/ScriptCalls.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"

namespace {

int32_t sMessagesRun = 0;
void CountMessage() { ++sMessagesRun; }

// A real step is not negative, so -1 means that no controller update has run yet.
float sLastControllerStep = -1.0f;
float sLastControllerRealStep = -1.0f;
void RecordControllers(float frameStep, float realStep) {
    sLastControllerStep = frameStep;
    sLastControllerRealStep = realStep;
}

} // namespace

class FrameLoopTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Replaced before Start, so even frame 1 goes to the recorder and not to the real
        // controllers.
        mAnimation.mpUpdateControllers = &RecordControllers;
        ASSERT_TRUE(Start());
        // Taken after Start, so the difference covers frame 1 alone.
        const int32_t splashesBefore = EngineLog::Count("Splash");
        Frame(); // frame 1: the script state is made (the boot script is missing)
        mFirstFrameSplashes = EngineLog::Count("Splash") - splashesBefore;
        sMessagesRun = 0;
        // Clears the log but not the device's present count, which still includes frame 1.
        EngineLog::Calls().clear();
    }

    std::string ScriptValue(const char* expression) {
        DCArray<String> values = ExecuteScriptString(String("return ") + expression);
        return values.GetSize() > 0 ? values[0].c_str() : "<none>";
    }

    int32_t mFirstFrameSplashes = 0;
};

TEST_F(FrameLoopTest, GapOverFiveSecondsRunsOnlyTheClockControllersMessagesAndHousekeeping) {
    // Posted before the long frame, to show that messages are still delivered when scenes are
    // skipped.
    PendingSystemMessages::Get().Post(&CountMessage);
    Frame(5.1);
    EXPECT_EQ(FrameClock::GetFrameTime(), 0.0f);
    EXPECT_EQ(sLastControllerStep, 0.0f);
    EXPECT_NEAR(sLastControllerRealStep, 5.1f, 1e-3f);
    EXPECT_EQ(sMessagesRun, 1);
    EXPECT_FALSE(EngineLog::Has("UpdateScenes"));
    EXPECT_FALSE(EngineLog::Has("CloudUpdate"));
    EXPECT_EQ(mRender.mPresentCount, 1) << "only frame 1 drew";
}

TEST_F(FrameLoopTest, StepsAreClampedThenScaled) {
    const struct {
        double mGap;
        float mScale;
        float mStep;
    } kCases[] = {
        {0.3, 1.0f, 0.2f}, {0.3, 0.5f, 0.1f}, {0.016, 1.0f, 0.016f}, {0.016, 2.0f, 0.032f}, {5.1, 1.0f, 0.0f}};
    for (const auto& c : kCases) {
        FrameClock::SetTimeScale(c.mScale);
        Frame(c.mGap);
        EXPECT_NEAR(FrameClock::GetFrameTime(), c.mStep, 1e-6f) << c.mGap << " x " << c.mScale;
        EXPECT_EQ(EngineLog::Has("UpdateScenes"), c.mStep > 0.0f);
        EngineLog::Calls().clear();
    }
}

TEST_F(FrameLoopTest, ScaleZeroRunsNoScriptButControllersGetTheRealStep) {
    // Serves as a probe: the name stays scheduled until a script update takes it.
    ScheduleStartupScript(String("_boot.lua"), false);
    FrameClock::SetTimeScale(0.0f);
    for (int32_t i = 0; i < 3; ++i)
        Frame(0.016);
    EXPECT_EQ(GetScheduledStartupScript(), "_boot.lua") << "no script update ran";
    EXPECT_EQ(sLastControllerStep, 0.0f);
    EXPECT_NEAR(sLastControllerRealStep, 0.016f, 1e-6f);
    FrameClock::SetTimeScale(1.0f);
    Frame();
    EXPECT_TRUE(GetScheduledStartupScript().empty());
}

TEST_F(FrameLoopTest, PostUpdateRunsOnlyWhenEnabledAndDefined) {
    Frame();
    EXPECT_EQ(ScriptValue("postUpdates"), "nil");
    Application::SetDoPostUpdateScriptCall(true);
    Frame(); // enabled, not defined
    // Defined while the call is still enabled, then switched off for one frame: the counter stays
    // nil. The two enabled frames that follow bring it to 2.
    ExecuteScriptString(String("function EnginePostUpdate() postUpdates = (postUpdates or 0) + 1 end"));
    Application::SetDoPostUpdateScriptCall(false);
    Frame();
    EXPECT_EQ(ScriptValue("postUpdates"), "nil");
    Application::SetDoPostUpdateScriptCall(true);
    Frame();
    Frame();
    EXPECT_EQ(ScriptValue("postUpdates"), "2");
}

TEST_F(FrameLoopTest, SplashShowsInTheFirstFrameOnly) {
    EXPECT_EQ(mFirstFrameSplashes, 1);
    for (int32_t i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(EngineLog::Count("Splash"), 0) << "no splash after the first frame";
}

TEST_F(FrameLoopTest, RenderDelaySkipsThatManyDrawingFrames) {
    const int32_t presented = mRender.mPresentCount;
    // A delay of 3 holds back three presents; the fourth frame draws again.
    Application::SetRenderDelay(3);
    for (int32_t i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(mRender.mPresentCount, presented);
    Frame();
    EXPECT_EQ(mRender.mPresentCount, presented + 1);
    Application::SetRenderEnabled(false);
    Frame();
    EXPECT_EQ(mRender.mPresentCount, presented + 1);
    EXPECT_FALSE(Application::GetRenderedLastFrame());
}

TEST_F(FrameLoopTest, SuspendedTicksSkipTheLoopBody) {
    GameEngine::SetSuspended(true);
    // Frame still moves the clock while suspended, so the unchanged number shows that the tick
    // itself did nothing.
    const int32_t frame = FrameClock::GetFrameNumber();
    Frame();
    EXPECT_EQ(FrameClock::GetFrameNumber(), frame);
    GameEngine::SetSuspended(false);
    Frame();
    EXPECT_EQ(FrameClock::GetFrameNumber(), frame + 1);
}

TEST_F(FrameLoopTest, RunLastsUntilTheQuitRequest) {
    // Asks to quit from inside the fifth update. The number rises by exactly 5, so that frame is
    // counted and no sixth begins.
    mAnimation.mpUpdateControllers = [](float, float) {
        static int32_t sFrames = 0;
        if (++sFrames == 5)
            Application::RequestQuit();
    };
    const int32_t frame = FrameClock::GetFrameNumber();
    Application::Run();
    EXPECT_EQ(FrameClock::GetFrameNumber(), frame + 5);
    EXPECT_TRUE(Application::IsQuitRequested());
}

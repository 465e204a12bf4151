#include "script/ScriptTestFixture.h"

#include "core/FrameClock.h"
#include "engine/Application.h"

namespace {

TEST_F(ScriptTest, GetFrameNumberReadsTheFrameClock) {
    FrameClock::Advance();
    FrameClock::Advance();
    EXPECT_EQ(Execute("return GetFrameNumber()"),
              std::vector<std::string>{std::to_string(FrameClock::GetFrameNumber())});
}

TEST_F(ScriptTest, EngineQuitSetsTheApplicationsQuitRequest) {
    Application::ClearQuitRequest();
    Run("EngineQuit('any', 1)");
    EXPECT_TRUE(Application::IsQuitRequested());
    Application::ClearQuitRequest();
}

// What the demo's boot script does: a thread sleeps half a second of game time, then ends the game.
TEST_F(ScriptTest, BootScriptSleepsThenQuits) {
    Application::ClearQuitRequest();
    SetFile(mHome, "_boot.lua",
            "print('demo: boot in frame ' .. GetFrameNumber()) "
            "ThreadStart(function() Sleep(0.5); print('demo: woke in frame ' .. GetFrameNumber()); EngineQuit() end)");
    ScheduleStartupScript(String("_boot.lua"), false);
    int frames = 0;
    while (!Application::IsQuitRequested() && frames < 100) {
        FrameClock::Advance();
        ScriptUpdate(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_TRUE(frames == 30 || frames == 31) << frames;
    EXPECT_TRUE(mConsole.Contains("demo: boot in frame"));
    EXPECT_TRUE(mConsole.Contains("demo: woke in frame"));
    Application::ClearQuitRequest();
}

} // namespace

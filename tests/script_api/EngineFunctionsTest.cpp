#include "script/ScriptTestFixture.h"

#include "core/AbsoluteClock.h"
#include "core/FrameClock.h"
#include "engine/Application.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The generator's formulas over the C library's rand(): what RandomInt and RandomFloat must give.
int32_t ExpectedRandomInt(int32_t a, int32_t b) {
    const int32_t hi = std::max(a, b);
    const int32_t lo = std::min(a, b);
    const float f = float(rand()) * 4.656613e-10f;
    const float v = std::fma(f, float(hi) + 1.0f - float(lo), float(lo));
    return std::min(int32_t(v), hi);
}

float ExpectedRandomFloat(float a, float b) { return std::fma(float(rand()) * 4.656613e-10f, b - a, a); }

TEST_F(ScriptTest, RandomRowsFollowTheCLibraryGeneratorAfterASeed) {
    struct Draw {
        const char* mpCall;
        float mA, mB;
        bool mbInt;
    };
    // Reversed ends, one value, fractions truncated, negative ranges, and floats both ways.
    const Draw draws[] = {{"RandomInt(1, 100)", 1, 100, true},      {"RandomInt(5, 1)", 5, 1, true},
                          {"RandomInt(3, 3)", 3, 3, true},          {"RandomInt(1.9, 2.9)", 1, 2, true},
                          {"RandomInt(-7, 7)", -7, 7, true},        {"RandomFloat(2, 1)", 2, 1, false},
                          {"RandomFloat(-1, 0.5)", -1, 0.5f, false}};
    for (int round = 0; round < 2; ++round) {
        std::string code = "RandomSeed(42) got = {}";
        for (int repeat = 0; repeat < 20; ++repeat) {
            for (const Draw& draw : draws)
                code += std::string(" got[#got + 1] = ") + draw.mpCall;
        }
        Run(code.c_str());
        srand(42);
        int index = 1;
        for (int repeat = 0; repeat < 20; ++repeat) {
            for (const Draw& draw : draws) {
                lua_getglobal(L, "got");
                lua_rawgeti(L, -1, index++);
                const float got = lua_tonumber(L, -1);
                lua_pop(L, 2);
                if (draw.mbInt) {
                    const int32_t expected = ExpectedRandomInt(int32_t(draw.mA), int32_t(draw.mB));
                    EXPECT_EQ(got, float(expected)) << draw.mpCall << " draw " << repeat;
                    EXPECT_GE(got, std::min(std::trunc(draw.mA), std::trunc(draw.mB))) << draw.mpCall;
                    EXPECT_LE(got, std::max(std::trunc(draw.mA), std::trunc(draw.mB))) << draw.mpCall;
                } else {
                    EXPECT_EQ(got, ExpectedRandomFloat(draw.mA, draw.mB)) << draw.mpCall << " draw " << repeat;
                    EXPECT_GE(got, std::min(draw.mA, draw.mB)) << draw.mpCall;
                    EXPECT_LE(got, std::max(draw.mA, draw.mB)) << draw.mpCall;
                }
            }
        }
    }
}

// Frames driven by a hand-moved clock: 40 ms each.
uint64_t sVirtualTicks = 0;
uint64_t VirtualTicks() { return sVirtualTicks; }

class FrameTimeTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        mPreviousSource = AbsoluteClock::SetTickSource(&VirtualTicks);
        FrameClock::ResetForTests();
    }
    void TearDown() override {
        AbsoluteClock::SetTickSource(mPreviousSource);
        FrameClock::ResetForTests();
        ScriptTest::TearDown();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            sVirtualTicks += 40000000; // 40 ms
            FrameClock::Advance();
        }
    }
    float Number(const char* expression) {
        const std::string code = std::string("return ") + expression;
        const std::vector<std::string> values = Execute(code.c_str());
        return values.size() == 1 ? std::stof(values[0]) : -1.0f;
    }
    AbsoluteClock::TickSource mPreviousSource = nullptr;
};

TEST_F(FrameTimeTest, FrameTimeAverageAndTotalFollowTheClockAndTheScale) {
    Frames(4);
    EXPECT_FLOAT_EQ(Number("GetFrameTime()"), 0.04f);
    EXPECT_FLOAT_EQ(Number("GetAverageFrameTime()"), 0.04f);
    EXPECT_FLOAT_EQ(Number("GetTotalTime()"), 0.16f);
    Run("SetTimeScale(0.5)");
    Frames(2);
    EXPECT_FLOAT_EQ(Number("GetFrameTime()"), 0.02f);
    EXPECT_FLOAT_EQ(Number("GetAverageFrameTime()"), 0.02f) << "the average starts afresh";
    EXPECT_FLOAT_EQ(Number("GetTotalTime()"), 0.2f);
    // A stopped clock: no step, no game time.
    Run("SetTimeScale(0)");
    Frames(1);
    EXPECT_EQ(Number("GetFrameTime()"), 0.0f);
    EXPECT_FLOAT_EQ(Number("GetTotalTime()"), 0.2f);
}

TEST_F(FrameTimeTest, TimeScaleIsKeptWithinZeroToTen) {
    const struct {
        const char* mpArgument;
        float mScale;
    } cases[] = {{"-1", 0.0f}, {"25", 10.0f}, {"10", 10.0f}, {"0.5", 0.5f}, {"0/0", 0.0f}, {"", 0.0f}};
    for (const auto& c : cases) {
        const std::string code = std::string("SetTimeScale(") + c.mpArgument + ")";
        Run(code.c_str());
        EXPECT_EQ(FrameClock::GetTimeScale(), c.mScale) << code;
    }
    FrameClock::SetTimeScale(1.0f);
}

TEST_F(FrameTimeTest, PerformanceTimerMeasuresTheClockAndRestarts) {
    Run("PerfReset()");
    sVirtualTicks += 1500000000; // 1.5 s
    EXPECT_FLOAT_EQ(Number("PerfElapsed()"), 1.5f);
    EXPECT_FLOAT_EQ(Number("PerfElapsedAndReset()"), 1.5f);
    EXPECT_EQ(Number("PerfElapsedAndReset()"), 0.0f);
}

TEST_F(ScriptTest, PlatformAndModeQueriesGiveThisPlatformsAnswers) {
    const struct {
        const char* mpCall;
        const char* mpResult;
    } rows[] = {{"IsEngineIPhone()", "true"},       {"IsEnginePC()", "false"},     {"IsEngineWii()", "false"},
                {"IsEngineXbox360()", "false"},     {"IsEnginePS3()", "false"},    {"IsEngineMac()", "false"},
                {"IsEngineAndroid()", "false"},     {"IsRunningSteam()", "false"}, {"IsRunningFromMaya()", "false"},
                {"IsToolBuild()", "false"},         {"ToolModeGet()", "0"},        {"IsEditorMode()", "false"},
                {"DeveloperKeyPressed()", "false"}, {"IsFullScreen()", "true"},    {"GetInstallPath()", "nil"},
                {"GetDateTimeWii()", ""},           {"IsSafeMode()", "false"},     {"GetProjectName()", ""}};
    mConsole.Clear();
    for (const auto& row : rows) {
        const std::string code = std::string("return ") + row.mpCall;
        EXPECT_EQ(Execute(code.c_str()), std::vector<std::string>{row.mpResult}) << row.mpCall;
    }
    for (const char* none : {"ToolModeSet(1)", "GameMode()", "EditorMode(true)", "FullScreen(false)",
                             "ResetSourceSafe()", "SetSourceSafeNoToAll(1)"}) {
        const std::string code = std::string("return ") + none;
        EXPECT_TRUE(Execute(code.c_str()).empty()) << none;
    }
    EXPECT_EQ(Execute("return EngineFlushCache(1, 2)"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(mConsole.Count(), 0u) << (mConsole.Count() ? mConsole.Last().mText : "");
}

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

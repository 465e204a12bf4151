/*
 * Calls the general engine functions from Lua and compares the returned text, or the engine state
 * a call changed, with fixed answers or with values worked out in C++. The random and CRC tests
 * repeat the computation with rand() and zlib, so no drawn number or checksum of a text is written
 * down. The timing tests swap the clock's tick source for a counter moved by hand and put the old
 * source back afterwards. The quit request, time scale and engine console are shared beyond one
 * test, so the tests that change them also restore them.
 */
#include "script/ScriptTestFixture.h"

#include "core/AbsoluteClock.h"
#include "core/ConsoleBase.h"
#include "core/FrameClock.h"
#include "engine/Application.h"

#include "meta/MemberDescription.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "script/ScriptManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <zlib.h>

namespace {

// The generator's formulas over the C library's rand(): what RandomInt and RandomFloat must give.
int32_t ExpectedRandomInt(int32_t a, int32_t b) {
    // The ends are sorted first, so RandomInt(5, 1) draws from 1 to 5.
    const int32_t hi = std::max(a, b);
    const int32_t lo = std::min(a, b);
    // The factor is about 1 / 2^31, which maps a 31-bit rand() value onto 0 to 1. Rounding to
    // float lets the largest values reach 1 itself.
    const float f = float(rand()) * 4.656613e-10f;
    // The span is one wider than hi - lo so that hi can be drawn: for 1 to 100 and f = 0.5, v is
    // 0.5 * 100 + 1 = 51. The fused form rounds once; a separate multiply and add could differ in
    // the last bit and change the result.
    const float v = std::fma(f, float(hi) + 1.0f - float(lo), float(lo));
    // The conversion cuts towards zero, so -6.5 becomes -6. The cap is needed when f is 1: for 1
    // to 100 v is then 101, and 100 is returned.
    return std::min(int32_t(v), hi);
}

// The ends are not sorted here: for RandomFloat(2, 1) and f = 0.25 the result is 0.25 * -1 + 2 =
// 1.75.
float ExpectedRandomFloat(float a, float b) { return std::fma(float(rand()) * 4.656613e-10f, b - a, a); }

TEST_F(ScriptTest, RandomRowsFollowTheCLibraryGeneratorAfterASeed) {
    // mA and mB are the ends after the script call has converted them, so the row for
    // RandomInt(1.9, 2.9) holds 1 and 2.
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
    // The second round repeats the first with the same seed, which shows that RandomSeed restarts
    // the sequence.
    for (int round = 0; round < 2; ++round) {
        std::string code = "RandomSeed(42) got = {}";
        for (int repeat = 0; repeat < 20; ++repeat) {
            for (const Draw& draw : draws)
                code += std::string(" got[#got + 1] = ") + draw.mpCall;
        }
        Run(code.c_str());
        // The script has already made all its 140 draws from the same rand() sequence. It is
        // restarted here, and the expected values must be computed in the same order, one rand()
        // call for each draw.
        srand(42);
        int index = 1;
        for (int repeat = 0; repeat < 20; ++repeat) {
            for (const Draw& draw : draws) {
                lua_getglobal(L, "got");
                // Lua arrays start at 1. The table and the value are both on the stack after this
                // line, hence the pop of two.
                lua_rawgeti(L, -1, index++);
                const float got = lua_tonumber(L, -1);
                lua_pop(L, 2);
                if (draw.mbInt) {
                    // The result is kept in a variable because a second call would use up another
                    // rand() value and shift every later comparison.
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
// Ticks are nanoseconds. The counter is not set back between tests; the tests measure differences
// only.
uint64_t VirtualTicks() { return sVirtualTicks; }

// Runs the frame clock on the virtual counter, so that frame times are exact and do not depend on
// how fast the test runs.
class FrameTimeTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The source is changed before the clock is reset, so the clock restarts from virtual
        // ticks. TearDown keeps the same order, so that the clock restarts from the real source.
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
    // Gives -1 unless the expression returns exactly one value; no test here expects -1, so such a
    // case shows up as a failure.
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
    // Each 40 ms step now counts as 20 ms of game time, so the total goes from 0.16 to 0.16 + 2 *
    // 0.02 = 0.2. An average over all six frames would be about 0.033, not 0.02.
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
    // Besides values beyond either end, the rows cover a NaN (0/0) and a missing argument, both of
    // which give 0.
    const struct {
        const char* mpArgument;
        float mScale;
    } cases[] = {{"-1", 0.0f}, {"25", 10.0f}, {"10", 10.0f}, {"0.5", 0.5f}, {"0/0", 0.0f}, {"", 0.0f}};
    for (const auto& c : cases) {
        const std::string code = std::string("SetTimeScale(") + c.mpArgument + ")";
        Run(code.c_str());
        EXPECT_EQ(FrameClock::GetTimeScale(), c.mScale) << code;
    }
    // The last row leaves the scale at 0, which would stop game time.
    FrameClock::SetTimeScale(1.0f);
}

TEST_F(FrameTimeTest, PerformanceTimerMeasuresTheClockAndRestarts) {
    Run("PerfReset()");
    sVirtualTicks += 1500000000; // 1.5 s
    // Reading the elapsed time does not move the start, so the next call still sees 1.5 s. That
    // one restarts the timer, and as the counter has not moved since, the third reads 0.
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
    // Cleared so that the count at the end shows whether any of the calls below printed something.
    mConsole.Clear();
    for (const auto& row : rows) {
        const std::string code = std::string("return ") + row.mpCall;
        EXPECT_EQ(Execute(code.c_str()), std::vector<std::string>{row.mpResult}) << row.mpCall;
    }
    // These return no value at all, which differs from GetInstallPath above, whose single result
    // is nil.
    for (const char* none : {"ToolModeSet(1)", "GameMode()", "EditorMode(true)", "FullScreen(false)",
                             "ResetSourceSafe()", "SetSourceSafeNoToAll(1)"}) {
        const std::string code = std::string("return ") + none;
        EXPECT_TRUE(Execute(code.c_str()).empty()) << none;
    }
    EXPECT_EQ(Execute("return EngineFlushCache(1, 2)"), (std::vector<std::string>{"1", "2"}));
    // Last() is read only when there is a line to show.
    EXPECT_EQ(mConsole.Count(), 0u) << (mConsole.Count() ? mConsole.Last().mText : "");
}

TEST_F(ScriptTest, GetFrameNumberReadsTheFrameClock) {
    FrameClock::Advance();
    FrameClock::Advance();
    EXPECT_EQ(Execute("return GetFrameNumber()"),
              std::vector<std::string>{std::to_string(FrameClock::GetFrameNumber())});
}

TEST_F(ScriptTest, EngineQuitSetsTheApplicationsQuitRequest) {
    // Cleared first so that an earlier request cannot pass the check, and again at the end so that
    // the request does not reach a later test.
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
    // The cap of 100 frames ends the loop if the script does not quit.
    while (!Application::IsQuitRequested() && frames < 100) {
        FrameClock::Advance();
        ScriptUpdate(1.0f / 60.0f);
        ++frames;
    }
    // Half a second at 1/60 s for each update is 30 frames. One more is accepted, as 1/60 has no
    // exact float value and the sum may fall just short of 0.5.
    EXPECT_TRUE(frames == 30 || frames == 31) << frames;
    EXPECT_TRUE(mConsole.Contains("demo: boot in frame"));
    EXPECT_TRUE(mConsole.Contains("demo: woke in frame"));
    Application::ClearQuitRequest();
}

// zlib's CRC-32 of the text, as the signed number gic gives.
std::string ZlibCrcText(const std::string& text) {
    const uint32_t crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
    lua_State* state = GetScriptState();
    // The value passes through a signed integer, then float, then Lua's own number formatting, so
    // it loses the same digits as the script's result. The text is copied before the pop, since
    // Lua owns the string.
    lua_pushnumber(state, float(int32_t(crc)));
    std::string out = lua_tostring(state, -1);
    lua_pop(state, 1);
    return out;
}

TEST_F(ScriptTest, GicIsTheChainedCrc32OfItsTexts) {
    // A text whose CRC-32 has the top bit set comes back negative.
    std::string high;
    // Searches door0, door1 and so on for the first text whose checksum is 0x80000000 or more,
    // which turns negative as a signed 32-bit number.
    for (int i = 0; high.empty(); ++i) {
        const std::string candidate = "door" + std::to_string(i);
        if (crc32(0L, reinterpret_cast<const Bytef*>(candidate.data()), uInt(candidate.size())) >= 0x80000000u)
            high = candidate;
    }
    // mJoined is the text whose checksum the call must equal: pieces are chained as if joined, a
    // nil adds nothing, a number counts as its text, and a fifth argument is left out.
    const struct {
        std::string mCall;
        std::string mJoined;
    } rows[] = {{"gic()", ""},
                {"gic('door')", "door"},
                {"gic('do', 'or')", "door"},
                {"gic('a', nil, 'b', 'c')", "abc"},
                {"gic('a', 'b', 'c', 'd', 'e')", "abcd"},
                {"gic(12)", "12"},
                {"gic('" + high + "')", high}};
    for (const auto& row : rows) {
        EXPECT_EQ(Execute(("return " + row.mCall).c_str()), std::vector<std::string>{ZlibCrcText(row.mJoined)})
            << row.mCall;
    }
    EXPECT_EQ(Execute("return gic()"), std::vector<std::string>{"0"});
    EXPECT_EQ(Execute(("return gic('" + high + "') < 0").c_str()), std::vector<std::string>{"true"});
}

TEST_F(ScriptTest, TypeNameOfEachKindOfValue) {
    // The last two rows are values the engine hands to scripts, which answer with their own names
    // instead of a basic Lua type.
    const struct {
        const char* mpArgument;
        const char* mpName;
    } rows[] = {{"5", "number"},
                {"nil", "nil"},
                {"true", "boolean"},
                {"'x'", "string"},
                {"{}", "table"},
                {"print", "function"},
                {"coroutine.create(function() end)", "thread"},
                {"StringToSymbol('door')", "Symbol"},
                {"ThreadStart(function() Yield() end)", "Executing Thread"}};
    for (const auto& row : rows) {
        const std::string code = std::string("return TypeName(") + row.mpArgument + ")";
        EXPECT_EQ(Execute(code.c_str()), std::vector<std::string>{row.mpName}) << row.mpArgument;
    }
    mConsole.Clear();
    // Without an argument the result is an empty text and one console line, not a script error.
    EXPECT_EQ(Execute("return TypeName()"), std::vector<std::string>{""});
    EXPECT_EQ(mConsole.Count(), 1u);
    EXPECT_EQ(Execute("return IsScriptObject(StringToSymbol('a')), IsScriptObject({}), ValidateK3Object(5), "
                      "SymbolToString(StringToSymbol('a'))"),
              (std::vector<std::string>{"true", "false", "false", ""}));
}

TEST_F(ScriptTest, DoStringGivesTheChunksResultsAsTextAndRunsNothingThatDoesNotCompile) {
    EXPECT_EQ(Execute("return DoString('return 1, true, nil')"), (std::vector<std::string>{"1", "true", "nil"}));
    mConsole.Clear();
    // The inner text ends in an open bracket, so it does not compile. DoString gives no results,
    // and ran is still nil, which shows that the valid statement before the bracket was not run
    // either.
    EXPECT_EQ(Execute("return select('#', DoString('ran = true return (')), ran"),
              (std::vector<std::string>{"0", "nil"}));
    ASSERT_EQ(mConsole.Count(), 1u);
    EXPECT_EQ(mConsole.Last().Category(), "ScriptOutput");
    EXPECT_EQ(Execute("return Execute('x'), select('#', Print('y'))"), (std::vector<std::string>{"-1", "0"}));
}

TEST_F(ScriptTest, GetTextFileContentsReadsTheTextWithoutTrailingLineBreaks) {
    // Only the breaks at the end are dropped, whether \r or \n; the one between the words stays.
    SetFile(mHome, "notes.txt", "one\ntwo\r\n\n");
    // The length is passed because the literal would otherwise end at its zero byte. The script
    // gets "ab", the part before that byte.
    SetFile(mHome, "zero.txt", std::string("ab\0cd", 5));
    SetFile(mHome, "empty.txt", "");
    const struct {
        const char* mpName;
        const char* mpText;
    } rows[] = {{"notes.txt", "one\ntwo"}, {"zero.txt", "ab"}, {"empty.txt", ""}, {"missing.txt", ""}, {"", ""}};
    for (const auto& row : rows) {
        const std::string code = std::string("return GetTextFileContents('") + row.mpName + "')";
        EXPECT_EQ(Execute(code.c_str()), std::vector<std::string>{row.mpText}) << row.mpName;
    }
}

TEST_F(ScriptTest, ScriptControlSwitchesAndNames) {
    Run("ScriptManagerSetCurrentScriptName('intro.lua')");
    // The getter leaves the argument it was given in front of its own result, so two values come
    // back.
    EXPECT_EQ(Execute("return ScriptManagerGetCurrentScriptName('x')"), (std::vector<std::string>{"x", "intro.lua"}));
    Run("SetDoPostUpdateScriptCall(true)");
    EXPECT_TRUE(Application::GetDoPostUpdateScriptCall());
    Run("SetDoPostUpdateScriptCall(false)");
    EXPECT_FALSE(Application::GetDoPostUpdateScriptCall());
    // Compared with the count beforehand, so callbacks that are already registered do not matter.
    const int32_t callbacks = GetAgentSetupCallbackCount();
    Run("EngineAddOnAgentSetupCallback(function(agent) end)");
    EXPECT_EQ(GetAgentSetupCallbackCount(), callbacks + 1);
    Run("LoadScript('next.lua')");
    EXPECT_EQ(TakeScheduledStartupScript(), "next.lua");
    Run("ScriptManagerSetCurrentScriptName(nil)");
    EXPECT_EQ(Execute("return ScriptManagerGetCurrentScriptName()"), std::vector<std::string>{""});
}

// The values of a declared enumeration, in list order.
std::vector<std::string> EnumValues(const char* typeName) {
    // An unknown type, or one without mCurValue, gives an empty list, because each step passes on
    // a null pointer that ends the loop before it starts.
    std::vector<std::string> values;
    TypeDescription* type = FindTypeDescription(Symbol(typeName));
    MemberDescription* member = type ? type->GetMemberDescription("mCurValue") : nullptr;
    for (EnumDescription* entry = member ? member->mpFirstEnum : nullptr; entry; entry = entry->mpNext)
        values.emplace_back(entry->mpName);
    return values;
}

TEST_F(ScriptTest, ScriptEnumSetValuesDeclaresAnEnumerationOnce) {
    Run("ScriptEnumSetValues('MoodTest', 'calm', 'angry', nil)");
    TypeDescription* type = FindTypeDescription(Symbol("ScriptEnum:MoodTest"));
    ASSERT_NE(type, nullptr);
    // The nil argument keeps its place in the list as a value with an empty name.
    EXPECT_EQ(EnumValues("ScriptEnum:MoodTest"), (std::vector<std::string>{"calm", "angry", ""}));
    EXPECT_TRUE(type->mFlags & 0x200) << "values cross into scripts as text";
    EXPECT_EQ(type->mSize, 24);
    // A second declaration under the same name is ignored: the values stay, and so does the
    // description, so pointers to it remain good.
    Run("ScriptEnumSetValues('MoodTest', 'sad')");
    EXPECT_EQ(EnumValues("ScriptEnum:MoodTest"), (std::vector<std::string>{"calm", "angry", ""}));
    EXPECT_EQ(FindTypeDescription(Symbol("ScriptEnum:MoodTest")), type);
}

TEST_F(ScriptTest, ConsoleSetVerbosityStoresTheThresholdAndResetsTheLevel) {
    ConsoleBase console;
    ConsoleBase* previous = GetEngineConsole();
    // The engine holds a pointer to this local console, so the previous one must be put back
    // before the function returns.
    SetEngineConsole(&console);
    // Level and category are set beforehand so that their reset to 0 and null can be seen. The
    // threshold 4.9 is stored as 4.
    console.SetLevelAndCategory(3, "ScriptError");
    Run("ConsoleSetVerbosity(4.9)");
    EXPECT_EQ(console.GetVerbosity(), 4);
    EXPECT_EQ(console.GetLevel(), 0);
    EXPECT_EQ(console.GetCategory(), nullptr);
    SetEngineConsole(previous);
}

} // namespace

/*
 * Checks how a started engine handles command lines: a line is split into words, the first picks a
 * command, and the command schedules a script, calls a script function or runs the engine. Each
 * test starts the engine and runs one frame first, because the script state does not exist before
 * that. Effects are read back through script globals, the scheduled script name, the frame counter
 * and the call log. Since a command may run the engine until it quits, the fixture makes every
 * frame ask for that.
 */
#include "EngineTestFixture.h"

#include "core/SplitQuotedString.h"
#include "engine/EngineCommands.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"

class EngineCommandsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(Start());
        Frame(); // the script state
        // Any engine run started by a command ends after its first frame.
        mAnimation.mpUpdateControllers = [](float, float) { Application::RequestQuit(); };
    }

    bool Parse(const char* line) { return GameEngine::ParseCommandLine(line, mResults); }
    std::string Global(const char* name) {
        DCArray<String> values = ExecuteScriptString(String("return ") + name);
        return values.GetSize() > 0 ? values[0].c_str() : "<none>";
    }

    DCArray<String> mResults;
};

TEST_F(EngineCommandsTest, BuildersAreRegisteredInOrderAndDeletedAtShutdown) {
    EXPECT_EQ(GetCommandBuilderCount(), 3);
    GameEngine::Shutdown();
    EXPECT_EQ(GetCommandBuilderCount(), 0);
}

// The path's slash becomes a backslash and the extra words are ignored. The engine runs inside
// Parse, so the frame count has already grown on return.
TEST_F(EngineCommandsTest, LoadScriptSchedulesThePathWithBackslashesAndRuns) {
    const int32_t frame = FrameClock::GetFrameNumber();
    EXPECT_TRUE(Parse("LoadScript a/b.lua extra words"));
    EXPECT_EQ(GetScheduledStartupScript(), "a\\b.lua");
    EXPECT_EQ(FrameClock::GetFrameNumber(), frame + 1) << "the engine ran until the quit request";
    EXPECT_EQ(mResults.GetSize(), 0);
}

TEST_F(EngineCommandsTest, SetLanguageDatabaseHandsTheWordOverAsOneStringValue) {
    ExecuteScriptString(String("function LanguageSetDatabase(name) chosen = name end"));
    // The word holds a quote and a parenthesis, which would end a string literal if the command
    // pasted it into script source.
    const char* line = "SetLanguageDatabase x\")y";
    DCArray<String> words;
    SplitQuotedString(String(line), words);
    ASSERT_EQ(words.GetSize(), 2);
    ASSERT_NE(words[1].find("\")"), std::string::npos);
    EXPECT_TRUE(Parse(line));
    EXPECT_EQ(Global("chosen"), words[1].c_str());
    EXPECT_EQ(Global("type(chosen)"), "string");
    EXPECT_EQ(mResults.GetSize(), 0);
}

TEST_F(EngineCommandsTest, LinesThatNameNoCommand) {
    const struct {
        const char* mpLine;
        // An unknown word still gives true; a blank or null line, or a command without its
        // argument, gives false.
        bool mbResult;
    } kCases[] = {{"run", true},    {"Unknown 1 2", true}, {" \t\r\n ", false},           {"", false},
                  {nullptr, false}, {"LoadScript", false}, {"SetLanguageDatabase", false}};
    for (const auto& c : kCases) {
        ScheduleStartupScript(String("kept.lua"), false);
        EXPECT_EQ(Parse(c.mpLine), c.mbResult) << (c.mpLine ? c.mpLine : "(null)");
        EXPECT_EQ(GetScheduledStartupScript(), "kept.lua");
        EXPECT_EQ(mResults.GetSize(), 0);
    }
}

TEST_F(EngineCommandsTest, RunWithCommandLineRunsTheLineThenTheEngineThenClosesTheScenes) {
    ExecuteScriptString(String("function LanguageSetDatabase(name) chosen = name end"));
    // Each frame notes whether the line's command had already run, then asks to quit.
    mAnimation.mpUpdateControllers = [](float, float) {
        DCArray<String> chosen = ExecuteScriptString(String("return chosen"));
        EngineLog::Add(std::string("Frame chosen=") + (chosen.GetSize() > 0 ? chosen[0].c_str() : "<none>"));
        Application::RequestQuit();
    };
    // Drops the calls logged by the start, so that only this run's steps are compared.
    EngineLog::Calls().clear();
    const int32_t frame = FrameClock::GetFrameNumber();
    GameEngine::RunWithCommandLine("SetLanguageDatabase fr");
    EXPECT_EQ(FrameClock::GetFrameNumber(), frame + 1) << "the engine ran until the quit request";
    std::vector<std::string> steps;
    for (const std::string& call : EngineLog::Calls()) {
        if (call.rfind("Frame ", 0) == 0 || call == "RemoveAllScenes")
            steps.push_back(call);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"Frame chosen=fr", "RemoveAllScenes"}));
}

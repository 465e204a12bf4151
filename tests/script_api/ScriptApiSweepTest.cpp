// One sweep suite per binding group with registered functions (ScriptApiSweep.h says what a sweep
// calls and asserts). A group gains its suite here when its first function is bound.
#include "script_api/ScriptApiSweep.h"

#include "core/ConsoleBase.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/FrameClock.h"
#include "engine/Application.h"
#include "engine/GameEngine.h"
#include "engine/SaveGame.h"
#include "script/ScriptThreads.h"
#include "script/vm/VmAux.h"

#include <gtest/gtest-spi.h>

namespace script_api_sweep_test {

// Drives the shared sweep over the binding groups, then turns the sweep on itself. The macro
// stamps out an empty fixture class and one test per group, in the short form without the
// position-by-position calls. Groups that need a richer world have a written-out fixture whose
// constructor sets a flag for the base class to read. The last part feeds small functions of known
// behaviour through SweepOne and catches the failures it reports, which shows that the sweep
// notices what it should and undoes what a function leaves behind.
#define QV_SWEEP_SUITE(Suite, Group)                                                                                   \
    class Suite : public ScriptApiSweepTest {};                                                                        \
    TEST_F(Suite, CallsEveryFunctionWithHostileArguments) { SweepGroup(Group, false); }

// The first argument becomes the test suite's name, so one group can be run alone with a filter
// such as SweepActing.*. The generated class has an empty body, so a group that needs a world flag
// cannot be listed here.
QV_SWEEP_SUITE(SweepActing, eScriptGroupActing)
QV_SWEEP_SUITE(SweepAgents, eScriptGroupAgents)
QV_SWEEP_SUITE(SweepAnimations, eScriptGroupAnimations)
QV_SWEEP_SUITE(SweepAudio, eScriptGroupAudio)
QV_SWEEP_SUITE(SweepCameras, eScriptGroupCameras)
QV_SWEEP_SUITE(SweepChores, eScriptGroupChores)
QV_SWEEP_SUITE(SweepContainers, eScriptGroupContainers)
QV_SWEEP_SUITE(SweepControllers, eScriptGroupControllers)
QV_SWEEP_SUITE(SweepCursor, eScriptGroupCursor)
QV_SWEEP_SUITE(SweepDebug, eScriptGroupDebug)
QV_SWEEP_SUITE(SweepDictionaries, eScriptGroupDictionaries)
QV_SWEEP_SUITE(SweepEngine, eScriptGroupEngine)
QV_SWEEP_SUITE(SweepEngineCallbacks, eScriptGroupEngineCallbacks)
QV_SWEEP_SUITE(SweepFiles, eScriptGroupFiles)
QV_SWEEP_SUITE(SweepGameLogic, eScriptGroupGameLogic)
QV_SWEEP_SUITE(SweepGameServices, eScriptGroupGameServices)
QV_SWEEP_SUITE(SweepHttp, eScriptGroupHttp)
QV_SWEEP_SUITE(SweepIdles, eScriptGroupIdles)
QV_SWEEP_SUITE(SweepInput, eScriptGroupInput)
QV_SWEEP_SUITE(SweepInstall, eScriptGroupInstall)
QV_SWEEP_SUITE(SweepLanguage, eScriptGroupLanguage)
QV_SWEEP_SUITE(SweepLocalization, eScriptGroupLocalization)
QV_SWEEP_SUITE(SweepMail, eScriptGroupMail)
QV_SWEEP_SUITE(SweepMath, eScriptGroupMath)
QV_SWEEP_SUITE(SweepMeshes, eScriptGroupMeshes)
QV_SWEEP_SUITE(SweepPathAgents, eScriptGroupPathAgents)
QV_SWEEP_SUITE(SweepPhysics, eScriptGroupPhysics)
QV_SWEEP_SUITE(SweepPhotos, eScriptGroupPhotos)
QV_SWEEP_SUITE(SweepPlatform, eScriptGroupPlatform)
QV_SWEEP_SUITE(SweepPropertySets, eScriptGroupPropertySets)
QV_SWEEP_SUITE(SweepRender, eScriptGroupRender)
QV_SWEEP_SUITE(SweepResources, eScriptGroupResources)
QV_SWEEP_SUITE(SweepRollover, eScriptGroupRollover)
QV_SWEEP_SUITE(SweepRules, eScriptGroupRules)
QV_SWEEP_SUITE(SweepSaveLoad, eScriptGroupSaveLoad)
QV_SWEEP_SUITE(SweepSounds, eScriptGroupSounds)
QV_SWEEP_SUITE(SweepScenes, eScriptGroupScenes)
QV_SWEEP_SUITE(SweepShaders, eScriptGroupShaders)
QV_SWEEP_SUITE(SweepSql, eScriptGroupSql)
QV_SWEEP_SUITE(SweepStrings, eScriptGroupStrings)
QV_SWEEP_SUITE(SweepSyncFs, eScriptGroupSyncFs)
QV_SWEEP_SUITE(SweepThreads, eScriptGroupThreads)
QV_SWEEP_SUITE(SweepWalkBoxes, eScriptGroupWalkBoxes)

#undef QV_SWEEP_SUITE

// The dialog-graph rows over a running manager and graph (the other groups sweep with it off).
class SweepDlg : public ScriptApiSweepTest {
protected:
    // Set in the constructor because GoogleTest constructs the fixture before it calls SetUp; a
    // flag set in the test body would come too late for setup. SweepFull leaves this flag false,
    // even when it reaches this group.
    SweepDlg() { mbDlgSystem = true; }
};
TEST_F(SweepDlg, CallsEveryFunctionWithHostileArguments) { SweepGroup(eScriptGroupDlg, false); }

// The older-dialog rows also take the dialog resource and the world's run as heads.
class SweepDialogs : public ScriptApiSweepTest {
protected:
    // Each extra head adds a call form per sweep value: the head first, then the value three
    // times.
    SweepDialogs() { mbOldDialogHeads = true; }
};
TEST_F(SweepDialogs, CallsEveryFunctionWithHostileArguments) { SweepGroup(eScriptGroupDialogs, false); }
// The subtitle rows over a showing subtitle and the text agent (the other groups sweep without them).
class SweepSubtitles : public ScriptApiSweepTest {
protected:
    SweepSubtitles() { mbSubtitleWorld = true; }
};
TEST_F(SweepSubtitles, CallsEveryFunctionWithHostileArguments) { SweepGroup(eScriptGroupSubtitles, false); }

// The text rows over the text agent "Sign".
class SweepText : public ScriptApiSweepTest {
protected:
    SweepText() { mbTextWorld = true; }
};
TEST_F(SweepText, CallsEveryFunctionWithHostileArguments) { SweepGroup(eScriptGroupText, false); }

// The harness itself: a raise, a line under a foreign category and a sleeper that never wakes.
int RaisesOnAString(lua_State* L) {
    // Tests the exact type, since lua_isstring would also accept numbers. A call without arguments
    // gives LUA_TNONE here and returns normally.
    if (lua_type(L, 1) == LUA_TSTRING)
        return luaL_error(L, "raised on purpose");
    return 0;
}
int ReportsUnderRender(lua_State* L) {
    // Of the call forms only the one without arguments gets here, so a whole sweep writes a single
    // line; the test's count of one relies on that.
    if (lua_gettop(L) == 0)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "a render line on purpose");
    return 0;
}
int SleepsForever(lua_State* L) {
    // Drops the hostile arguments so that none are on the stack when the thread yields.
    lua_settop(L, 0);
    return ScriptYield(L);
}

// Asks for everything the fixture undoes after a function.
int ChangesEngineState(lua_State* L) {
    lua_settop(L, 0);
    Application::RequestQuit();
    GameEngine::RequestReset();
    RequestSaveGameLoad(String("elsewhere.save"));
    // Any value but 1 would do: the test expects exactly 1 afterwards, so a scale left at 4 shows.
    FrameClock::SetTimeScale(4.0f);
    if (ConsoleBase* console = GetEngineConsole())
        console->SetVerbosity(7);
    return 0;
}

class SweepHarness : public ScriptApiSweepTest {
protected:
    // Runs a short sweep of the function and returns the messages of the failures it raised,
    // without failing the running test. The inner block matters: the reporter's destructor puts
    // the normal reporter back, so the caller's own checks count again. Only failures from the
    // current thread are caught.
    std::vector<std::string> Failures(const char* name, lua_CFunction function) {
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            // SweepOne also restores the world, so a failure during the restore lands in the list
            // too, and the next call starts from a restored state.
            SweepOne(name, function, false);
        }
        std::vector<std::string> texts;
        for (int i = 0; i < results.size(); ++i)
            texts.push_back(results.GetTestPartResult(i).message());
        return texts;
    }
};

TEST_F(SweepHarness, ReportsRaisesAndForeignLinesButNotSleepers) {
    const std::vector<std::string> raises = Failures("qvRaises", &RaisesOnAString);
    // No exact count, because the same string comes first in several call forms, alone and in all
    // eight positions among them. The assertion also guards the raises[0] reads below.
    ASSERT_FALSE(raises.empty());
    // The two searches bracket the argument list, as in "qvRaises(...) raised", so the message
    // must name the call and not just the function.
    EXPECT_NE(raises[0].find("qvRaises("), std::string::npos) << raises[0];
    EXPECT_NE(raises[0].find(") raised"), std::string::npos) << raises[0];
    const std::vector<std::string> lines = Failures("qvReports", &ReportsUnderRender);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("a line under \"Render\""), std::string::npos) << lines[0];
    // An empty list means that a thread killed in its sleep is not mistaken for one that raised.
    EXPECT_TRUE(Failures("qvSleeps", &SleepsForever).empty());
}

TEST_F(SweepHarness, UndoesTheRequestsTimeScaleAndVerbosityAFunctionLeaves) {
    ConsoleBase* console = GetEngineConsole();
    ASSERT_NE(console, nullptr);
    // Read before the sweep, so the last check compares with the engine's own setting and not with
    // a fixed number.
    const int32_t verbosity = console->GetVerbosity();
    EXPECT_TRUE(Failures("qvChanges", &ChangesEngineState).empty());
    EXPECT_FALSE(Application::IsQuitRequested());
    EXPECT_FALSE(GameEngine::IsResetPending());
    EXPECT_TRUE(GetSaveGameLoadRequest().empty()) << GetSaveGameLoadRequest().c_str();
    EXPECT_EQ(FrameClock::GetTimeScale(), 1.0f);
    EXPECT_EQ(console->GetVerbosity(), verbosity);
}

} // namespace script_api_sweep_test

// The older-dialog rows through whole engine frames over the sweep's world ("old.dlg", its run at
// "offer"): waiting threads and replaced starts, continuations, the behaviour switches, chore mode,
// the agent remapping, the exchange-repeated callback, stops while the dialog graphs are on, the UI
// lists across a script restart, and a background chore set by a script playing on branch entry.
#include "script_api/ScriptApiSweep.h"

#include "animation/AnimationManager.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "engine/GameEngine.h"
#include "meta/PropertySet.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "script/ScriptManager.h"
#include "tools/dialog_tools/DialogWriters.h"

#include <gtest/gtest.h>

#include <string>

namespace dialog_functions_test {

class DialogFunctionsTest : public ScriptApiSweepTest {
protected:
    // Lines with texts: a line without one ends at once.
    void SetUp() override {
        ScriptApiSweepTest::SetUp();
        Run("LanguageSetDatabase('dialogs_en')");
    }
    // A new run of Talk at offer, every other gone first; started and offering its choices.
    int32_t Fresh() {
        Run("DialogStopAll()");
        Frame();
        const int32_t id = std::stoi(RunOne("qvRun = DialogRun('old', 'Talk', 'offer') return qvRun"));
        Frame();
        return id;
    }
    static void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            Frame();
    }
    static int32_t ControllersOn(const char* name) {
        Agent* agent = Find(name);
        AnimationManager* manager = agent ? AnimationManager::GetForAgent(agent, false) : nullptr;
        return manager ? manager->GetControllerCount() : 0;
    }
};

// The start that replaces an unstarted one ends it: its waiter is awake before the next update
// (woken as the replacing start returns); the second waits on while its dialog plays.
TEST_F(DialogFunctionsTest, TwoRunAndWaitThreadsInOneFrame) {
    Run("qvWoke = '' "
        "ThreadStart(function() DialogRunAndWait('old', 'Talk') qvWoke = qvWoke .. 'first;' end) "
        "ThreadStart(function() DialogRunAndWait('old', 'Talk') qvWoke = qvWoke .. 'second;' end)");
    EXPECT_EQ(RunOne("return qvWoke"), "first;");
    Frames(5);
    EXPECT_EQ(RunOne("return qvWoke"), "first;") << "the second dialog plays on";
    EXPECT_EQ(RunOne("return tostring(DialogLineIsRunning())"), "true");
}

TEST_F(DialogFunctionsTest, ContinueRunsTheDialogBeginListAgain) {
    const int32_t id = Fresh();
    Run("qvBegins = '' function qvBegin(id) qvBegins = qvBegins .. id .. ';' end "
        "DialogUISetDlgBeginCallback('qvBegin')");
    EXPECT_EQ(RunOne("return tostring(DialogContinue(qvRun, 'Twice'))"), "true");
    Frame();
    EXPECT_EQ(RunOne("return qvBegins"), std::to_string(id) + ";");
    EXPECT_EQ(RunOne("return DialogGetInstanceActiveDlgName(qvRun)"), "Twice");
}

TEST_F(DialogFunctionsTest, EachBehaviourSwitchSetsItsOwnBitForGood) {
    struct Case {
        const char* mpFunction;
        int32_t mBit;
    };
    const Case cases[] = {
        {"DialogSetBCEnterItemBehavior", DialogManager::kDialogFlagBCEnterItem},
        {"DialogSetBCItemExecuteBehavior", DialogManager::kDialogFlagBCItemExecute},
        {"DialogSetBGChoreBehaviorVersion2", DialogManager::kDialogFlagBGChoreVersion2},
        {"DialogSetAllowDispTextForEmptyExchangesBehavior", DialogManager::kDialogFlagAllowDispTextForEmptyExchanges},
    };
    DialogManager& manager = DialogManager::Get();
    int32_t all = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpFunction);
        manager.mFlags = 0;
        Run(std::string(c.mpFunction) + "() " + c.mpFunction + "(true)");
        EXPECT_EQ(manager.mFlags, c.mBit);
        all |= c.mBit;
    }
    manager.mFlags = 0;
    for (const Case& c : cases)
        Run(std::string(c.mpFunction) + "()");
    EXPECT_EQ(manager.mFlags, all);
}

// Without chore mode a line shows as a subtitle and no controller is handed out; with it, the
// exchange plays one generated chore whose controller the script gets.
TEST_F(DialogFunctionsTest, TimedTextUseCreateChoresMakesEachExchangeOneChore) {
    for (const bool chores : {false, true}) {
        SCOPED_TRACE(chores ? "chore mode" : "subtitles");
        if (chores)
            Run("TimedTextUseCreateChores()");
        const int32_t id = Fresh();
        Run("DialogSelectChoice(qvRun, 1)");
        Frame();
        const TimedText* text = DialogUI::Get().FindTimedText(id);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->mpChoreController != nullptr, chores);
        EXPECT_EQ(RunOne("return tostring(DialogGetCurPlaybackController(qvRun) ~= nil)"), chores ? "true" : "false");
        EXPECT_EQ(RunOne("return tostring(DialogGetCurPlaybackController() ~= nil)"), chores ? "true" : "false");
    }
    EXPECT_TRUE(TimedText::sUseCreateChores);
}

// wave plays guard.chore, written for Box: remapped, Shelf plays it instead.
TEST_F(DialogFunctionsTest, ChoreAgentRemapPlaysTheChoreOnTheReplacement) {
    struct Case {
        const char* mpRemap;
        const char* mpPlays;
        const char* mpIdle;
    };
    const Case cases[] = {
        {"DialogSetChoreAgentRemap()", "Box", "Shelf"},
        {"DialogSetChoreAgentRemap('Box', 'Shelf')", "Shelf", "Box"},
        {"DialogSetChoreAgentRemap('Box', 'Cam', 'Box', 'Shelf')", "Shelf", "Box"},
        {"DialogSetChoreAgentRemap('Box', 'Shelf', 'Cam')", "Box", "Shelf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpRemap);
        Run(c.mpRemap);
        Fresh();
        const int32_t plays = ControllersOn(c.mpPlays);
        const int32_t idle = ControllersOn(c.mpIdle);
        Run("DialogSelectChoice(qvRun, 2)");
        Frame();
        EXPECT_GT(ControllersOn(c.mpPlays), plays);
        EXPECT_EQ(ControllersOn(c.mpIdle), idle);
    }
}

// ask2's one exchange plays each time it is chosen: the second and third plays are repeats.
TEST_F(DialogFunctionsTest, ExchangeRepeatedCallbackHearsEachRepeat) {
    Run("DialogClearRuntimeState() qvReps = '' function Rep(uid) qvReps = qvReps .. uid .. ';' end "
        "DialogSetExchangeRepeatedCallback('Rep')");
    const std::string uid = RunOne("return qvSweepWorld.old_uids.ask2");
    Fresh();
    for (int32_t play = 0; play < 3; ++play) {
        Run("DialogSelectChoice(qvRun, 1)");
        Frame();
        Run("DialogAdvanceCurrentLine(qvRun)");
        Frames(4);
        ASSERT_EQ(RunOne("return DialogGetNumChoices(qvRun)"), "3") << "offered again after play " << play;
    }
    EXPECT_EQ(RunOne("return qvReps"), uid + ";" + uid + ";");
    Run("DialogSetExchangeRepeatedCallback('')");
    Run("DialogSelectChoice(qvRun, 1)");
    Frame();
    EXPECT_EQ(RunOne("return qvReps"), uid + ";" + uid + ";") << "an empty name switches it off";
}

// With the dialog graphs on the older dialogs never update: a started dialog waits, and stopping
// everything wakes its waiter.
TEST_F(DialogFunctionsTest, StopAllWakesAWaiterWhoseDialogNeverRan) {
    SetDlgSystem(true);
    Run("qvWoke = false ThreadStart(function() DialogRunAndWait('old', 'Talk') qvWoke = true end)");
    Frames(3);
    EXPECT_EQ(RunOne("return tostring(qvWoke)"), "false");
    EXPECT_EQ(RunOne("return tostring(DialogIsRunning())"), "true");
    Run("DialogStopAll()");
    Frame();
    EXPECT_EQ(RunOne("return tostring(qvWoke)"), "true");
    SetDlgSystem(false);
}

// A waiter on an instance already stopped (deleted at the next update) must not sleep for ever.
TEST_F(DialogFunctionsTest, WaitOnAStoppedInstanceReturnsAtOnce) {
    Fresh();
    Run("qvWoke = false DialogStop(qvRun) ThreadStart(function() DialogWait(qvRun) qvWoke = true end)");
    EXPECT_EQ(RunOne("return tostring(qvWoke)"), "true");
    Fresh();
    Run("qvWoke = false ThreadStart(function() DialogWait(qvRun) qvWoke = true end) DialogStop(qvRun)");
    Frame();
    EXPECT_EQ(RunOne("return tostring(qvWoke)"), "true") << "a waiter before the stop wakes";
}

// The lists keep their entries across a script restart (the script values they held are gone with
// the old state: calling them is harmless); the test reference goes.
TEST_F(DialogFunctionsTest, UiListsOutliveAScriptRestartTheTestReferenceDoesNot) {
    const char* functions = "qvLog = '' "
                            "function qvA(id) qvLog = qvLog .. 'A' .. id .. ';' end "
                            "function qvB(id) qvLog = qvLog .. 'B' .. id .. ';' end";
    Run(functions);
    Run("DialogUISetBranchBeginCallback('qvA') DialogUISetBranchBeginCallback('qvB') "
        "DialogUISetDlgTestCallback('qvA')");
    EXPECT_NE(DialogUI::Get().GetTestCallback(), 0);
    DropWorld();
    ScriptManagerInitialize();
    ASSERT_NE(GetScriptState(), nullptr);
    EXPECT_EQ(DialogUI::Get().GetTestCallback(), 0);
    EXPECT_EQ(DialogUI::Get().GetList(DialogUI::eBranchBegin).Count(), 2);
    Run(functions);
    DialogManager& manager = DialogManager::Get();
    manager.StopAll();
    Frame();
    const int32_t id = manager.Start(Handle<DialogResource>(String(kWorldOldDialog)), String("Talk"), String("offer"));
    ASSERT_GT(id, 0);
    Frame();
    EXPECT_EQ(RunOne("return qvLog"), "");
    Run("DialogUISetBranchBeginCallback('qvB')");
    Run("DialogJumpToBranch(nil, 'offer')");
    Frame();
    EXPECT_EQ(RunOne("return qvLog"), "B" + std::to_string(id) + ";") << "a function added after the restart";
}

// A branch's background chore set by a script starts when the branch is entered.
TEST_F(DialogFunctionsTest, BranchBackgroundChoreSetByScriptPlaysOnEntry) {
    Run("DialogSetBranchBackgroundChore('old', 'Talk', 'crate', 'guard')");
    Handle<DialogResource> old{String(kWorldOldDialog)};
    ASSERT_NE(old.Get(), nullptr);
    DialogBranch* crate = old->GetDialogAt(0) ? old->GetDialogAt(0)->FindBranchByName(String("crate")) : nullptr;
    ASSERT_NE(crate, nullptr);
    EXPECT_STREQ(crate->mhBackgroundChore.GetObjectName().c_str(), "guard.chore");
    const int32_t id = Fresh();
    DialogInstance* instance = DialogManager::Get().FindInstance(id);
    ASSERT_NE(instance, nullptr);
    EXPECT_FALSE(instance->HasBGChore(String("guard.chore")));
    Run("DialogJumpToBranch(qvRun, 'crate')");
    Frame();
    EXPECT_TRUE(instance->HasBGChore(String("guard.chore")));
}

// The comment stripping of the choice and text rows follows the preference, read per call.
TEST_F(DialogFunctionsTest, TextRowsStripCommentsAsThePreferenceSays) {
    struct Case {
        const char* mpPreference; // "" leaves the key out
        const char* mpFirstLine;
    };
    const Case cases[] = {
        {"", "Hello there, friend!"},
        {"true", "Hello there, friend!"},
        {"false", "[warmly] Hello there, friend!"},
    };
    PropertySet* prefs = GameEngine::GetPreferencesSet();
    ASSERT_NE(prefs, nullptr);
    const Symbol key("Strip director's comments");
    Fresh();
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.mpPreference ? c.mpPreference : "no key");
        prefs->RemoveKey(key, true);
        if (*c.mpPreference)
            prefs->SetKeyValue(key, std::string(c.mpPreference) == "true");
        EXPECT_EQ(RunOne("return DialogGetChoiceFirstLine(qvRun, 1)"), c.mpFirstLine);
        EXPECT_EQ(RunOne("return DialogGetText('old', 'greeting')"), c.mpFirstLine);
        EXPECT_EQ(RunOne("return DialogGetChoiceName(qvRun, 1)"), "ask2") << "names are never stripped";
    }
    prefs->RemoveKey(key, true);
}

// The report over a file whose every exchange has a chore that loads is empty; a missing one is
// numbered within its item.
TEST_F(DialogFunctionsTest, MissingChoreReportCountsExchangesWithinTheirItem) {
    auto* resource = new DialogResource();
    DialogBuilder build(*resource);
    DialogBranch& start = build.AddBranch(build.AddDialog("Chat"), "start");
    DialogItem& enter = build.AddItem(start, DialogBranch::eEnterItems, "greet");
    build.AddExchange(enter).mhChore = Handle<Chore>("guard.chore");
    DialogExchange& second = build.AddExchange(enter);
    second.mhChore = Handle<Chore>("guard.chore");
    build.AddExchange(build.AddSoloItem("Hum")).mhChore = Handle<Chore>("guard.chore");
    resource->LinkAll();
    resource->SetName(String("folder/chored.dlg"));
    HandleObjectInfo* info =
        ObjectCache::Get()->AddObject(String("chored.dlg"), resource, GetDialogResourceDescription());
    ASSERT_NE(info, nullptr);
    info->mFlags |= HandleObjectInfo::eLoaded;
    EXPECT_EQ(RunOne("return #DialogGetMissingChores('chored')"), "0");
    second.mhChore = Handle<Chore>();
    EXPECT_EQ(RunOne("local t = DialogGetMissingChores('chored') return #t .. '|' .. t[1]"),
              "1|FILE: chored.dlg\t DIALOG: Chat\t BRANCH: start\t ENTER ITEM: greet\t EXCHANGE NUMBER: 2");
}

} // namespace dialog_functions_test

// The dialog-graph script rows: callbacks by kind name ("all" included), running a graph and waiting
// in a thread until it ends, and the visibility, evaluate-to-node and unplayed-node queries, over the
// real manager and script VM.
#include "language/LanguageFixture.h"

#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeCallbacks.h"
#include "dlg/DlgNodeFlow.h"
#include "script/ScriptRun.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dlg_functions_test {

class DlgFunctionsTest : public LanguageTest {
protected:
    void SetUp() override {
        LanguageTest::SetUp();
        ASSERT_NE(StartDlgManager(), nullptr);
        Dlg* dlg = AddDlg("fn.dlog");
        DlgFolder* folder = AddDlgFolder(*dlg, "Main");
        std::vector<DlgNode*> chain = AddDlgChain(
            *dlg, *folder, {"DlgNodeStart", "DlgNodeMarker", "DlgNodeMarker", "DlgNodeNotes", "DlgNodeExit"},
            {"Intro", "Secret", "Once", "Note", "End"});
        ASSERT_EQ(chain.size(), 5u);
        chain[1]->mVisCond.mScriptVisCond = "ShowSecret";
        chain[2]->mVisCond.mbDiesOff = true;
        ExecuteScriptString(String("log = '' "
                                   "function OnAny(d, id, inst, count) log = log .. 'n' .. count .. ';' end "
                                   "function OnNotes(d, id, inst, count) log = log .. 'notes;' end "
                                   "function OnBegin(id) log = log .. 'D+;' end "
                                   "function OnEnd(id) log = log .. 'D-;' end"));
    }
    void TearDown() override {
        ClearNodeScriptCallbacks();
        LanguageTest::TearDown();
    }

    static std::string Run(const char* code) {
        DCArray<String> results = ExecuteScriptString(String(code));
        return results.GetSize() > 0 ? std::string(results[0].c_str()) : std::string("<none>");
    }
    static std::string Id(const char* name) { return MakeDlgObjID("fn.dlog", name).ToScriptText().c_str(); }
};

TEST_F(DlgFunctionsTest, CallbacksByKindName) {
    Run("DlgSetCallbackNodeBegin('OnAny', 'ALL') DlgSetCallbackNodeBegin('OnNotes', 'Notes') "
        "DlgSetCallbackNodeEnd('OnAny', 'no such kind') "
        "DlgAddCallbackDialogBegin('OnBegin') DlgAddCallbackDialogEnd('OnEnd')");
    ASSERT_NE(FindNodeBeginCallback(20), nullptr);
    EXPECT_STREQ(FindNodeBeginCallback(20)->c_str(), "OnAny");
    ASSERT_NE(FindNodeBeginCallback(14), nullptr);
    EXPECT_EQ(FindNodeEndCallback(20), nullptr) << "a name outside the table registers nothing";
    const int32_t id = DlgManager::Get()->RunInstance(
        Ptr<DlgContext>(new DlgContext(Handle<Dlg>("fn.dlog"), DlgContext::eModeExecute)),
        MakeDlgObjID("fn.dlog", "Intro"), false);
    ASSERT_NE(id, -1);
    DlgManager::Get()->Update();
    EXPECT_EQ(Run("return log"), "D+;n0;n0;notes;n0;n0;D-;") << "Secret is hidden (nil), Once passes";
}

TEST_F(DlgFunctionsTest, RunAndWaitQueriesAndVisibility) {
    const std::string intro = "'" + Id("Intro") + "'";
    // Evaluation from the start: the first notes node ahead, and whether a notes node is unplayed.
    EXPECT_EQ(Run("local t = DlgEvaluateToNode('fn', 'Intro', 'notes') return t['Node ID']"), Id("Note"));
    EXPECT_EQ(Run(("local t = DlgEvaluateToNode('fn', " + intro + ", 'notes') return tostring(t.Dlog ~= nil)").c_str()),
              "true");
    EXPECT_EQ(Run("return tostring(DlgEvaluateToNode('fn', 'Intro', 'exchange'))"), "nil");
    EXPECT_EQ(Run("return tostring(DlgEvaluateToNode('fn', 'Nobody', 'notes'))"), "nil");
    EXPECT_EQ(Run("return tostring(DlgObjectLeadsToUnplayedNode('notes', 'fn', 'Intro', 0))"), "true");
    EXPECT_EQ(Run("return tostring(DlgObjectLeadsToUnplayedNode('notes', 'fn', 'Intro', -1))"), "false");
    EXPECT_EQ(Run("return tostring(DlgObjectLeadsToUnplayedNode('nokind', 'fn', 'Intro', 0))"), "false");
    EXPECT_EQ(Run("return tostring(DlgIsObjVisible('fn', 'Once'))"), "true");
    EXPECT_EQ(Run("return tostring(DlgIsObjVisible('fn', 'Secret'))"), "false");
    EXPECT_EQ(Run("ShowSecret = true return tostring(DlgIsObjVisible('fn', 'Secret'))"), "true");
    EXPECT_EQ(Run("ShowSecret = nil return tostring(DlgIsObjVisible('fn', 'dlg_id: 12345'))"), "false");

    // A thread that runs the graph sleeps until it has ended.
    Run("DlgSetCallbackNodeEnd('OnNotes', 'notes') "
        "t = ThreadStart(function() Yield() DlgRunAndWait('fn', 'Intro') done = log end)");
    int32_t frames = 0;
    while (Run("return tostring(done)") == "nil" && frames < 10) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(Run("return tostring(done)"), "notes;") << "the thread woke once the run had passed its nodes";
    EXPECT_EQ(DlgManager::Get()->GetInstanceCount(), 0);
    EXPECT_EQ(Run("return tostring(DlgObjectLeadsToUnplayedNode('notes', 'fn', 'Intro', 0))"), "false");
    EXPECT_EQ(Run("return tostring(DlgIsObjVisible('fn', 'Once'))"), "false") << "Once died off";
    EXPECT_EQ(Run("DlgRunAndWait('fn', 'Nobody') return 'back'"), "back") << "nothing to run: no wait";
}

} // namespace dlg_functions_test

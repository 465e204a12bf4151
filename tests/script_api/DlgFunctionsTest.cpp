// The dialog-graph script rows: callbacks by kind name ("all" included), running a graph and waiting
// in a thread until it ends, reading and picking offered choices, and the visibility, evaluate-to-node and
// unplayed-node queries, over the real manager and script VM.
#include "language/LanguageFixture.h"

#include "common/ConsoleCapture.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeCallbacks.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgNodeFlow.h"
#include "dlg/DlgNodeSteering.h"
#include "meta/RuntimePropertySets.h"
#include "script/ScriptRun.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dlg_functions_test {

// Each test starts from one loaded graph, "fn.dlog", whose chain is Intro > Secret > Once > Note >
// End, and from Lua callbacks that append to the global log. The order of begins and ends in a run
// can then be compared as one string.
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
        // The condition reads a script global that is nil until a test sets it, so Secret is
        // hidden by default and a test shows it by assigning ShowSecret.
        chain[1]->mVisCond.mScriptVisCond = "ShowSecret";
        // Once is visible until a run has played it, then hidden. The tests check it on both sides
        // of a run.
        chain[2]->mVisCond.mbDiesOff = true;
        // The functions are only defined here; each test registers the ones it needs by name.
        // OnAny writes the count it is given, so a node begun with count 0 adds "n0;".
        ExecuteScriptString(String("log = '' "
                                   "function OnAny(d, id, inst, count) log = log .. 'n' .. count .. ';' end "
                                   "function OnNotes(d, id, inst, count) log = log .. 'notes;' end "
                                   "function OnBegin(id) log = log .. 'D+;' end "
                                   "function OnEnd(id) log = log .. 'D-;' end"));
    }
    void TearDown() override {
        // Node callbacks are registered by kind, not by graph, so they are dropped here before the
        // next test registers its own.
        ClearNodeScriptCallbacks();
        LanguageTest::TearDown();
    }

    static std::string Run(const char* code) {
        DCArray<String> results = ExecuteScriptString(String(code));
        return results.GetSize() > 0 ? std::string(results[0].c_str()) : std::string("<none>");
    }
    // The id as the text scripts see, so it compares directly with a 'Node ID' field.
    static std::string Id(const char* name) { return MakeDlgObjID("fn.dlog", name).ToScriptText().c_str(); }
    static std::string Id2(const char* name) { return MakeDlgObjID("choose.dlog", name).ToScriptText().c_str(); }
};

TEST_F(DlgFunctionsTest, CallbacksByKindName) {
    // Kind names match whatever their case: 'ALL' and 'Notes' here, 'notes' and 'marker' in other
    // tests. The callback for every kind and the one for notes are held side by side, under 20 and
    // 14.
    Run("DlgSetCallbackNodeBegin('OnAny', 'ALL') DlgSetCallbackNodeBegin('OnNotes', 'Notes') "
        "DlgSetCallbackNodeEnd('OnAny', 'no such kind') "
        "DlgAddCallbackDialogBegin('OnBegin') DlgAddCallbackDialogEnd('OnEnd')");
    ASSERT_NE(FindNodeBeginCallback(20), nullptr);
    EXPECT_STREQ(FindNodeBeginCallback(20)->c_str(), "OnAny");
    ASSERT_NE(FindNodeBeginCallback(14), nullptr);
    EXPECT_EQ(FindNodeEndCallback(20), nullptr) << "a name outside the table registers nothing";
    const int32_t id =
        DlgManager::Get().RunInstance(Ptr<DlgContext>(new DlgContext(Handle<Dlg>("fn.dlog"), DlgContext::eModeExecute)),
                                      MakeDlgObjID("fn.dlog", "Intro"), false);
    ASSERT_NE(id, -1);
    DlgManager::Get().Update();
    // Intro and Once give one n0 each, Note gives "notes;n0;" because the callback of its own kind
    // runs before the one for all kinds, and End gives the last n0. The dialog callbacks enclose
    // them all.
    EXPECT_EQ(Run("return log"), "D+;n0;n0;notes;n0;n0;D-;") << "Secret is hidden (nil), Once passes";
}

TEST_F(DlgFunctionsTest, RunAndWaitQueriesAndVisibility) {
    // The quotes make the id text a Lua string literal. The start object may be given this way or
    // by its bare name.
    const std::string intro = "'" + Id("Intro") + "'";
    // Evaluation from the start: the first notes node ahead, and whether a notes node is unplayed.
    EXPECT_EQ(Run("local t = DlgEvaluateToNode('fn', 'Intro', 'notes') return t['Node ID']"), Id("Note"));
    EXPECT_EQ(Run(("local t = DlgEvaluateToNode('fn', " + intro + ", 'notes') return tostring(t.Dlog ~= nil)").c_str()),
              "true");
    // No exchange node lies on the chain, and the next line's start object does not exist; both
    // give nil instead of a table.
    EXPECT_EQ(Run("return tostring(DlgEvaluateToNode('fn', 'Intro', 'exchange'))"), "nil");
    EXPECT_EQ(Run("return tostring(DlgEvaluateToNode('fn', 'Nobody', 'notes'))"), "nil");
    // The last argument acts as a limit on plays: a notes node not yet played counts with 0 but
    // not with -1. After the run further down has played Note once, 0 no longer counts it either.
    EXPECT_EQ(Run("return tostring(DlgObjectLeadsToUnplayedNode('notes', 'fn', 'Intro', 0))"), "true");
    EXPECT_EQ(Run("return tostring(DlgObjectLeadsToUnplayedNode('notes', 'fn', 'Intro', -1))"), "false");
    EXPECT_EQ(Run("return tostring(DlgObjectLeadsToUnplayedNode('nokind', 'fn', 'Intro', 0))"), "false");
    EXPECT_EQ(Run("return tostring(DlgIsObjVisible('fn', 'Once'))"), "true");
    EXPECT_EQ(Run("return tostring(DlgIsObjVisible('fn', 'Secret'))"), "false");
    // The global outlives this chunk, so the next line sets it back to nil before the graph is
    // run. That line also asks for an id that names no object, which reads as not visible.
    EXPECT_EQ(Run("ShowSecret = true return tostring(DlgIsObjVisible('fn', 'Secret'))"), "true");
    EXPECT_EQ(Run("ShowSecret = nil return tostring(DlgIsObjVisible('fn', 'dlg_id: 12345'))"), "false");

    // A thread that runs the graph sleeps until it has ended.
    Run("DlgSetCallbackNodeEnd('OnNotes', 'notes') "
        "t = ThreadStart(function() Yield() DlgRunAndWait('fn', 'Intro') done = log end)");
    // The cap turns a thread that fails to wake into a failed check on done instead of an endless
    // loop.
    int32_t frames = 0;
    while (Run("return tostring(done)") == "nil" && frames < 10) {
        Frame();
        ++frames;
    }
    // The thread copies log into done right after its wait, so the value shows what had happened
    // by the time it woke. Only the notes end callback is registered, hence the single entry.
    EXPECT_EQ(Run("return tostring(done)"), "notes;") << "the thread woke once the run had passed its nodes";
    EXPECT_EQ(DlgManager::Get().GetInstanceCount(), 0);
    EXPECT_EQ(Run("return tostring(DlgObjectLeadsToUnplayedNode('notes', 'fn', 'Intro', 0))"), "false");
    EXPECT_EQ(Run("return tostring(DlgIsObjVisible('fn', 'Once'))"), "false") << "Once died off";
    // The call stands outside any ThreadStart body and still returns, because with no start object
    // there is no run to wait for.
    EXPECT_EQ(Run("DlgRunAndWait('fn', 'Nobody') return 'back'"), "back") << "nothing to run: no wait";
}

// A number given as an object names it by its text, like a string: a node named 42.
TEST_F(DlgFunctionsTest, NumbersNameObjectsByTheirText) {
    // The node's name is the text "42", while the scripts below pass the Lua number 42.
    Dlg* dlg = AddDlg("num.dlog");
    ASSERT_EQ(AddDlgChain(*dlg, *AddDlgFolder(*dlg, "Main"), {"DlgNodeMarker", "DlgNodeExit"}, {"42", "Out"}).size(),
              2u);
    const std::string fortyTwo = MakeDlgObjID("num.dlog", "42").ToScriptText().c_str();
    EXPECT_EQ(Run("return DlgEvaluateToNode('num', 42, 'marker')['Node ID']"), fortyTwo);
    EXPECT_EQ(Run("return tostring(DlgIsObjVisible('num', 42))"), "true");
    // DlgRun gives -1 when it starts nothing, so the id is tested against that before it is used.
    EXPECT_EQ(Run("local id = DlgRun('num', 42) return tostring(id ~= -1 and DlgIsRunning(id))"), "true");
    EXPECT_EQ(Run("return DlgRun('num', 43)"), "-1") << "a number that names nothing";
}

// A thread waiting on a run wakes once the run's end is all told: after the dialog-end callbacks,
// at the run's natural end (DlgRunAndWait, DlgWait) and at a stop with notify.
TEST_F(DlgFunctionsTest, WaitersWakeAfterTheDialogEnd) {
    Dlg* dlg = AddDlg("hold.dlog");
    std::vector<DlgNode*> chain = AddDlgChain(*dlg, *AddDlgFolder(*dlg, "Main"), {"DlgNodeWait"}, {"Hold"});
    ASSERT_EQ(chain.size(), 1u);
    // An indefinite condition keeps Hold from finishing, so this run can end only through DlgStop.
    auto* forever = new DlgConditionTime();
    forever->mDurationClass = DlgConditionTime::eIndefinitely;
    static_cast<DlgNodeWait*>(chain[0])->AddCondition(forever);
    // The two threads wait in different ways: run through DlgRunAndWait on a graph that ends by
    // itself, stopper through DlgWait on the held run. The global held must be set before stopper
    // starts, as its body reads it.
    Run("DlgAddCallbackDialogEnd('OnEnd') "
        "ended = nil run = ThreadStart(function() Yield() DlgRunAndWait('fn', 'Intro') ended = log end) "
        "held = DlgRun('hold', 'Hold') "
        "stopped = nil stopper = ThreadStart(function() DlgWait(held) stopped = log end)");
    for (int32_t frame = 0; frame < 10 && Run("return tostring(ended)") == "nil"; ++frame)
        Frame();
    EXPECT_EQ(Run("return ended"), "D-;") << "DlgRunAndWait returns after the dialog end";
    // Clearing log first means the next "D-;" can come only from the stop. No frame is run between
    // the stop and the check.
    Run("log = '' DlgStop(held)");
    EXPECT_EQ(Run("return stopped"), "D-;") << "DlgWait returns after the stopped run's dialog end";
    EXPECT_EQ(DlgManager::Get().GetInstanceCount(), 0);
}

// Start > Offer > Hold (a wait without end); choices Lift (input, display text), Late (3 s), Gone
// (input, hidden). Lift's chain: Lifted > End.
TEST_F(DlgFunctionsTest, ChoicesAreReadAndPicked) {
    Dlg* dlg = AddDlg("choose.dlog");
    DlgFolder* folder = AddDlgFolder(*dlg, "Main");
    std::vector<DlgNode*> chain =
        AddDlgChain(*dlg, *folder, {"DlgNodeStart", "DlgNodeChoices", "DlgNodeWait"}, {"Intro", "Offer", "Hold"});
    ASSERT_EQ(chain.size(), 3u);
    auto* forever = new DlgConditionTime();
    forever->mDurationClass = DlgConditionTime::eIndefinitely;
    static_cast<DlgNodeWait*>(chain[2])->AddCondition(forever);
    auto* offer = static_cast<DlgNodeChoices*>(chain[1]);
    // The choices' own chains are added through this separate folder, so Main is given only Intro,
    // Offer and Hold. A run reaches them through each choice's link.
    DlgFolder scratch;
    // Builds one choice of Offer together with its two-node chain, named after it: "Lift" gives
    // "Lifted" and "EndLift". A null text leaves the display text unset.
    auto choice = [&](const char* name, DlgCondition* condition, const char* text) {
        auto* child = new DlgChoice();
        child->mDlgObjID = MakeDlgObjID("choose.dlog", name);
        child->AddCondition(condition);
        if (text)
            child->mDlgObjectProps.GetOrCreateProps(1)->SetKeyValue(Symbol("Choice Display Text"), String(text));
        offer->mChoices.AddChild(child);
        std::vector<DlgNode*> nodes = AddDlgChain(*dlg, scratch, {"DlgNodeMarker", "DlgNodeExit"},
                                                  {std::string(name) + "ed", "End" + std::string(name)});
        // The connection is made in both directions: the chain's first node points back to the
        // choice, and the choice's link points to that node.
        nodes.front()->mPrev.mDlgObjID = child->GetID();
        child->mLink.mDlgObjID = nodes.front()->GetID();
        return child;
    };
    choice("Lift", new DlgConditionInput(), "Lift the crate");
    auto* late = new DlgConditionTime();
    late->mSeconds = 3.0f;
    choice("Late", late, nullptr);
    choice("Gone", new DlgConditionInput(), nullptr)->mVisCond.mScriptVisCond = "false";
    // The choices were attached by hand, so the map is rebuilt once the last of them is in place
    // and before the run starts.
    dlg->RebuildChildOwnerMap();

    Run("offers = '' function OnOffer(id) offers = offers .. id .. ';' end "
        "DlgAddCallbackChoicesAvailable('OnOffer') DlgSetCallbackNodeBegin('OnAny', 'marker')");
    const int32_t id = DlgManager::Get().RunInstance(
        Ptr<DlgContext>(new DlgContext(Handle<Dlg>("choose.dlog"), DlgContext::eModeExecute)),
        MakeDlgObjID("choose.dlog", "Intro"), true);
    ASSERT_GT(id, 0);
    // The offer is announced once, and no Update call has been made since RunInstance.
    EXPECT_EQ(Run("return offers"), std::to_string(id) + ";");
    const std::string idText = std::to_string(id);
    EXPECT_EQ(Run(("local c = DlgGetChoices(" + idText + ") return #c").c_str()), "1") << "the untimed ones";
    EXPECT_EQ(Run(("return DlgGetChoices(" + idText + ")[1]['Choice Display Text']").c_str()), "Lift the crate");
    EXPECT_EQ(Run(("return DlgGetChoices(" + idText + ")[1]['Choice Object ID']").c_str()), Id2("Lift"));
    EXPECT_EQ(Run(("return DlgGetChoices(" + idText + ")[1]['First Line']").c_str()), "") << "no exchange ahead";
    // With true as second argument the list holds Late alone: one entry, a Total of 3 taken from
    // mSeconds, and a Choice ID of -1.
    EXPECT_EQ(Run(("local c = DlgGetChoices(" + idText +
                   ", true) return #c .. ' ' .. c[1].Total .. ' ' .. "
                   "tostring(c[1]['Choice ID'])")
                      .c_str()),
              "1 3 -1")
        << "the timed form";
    EXPECT_EQ(Run("return #DlgGetChoices(9999)"), "0") << "no such instance";

    Run("log = ''");
    ConsoleCapture console;
    // The first pick names a real instance with an unknown choice, the second an unknown instance.
    // Each adds one console line.
    Run(("DlgSelectChoice(" + idText + ", 123456)").c_str());
    Run("DlgSelectChoice(9999, 1)");
    EXPECT_EQ(console.Lines().size(), 2u) << "bad picks are reported and change nothing";
    DlgManager::Get().Update();
    EXPECT_EQ(Run("return log"), "");
    // The id is read from the list in the same chunk that picks it, since choice ids are known
    // only from DlgGetChoices.
    Run(("local c = DlgGetChoices(" + idText + ") DlgSelectChoice(" + idText + ", c[1]['Choice ID'])").c_str());
    DlgManager::Get().Update();
    // Only markers have a begin callback here, so Lifted logs "n0;" and the exit node after it
    // logs nothing.
    EXPECT_EQ(Run("return log"), "n0;") << "the pick ran Lift's chain";
    EXPECT_EQ(Run(("return #DlgGetChoices(" + idText + ", true)").c_str()), "0") << "the node's choices went";

    Run("DlgSetScriptNodeBlockingDefault(true)");
    // A freshly built node shows the current default. The call without an argument below also puts
    // the default back to false.
    EXPECT_TRUE(DlgNodeScript().mbBlocking);
    Run("DlgSetScriptNodeBlockingDefault()");
    EXPECT_FALSE(DlgNodeScript().mbBlocking) << "a missing argument reads false";
}

// The system rows: the exchange chore remap table (pairs; an odd count empties it), the endless
// alias switch, and clearing the shared state set without losing the set.
TEST_F(DlgFunctionsTest, SystemTablesAndSwitches) {
    Run("DlgSetExchangeChoreAgentRemap('Guard', 'Box', 'Guard', 'Shelf', 7, 'Seven')");
    const Map<String, String>& remap = DlgNodeExchange::GetChoreAgentRemap();
    // Six arguments make three pairs but two entries: Guard is set to Box, then overwritten with
    // Shelf, and 7 becomes the key "7".
    ASSERT_EQ(remap.size(), 2u);
    EXPECT_STREQ(remap.find(String("Guard"))->second.c_str(), "Shelf") << "a repeated name keeps its last";
    EXPECT_STREQ(remap.find(String("7"))->second.c_str(), "Seven") << "a number reads as its text";
    Run("DlgSetExchangeChoreAgentRemap('Guard', 'Box', 'Extra')");
    EXPECT_TRUE(DlgNodeExchange::GetChoreAgentRemap().empty()) << "three arguments empty the table";
    // The table is already empty at this point, so a pair is put in first to give the clear
    // something to remove.
    Run("DlgSetExchangeChoreAgentRemap('Guard', 'Box') DlgClearExchangeChoreAgentRemap()");
    EXPECT_TRUE(DlgNodeExchange::GetChoreAgentRemap().empty());

    EXPECT_FALSE(DlgManager::Get().AllowsEndlessLangAliasChain());
    Run("DlgSetBehaviorAllowEndlessLangAliasChain()");
    EXPECT_TRUE(DlgManager::Get().AllowsEndlessLangAliasChain());

    Handle<PropertySet> state = GetOrCreateRuntimePropertySet(String(DlgContext::kStateSetName));
    ASSERT_NE(state.Get(), nullptr);
    // One key is stored so that a count of 0 after the clear means something was removed.
    state.Get()->SetKeyValue(Symbol("Seen"), true);
    Run("DlgSetTrace(true) DlgClearRuntimeState()");
    EXPECT_EQ(state.Get()->GetNumKeys(false), 0);
    // The same object must come back, so handles taken before the clear still refer to the live
    // state set.
    EXPECT_EQ(GetOrCreateRuntimePropertySet(String(DlgContext::kStateSetName)).Get(), state.Get()) << "the set stays";
    EXPECT_EQ(Run("return tostring(DlgIs20SystemEnabled())"), "true");
}

} // namespace dlg_functions_test

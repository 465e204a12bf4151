// Conditional nodes over the real manager and script VM: which case runs, the repeated test, the
// case callbacks and dies-off marks per mode, inner runs, and the stored form.
#include "language/LanguageFixture.h"

#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeCallbacks.h"
#include "dlg/DlgNodeConditional.h"
#include "dlg/DlgNodeFlow.h"
#include "dlg/DlgNodeSteering.h"
#include "script/ScriptRun.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dlg_conditional_test {

// Runs conditional nodes through the manager and the script VM and judges them by the trace they
// leave. Node, Chain and AddCase build the dialog, Run starts it at a named node, and script
// callbacks append the id of each node or case that begins to the global "log". Log reads that
// text, puts the test's names in place of the ids and empties it, so each call covers what
// happened since the last one. Nodes have to come from Node before they are chained, because the
// links and the trace both depend on the ids given there.
class DlgConditionalTest : public LanguageTest {
protected:
    void SetUp() override {
        LanguageTest::SetUp();
        mpManager = StartDlgManager();
        ASSERT_NE(mpManager, nullptr);
        mpDlg = AddDlg("cond.dlog");
        mpFolder = AddDlgFolder(*mpDlg, "Main");
        // Flip answers true on the first call and false on the second when flip starts as false. A
        // case that uses it passes when it is first tested and fails when it is tested again.
        ExecuteScriptString(String("log = '' flip = false "
                                   "function Flip() flip = not flip return flip end "
                                   "function OnBegin(d, id, inst, count) log = log .. id .. ';' end "
                                   "function OnCase(d, id, inst, count) log = log .. 'case ' .. id .. ';' end"));
        SetNodeBeginCallback(kDlgCallbackAllNodes, String("OnBegin"));
        // 22 is the id that the type name "conditional child" maps to. The extra "case " written
        // by OnCase keeps a case's entry apart from those of nodes.
        SetNodeBeginCallback(22, String("OnCase"));
    }
    // The callbacks were registered through free functions and not with the dialog, so they have
    // to be cleared explicitly, or they would still name this test's script functions afterwards.
    void TearDown() override {
        ClearNodeScriptCallbacks();
        LanguageTest::TearDown();
    }

    // The node is made with new and not by the registry's factory, so NormalizeState has to be
    // called by hand. It belongs to no dialog until Chain adds it. The text of its id is kept so
    // that Log can translate it back.
    template <class T>
    T* Node(const std::string& name) {
        auto* node = new T();
        node->NormalizeState();
        node->mDlgObjID = MakeDlgObjID("cond.dlog", name);
        node->mName = Symbol(name.c_str());
        mNames[node->GetID().ToScriptText().c_str()] = name;
        return node;
    }

    // Links the nodes in both directions and adds them to the dialog. The first node's previous
    // link names the head, and the head's link names that node. Without a given head a new folder
    // child becomes one, with a counter in its id so that chains do not collide.
    void Chain(const std::vector<DlgNode*>& nodes, DlgChainHead* head = nullptr) {
        if (!head) {
            auto* child = new DlgFolderChild();
            child->mDlgObjID = MakeDlgObjID("cond.dlog", "chain " + std::to_string(++mChains));
            mpFolder->AddChild(child);
            head = child;
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            nodes[i]->mPrev.mDlgObjID = i == 0 ? head->GetID() : nodes[i - 1]->GetID();
            if (i == 0) {
                nodes[i]->mFlags.Set(DlgNode::kFlagChainHead);
                head->mLink.mDlgObjID = nodes[i]->GetID();
            }
            if (i + 1 < nodes.size())
                nodes[i]->mNext.mDlgObjID = nodes[i + 1]->GetID();
            mpDlg->AddNode(nodes[i]);
        }
        // Comes last, when the head, its link and all nodes are in place, so that the map takes in
        // the new chain.
        mpDlg->RebuildChildOwnerMap();
    }

    // A case whose chain is one marker of the same name; a script condition when given.
    DlgConditionalCase* AddCase(DlgNodeConditional* node, const std::string& name, const char* condition = nullptr,
                                bool diesOff = false) {
        auto* child = new DlgConditionalCase();
        child->mDlgObjID = MakeDlgObjID("cond.dlog", "case " + name);
        child->mName = Symbol(name.c_str());
        mNames[child->GetID().ToScriptText().c_str()] = "case " + name;
        if (condition)
            child->mVisCond.mScriptVisCond = condition;
        child->mVisCond.mbDiesOff = diesOff;
        // The case has to join its node before Chain runs, because Chain ends by rebuilding the
        // child owner map and this case belongs in it.
        node->mCases.AddChild(child);
        Chain({Node<DlgNodeMarker>(name)}, child);
        return child;
    }

    std::string Log() {
        DCArray<String> results = ExecuteScriptString(String("return log"));
        std::string log = results.GetSize() > 0 ? results[0].c_str() : "";
        for (const auto& [text, name] : mNames) {
            // The search starts again from the beginning after each replacement, so a name must
            // never contain the id text it stands for, or the loop would not end.
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text))
                log.replace(at, text.size(), name);
        }
        ExecuteScriptString(String("log = ''"));
        return log;
    }

    // Gives back the run's id rather than the instance, so a test can ask the manager later
    // whether that run still exists.
    int32_t Run(const char* start) {
        return mpManager->RunInstance(
            Ptr<DlgContext>(new DlgContext(Handle<Dlg>("cond.dlog"), DlgContext::eModeExecute)),
            MakeDlgObjID("cond.dlog", start), true);
    }

    DlgManager* mpManager = nullptr;
    Dlg* mpDlg = nullptr;
    DlgFolder* mpFolder = nullptr;
    std::map<std::string, std::string> mNames;
    int32_t mChains = 0;
};

// Which case's chain runs, by the cases' conditions.
TEST_F(DlgConditionalTest, TheFirstPassingCaseRuns) {
    struct Case {
        const char* mName;
        std::vector<const char*> mConditions; // per case; null: none
        const char* mTrace;
    };
    // A chosen case leaves two entries. For "first fails" OnCase writes "case " and the id that
    // Log turns into "case 1", and then the marker named "1" begins, which makes "case case 1;1;".
    // With Flip() the first case passes once and fails the repeated test, so the second case runs.
    // When no case passes, the run goes straight on to After.
    const Case cases[] = {
        {"no cases", {}, "Start;Cond;After;"},
        {"first of two passing", {nullptr, nullptr}, "Start;Cond;case case 0;0;After;"},
        {"first fails", {"return false", nullptr}, "Start;Cond;case case 1;1;After;"},
        {"none passes", {"false", "nil"}, "Start;Cond;After;"},
        {"passes once, fails the repeated test", {"Flip()", nullptr}, "Start;Cond;case case 1;1;After;"},
        {"logic key", {"DoorOpen", "not DoorOpen"}, "Start;Cond;case case 1;1;After;"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // All rounds share one dialog, so the last round's content goes first. The folder goes
        // with it, and mpFolder must be set again before Chain adds to it. The names are dropped
        // because the same ones are given out again.
        mpDlg->Clear(false);
        mpFolder = AddDlgFolder(*mpDlg, "Main");
        mNames.clear();
        ExecuteScriptString(String("flip = false DoorOpen = false"));
        auto* node = Node<DlgNodeConditional>("Cond");
        Chain({Node<DlgNodeStart>("Start"), node, Node<DlgNodeMarker>("After")});
        for (size_t i = 0; i < c.mConditions.size(); ++i)
            AddCase(node, std::to_string(i), c.mConditions[i]);
        Log();
        const int32_t id = Run("Start");
        EXPECT_EQ(Log(), c.mTrace);
        mpManager->Update();
        EXPECT_EQ(mpManager->FindInstance(id), Ptr<DlgInstance>()) << "the run went on and ended";
        ++round;
    }
    EXPECT_EQ(round, 6);
}

TEST_F(DlgConditionalTest, ModesActiveChildAndDiesOff) {
    auto* node = Node<DlgNodeConditional>("Cond");
    Chain({Node<DlgNodeStart>("Start"), node, Node<DlgNodeMarker>("After")});
    DlgConditionalCase* once = AddCase(node, "Once", nullptr, true);
    AddCase(node, "Always");

    UID::Generator generator;
    // The generator is declared before the context that is given its address, so it is still there
    // when the context is destroyed.
    Ptr<DlgContext> context(new DlgContext(Handle<Dlg>("cond.dlog"), DlgContext::eModeEvaluate, &generator));
    Ptr<DlgNodeInstance> instance = node->CreateInstance(context, Handle<Dlg>());
    auto* conditional = static_cast<DlgNodeInstanceConditional*>(instance.Get());
    EXPECT_EQ(conditional->GetInnerInstance(), Ptr<DlgInstance>()) << "nothing runs before the first update";
    EXPECT_EQ(conditional->GetActiveNodeInstance(), Ptr<DlgNodeInstance>());
    DlgObjID active;
    // The choice can be asked for before any update, and the answer is the first case that passes.
    ASSERT_TRUE(conditional->GetActiveChildID(active));
    EXPECT_EQ(active, once->GetID()) << "the case's own id, not its chain's";
    Log();
    EXPECT_EQ(instance->Update(), 3);
    EXPECT_EQ(Log(), "") << "an evaluation sends no case callback";
    instance.Release();

    // Execute mode: one callback and the dies-off mark; the next run takes the other case.
    Log();
    Run("Start");
    // Once still runs here although the evaluation above had picked it too, so evaluating does not
    // use up a case that dies off. Running it in execute mode does, as the next run shows.
    EXPECT_EQ(Log(), "Start;Cond;case case Once;Once;After;");
    Run("Start");
    EXPECT_EQ(Log(), "Start;Cond;case case Always;Always;After;") << "a dying-off case runs once";

    node->mCases.ClearChildren();
    instance = node->CreateInstance(context, Handle<Dlg>());
    // The variable still holds Once's id from above. With no cases the call has to answer false
    // and also reset it to null.
    EXPECT_FALSE(static_cast<DlgNodeInstanceConditional*>(instance.Get())->GetActiveChildID(active));
    EXPECT_TRUE(active.IsNull());
}

TEST_F(DlgConditionalTest, WaitingCasesYieldAndStoredFormRoundTrips) {
    auto* node = Node<DlgNodeConditional>("Cond");
    Chain({Node<DlgNodeStart>("Start"), node, Node<DlgNodeMarker>("After")});
    // Built by hand because AddCase would give the case a marker, which ends at once, while this
    // test needs a chain that stays waiting.
    auto* child = new DlgConditionalCase();
    child->mDlgObjID = MakeDlgObjID("cond.dlog", "case Wait");
    node->mCases.AddChild(child);
    auto* wait = Node<DlgNodeWait>("Wait");
    // Nothing has selected this input when the run starts, so the inner chain stops at the wait
    // node and the outer run stops with it.
    wait->AddCondition(new DlgConditionInput());
    Chain({wait}, child);
    const int32_t id = Run("Start");
    Ptr<DlgInstance> run = mpManager->FindInstance(id);
    ASSERT_TRUE(run);
    auto* conditional = dynamic_cast<DlgNodeInstanceConditional*>(run->GetCurrentNodeInstance().Get());
    ASSERT_NE(conditional, nullptr) << "the node yields while its case's chain waits";
    ASSERT_TRUE(conditional->GetInnerInstance());
    Ptr<DlgNodeInstance> active = conditional->GetActiveNodeInstance();
    auto* waiting = dynamic_cast<DlgNodeInstanceWait*>(active.Get());
    ASSERT_NE(waiting, nullptr) << "the innermost running node";
    int32_t input = -1;
    ASSERT_TRUE(waiting->GetInputID(input));
    // Lets go of the inner node instance before the update that finishes it. The raw pointer
    // "waiting" came from this reference and must not be used from here on.
    active.Release();
    DlgConditionInstanceInput::SetInputState(input, true);
    // Drops the entries from the first part of the run, so the trace after the update shows just
    // what the selected input set going.
    Log();
    mpManager->Update();
    EXPECT_EQ(Log(), "After;");
    run.Release();

    const std::vector<uint8_t> bytes = WriteDlgBytes(*mpDlg);
    Dlg read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "cond.dlog"));
    EXPECT_EQ(read.WriteFileBytes(), bytes);
    auto* back = dynamic_cast<DlgNodeConditional*>(read.FindNode(node->GetID()));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->mCases.GetChildCount(), 1);
    // Ids are compared, not pointers, because the dialog read back has node objects of its own.
    EXPECT_EQ(back->mCases.GetChild(0)->mLink.GetID(), wait->GetID());
}

} // namespace dlg_conditional_test

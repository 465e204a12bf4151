// Running dialog graphs: the manager and its executor (the version file, cycles, deferred stops,
// pauses, callbacks that start and stop instances mid-update), instances and contexts (commands,
// return points, the node budget, lasting counts), the common node-instance behaviour, and the
// start, exit, jump, notes, marker and parallel nodes, over the real manager and script VM.
#include "language/LanguageFixture.h"

#include "core/Callbacks/FunctionImpl.h"
#include "core/LinkedList.h"
#include "core/Periodic.h"
#include "core/PeriodicList.h"
#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeCallbacks.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeCriteria.h"
#include "dlg/DlgNodeFlow.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgNodeParallel.h"
#include "dlg/DlgNodeSequence.h"
#include "dlg/DlgVisitors.h"
#include "engine/GameEngine.h"
#include "meta/HandleReflection.h"
#include "meta/MetaOperation.h"
#include "meta/RuntimePropertySets.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/ObjectCache.h"
#include "scene/Scene.h"
#include "script/ScriptRun.h"
#include "tools/demo_builder/DemoBuilder.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dlg_run_test {

// A waiting kind for tests: yields a given number of updates, then is done; may act on each update.
class ProbeNode : public DlgNode {
public:
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return 13; }
    uint32_t GetClassFlags() const override { return 0x01; }
    const char* GetClassName() const override { return "Probe"; }
    TypeDescription* GetTypeDescription() const override { return ::GetTypeDescription<DlgNode>(); }

    int32_t mYields = 0;
    std::function<void(DlgNodeInstance&)> mOnUpdate;
};

std::string& Journal() {
    static std::string sJournal;
    return sJournal;
}

class ProbeInstance : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    int32_t Update() override {
        if (!BeginUpdate())
            return mState;
        auto* node = static_cast<ProbeNode*>(GetNode());
        if (mState == eNotStarted && GetMode() != eModeEvaluate)
            CountExecution();
        if (node && node->mOnUpdate)
            node->mOnUpdate(*this);
        if (GetMode() == eModeExecute && node && mUpdates++ < node->mYields)
            return mState = eRunning;
        return mState = eDone;
    }
    void Cleanup() override { Journal() += "cleanup;"; }
    void Pause() override { Journal() += "pause;"; }
    void Resume() override { Journal() += "resume;"; }

    int32_t mUpdates = 0;
};

Ptr<DlgNodeInstance> ProbeNode::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new ProbeInstance(parent, dlg, this));
    instance->Reset();
    return instance;
}

void LogLua(const std::string& text) { ExecuteScriptString(String(("log = log .. '" + text + "'").c_str())); }
void OnDialogBegin(int32_t id) { LogLua("D+" + std::to_string(id) + ";"); }
void OnDialogEnd(int32_t id) { LogLua("D-" + std::to_string(id) + ";"); }
void OnInstanceEndCallback(int32_t id) { LogLua("E" + std::to_string(id) + ";"); }

class DlgRunTest : public LanguageTest {
protected:
    void SetUp() override {
        LanguageTest::SetUp();
        Journal().clear();
        mpManager = StartDlgManager();
        ASSERT_NE(mpManager, nullptr);
        mpDlg = AddDlg("run.dlog");
        mpFolder = AddDlgFolder(*mpDlg, "Main");
        ExecuteScriptString(
            String("log = '' "
                   "function OnBegin(d, id, inst, count) log = log .. 'b ' .. id .. ' ' .. count .. ';' end "
                   "function OnEnd(d, id, inst, count) log = log .. 'e ' .. id .. ' ' .. count .. ';' end"));
        SetNodeBeginCallback(kDlgCallbackAllNodes, String("OnBegin"));
        SetNodeEndCallback(kDlgCallbackAllNodes, String("OnEnd"));
        GetDlgBeginCallbacks().Add(new FunctionImpl(&OnDialogBegin));
        GetDlgEndCallbacks().Add(new FunctionImpl(&OnDialogEnd));
    }
    void TearDown() override {
        ClearNodeScriptCallbacks();
        LanguageTest::TearDown();
    }

    // A node of the kind, named, with its id from the graph's name; not yet in the graph.
    template <class T>
    T* Node(const std::string& name, Dlg* dlg = nullptr) {
        dlg = dlg ? dlg : mpDlg;
        auto* node = new T();
        node->NormalizeState();
        node->mDlgObjID = MakeDlgObjID(dlg->mName.c_str(), name);
        node->mName = Symbol(name.c_str());
        mNames[node->GetID().ToScriptText().c_str()] = name;
        return node;
    }

    // Links the nodes into a chain under the head (a new folder child of the folder when none).
    void Chain(const std::vector<DlgNode*>& nodes, DlgChainHead* head = nullptr, Dlg* dlg = nullptr,
               DlgFolder* folder = nullptr) {
        dlg = dlg ? dlg : mpDlg;
        if (!head) {
            auto* child = new DlgFolderChild();
            child->mDlgObjID = MakeDlgObjID(dlg->mName.c_str(), "chain " + std::to_string(++mChains));
            (folder ? folder : mpFolder)->AddChild(child);
            head = child;
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (i == 0) {
                nodes[i]->mFlags.Set(DlgNode::kFlagChainHead);
                nodes[i]->mPrev.mDlgObjID = head->GetID();
                head->mLink.mDlgObjID = nodes[i]->GetID();
            } else {
                nodes[i]->mPrev.mDlgObjID = nodes[i - 1]->GetID();
            }
            if (i + 1 < nodes.size())
                nodes[i]->mNext.mDlgObjID = nodes[i + 1]->GetID();
            dlg->AddNode(nodes[i]);
        }
        dlg->RebuildChildOwnerMap();
    }

    DlgNodeParallel::PElement* Element(DlgNodeParallel* parallel, const std::string& name) {
        auto* element = new DlgNodeParallel::PElement();
        element->mDlgObjID = MakeDlgObjID(mpDlg->mName.c_str(), name);
        element->mName = Symbol(name.c_str());
        parallel->mPElements.AddChild(element);
        return element;
    }

    DlgNodeJump* Jump(const std::string& name, int32_t behavior, const char* target = nullptr, Dlg* dlg = nullptr) {
        auto* jump = Node<DlgNodeJump>(name, dlg);
        jump->mJumpBehavior = behavior;
        if (target)
            jump->mJumpToName = Symbol(target);
        return jump;
    }

    // A marker that looks downstream for a kind that is nowhere, counting its visibility tests in
    // the script's `tests`.
    DlgNode* SearchingMarker(const std::string& name, Dlg* dlg = nullptr) {
        auto* node = Node<DlgNodeMarker>(name, dlg);
        node->mVisCond.mDownstreamVisCond.mNodeTypeFlags.Set(1u << (DlgNodeExchange::kClassID - 1));
        node->mVisCond.mScriptVisCond = "tests = tests + 1 return true";
        return node;
    }

    // An exit searched for from the node of the graph, over searching markers: the query finds
    // nothing and writes one budget line, of level 0 and the dialog system's category. Answers the
    // line's text (empty without one) and sets the visibility tests run.
    std::string EvaluatePastTheBudget(const char* graph, const DlgObjID& start, int32_t& testsRun) {
        DlgNodeCriteria exits;
        exits.AddClassID(DlgNodeExit::kClassID);
        ExecuteScriptString(String("tests = 0"));
        ConsoleCapture console;
        EXPECT_EQ(mpManager->EvaluateToNode(Context(DlgContext::eModeEvaluate, graph), Handle<Dlg>(), exits, start,
                                            DlgObjID::kNull, false),
                  nullptr);
        DCArray<String> tests = ExecuteScriptString(String("return tests"));
        testsRun = tests.GetSize() == 1 ? std::stoi(tests[0].c_str()) : -1;
        int32_t budgetLines = 0;
        for (const CapturedLine& line : console.Lines())
            budgetLines += line.mText.find("evaluation past its budget") != std::string::npos ? 1 : 0;
        EXPECT_EQ(budgetLines, 1);
        const CapturedLine* line = console.Find("evaluation past its budget");
        if (!line)
            return std::string();
        EXPECT_EQ(line->mLevel, kConsoleLevelError);
        EXPECT_STREQ(line->mpCategory, kConsoleCategoryDlgSystem);
        return line->mText;
    }

    Ptr<DlgContext> Context(int32_t mode = DlgContext::eModeExecute, const char* dlg = "run.dlog") {
        return Ptr<DlgContext>(new DlgContext(Handle<Dlg>(dlg), mode));
    }

    int32_t Run(const std::string& start, DlgExecutor* executor = nullptr, bool now = false) {
        return (executor ? executor : mpManager)->RunInstance(Context(), MakeDlgObjID("run.dlog", start), now);
    }

    // The script log with node id texts replaced by names.
    std::string Log() {
        DCArray<String> results = ExecuteScriptString(String("return log"));
        std::string log = results.GetSize() > 0 ? results[0].c_str() : "";
        for (const auto& [text, name] : mNames) {
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text))
                log.replace(at, text.size(), name);
        }
        ExecuteScriptString(String("log = ''"));
        return log;
    }

    // Through a context of its own numbering, so the manager's ids stay as the test counts them.
    int32_t Count(const std::string& name) {
        UID::Generator generator;
        Ptr<DlgContext> context(new DlgContext(Handle<Dlg>("run.dlog"), DlgContext::eModeExecute, &generator));
        return context->GetExecutionCount(MakeDlgObjID("run.dlog", name).mID);
    }

    DlgManager* mpManager = nullptr;
    Dlg* mpDlg = nullptr;
    DlgFolder* mpFolder = nullptr;
    std::map<std::string, std::string> mNames;
    int32_t mChains = 0;
};

// ---- Manager and executor -------------------------------------------------------------------------

class DlgVersionFileTest : public LanguageTest, public ::testing::WithParamInterface<int> {
protected:
    void BeforeStart() override {
        LanguageTest::BeforeStart();
        if (GetParam() == 1)
            WriteProp("pack/default/dialog_system_info.prop", "Dialog System Version | int | 2\n");
        if (GetParam() == 2)
            WriteProp("pack/default/dialog_system_info.prop", "Dialog System Version | String | two\n");
    }
};

// The engine start reads the version from the file alone: no file, 2, and a value that is no integer.
TEST_P(DlgVersionFileTest, ManagerOnlyWithVersionTwo) {
    EXPECT_EQ(DlgManager::Get().IsInitialized(), GetParam() == 1);
    EXPECT_EQ(DlgServices::Get().IsDialogSystem20Enabled(), GetParam() == 1);
    ConsoleCapture console;
    ResetDialogSystemVersion();
    EXPECT_EQ(IsDialogSystem20Enabled(), GetParam() == 1);
    EXPECT_EQ(console.Contains("is no integer"), GetParam() == 2);
    if (GetParam() == 1)
        return;
    // Off, the least manager stands in: it starts, finds and evaluates nothing and keeps no flag.
    Dlg* dlg = AddDlg("off.dlog");
    AddDlgChain(*dlg, *AddDlgFolder(*dlg, "Main"), {"DlgNodeStart", "DlgNodeExit"}, {"Begin", "End"});
    DlgManager& manager = DlgManager::Get();
    Ptr<DlgContext> context(new DlgContext(Handle<Dlg>("off.dlog"), DlgContext::eModeExecute));
    EXPECT_EQ(manager.RunInstance(context, MakeDlgObjID("off.dlog", "Begin"), true), -1);
    EXPECT_EQ(manager.GetInstanceCount(), 0);
    EXPECT_FALSE(manager.FindInstance(context->GetUniqueID()));
    DlgNodeCriteria exits;
    exits.AddClassID(DlgNodeExit::kClassID);
    EXPECT_EQ(manager.EvaluateToNode(context, Handle<Dlg>(), exits, MakeDlgObjID("off.dlog", "Begin"), DlgObjID::kNull,
                                     false),
              nullptr);
    manager.SetAllowEndlessLangAliasChain(true);
    EXPECT_FALSE(manager.AllowsEndlessLangAliasChain());
    for (Periodic* periodic = PeriodicList::GetFirst(); periodic; periodic = LinkedList<Periodic, 0>::GetNext(periodic))
        EXPECT_NE(periodic, static_cast<Periodic*>(&manager)) << "never updated";
}
INSTANTIATE_TEST_SUITE_P(Files, DlgVersionFileTest, ::testing::Values(0, 1, 2));

// Nodes that finish at once run in one process with begin and end notifications in chain order;
// the exit ends the instance in the same update; ids come from 1.
TEST_F(DlgRunTest, ChainRunsToItsExitInOneUpdate) {
    Chain({Node<DlgNodeStart>("Start"), Node<DlgNodeNotes>("Note"), Node<DlgNodeMarker>("Mark"),
           Node<DlgNodeExit>("End"), Node<DlgNodeMarker>("After")});
    const int32_t id = Run("Start");
    EXPECT_EQ(id, 1);
    EXPECT_EQ(mpManager->GetInstanceCount(), 1);
    EXPECT_EQ(Log(), "D+1;") << "nothing runs before the update";
    mpManager->FindInstance(id)->AddPostExitScriptCall(String("log = log .. 'post;'"));
    mpManager->FindInstance(id)->AddPostExitScriptCall(String());
    mpManager->Update();
    EXPECT_EQ(Log(), "b Start 0;e Start 1;b Note 0;e Note 1;b Mark 0;e Mark 1;b End 0;D-1;post;");
    EXPECT_EQ(mpManager->GetInstanceCount(), 0);
    EXPECT_EQ(Count("End"), 1);
    EXPECT_EQ(Count("After"), 0);
    EXPECT_EQ(Run("Start"), 2);
    mpManager->Update();
    EXPECT_EQ(Log(), "D+2;b Start 1;e Start 2;b Note 1;e Note 2;b Mark 1;e Mark 2;b End 1;D-2;")
        << "counts last across runs";
}

TEST_F(DlgRunTest, StartsThatFindNothingLeaveNothing) {
    auto* parallel = Node<DlgNodeParallel>("Par");
    DlgNodeParallel::PElement* element = Element(parallel, "Elem");
    element->mVisCond.mbDiesOff = true;
    Chain({Node<DlgNodeStart>("Start"), parallel});
    Chain({Node<ProbeNode>("Inside"), Node<DlgNodeMarker>("Inside2")}, element);

    EXPECT_EQ(Run("Nowhere"), -1);
    EXPECT_EQ(mpManager->RunInstanceFromChild(Context(), parallel->GetID(), MakeDlgObjID("run.dlog", "None"), false),
              -1);
    EXPECT_EQ(mpManager->RunInstance(Context(DlgContext::eModeExecute, "missing.dlog"), parallel->GetID(), false), -1);
    EXPECT_EQ(mpManager->GetInstanceCount(), 0);
    EXPECT_EQ(Log(), "");

    // From a child: its chain runs, and a dies-off child is used up.
    const int32_t id = mpManager->RunInstanceFromChild(Context(), parallel->GetID(), element->GetID(), false);
    ASSERT_NE(id, -1);
    mpManager->Update();
    EXPECT_EQ(Log(), "D+" + std::to_string(id) + ";b Inside 0;e Inside 1;b Inside2 0;e Inside2 1;D-" +
                         std::to_string(id) + ";");
    Ptr<DlgContext> probe = Context();
    Ptr<DlgNodeInstance> parallelInstance = parallel->CreateInstance(probe, Handle<Dlg>());
    Ptr<DlgChildInstance> childInstance = parallelInstance->CreateChildInstance(element->GetID());
    ASSERT_TRUE(childInstance);
    EXPECT_FALSE(childInstance->IsChildVisible(childInstance.Get())) << "the child died off";
    EXPECT_EQ(static_cast<DlgNodeInstanceParallel*>(parallelInstance.Get())->GetElementCount(), 0);
}

// A waiting node costs one cycle per update; a stop without now acts at the end of the next
// update; a stop after the node completes exits before the next node begins.
TEST_F(DlgRunTest, WaitingStoppingAndStoppingAfterANode) {
    auto* wait = Node<ProbeNode>("Wait");
    wait->mYields = 2;
    Chain({wait, Node<DlgNodeMarker>("Next")});
    const int32_t late = Run("Wait");
    mpManager->Update();
    EXPECT_EQ(mpManager->GetInstanceCount(), 1);
    mpManager->StopInstance(late, false, true);
    EXPECT_EQ(mpManager->GetInstanceCount(), 1) << "removed at the end of the next update";
    mpManager->Update();
    EXPECT_EQ(mpManager->GetInstanceCount(), 0);
    EXPECT_EQ(Log(), "D+" + std::to_string(late) + ";b Wait 0;D-" + std::to_string(late) + ";");
    EXPECT_EQ(Journal(), "cleanup;") << "the stop cleaned the waiting node up";

    const int32_t after = Run("Wait");
    Ptr<DlgInstance> instance = mpManager->FindInstance(after);
    instance->GetEndCallbacks().Add(new FunctionImpl(&OnInstanceEndCallback));
    mpManager->Update();
    mpManager->StopAfterNodeCompletes(after, true);
    EXPECT_TRUE(instance->GetStopAfterNodeSecondFlag());
    mpManager->Update();
    EXPECT_EQ(mpManager->GetInstanceCount(), 1);
    mpManager->Update();
    EXPECT_EQ(mpManager->GetInstanceCount(), 0);
    const std::string i = std::to_string(after);
    EXPECT_EQ(Log(), "D+" + i + ";b Wait 1;e Wait 2;D-" + i + ";E" + i + ";")
        << "Next never begins; the instance's own end callbacks come after the dialog end";
}

// Two jumps at each other: one cycle per jump, removed with the warning after 25; the dialog end
// is told, the instance's own end callbacks are not.
TEST_F(DlgRunTest, EndlessJumpsEndWithTheWarning) {
    Chain({Jump("Ping", DlgNodeJump::eJumpAndExecute, "Pong")});
    Chain({Jump("Pong", DlgNodeJump::eJumpAndExecute, "Ping")});
    const int32_t id = Run("Ping");
    mpManager->FindInstance(id)->GetEndCallbacks().Add(new FunctionImpl(&OnInstanceEndCallback));
    ConsoleCapture console;
    mpManager->Update();
    EXPECT_EQ(mpManager->GetInstanceCount(), 0);
    const std::string warning =
        "Warning, dialog instance " + std::to_string(id) +
        " appears to be in an infinite loop w/o a node that relinquishes control.  Terminating.";
    EXPECT_TRUE(console.Contains(warning.c_str()));
    EXPECT_EQ(Count("Ping"), 13);
    EXPECT_EQ(Count("Pong"), 12);
    const std::string log = Log();
    EXPECT_EQ(log.find("E" + std::to_string(id)), std::string::npos);
    EXPECT_NE(log.find("D-" + std::to_string(id)), std::string::npos);
}

// Scripts and callbacks that stop or start instances while the manager updates: stops wait for the
// end of the update, new instances step in the next one, and an end callback that stops its own
// instance again does not recurse.
TEST_F(DlgRunTest, StopsAndStartsDuringAnUpdate) {
    auto* stopper = Node<ProbeNode>("Stopper");
    auto* victim = Node<ProbeNode>("Victim");
    victim->mYields = 100;
    Chain({stopper, Node<DlgNodeMarker>("AfterStop")});
    Chain({victim});
    Chain({Node<DlgNodeMarker>("Fresh")});
    int32_t victimID = -1;
    int32_t freshID = -1;
    stopper->mOnUpdate = [&](DlgNodeInstance& self) {
        mpManager->StopInstance(victimID, true, true);
        mpManager->StopInstance(self.GetUniqueID(), true, true);
        freshID = Run("Fresh");
        EXPECT_EQ(mpManager->GetInstanceCount(), 3) << "stops wait for the end of the update";
    };
    victimID = Run("Victim");
    const int32_t stopperID = Run("Stopper");
    ExecuteScriptString(String("log = ''"));
    mpManager->Update();
    ASSERT_NE(freshID, -1);
    EXPECT_EQ(mpManager->GetInstanceCount(), 1);
    EXPECT_EQ(Log(), "b Victim 0;b Stopper 0;D+" + std::to_string(freshID) +
                         ";e Stopper 1;b AfterStop 0;e AfterStop 1;D-" + std::to_string(stopperID) + ";D-" +
                         std::to_string(victimID) + ";")
        << "the stopper's run finishes in its update, the victim's stop comes after";
    mpManager->Update();
    EXPECT_EQ(Log(), "b Fresh 0;e Fresh 1;D-" + std::to_string(freshID) + ";");

    // A dialog-end callback that stops everything again while its instance is being removed.
    static DlgManager* sManager = nullptr;
    sManager = mpManager;
    GetDlgEndCallbacks().Add(new FunctionImpl(+[](int32_t id) { sManager->StopInstance(id, true, true); }));
    Chain({Node<ProbeNode>("Hold")});
    static_cast<ProbeNode*>(mpDlg->FindNode(Symbol("Hold")))->mYields = 10;
    const int32_t held = Run("Hold");
    mpManager->Update();
    mpManager->StopInstance(held, true, false);
    EXPECT_EQ(mpManager->GetInstanceCount(), 0);
}

// Removing all scenes and a save game's load stop every instance; the game's pause and resume
// reach instances the scripts did not pause.
TEST_F(DlgRunTest, SceneRemovalLoadsAndPauses) {
    auto* wait = Node<ProbeNode>("Wait");
    wait->mYields = 1000;
    Chain({wait});
    Run("Wait");
    Run("Wait");
    mpManager->Update();
    RemoveAllScenes();
    EXPECT_EQ(mpManager->GetInstanceCount(), 0);
    Run("Wait");
    DlgServices::Get().ResetDlgManager();
    EXPECT_EQ(mpManager->GetInstanceCount(), 0);

    const int32_t game = Run("Wait");
    const int32_t script = Run("Wait");
    mpManager->Update();
    mpManager->PauseInstance(script);
    Journal().clear();
    GameEngine::SetSuspended(true);
    EXPECT_EQ(Journal(), "pause;") << "only the instance the scripts did not pause";
    mpManager->Update();
    EXPECT_EQ(static_cast<ProbeInstance*>(mpManager->FindInstance(game)->GetCurrentNodeInstance().Get())->mUpdates, 1)
        << "paused instances are skipped";
    GameEngine::SetSuspended(false);
    EXPECT_EQ(Journal(), "pause;resume;");
    EXPECT_TRUE(mpManager->FindInstance(script)->GetRuntimeFlag(Symbol("is_paused")));
    EXPECT_FALSE(mpManager->FindInstance(game)->GetRuntimeFlag(Symbol("is_paused")));
}

// ---- Instances and contexts ------------------------------------------------------------------------

TEST_F(DlgRunTest, CommandsReturnPointsAndTheNodeBudget) {
    Chain({Node<DlgNodeMarker>("A"), Node<DlgNodeMarker>("B"), Node<DlgNodeMarker>("C")});
    Chain({Node<DlgNodeMarker>("R1")});
    Chain({Node<DlgNodeMarker>("R2"), Node<DlgNodeMarker>("R3")});

    // A jump with two return points: the target chain, then each point's chain.
    Ptr<DlgInstance> instance(new DlgInstance(Context(), Handle<Dlg>(), MakeDlgObjID("run.dlog", "C")));
    DlgChainCommand* jump = instance->QueueCommand(DlgChainCommand::eJump, DlgChainCommand::kJumpPriority);
    jump->mpParameters->SetKeyValue(Symbol("jump to node id"), MakeDlgObjID("run.dlog", "B"));
    jump->mpParameters->SetKeyValue(Symbol("jump to node dlg"), Handle<Dlg>("run.dlog"));
    DCArray<DlgObjIDAndDlg> pending;
    pending.Add({MakeDlgObjID("run.dlog", "R1"), Handle<Dlg>("run.dlog")});
    pending.Add({MakeDlgObjID("run.dlog", "R2"), Handle<Dlg>("run.dlog")});
    jump->mpParameters->SetKeyValue(Symbol("pending nodes post jump"), pending);
    instance->Start();
    DlgCommandSnapshot snapshot = instance->SavePendingCommands();
    EXPECT_FALSE(instance->HandlePendingCommand(0)) << "a plain executor carries nothing out";
    EXPECT_TRUE(instance->HandlePendingCommand(DlgExecutor::kCarryOutJump));
    EXPECT_EQ(instance->GetFrontCommand(), nullptr);
    EXPECT_EQ(instance->Process(), DlgInstance::eFinished);
    EXPECT_EQ(Log(), "b B 0;e B 1;b C 0;e C 1;b R1 0;e R1 1;b R2 0;e R2 1;b R3 0;e R3 1;");

    // The snapshot gives the jump back whole, parameters included.
    instance->RestorePendingCommands(snapshot);
    ASSERT_NE(instance->GetFrontCommand(), nullptr);
    DCArray<DlgObjIDAndDlg> restored;
    EXPECT_TRUE(instance->GetFrontCommand()->mpParameters->GetKeyValue(Symbol("pending nodes post jump"), restored));
    EXPECT_EQ(restored.GetSize(), 2);

    // An exit queued after a jump of lower priority is carried out first and discards the jump.
    Ptr<DlgInstance> second(new DlgInstance(Context(), Handle<Dlg>(), MakeDlgObjID("run.dlog", "A")));
    second->Start();
    second->QueueCommand(DlgChainCommand::eJump, DlgChainCommand::kJumpPriority);
    second->QueueExitCommand(DlgChainCommand::kExitPriority);
    EXPECT_TRUE(second->HandlePendingCommand(DlgExecutor::kCarryOutJump | DlgExecutor::kCarryOutExit));
    EXPECT_EQ(second->GetFrontCommand(), nullptr);
    EXPECT_EQ(second->Process(), DlgInstance::eFinished);
    EXPECT_EQ(Log(), "") << "the exit released the node without running it";

    // A budget of 2 makes two node instances; the advance after that ends the chain.
    Ptr<DlgContext> evaluation = Context(DlgContext::eModeEvaluateVariant);
    evaluation->SetNodeCountRemaining(2);
    Ptr<DlgInstance> budget(new DlgInstance(evaluation, Handle<Dlg>(), MakeDlgObjID("run.dlog", "A")));
    budget->Start();
    EXPECT_EQ(budget->Process(), DlgInstance::eFinished);
    EXPECT_EQ(Count("A"), 1);
    EXPECT_EQ(Count("B"), 2) << "counted by the variant evaluation on top of the jump's run";
    EXPECT_EQ(Count("C"), 1) << "the budget stopped the run before C";
}

TEST_F(DlgRunTest, StateSetsAndCounts) {
    // Counts live in "all_dlg_state.prop" as a map every later context sees.
    Chain({Node<DlgNodeMarker>("A")});
    Run("A");
    mpManager->Update();
    Handle<PropertySet> state = GetOrCreateRuntimePropertySet(String("all_dlg_state.prop"));
    ASSERT_NE(state.Get(), nullptr);
    EXPECT_STREQ(state->GetKeyType(Symbol("id_execution_count_map"))->mpName, "Map<DlgObjID,int,DlgObjIDLess>");
    EXPECT_EQ(Count("A"), 1);

    // The counts go into a saved set and come back by their type's name.
    const std::string path = mTree.Path("saved_state.prop");
    ASSERT_TRUE(WritePropertySetFile(*state, path));
    PropertySet back;
    ASSERT_TRUE(ReadPropertySetFile(path, back));
    Map<DlgObjID, int32_t, DlgObjIDLess> counts;
    ASSERT_TRUE(back.GetKeyValue(Symbol("id_execution_count_map"), counts));
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts.begin()->first, MakeDlgObjID("run.dlog", "A"));
    EXPECT_EQ(counts.begin()->second, 1);

    // A state set of its own keeps its own counts; one that is no run-time set is reported.
    Handle<PropertySet> plainHandle(ObjectCache::Get()->AddObject(String("plain_state.prop"), new PropertySet(),
                                                                  GetTypeDescription<PropertySet>()));
    ConsoleCapture console;
    Ptr<DlgContext> own(new DlgContext(Handle<Dlg>("run.dlog"), DlgContext::eModeExecute, nullptr, &plainHandle));
    EXPECT_TRUE(console.Contains("is no run-time property set"));
    own->IncrementExecutionCount(MakeDlgObjID("run.dlog", "A").mID);
    EXPECT_EQ(own->GetExecutionCount(MakeDlgObjID("run.dlog", "A").mID), 1);
    EXPECT_EQ(Count("A"), 1);
    own->AddPostExitScriptCall(String("log = log .. 'post;'"));
    Ptr<DlgContext> copy(new DlgContext(*own, Handle<Dlg>()));
    EXPECT_EQ(copy->GetPostExitScriptCalls().size(), 1u) << "a run's copies share its runtime properties";
}

// ---- Node instances: visibility, stop requests, evaluations -----------------------------------------

TEST_F(DlgRunTest, HiddenNodesStopRequestsAndEvaluations) {
    auto* hidden = Node<DlgNodeMarker>("Hidden");
    hidden->mVisCond.mScriptVisCond = "  nil ";
    auto* once = Node<DlgNodeMarker>("Once");
    once->mVisCond.mbDiesOff = true;
    auto* halt = Node<ProbeNode>("Halt");
    halt->mYields = 1;
    halt->mOnUpdate = [](DlgNodeInstance& self) {
        if (self.GetMode() == DlgContext::eModeExecute) {
            self.RequestStop();
            self.QueueCommand(DlgChainCommand::eHalt, DlgChainCommand::kHaltPriority);
        }
    };
    Chain({Node<DlgNodeStart>("Start"), hidden, once, Node<DlgNodeNotes>("Note")});
    Chain({halt, Node<DlgNodeMarker>("NeverReached")});

    Run("Start");
    mpManager->Update();
    EXPECT_EQ(Log(), "D+1;b Start 0;e Start 1;b Once 0;e Once 1;b Note 0;e Note 1;D-1;")
        << "the hidden node is stepped over without notifications";
    Run("Start");
    mpManager->Update();
    EXPECT_EQ(Log(), "D+2;b Start 1;e Start 2;b Note 1;e Note 2;D-2;") << "Once died off";

    // Evaluations call nothing; only the variant counts.
    DlgExecutor executor;
    for (int32_t mode : {DlgContext::eModeEvaluate, DlgContext::eModeEvaluateVariant}) {
        const int32_t before = Count("Note");
        ASSERT_NE(executor.RunInstance(Context(mode), MakeDlgObjID("run.dlog", "Start"), true), -1);
        EXPECT_EQ(Count("Note"), before + (mode == DlgContext::eModeEvaluateVariant ? 1 : 0)) << mode;
    }
    EXPECT_EQ(Log(), "");

    // A stop request drops the node: the instance finishes without moving on.
    Run("Halt");
    mpManager->Update();
    mpManager->Update();
    EXPECT_EQ(mpManager->GetInstanceCount(), 0);
    EXPECT_EQ(Log(), "D+5;b Halt 0;D-5;");
    EXPECT_EQ(Journal(), "cleanup;");
}

// ---- Start, exit and jump ----------------------------------------------------------------------------

TEST_F(DlgRunTest, JumpTargetsAndBehaviours) {
    Dlg* other = AddDlg("other.dlog");
    DlgFolder* otherFolder = AddDlgFolder(*other, "Other");
    Chain({Node<DlgNodeMarker>("Far", other)}, nullptr, other, otherFolder);
    auto* hiddenTarget = Node<DlgNodeMarker>("HiddenTarget");
    hiddenTarget->mVisCond.mScriptVisCond = "return false";
    Chain({hiddenTarget, Node<DlgNodeMarker>("BehindTarget")});
    Chain({Node<DlgNodeMarker>("Target")});

    auto* toOther = Jump("ToOther", DlgNodeJump::eJumpAndExecute, "Far");
    toOther->mhJumpToDlg.SetObject(String("other.dlog"));
    auto* obey = Jump("Obey", DlgNodeJump::eJumpAndExecute, "HiddenTarget");
    obey->mVisibilityBehavior = DlgNodeJump::eObeyVisibility;
    auto* ignore = Jump("Ignore", DlgNodeJump::eJumpAndExecute, "HiddenTarget");
    ignore->mVisibilityBehavior = DlgNodeJump::eVisibilityReturn;
    Chain({toOther, Node<DlgNodeMarker>("AfterOther")});
    Chain({obey, Node<DlgNodeMarker>("AfterObey")});
    Chain({ignore, Node<DlgNodeMarker>("AfterIgnore")});
    Chain({Jump("Named", DlgNodeJump::eJumpAndExecute, "Target")});

    struct Case {
        const char* mStart;
        const char* mLog;
    };
    const Case cases[] = {
        // A carried-out jump replaces the jump node without its end.
        {"Named", "b Named 0;b Target 0;e Target 1;"},
        {"ToOther", "b ToOther 0;b Far 0;e Far 1;"},
        // A hidden target under obeyed visibility: the jump completes and its own next runs.
        {"Obey", "b Obey 0;e Obey 1;b AfterObey 0;e AfterObey 1;"},
        // Jumped to whatever it shows; the run then steps over the hidden node itself.
        {"Ignore", "b Ignore 0;b BehindTarget 0;e BehindTarget 1;"},
    };
    for (const Case& c : cases) {
        const int32_t id = Run(c.mStart);
        mpManager->Update();
        EXPECT_EQ(Log(), "D+" + std::to_string(id) + ";" + c.mLog + "D-" + std::to_string(id) + ";") << c.mStart;
    }
}

TEST_F(DlgRunTest, CallsReturnAndParentsResolve) {
    // A call runs the named chain in its own executor and comes back at its own next node.
    auto* call = Jump("Call", DlgNodeJump::eJumpExecuteAndReturn, "Aside");
    auto* slow = Node<ProbeNode>("Slow");
    slow->mYields = 1;
    Chain({Node<DlgNodeStart>("Start"), call, Node<DlgNodeExit>("End")});
    Chain({Node<DlgNodeMarker>("Aside"), slow, Jump("Back", DlgNodeJump::eReturn), Node<DlgNodeMarker>("Skipped")});
    const int32_t id = Run("Start");
    mpManager->Update();
    EXPECT_EQ(Log(), "D+1;b Start 0;e Start 1;b Call 0;b Aside 0;e Aside 1;b Slow 0;");
    Ptr<DlgNodeInstance> active = mpManager->FindInstance(id)->GetCurrentNodeInstance()->GetActiveNodeInstance();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->GetNode(), slow);
    mpManager->Update();
    EXPECT_EQ(Log(), "e Slow 1;b Back 0;e Call 1;b End 0;D-1;") << "the return ends the call, not the run";
    EXPECT_EQ(Count("Skipped"), 0);

    // Evaluations of jumps (a return, a call through to the return) look ahead without counting;
    // the variant counts.
    for (const char* jump : {"Back", "Call"}) {
        mpManager->Evaluate(Context(DlgContext::eModeEvaluate), MakeDlgObjID("run.dlog", jump), DlgObjID::kNull);
        EXPECT_EQ(Count("Back"), 1) << "from " << jump;
        EXPECT_EQ(Count("Call"), 1) << "from " << jump;
    }
    mpManager->Evaluate(Context(DlgContext::eModeEvaluateVariant), MakeDlgObjID("run.dlog", "Back"), DlgObjID::kNull);
    EXPECT_EQ(Count("Back"), 2);
    EXPECT_EQ(Log(), "") << "evaluations call nothing";

    // A return in an executor that carries out no returns is taken back by the jump itself.
    const std::string again = std::to_string(Run("Back"));
    mpManager->Update();
    mpManager->Update();
    EXPECT_EQ(Log(), "D+" + again + ";b Back 2;e Back 3;b Skipped 0;e Skipped 1;D-" + again + ";");

    // To the parent: inside an element's chain the parallel node; in a folder's chain nothing.
    auto* parallel = Node<DlgNodeParallel>("Par");
    DlgNodeParallel::PElement* element = Element(parallel, "Elem");
    Chain({parallel});
    auto* up = Jump("Up", DlgNodeJump::eJumpAndExecute);
    up->mJumpTargetClass = DlgNodeJump::eToParent;
    Chain({Node<DlgNodeMarker>("First"), up}, element);
    auto* nowhere = Jump("Nowhere", DlgNodeJump::eJumpAndExecute);
    nowhere->mJumpTargetClass = DlgNodeJump::eToParent;
    Chain({nowhere});
    for (const auto& [name, target] : {std::pair{"Up", "Par"}, std::pair{"Nowhere", ""}}) {
        Ptr<DlgNodeInstance> instance = mpDlg->FindNode(Symbol(name))->CreateInstance(Context(), Handle<Dlg>());
        ConsoleCapture console;
        const DlgObjID resolved = static_cast<DlgNodeInstanceJump*>(instance.Get())->ResolveTarget();
        EXPECT_EQ(resolved, *target ? MakeDlgObjID("run.dlog", target) : DlgObjID::kNull) << name;
        EXPECT_EQ(console.Contains("has no owning node"), !*target) << name;
    }

    // A jump with nothing to jump to waits (one line) until stopped.
    Chain({Jump("Lost", DlgNodeJump::eJumpAndExecute, "NoSuchNode"), Node<DlgNodeMarker>("NotReached")});
    ConsoleCapture console;
    const int32_t lost = Run("Lost");
    mpManager->Update();
    mpManager->Update();
    EXPECT_TRUE(console.Contains("has no target; waiting"));
    EXPECT_EQ(mpManager->GetInstanceCount(), 1);
    mpManager->StopInstance(lost, true, false);
    EXPECT_EQ(Count("NotReached"), 0);
}

TEST_F(DlgRunTest, ExitsByMode) {
    Chain({Node<DlgNodeExit>("End"), Node<DlgNodeMarker>("Past")});
    struct Case {
        int32_t mMode;
        int32_t mProcess; // the first process's answer
        int32_t mEndCount, mPastCount;
    };
    const Case cases[] = {
        {DlgContext::eModeExecute, DlgInstance::eYielded, 1, 0},
        {DlgContext::eModeEvaluate, DlgInstance::eYielded, 0, 0},
        {DlgContext::eModeEvaluateVariant, DlgInstance::eFinished, 1, 1},
    };
    for (const Case& c : cases) {
        Handle<PropertySet> state = GetOrCreateRuntimePropertySet(String("exit_state.prop"));
        state->ClearKeys(false);
        Ptr<DlgContext> context(new DlgContext(Handle<Dlg>("run.dlog"), c.mMode, nullptr, &state));
        Ptr<DlgInstance> instance(new DlgInstance(context, Handle<Dlg>(), MakeDlgObjID("run.dlog", "End")));
        instance->Start();
        EXPECT_EQ(instance->Process(), c.mProcess) << c.mMode;
        EXPECT_EQ(instance->Process(), c.mProcess) << "an exit queues once: " << c.mMode;
        EXPECT_EQ(context->GetExecutionCount(MakeDlgObjID("run.dlog", "End").mID), c.mEndCount) << c.mMode;
        EXPECT_EQ(context->GetExecutionCount(MakeDlgObjID("run.dlog", "Past").mID), c.mPastCount) << c.mMode;
        int32_t exits = 0;
        DlgCommandSnapshot snapshot = instance->SavePendingCommands();
        for (const DlgChainCommand& command : snapshot.mCommands)
            exits += command.mKind == DlgChainCommand::eExit && command.mPriority == 1000;
        EXPECT_EQ(exits, c.mMode == DlgContext::eModeExecute ? 1 : 0) << c.mMode;
    }
}

// ---- Parallel nodes --------------------------------------------------------------------------------

TEST_F(DlgRunTest, ParallelsWaitForTheirLongestChain) {
    auto* empty = Node<DlgNodeParallel>("Empty");
    auto* hiddenOnly = Node<DlgNodeParallel>("HiddenOnly");
    Element(hiddenOnly, "Hidden")->mVisCond.mScriptVisCond = "false";
    auto* both = Node<DlgNodeParallel>("Both");
    auto* shortWait = Node<ProbeNode>("Short");
    auto* longWait = Node<ProbeNode>("Long");
    longWait->mYields = 2;
    Chain({Node<DlgNodeMarker>("Left"), shortWait}, Element(both, "L"));
    Chain({longWait}, Element(both, "R"));
    Chain({Node<DlgNodeMarker>("Fast")}, Element(both, "Quick"));
    Chain({empty, hiddenOnly, both, Node<DlgNodeMarker>("After")});

    Run("Empty");
    mpManager->Update();
    EXPECT_EQ(Log(), "D+1;b Empty 0;") << "no elements: the first update yields";
    mpManager->Update();
    EXPECT_EQ(Log(), "e Empty 1;b HiddenOnly 0;");
    mpManager->Update();
    EXPECT_EQ(Log(), "e HiddenOnly 1;b Both 0;b Left 0;e Left 1;b Short 0;e Short 1;b Long 0;b Fast 0;e Fast 1;");
    Ptr<DlgInstance> inner = mpManager->FindInstance(1)->GetInnermostInstance();
    EXPECT_NE(inner.Get(), mpManager->FindInstance(1).Get()) << "the first element's run";
    mpManager->Update();
    EXPECT_EQ(Log(), "");
    mpManager->Update();
    EXPECT_EQ(Log(), "e Long 1;e Both 1;b After 0;e After 1;D-1;");
    EXPECT_EQ(Count("Both"), 1);

    // A stop reaches the inner runs of every element.
    Run("Both");
    mpManager->Update();
    Journal().clear();
    mpManager->StopInstance(2, true, false);
    EXPECT_EQ(Journal(), "cleanup;");
    EXPECT_EQ(mpManager->GetInstanceCount(), 0);
}

// Parallels whose elements lead back into the parallel: at once (each element's chain starts at the
// node itself) or a level a frame (a waiting node, then the parallel again). Each nest is cut: the
// run ends, with one error line naming the graph, its bytes escaped, and the next run is whole.
TEST_F(DlgRunTest, ChainsLeadingBackIntoTheirRunnerEnd) {
    struct Case {
        const char* mStart;
        int32_t mUpdates;
    };
    Dlg* ring = AddDlg("ring\x7f.dlog");
    DlgFolder* folder = AddDlgFolder(*ring, "Main");
    auto* atOnce = Node<DlgNodeParallel>("AtOnce", ring);
    Element(atOnce, "A")->mLink.mDlgObjID = atOnce->GetID();
    Element(atOnce, "B")->mLink.mDlgObjID = atOnce->GetID();
    auto* perFrame = Node<DlgNodeParallel>("PerFrame", ring);
    auto* wait = Node<ProbeNode>("Wait", ring);
    wait->mYields = 1;
    Chain({wait}, Element(perFrame, "C"), ring);
    wait->mNext.mDlgObjID = perFrame->GetID();
    // An organizer nests the same way: a looping sequence whose element's chain is the sequence.
    auto* sequence = Node<DlgNodeSequence>("Sequence", ring);
    sequence->mLifetimeMode = DlgNodeSequence::eLooping;
    auto* element = new DlgNodeSequence::Element();
    element->mDlgObjID = MakeDlgObjID("ring\x7f.dlog", "D");
    element->mLink.mDlgObjID = sequence->GetID();
    sequence->mElements.AddChild(element);
    Chain({sequence}, nullptr, ring, folder);
    Chain({atOnce}, nullptr, ring, folder);
    Chain({perFrame}, nullptr, ring, folder);
    Chain({Node<DlgNodeMarker>("Calm"), Node<DlgNodeExit>("Out")});

    const Case cases[] = {{"AtOnce", 1}, {"PerFrame", 1000}, {"Sequence", 1}};
    for (const Case& c : cases) {
        ConsoleCapture console;
        const int32_t id = mpManager->RunInstance(Context(DlgContext::eModeExecute, "ring\x7f.dlog"),
                                                  MakeDlgObjID("ring\x7f.dlog", c.mStart), false);
        ASSERT_NE(id, -1) << c.mStart;
        for (int32_t update = 0; update < c.mUpdates && mpManager->GetInstanceCount() > 0; ++update)
            mpManager->Update();
        EXPECT_EQ(mpManager->GetInstanceCount(), 0) << c.mStart;
        int32_t lines = 0;
        for (const CapturedLine& line : console.Lines())
            lines += line.mText.find("nested deeper") != std::string::npos ? 1 : 0;
        EXPECT_EQ(lines, 1) << c.mStart;
        const CapturedLine* line = console.Find("nested deeper");
        ASSERT_NE(line, nullptr) << c.mStart;
        EXPECT_EQ(line->mText.rfind("dialog \"ring\\x7f.dlog\": runs nested deeper than 64", 0), 0u) << line->mText;
        EXPECT_EQ(line->mLevel, kConsoleLevelError);
        EXPECT_STREQ(line->mpCategory, kConsoleCategoryDlgSystem);
    }
    Log();
    ConsoleCapture console;
    Run("Calm");
    mpManager->Update();
    EXPECT_EQ(mpManager->GetInstanceCount(), 0);
    EXPECT_NE(Log().find("b Calm 0;e Calm 1;b Out 0;"), std::string::npos);
    EXPECT_TRUE(console.Lines().empty());
}

// ---- Registry ----------------------------------------------------------------------------------------

TEST_F(DlgRunTest, KindsRegisterWithFactoriesAndPrototypes) {
    struct Case {
        int32_t mClassID;
        const char* mType;
        int32_t mChainContext;
    };
    const Case cases[] = {{5, "DlgNodeExit", 2},   {7, "DlgNodeJump", 1},      {11, "DlgNodeStart", 1},
                          {14, "DlgNodeNotes", 1}, {16, "DlgNodeParallel", 1}, {17, "DlgNodeMarker", 2}};
    for (const Case& c : cases) {
        DlgNodeClassInfo* info = DlgClassRegistry::GetNodeClassInfo(c.mClassID);
        ASSERT_NE(info->mpFactory, nullptr) << c.mType;
        ASSERT_NE(info->mpPrototype, nullptr) << c.mType;
        EXPECT_EQ(info->mpPrototype->GetTypeDescription(), FindTypeDescription(Symbol(c.mType))) << c.mType;
        EXPECT_EQ(info->mpPrototype->mChainContextTypeID, c.mChainContext) << c.mType;
        EXPECT_EQ(info->mpPrototype->GetClassInfo(), info) << c.mType;
    }
    DlgChildClassInfo* element = DlgClassRegistry::GetChildClassInfo(107);
    ASSERT_NE(element->mpPrototype, nullptr);
    EXPECT_EQ(element->mpPrototype->GetClassInfo(), element);
    EXPECT_EQ(element->mpPrototype->GetLabel(), String("Element:"));
    DlgFolderChild folderChild;
    EXPECT_EQ(folderChild.GetClassInfo(), nullptr);
}

// The graph's collect and checksum operations reach its nodes, its folders and their children.
TEST_F(DlgRunTest, CollectAndChecksumReachNodesFoldersAndChildren) {
    auto* parallel = Node<DlgNodeParallel>("Par");
    Element(parallel, "E1");
    Element(parallel, "E2");
    Chain({Node<DlgNodeStart>("Start"), parallel, Node<DlgNodeMarker>("M1")});
    Chain({Node<DlgNodeMarker>("M2")});
    TypeDescription* dlgType = GetTypeDescription<Dlg>();
    struct Case {
        TypeDescription* mWanted;
        int32_t mCount;
    };
    const Case cases[] = {{GetTypeDescription<DlgNodeParallel::PElement>(), 2},
                          {GetTypeDescription<DlgFolderChild>(), 2},
                          {GetTypeDescription<DlgNodeMarker>(), 2},
                          {GetTypeDescription<DlgFolder>(), 1}};
    for (const Case& c : cases) {
        MetaCollectTypedData data;
        data.mpWanted = c.mWanted;
        EXPECT_EQ(PerformMetaOperation(mpDlg, dlgType, nullptr, eMetaOpCollectTyped, &data), eOpDone);
        EXPECT_EQ(data.mObjects.mCount, c.mCount) << c.mWanted->mpName;
    }
    auto checksum = [&] {
        MetaStateChecksumData data;
        EXPECT_EQ(PerformMetaOperation(mpDlg, dlgType, nullptr, eMetaOpStateChecksum, &data), eOpDone);
        return data.mCrc;
    };
    const uint32_t before = checksum();
    EXPECT_EQ(checksum(), before);
    mpDlg->FindNode(Symbol("M2"))->mName = Symbol("Renamed");
    const uint32_t renamedNode = checksum();
    EXPECT_NE(renamedNode, before);
    parallel->mPElements.GetChild(1)->mName = Symbol("Renamed");
    EXPECT_NE(checksum(), renamedNode) << "the node's child set reaches its children";
}

// ---- Criteria, visitors, evaluations, downstream visibility ----------------------------------------

// A node of any class id and flags, passing on like a marker.
class KindNode : public DlgNode {
public:
    KindNode(int32_t classID, uint32_t flags) : mClassID(classID), mFlags2(flags) {}
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return mClassID; }
    uint32_t GetClassFlags() const override { return mFlags2; }
    const char* GetClassName() const override { return "Kind"; }
    TypeDescription* GetTypeDescription() const override { return ::GetTypeDescription<DlgNode>(); }

    int32_t mClassID;
    uint32_t mFlags2;
};

// Stands in for a choices node: class 1, children in a set, passing on; its child instances are plain.
class FakeChoices : public KindNode {
public:
    FakeChoices() : KindNode(1, 0x61) { AddChildSet(Symbol("choices"), &mChoices); }
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetChildSets(std::vector<DlgChildSet*>& sets) override {
        sets.push_back(&mChoices);
        return int32_t(sets.size());
    }

    DlgNodeParallel::DlgChildSetElement mChoices;
};

class KindInstance : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void Accept(DlgContextVisitor* visitor) override {
        if (visitor)
            visitor->VisitChoices(this);
    }
    int32_t Update() override { return PassThrough(); }
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& childID) override {
        if (!dynamic_cast<FakeChoices*>(GetNode()))
            return Ptr<DlgChildInstance>();
        Ptr<DlgChildInstance> child(new DlgChildInstance(Ptr<DlgContext>(this), Handle<Dlg>(), GetNode(), childID));
        child->RegisterDiedOffKey();
        return child;
    }
};

Ptr<DlgNodeInstance> KindNode::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new KindInstance(parent, dlg, this));
    instance->Reset();
    return instance;
}
Ptr<DlgNodeInstance> FakeChoices::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    return KindNode::CreateInstance(parent, dlg);
}

TEST_F(DlgRunTest, CriteriaTable) {
    using C = DlgNodeCriteria;
    KindNode exchange(4, 0x51), jump(7, 0x02), choices(1, 0x61);
    DlgNodeJump transparent;
    transparent.mChoiceTransparency = 1;
    const DlgNode* nodes[] = {&exchange, &jump, &choices, &transparent};
    struct Case {
        int32_t mTest, mDefault, mCriteriaThreshold;
        std::vector<int32_t> mIDs;
        uint32_t mFlags;
        int32_t mFlagsThreshold;
        const char* mExpected; // exchange, jump, choices, transparent jump
    };
    const Case cases[] = {
        {C::eRequired, C::eDefaultToNotPass, C::eAny, {}, 0, C::eAny, "0000"},
        {C::eRequired, C::eDefaultToPass, C::eAny, {}, 0, C::eAny, "1111"},
        {C::eRequired, C::eDefaultToPass, C::eAll, {4}, 0, C::eAny, "1000"},
        {C::eRequired, C::eDefaultToPass, C::eAll, {}, 0, C::eAny, "1111"},
        {C::eRequired, C::eDefaultToNotPass, C::eAny, {4}, 0, C::eAny, "1000"},
        {C::eRequired, C::eDefaultToNotPass, C::eAll, {1}, 0x40, C::eAll, "0010"},
        {C::eRequired, C::eDefaultToNotPass, C::eAll, {}, 0, C::eAny, "0000"},
        {C::eRequired, C::eDefaultToNotPass, C::eAny, {7}, 0, C::eAny, "0101"},
        {C::eRequired, C::eDefaultToNotPassUnlessTransparent, C::eAny, {7}, 0, C::eAny, "0100"},
        {C::eRequired, C::eDefaultToNotPassUnlessTransparent, C::eAll, {7}, 0x02, C::eAny, "0100"},
        {C::eForbidden, C::eDefaultToPass, C::eAny, {4}, 0, C::eAny, "0111"},
        {C::eForbidden, C::eDefaultToPass, C::eAll, {}, 0, C::eAny, "1111"},
        {C::eForbidden, C::eDefaultToPass, C::eAll, {4}, 0x02, C::eAny, "1111"},
        {C::eForbidden, C::eDefaultToNotPass, C::eAny, {4}, 0, C::eAny, "0111"},
        {C::eForbidden, C::eDefaultToNotPass, C::eAny, {}, 0, C::eAny, "0000"},
        {C::eForbidden, C::eDefaultToNotPass, C::eAll, {4}, 0x10, C::eAny, "0111"},
        {C::eForbidden, C::eDefaultToNotPassUnlessTransparent, C::eAny, {}, 0, C::eAny, "0000"},
        {C::eForbidden, C::eDefaultToNotPassUnlessTransparent, C::eAll, {}, 0, C::eAny, "0000"},
        {C::eRequired, C::eDefaultToPass, 3, {4}, 0, C::eAny, "1111"},
        {C::eRequired, C::eDefaultToNotPass, 3, {4}, 0, C::eAny, "0000"},
        {C::eRequired, C::eDefaultToNotPass, C::eAny, {}, 0x03, 3, "0000"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        DlgNodeCriteria criteria;
        criteria.mTestType.mVal = c.mTest;
        criteria.mDefaultResult.mVal = c.mDefault;
        criteria.mCriteriaThreshold.mVal = c.mCriteriaThreshold;
        criteria.mFlagsThreshold.mVal = c.mFlagsThreshold;
        criteria.mClassFlags.mFlags = int32_t(c.mFlags);
        for (int32_t id : c.mIDs)
            criteria.AddClassID(id);
        std::string got;
        for (const DlgNode* node : nodes)
            got += criteria.Test(node) ? '1' : '0';
        EXPECT_EQ(got, c.mExpected) << "row " << i;
    }
    EXPECT_FALSE(DlgNodeCriteria().Test(nullptr));

    // Text forms of the enums: names both ways, unknown names refused with a line.
    DlgNodeCriteria::EnumThresholdT threshold;
    threshold.mVal = DlgNodeCriteria::eAll;
    String text;
    TypeDescription* type = GetTypeDescription<DlgNodeCriteria::EnumThresholdT>();
    PerformMetaOperation(&threshold, type, nullptr, eMetaOpToString, &text);
    EXPECT_EQ(text, String("eAll"));
    const String name("eForbidden");
    DlgNodeCriteria::EnumTestT test;
    test.mVal = 0;
    EXPECT_NE(PerformMetaOperation(&test, GetTypeDescription<DlgNodeCriteria::EnumTestT>(), nullptr, eMetaOpFromString,
                                   const_cast<String*>(&name)),
              eOpFailed);
    EXPECT_EQ(test.mVal, DlgNodeCriteria::eForbidden);
    ConsoleCapture console;
    const String unknown("eSometimes");
    EXPECT_EQ(PerformMetaOperation(&test, GetTypeDescription<DlgNodeCriteria::EnumTestT>(), nullptr, eMetaOpFromString,
                                   const_cast<String*>(&unknown)),
              eOpFailed);
    EXPECT_FALSE(console.Lines().empty());
}

// Each run-time object hands itself to its own visit.
class KindRecorder : public DlgContextVisitor {
public:
    void VisitInstance(DlgInstance*) override { mSeen += "instance;"; }
    void VisitStart(DlgNodeInstance*) override { mSeen += "start;"; }
    void VisitNotes(DlgNodeInstance*) override { mSeen += "notes;"; }
    void VisitMarker(DlgNodeInstance*) override { mSeen += "marker;"; }
    void VisitJump(DlgNodeInstance*) override { mSeen += "jump;"; }
    void VisitParallel(DlgNodeInstance*) override { mSeen += "parallel;"; }
    void VisitChildInstance(DlgChildInstance*) override { mSeen += "child;"; }
    void VisitNodeInstance(DlgNodeInstance*) override { mSeen += "other;"; }
    std::string mSeen;
};

std::vector<int32_t>& CallbackIDs() {
    static std::vector<int32_t> sIDs;
    return sIDs;
}
void OnVisited(DlgNodeAndInstanceID visited) { CallbackIDs().push_back(visited.mpNode ? visited.mInstanceID : -2); }

TEST_F(DlgRunTest, VisitorsSeeEachKind) {
    auto* parallel = Node<DlgNodeParallel>("Par");
    DlgNodeParallel::PElement* element = Element(parallel, "Elem");
    Chain({Node<DlgNodeMarker>("InElement")}, element);
    Chain({Node<DlgNodeStart>("Start"), Node<DlgNodeNotes>("Note"), Node<ProbeNode>("Probe"),
           Jump("Back", DlgNodeJump::eReturn), parallel, Node<DlgNodeExit>("End")});
    auto* recorder = new KindRecorder();
    Ptr<DlgContextVisitor> hold(recorder);
    Ptr<DlgContext> context = Context();
    context->AddVisitor(recorder);
    Ptr<DlgContextVisitor> callbacks = DlgVisitorNodeCallback::Factory().Create();
    static_cast<DlgVisitorNodeCallback*>(callbacks.Get())->AddCallback(new FunctionImpl(&OnVisited));
    context->AddVisitor(callbacks.Get());
    CallbackIDs().clear();
    DlgExecutor executor;
    const int32_t id = executor.RunInstance(context, MakeDlgObjID("run.dlog", "Start"), true);
    for (int32_t i = 0; i < 4 && executor.GetInstanceCount() > 0; ++i)
        executor.Update();
    // The probe kind accepts nothing; an exit's visit not replaced reaches the node-instance visit.
    EXPECT_EQ(recorder->mSeen, "instance;start;notes;jump;parallel;instance;marker;other;");
    EXPECT_EQ(callbacks->mVisitCount, 8);
    EXPECT_EQ(CallbackIDs(), std::vector<int32_t>(6, id)) << "every node instance, with the run's id";

    recorder->mSeen.clear();
    Ptr<DlgContext> fromChild = Context();
    fromChild->AddVisitor(recorder);
    executor.RunInstanceFromChild(fromChild, parallel->GetID(), element->GetID(), true);
    EXPECT_EQ(recorder->mSeen, "child;instance;marker;");
}

TEST_F(DlgRunTest, EvaluationsFindCollectAndLeaveTheRunAlone) {
    Chain({Node<DlgNodeStart>("Start"), Node<DlgNodeMarker>("M1"), Node<DlgNodeNotes>("Note"),
           Node<DlgNodeMarker>("M2"), Node<DlgNodeExit>("End"), Node<DlgNodeMarker>("M3")});
    DlgNodeCriteria markers;
    markers.AddClassID(DlgNodeMarker::kClassID);
    Ptr<DlgContext> context = Context();
    DlgChainCommand* pending = context->QueueCommand(DlgChainCommand::eJump, DlgChainCommand::kJumpPriority);
    pending->mpParameters->SetKeyValue(Symbol("jump to node id"), MakeDlgObjID("run.dlog", "M2"));
    const int32_t flags = mpManager->mModeFlags;
    const int32_t instances = mpManager->GetInstanceCount();
    Handle<Dlg> foundDlg;
    DlgNode* found = mpManager->EvaluateToNode(context, Handle<Dlg>(), markers, MakeDlgObjID("run.dlog", "Start"),
                                               DlgObjID::kNull, false, &foundDlg);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mName, Symbol("M1"));
    EXPECT_EQ(foundDlg.Get(), mpDlg);
    ASSERT_NE(context->GetFrontCommand(), nullptr);
    DlgObjID kept;
    EXPECT_TRUE(context->GetFrontCommand()->mpParameters->GetKeyValue(Symbol("jump to node id"), kept));
    EXPECT_EQ(kept, MakeDlgObjID("run.dlog", "M2")) << "the pending jump kept its parameters";
    context->PopFrontCommand();
    EXPECT_EQ(context->GetFrontCommand(), nullptr) << "nothing added (the finder's halt went)";
    EXPECT_EQ(mpManager->mModeFlags, flags);
    EXPECT_EQ(mpManager->GetInstanceCount(), instances);
    EXPECT_EQ(Log(), "") << "no dialog or node callbacks";
    EXPECT_EQ(Count("Start"), 0) << "mode 2 counts nothing";

    // Collected in order; evaluation-only stops at the exit, the variant runs past it and counts.
    for (bool variant : {false, true}) {
        std::vector<DlgObjIDAndDlg> all;
        mpManager->CollectNodes(all, Context(), Handle<Dlg>(), markers, MakeDlgObjID("run.dlog", "Start"),
                                DlgObjID::kNull, variant);
        std::vector<DlgObjID> ids;
        for (const DlgObjIDAndDlg& entry : all)
            ids.push_back(entry.mID);
        std::vector<DlgObjID> expected = {MakeDlgObjID("run.dlog", "M1"), MakeDlgObjID("run.dlog", "M2")};
        if (variant)
            expected.push_back(MakeDlgObjID("run.dlog", "M3"));
        EXPECT_EQ(ids, expected) << variant;
    }
    EXPECT_EQ(Count("Start"), 1) << "mode 3 counts";
    EXPECT_EQ(Count("M3"), 1);
    DlgNode* byName =
        mpManager->EvaluateFromNodeName(Context(), Handle<Dlg>(), markers, Symbol("Note"), false, &foundDlg);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->mName, Symbol("M2"));
    EXPECT_EQ(mpManager->EvaluateFromNodeName(Context(), Handle<Dlg>(), markers, Symbol("Nope"), false), nullptr);
}

TEST_F(DlgRunTest, LeadsToUnplayedNodeByDepthAndVisits) {
    // Start > C1; C1's first choice leads to a played marker, its second to C2, whose choice leads to
    // an unplayed one.
    auto* c1 = Node<FakeChoices>("C1");
    auto* c2 = Node<FakeChoices>("C2");
    auto choice = [&](FakeChoices* owner, const std::string& name) {
        auto* child = new DlgNodeParallel::PElement();
        child->mDlgObjID = MakeDlgObjID("run.dlog", name);
        owner->mChoices.AddChild(child);
        return child;
    };
    DlgNodeParallel::PElement* c1a = choice(c1, "c1a");
    DlgNodeParallel::PElement* c1b = choice(c1, "c1b");
    DlgNodeParallel::PElement* c2a = choice(c2, "c2a");
    Chain({Node<DlgNodeStart>("Start"), c1});
    Chain({Node<DlgNodeMarker>("Played")}, c1a);
    Chain({c2}, c1b);
    Chain({Node<DlgNodeMarker>("Unplayed")}, c2a);
    Context()->IncrementExecutionCount(MakeDlgObjID("run.dlog", "Played").mID);
    DlgNodeCriteria markers;
    markers.AddClassID(DlgNodeMarker::kClassID);
    const DlgObjID start = MakeDlgObjID("run.dlog", "Start");
    for (const auto& [depth, expected] : {std::pair{-1, false}, {0, false}, {1, false}, {2, true}})
        EXPECT_EQ(
            mpManager->LeadsToUnplayedNode(Context(), Handle<Dlg>(), markers, start, DlgObjID::kNull, depth, true),
            expected)
            << depth;
    EXPECT_TRUE(mpManager->LeadsToUnplayedNode(Context(), Handle<Dlg>(), markers, c2->GetID(), c2a->GetID(), 0, true));

    // A choice whose chain jumps back to its own choices node: with skipping, the node is looked
    // through once; without, once per level.
    auto* c3 = Node<FakeChoices>("C3");
    DlgNodeParallel::PElement* loop = choice(c3, "loop");
    loop->mVisCond.mScriptVisCond = "tested = tested + 1 return true";
    Chain({Node<DlgNodeStart>("Start3"), c3});
    Chain({Jump("Again", DlgNodeJump::eJumpAndExecute, "C3")}, loop);
    for (const auto& [skip, tests] : {std::pair{true, 1}, std::pair{false, 3}}) {
        ExecuteScriptString(String("tested = 0"));
        EXPECT_FALSE(mpManager->LeadsToUnplayedNode(Context(), Handle<Dlg>(), markers,
                                                    MakeDlgObjID("run.dlog", "Start3"), DlgObjID::kNull, 3, skip));
        DCArray<String> results = ExecuteScriptString(String("return tested"));
        ASSERT_EQ(results.GetSize(), 1);
        EXPECT_STREQ(results[0].c_str(), std::to_string(tests).c_str()) << skip;
    }
}

TEST_F(DlgRunTest, DownstreamVisibility) {
    auto downstream = [&](const std::string& name, int32_t budget) {
        auto* node = Node<DlgNodeMarker>(name);
        node->mVisCond.mDownstreamVisCond.mNodeTypeFlags.Set(1u << (DlgNodeNotes::kClassID - 1));
        node->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals = budget;
        return node;
    };
    Chain({downstream("Reaches", -999), Node<DlgNodeMarker>("Between"), Node<DlgNodeNotes>("Note")});
    Chain({downstream("Misses", -999), Node<DlgNodeMarker>("Other")});
    Chain({downstream("Short", 1), Node<DlgNodeMarker>("Step"), Node<DlgNodeNotes>("Far")});
    Chain({downstream("Budget2", 2), Node<DlgNodeMarker>("Step2"), Node<DlgNodeNotes>("Near")});
    Chain({downstream("Loop", -999), Jump("LoopBack", DlgNodeJump::eJumpAndExecute, "Loop")});
    auto visible = [&](const char* name) {
        Ptr<DlgNodeInstance> instance = mpDlg->FindNode(Symbol(name))->CreateInstance(Context(), Handle<Dlg>());
        return instance->IsNodeVisible(instance.Get());
    };
    EXPECT_TRUE(visible("Reaches"));
    EXPECT_FALSE(visible("Misses"));
    EXPECT_FALSE(visible("Short")) << "the budget ends the walk first";
    EXPECT_TRUE(visible("Budget2"));
    ConsoleCapture console;
    EXPECT_FALSE(visible("Loop")) << "a loop through a jump answers";
    EXPECT_TRUE(console.Contains("evaluation nested deeper than 8"));

    // Instance ids: an evaluation query runs a copy of its context, which keeps the context's id;
    // a downstream walk makes a context of its own, which takes the manager's next id.
    DlgNodeCriteria notes;
    notes.AddClassID(DlgNodeNotes::kClassID);
    Ptr<DlgContext> asking = Context();
    ASSERT_NE(mpManager->EvaluateToNode(asking, Handle<Dlg>(), notes, MakeDlgObjID("run.dlog", "Between"),
                                        DlgObjID::kNull, false),
              nullptr);
    EXPECT_EQ(Context()->GetUniqueID(), asking->GetUniqueID() + 1) << "the query took no id";
    Ptr<DlgNodeInstance> reaches = mpDlg->FindNode(Symbol("Reaches"))->CreateInstance(asking, Handle<Dlg>());
    const int32_t before = Context()->GetUniqueID();
    EXPECT_TRUE(reaches->IsNodeVisible(reaches.Get()));
    EXPECT_EQ(Context()->GetUniqueID(), before + 2) << "the walk took one id";

    // Every test runs: the script after a dies-off failure.
    auto* diesOff = Node<DlgNodeMarker>("DiesOff");
    diesOff->mVisCond.mbDiesOff = true;
    diesOff->mVisCond.mScriptVisCond = "ran = (ran or 0) + 1 return true";
    Chain({diesOff});
    Ptr<DlgNodeInstance> used = diesOff->CreateInstance(Context(), Handle<Dlg>());
    used->MarkDiedOff(diesOff, used.Get());
    EXPECT_FALSE(visible("DiesOff"));
    DCArray<String> ran = ExecuteScriptString(String("return ran"));
    ASSERT_EQ(ran.GetSize(), 1);
    EXPECT_STREQ(ran[0].c_str(), "1");
}

// A ring whose every node looks downstream for a kind that is nowhere nests evaluations that would
// grow exponentially up to the depth cap: one query stops at its budget (64 visits a node of the
// graph), answers as a failed one and names the graph once; the next query has a budget of its own.
TEST_F(DlgRunTest, NestedEvaluationsStopAtTheirBudget) {
    std::vector<DlgNode*> ring;
    for (const char* name : {"R1", "R2", "R3", "R4"})
        ring.push_back(SearchingMarker(name));
    Chain(ring);
    ring.back()->mNext.mDlgObjID = ring.front()->GetID();
    int32_t testsRun = 0;
    EXPECT_EQ(EvaluatePastTheBudget("run.dlog", ring.front()->GetID(), testsRun),
              "dialog \"run.dlog\": evaluation past its budget of 256 node visits; answered as finding nothing");
    EXPECT_LE(testsRun, 2 * 256) << "one visibility test a visit, and the budget's visits";

    DlgNodeCriteria exits;
    exits.AddClassID(DlgNodeExit::kClassID);
    Chain({Node<DlgNodeMarker>("Calm"), Node<DlgNodeExit>("Out")});
    ConsoleCapture console;
    DlgNode* out = mpManager->EvaluateToNode(Context(DlgContext::eModeEvaluate), Handle<Dlg>(), exits,
                                             MakeDlgObjID("run.dlog", "Calm"), DlgObjID::kNull, false);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->mName, Symbol("Out"));
    EXPECT_TRUE(console.Empty());
}

// A hub of two nodes jumps into a topics graph of a few hundred nodes: choices three wide and four
// levels deep, each choice's chain a note, a marker and the next level's choices. Whether the hub
// leads to an unplayed marker walks far more of the topics graph than the hub's size would pay for;
// the query pays for each graph it enters, so it answers as a walk without any budget would (an
// unplayed marker is found when its level is within the depth) and says nothing. The graphs are told
// apart as loaded, not by their stored names: a copied graph file keeps its name, and names may be
// empty.
TEST_F(DlgRunTest, QueriesIntoALargerGraphAnswerInFull) {
    constexpr int32_t kWidth = 3;
    constexpr int32_t kLevels = 4;
    Dlg* topics = AddDlg("topics.dlog");
    DlgFolder* topicsFolder = AddDlgFolder(*topics, "Topics");
    std::vector<std::vector<std::string>> markers(kLevels + 1); // by level, in the walk's order
    int32_t made = 0;
    std::function<DlgNode*(int32_t)> choices = [&](int32_t level) -> DlgNode* {
        auto* node = Node<DlgNodeChoices>("Choices " + std::to_string(++made), topics);
        for (int32_t i = 0; i < kWidth; ++i) {
            const std::string tag = std::to_string(++made);
            auto* choice = new DlgChoice();
            choice->mDlgObjID = MakeDlgObjID("topics.dlog", "Choice " + tag);
            node->mChoices.AddChild(choice);
            markers[size_t(level)].push_back("Marker " + tag);
            std::vector<DlgNode*> chain = {Node<DlgNodeNotes>("Note " + tag, topics),
                                           Node<DlgNodeMarker>("Marker " + tag, topics)};
            if (level < kLevels)
                chain.push_back(choices(level + 1));
            Chain(chain, choice, topics);
        }
        return node;
    };
    Chain({choices(1)}, nullptr, topics, topicsFolder);
    ASSERT_GE(topics->GetNodeCount(), 250);
    DlgNodeJump* enter = Jump("Enter", DlgNodeJump::eJumpAndExecute, "Choices 1");
    enter->mhJumpToDlg.SetObject(String("topics.dlog"));
    Chain({Node<DlgNodeStart>("Start"), enter});
    ASSERT_EQ(mpDlg->GetNodeCount(), 2);

    DlgNodeCriteria markerKind;
    markerKind.AddClassID(DlgNodeMarker::kClassID);
    // Played one after another: everything but the last marker of levels 2 and 4 (the last ones the
    // walk meets at that level), then that of level 2, then that of level 4.
    const std::string lastOf2 = markers[2].back(), lastOf4 = markers[4].back();
    struct Stage {
        std::vector<std::string> mUnplayed;
        int32_t mShallowest; // the level of the shallowest unplayed marker; 0 for none
    };
    const Stage stages[] = {{{lastOf2, lastOf4}, 2}, {{lastOf4}, 4}, {{}, 0}};
    const std::pair<const char*, const char*> storedNames[] = {
        {"run.dlog", "topics.dlog"}, {"run.dlog", "run.dlog"}, {"", ""}};
    for (const auto& [hubName, topicsName] : storedNames) {
        mpDlg->mName = hubName;
        topics->mName = topicsName;
        Ptr<DlgContext> context = Context();
        // Every naming starts with nothing played (the counts live in the shared state set).
        context->GetStateProperties()->RemoveKey(Symbol("id_execution_count_map"), true);
        auto play = [&](const std::string& name) {
            const Symbol id = MakeDlgObjID("topics.dlog", name).mID;
            if (context->GetExecutionCount(id) == 0)
                context->IncrementExecutionCount(id);
        };
        for (const Stage& stage : stages) {
            for (const std::vector<std::string>& level : markers) {
                for (const std::string& name : level) {
                    if (std::find(stage.mUnplayed.begin(), stage.mUnplayed.end(), name) == stage.mUnplayed.end())
                        play(name);
                }
            }
            for (int32_t depth = 1; depth <= kLevels; ++depth) {
                for (bool skipVisited : {true, false}) {
                    SCOPED_TRACE(testing::Message()
                                 << "stored names \"" << hubName << "\" and \"" << topicsName << "\", shallowest "
                                 << stage.mShallowest << ", depth " << depth << (skipVisited ? ", skipping" : ""));
                    ConsoleCapture console;
                    const bool expected = stage.mShallowest > 0 && stage.mShallowest <= depth;
                    EXPECT_EQ(mpManager->LeadsToUnplayedNode(context, Handle<Dlg>(), markerKind,
                                                             MakeDlgObjID("run.dlog", "Start"), DlgObjID::kNull, depth,
                                                             skipVisited),
                              expected);
                    EXPECT_TRUE(console.Empty()) << console.Lines().front().mText;
                }
            }
        }
    }
    mpDlg->mName = "run.dlog";
}

// Evaluations that cross between hostile graphs (every node looking downstream for a kind that is
// nowhere, the graphs jumping into each other) still stop: each graph a query enters adds its own
// budget once, however often the query goes back and forth, so the work stays within 64 visits a
// node of the graphs met.
TEST_F(DlgRunTest, EvaluationsAcrossGraphsPayOnceForEachGraph) {
    for (int32_t graphs : {2, 3}) {
        SCOPED_TRACE(graphs);
        auto name = [&](int32_t graph) {
            return "ring" + std::to_string(graphs) + "_" + std::to_string(graph % graphs) + ".dlog";
        };
        std::vector<Dlg*> dlgs;
        for (int32_t graph = 0; graph < graphs; ++graph)
            dlgs.push_back(AddDlg(name(graph).c_str()));
        int32_t nodes = 0;
        for (int32_t graph = 0; graph < graphs; ++graph) {
            Dlg* dlg = dlgs[size_t(graph)];
            DlgNodeJump* jump = Jump("Across", DlgNodeJump::eJumpAndExecute, "R1", dlg);
            jump->mhJumpToDlg.SetObject(String(name(graph + 1).c_str()));
            Chain({SearchingMarker("R1", dlg), SearchingMarker("R2", dlg), jump}, nullptr, dlg,
                  AddDlgFolder(*dlg, "Main"));
            nodes += dlg->GetNodeCount();
        }
        const int32_t budget = 64 * nodes;
        int32_t testsRun = 0;
        EXPECT_EQ(EvaluatePastTheBudget(name(0).c_str(), MakeDlgObjID(name(0), "R1"), testsRun),
                  "dialog \"" + name(0) + "\": evaluation past its budget of " + std::to_string(budget) +
                      " node visits; answered as finding nothing")
            << "every graph charged, each once";
        EXPECT_LE(testsRun, 2 * budget) << "one visibility test a visit, and the budget's visits";
    }
}

TEST_F(DlgRunTest, RingsOfNodesYield) {
    auto* a = Node<DlgNodeMarker>("RingA");
    auto* b = Node<DlgNodeMarker>("RingB");
    Chain({a, b});
    b->mNext.mDlgObjID = a->GetID();
    const int32_t id = Run("RingA");
    ConsoleCapture console;
    mpManager->Update();
    EXPECT_TRUE(console.Contains("link in a ring"));
    EXPECT_EQ(mpManager->GetInstanceCount(), 1) << "the run yields and goes on next frame";
    mpManager->StopInstance(id, true, false);
}

TEST_F(DlgRunTest, TextNodeTextNeedsTheManager) {
    Chain({Node<DlgNodeText>("Caption")});
    const String* text = mpDlg->FindTextNodeText(Symbol("Caption"));
    EXPECT_NE(text, nullptr);
    EXPECT_EQ(mpDlg->FindTextNodeText(Symbol("NoSuchNode")), nullptr);
    DlgManager::Shutdown();
    EXPECT_EQ(mpDlg->FindTextNodeText(Symbol("Caption")), nullptr);
}

} // namespace dlg_run_test

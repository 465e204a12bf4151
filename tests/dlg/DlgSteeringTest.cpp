// Wait, script and logic nodes: their steps in each context mode, pauses of a wait's timers, script
// threads (blocking, deferred to the run's retirement, missing), rules acting, and their stored form.
#include "language/LanguageFixture.h"

#include "core/AbsoluteClock.h"
#include "core/FrameClock.h"
#include "dlg/DlgNodeSteering.h"
#include "meta/GameLogic.h"
#include "meta/LogicGroup.h"
#include "meta/PropertySet.h"
#include "meta/RuntimePropertySets.h"
#include "script/ScriptRun.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace dlg_steering_test {

// The tests put wait, script and logic nodes into one dialog, create an instance of a node in a
// new context and step it by hand with Update, which returns 2 while the node still runs and 3
// once it is done. They compare those numbers, the execution counts and the values left in the
// game logic properties or a script global. Time comes from this counter, which moves only through
// AddSeconds, so no test really waits. The fixture installs the counter as the clock before each
// test and puts the former source back afterwards.
uint64_t gTicks = 1000;
uint64_t TestTicks() { return gTicks; }
// Ticks are nanoseconds. Adding 0.5 rounds to the nearest tick, since the cast alone would cut the
// fraction off. Seconds must not be negative, because the cast to an unsigned type would then be
// undefined.
void AddSeconds(double seconds) { gTicks += uint64_t(seconds * 1e9 + 0.5); }

PropertySet* Logic() { return GameLogic::GetLogicProps()->Get(); }

class DlgSteeringTest : public LanguageTest {
protected:
    // The dialog name given here has to match the one in Node and Instance, which build IDs and
    // the context's handle from the same text.
    void SetUp() override {
        LanguageTest::SetUp();
        mPreviousSource = AbsoluteClock::SetTickSource(&TestTicks);
        FrameClock::SetTimeScale(1.0f);
        mpDlg = AddDlg("steer.dlog");
    }
    // The blocking default and the tick source are static state that outlives the fixture. A
    // default left at true would turn script nodes of later tests into blocking ones.
    void TearDown() override {
        DlgNodeScript::SetScriptNodeBlockingDefault(false);
        AbsoluteClock::SetTickSource(mPreviousSource);
        LanguageTest::TearDown();
    }

    template <class T>
    T* Node(const char* name) {
        // The ID is made from the dialog and node names, and both Count and FindNode look nodes up
        // by it, so use a different name for each node within a test.
        auto* node = new T();
        node->NormalizeState();
        node->mDlgObjID = MakeDlgObjID("steer.dlog", name);
        node->mName = Symbol(name);
        mpDlg->AddNode(node);
        return node;
    }

    // Replaces mpContext on each call, so Count and the checks on deferred scripts refer to the
    // latest instance. Execution counts are not reset by this: a new context for the same dialog
    // goes on from the earlier number.
    Ptr<DlgNodeInstance> Instance(DlgNode* node, int32_t mode = DlgContext::eModeExecute) {
        UID::Generator generator;
        mpContext = Ptr<DlgContext>(new DlgContext(Handle<Dlg>("steer.dlog"), mode, &generator));
        return node->CreateInstance(mpContext, Handle<Dlg>());
    }

    // Needs a context, so call it only after Instance or after setting mpContext directly.
    int32_t Count(DlgNode* node) { return mpContext->GetExecutionCount(node->GetID().mID); }

    AbsoluteClock::TickSource mPreviousSource = nullptr;
    Dlg* mpDlg = nullptr;
    Ptr<DlgContext> mpContext;
};

TEST_F(DlgSteeringTest, WaitsYieldUntilTheirConditionsHold) {
    auto* empty = Node<DlgNodeWait>("Empty");
    Ptr<DlgNodeInstance> instance = Instance(empty);
    EXPECT_EQ(instance->Update(), 3) << "no conditions: done at once";
    EXPECT_EQ(Count(empty), 1);

    // A rule that starts to hold at the fifth step.
    auto* ruled = Node<DlgNodeWait>("Ruled");
    auto* rule = static_cast<DlgConditionRule*>(ruled->AddCondition(new DlgConditionRule()));
    // The map key only labels the item. mName selects the game logic properties as the subject,
    // and the key set on the item is the value that they must hold.
    LogicGroup::LogicItem& item = rule->mRule.mConditions.mItems[String("Door")];
    item.mName = LogicGroup::kGameLogicSubject;
    item.SetKeyValue<bool>(Symbol("Door Open"), true);
    Logic()->SetKeyValue<bool>(Symbol("Door Open"), false);
    instance = Instance(ruled);
    std::string states;
    // Steps 1 to 4 see a closed door and give 2222. The door opens before step 5, which gives 3,
    // and step 6 shows that a finished wait stays finished.
    for (int step = 1; step <= 6; ++step) {
        if (step == 5)
            Logic()->SetKeyValue<bool>(Symbol("Door Open"), true);
        states += std::to_string(instance->Update());
    }
    EXPECT_EQ(states, "222233");
    EXPECT_EQ(Count(ruled), 1) << "counted once";

    // Evaluation modes do not poll: done at once, counted only in the variant.
    for (int32_t mode : {DlgContext::eModeEvaluate, DlgContext::eModeEvaluateVariant}) {
        SCOPED_TRACE(mode);
        // With the door closed again, a wait that polled its rule would return 2, so the 3 below
        // shows that the rule is not waited for.
        Logic()->SetKeyValue<bool>(Symbol("Door Open"), false);
        instance = Instance(ruled, mode);
        EXPECT_EQ(instance->Update(), 3);
        // The execute run above left the count at 1. Evaluate adds nothing, so it stays 1, and the
        // variant then raises it to 2.
        EXPECT_EQ(Count(ruled), mode == DlgContext::eModeEvaluate ? 1 : 2);
    }
}

TEST_F(DlgSteeringTest, PausedWaitsHoldTheirTime) {
    auto* timed = Node<DlgNodeWait>("Timed");
    auto* time = new DlgConditionTime();
    time->mSeconds = 1.0f;
    timed->AddCondition(time);
    Ptr<DlgNodeInstance> instance = Instance(timed);
    EXPECT_EQ(instance->Update(), 2);
    AddSeconds(0.5);
    EXPECT_EQ(instance->Update(), 2);
    instance->Pause();
    // Five seconds alone exceed the one-second wait, so a timer that ran on during the pause would
    // finish here.
    AddSeconds(5.0);
    EXPECT_EQ(instance->Update(), 2) << "paused";
    instance->Resume();
    // Time that counts is now 0.5 + 0.4 = 0.9 s, still short of 1. The next 0.2 s bring it to 1.1
    // and end the wait.
    AddSeconds(0.4);
    EXPECT_EQ(instance->Update(), 2) << "the pause does not count";
    AddSeconds(0.2);
    EXPECT_EQ(instance->Update(), 3);
}

TEST_F(DlgSteeringTest, ScriptNodesRunTheirText) {
    // mStates holds one expected digit per Update, so its length also sets how often the node is
    // stepped. mRanNow is what the script global must hold after those steps.
    struct Case {
        const char* mName;
        const char* mText;
        bool mBlocking;
        bool mRetire;
        const char* mStates;
        const char* mRanNow;
    };
    // The sleeping text assigns its global before Sleep, so the value is visible although the node
    // still returns 2. In the retirement row the blocking flag has no effect on the steps: the
    // node ends at once and its text has not run.
    const Case cases[] = {
        {"plain", "steer = 'plain'", false, false, "3", "plain"},
        {"blocking, ends at once", "steer = 'quick'", true, false, "3", "quick"},
        {"blocking, sleeps", "steer = 'slept' Sleep(0.5)", true, false, "22", "slept"},
        {"empty, blocking", "", true, false, "3", "none"},
        {"at retirement, blocking", "steer = 'late'", true, true, "3", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Clears what the previous case left, so a text that never ran reads back as none.
        ExecuteScriptString(String("steer = 'none'"));
        auto* node = Node<DlgNodeScript>(c.mName);
        node->mScriptText = c.mText;
        node->mbBlocking = c.mBlocking;
        node->mbExecuteOnInstanceRetire = c.mRetire;
        Ptr<DlgNodeInstance> instance = Instance(node);
        std::string states;
        for (size_t i = 0; i < std::strlen(c.mStates); ++i)
            states += std::to_string(instance->Update());
        EXPECT_EQ(states, c.mStates);
        EXPECT_STREQ(ExecuteScriptString(String("return steer"))[0].c_str(), c.mRanNow);
        const std::vector<String> retired = mpContext->GetPostExitScriptCalls();
        EXPECT_EQ(retired.size(), c.mRetire ? 1u : 0u) << "deferred texts wait for the run's retirement";
        auto* script = static_cast<DlgNodeInstanceScript*>(instance.Get());
        if (std::string(c.mStates) == "22") {
            ASSERT_NE(script->mpScriptThread.Get(), nullptr);
            // Marking the thread dead takes the place of the sleep running out. The next Update
            // notices it, drops the thread and reports the node as done.
            script->mpScriptThread->SetThreadState(ThreadData::eDead);
            EXPECT_EQ(instance->Update(), 3) << "done once the thread ended";
            EXPECT_EQ(script->mpScriptThread.Get(), nullptr);
        }
    }

    // A node gone runs nothing and ends.
    auto* gone = Node<DlgNodeScript>("Gone");
    gone->mScriptText = "steer = 'gone'";
    // The instance is created while the node is still in the dialog and gets its first step only
    // after the dialog is cleared.
    Ptr<DlgNodeInstance> orphan = Instance(gone);
    mpDlg->Clear(false);
    ExecuteScriptString(String("steer = 'none'"));
    EXPECT_EQ(orphan->Update(), 3);
    EXPECT_STREQ(ExecuteScriptString(String("return steer"))[0].c_str(), "none");
}

TEST_F(DlgSteeringTest, BlockingDefaultAppliesToNewNodesOnly) {
    auto* before = Node<DlgNodeScript>("Before");
    DlgNodeScript::SetScriptNodeBlockingDefault(true);
    auto* after = Node<DlgNodeScript>("After");
    EXPECT_FALSE(before->mbBlocking);
    EXPECT_TRUE(after->mbBlocking);
    const std::vector<uint8_t> bytes = WriteDlgBytes(*mpDlg);
    // The default is still true while reading, so a reader that kept the value of a newly made
    // node would give true for Before.
    Dlg read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "steer.dlog"));
    EXPECT_FALSE(static_cast<DlgNodeScript*>(read.FindNode(before->GetID()))->mbBlocking) << "stored value kept";
}

TEST_F(DlgSteeringTest, LogicNodesActOnceOnTheirRule) {
    auto* node = Node<DlgNodeLogic>("Logic");
    LogicGroup::LogicItem& test = node->mRule.mConditions.mItems[String("Test")];
    test.mName = LogicGroup::kGameLogicSubject;
    test.SetKeyValue<bool>(Symbol("Ready"), true);
    LogicGroup::LogicItem& act = node->mRule.mActions.mItems[String("Act")];
    act.mName = LogicGroup::kGameLogicSubject;
    act.SetKeyValue<int32_t>(Symbol("Talked"), 1);
    LogicGroup::LogicItem& otherwise = node->mRule.mElse.mItems[String("Else")];
    otherwise.mName = LogicGroup::kGameLogicSubject;
    otherwise.SetKeyValue<int32_t>(Symbol("Talked"), 2);
    struct Case {
        bool mReady;
        int32_t mMode;
        int32_t mTalked;
        int32_t mCount;
    };
    // Execute mode runs the actions when the rule holds (Talked 1) and the else part when it does
    // not (Talked 2). Both evaluation modes leave Talked at 0, and of these two only the variant
    // counts the visit.
    const Case cases[] = {
        {true, DlgContext::eModeExecute, 1, 1},
        {false, DlgContext::eModeExecute, 2, 1},
        {true, DlgContext::eModeEvaluate, 0, 0},
        {true, DlgContext::eModeEvaluateVariant, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mReady) + " " + std::to_string(c.mMode));
        Logic()->SetKeyValue<bool>(Symbol("Ready"), c.mReady);
        Logic()->SetKeyValue<int32_t>(Symbol("Talked"), 0);
        UID::Generator generator;
        // Each case gets its own state set, steer_state_0 to steer_state_3, so its count starts at
        // zero. The index is a pointer difference, which needs the loop variable to be a reference
        // into the array.
        Handle<PropertySet> state =
            GetOrCreateRuntimePropertySet(String("steer_state_") + String::FromInt(int32_t(&c - cases)));
        mpContext = Ptr<DlgContext>(new DlgContext(Handle<Dlg>("steer.dlog"), c.mMode, &generator, &state));
        Ptr<DlgNodeInstance> instance = node->CreateInstance(mpContext, Handle<Dlg>());
        EXPECT_EQ(instance->Update(), 3);
        EXPECT_EQ(instance->Update(), 3);
        // No case expects -1, so a lookup that leaves the variable untouched fails the comparison.
        int32_t talked = -1;
        Logic()->GetKeyValue<int32_t>(Symbol("Talked"), talked, true);
        EXPECT_EQ(talked, c.mTalked);
        EXPECT_EQ(Count(node), c.mCount);
    }
}

TEST_F(DlgSteeringTest, StoredFormRoundTrips) {
    auto* wait = Node<DlgNodeWait>("Wait");
    auto* forever = new DlgConditionTime();
    forever->mDurationClass = DlgConditionTime::eIndefinitely;
    wait->AddCondition(forever);
    wait->AddCondition(new DlgConditionInput());
    auto* script = Node<DlgNodeScript>("Script");
    script->mScriptText = "print('x')";
    script->mbBlocking = true;
    script->mbExecuteOnInstanceRetire = true;
    auto* logic = Node<DlgNodeLogic>("Logic");
    logic->mRule.mConditions.mItems[String("Test")].SetKeyValue<bool>(Symbol("Ready"), true);
    const std::vector<uint8_t> bytes = WriteDlgBytes(*mpDlg);
    ASSERT_FALSE(bytes.empty());
    Dlg read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "steer.dlog"));
    // Equal bytes alone would not reveal a member that is neither written nor read, which is why
    // single members are checked as well.
    EXPECT_EQ(read.WriteFileBytes(), bytes);
    // The dynamic cast gives null if the node came back as another kind, so the assertion checks
    // the stored type too.
    auto* readWait = dynamic_cast<DlgNodeWait*>(read.FindNode(wait->GetID()));
    ASSERT_NE(readWait, nullptr);
    EXPECT_EQ(readWait->GetConditionCount(), 2);
    auto* readScript = dynamic_cast<DlgNodeScript*>(read.FindNode(script->GetID()));
    ASSERT_NE(readScript, nullptr);
    EXPECT_STREQ(readScript->mScriptText.c_str(), "print('x')");
    EXPECT_TRUE(readScript->mbBlocking && readScript->mbExecuteOnInstanceRetire);
    auto* readLogic = dynamic_cast<DlgNodeLogic*>(read.FindNode(logic->GetID()));
    ASSERT_NE(readLogic, nullptr);
    EXPECT_EQ(readLogic->mRule.mConditions.mItems.size(), 1u);
}

} // namespace dlg_steering_test

// Choices nodes and choice lists over the real manager and script VM: which choices are offered and
// with which presentation keys, the pick through an input id, the jump through the pre-choice,
// choice and post-choice chains, timed choices under injected ticks, pauses, cancelling, and the
// stored form of the choices kinds.
#include "language/LanguageFixture.h"

#include "core/AbsoluteClock.h"
#include "core/Callbacks/FunctionImpl.h"
#include "core/FrameClock.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeCallbacks.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeFlow.h"
#include "dlg/DlgNodeSteering.h"
#include "engine/GameEngine.h"
#include "meta/HandleReflection.h"
#include "meta/PropertySet.h"
#include "meta/RuntimePropertySets.h"
#include "script/ScriptRun.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dlg_choices_test {

// Runs choices nodes through the real manager, with time taken from this counter, which moves only
// when Frames advances it. A test builds a graph around a hub node, starts a run, reads the
// offered list, then picks by input or lets time pass. Node-begin callbacks append to a script
// variable, and Log turns the ids in it back into names and empties it, so a trace covers what
// happened since the last read. The hub pointer must be set before Choice is called, since choices
// are added to whichever hub it names.
uint64_t gTicks = 1000;
uint64_t TestTicks() { return gTicks; }

// The callbacks are plain functions with no fixture to write to, so what they record lives in
// statics. SetUp empties these, as they outlast a single test.
std::vector<int32_t>& AvailableIDs() {
    static std::vector<int32_t> sIDs;
    return sIDs;
}
int gChangedCalls = 0;
void OnAvailable(int32_t id) { AvailableIDs().push_back(id); }
void OnChanged(int32_t) { ++gChangedCalls; }

const Symbol kDisplayText("Choice Display Text");

class DlgChoicesTest : public LanguageTest {
protected:
    void SetUp() override {
        LanguageTest::SetUp();
        // The test clock goes in before the manager starts, and the source it replaces is kept for
        // TearDown to put back.
        mPreviousSource = AbsoluteClock::SetTickSource(&TestTicks);
        FrameClock::SetTimeScale(1.0f);
        AvailableIDs().clear();
        gChangedCalls = 0;
        mpManager = StartDlgManager();
        // A fatal failure in SetUp keeps the test body from running, so the tests use the manager
        // without checking it again.
        ASSERT_NE(mpManager, nullptr);
        mpDlg = AddDlg("hub.dlog");
        mpFolder = AddDlgFolder(*mpDlg, "Main");
        ExecuteScriptString(String("log = '' "
                                   "function OnBegin(d, id, inst, count) log = log .. id .. ';' end "
                                   "function OnChoice(d, id, inst, count) "
                                   "log = log .. 'take ' .. d .. ' ' .. id .. ' ' .. inst .. ' ' .. count .. ';' end"));
        // Choices, class 21, get a callback of their own. A pick therefore logs "take hub.dlog
        // ChoiceA 0 0;", while other nodes log just their id and a semicolon.
        SetNodeBeginCallback(kDlgCallbackAllNodes, String("OnBegin"));
        SetNodeBeginCallback(21, String("OnChoice"));
        DlgNodeChoices::GetChoicesAvailableCallbacks().Add(new FunctionImpl(&OnAvailable));
        DlgChoiceList::GetChoicesChangedCallbacks().Add(new FunctionImpl(&OnChanged));
    }
    void TearDown() override {
        ClearNodeScriptCallbacks();
        FrameClock::SetTimeScale(1.0f);
        AbsoluteClock::SetTickSource(mPreviousSource);
        LanguageTest::TearDown();
    }

    // The id is made from the name, and its printed form is stored as a key so that Names and Log
    // can translate it back. The node is in no dialog until Chain adds it.
    template <class T>
    T* Node(const std::string& name) {
        auto* node = new T();
        node->NormalizeState();
        node->mDlgObjID = MakeDlgObjID("hub.dlog", name);
        node->mName = Symbol(name.c_str());
        mNames[node->GetID().ToScriptText().c_str()] = name;
        return node;
    }

    // Links the nodes both ways under a head. Without a head a new folder child serves, which
    // makes a chain of its own; with a choice, pre-choice or post-choice child, the chain hangs
    // below that child.
    void Chain(const std::vector<DlgNode*>& nodes, DlgChainHead* head = nullptr) {
        if (!head) {
            auto* child = new DlgFolderChild();
            // The running number keeps these ids distinct however many chains a test makes.
            child->mDlgObjID = MakeDlgObjID("hub.dlog", "chain " + std::to_string(++mChains));
            mpFolder->AddChild(child);
            head = child;
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            // The first node's back link names the head, not a node. For {Start, Hub, Hold} the
            // back links are the folder child, Start and Hub.
            nodes[i]->mPrev.mDlgObjID = i == 0 ? head->GetID() : nodes[i - 1]->GetID();
            if (i == 0) {
                nodes[i]->mFlags.Set(DlgNode::kFlagChainHead);
                head->mLink.mDlgObjID = nodes[i]->GetID();
            }
            if (i + 1 < nodes.size())
                nodes[i]->mNext.mDlgObjID = nodes[i + 1]->GetID();
            mpDlg->AddNode(nodes[i]);
        }
        // Choices are added to a hub that is already in the dialog, so the owner map is rebuilt on
        // every call. A choice added without a Chain call after it would be left out of the map.
        mpDlg->RebuildChildOwnerMap();
    }

    template <class T>
    T* Child(DlgChildSet& set, const std::string& name) {
        auto* child = new T();
        child->mDlgObjID = MakeDlgObjID("hub.dlog", name);
        child->mName = Symbol(name.c_str());
        mNames[child->GetID().ToScriptText().c_str()] = name;
        set.AddChild(child);
        return child;
    }

    // A wait that never ends.
    DlgNodeWait* Wait(const std::string& name) {
        // The endless condition holds the run at this node, so the instance can still be found
        // while its choices wait to be picked.
        auto* wait = Node<DlgNodeWait>(name);
        auto* forever = new DlgConditionTime();
        forever->mDurationClass = DlgConditionTime::eIndefinitely;
        wait->AddCondition(forever);
        return wait;
    }

    DlgChoice* Choice(const std::string& name, bool input, float seconds = 0.0f) {
        // An input condition makes the choice pickable, and a time above zero makes it run out.
        // The two are independent, and zero seconds adds no time condition.
        auto* choice = Child<DlgChoice>(mpHub->mChoices, name);
        if (input)
            choice->AddCondition(new DlgConditionInput());
        if (seconds > 0.0f) {
            auto* time = new DlgConditionTime();
            time->mSeconds = seconds;
            choice->AddCondition(time);
        }
        return choice;
    }

    static void SetText(DlgObjectPropsOwner& owner, const char* text) {
        owner.mDlgObjectProps.GetOrCreateProps(1)->SetKeyValue(kDisplayText, String(text));
    }

    // Start > Hub > Hold (a wait without end); pre-choice Pre; post-choice Post; choices A (input, marker with text), B
    // (input, hidden), C (input, only notes), D (2 s), E (input, a jump to Far).
    void BuildHub(int32_t transparency = 0, bool pre = true, bool post = true, bool preHidden = false) {
        // The hub is chained before any choice is added, and each choice is then followed by its
        // own chain. The order of the Choice calls is the order in which the tests expect offers
        // and stored children.
        mpHub = Node<DlgNodeChoices>("Hub");
        Chain({Node<DlgNodeStart>("Start"), mpHub, Wait("Hold")});
        if (pre) {
            auto* child = Child<DlgChoicesChildPre>(mpHub->mPreChoice, "PreChild");
            if (preHidden)
                child->mVisCond.mScriptVisCond = "false";
            Chain({Node<DlgNodeMarker>("Pre")}, child);
        }
        if (post)
            Chain({Node<DlgNodeMarker>("Post")}, Child<DlgChoicesChildPost>(mpHub->mPostChoice, "PostChild"));
        DlgChoice* a = Choice("ChoiceA", true);
        SetText(*a, "A's own");
        auto* aNode = Node<DlgNodeMarker>("A");
        SetText(*aNode, "Lift the crate");
        Chain({aNode}, a);
        DlgChoice* b = Choice("ChoiceB", true);
        // A full return statement here, a bare expression for the hidden pre-choice above: the
        // tests expect both forms to hide.
        b->mVisCond.mScriptVisCond = "return false";
        Chain({Node<DlgNodeMarker>("B")}, b);
        Chain({Node<DlgNodeNotes>("CNotes")}, Choice("ChoiceC", true));
        Chain({Node<DlgNodeMarker>("D")}, Choice("ChoiceD", false, 2.0f));
        DlgChoice* e = Choice("ChoiceE", true);
        // The choice and the jump's target carry different texts, so the text offered shows
        // whether the gathering went through the jump.
        SetText(*e, "E's own");
        auto* jump = Node<DlgNodeJump>("EJump");
        jump->mJumpBehavior = DlgNodeJump::eJumpAndExecute;
        jump->mJumpToName = Symbol("Far");
        jump->mChoiceTransparency = transparency;
        Chain({jump}, e);
        auto* far = Node<DlgNodeMarker>("Far");
        SetText(*far, "Far away");
        Chain({far, Node<DlgNodeExit>("FarEnd")});
    }

    int32_t Start() {
        return mpManager->RunInstance(
            Ptr<DlgContext>(new DlgContext(Handle<Dlg>("hub.dlog"), DlgContext::eModeExecute)),
            MakeDlgObjID("hub.dlog", "Start"), true);
    }

    // A run that has ended gives an empty list as well, so emptiness alone does not tell a taken
    // choice from a finished run.
    std::vector<Ptr<DlgChoiceInstance>> Choices(int32_t id) {
        std::vector<Ptr<DlgChoiceInstance>> out;
        Ptr<DlgInstance> instance = mpManager->FindInstance(id);
        if (instance)
            DlgChoiceList::GetChoices(instance.Get(), out);
        return out;
    }

    std::string Names(const std::vector<Ptr<DlgChoiceInstance>>& choices) {
        std::string names;
        for (const Ptr<DlgChoiceInstance>& choice : choices)
            names += mNames[choice->mChoiceID.ToScriptText().c_str()] + " ";
        return names;
    }

    // Reading uses the log up. Tests call it once after Start just to drop the begin lines of the
    // start, so the next read holds only what the pick or timeout ran.
    std::string Log() {
        DCArray<String> results = ExecuteScriptString(String("return log"));
        std::string log = results.GetSize() > 0 ? results[0].c_str() : "";
        for (const auto& [text, name] : mNames) {
            // Each search starts again from the front, so the loop relies on no name containing
            // the printed id it replaces.
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text))
                log.replace(at, text.size(), name);
        }
        ExecuteScriptString(String("log = ''"));
        return log;
    }

    // A missing key leaves the string empty rather than failing.
    static std::string Text(DlgChoiceInstance& choice) {
        String text;
        choice.mPresentationProps.GetKeyValue(kDisplayText, text, true);
        return text.c_str();
    }

    // Manager updates, one per 1/60 s, until the predicate holds; answers the frames run.
    template <class F>
    int Frames(int limit, F done) {
        // The clock moves before the update and the test comes after it, so the answer counts from
        // 1; -1 means the limit was reached. The division drops a fraction: 120 frames make
        // 1,999,999,920 ticks, just under two seconds, which is why the timing tests allow one
        // frame either way.
        for (int frame = 1; frame <= limit; ++frame) {
            gTicks += 1000000000ULL / 60;
            mpManager->Update();
            if (done())
                return frame;
        }
        return -1;
    }

    AbsoluteClock::TickSource mPreviousSource = nullptr;
    DlgManager* mpManager = nullptr;
    Dlg* mpDlg = nullptr;
    DlgFolder* mpFolder = nullptr;
    DlgNodeChoices* mpHub = nullptr;
    std::map<std::string, std::string> mNames;
    int32_t mChains = 0;
};

TEST_F(DlgChoicesTest, OfferedChoicesAndTheirPresentation) {
    for (int32_t transparency : {0, 1}) {
        SCOPED_TRACE(transparency);
        // Clearing empties the dialog for the next pass, so the folder and the hub are made anew
        // and the old pointers are not used again.
        mpDlg->Clear(false);
        mpFolder = AddDlgFolder(*mpDlg, "Main");
        AvailableIDs().clear();
        BuildHub(transparency);
        const int32_t id = Start();
        ASSERT_GT(id, 0);
        std::vector<Ptr<DlgChoiceInstance>> offered = Choices(id);
        EXPECT_EQ(Names(offered), "ChoiceA ChoiceD ChoiceE ") << "hidden B and C (no action ahead) are not offered";
        ASSERT_EQ(offered.size(), 3u);
        EXPECT_EQ(Text(*offered[0]), "Lift the crate") << "the chain's key replaces the choice's";
        // E is third in the list because B and C have dropped out. With transparency 0 its own
        // text stays; with 1 the text of Far, behind the jump, replaces it.
        EXPECT_EQ(Text(*offered[2]), transparency == 0 ? "E's own" : "Far away") << "an opaque jump ends the gathering";
        int32_t input = -1, timedID = 0;
        float remaining = 0.0f, total = 0.0f;
        EXPECT_TRUE(offered[0]->GetInputID(input));
        EXPECT_FALSE(offered[1]->GetInputID(input)) << "D cannot be picked";
        EXPECT_TRUE(offered[1]->GetTimeInfo(timedID, remaining, total));
        EXPECT_FLOAT_EQ(total, 2.0f);
        // Three choices are offered but the callback comes once, for the list and not for each
        // choice.
        EXPECT_EQ(AvailableIDs(), std::vector<int32_t>{id}) << "choices-available once, with the instance id";
        mpManager->StopInstance(id, true, false);
        EXPECT_EQ(mpManager->FindInstance(id), Ptr<DlgInstance>());
    }
}

// A timed choice is listed like the others, but with nothing to pick by input there is no
// choices-available call.
TEST_F(DlgChoicesTest, OnlyTimedChoicesCallNoCallback) {
    mpHub = Node<DlgNodeChoices>("Hub");
    Chain({Node<DlgNodeStart>("Start"), mpHub, Wait("Hold")});
    Chain({Node<DlgNodeMarker>("D")}, Choice("ChoiceD", false, 2.0f));
    const int32_t id = Start();
    EXPECT_EQ(Names(Choices(id)), "ChoiceD ");
    EXPECT_TRUE(AvailableIDs().empty());
}

// What a pick runs: the node-begin call of the choice, then pre, choice and post chains.
TEST_F(DlgChoicesTest, PickingJumpsThroughTheChains) {
    struct Case {
        const char* mName;
        bool mPre, mPost, mPreHidden;
        const char* mTrace;
    };
    // A hidden pre-choice must give the same trace as having none, and the choice's own chain runs
    // in all four cases.
    const Case cases[] = {
        {"pre and post", true, true, false, "Pre;A;Post;"},
        {"post only", false, true, false, "A;Post;"},
        {"pre hidden", true, true, true, "A;Post;"},
        {"neither", false, false, false, "A;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        mpDlg->Clear(false);
        mpFolder = AddDlgFolder(*mpDlg, "Main");
        BuildHub(0, c.mPre, c.mPost, c.mPreHidden);
        const int32_t id = Start();
        std::vector<Ptr<DlgChoiceInstance>> offered = Choices(id);
        ASSERT_EQ(offered.size(), 3u);
        int32_t input = -1;
        ASSERT_TRUE(offered[0]->GetInputID(input));
        // The test's references go before the pick. One still held would keep the choice's
        // instance alive, and with it the input state that is expected to be gone below.
        offered.clear();
        Log();
        DlgConditionInstanceInput::SetInputState(input, true);
        // One update is enough for the whole trace, as the markers in these chains do not wait.
        mpManager->Update();
        EXPECT_EQ(Log(), std::string("take hub.dlog ChoiceA 0 0;") + c.mTrace);
        EXPECT_TRUE(Choices(id).empty()) << "the node's choices go once one is taken";
        EXPECT_FALSE(DlgConditionInstanceInput::HasInputState(input)) << "the taken choice was released";
        mpManager->StopInstance(id, true, false);
    }
}

TEST_F(DlgChoicesTest, TimedChoicesFollowTheTimeScaleAndPauses) {
    struct Case {
        const char* mName;
        float mScale;
        bool mPause;
        int mFrames;
    };
    // Two seconds at 60 frames a second are 120 frames. Half speed doubles that to 240, and a
    // pause of 60 frames adds to it for 180.
    const Case cases[] = {
        {"plain", 1.0f, false, 120},
        {"half speed", 0.5f, false, 240},
        {"paused for a second", 1.0f, true, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        mpDlg->Clear(false);
        mpFolder = AddDlgFolder(*mpDlg, "Main");
        mpHub = Node<DlgNodeChoices>("Hub");
        Chain({Node<DlgNodeStart>("Start"), mpHub, Wait("Hold")});
        Chain({Node<DlgNodeMarker>("D")}, Choice("ChoiceD", false, 2.0f));
        FrameClock::SetTimeScale(c.mScale);
        const int32_t id = Start();
        Log();
        if (c.mPause) {
            // The predicate never holds, so exactly 30 frames run and about 1.5 seconds remain
            // when the pause begins.
            Frames(30, [] { return false; });
            mpManager->PauseInstance(id);
            float before = 0.0f, after = 0.0f, total = 0.0f;
            int32_t timed = 0;
            Choices(id)[0]->GetTimeInfo(timed, before, total);
            Frames(60, [] { return false; });
            Choices(id)[0]->GetTimeInfo(timed, after, total);
            EXPECT_FLOAT_EQ(before, after) << "a paused choice's time stands still";
            mpManager->ResumeInstance(id);
            // Some 90 frames are left after resuming. The 30 before the pause and the 60 during it
            // are added back to compare with 180.
            EXPECT_NEAR(Frames(200, [&] { return Choices(id).empty(); }) + 90, c.mFrames, 1);
        } else {
            // The limit lies well above the longest case, and a choice that never ran out would
            // give -1 and fail the comparison.
            const int frames = Frames(400, [&] { return Choices(id).empty(); });
            EXPECT_NEAR(frames, c.mFrames, 1);
        }
        // Running out takes the choice just as a pick does, with the same callback and then its
        // chain.
        EXPECT_EQ(Log(), "take hub.dlog ChoiceD 0 0;D;");
        FrameClock::SetTimeScale(1.0f);
        mpManager->StopInstance(id, true, false);
    }
}

TEST_F(DlgChoicesTest, CancelAndRerunReplaceTheLists) {
    // Start > Hub > Hold2 (a second hub, Other) ... the cancel node runs from its own chain.
    BuildHub();
    auto* other = Node<DlgNodeChoices>("Other");
    Chain({Node<DlgNodeMarker>("OtherStart"), other, Wait("Hold2")});
    // From here Choice adds to the second hub, so ChoiceO belongs to Other and not to the first
    // node.
    mpHub = other;
    Chain({Node<DlgNodeMarker>("O")}, Choice("ChoiceO", true));
    const int32_t id = Start();
    EXPECT_EQ(Choices(id).size(), 3u);
    // A jump of the run to the other hub lists its choice beside the first node's.
    Ptr<DlgInstance> instance = mpManager->FindInstance(id);
    ASSERT_TRUE(instance);
    // The command only waits in the queue until the next update. It leads to OtherStart, and the
    // chain then reaches Other, whose single choice joins the three listed: 3 + 1 = 4.
    DlgChainCommand* jump = instance->QueueCommand(DlgChainCommand::eJump, DlgChainCommand::kJumpPriority);
    jump->mpParameters->SetKeyValue(Symbol("jump to node id"), MakeDlgObjID("hub.dlog", "OtherStart"));
    mpManager->Update();
    EXPECT_EQ(Choices(id).size(), 4u) << "choices of other nodes stay";

    // The context is made from the running instance, so the cancel node works on that run's list
    // though it is updated by hand here.
    Ptr<DlgContext> context(new DlgContext(*instance, Handle<Dlg>()));
    auto* cancel = Node<DlgNodeCancelChoices>("Cancel");
    Chain({cancel});
    EXPECT_EQ(cancel->mCancelGroup, 1);
    Ptr<DlgNodeInstance> evaluating = cancel->CreateInstance(context, Handle<Dlg>());
    // Evaluation and execution both return 3, so the result does not tell them apart. The list and
    // the callback count do: 4 choices and 0 calls after evaluating, none and 1 after executing.
    evaluating->SetMode(DlgContext::eModeEvaluate);
    EXPECT_EQ(evaluating->Update(), 3);
    EXPECT_EQ(Choices(id).size(), 4u) << "an evaluation cancels nothing";
    EXPECT_EQ(gChangedCalls, 0);
    Ptr<DlgNodeInstance> cancelling = cancel->CreateInstance(context, Handle<Dlg>());
    EXPECT_EQ(cancelling->Update(), 3);
    EXPECT_TRUE(Choices(id).empty());
    EXPECT_EQ(gChangedCalls, 1);
    cancelling = cancel->CreateInstance(context, Handle<Dlg>());
    cancelling->Update();
    EXPECT_EQ(gChangedCalls, 2) << "told even with nothing listed";
    // The test lets go of everything it holds of the run before stopping it, so the stop is not
    // left with objects kept alive from here.
    evaluating.Release();
    cancelling.Release();
    context.Release();
    instance.Release();
    mpManager->StopInstance(id, true, false);
}

// Ends of a run with choices listed release them (LeakSanitizer sees the rest).
TEST_F(DlgChoicesTest, RunEndsReleaseTheListedChoices) {
    BuildHub();
    // The same graph is run three times and ended by stopping the run, stopping all runs and
    // shutting the manager down. The shutdown comes last because no further run can start after
    // it.
    for (int end = 0; end < 3; ++end) {
        SCOPED_TRACE(end);
        const size_t before = DlgConditionInstanceInput::GetInputStateCount();
        const int32_t id = Start();
        // Only A and E are both offered and picked by input, which makes two states. D has just a
        // time condition, and B and C are not offered.
        EXPECT_EQ(DlgConditionInstanceInput::GetInputStateCount(), before + 2);
        if (end == 0)
            mpManager->StopInstance(id, true, false);
        else if (end == 1)
            mpManager->StopAll();
        else
            DlgManager::Shutdown();
        EXPECT_EQ(DlgConditionInstanceInput::GetInputStateCount(), before) << "the choices went with the run";
    }
}

TEST_F(DlgChoicesTest, StoredFormRoundTrips) {
    BuildHub();
    auto* cancel = Node<DlgNodeCancelChoices>("Cancel");
    // A value other than the default of 1, so reading back 4 proves that the group was stored.
    cancel->mCancelGroup = 4;
    Chain({cancel});
    const std::vector<uint8_t> bytes = WriteDlgBytes(*mpDlg);
    ASSERT_FALSE(bytes.empty());
    Dlg read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "hub.dlog"));
    EXPECT_EQ(read.WriteFileBytes(), bytes) << "write, read, write is byte-identical";
    auto* hub = dynamic_cast<DlgNodeChoices*>(read.FindNode(MakeDlgObjID("hub.dlog", "Hub")));
    ASSERT_NE(hub, nullptr);
    // All five choices are stored, B and C included, because visibility matters only to the offer.
    // Index 3 is then D, whose single condition must come back as a time condition and not as its
    // base type.
    ASSERT_EQ(hub->mChoices.GetChildCount(), 5);
    auto* d = dynamic_cast<DlgChoice*>(hub->mChoices.GetChild(3));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetConditionCount(), 1);
    EXPECT_NE(dynamic_cast<DlgConditionTime*>(d->GetCondition(0)), nullptr);
    EXPECT_NE(hub->GetPreChoice(), nullptr);
    EXPECT_NE(hub->GetPostChoice(), nullptr);
    std::vector<DlgChildSet*> sets;
    hub->GetChildSets(sets);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0], &hub->mPreChoice);
    EXPECT_EQ(sets[1], &hub->mChoices);
    EXPECT_EQ(hub->GetDefaultChildSet(), &hub->mChoices);
    auto* readCancel = dynamic_cast<DlgNodeCancelChoices*>(read.FindNode(MakeDlgObjID("hub.dlog", "Cancel")));
    ASSERT_NE(readCancel, nullptr);
    EXPECT_EQ(readCancel->mCancelGroup, 4);
}

// The presentation set filters the gathered keys, and the preference names its one parent.
TEST_F(DlgChoicesTest, PresentationSetFiltersAndTakesThePreferredParent) {
    Handle<PropertySet> presentation = GetOrCreateRuntimePropertySet(String(DlgNodeChoices::kPresentationSetName));
    Handle<PropertySet> preferred = GetOrCreateRuntimePropertySet(String("choice_style.prop"));
    ASSERT_TRUE(presentation.Get() && preferred.Get());
    // The two sets hold one key each, so a key that passes below can be traced to the set itself
    // or to its parent.
    presentation.Get()->SetKeyValue(kDisplayText, String(""));
    preferred.Get()->SetKeyValue(Symbol("Choice Icon"), String(""));

    PropertySet* prefs = GameEngine::GetPreferencesSet();
    ASSERT_NE(prefs, nullptr);
    prefs->SetKeyValue(Symbol(DlgNodeChoices::kPresentationPreference), preferred);
    // The change of preference reaches the presentation set through a pending callback, so the
    // parent is tested only after these have been processed.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(presentation.Get()->IsMyParent(preferred, false)) << "the preference re-parents the set";

    mpHub = Node<DlgNodeChoices>("Hub");
    Chain({Node<DlgNodeStart>("Start"), mpHub, Wait("Hold")});
    DlgChoice* choice = Choice("ChoiceA", true);
    auto* props = choice->mDlgObjectProps.GetOrCreateProps(1);
    props->SetKeyValue(kDisplayText, String("Lift"));
    props->SetKeyValue(Symbol("Choice Icon"), String("crate"));
    // In neither set, so it must be missing from the offer although the choice has it.
    props->SetKeyValue(Symbol("Weight"), 3);
    Chain({Node<DlgNodeMarker>("A")}, choice);
    const int32_t id = Start();
    std::vector<Ptr<DlgChoiceInstance>> offered = Choices(id);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(Text(*offered[0]), "Lift");
    String icon;
    EXPECT_TRUE(offered[0]->mPresentationProps.GetKeyValue(Symbol("Choice Icon"), icon, true))
        << "a key of the preferred parent passes";
    EXPECT_FALSE(offered[0]->mPresentationProps.ExistKey(Symbol("Weight"), true)) << "other keys do not";
    offered.clear();
    mpManager->StopInstance(id, true, false);
    // The preferences set is shared, so the key is removed again and does not stay behind for
    // later tests.
    prefs->RemoveKey(Symbol(DlgNodeChoices::kPresentationPreference), true);
}

// The offer tests each candidate's visibility as the choice's own instance sees it: a choice that died
// off is not offered again, and a downstream condition walks from the choice's chain. The ids picked
// by input, which scripts and tools show, keep their numbering: every instance an offer makes draws
// one, in the same order (visibility tests and their downstream walks, then per candidate its
// presentation scan and the offered choice).
TEST_F(DlgChoicesTest, OfferTestsVisibilityAsTheChoiceSeesItAndKeepsTheInputNumbering) {
    struct InputProbe : DlgConditionSetInstance {
        using DlgConditionSetInstance::DlgConditionSetInstance;
    };
    mpHub = Node<DlgNodeChoices>("Hub");
    Chain({Node<DlgNodeStart>("Start"), mpHub, Wait("Hold")});
    DlgChoice* once = Choice("Once", true);
    once->mVisCond.mbDiesOff = true;
    Chain({Node<DlgNodeMarker>("O")}, once);
    // The two choices share a condition that asks for a notes node downstream and differ only in
    // whether their chain has one.
    for (const char* name : {"DownYes", "DownNo"}) {
        DlgChoice* down = Choice(name, true);
        // A class id becomes a single flag, counted from 1: id 1 is bit 0, id 2 is bit 1.
        down->mVisCond.mDownstreamVisCond.mNodeTypeFlags.Set(1u << (DlgNodeNotes::kClassID - 1));
        if (std::string(name) == "DownYes")
            Chain({Node<DlgNodeMarker>("DY"), Node<DlgNodeNotes>("DYNotes")}, down);
        else
            Chain({Node<DlgNodeMarker>("DN")}, down);
    }
    Chain({Node<DlgNodeMarker>("P")}, Choice("Plain", true));

    DlgConditionSet inputs;
    // Drawing one id before the run gives the base to count from, so the expected numbers do not
    // depend on ids used by earlier tests.
    inputs.AddCondition(new DlgConditionInput());
    int32_t before = -1;
    InputProbe(&inputs).GetInputID(before);
    const int32_t id = Start();
    std::vector<Ptr<DlgChoiceInstance>> offered = Choices(id);
    ASSERT_EQ(Names(offered), "Once DownYes Plain ");
    std::vector<int32_t> numbers;
    for (const Ptr<DlgChoiceInstance>& choice : offered) {
        int32_t input = -1;
        choice->GetInputID(input);
        numbers.push_back(input - before);
    }
    // Six ids go first to the visibility tests of the four choices and their downstream walks.
    // Each of the three offered then draws two, 7 and 8, 9 and 10, 11 and 12, and the second of
    // each pair belongs to the listed choice.
    EXPECT_EQ(numbers, (std::vector<int32_t>{8, 10, 12}));

    int32_t input = -1;
    ASSERT_TRUE(offered[0]->GetInputID(input));
    offered.clear();
    DlgConditionInstanceInput::SetInputState(input, true);
    mpManager->Update();
    EXPECT_EQ(Names(Choices(id)), "") << "a taken choice empties the list";
    mpManager->StopInstance(id, true, false);
    // A new run of the same dialog, so the choice that died off must be remembered beyond the
    // instance in which it was taken.
    const int32_t again = Start();
    EXPECT_EQ(Names(Choices(again)), "DownYes Plain ") << "the taken choice died off";
    mpManager->StopInstance(again, true, false);
}

} // namespace dlg_choices_test

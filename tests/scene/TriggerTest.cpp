/*
 * Checks when triggers report agents entering and leaving their boxes, and which script function
 * they call. Each test defines Lua functions that call Note, places agents, and runs a trigger
 * step with Step or Frame. A step compares the overlaps with the trigger's inside list and calls
 * the entered or exited function, whose Note call appends a line to one shared notice list that
 * the test then compares. The Destroy function lets a script delete agents in the middle of a
 * step. The base set-up has to run first, because it makes the script state in which both
 * functions are registered.
 */
#include "SceneTestFixture.h"

#include "meta/TypeDescription.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"

#include <string>
#include <vector>

namespace {

// What the scripts told: "Tag(arg,arg)", the arguments being agent names.
std::vector<std::string>& TriggerNotices() {
    // A function-local static, because the Lua callback is a plain function with no fixture to
    // reach. It outlives each test, so set-up and teardown both clear it.
    static std::vector<std::string> sNotices;
    return sNotices;
}

// Note("Tag", agent...) appends "Tag(name,...)".
int NoteNotice(lua_State* L) {
    // lua_tostring gives null when the argument is neither a string nor a number, and a
    // std::string must not be built from null.
    const char* tag = lua_tostring(L, 1);
    std::string text = std::string(tag ? tag : "") + "(";
    // Argument 1 is the tag, so the agents start at 2. The object's description is compared before
    // the cast because GetObject does not tell the type; whatever is not an agent is written as
    // "?".
    for (int32_t i = 2; i <= lua_gettop(L); ++i) {
        Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, i);
        Agent* agent = object && object->GetObjectDescription() == GetTypeDescription<Agent>()
                           ? static_cast<Agent*>(object->GetObject())
                           : nullptr;
        // The comma goes before each name but the first: F called with B and First gives
        // "F(B,First)".
        text += std::string(i > 2 ? "," : "") + (agent ? agent->GetName().c_str() : "?");
    }
    TriggerNotices().push_back(text + ")");
    return 0;
}

// Destroy("Name") deletes that agent and its record at once.
int DestroyNamedAgent(lua_State* L) {
    const char* name = lua_tostring(L, 1);
    // A missing or already deleted agent is passed over, so a callback may ask for the same name
    // again on a later notice.
    Agent* agent = name ? Agent::FindAgent(Symbol(name)) : nullptr;
    if (agent && agent->GetScene())
        agent->GetScene()->DeleteAgent(agent);
    return 0;
}

class TriggerTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        TriggerNotices().clear();
        lua_State* L = GetScriptState();
        lua_register(L, "Note", &NoteNotice);
        lua_register(L, "Destroy", &DestroyNamedAgent);
        mpScene = MakeOpenScene("triggers.scene");
        // A trigger takes its box from the Selectable on the same agent, so this class derives
        // from both templates. The plain class gives agents that can be detected but detect
        // nothing.
        mTriggerClass = MakeClassSet("trigger_class.prop", {eModuleSelectable, eModuleTrigger});
        mPlainClass = MakeClassSet("plain_class.prop", {eModuleSelectable});
    }

    void TearDown() override {
        // The base teardown comes first because the agents have to be gone before the trigger list
        // can be expected to be empty.
        SceneTest::TearDown();
        // Every trigger died with its agent.
        EXPECT_TRUE(Trigger::GetList().IsEmpty());
        TriggerNotices().clear();
    }

    // Functions defined here are script globals, so running a new definition under the same name
    // replaces the earlier one.
    static void Run(const std::string& text) { ExecuteScriptString(String(text.c_str())); }

    // A unit box around the agent's origin, placed at x.
    Agent* Place(Scene* scene, const char* name, const Handle<PropertySet>& classSet, float x) {
        Agent* agent = AddAgent(scene, name, classSet);
        EXPECT_NE(agent, nullptr);
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // pointer, so the null case is left by hand after the failure is recorded.
        if (!agent)
            return nullptr;
        WriteKey(agent, "Extents Min", Vector3{-1.0f, -1.0f, -1.0f});
        WriteKey(agent, "Extents Max", Vector3{1.0f, 1.0f, 1.0f});
        MoveTo(agent, x);
        return agent;
    }
    Agent* PlaceTrigger(const char* name, float x = 0.0f) { return Place(mpScene, name, mTriggerClass, x); }
    Agent* PlaceOther(const char* name, float x) { return Place(mpScene, name, mPlainClass, x); }

    // Sets the whole position: y and z go back to 0, whatever they were.
    static void MoveTo(Agent* agent, float x) { agent->GetNode()->SetWorldPosition(Vector3{x, 0.0f, 0.0f}); }

    static Trigger* TriggerOf(Agent* agent) {
        return agent && agent->GetNode() ? agent->GetNode()->GetObjData<Trigger>(Symbol(), false) : nullptr;
    }
    static Selectable* SelectableOf(Agent* agent) {
        return agent && agent->GetNode() ? agent->GetNode()->GetObjData<Selectable>(Symbol(), false) : nullptr;
    }

    // The notices of one trigger step, then forgotten.
    static std::vector<std::string> Step() {
        // Notices left over from earlier steps or frames are dropped, so the result holds just
        // what this step told.
        TriggerNotices().clear();
        Trigger::UpdateAll();
        std::vector<std::string> notices;
        // Swapping hands over the strings and leaves the shared list empty.
        notices.swap(TriggerNotices());
        return notices;
    }

    using Notices = std::vector<std::string>;

    Scene* mpScene = nullptr;
    Handle<PropertySet> mTriggerClass;
    Handle<PropertySet> mPlainClass;
};

// Triggers join their list at the end, in the order their agents were made, and leave it with
// their agent. An agent whose class lacks the trigger template gets no trigger.
TEST_F(TriggerTest, TriggerAgentsGetOneTriggerListedInOrder) {
    Agent* first = PlaceTrigger("First");
    Agent* second = PlaceTrigger("Second");
    Agent* plain = PlaceOther("Plain", 0.0f);
    ASSERT_NE(TriggerOf(first), nullptr);
    ASSERT_NE(TriggerOf(second), nullptr);
    EXPECT_EQ(TriggerOf(plain), nullptr);
    EXPECT_EQ(TriggerOf(first)->GetAgent(), first);
    EXPECT_TRUE(TriggerOf(first)->mbEnabled);
    EXPECT_EQ(Trigger::GetList().GetCount(), 2);
    EXPECT_EQ(Trigger::GetList().GetFirst(), TriggerOf(first));
    EXPECT_EQ(Trigger::GetList().GetLast(), TriggerOf(second));
    mpScene->DeleteAgent(first);
    EXPECT_EQ(Trigger::GetList().GetCount(), 1);
    EXPECT_EQ(Trigger::GetList().GetFirst(), TriggerOf(second));
}

// One row holds the three keys to write and the notices expected on entry and on exit. An empty
// function key leaves the trigger with the built name: the other agent's name, "Entered" or
// "Exited", then the trigger's name, so A and T give AEnteredT.
struct NoticeCase {
    const char* mName;
    const char* mEnteredKey; // "" for none
    const char* mExitedKey;
    const char* mTarget;
    std::vector<std::string> mEntered;
    std::vector<std::string> mExited;
};

TEST_F(TriggerTest, NoticesCallTheBuiltOrTheSetFunctionWithItsArguments) {
    // The Lua functions pass on whatever arguments they receive, so each notice shows the argument
    // list too. NotAFunction is a global holding a number, for the case where the name exists but
    // cannot be called.
    Run("function AEnteredT(...) Note('AEnteredT', ...) end\n"
        "function AExitedT(...) Note('AExitedT', ...) end\n"
        "function OnIn(...) Note('OnIn', ...) end\n"
        "function OnOut(...) Note('OnOut', ...) end\n"
        "NotAFunction = 3\n");
    // The arguments depend on the kind of name. A built name is called with none, a set name with
    // the other agent and the trigger, and a set name on a trigger with a target with the trigger
    // alone. Entry and exit are decided separately, as the row with just the entry set shows.
    const NoticeCase cases[] = {
        {"built names, no arguments", "", "", "", {"AEnteredT()"}, {"AExitedT()"}},
        {"set names get (other, trigger)", "OnIn", "OnOut", "", {"OnIn(A,T)"}, {"OnOut(A,T)"}},
        {"with a target, (trigger) only", "OnIn", "OnOut", "A", {"OnIn(T)"}, {"OnOut(T)"}},
        {"target with built names", "", "", "A", {"AEnteredT()"}, {"AExitedT()"}},
        {"only the entry set", "OnIn", "", "", {"OnIn(A,T)"}, {"AExitedT()"}},
        {"missing functions are skipped", "Nowhere", "NotAFunction", "", {}, {}},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.mName);
        Agent* trigger = PlaceTrigger("T");
        Agent* other = PlaceOther("A", 10.0f);
        ASSERT_NE(TriggerOf(trigger), nullptr);
        // Every key is written: the scene keeps the agents' run-time keys from case to case.
        WriteKey(trigger, "Trigger Entered Callback", String(c.mEnteredKey));
        WriteKey(trigger, "Trigger Exited Callback", String(c.mExitedKey));
        WriteKey(trigger, "Trigger Target Name", String(c.mTarget));
        // The other agent's box spans 9 to 11 in x and the trigger's -1 to 1, so there is nothing
        // to report yet.
        EXPECT_EQ(Step(), Notices{});
        MoveTo(other, 1.5f); // the boxes overlap by half a unit
        EXPECT_EQ(Step(), c.mEntered);
        EXPECT_EQ(Step(), Notices{}) << "one entry, not one per step";
        // At 2.5 the box spans 1.5 to 3.5, half a unit clear of the trigger's edge at 1.
        MoveTo(other, 2.5f);
        EXPECT_EQ(Step(), c.mExited);
        EXPECT_EQ(Step(), Notices{});
        // Both agents are made anew for each row, so the inside list starts empty every time.
        mpScene->DeleteAgent(other);
        mpScene->DeleteAgent(trigger);
    }
}

TEST_F(TriggerTest, VolumesAreBoxesUnderTheRootNodesWorldTransforms) {
    Run("function OnIn(...) Note('In', ...) end\nfunction OnOut(...) Note('Out', ...) end\n");
    Agent* trigger = PlaceTrigger("T");
    WriteKey(trigger, "Trigger Entered Callback", String("OnIn"));
    WriteKey(trigger, "Trigger Exited Callback", String("OnOut"));
    // The trigger's box now runs from -1 to 5 in x and still from -1 to 1 in y.
    WriteKey(trigger, "Extents Max", Vector3{5.0f, 1.0f, 1.0f}); // a long box along x
    Agent* other = PlaceOther("A", 0.0f);
    // This box spans 2 to 4 in y and misses the trigger's, which ends at 1.
    other->GetNode()->SetWorldPosition(Vector3{0.0f, 3.0f, 0.0f});
    EXPECT_EQ(Step(), Notices{});
    // A quarter turn about z swings the long box onto the other agent.
    const float half = 0.70710678f;
    // The sine and cosine of 45 degrees make a 90 degree turn, so the long side now covers -1 to 5
    // in y and meets the box at 2 to 4. The trigger itself has not moved, which shows that its
    // rotation is taken into account.
    trigger->GetNode()->SetWorldRotation(Quaternion{0.0f, 0.0f, half, half});
    EXPECT_EQ(Step(), (Notices{"In(A,T)"}));
    // At 5.5 the box spans 4.5 to 6.5 and still overlaps the end at 5, so the agent stays inside
    // without a notice.
    other->GetNode()->SetWorldPosition(Vector3{0.0f, 5.5f, 0.0f});
    EXPECT_EQ(Step(), Notices{});
    // At 6.5 the box begins at 5.5, past the end at 5, and the exit is reported.
    other->GetNode()->SetWorldPosition(Vector3{0.0f, 6.5f, 0.0f});
    EXPECT_EQ(Step(), (Notices{"Out(A,T)"}));
}

TEST_F(TriggerTest, HidingReportsAnExitInTheNextFrameAndShowingAnEntry) {
    Run("function AEnteredT() Note('AEnteredT') end\nfunction AExitedT() Note('AExitedT') end\n");
    PlaceTrigger("T");
    Agent* other = PlaceOther("A", 0.5f);
    // The frame loop runs the triggers.
    TriggerNotices().clear();
    // Runs a whole frame instead of Step, to show that the frame itself updates the triggers.
    Frame();
    EXPECT_EQ(TriggerNotices(), Notices{"AEnteredT()"});
    // Hiding changes no inside list by itself. The next step no longer finds the agent and reports
    // the exit, although it has not moved.
    other->SetHidden(true);
    EXPECT_EQ(TriggerNotices().size(), 1u) << "no notice before the next step";
    TriggerNotices().clear();
    Frame();
    EXPECT_EQ(TriggerNotices(), Notices{"AExitedT()"});
    EXPECT_EQ(Step(), Notices{});
    // Showing the agent counts as a fresh entry at the same place.
    other->SetHidden(false);
    EXPECT_EQ(Step(), Notices{"AEnteredT()"});
}

TEST_F(TriggerTest, AgentsOfOtherScenesAreNeverTested) {
    Run("function OnIn(...) Note('In', ...) end\n");
    Scene* elsewhere = MakeOpenScene("elsewhere.scene");
    Agent* trigger = PlaceTrigger("T");
    WriteKey(trigger, "Trigger Entered Callback", String("OnIn"));
    // Stands at the trigger's own position, so nothing but its scene keeps it from being reported.
    Place(elsewhere, "Far", mPlainClass, 0.0f);
    EXPECT_EQ(Step(), Notices{});
    WriteKey(trigger, "Trigger Target Name", String("Far"));
    EXPECT_EQ(Step(), Notices{}) << "a target is looked up in the trigger's scene only";
    PlaceOther("Near", 0.0f);
    // Clearing the target makes the trigger test the other agents of its scene again. Near is
    // reported, while Far at the same spot is still left out.
    WriteKey(trigger, "Trigger Target Name", String(""));
    EXPECT_EQ(Step(), (Notices{"In(Near,T)"}));
}

TEST_F(TriggerTest, SeveralEntriesComeInSelectableListOrder) {
    Run("function OnIn(...) Note('In', ...) end\n");
    Agent* trigger = PlaceTrigger("T");
    WriteKey(trigger, "Trigger Entered Callback", String("OnIn"));
    PlaceOther("Older", 0.0f);
    PlaceOther("Newer", 0.0f);
    // New selectables enter the list at its front.
    EXPECT_EQ(Step(), (Notices{"In(Newer,T)", "In(Older,T)"}));
    // The count is 2 and not 3: without a target the trigger does not count its own box, though
    // that is on the selectable list too.
    EXPECT_EQ(TriggerOf(trigger)->GetInsideCount(), 2);
}

// AEnteredT is defined so that a notice from the trigger without a box would show up, and
// AEnteredU does the same for the trigger with a target.
TEST_F(TriggerTest, TriggersWithoutTheirSelectableOrTargetAgentTestNothing) {
    Run("function AEnteredT() Note('AEnteredT') end\nfunction AEnteredU() Note('AEnteredU') end\n");
    Agent* bare = Place(mpScene, "T", MakeClassSet("bare_trigger.prop", {eModuleTrigger}), 0.0f);
    ASSERT_NE(TriggerOf(bare), nullptr);
    ASSERT_EQ(SelectableOf(bare), nullptr);
    Agent* targeted = PlaceTrigger("U");
    WriteKey(targeted, "Trigger Target Name", String("Ghost"));
    // Adds a record named Ghost to the scene without creating its agent, so the target name is
    // known there but has no agent to test.
    ASSERT_NE(mpScene->AddAgentInfo(String("Ghost"), mPlainClass, Vector3(), Quaternion(), false), nullptr);
    PlaceOther("A", 0.0f);
    // A overlaps both triggers, yet nothing is told. A target that cannot be found does not make
    // the trigger fall back to testing everyone.
    EXPECT_EQ(Step(), Notices{});
    EXPECT_EQ(TriggerOf(bare)->GetInsideCount(), 0);
    EXPECT_EQ(TriggerOf(targeted)->GetInsideCount(), 0);
    // The same trigger reports as soon as its target has an agent, so the missing agent was what
    // held it back.
    WriteKey(targeted, "Trigger Target Name", String("A"));
    EXPECT_EQ(Step(), Notices{"AEnteredU()"});
}

TEST_F(TriggerTest, DisablingFreezesTheInsideList) {
    Run("function AEnteredT() Note('AEnteredT') end\nfunction AExitedT() Note('AExitedT') end\n");
    Agent* trigger = PlaceTrigger("T");
    Agent* other = PlaceOther("A", 0.0f);
    EXPECT_EQ(Step(), Notices{"AEnteredT()"});
    WriteKey(trigger, "Trigger Enabled", false);
    // The agent leaves while the trigger is disabled. The step tests nothing, and the inside list
    // keeps the agent it last saw.
    MoveTo(other, 10.0f);
    EXPECT_EQ(Step(), Notices{});
    EXPECT_EQ(TriggerOf(trigger)->GetInsideCount(), 1);
    // The first step after enabling compares the old list with the present overlaps, so the exit
    // is reported late but not lost.
    WriteKey(trigger, "Trigger Enabled", true);
    EXPECT_EQ(Step(), Notices{"AExitedT()"});
}

TEST_F(TriggerTest, KeysOfTheWrongTypeAreIgnored) {
    // At set-up, from the class set...
    Handle<PropertySet> wrong =
        MakeClassSet("wrong_trigger.prop", {Template(eModuleSelectable), Template(eModuleTrigger)},
                     "Trigger Enabled | String | false\n"
                     "Trigger Target Name | int | 4\n");
    Trigger* fromClass = TriggerOf(AddAgent(mpScene, "W", wrong));
    ASSERT_NE(fromClass, nullptr);
    // The text "false" in a string key does not disable the trigger; the default of true stays.
    EXPECT_TRUE(fromClass->mbEnabled);
    EXPECT_STREQ(fromClass->mTargetName.c_str(), "");
    // The control case: the same two keys with the right types, read the same way from a class
    // set. It shows that the keys above were passed over for their type and not because class keys
    // go unread.
    Handle<PropertySet> right =
        MakeClassSet("right_trigger.prop", {Template(eModuleSelectable), Template(eModuleTrigger)},
                     "Trigger Enabled | bool | false\n"
                     "Trigger Target Name | String | W\n");
    Trigger* control = TriggerOf(AddAgent(mpScene, "R", right));
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->mbEnabled);
    EXPECT_STREQ(control->mTargetName.c_str(), "W");

    // ...and when written later.
    Agent* agent = PlaceTrigger("T");
    // The one write of the right type. It has to be taken while the three wrong ones after it
    // change nothing.
    WriteKey(agent, "Trigger Target Name", String("A"));
    WriteKey(agent, "Trigger Enabled", String("false"));
    WriteKey(agent, "Trigger Entered Callback", int32_t(12));
    WriteKey(agent, "Trigger Exited Callback", 1.5f);
    Trigger* trigger = TriggerOf(agent);
    EXPECT_TRUE(trigger->mbEnabled);
    // Both callback names stay empty, so this trigger would still use the built names.
    EXPECT_STREQ(trigger->mEnteredCallback.c_str(), "");
    EXPECT_STREQ(trigger->mExitedCallback.c_str(), "");
    EXPECT_STREQ(trigger->mTargetName.c_str(), "A");
}

TEST_F(TriggerTest, ForgetAllReportsOverlapsAgainWithoutExits) {
    Run("function AEnteredT() Note('AEnteredT') end\nfunction AExitedT() Note('AExitedT') end\n");
    Agent* trigger = PlaceTrigger("T");
    PlaceOther("A", 0.0f);
    EXPECT_EQ(Step(), Notices{"AEnteredT()"});
    TriggerNotices().clear();
    // Empties the inside lists without calling a script. As the boxes still overlap, the next step
    // sees A as new and reports it again.
    Trigger::ForgetAll();
    EXPECT_EQ(TriggerNotices(), Notices{});
    EXPECT_EQ(TriggerOf(trigger)->GetInsideCount(), 0);
    EXPECT_EQ(Step(), Notices{"AEnteredT()"});
}

TEST_F(TriggerTest, TriggersDieWithoutExitNotices) {
    Run("function AExitedT() Note('AExitedT') end\nfunction AExitedU() Note('AExitedU') end\n");
    Agent* trigger = PlaceTrigger("T");
    PlaceTrigger("U");
    PlaceOther("A", 0.0f);
    // Fills the inside lists: T and U overlap A and each other, so both triggers hold something
    // when they are deleted. No entered function is defined, so nothing is told here.
    Step();
    TriggerNotices().clear();
    mpScene->DeleteAgent(trigger);
    EXPECT_EQ(Trigger::GetList().GetCount(), 1);
    // Removing the scenes deletes the remaining trigger through its agent, and A, which it held,
    // goes as well. Neither causes a call to AExitedU.
    RemoveAllScenes();
    EXPECT_TRUE(Trigger::GetList().IsEmpty());
    EXPECT_EQ(TriggerNotices(), Notices{});
    // A step with an empty trigger list is allowed and does nothing.
    EXPECT_EQ(Step(), Notices{});
}

TEST_F(TriggerTest, ADestroyedAgentIsForgottenByEveryOtherTrigger) {
    Run("function OnIn(...) Note('In', ...) end\nfunction OnOut(...) Note('Out', ...) end\n");
    Agent* first = PlaceTrigger("First");
    Agent* second = PlaceTrigger("Second");
    Agent* other = PlaceOther("A", 0.0f);
    // The exit function is set so that a wrongly reported exit would show up in the notices.
    WriteKey(first, "Trigger Exited Callback", String("OnOut"));
    Step();
    // Kept as an address for the checks after the agent is deleted. From then on it points to a
    // dead object and may be compared but not followed.
    Selectable* selectable = SelectableOf(other);
    ASSERT_TRUE(TriggerOf(first)->IsInside(selectable));
    ASSERT_TRUE(TriggerOf(second)->IsInside(selectable));
    // Trigger agents have boxes of their own, so overlapping triggers hold each other as well.
    ASSERT_TRUE(TriggerOf(first)->IsInside(SelectableOf(second)));
    TriggerNotices().clear();
    mpScene->DeleteAgent(other);
    EXPECT_FALSE(TriggerOf(first)->IsInside(selectable));
    EXPECT_FALSE(TriggerOf(second)->IsInside(selectable));
    EXPECT_EQ(TriggerNotices(), Notices{}) << "forgetting calls no script";

    // The agent's own trigger keeps its own selectable (a trigger aimed at itself holds it).
    WriteKey(second, "Trigger Target Name", String("Second"));
    Step();
    ASSERT_TRUE(TriggerOf(second)->IsInside(SelectableOf(second)));
    // Called directly, without deleting the agent, so that the agent's own trigger can still be
    // examined afterwards.
    Trigger::ForgetSelectableOfAgent(second);
    EXPECT_FALSE(TriggerOf(first)->IsInside(SelectableOf(second)));
    EXPECT_TRUE(TriggerOf(second)->IsInside(SelectableOf(second)));
    // Still overlapping: entered again, and no exit was reported.
    WriteKey(first, "Trigger Entered Callback", String("OnIn"));
    // First lost Second from its list and reports it again. Second kept its own box and has
    // nothing to tell.
    EXPECT_EQ(Step(), (Notices{"In(Second,First)"}));
    // A null agent is accepted and changes nothing.
    Trigger::ForgetSelectableOfAgent(nullptr);
}

// One row holds the bodies of the two entered callbacks, the notices expected from a single step,
// and the names still alive after it. The survivors are given in the order First, Second, A, B,
// because the check looks them up in that order.
struct DestroyCase {
    const char* mName;
    const char* mFirstEntered;  // body of First's entered callback (args: other, trigger)
    const char* mSecondEntered; // body of Second's entered callback
    std::vector<std::string> mNotices;
    std::vector<std::string> mSurvivors;
};

// Scripts destroying agents from inside the notices: the step goes on with what still lives, and
// nothing is told about (or read from) the dead. Run under the address sanitiser.
TEST_F(TriggerTest, NoticesSurviveScriptsThatDestroyAgents) {
    // Without a destruction, First tells F(B,First) F(A,First) F(Second,First), then Second tells
    // S(B,Second) S(A,Second) S(First,Second).
    const DestroyCase cases[] = {
        {"the other agent, with its notice queued",
         "Note('F', ...) Destroy('A')",
         "Note('S', ...)",
         {"F(B,First)", "F(Second,First)", "S(B,Second)", "S(First,Second)"},
         {"First", "Second", "B"}},
        {"the trigger's own agent, with notices queued",
         "Note('F', ...) Destroy('First')",
         "Note('S', ...)",
         {"F(B,First)", "S(B,Second)", "S(A,Second)"},
         {"Second", "A", "B"}},
        {"the next trigger's agent",
         "Note('F', ...) Destroy('Second')",
         "Note('S', ...)",
         {"F(B,First)", "F(A,First)"},
         {"First", "A", "B"}},
        {"a trigger agent whose notice is queued",
         "Note('F', ...)",
         "Note('S', ...) Destroy('First')",
         {"F(B,First)", "F(A,First)", "F(Second,First)", "S(B,Second)", "S(A,Second)"},
         {"Second", "A", "B"}},
        {"every agent at the first notice",
         "Note('F', ...) Destroy('First') Destroy('Second') Destroy('A') Destroy('B')",
         "Note('S', ...)",
         {"F(B,First)"},
         {}},
    };
    for (const DestroyCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // Each case defines FirstIn and SecondIn anew, replacing the functions of the case before.
        Run(std::string("function FirstIn(...) ") + c.mFirstEntered + " end\n" + "function SecondIn(...) " +
            c.mSecondEntered + " end\n");
        // First, then Second on the trigger list; the selectable list runs B, A, Second, First.
        Agent* first = PlaceTrigger("First", 100.0f);
        Agent* second = PlaceTrigger("Second", 100.0f);
        WriteKey(first, "Trigger Entered Callback", String("FirstIn"));
        WriteKey(second, "Trigger Entered Callback", String("SecondIn"));
        PlaceOther("A", 0.0f);
        PlaceOther("B", 0.0f);
        // No step has run so far, so all overlaps are first seen together in the one step below.
        // That is what puts several notices in the queue before the first script runs.
        MoveTo(first, 0.0f);
        MoveTo(second, 0.0f);
        // In the first case the call for B destroys A, so A's waiting notice is dropped and First
        // goes on with Second. When Second has its turn, A is gone for it as well, and it tells of
        // B and First.
        EXPECT_EQ(Step(), c.mNotices);
        std::vector<std::string> survivors;
        for (const char* name : {"First", "Second", "A", "B"}) {
            if (Agent::FindAgent(Symbol(name)))
                survivors.push_back(name);
        }
        EXPECT_EQ(survivors, c.mSurvivors);
        // A second step tells nothing new, then the scene is emptied for the next case.
        EXPECT_EQ(Step(), Notices{});
        for (const char* name : {"First", "Second", "A", "B"}) {
            // The agents are looked up by name again, because the scripts may have destroyed those
            // the local pointers refer to.
            if (Agent* agent = Agent::FindAgent(Symbol(name)))
                mpScene->DeleteAgent(agent);
        }
        // The next case relies on First and Second being the only triggers, listed in that order.
        EXPECT_TRUE(Trigger::GetList().IsEmpty());
    }
}

TEST_F(TriggerTest, ACopyTakesTheSettingsOnly) {
    Agent* agent = PlaceTrigger("T");
    PlaceOther("A", 0.0f);
    WriteKey(agent, "Trigger Entered Callback", String("OnIn"));
    WriteKey(agent, "Trigger Exited Callback", String("OnOut"));
    WriteKey(agent, "Trigger Target Name", String("A"));
    // Has to come before the trigger is disabled, as a disabled one would not take A into its
    // inside list. OnIn is not defined, so the call is skipped, but A is held all the same.
    Step();
    // The default is true, so false in the copy shows that the flag was copied and not just
    // initialised.
    WriteKey(agent, "Trigger Enabled", false);
    Trigger* source = TriggerOf(agent);
    ASSERT_EQ(source->GetInsideCount(), 1);
    (void)WeakPtr<Trigger>(source); // the source has a weak-pointer slot

    TypeDescription* type = GetTypeDescription<Trigger>();
    ASSERT_NE(type->mpFunctions->mpCopyConstruct, nullptr);
    // The copy is built in this raw aligned storage and must be ended through the description's
    // destroy function, as no destructor runs for it by itself.
    alignas(Trigger) unsigned char memory[sizeof(Trigger)];
    type->mpFunctions->mpCopyConstruct(memory, source);
    Trigger* copy = reinterpret_cast<Trigger*>(memory);
    EXPECT_STREQ(copy->mEnteredCallback.c_str(), "OnIn");
    EXPECT_STREQ(copy->mExitedCallback.c_str(), "OnOut");
    EXPECT_STREQ(copy->mTargetName.c_str(), "A");
    EXPECT_FALSE(copy->mbEnabled);
    EXPECT_EQ(copy->GetAgent(), nullptr);
    // The source holds one agent at this point. The inside list is state and not a setting, so the
    // copy starts with none.
    EXPECT_EQ(copy->GetInsideCount(), 0);
    // The source does have a slot by now, so a plain copy of all members would show up here.
    EXPECT_EQ(copy->mpWeakPointerSlot, nullptr);
    EXPECT_EQ(Trigger::GetList().GetCount(), 1);
    EXPECT_FALSE(Trigger::GetList().Contains(copy));
    type->mpFunctions->mpDestroy(copy);
    // The source's list place and key callbacks are untouched.
    EXPECT_EQ(Trigger::GetList().GetFirst(), source);
    // Written after the copy is destroyed: the source still reacts, so its callback was not
    // removed along with the copy.
    WriteKey(agent, "Trigger Enabled", true);
    EXPECT_TRUE(source->mbEnabled);
}

TEST_F(TriggerTest, TheDescriptionListsTheFourSettings) {
    TypeDescription* type = GetTypeDescription<Trigger>();
    std::vector<std::string> names;
    // Follows the linked list of member descriptions. Names and order are both compared, so
    // adding, renaming or reordering a described member means changing the expected list.
    for (MemberDescription* member = type->mpFirstMember; member; member = member->mpNext)
        names.push_back(member->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"mEnteredCallback", "mExitedCallback", "mTargetName", "mbEnabled"}));
}

} // namespace

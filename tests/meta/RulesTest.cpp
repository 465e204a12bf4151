// Rules, rules files and logic groups over the game-logic set: run-once rules across executes and
// reloads, tests and actions across value types, comparison and action codes, operators, nested
// groups, agent subjects, copies.
#include "RulesTestUtil.h"

#include "core/Callbacks/MethodOptimizedImpl.h"
#include "meta/ContainerReflection.h"
#include "meta/RuntimePropertySets.h"
#include "meta/resource/ObjectCache.h"

#include <functional>
#include <map>
#include <vector>

namespace {

using rules_test::AddItem;
using Item = LogicGroup::LogicItem;

const Symbol kHasKey("Has Key");
const Symbol kDoorOpen("Door Open");
const Symbol kValue("Value");

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class RulesTest : public rules_test::RulesFileTest {};

// ---- Run-once rule end to end ------------------------------------------------------------------------

TEST_F(RulesTest, RunOnceRuleActsOnceAcrossExecutesAndReloads) {
    {
        // The rules live only in this scope, so what runs below comes from the file and not from
        // these objects.
        Rules rules;
        Rule* rule = rules.AddRule("OpenDoor");
        ASSERT_NE(rule, nullptr);
        rule->mFlags.Set(Rule::eRuleRunOnce);
        AddItem(rule->mConditions, "Game Logic").SetKeyValue(kHasKey, true);
        AddItem(rule->mActions, "Game Logic").SetKeyValue(kDoorOpen, true);
        ASSERT_TRUE(WriteRules("quest.rules", rules));
    }
    // The game's default logic holds both keys; actions change keys, they do not create them.
    Logic()->SetKeyValue(kHasKey, true);
    Logic()->SetKeyValue(kDoorOpen, false);
    Handle<Rules> quest("quest.rules");
    ASSERT_NE(quest.Get(), nullptr);
    ASSERT_NE(quest->GetRule("OpenDoor"), nullptr);

    quest->Execute();
    // The second argument is the opposite of the expected value here and in the checks below, so a
    // lookup that merely handed it back would fail the test.
    EXPECT_TRUE(LogicValue("Door Open", false));
    // The rule's state is kept in a cached property set named after the file and the rule, apart
    // from the Rules object. This is what lets it outlast a reload.
    Handle<PropertySet> runtime(mpCache->FindObjectInfo(String("quest:  OpenDoor")));
    ASSERT_NE(runtime.Get(), nullptr);
    bool inactive = false;
    EXPECT_TRUE(runtime->GetKeyValue(Symbol("Inactive"), inactive));
    EXPECT_TRUE(inactive);
    EXPECT_TRUE(runtime->mPropertyFlags.Test(PropertySet::eRuntime));

    // The door is closed again so that a second run of the action would be visible. Has Key still
    // holds, so the conditions do not stop the rule; its Inactive key does.
    Logic()->SetKeyValue(kDoorOpen, false);
    quest->Execute();
    EXPECT_FALSE(LogicValue("Door Open", true)) << "a second execute ran the actions again";

    // Revert makes the handle read the file again. The new Rule has to pick up the existing
    // run-time set with Inactive still true, not start with a fresh one.
    ASSERT_TRUE(quest.GetHandleObjectInfo()->Revert());
    ASSERT_NE(quest.Get(), nullptr);
    quest->Execute();
    EXPECT_FALSE(LogicValue("Door Open", true)) << "reloading reactivated the rule";
}

TEST_F(RulesTest, ReadRuleStartsActiveWithInactiveFalse) {
    {
        Rules rules;
        AddItem(rules.AddRule("Greet")->mActions, "Game Logic").SetKeyValue(kValue, 1);
        ASSERT_TRUE(WriteRules("town.rules", rules));
    }
    Logic()->SetKeyValue(kValue, 0);
    Handle<Rules> town("town.rules");
    ASSERT_NE(town.Get(), nullptr);
    Rule* rule = town->GetRule("Greet");
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(rule->IsActive());
    EXPECT_TRUE(rule->Evaluate()) << "empty conditions hold";
    EXPECT_EQ(rule->GetRuntimeProps().GetObjectName(), "town:  greet");
    // Starts as true, so a read that leaves the variable alone cannot pass for a stored false.
    bool inactive = true;
    EXPECT_TRUE(rule->GetRuntimeProps()->GetKeyValue(Symbol("Inactive"), inactive));
    EXPECT_FALSE(inactive);
    // Comparing the handle infos shows that the rule refers to the game logic set itself, not to a
    // copy with the same keys.
    EXPECT_EQ(rule->GetLogicProps().GetHandleObjectInfo(), LogicHandle().GetHandleObjectInfo());
    town->Execute();
    EXPECT_EQ(LogicValue("Value", 0), 1);
}

TEST_F(RulesTest, InactiveRuleEvaluatesFalseAndItsActionsDoNothing) {
    // This rule comes from no file, so the test has to give it a run-time set by hand before its
    // active state can be controlled.
    Rule rule;
    AddItem(rule.mActions, "Game Logic").SetKeyValue(kValue, 7);
    Handle<PropertySet> runtime = GetOrCreateRuntimePropertySet(String("test:  Sleeper"));
    runtime->SetKeyValue(Symbol("Inactive"), true);
    rule.SetRuntimeProps(runtime);
    EXPECT_FALSE(rule.IsActive());
    // The conditions are empty and would hold for an active rule, so false can only come from the
    // Inactive key.
    EXPECT_FALSE(rule.Evaluate());
    // Being inactive is not an error: the call reports success although it writes nothing.
    EXPECT_TRUE(rule.ExecuteActions());
    EXPECT_FALSE(Logic()->ExistKey(kValue, true));
}

TEST_F(RulesTest, ElseActionsRunWhenConditionsFail) {
    Rules rules;
    Rule* rule = rules.AddRule("Check");
    AddItem(rule->mConditions, "Game Logic").SetKeyValue(kHasKey, true);
    AddItem(rule->mActions, "Game Logic").SetKeyValue(kValue, 1);
    AddItem(rule->mElse, "Game Logic").SetKeyValue(kValue, 2);
    Logic()->SetKeyValue(kHasKey, false);
    Logic()->SetKeyValue(kValue, 0);
    // The rule has no run-once flag, so the same object can act on both executes: first the else
    // branch writes 2, then, with Has Key true, the actions write 1.
    rules.Execute();
    EXPECT_EQ(LogicValue("Value", 0), 2);
    Logic()->SetKeyValue(kHasKey, true);
    rules.Execute();
    EXPECT_EQ(LogicValue("Value", 0), 1);
}

// ---- Tests across types and codes -----------------------------------------------------------------------

struct TestCase {
    const char* mpName;
    std::function<void(PropertySet&)> mSubject;
    std::function<void(Item&)> mItem;
    int mComparison; // -1: none
    bool mbNegated;
    bool mbExpected;
};

TEST_F(RulesTest, ItemTestsTable) {
    auto subjectInt = [](int v) { return [v](PropertySet& s) { s.SetKeyValue(kValue, v); }; };
    auto itemInt = [](int v) { return [v](Item& i) { i.SetKeyValue(kValue, v); }; };
    // The subject is converted to the item's type: int 1 matches bool true, but int 2 does not.
    // Where no conversion exists, as from int to float or bool to int, the test is false, and
    // negation does not turn it round; the same goes for unknown codes. Negation swaps codes 1 and
    // 4: with 5 against 5, "less" becomes "not less" and holds, while 4 against 5 fails.
    const std::vector<TestCase> cases = {
        {"int 1 against bool true compares as 1", subjectInt(1), [](Item& i) { i.SetKeyValue(kValue, true); }, -1,
         false, true},
        {"int 2 against bool true", subjectInt(2), [](Item& i) { i.SetKeyValue(kValue, true); }, -1, false, false},
        {"int 0 against bool false", subjectInt(0), [](Item& i) { i.SetKeyValue(kValue, false); }, -1, false, true},
        {"int against float: no conversion", subjectInt(1), [](Item& i) { i.SetKeyValue(kValue, 1.0f); }, -1, false,
         false},
        {"failed conversion stays false when negated", subjectInt(1), [](Item& i) { i.SetKeyValue(kValue, 2.0f); }, -1,
         true, false},
        {"int against unsigned", subjectInt(4), [](Item& i) { i.SetKeyValue(kValue, 4u); }, -1, false, true},
        {"bool subject against int item", [](PropertySet& s) { s.SetKeyValue(kValue, true); }, itemInt(1), -1, false,
         false},
        {"strings equal", [](PropertySet& s) { s.SetKeyValue(kValue, String("inn")); },
         [](Item& i) { i.SetKeyValue(kValue, String("inn")); }, -1, false, true},
        {"symbols differ", [](PropertySet& s) { s.SetKeyValue(kValue, Symbol("a")); },
         [](Item& i) { i.SetKeyValue(kValue, Symbol("b")); }, -1, false, false},
        {"negated equality", subjectInt(5), itemInt(6), -1, true, true},
        {"code 0 is equality", subjectInt(5), itemInt(5), 0, false, true},
        {"code 1 less", subjectInt(4), itemInt(5), 1, false, true},
        {"code 1 not less", subjectInt(5), itemInt(5), 1, false, false},
        {"code 2 greater", subjectInt(6), itemInt(5), 2, false, true},
        {"code 3 equal", subjectInt(5), itemInt(5), 3, false, true},
        {"code 3 greater", subjectInt(6), itemInt(5), 3, false, false},
        {"code 4 equal", subjectInt(5), itemInt(5), 4, false, true},
        {"code 4 less", subjectInt(4), itemInt(5), 4, false, false},
        {"code 1 negated is code 4 (equal)", subjectInt(5), itemInt(5), 1, true, true},
        {"code 1 negated is code 4 (less)", subjectInt(4), itemInt(5), 1, true, false},
        {"code 4 negated is code 1", subjectInt(4), itemInt(5), 4, true, true},
        {"unknown code 9", subjectInt(5), itemInt(5), 9, false, false},
        {"unknown code 9 negated", subjectInt(5), itemInt(5), 9, true, false},
        {"negative code", subjectInt(5), itemInt(5), -7, false, false},
        {"float less across compare", [](PropertySet& s) { s.SetKeyValue(kValue, 1.5f); },
         [](Item& i) { i.SetKeyValue(kValue, 2.5f); }, 1, false, true},
    };
    for (const TestCase& test : cases) {
        // The rows store different types under the same key, so the previous row's key is removed
        // first.
        Logic()->ClearKeys(true);
        test.mSubject(*Logic());
        LogicGroup group;
        Item& item = AddItem(group, "Game Logic");
        test.mItem(item);
        // An entry is made only when the row asks for one, because a key with no entry in the
        // comparison list is a case of its own and means equality.
        if (test.mComparison != -1)
            item.mKeyComparisonList[kValue] = test.mComparison;
        if (test.mbNegated)
            item.mKeyNegateList[kValue] = true;
        EXPECT_EQ(group.Test(LogicHandle()), test.mbExpected) << test.mpName;
    }
}

TEST_F(RulesTest, SubjectLackingAKeyFailsTheTestWhateverTheOperator) {
    LogicGroup group;
    Item& item = AddItem(group, "Game Logic");
    item.SetKeyValue(kValue, 1);
    // The item has a single key and the game logic lacks it, so neither operator has anything else
    // that could hold.
    for (int op : {LogicGroup::eOperatorAll, LogicGroup::eOperatorAny}) {
        group.mOperator = op;
        EXPECT_FALSE(group.Test(LogicHandle())) << op;
    }
    LogicGroup none;
    EXPECT_TRUE(none.Test(LogicHandle())) << "an empty group holds";
    // The missing logic set outweighs the emptiness of the group: the same group held one line
    // earlier.
    EXPECT_FALSE(none.Test(Handle<PropertySet>())) << "without a logic set nothing holds";
}

// Two keys of one item: the first in Symbol order holds, the second is missing in the subject.
TEST_F(RulesTest, ItemOperatorStopsAtTheDecidingKey) {
    Symbol first("alpha"), second("beta");
    // Keys are visited in Symbol order, which need not follow the spelling, so the two are swapped
    // if necessary to make "first" the one that is visited first.
    if (second < first)
        std::swap(first, second);
    // Only the first key exists in the subject for now. "Any" is decided by it, while "all" has to
    // go on to the second and fails there.
    Logic()->SetKeyValue(first, 1);
    LogicGroup group;
    Item& item = AddItem(group, "Game Logic");
    item.SetKeyValue(first, 1);
    item.SetKeyValue(second, 1);
    group.mOperator = LogicGroup::eOperatorAny;
    EXPECT_TRUE(group.Test(LogicHandle())) << "any: stops at the first key that holds";
    group.mOperator = LogicGroup::eOperatorAll;
    EXPECT_FALSE(group.Test(LogicHandle()));
    // The roles are now reversed: the first key holds 2 where the item wants 1, and the second
    // matches, so "all" must fail because of the first.
    Logic()->SetKeyValue(first, 2);
    Logic()->SetKeyValue(second, 1);
    EXPECT_FALSE(group.Test(LogicHandle())) << "all: stops at the first key that fails";
}

TEST_F(RulesTest, GroupOperatorsOverItemsAndNestedGroups) {
    Logic()->SetKeyValue(kValue, 1);
    // The item names only tell the entries of a group apart. With no agent passed, the subject is
    // still the game logic, whatever the name.
    auto holds = [](LogicGroup& g, const char* name, int v) { AddItem(g, name).SetKeyValue(kValue, v); };
    LogicGroup group;
    holds(group, "a", 2); // false
    holds(group, "b", 1); // true
    // mOperator joins the items of a group here, and it also joins the keys within one item;
    // nested groups are joined by mGroupOperator instead.
    group.mOperator = LogicGroup::eOperatorAny;
    EXPECT_TRUE(group.Test(LogicHandle()));
    group.mOperator = LogicGroup::eOperatorAll;
    EXPECT_FALSE(group.Test(LogicHandle()));

    LogicGroup outer;
    LogicGroup yes, no;
    holds(yes, "x", 1);
    holds(no, "x", 3);
    // The failing group goes in first, so "any" has to look past it to find the one that holds.
    // The outer group has no items, which is why its nested groups count.
    outer.mLogicGroups.Add(no);
    outer.mLogicGroups.Add(yes);
    outer.mGroupOperator = LogicGroup::eOperatorAny;
    EXPECT_TRUE(outer.Test(LogicHandle()));
    outer.mGroupOperator = LogicGroup::eOperatorAll;
    EXPECT_FALSE(outer.Test(LogicHandle()));

    LogicGroup emptyNested;
    // Emptiness looks into the nested groups: a group that contains nothing but an empty group is
    // itself empty, and so holds.
    emptyNested.mLogicGroups.AddDefault();
    EXPECT_TRUE(emptyNested.IsEmpty());
    EXPECT_TRUE(emptyNested.Test(LogicHandle()));
}

TEST_F(RulesTest, GroupWithItemsIgnoresNestedGroupsAndWritingDropsThem) {
    Logic()->SetKeyValue(kValue, 1);
    Rules rules;
    Rule* rule = rules.AddRule("Mixed");
    AddItem(rule->mConditions, "Game Logic").SetKeyValue(kValue, 1);
    LogicGroup failing;
    AddItem(failing, "Game Logic").SetKeyValue(kValue, 9);
    // The nested group wants 9 where the game logic has 1. If it were consulted, the rule would
    // evaluate false.
    rule->mConditions.mLogicGroups.Add(failing);
    EXPECT_TRUE(rule->Evaluate());
    mConsole.Clear();
    // Writing changes the rules it is given: the nested groups that the items overrule are removed
    // from the rule in memory, not just left out of the file, and the console message names the
    // rule.
    ASSERT_TRUE(WriteRules("mixed.rules", rules));
    EXPECT_EQ(rule->mConditions.mLogicGroups.GetSize(), 0);
    EXPECT_TRUE(mConsole.Contains("Mixed"));
    Handle<Rules> read("mixed.rules");
    ASSERT_NE(read.Get(), nullptr);
    EXPECT_EQ(read->GetRule("Mixed")->mConditions.mLogicGroups.GetSize(), 0);
    EXPECT_TRUE(read->GetRule("Mixed")->Evaluate());
}

// ---- Actions ----------------------------------------------------------------------------------------

struct ActionCase {
    const char* mpName;
    std::function<void(PropertySet&)> mSubject;
    std::function<void(Item&)> mItem;
    int mAction; // -1: none
    bool mbResult;
    std::function<void(PropertySet&)> mCheck;
};

// Builds a check that reads kValue as T. The read fails if the key holds another type, so the
// check covers the stored type as well as the value. The expected value is captured by copy
// because the check runs long after this call returns.
template <class T>
std::function<void(PropertySet&)> Holds(T expected) {
    return [expected](PropertySet& set) {
        T value{};
        EXPECT_TRUE(set.GetKeyValue(kValue, value)) << "type changed";
        EXPECT_EQ(value, expected);
    };
}

TEST_F(RulesTest, ItemActionsTable) {
    auto subjectInt = [](int v) { return [v](PropertySet& s) { s.SetKeyValue(kValue, v); }; };
    auto itemInt = [](int v) { return [v](Item& i) { i.SetKeyValue(kValue, v); }; };
    // A plain set replaces the subject's type with the item's. Adding works in the item's type:
    // bool true counts as 1, plus 2 gives an int 3, although the comparison table refuses that
    // same bool to int conversion. Int 5 plus float 1.5 cannot be converted, so 5 stays.
    // Subtracting takes the item from the subject: 5 - 3 = 2. A key the subject lacks is not
    // created.
    const std::vector<ActionCase> cases = {
        {"set", subjectInt(5), itemInt(3), -1, true, Holds(3)},
        {"code 1 adds", subjectInt(5), itemInt(3), LogicGroup::eActionAdd, true, Holds(8)},
        {"code 2 subtracts", subjectInt(5), itemInt(3), LogicGroup::eActionSubtract, true, Holds(2)},
        {"set across types writes the item's type", subjectInt(1), [](Item& i) { i.SetKeyValue(kValue, true); }, -1,
         true, Holds(true)},
        {"add converts the subject to the item's type", [](PropertySet& s) { s.SetKeyValue(kValue, true); }, itemInt(2),
         LogicGroup::eActionAdd, true, Holds(3)},
        {"add fails when the subject cannot convert", subjectInt(5), [](Item& i) { i.SetKeyValue(kValue, 1.5f); },
         LogicGroup::eActionAdd, false, Holds(5)},
        {"float add", [](PropertySet& s) { s.SetKeyValue(kValue, 1.5f); }, [](Item& i) { i.SetKeyValue(kValue, 2.0f); },
         LogicGroup::eActionAdd, true, Holds(3.5f)},
        {"strings cannot add", [](PropertySet& s) { s.SetKeyValue(kValue, String("a")); },
         [](Item& i) { i.SetKeyValue(kValue, String("b")); }, LogicGroup::eActionAdd, false, Holds(String("a"))},
        {"unknown action code writes nothing", subjectInt(5), itemInt(3), 7, false, Holds(5)},
        {"negative action code writes nothing", subjectInt(5), itemInt(3), -2, false, Holds(5)},
        {"subject lacking the key", [](PropertySet&) {}, itemInt(3), -1, false,
         [](PropertySet& s) { EXPECT_FALSE(s.ExistKey(kValue, true)); }},
    };
    for (const ActionCase& test : cases) {
        // The checks inside Holds do not know which row they belong to, so the trace adds the
        // row's name to their failures.
        SCOPED_TRACE(test.mpName);
        Logic()->ClearKeys(true);
        test.mSubject(*Logic());
        LogicGroup group(LogicGroup::eOperatorAll, LogicGroup::eTypeAction);
        Item& item = AddItem(group, "Game Logic");
        test.mItem(item);
        if (test.mAction != -1)
            item.mKeyActionList[kValue] = test.mAction;
        EXPECT_EQ(group.Perform(LogicHandle()), test.mbResult);
        test.mCheck(*Logic());
    }
}

struct Counter {
    int mCalls = 0;
    void OnInt(int) { ++mCalls; }
};

TEST_F(RulesTest, WritingTheValueAKeyHoldsNotifiesNothing) {
    Logic()->SetKeyValue(kValue, 4);
    // Delivers what the write above may have queued before the counter is attached, so that only
    // the writes made by Perform can be counted.
    PropertySet::ProcessPendingCallbacks();
    Counter counter;
    Logic()->AddKeyCallback(kValue, new MethodOptimizedImpl<Counter, void(int)>(&counter, &Counter::OnInt));
    LogicGroup group(LogicGroup::eOperatorAll, LogicGroup::eTypeAction);
    AddItem(group, "Game Logic").SetKeyValue(kValue, 4);
    EXPECT_TRUE(group.Perform(LogicHandle()));
    // Notifications wait until they are processed, so the count means nothing before this call.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(counter.mCalls, 0);
    // 5 differs from the 4 the key holds, so this time Perform makes a real change and exactly one
    // call is due.
    group.mItems.begin()->second.SetKeyValue(kValue, 5);
    EXPECT_TRUE(group.Perform(LogicHandle()));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(counter.mCalls, 1);
    // The counter is a local variable and the callback points to it. It has to be detached before
    // the counter goes out of scope, or a later change of the key would call into a dead object.
    Logic()->RemoveAllCallbacks(&counter);
}

TEST_F(RulesTest, GroupPerformTriesEveryItemAfterAFailure) {
    Logic()->SetKeyValue(kValue, 1);
    LogicGroup group(LogicGroup::eOperatorAll, LogicGroup::eTypeAction);
    AddItem(group, "a").SetKeyValue(Symbol("Missing"), 1); // fails: the subject lacks it
    AddItem(group, "b").SetKeyValue(kValue, 2);
    // One failed item makes the whole result false, but it does not undo or prevent the others:
    // item "b" has still written its 2.
    EXPECT_FALSE(group.Perform(LogicHandle()));
    EXPECT_EQ(LogicValue("Value", 0), 2);
}

// ---- Agent subjects ---------------------------------------------------------------------------------

std::map<uint64_t, PropertySet*> gAgents;

// Agents stand in as property sets of their own.
struct TestScenes final : SceneServices {
    // The pointer returned is really a PropertySet in disguise, a token to be handed to
    // GetAgentProperties and not to be used as an Agent. Names that are not registered give null.
    Agent* FindAgent(const Symbol& name) override {
        auto found = gAgents.find(name.mCrc64);
        return found == gAgents.end() ? nullptr : reinterpret_cast<Agent*>(found->second);
    }
    // Undoes the cast made by FindAgent, so it may only be given pointers that came from there.
    Handle<PropertySet> GetAgentProperties(Agent* agent) override {
        return reinterpret_cast<PropertySet*>(agent)->GetHandle();
    }
};

TEST_F(RulesTest, ItemsNamingAnAgentUseItsProperties) {
    PropertySet guybrush;
    guybrush.SetKeyValue(kValue, 3);
    gAgents[Symbol("Guybrush").mCrc64] = &guybrush;
    TestScenes scenes;
    ScopedServiceGroup<SceneServices> installScenes(scenes);
    // The game logic holds 1 and the agent 3, so the test below can hold only if the agent's own
    // set is the subject.
    Logic()->SetKeyValue(kValue, 1);

    LogicGroup test;
    AddItem(test, "g", "Guybrush").SetKeyValue(kValue, 3);
    EXPECT_TRUE(test.Test(LogicHandle()));
    LogicGroup act(LogicGroup::eOperatorAll, LogicGroup::eTypeAction);
    Item& add = AddItem(act, "g", "Guybrush");
    add.SetKeyValue(kValue, 2);
    // The agent's 3 plus 2 gives 5, while the game logic has to keep its 1.
    add.mKeyActionList[kValue] = LogicGroup::eActionAdd;
    EXPECT_TRUE(act.Perform(LogicHandle()));
    int value = 0;
    EXPECT_TRUE(guybrush.GetKeyValue(kValue, value));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(LogicValue("Value", 0), 1) << "the game logic is not the subject";

    LogicGroup nobodyTest;
    // The game logic does hold Value 1. If an unknown agent fell back to it, this test would pass,
    // so false shows that there is no fallback.
    AddItem(nobodyTest, "n", "Nobody").SetKeyValue(kValue, 1);
    EXPECT_FALSE(nobodyTest.Test(LogicHandle()));
    LogicGroup nobodyAct(LogicGroup::eOperatorAll, LogicGroup::eTypeAction);
    AddItem(nobodyAct, "n", "Nobody").SetKeyValue(kValue, 1);
    EXPECT_FALSE(nobodyAct.Perform(LogicHandle()));

    GameLogic::SetAgent(reinterpret_cast<Agent*>(&guybrush));
    EXPECT_EQ(GameLogic::GetLogicProps()->Get(), &guybrush);
    // The map is global and holds the address of a local set, so it is emptied before that set
    // goes away.
    gAgents.clear();
}

// ---- Copies -----------------------------------------------------------------------------------------

TEST_F(RulesTest, CopiedRulesOwnTheirRulesAndShareRunTimeSets) {
    {
        Rules rules;
        Rule* rule = rules.AddRule("Once");
        rule->mFlags.Set(Rule::eRuleRunOnce);
        rule->mAgentCategory = "guards";
        AddItem(rule->mActions, "Game Logic").SetKeyValue(kValue, 1);
        LogicGroup nested;
        AddItem(nested, "deep").SetKeyValue(kValue, 2);
        rule->mElse.mLogicGroups.Add(nested);
        ASSERT_TRUE(WriteRules("once.rules", rules));
    }
    Logic()->SetKeyValue(kValue, 0);
    Handle<Rules> original("once.rules");
    ASSERT_NE(original.Get(), nullptr);
    // Made on the heap so that it can be deleted while the original and the assigned rules are
    // still in use.
    auto* copy = new Rules(*original);
    Rules assigned;
    assigned = *copy;
    ASSERT_NE(copy->GetRule("Once"), nullptr);
    EXPECT_NE(copy->GetRule("Once"), original->GetRule("Once"));
    EXPECT_EQ(copy->GetRule("Once")->mAgentCategory, "guards");
    EXPECT_EQ(copy->GetRule("Once")->mElse.mLogicGroups.GetSize(), 1);
    // Running the copy marks the rule inactive in the run-time set that the original and the
    // assigned rules also refer to.
    copy->Execute();
    EXPECT_EQ(LogicValue("Value", 0), 1);
    // If the copies shared Rule objects, this would leave the other two with freed rules, and the
    // executes below would touch them.
    delete copy;
    Logic()->SetKeyValue(kValue, 0);
    original->Execute();
    assigned.Execute();
    EXPECT_EQ(LogicValue("Value", 0), 0) << "the copy spent the shared run-once rule";
    // Assigning through a reference to the same object must not throw away the rules before they
    // are copied.
    Rules& alias = assigned;
    assigned = alias;
    EXPECT_NE(assigned.GetRule("Once"), nullptr);
}

TEST_F(RulesTest, AssigningGroupArraysCopiesTheWholeTree) {
    LogicGroup root;
    root.mName = "root";
    // Points at the group that receives the next child. The result is a chain: root, then "0",
    // "1", "2" and "3", each child with an item whose value equals its depth.
    LogicGroup* level = &root;
    for (int depth = 0; depth < 4; ++depth) {
        LogicGroup child;
        child.mName = String::FromInt(depth);
        AddItem(child, "item").SetKeyValue(kValue, depth);
        level->mLogicGroups.Add(child);
        // Add stores a copy and the local child dies with this pass, so the next level must hang
        // from the array's element, not from child.
        level = &level->mLogicGroups[0];
    }
    DCArray<LogicGroup> source;
    source.Add(root);
    DCArray<LogicGroup> target;
    target = source;
    // source[0] is root, its child is "0" and the next one down is "1", so this renames "1". A
    // copy that shared the nested arrays would show the new name in target as well.
    source[0].mLogicGroups[0].mLogicGroups[0].mName = "changed";
    const LogicGroup& copied = target[0].mLogicGroups[0].mLogicGroups[0];
    EXPECT_EQ(copied.mName, "1");
    int value = -1;
    EXPECT_TRUE(const_cast<LogicGroup&>(copied).mItems[String("item")].GetKeyValue(kValue, value));
    EXPECT_EQ(value, 1);
    // A group assigned from its own subtree.
    root = root.mLogicGroups[0];
    // The assigned group lived in root's own array, so its contents have to be secured before that
    // array is replaced. Root then takes the place of "0", and "1" becomes its child.
    EXPECT_EQ(root.mName, "0");
    EXPECT_EQ(root.mLogicGroups[0].mName, "1");
}

// ---- Game logic -------------------------------------------------------------------------------------

HandleBase* gPreferences = nullptr;
// InstallPreferences takes a function, so the handle reaches it through a global. Each test that
// uses it points gPreferences at a local handle and sets it back to null before returning.
HandleBase* TestPreferences() { return gPreferences; }

TEST_F(RulesTest, GameLogicTakesTheDefaultSetNamedByThePreferencesAsParent) {
    // The game logic that is already set up has to go first, because the default set is looked up
    // in Initialize, after the preferences are in place.
    GameLogic::Shutdown();
    MakeFile("defaults.prop", {}, [](PropertySet& set) { set.SetKeyValue(Symbol("Chapter"), 2); });
    Handle<PropertySet> prefs = GetOrCreateRuntimePropertySet(String("prefs.prop"));
    prefs->SetKeyValue(Symbol(GameLogic::kDefaultPropsKey), String("defaults.prop"));
    gPreferences = &prefs;
    InstallPreferences(&TestPreferences);

    GameLogic::Initialize();
    const Handle<PropertySet>& logic = LogicHandle();
    EXPECT_EQ(logic.GetObjectName(), "runtime_game_logic.prop");
    ASSERT_NE(Logic(), nullptr);
    ASSERT_EQ(Logic()->GetParentList().size(), 1u);
    EXPECT_EQ(Logic()->GetParentList().front().GetObjectName(), "defaults.prop");
    // Chapter is stored only in defaults.prop, so the value is found through the parent.
    EXPECT_EQ(LogicValue("Chapter", 0), 2);

    // Naming the parent again changes nothing; another set replaces parents and keys.
    Logic()->SetKeyValue(kValue, 1);
    GameLogic::SetLogicProps(Handle<PropertySet>("defaults.prop"));
    EXPECT_EQ(LogicValue("Value", 0), 1);
    Handle<PropertySet> other = GetOrCreateRuntimePropertySet(String("other.prop"));
    GameLogic::SetLogicProps(other);
    EXPECT_FALSE(Logic()->ExistKey(kValue, false));
    ASSERT_EQ(Logic()->GetParentList().size(), 1u);
    EXPECT_EQ(Logic()->GetParentList().front().GetObjectName(), "other.prop");
    GameLogic::Clear();
    EXPECT_TRUE(Logic()->GetParentList().empty());
    gPreferences = nullptr;
}

TEST_F(RulesTest, MissingDefaultNameIsStoredEmptyInThePreferences) {
    Handle<PropertySet> prefs = GetOrCreateRuntimePropertySet(String("prefs.prop"));
    gPreferences = &prefs;
    InstallPreferences(&TestPreferences);
    // Asking for the name also writes: the key was missing from the preferences and is there after
    // the call.
    EXPECT_EQ(GameLogic::GetDefaultPropsName(), "");
    String stored("unset");
    EXPECT_TRUE(prefs->GetKeyValue(Symbol(GameLogic::kDefaultPropsKey), stored));
    EXPECT_EQ(stored, "");
    // The game logic is built anew so that it starts from preferences without a named default set;
    // it must then come up without a parent.
    GameLogic::Shutdown();
    GameLogic::Initialize();
    EXPECT_TRUE(Logic()->GetParentList().empty());
    gPreferences = nullptr;
}

// A saved game logic whose parent is the default set keeps its keys.
TEST_F(RulesTest, GameLogicFileIsReadWhenItExists) {
    GameLogic::Shutdown();
    // The file bears the name Initialize gives to the game logic set, so it is found and read in
    // place of creating a new set.
    MakeFile("runtime_game_logic.prop", {"defaults.prop"},
             [](PropertySet& set) { set.SetKeyValue(Symbol("Saved"), 9); });
    Handle<PropertySet> prefs = GetOrCreateRuntimePropertySet(String("prefs.prop"));
    // This is the parent the saved file already names, the case in which SetLogicProps changes
    // nothing. A different set would replace the parents and the keys, and Saved would be lost.
    prefs->SetKeyValue(Symbol(GameLogic::kDefaultPropsKey), String("defaults.prop"));
    gPreferences = &prefs;
    InstallPreferences(&TestPreferences);
    GameLogic::Initialize();
    EXPECT_EQ(LogicValue("Saved", 0), 9);
    EXPECT_FALSE(Logic()->mPropertyFlags.Test(PropertySet::eRuntime)) << "the file's set, not a new one";
    gPreferences = nullptr;
}

} // namespace

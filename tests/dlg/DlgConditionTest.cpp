// Condition sets: their stored form, copies, and the running side with injected clock ticks.
#include "language/LanguageFixture.h"

#include "common/ConsoleCapture.h"
#include "core/AbsoluteClock.h"
#include "core/ConsoleCategory.h"
#include "core/FrameClock.h"
#include "dlg/DlgCondition.h"
#include "dlg/DlgNodeFlow.h"
#include "dlg/DlgVisibilityConditions.h"
#include "meta/GameLogic.h"
#include "meta/LogicGroup.h"
#include "meta/MetaStream.h"
#include "meta/ObjectStreamBytes.h"
#include "meta/PropertySet.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeRegistry.h"
#include "script/ScriptRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dlg_condition_test {

// Checks condition sets as stored bytes, as copies and as running instances. A DlgConditionSet
// holds the authored conditions; an Instances object built from it holds their running
// counterparts, which EvaluateAll tests together. Time comes from gTicks: the fixture installs
// TestTicks as the clock's source and AdvanceTicks moves it, so no test has to wait for real time.
// Bad stored data comes from WriteOddSet, which takes its input from gStoredType and gStoredCount,
// so both must be set before each write.
uint64_t gTicks = 1000;
uint64_t TestTicks() { return gTicks; }

// Adding 0.5 before the cast, which cuts off the fraction, rounds to the nearest tick. With ticks
// of 0.001 seconds, 0.0026 seconds would be 2.6 + 0.5 = 3.1 and so 3 ticks. The counter is not
// reset between tests, so only differences in time have a meaning.
void AdvanceTicks(double seconds) { gTicks += uint64_t(seconds / GetSecondsPerTick() + 0.5); }

DlgObjID ID(const char* text) { return DlgObjID(Symbol(text)); }

// The bytes come from the set's own serializer, so the tests compare two sets by comparing what
// they store.
std::vector<uint8_t> WriteSet(DlgConditionSet& set) {
    return WriteObjectStreamBytes(&set, GetTypeDescription<DlgConditionSet>(), &DlgConditionSet::MetaSerialize);
}

bool ReadSet(DlgConditionSet& set, const std::vector<uint8_t>& bytes) {
    return ReadObjectStreamBytes(&set, GetTypeDescription<DlgConditionSet>(), &DlgConditionSet::MetaSerialize,
                                 bytes.data(), bytes.size(), "set.test");
}

// A set written by hand: a count, then one input condition's body under the given type Symbol.
uint64_t gStoredType = 0;
// Goes into the stream as it is, while two conditions follow whatever its value. 2 agrees with the
// bytes and 100000 promises far more than they hold.
uint32_t gStoredCount = 1;
// Has the shape of a meta operation so that it can stand in for DlgConditionSet::MetaSerialize
// when writing. The object pointer is ignored, so the set passed along with it has no influence on
// the bytes; the stream arrives as userData.
int32_t WriteOddSet(void*, TypeDescription*, MemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    uint32_t count = gStoredCount;
    stream->SerializeUInt32(count);
    // Each condition is stored as its type Symbol followed by its body. The second one gets the
    // Symbol under test in front of an ordinary input condition's body.
    for (int i = 0; i < 2; ++i) {
        // A good input condition first, so a failure must drop what was read already.
        Symbol type = Symbol::FromCrc(0);
        GetTypeDescription<DlgConditionInput>()->GetTypeSymbol(type);
        if (i == 1)
            type = Symbol::FromCrc(gStoredType);
        PerformMetaOperation(&type, GetTypeDescription<Symbol>(), nullptr, eMetaOpSerialize, stream);
        DlgConditionInput input;
        input.mDlgObjID = ID("odd");
        PerformMetaOperation(&input, GetTypeDescription<DlgConditionInput>(), nullptr, eMetaOpSerialize, stream);
    }
    return stream->HasError() ? eOpFailed : eOpDone;
}

uint64_t TypeSymbol(TypeDescription* type) {
    Symbol symbol;
    type->GetTypeSymbol(symbol);
    return symbol.mCrc64;
}

struct Instances : DlgConditionSetInstance {
    using DlgConditionSetInstance::DlgConditionSetInstance;
};

// The set owns the new condition, and AddCondition hands it back for filling in. The returned
// pointer is valid until the set clears, replaces or destroys its conditions.
DlgConditionTime* AddTime(DlgConditionSet& set, float seconds, int32_t durationClass = DlgConditionTime::eTimed) {
    auto* time = static_cast<DlgConditionTime*>(set.AddCondition(new DlgConditionTime()));
    time->mSeconds = seconds;
    time->mDurationClass = durationClass;
    return time;
}

// "Crate Open" == true over the game-logic set.
DlgConditionRule* AddCrateRule(DlgConditionSet& set) {
    auto* rule = static_cast<DlgConditionRule*>(set.AddCondition(new DlgConditionRule()));
    rule->mDlgObjID = ID("rule");
    LogicGroup::LogicItem& item = rule->mRule.mConditions.mItems[String("Crate")];
    item.mName = LogicGroup::kGameLogicSubject;
    item.SetKeyValue<bool>(Symbol("Crate Open"), true);
    return rule;
}

// Writes the property that the crate rule reads, so a rule's answer can change between two
// evaluations without a change to the set or its instances.
void SetCrateOpen(bool open) { GameLogic::GetLogicProps()->Get()->SetKeyValue<bool>(Symbol("Crate Open"), open); }

class DlgConditionTest : public LanguageTest {
protected:
    // The tick source and the time scale are global, so the old values are kept for TearDown. A
    // scale of 1 makes a second of injected ticks count as one second for a timed condition.
    void SetUp() override {
        LanguageTest::SetUp();
        mPreviousSource = AbsoluteClock::SetTickSource(&TestTicks);
        mPreviousScale = FrameClock::GetTimeScale();
        FrameClock::SetTimeScale(1.0f);
    }
    // Undoes the steps of SetUp in reverse, with the clock back on its former source before the
    // base fixture is torn down.
    void TearDown() override {
        FrameClock::SetTimeScale(mPreviousScale);
        AbsoluteClock::SetTickSource(mPreviousSource);
        LanguageTest::TearDown();
    }

    AbsoluteClock::TickSource mPreviousSource = nullptr;
    float mPreviousScale = 1.0f;
};

TEST_F(DlgConditionTest, StoredSetRoundTripsAndReplacesWhatItHeld) {
    DlgConditionSet source;
    AddCrateRule(source);
    DlgConditionTime* time = AddTime(source, 2.5f, DlgConditionTime::eIndefinitely);
    time->mDlgObjID = ID("time");
    source.AddCondition(new DlgConditionInput())->mDlgObjID = ID("input");
    const std::vector<uint8_t> bytes = WriteSet(source);
    ASSERT_FALSE(bytes.empty());

    DlgConditionSet read;
    // Two conditions are in the set before the read. A read that appended would end with five
    // instead of three, and the weak pointers show whether the old ones were really destroyed.
    AddTime(read, 9.0f);
    AddTime(read, 8.0f);
    WeakPtr<DlgCondition> old0(read.GetCondition(0)), old1(read.GetCondition(1));
    ASSERT_TRUE(ReadSet(read, bytes));
    EXPECT_EQ(old0.Get(), nullptr) << "reading frees the conditions held before";
    EXPECT_EQ(old1.Get(), nullptr);
    EXPECT_EQ(WriteSet(read), bytes) << "write, read, write is byte-identical";

    ASSERT_EQ(read.GetConditionCount(), 3);
    auto* rule = dynamic_cast<DlgConditionRule*>(read.GetCondition(0));
    auto* readTime = dynamic_cast<DlgConditionTime*>(read.GetCondition(1));
    auto* input = dynamic_cast<DlgConditionInput*>(read.GetCondition(2));
    ASSERT_TRUE(rule && readTime && input) << "kinds come back in authored order";
    EXPECT_EQ(rule->GetID(), ID("rule"));
    EXPECT_EQ(rule->mRule.mConditions.mItems.size(), 1u);
    EXPECT_EQ(readTime->mDurationClass, DlgConditionTime::eIndefinitely);
    EXPECT_FLOAT_EQ(readTime->mSeconds, 2.5f);
    EXPECT_EQ(input->GetID(), ID("input"));

    DlgConditionSet empty;
    const std::vector<uint8_t> emptyBytes = WriteSet(empty);
    // A stored set without conditions is a valid read, not a failure, and it still has to remove
    // the three conditions from the read before.
    ASSERT_TRUE(ReadSet(read, emptyBytes));
    EXPECT_EQ(read.GetConditionCount(), 0);
}

// A type that is unknown, abstract or no condition stops the read with one level-0 line and leaves
// the set empty; a count larger than the bytes fails before anything is made.
TEST_F(DlgConditionTest, BadStoredSetsFailAndLeaveTheSetEmpty) {
    struct Case {
        const char* mName;
        uint64_t mType;
        uint32_t mCount;
        // Expected number of level-0 lines in the dialog system's category. A negative number
        // leaves it unchecked, as for the count that runs past the bytes.
        int mLines;
    };
    const Case cases[] = {
        {"unregistered", 0x123456789ABCDEFULL, 2, 1},
        {"abstract base", TypeSymbol(GetTypeDescription<DlgCondition>()), 2, 1},
        {"a node type", TypeSymbol(GetTypeDescription<DlgNodeMarker>()), 2, 1},
        {"count past the bytes", TypeSymbol(GetTypeDescription<DlgConditionInput>()), 100000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        gStoredType = c.mType;
        gStoredCount = c.mCount;
        DlgConditionSet scratch;
        const std::vector<uint8_t> bytes =
            WriteObjectStreamBytes(&scratch, GetTypeDescription<DlgConditionSet>(), &WriteOddSet);
        ASSERT_FALSE(bytes.empty());
        DlgConditionSet set;
        // Gives the failing read something to remove, besides the good first condition that it
        // takes from the bytes.
        AddTime(set, 1.0f);
        // Opened after the bytes are written, so the lines counted below come from the read alone.
        ConsoleCapture console;
        EXPECT_FALSE(ReadSet(set, bytes));
        EXPECT_EQ(set.GetConditionCount(), 0) << "nothing of a failed read stays";
        int lines = 0;
        for (const CapturedLine& line : console.Lines())
            lines += line.mLevel == 0 && line.Category() == kConsoleCategoryDlgSystem ? 1 : 0;
        if (c.mLines >= 0) {
            EXPECT_EQ(lines, c.mLines);
        }
    }
}

TEST_F(DlgConditionTest, CopiesCloneEveryConditionAndOutliveTheSource) {
    auto source = std::make_unique<DlgConditionSet>();
    AddCrateRule(*source);
    AddTime(*source, 3.0f)->mDlgObjID = ID("t");
    source->AddCondition(new DlgConditionInput());
    WeakPtr<DlgCondition> sourceTime(source->GetCondition(1));

    DlgConditionSet copy(*source);
    DlgConditionSet assigned;
    // The target of the assignment already holds a condition. Assignment must replace it, since
    // keeping it would give four conditions instead of three.
    AddTime(assigned, 7.0f);
    assigned = *source;
    const std::vector<uint8_t> bytes = WriteSet(*source);
    for (DlgConditionSet* set : {&copy, &assigned}) {
        ASSERT_EQ(set->GetConditionCount(), 3);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_NE(set->GetCondition(i), source->GetCondition(i)) << "no condition is shared";
        EXPECT_EQ(WriteSet(*set), bytes) << "the copy stores as its source does";
    }
    WeakPtr<DlgCondition> copyTime(copy.GetCondition(1));
    // Destroys the source while both copies live on. The weak pointer into the copy must still
    // find its condition, which it could not do if the two sets shared one.
    source.reset();
    EXPECT_EQ(sourceTime.Get(), nullptr);
    ASSERT_NE(copyTime.Get(), nullptr) << "a copy has a weak slot of its own";
    EXPECT_FLOAT_EQ(static_cast<DlgConditionTime*>(copyTime.Get())->mSeconds, 3.0f);
    EXPECT_EQ(copy.GetCondition(1)->GetID(), ID("t"));

    Instances running(&copy);
    // With the crate open and three seconds gone, the copied rule and the copied timer both hold.
    // The input is then the one condition left that can make the set fail.
    SetCrateOpen(true);
    AdvanceTicks(3.0);
    EXPECT_FALSE(running.EvaluateAll(Ptr<DlgContext>())) << "the input is not selected";
}

// Seconds of clock time until a timed condition holds, under the global and a scene's time scale.
TEST_F(DlgConditionTest, TimedConditionsFollowTheTimeScales) {
    struct Case {
        const char* mName;
        float mSeconds;
        float mGlobalScale;
        float mSceneScale; // 0: no scene
        bool mSceneHidden;
        // Clock seconds needed, which is mSeconds divided by the global scale times the scene
        // scale, where a missing or hidden scene counts as 1. "global half" gives 1 / 0.5 = 2,
        // "visible scene 2" gives 2 / (1 * 2) = 1, and "both" gives 2 / (0.5 * 2) = 2.
        double mHoldsAfter;
    };
    const Case cases[] = {
        {"plain", 2.0f, 1.0f, 0.0f, false, 2.0},
        {"global half", 1.0f, 0.5f, 0.0f, false, 2.0},
        {"global half, scene 1", 1.0f, 0.5f, 1.0f, false, 2.0},
        {"visible scene 2", 2.0f, 1.0f, 2.0f, false, 1.0},
        {"hidden scene ignored", 2.0f, 1.0f, 2.0f, true, 2.0},
        {"both", 2.0f, 0.5f, 2.0f, false, 2.0},
    };
    int sceneCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Scene* scene = nullptr;
        if (c.mSceneScale > 0.0f) {
            // The number rises with each scene made, so no two cases use the same scene name.
            const std::string name = "timed" + std::to_string(++sceneCount) + ".scene";
            scene = MakeOpenScene(name.c_str());
            scene->SetTimeScale(c.mSceneScale);
            scene->SetHidden(c.mSceneHidden);
        }
        FrameClock::SetTimeScale(c.mGlobalScale);
        DlgConditionSet set;
        AddTime(set, c.mSeconds);
        Instances running(&set);
        // Ten steps up to just short of the time, then over it.
        const double steps = 10.0;
        for (int i = 0; i < 10; ++i) {
            // The ten steps add up to 99 percent of the expected time and the step after the loop
            // takes it to 101 percent. For 2 seconds that is 1.98 and then 2.02, which leaves room
            // for rounding in the ticks and in the summed time.
            AdvanceTicks(c.mHoldsAfter * 0.99 / steps);
            EXPECT_FALSE(running.EvaluateAll(Ptr<DlgContext>())) << "step " << i;
        }
        AdvanceTicks(c.mHoldsAfter * 0.02);
        EXPECT_TRUE(running.EvaluateAll(Ptr<DlgContext>()));
        EXPECT_TRUE(running.EvaluateAll(Ptr<DlgContext>())) << "keeps holding";
        FrameClock::SetTimeScale(1.0f);
        // Nothing here closes the scene, so it is hidden instead. A hidden scene's scale is
        // ignored, which keeps it out of the cases that follow.
        if (scene)
            scene->SetHidden(true);
    }
}

TEST_F(DlgConditionTest, PauseRemainingAndIndefiniteWaits) {
    DlgConditionSet set;
    AddTime(set, 3.0f);
    Instances running(&set);
    // The cast relies on the set holding a single timed condition, whose instance is then the
    // first one.
    auto* time = static_cast<DlgConditionInstanceTime*>(running.mInstances[0]);
    EXPECT_TRUE(time->mbActive) << "activated at creation";
    AdvanceTicks(1.0);
    running.PauseAll();
    // Longer than the whole three seconds, so a pause that let the time run on would make the
    // condition hold at the next check.
    AdvanceTicks(5.0);
    EXPECT_FALSE(running.EvaluateAll(Ptr<DlgContext>())) << "paused";
    running.ResumeAll();
    // Counted so far are 1.0 + 1.9 = 2.9 of the 3 seconds. The next 0.2 brings this to 3.1 and the
    // condition holds.
    AdvanceTicks(1.9);
    EXPECT_FALSE(running.EvaluateAll(Ptr<DlgContext>())) << "the paused span does not count";
    AdvanceTicks(0.2);
    EXPECT_TRUE(running.EvaluateAll(Ptr<DlgContext>()));
    AdvanceTicks(0.4);
    running.EvaluateAll(Ptr<DlgContext>());
    int32_t id = 0;
    float remaining = 0.0f, total = 0.0f;
    ASSERT_TRUE(running.GetTimeInfo(id, remaining, total));
    EXPECT_EQ(id, -1) << "a timed condition's id stays uninitialised";
    // The counted time is 1.0 + 1.9 + 0.2 + 0.4 = 3.5 seconds with the paused 5 left out, and 3.0
    // - 3.5 gives -0.5. Callers must be ready for a negative remaining time.
    EXPECT_NEAR(remaining, -0.5f, 1e-3f) << "not clamped";
    EXPECT_FLOAT_EQ(total, 3.0f);

    DlgConditionSet forever;
    AddTime(forever, 1.0f, DlgConditionTime::eIndefinitely);
    Instances waiting(&forever);
    // Far beyond the stored 1.0 second, which has no effect on an indefinite wait. The time info
    // then reports 10000 remaining and a total of -1 in place of real values.
    AdvanceTicks(100000.0);
    EXPECT_FALSE(waiting.EvaluateAll(Ptr<DlgContext>()));
    ASSERT_TRUE(waiting.GetTimeInfo(id, remaining, total));
    EXPECT_FLOAT_EQ(remaining, 10000.0f);
    EXPECT_FLOAT_EQ(total, -1.0f);
    EXPECT_FALSE(waiting.GetInputID(id));
    EXPECT_EQ(id, -1);
}

TEST_F(DlgConditionTest, InputsLiveWithTheirInstancesAndTheScriptsSelectThem) {
    DlgConditionSet set;
    set.AddCondition(new DlgConditionInput());
    set.AddCondition(new DlgConditionInput());
    int32_t first = 0, second = 0;
    {
        // The input states live in a static table, so the test compares with the count found at
        // the start. The block around this ends the life of the instances, and with them their two
        // entries.
        const size_t before = DlgConditionInstanceInput::GetInputStateCount();
        Instances running(&set);
        EXPECT_EQ(DlgConditionInstanceInput::GetInputStateCount(), before + 2);
        first = static_cast<DlgConditionInstanceInput*>(running.mInstances[0])->GetUniqueID();
        second = static_cast<DlgConditionInstanceInput*>(running.mInstances[1])->GetUniqueID();
        EXPECT_GE(first, 1);
        EXPECT_EQ(second, first + 1) << "ids rise by one";
        int32_t id = 0;
        ConsoleCapture console;
        ASSERT_TRUE(running.GetInputID(id));
        EXPECT_EQ(id, second) << "the last input condition wins";
        EXPECT_EQ(console.Lines().size(), 1u) << "two inputs give a level-0 line";

        // An id that belongs to no instance. Selecting it must not create an entry, since no
        // instance would be there to remove it.
        DlgConditionInstanceInput::SetInputState(second + 1000, true);
        EXPECT_EQ(DlgConditionInstanceInput::GetInputStateCount(), before + 2) << "an unknown id changes nothing";
        DlgConditionInstanceInput::SetInputState(first, true);
        EXPECT_FALSE(running.EvaluateAll(Ptr<DlgContext>())) << "one of two selected";
        DlgConditionInstanceInput::SetInputState(second, true);
        EXPECT_TRUE(running.EvaluateAll(Ptr<DlgContext>()));
        // Both inputs are still selected at this point, so the active flag is the one thing that
        // can turn the answer to false.
        running.mInstances[0]->SetActive(false);
        EXPECT_FALSE(running.EvaluateAll(Ptr<DlgContext>())) << "an inactive input never holds";
    }
    EXPECT_FALSE(DlgConditionInstanceInput::HasInputState(first)) << "entries go with their instances";
    EXPECT_FALSE(DlgConditionInstanceInput::HasInputState(second));
    // A script may select an input after its instance has gone. The call has to do nothing, or the
    // table would get back an entry without an owner.
    DlgConditionInstanceInput::SetInputState(first, true);
    EXPECT_FALSE(DlgConditionInstanceInput::HasInputState(first)) << "a gone id stays gone";
}

TEST_F(DlgConditionTest, RulesEmptySetsAndDeletedConditions) {
    // A null set is accepted and gives no instances, and with nothing to fail EvaluateAll answers
    // true.
    Instances none(nullptr);
    EXPECT_TRUE(none.mInstances.empty());
    EXPECT_TRUE(none.EvaluateAll(Ptr<DlgContext>())) << "an empty set holds";

    DlgConditionSet set;
    AddCrateRule(set);
    AddTime(set, 2.0f);
    Instances running(&set);
    SetCrateOpen(false);
    // Takes the timer just to its two seconds, so the closed crate is what fails below. After the
    // crate opens the set holds without any further time, which shows that reaching the duration
    // is enough.
    AdvanceTicks(2.0);
    EXPECT_FALSE(running.EvaluateAll(Ptr<DlgContext>())) << "rule fails, time is up";
    SetCrateOpen(true);
    EXPECT_TRUE(running.EvaluateAll(Ptr<DlgContext>()));

    // Every kind answers false once its condition is gone.
    set.AddCondition(new DlgConditionInput());
    // The first Instances object was built before the input was added, so a new one is needed. Its
    // timer starts from zero at this point, hence the second advance of two seconds below.
    Instances withInput(&set);
    int32_t id = 0;
    ASSERT_TRUE(withInput.GetInputID(id));
    DlgConditionInstanceInput::SetInputState(id, true);
    AdvanceTicks(2.0);
    ASSERT_TRUE(withInput.EvaluateAll(Ptr<DlgContext>()));
    // Removes the conditions while their instances are still alive. All three kinds held just
    // before this, so each false that follows comes from the missing condition.
    set.ClearConditions();
    for (DlgConditionInstance* instance : withInput.mInstances)
        EXPECT_FALSE(instance->Evaluate(Ptr<DlgContext>()));
    SetCrateOpen(false);
}

// The script test trims the text, puts "return " in front unless it holds one, and fails on any
// result that reads "false" or "nil" in any case.
TEST_F(DlgConditionTest, ScriptConditionsTrimWrapAndReadEveryResult) {
    struct Case {
        const char* mText;
        bool mPasses;
        const char* mProbe; // what the global "probe" holds afterwards
    };
    // Text that is empty after trimming passes. "1, nil" runs as "return 1, nil", where the first
    // result passes and the second fails the whole test. A number is judged by its text too, so in
    // "return 0, false" the 0 does no harm and the false decides.
    const Case kCases[] = {
        {"", true, "unset"},
        {" \t\r\n ", true, "unset"},
        {"  nil ", false, "unset"},
        {"false", false, "unset"},
        {"\ttrue\n", true, "unset"},
        {"FALSE", false, "unset"},  // an unset global
        {"'Nil'", false, "unset"},  // the text of a result, in any case
        {"1, nil", false, "unset"}, // any result
        {"1, 'x'", true, "unset"},
        {"return false", false, "unset"},
        {"  probe = 'ran' return true  ", true, "ran"}, // run as it stands, without a second return
        {"probe = 'ran' return 0, false", false, "ran"},
        {"\n return probe == 'unset'\n", true, "unset"},
    };
    for (const Case& c : kCases) {
        // Set afresh for each case, so "ran" can only come from the text under test and not from
        // an earlier one.
        ExecuteScriptString(String("probe = 'unset'"));
        EXPECT_EQ(EvaluateDlgScriptCondition(String(c.mText)), c.mPasses) << '"' << c.mText << '"';
        const DCArray<String> probe = ExecuteScriptString(String("return probe"));
        ASSERT_EQ(probe.GetSize(), 1) << '"' << c.mText << '"';
        EXPECT_EQ(std::string(probe[0].c_str()), c.mProbe) << '"' << c.mText << '"';
    }
    // Past the short-string capacity on both paths.
    const std::string longExpression = "probe == 'unset' and " + std::string(40, ' ') + "1 == 1";
    // Needs the global to be 'unset' still, which it is because the last text of the table reads
    // it without changing it. This text has no "return" and takes the path that adds one.
    EXPECT_TRUE(EvaluateDlgScriptCondition(String(longExpression.c_str())));
    // Brings its own "return" and so runs as it stands. The part before "and" is true, which makes
    // the whole expression nil and the test fail.
    EXPECT_FALSE(EvaluateDlgScriptCondition(String(("return " + longExpression + " and nil").c_str())));
}

} // namespace dlg_condition_test

// The idle slot default rows over a record the test puts in the preferences: the setters' words and
// numbers, one script object per record, and the object reading as null once its key goes.
#include "script_api/SceneScriptFixture.h"

#include "chore/IdleSlotDefaults.h"
#include "common/ConsoleCapture.h"
#include "common/ScriptObjectRecord.h"
#include "engine/GameEngine.h"
#include "meta/PropertySet.h"
#include "script/ScriptObject.h"

#include <string>

namespace idle_functions_test {

// Puts one idle slot record into the preferences, fetches its script object into the global d, and
// checks script setters by reading the record from C++. The object refers to the stored record
// instead of holding a copy, so a setter's change shows in the preferences at once. That link also
// has to end when the key goes, which the second test forces in three ways.
const char kSlot[] = "Idle Defaults: Idle Slot 1";

class IdleFunctionsTest : public SceneScriptTest {
protected:
    void SetUp() override {
        SceneScriptTest::SetUp();
        // The record must exist before the fetch, since asking for a missing key gives nil.
        Prefs().SetKeyValue(Symbol(kSlot), IdleSlotDefaults());
        Run(std::string("d = IdleGetSlotDefaults('") + kSlot + "')");
    }
    // Looks the record up again on each call instead of keeping a pointer, which would dangle once
    // the key is removed or retyped.
    IdleSlotDefaults* Slot() { return FindIdleSlotDefaults(&Prefs(), Symbol(kSlot)); }
};

TEST_F(IdleFunctionsTest, SettersChangeThePreferenceInPlace) {
    struct Case {
        const char* mpCall;
        int32_t mInStyle, mOutStyle, mPriority;
        float mInTime;
    };
    const IdleSlotDefaults start;
    const int32_t ease = eIdleTransitionEase;
    // Each row lists the whole expected state, so a setter that touches a neighbouring field fails
    // as well. Direction and style words match in any case, as 'OUT' and 'Linear' show, but must
    // match whole: 'inbound' is not 'in'. An unknown word changes nothing. Priority 2.7 is cut to
    // 2, and -1e30 stops at INT32_MIN. A first argument that is not a slot object, such as 'Box',
    // leaves the record at 100.
    const Case cases[] = {
        {"IdleSetSlotDefaultsTransitionStyle(d, 'OUT', 'Linear')", ease, eIdleTransitionLinear, 100, 0.25f},
        {"IdleSetSlotDefaultsTransitionStyle(d, 'in', 'immediate')", eIdleTransitionImmediate, ease, 100, 0.25f},
        {"IdleSetSlotDefaultsTransitionStyle(d, 'in', 'slowly')", ease, ease, 100, 0.25f},
        {"IdleSetSlotDefaultsTransitionStyle(d, 'inbound', 'linear')", ease, ease, 100, 0.25f},
        {"IdleSetSlotDefaultsTransitionTime(d, 'In', 1.5)", ease, ease, 100, 1.5f},
        {"IdleSetSlotDefaultsTransitionTime(d, 'inbound', 1.5)", ease, ease, 100, 0.25f},
        {"IdleSetSlotDefaultsBasePriority(d, 2.7)", ease, ease, 2, 0.25f},
        {"IdleSetSlotDefaultsBasePriority(d, -1e30)", ease, ease, INT32_MIN, 0.25f},
        {"IdleSetSlotDefaultsBasePriority('Box', 7)", ease, ease, 100, 0.25f},
    };
    // The defaults are assigned into the existing record, so each row starts clean while d still
    // refers to the same storage.
    for (const Case& c : cases) {
        *Slot() = start;
        Run(c.mpCall);
        EXPECT_EQ(Slot()->mTransitionInDefault.mTransitionStyle, c.mInStyle) << c.mpCall;
        EXPECT_EQ(Slot()->mTransitionOutDefault.mTransitionStyle, c.mOutStyle) << c.mpCall;
        // The plain transition is neither in nor out, so no row may change it.
        EXPECT_EQ(Slot()->mTransitionDefault.mTransitionStyle, ease) << c.mpCall;
        EXPECT_EQ(Slot()->mBasePriority, c.mPriority) << c.mpCall;
        EXPECT_EQ(Slot()->mTransitionInDefault.mTransitionTime, c.mInTime) << c.mpCall;
    }
    Run("IdleSetSlotDefaultsFriendlyName(d, 'Calm')");
    EXPECT_EQ(Slot()->mSlotFriendlyName, Symbol("Calm"));
    // Two fetches give the one record.
    EXPECT_EQ(RunOne(std::string("return rawequal(d, IdleGetSlotDefaults('") + kSlot + "'))"), "true");
    ConsoleCapture capture;
    // No record is stored under slot 9, so the fetch gives nil and writes exactly one console
    // line.
    EXPECT_EQ(RunOne("return IdleGetSlotDefaults('Idle Defaults: Idle Slot 9')"), "nil");
    EXPECT_EQ(capture.Count(), 1u);
}

// The record's key removed, retyped, or the set cleared: the object reads as null and the setters
// touch nothing (the sanitizers watch the old storage).
TEST_F(IdleFunctionsTest, ObjectsDetachWhenTheirKeyGoes) {
    const char* const ends[] = {"removed", "retyped", "cleared"};
    // The loop variable is a copy of the array's own pointer, so comparing it with ends[0] and
    // ends[1] by address picks the case.
    for (const char* end : ends) {
        SCOPED_TRACE(end);
        // The previous pass destroyed the record, so it is stored and fetched anew; d then holds a
        // new attached object.
        Prefs().SetKeyValue(Symbol(kSlot), IdleSlotDefaults());
        Run(std::string("d = IdleGetSlotDefaults('") + kSlot + "')");
        // The C++ side of d is kept, so it can be asked for its target after the key has gone.
        ScriptObject* record = ScriptObjectRecordOf("d");
        ASSERT_NE(record, nullptr);
        // Shows the object was attached to begin with; otherwise the null check below would prove
        // nothing.
        ASSERT_EQ(record->GetObject(), Slot());
        if (end == ends[0])
            Prefs().RemoveKey(Symbol(kSlot), true);
        else if (end == ends[1])
            Prefs().SetKeyValue(Symbol(kSlot), 3.0f);
        else
            Prefs().ClearKeys(false);
        EXPECT_EQ(record->GetObject(), nullptr);
        // All four setters run on the detached object. There is no value left to compare, so this
        // part passes by running without touching the freed record.
        Run("IdleSetSlotDefaultsBasePriority(d, 5) IdleSetSlotDefaultsTransitionTime(d, 'in', 2) "
            "IdleSetSlotDefaultsFriendlyName(d, 'x') IdleSetSlotDefaultsTransitionStyle(d, 'out', 'ease')");
    }
}

} // namespace idle_functions_test

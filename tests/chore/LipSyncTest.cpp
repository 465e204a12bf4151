// The phoneme-driven mouth module on the engine fixture: an agent deriving from the lip-sync
// template in an open scene, phoneme tables and mouth animations built in memory and entered in the
// object cache, envelopes stepped by hand (0.05 s).
#include "scene/SceneTestFixture.h"

#include "animation/Animation.h"
#include "animation/AnimOrChore.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/LipSync.h"
#include "chore/PhonemeTable.h"
#include "meta/HandleReflection.h"
#include "meta/resource/ObjectCache.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"

#include "ChoreFixtures.h"

#include <cmath>
#include <limits>
#include <vector>

namespace lip_sync_test {

namespace {

// Envelope times in these tests are multiples of this step, so a fade of 0.1 s takes two updates
// and its midpoint is sampled exactly once.
constexpr float kStep = 0.05f;

// The three times are in seconds and in the order in, hold, out; target is the contribution
// reached at the end of the fade-in.
PhonemeKey Key(const char* phoneme, float in, float hold, float out, float target) {
    return PhonemeKey(Symbol(phoneme), in, hold, out, target);
}

} // namespace

// Each test gets its speakers from MakeSpeaker, strikes phonemes by calling the module directly or
// through property keys, and steps time with UpdateBy, so no frame clock is involved.
class LipSyncTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        mpScene = MakeOpenScene("lipsync.scene");
        for (const char* name : {"mouth_aa.anm", "mouth_ee.anm", "mouth_mm.anm"})
            CacheMouthAnimation(name);
        MakeTable("mouth.ptable", {{"AA", "mouth_aa.anm"}, {"EE", "mouth_ee.anm"}, {"MM", "mouth_mm.anm"}});
        // AA is in both tables but with another animation, so a switch between them leaves the
        // phoneme playable.
        MakeTable("other.ptable", {{"AA", "mouth_ee.anm"}});
        // The class names no phoneme table; MakeSpeaker hands one over afterwards, so the module
        // set-up itself runs without one.
        mClass = MakeClassSet("lipsync_class.prop", {eModuleLipSync});
    }
    void TearDown() override {
        mpScene = nullptr;
        SceneTest::TearDown();
    }

    // The new table is handed to the object cache under its name and marked non-purgable, so that
    // it stays there even while no handle refers to it. Entries refer to their animations by name.
    static void MakeTable(const char* name, std::initializer_list<std::pair<const char*, const char*>> entries) {
        auto* table = new PhonemeTable();
        table->mName = String(name);
        for (const auto& [phoneme, animation] : entries) {
            Handle<Animation> handle;
            handle.SetObject(String(animation));
            table->AddAnimation(Symbol(phoneme), handle);
        }
        ObjectCache::Get()->AddObject(String(name), table, GetPhonemeTableDescription())->SetNonPurgable(true);
    }
    // The name need not exist in the cache: a test uses this with an unknown name to get a handle
    // that resolves to nothing.
    static Handle<PhonemeTable> Table(const char* name) {
        Handle<PhonemeTable> handle;
        handle.SetObject(String(name));
        return handle;
    }
    // An agent of the lip-sync class, its module made by the module set-up.
    LipSync* MakeSpeaker(const char* name, const char* table = "mouth.ptable") {
        Agent* agent = AddAgent(mpScene, name, mClass);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value; hence the null checks that follow.
        EXPECT_NE(agent, nullptr);
        LipSync* module = agent ? agent->GetNode()->GetObjData<LipSync>(Symbol(), false) : nullptr;
        EXPECT_NE(module, nullptr);
        // Passing null for the table gives a module that was never handed one.
        if (module && table)
            module->OnPhonemeTable(Table(table));
        return module;
    }
    // Walks the active list, which is in strike order, so index 0 is the oldest phoneme still
    // playing. Returns null past the end, and needs a current table.
    static LipSync::PhonemeState* Active(LipSync* module, int32_t index) {
        LipSync::PhonemeState* state = module->mCurrentTable->mActivePhonemes.GetFirst();
        for (int32_t i = 0; state && i < index; ++i)
            state = module->mCurrentTable->mActivePhonemes.GetNext(state);
        return state;
    }

    Scene* mpScene = nullptr;
    Handle<PropertySet> mClass;
};

TEST_F(LipSyncTest, TheEnvelopeRisesHoldsAndFalls) {
    struct Case {
        float mTime, mExpected;
    };
    // With in 0.1, hold 0.2, out 0.1 and target 0.8, half the fade-in gives 0.4. The hold is not
    // flat: it swells to 0.9 at its middle and is back at 0.8 when the fade-out starts at 0.3.
    const Case cases[] = {{0.0f, 0.0f}, {0.05f, 0.4f}, {0.1f, 0.8f}, {0.2f, 0.9f},
                          {0.3f, 0.8f}, {0.35f, 0.4f}, {0.4f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(LipSync::EnvelopeAt(c.mTime, 0.1f, 0.2f, 0.1f, 0.8f), c.mExpected, 1e-5f) << c.mTime;
}

TEST_F(LipSyncTest, AStruckPhonemeFollowsItsEnvelopeThenRetires) {
    LipSync* module = MakeSpeaker("Talker");
    ASSERT_NE(module->mCurrentTable, nullptr);
    EXPECT_EQ(module->mCurrentTable->mIdlePhonemes.size(), 3u) << "every playable phoneme is ready";
    module->OnPhoneme(Key("AA", 0.1f, 0.2f, 0.1f, 0.8f));
    LipSync::PhonemeState* state = Active(module, 0);
    ASSERT_NE(state, nullptr);
    // Taken now because the controller is still read after the phoneme retires, when the active
    // list no longer leads to it.
    PlaybackController* controller = state->mpPhonemeController.Get();
    EXPECT_EQ(controller->mPriority, 11100);
    std::vector<float> seen;
    // The bound of 20 updates makes a phoneme that fails to retire end in a failed check instead
    // of an endless loop.
    for (int32_t frame = 0; frame < 20 && module->mCurrentTable->GetActiveCount() > 0; ++frame) {
        module->UpdateBy(kStep);
        seen.push_back(controller->mContribution);
    }
    ASSERT_GE(seen.size(), 8u);
    // An update applies the envelope at the time before its own step: the first one samples 0 s,
    // so seen[1] belongs to 0.05 s and seen[4] to 0.2 s, the middle of the hold.
    EXPECT_NEAR(seen[1], 0.4f, 1e-5f);
    EXPECT_NEAR(seen[4], 0.9f, 1e-4f);
    // The envelope lasts 0.1 + 0.2 + 0.1 = 0.4 s, which is eight steps; a ninth is allowed because
    // the summed floats may fall just short of 0.4.
    EXPECT_LE(seen.size(), 9u) << "retired in the update whose new time reaches 0.4 s";
    EXPECT_EQ(controller->mContribution, 0.0f);
    EXPECT_EQ(controller->mPriority, 11000);
    EXPECT_EQ(module->mNextPriority, 11100);
}

TEST_F(LipSyncTest, ZeroAndNonFiniteEnvelopesRetireAtOnce) {
    LipSync* module = MakeSpeaker("Talker");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A NaN length compares false with any elapsed time and an infinite one is never reached, so a
    // plain "elapsed >= length" test would leave these phonemes active for good.
    for (const PhonemeKey& key : {Key("AA", 0, 0, 0, 1), Key("EE", nan, nan, nan, 1), Key("MM", inf, 0, 0, nan)}) {
        module->OnPhoneme(key);
        // Index 0 is this key's phoneme because the one from the previous pass has already
        // retired.
        LipSync::PhonemeState* state = Active(module, 0);
        ASSERT_NE(state, nullptr);
        PlaybackController* controller = state->mpPhonemeController.Get();
        module->UpdateBy(kStep);
        EXPECT_EQ(module->mCurrentTable->GetActiveCount(), 0);
        EXPECT_EQ(controller->mContribution, 0.0f);
    }
}

// Priorities start at 11100 and grow by 100 a strike, so a later phoneme ranks above the earlier
// ones. The counter goes back to 11100 when no phoneme is left active.
TEST_F(LipSyncTest, StrikesRankByTheirOrderAndThePriorityReturnsOnceAllRetire) {
    LipSync* module = MakeSpeaker("Talker");
    module->OnPhoneme(Key("AA", 0.1f, 0, 0.1f, 1));
    module->OnPhoneme(Key("EE", 0.1f, 0, 0.1f, 1));
    module->OnPhoneme(Key("AA", 0.1f, 0, 0.1f, 1)); // the same phoneme again: a second player
    ASSERT_EQ(module->mCurrentTable->GetActiveCount(), 3);
    EXPECT_EQ(Active(module, 0)->mpPhonemeController->mPriority, 11100);
    EXPECT_EQ(Active(module, 1)->mpPhonemeController->mPriority, 11200);
    EXPECT_EQ(Active(module, 2)->mpPhonemeController->mPriority, 11300);
    EXPECT_NE(Active(module, 0)->mpPhonemeController.Get(), Active(module, 2)->mpPhonemeController.Get());
    module->OnPhoneme(Key("SH", 0.1f, 0, 0.1f, 1)); // not in the table
    EXPECT_EQ(module->mNextPriority, 11400) << "an unplayable phoneme does not move the counter";
    // Ten updates make 0.5 s, well past the 0.2 s these envelopes last.
    for (int32_t i = 0; i < 10; ++i)
        module->UpdateBy(kStep);
    EXPECT_EQ(module->mCurrentTable->GetActiveCount(), 0);
    module->OnPhoneme(Key("MM", 0.1f, 0, 0.1f, 1));
    EXPECT_EQ(Active(module, 0)->mpPhonemeController->mPriority, 11100);
}

// Enabling acts on the table's controller, not on those of the phonemes: a phoneme struck while
// disabled keeps its own contribution and timing, and shows once the table is back at 1.
TEST_F(LipSyncTest, EnableSwitchesTheTableControllersAndEnvelopesRunOn) {
    LipSync* module = MakeSpeaker("Talker");
    PlaybackController* table = module->mCurrentTable->mpTableController.Get();
    module->OnPhonemeEnable(false);
    EXPECT_EQ(table->mContribution, 0.0f);
    // Disabling does not nest: after two calls with false, a single true restores the full
    // contribution.
    module->OnPhonemeEnable(false);
    EXPECT_EQ(table->mContribution, 0.0f);
    module->OnPhoneme(Key("AA", 0.1f, 0.2f, 0.1f, 0.8f));
    module->UpdateBy(kStep);
    module->UpdateBy(kStep);
    // The second update samples 0.05 s, halfway up the fade-in to 0.8.
    EXPECT_NEAR(Active(module, 0)->mpPhonemeController->mContribution, 0.4f, 1e-5f);
    module->OnPhonemeEnable(true);
    EXPECT_EQ(table->mContribution, 1.0f);
}

// A replaced table entry stays in mTables while its phonemes fade and is dropped when the last one
// retires, so a pointer to it should not be followed after that.
TEST_F(LipSyncTest, TableSwitchesKeepTheOldPlayerUntilItsLastPhonemeRetires) {
    LipSync* module = MakeSpeaker("Talker");
    LipSync::TableEntry* first = module->mCurrentTable;
    module->OnPhonemeTable(Table("mouth.ptable"));
    EXPECT_EQ(module->mCurrentTable, first) << "the same table twice does nothing";
    module->OnPhoneme(Key("AA", 0.1f, 0.0f, 0.1f, 1));
    module->OnPhonemeTable(Table("other.ptable"));
    ASSERT_NE(module->mCurrentTable, first);
    EXPECT_EQ(module->mTables.size(), 2u);
    module->UpdateBy(kStep);
    EXPECT_EQ(module->mTables.size(), 2u) << "still fading";
    // Together with the update above this makes 0.3 s, more than the 0.2 s envelope of the old
    // table's phoneme.
    for (int32_t i = 0; i < 5; ++i)
        module->UpdateBy(kStep);
    EXPECT_EQ(module->mTables.size(), 1u);

    // A table that does not resolve still replaces the current one, leaving none; a strike must
    // therefore cope with a null current table.
    module->OnPhonemeTable(Table("missing.ptable"));
    EXPECT_EQ(module->mCurrentTable, nullptr);
    module->OnPhoneme(Key("AA", 0.1f, 0.0f, 0.1f, 1));
    EXPECT_EQ(module->mCurrentKey.mPhoneme, Symbol("AA")) << "without a table only the key is kept";
}

TEST_F(LipSyncTest, PropertyKeysStrikeAndTheSetUpRecordsThePhonemeFirst) {
    Handle<PropertySet> speakerClass = MakeClassSet("speaker_class.prop", {eModuleLipSync});
    // Both keys are set on the class before the agent exists, so the module meets them during its
    // set-up. The phoneme is handled first, finds no table to play on, and is merely remembered.
    speakerClass.Get()->SetKeyValue(GetPhonemeKeyName(), Key("MM", 0.1f, 0, 0.1f, 1));
    speakerClass.Get()->SetKeyValue(GetPhonemeTableKeyName(), Table("mouth.ptable"));
    Agent* agent = AddAgent(mpScene, "Speaker", speakerClass);
    ASSERT_NE(agent, nullptr);
    LipSync* module = agent->GetNode()->GetObjData<LipSync>(Symbol(), false);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->mCurrentKey.mPhoneme, Symbol("MM"));
    ASSERT_NE(module->mCurrentTable, nullptr);
    EXPECT_EQ(module->mCurrentTable->GetActiveCount(), 0) << "the set-up phoneme came before the table";

    agent->GetProps()->SetKeyValue(GetPhonemeOverrideKeyName(), Key("EE", 0.1f, 0, 0.1f, 1));
    // Property changes reach the module through queued callbacks; the strike is visible after they
    // have been run here.
    PropertySet::ProcessPendingCallbacks();
    ASSERT_EQ(module->mCurrentTable->GetActiveCount(), 1);
    EXPECT_EQ(Active(module, 0)->mPhoneme, Symbol("EE"));
}

// Copying a module with a phoneme in flight gives the copy a table entry of its own, so striking
// on the copy and deleting it must leave the original's AA playing.
TEST_F(LipSyncTest, ACopyOwnsItsPlayers) {
    LipSync* module = MakeSpeaker("Talker");
    module->OnPhoneme(Key("AA", 0.1f, 0.1f, 0.1f, 1));
    auto* copy = new LipSync(*module);
    ASSERT_NE(copy->mCurrentTable, nullptr);
    EXPECT_NE(copy->mCurrentTable, module->mCurrentTable);
    copy->OnPhoneme(Key("EE", 0.1f, 0.1f, 0.1f, 1));
    delete copy;
    module->UpdateBy(kStep);
    EXPECT_EQ(module->mCurrentTable->GetActiveCount(), 1);
}

TEST_F(LipSyncTest, AnimOrChoreKeysAreWrittenOnlyWhenAskedOrAbsent) {
    Handle<PropertySet> parent = MakeClassSet("mumble_parent.prop", {}, "");
    AnimOrChore first, second;
    first.SetFromName(String("mouth_aa.anm"));
    second.SetFromName(String("mouth_ee.anm"));
    parent.Get()->SetKeyValue(GetMumbleMouthAnimationKeyName(), first);
    Handle<PropertySet> child = MakeClassSet("mumble_child.prop", {parent}, "");
    PropertySet* set = child.Get();
    // With false as the last argument a key found on the set or inherited from a parent is not
    // overwritten, yet the call still returns true; the result does not tell whether anything was
    // written.
    EXPECT_TRUE(set->SetKeyValue(GetMumbleMouthAnimationKeyName(), second, false));
    AnimOrChore read;
    ASSERT_TRUE(set->GetKeyValue(GetMumbleMouthAnimationKeyName(), read));
    EXPECT_EQ(read.GetName(), String("mouth_aa.anm")) << "a parent's key is left alone";
    // With true the value is written on the child itself and hides the parent's.
    EXPECT_TRUE(set->SetKeyValue(GetMumbleMouthAnimationKeyName(), second, true));
    ASSERT_TRUE(set->GetKeyValue(GetMumbleMouthAnimationKeyName(), read));
    EXPECT_EQ(read.GetName(), String("mouth_ee.anm"));
}

} // namespace lip_sync_test

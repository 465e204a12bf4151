// The chore-building lip-sync module on the engine fixture: an agent deriving from the lip-sync
// template in an open scene, voice animations, mouth animations and phoneme tables built in memory
// and entered in the object cache, voice controllers made and ended by hand, fades stepped by hand.
#include "scene/SceneTestFixture.h"

#include "ActingFixtures.h"
#include "ChoreFixtures.h"
#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/LipSync.h"
#include "chore/LipSync2.h"
#include "chore/PhonemeTable.h"
#include "common/ConsoleCapture.h"
#include "engine/GameEngine.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/ObjectCache.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace lip_sync2_test {

namespace {

// One phoneme key written as a brace list in member order. mTime is where the key starts; fade-in,
// hold and fade-out are durations that follow it, so a key spans mTime to mTime + mFadeIn + mHold
// + mFadeOut. mTarget is the contribution reached after the fade-in.
struct VoiceKey {
    float mTime;
    const char* mPhoneme;
    float mFadeIn, mHold, mFadeOut, mTarget;
};

using TimedValue = std::pair<float, float>;

// The contribution keys of a resource, as (time, value) in track order.
std::vector<TimedValue> ContributionKeys(ChoreResource* resource) {
    std::vector<TimedValue> keys;
    // A null resource, a missing value or a value of another type all end up as a null track, and
    // so as an empty list. The size check in ExpectKeys then reports it instead of a crash here.
    auto* track =
        resource ? dynamic_cast<KeyframedValue<float>*>(resource->FindValue(Symbol("contribution"))) : nullptr;
    if (!track)
        return keys;
    for (const auto& sample : track->mSamples)
        keys.emplace_back(sample.mTime, sample.mValue);
    return keys;
}

// Compares keys within 1e-5, since the times are sums of floats. An ASSERT inside a helper leaves
// only the helper, so the calling test goes on after a size mismatch.
void ExpectKeys(const std::vector<TimedValue>& actual, std::vector<TimedValue> expected, const std::string& what) {
    std::vector<TimedValue> sorted = actual;
    // Rows list their keys as start, full, end of hold, end, which need not be in time order. The
    // sort brings them into track order, and being stable it keeps keys of equal time as written:
    // 0, 0.25, -0.25, 0 becomes -0.25, 0, 0, 0.25. The actual keys are compared in the order the
    // track stores them.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const TimedValue& a, const TimedValue& b) { return a.first < b.first; });
    ASSERT_EQ(sorted.size(), expected.size()) << what;
    for (size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_NEAR(sorted[i].first, expected[i].first, 1e-5f) << what << " key " << i;
        EXPECT_NEAR(sorted[i].second, expected[i].second, 1e-5f) << what << " key " << i;
    }
}

} // namespace

// Fixture that puts the mouth animations, two phoneme tables and a lip-sync class set in place
// before each test. Tests then make a speaker, a voice animation and a voice controller, and pass
// the latter two to PlayPhonemes.
class LipSync2Test : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        mpScene = MakeOpenScene("lipsync2.scene");
        for (const char* name : {"mouth_aa.anm", "mouth_ee.anm", "mouth_mm.anm", "mouth_rest.anm"})
            CacheMouthAnimation(name);
        // The tables name their animations through handles, so these names must match the ones
        // cached just above.
        MakeTable(
            "mouth.ptable",
            {{"AA", "mouth_aa.anm"}, {"EE", "mouth_ee.anm"}, {"MM", "mouth_mm.anm"}, {"Default", "mouth_rest.anm"}});
        // Maps AA to a different animation than mouth.ptable does, and has no EE or MM. Switching
        // tables therefore has to produce a separate chore.
        MakeTable("other.ptable", {{"AA", "mouth_ee.anm"}, {"Default", "mouth_rest.anm"}});
        mClass = MakeClassSet("lipsync2_class.prop", {eModuleLipSync});
    }
    void TearDown() override {
        // Voices still held are killed while the scene and its modules exist; the base class tears
        // down last.
        for (Ptr<PlaybackController>& voice : mVoices) {
            if (voice)
                voice->Kill();
        }
        mVoices.clear();
        mpScene = nullptr;
        SceneTest::TearDown();
    }

    static void MakeTable(const char* name, std::initializer_list<std::pair<const char*, const char*>> entries) {
        auto* table = new PhonemeTable();
        table->mName = String(name);
        for (const auto& [phoneme, animation] : entries)
            table->AddAnimation(Symbol(phoneme), Handle<Animation>(animation));
        // The table is handed to the cache under the same name it carries and is not deleted here.
        // Marking it non-purgable keeps it available to handles that look it up by name later.
        ObjectCache::Get()->AddObject(String(name), table, GetPhonemeTableDescription())->SetNonPurgable(true);
    }
    // A voice animation with a stepped "Phoneme" track of the keys (none: no track at all).
    static Handle<Animation> MakeVoice(const char* name, std::initializer_list<VoiceKey> keys, bool track = true) {
        auto* animation = new Animation();
        animation->mName = Symbol(name);
        // Fixed at 2 seconds whatever length the voice controller gets. Tests that need a short
        // voice set it on the controller, which is the length the squeeze is measured against.
        animation->mLength = 2.0f;
        // Two different empty cases come from here: track = false leaves the animation without a
        // "Phoneme" value, while an empty key list still adds a track that has no samples.
        if (track) {
            auto* phonemes = new KeyframedValue<PhonemeKey>(Symbol("Phoneme"));
            phonemes->SetValueKind(eValueKindProperty);
            // Stepped tangents, because a phoneme name cannot be blended between two keys.
            for (const VoiceKey& k : keys)
                phonemes->AddKey(k.mTime, PhonemeKey(Symbol(k.mPhoneme), k.mFadeIn, k.mHold, k.mFadeOut, k.mTarget),
                                 eTangentStepped);
            animation->AddValue(phonemes);
        }
        ObjectCache::Get()->AddObject(String(name), animation, GetTypeDescription<Animation>())->SetNonPurgable(true);
        return Handle<Animation>(name);
    }
    static Handle<PhonemeTable> Table(const char* name) { return Handle<PhonemeTable>(name); }

    // A playing voice controller of that length, held by the test.
    PlaybackController* MakeVoiceController(float length) {
        auto* voice = new PlaybackController();
        voice->SetName(Symbol("voice"));
        voice->SetLength(length);
        voice->Play();
        // The list keeps a reference until TearDown, so tests may use the returned raw pointer
        // throughout their body.
        mVoices.emplace_back(voice);
        return voice;
    }
    // Passing a null table leaves the module without one. Otherwise the table is set by calling
    // the change handler directly, so no property callback has to be processed first.
    LipSync2* MakeSpeaker(const char* name, const char* table = "mouth.ptable") {
        Agent* agent = AddAgent(mpScene, name, mClass);
        EXPECT_NE(agent, nullptr);
        LipSync2* module = LipSync2::GetForAgent(agent);
        EXPECT_NE(module, nullptr);
        // The EXPECT above does not stop the function, so a null module is guarded here and
        // returned for the caller's ASSERT.
        if (module && table)
            module->OnPhonemeTableChanged(Table(table));
        return module;
    }
    static Chore* CachedChore(const char* name) {
        // The cast is unchecked, so the name must be that of a chore. Callers treat null as "no
        // such chore".
        return static_cast<Chore*>(Handle<Chore>(name).GetHandleObjectPointer());
    }

    Scene* mpScene = nullptr;
    Handle<PropertySet> mClass;
    std::vector<Ptr<PlaybackController>> mVoices;
};

TEST_F(LipSync2Test, TheChoreOfAThreeKeyTrack) {
    LipSync2* module = MakeSpeaker("Talker");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(module->mpAgent->GetNode()->GetObjData<LipSync>(Symbol(), false), nullptr) << "both modules exist";
    // EE and MM start at the same time on purpose, to show that such keys share a priority. The
    // latest fade ends at 0.5 + 0.2 + 0.0 + 0.2 = 0.9 s, well inside the 2 s voice, so nothing is
    // squeezed.
    const Handle<Animation> voice = MakeVoice("hello.anm", {{0.1f, "AA", 0.1f, 0.2f, 0.1f, 0.8f},
                                                            {0.5f, "EE", 0.1f, 0.1f, 0.1f, 0.6f},
                                                            {0.5f, "MM", 0.2f, 0.0f, 0.2f, 1.0f}});
    PlaybackController* controller = MakeVoiceController(2.0f);
    module->PlayPhonemes(voice, controller);

    // The cache name is the animation name, the table name and ".chore" joined without separators.
    // It identifies the pair, which is what lets a later play find the same chore.
    Chore* chore = CachedChore("hello.anmmouth.ptable.chore");
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(chore->GetName(), String("hello.anmmouth.ptable.chore"));
    EXPECT_FLOAT_EQ(chore->GetLength(), 2.0f);
    ASSERT_EQ(chore->GetNumAgents(), 1);
    // The chore names a neutral agent rather than the speaker. The real agent is bound on the
    // instance, as checked below, so the chore itself does not depend on who talks.
    EXPECT_EQ(chore->GetAgent(0)->mAgentName, String("default"));
    struct Row {
        const char* mName;
        int32_t mPriority;
        std::vector<TimedValue> mKeys;
    };
    // Each key becomes four contribution keys: 0 at the start, the target after the fade-in, the
    // target after the hold, 0 after the fade-out. For AA that is 0.1, 0.1 + 0.1, 0.2 + 0.2 and
    // 0.4 + 0.1. Priority goes up when the key time moves on, so AA gets 2 and both keys at 0.5
    // get 3.
    const Row rows[] = {
        {"mouth_aa.anm", 2, {{0.1f, 0.0f}, {0.2f, 0.8f}, {0.4f, 0.8f}, {0.5f, 0.0f}}},
        {"mouth_ee.anm", 3, {{0.5f, 0.0f}, {0.6f, 0.6f}, {0.7f, 0.6f}, {0.8f, 0.0f}}},
        {"mouth_mm.anm", 3, {{0.5f, 0.0f}, {0.7f, 1.0f}, {0.7f, 1.0f}, {0.9f, 0.0f}}},
        // Under all of them, until the last key's hold ends (0.7 s).
        {"mouth_rest.anm", 0, {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.45f, 1.0f}, {0.7f, 0.0f}}},
    };
    ASSERT_EQ(chore->GetNumResources(), 4);
    ChoreAgent* agent = chore->GetAgent(0);
    ASSERT_EQ(agent->GetNumResources(), 4);
    // Resources follow the order of the keys, with the "Default" one last, and the single agent
    // refers to them by the same indices.
    for (int32_t i = 0; i < 4; ++i) {
        ChoreResource* resource = chore->GetResource(i);
        EXPECT_EQ(resource->mResName, String(rows[i].mName)) << i;
        EXPECT_EQ(resource->mPriority, rows[i].mPriority) << rows[i].mName;
        EXPECT_EQ(agent->GetResourceIndex(i), i);
        ExpectKeys(ContributionKeys(resource), rows[i].mKeys, rows[i].mName);
    }

    // Entries are keyed by voice controller, so one voice means one entry.
    ASSERT_EQ(module->mEntries.size(), 1u);
    LipSync2::PhonemeAnimationData& entry = module->mEntries.begin()->second;
    PlaybackController* played = entry.FindChoreController(Table("mouth.ptable"));
    ASSERT_NE(played, nullptr);
    // With the voice as parent, the chore follows the voice's clock instead of running on its own.
    EXPECT_EQ(played->GetParent(), controller);
    EXPECT_EQ(played->mPriority, 11000);
    EXPECT_EQ(played->mContribution, 1.0f);
    ChoreInst* instance = ChoreInst::FindForController(played);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetBoundAgentName(String("default")), String("Talker"));

    // The same voice animation and table again: the cached chore, not a second one.
    PlaybackController* second = MakeVoiceController(2.0f);
    module->PlayPhonemes(voice, second);
    EXPECT_EQ(CachedChore("hello.anmmouth.ptable.chore"), chore);
    // A second voice controller gets its own entry although the animation, the table and the chore
    // are shared.
    EXPECT_EQ(module->mEntries.size(), 2u);
}

TEST_F(LipSync2Test, PrioritiesAndSqueezeFollowTheKeyTimes) {
    struct Row {
        const char* mName;
        VoiceKey mKey;
        float mVoiceLength;
        int32_t mPriority;
        std::vector<TimedValue> mKeys;
    };
    // A key running past the voice's end has its three durations scaled by (voice length - start)
    // / (fade-in + hold + fade-out). For squeezed.anm the factor is 0.5: 0.8 + 0.05 = 0.85, + 0.1
    // = 0.95, + 0.05 = 1.0. For after_end.anm it is -0.5, so the times run backwards: 1.15, 1.05,
    // 1.0. A key at time 0 has priority 1; a first key later than 0 has 2.
    const Row rows[] = {
        {"first_at_zero.anm", {0.0f, "AA", 0.1f, 0.1f, 0.1f, 1.0f}, 2.0f, 1, {{0, 0}, {0.1f, 1}, {0.2f, 1}, {0.3f, 0}}},
        // Ends past the voice: squeezed by (1 - 0.8) / 0.4.
        {"squeezed.anm", {0.8f, "AA", 0.1f, 0.2f, 0.1f, 1.0f}, 1.0f, 2, {{0.8f, 0}, {0.85f, 1}, {0.95f, 1}, {1.0f, 0}}},
        // Starts at the voice's end: a factor of 0, every key at the start.
        {"at_end.anm", {1.0f, "AA", 0.1f, 0.2f, 0.1f, 1.0f}, 1.0f, 2, {{1, 0}, {1, 1}, {1, 1}, {1, 0}}},
        // Starts after it: a negative factor, kept.
        {"after_end.anm",
         {1.2f, "AA", 0.1f, 0.2f, 0.1f, 1.0f},
         1.0f,
         2,
         {{1.2f, 0}, {1.15f, 1}, {1.05f, 1}, {1.0f, 0}}},
        // No length at all: no squeeze, however late.
        {"no_length.anm", {1.5f, "AA", 0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 2, {{1.5f, 0}, {1.5f, 1}, {1.5f, 1}, {1.5f, 0}}},
    };
    LipSync2* module = MakeSpeaker("Talker");
    for (const Row& row : rows) {
        // Each row needs its own animation name, because a repeated name would find the chore
        // cached by an earlier row.
        const Handle<Animation> voice = MakeVoice(row.mName, {row.mKey});
        module->PlayPhonemes(voice, MakeVoiceController(row.mVoiceLength));
        const std::string name = std::string(row.mName) + "mouth.ptable.chore";
        Chore* chore = CachedChore(name.c_str());
        ASSERT_NE(chore, nullptr) << row.mName;
        // The AA resource comes first and the "Default" one second, so index 0 is the row's
        // phoneme.
        ASSERT_EQ(chore->GetNumResources(), 2) << row.mName;
        EXPECT_EQ(chore->GetResource(0)->mPriority, row.mPriority) << row.mName;
        ExpectKeys(ContributionKeys(chore->GetResource(0)), row.mKeys, row.mName);
    }
}

TEST_F(LipSync2Test, TracksWithoutPlayablePhonemes) {
    LipSync2* module = MakeSpeaker("Talker");
    // Only "Default" keys: the "Default" resource alone, keyed at 0, 0.25, -0.25 and 0.
    const Handle<Animation> quiet =
        MakeVoice("quiet.anm", {{0.0f, "Default", 0.1f, 0.1f, 0.1f, 1.0f}, {0.5f, "Default", 0.1f, 0.1f, 0.1f, 1.0f}});
    // "Default" keys make no resource of their own and do not move the end of the "Default"
    // resource, which stays at 0. Its fade-out starts 0.25 before that end, hence the key at
    // -0.25.
    module->PlayPhonemes(quiet, MakeVoiceController(1.0f));
    Chore* chore = CachedChore("quiet.anmmouth.ptable.chore");
    ASSERT_NE(chore, nullptr);
    ASSERT_EQ(chore->GetNumResources(), 1);
    EXPECT_EQ(chore->GetResource(0)->mResName, String("mouth_rest.anm"));
    ExpectKeys(ContributionKeys(chore->GetResource(0)), {{0, 0}, {0.25f, 1}, {-0.25f, 1}, {0, 0}}, "default only");

    // No track, an empty track, an animation that does not exist: no chore, nothing played.
    struct Row {
        const char* mName;
        bool mbMade;
        bool mbTrack;
    };
    for (const Row& row :
         {Row{"no_track.anm", true, false}, Row{"no_keys.anm", true, true}, Row{"gone.anm", false, false}}) {
        const Handle<Animation> voice =
            row.mbMade ? MakeVoice(row.mName, {}, row.mbTrack) : Handle<Animation>(row.mName);
        // A fresh controller per row, so the lookup in mEntries below cannot find an entry left by
        // another row.
        PlaybackController* controller = MakeVoiceController(1.0f);
        module->PlayPhonemes(voice, controller);
        const std::string name = std::string(row.mName) + "mouth.ptable.chore";
        EXPECT_FALSE(ObjectCache::Get()->Exists(String(name.c_str()))) << row.mName;
        auto found = module->mEntries.find(controller);
        // The entry is recorded once the animation resolves, before its track proves usable. A
        // made animation without keys therefore leaves an entry with no chore controllers.
        if (row.mbMade) {
            ASSERT_NE(found, module->mEntries.end()) << row.mName;
            EXPECT_TRUE(found->second.mChoreControllers.empty()) << row.mName;
        } else {
            EXPECT_EQ(found, module->mEntries.end()) << "an animation without object records nothing";
        }
    }
}

TEST_F(LipSync2Test, AFailedDependencyLoadIsReportedAndTheChoreStillBuilt) {
    // AA points at an animation that was never cached, while "Default" is valid, so just one
    // dependency fails.
    MakeTable("broken.ptable", {{"AA", "missing_mouth.anm"}, {"Default", "mouth_rest.anm"}});
    LipSync2* module = MakeSpeaker("Talker", "broken.ptable");
    const Handle<Animation> voice = MakeVoice("line.anm", {{0.1f, "AA", 0.1f, 0.1f, 0.1f, 1.0f}});
    // Capturing has to start before PlayPhonemes, as the message is printed during that call.
    ConsoleCapture console;
    module->PlayPhonemes(voice, MakeVoiceController(1.0f));
    EXPECT_TRUE(console.Contains("\"broken.ptable\": Failed to load all dependant resources."));
    EXPECT_NE(CachedChore("line.anmbroken.ptable.chore"), nullptr);
}

TEST_F(LipSync2Test, PlayingTwiceThenTheVoiceEnds) {
    LipSync2* module = MakeSpeaker("Talker");
    const Handle<Animation> first = MakeVoice("first.anm", {{0.1f, "AA", 0.1f, 0.1f, 0.1f, 1.0f}});
    const Handle<Animation> second = MakeVoice("second.anm", {{0.1f, "EE", 0.1f, 0.1f, 0.1f, 1.0f}});
    PlaybackController* voice = MakeVoiceController(1.0f);
    module->PlayPhonemes(first, voice);
    // The subscript would insert an empty entry for an unknown voice. Here PlayPhonemes has
    // already recorded one, and the ASSERT below catches the other case.
    PlaybackController* played = module->mEntries[voice].FindChoreController(Table("mouth.ptable"));
    ASSERT_NE(played, nullptr);
    // Lowered from 1 so that the second play has a distance to fade back over, which the eFading
    // check relies on.
    played->SetContribution(0.5f);
    // Same voice, different animation: the existing entry and its chore controller are reused, and
    // no chore is built for second.anm.
    module->PlayPhonemes(second, voice);
    ASSERT_EQ(module->mEntries.size(), 1u);
    LipSync2::PhonemeAnimationData& entry = module->mEntries[voice];
    EXPECT_EQ(entry.mhPhonemeAnimation.GetObjectName(), String("first.anm")) << "the first animation stays";
    EXPECT_EQ(entry.FindChoreController(Table("mouth.ptable")), played);
    EXPECT_TRUE(played->mFlags & PlaybackController::eFading) << "faded towards 1 again";
    EXPECT_FALSE(ObjectCache::Get()->Exists(String("second.anmmouth.ptable.chore")));

    // Ending the voice clears the entry at once but leaves it in the map, so the reference taken
    // above is still valid for these checks. The next update erases it, after which entry must not
    // be used.
    voice->End();
    EXPECT_EQ(entry.mpVoiceController.Get(), nullptr);
    EXPECT_TRUE(entry.mChoreControllers.empty());
    EXPECT_EQ(ChoreInst::FindForController(played), nullptr);
    module->UpdateBy(0.1f);
    EXPECT_TRUE(module->mEntries.empty()) << "the update after the end removes the entry";
    PlaybackController::PurgeUnreferenced();
}

TEST_F(LipSync2Test, TheModuleDiesBeforeItsVoice) {
    Agent* agent = AddAgent(mpScene, "Talker", mClass);
    ASSERT_NE(agent, nullptr);
    // Made by hand instead of through MakeSpeaker, so the test owns the module and can delete it
    // while the voice still plays.
    auto* module = new LipSync2();
    module->SetAgent(agent);
    module->OnPhonemeTableChanged(Table("mouth.ptable"));
    const Handle<Animation> voice = MakeVoice("early.anm", {{0.1f, "AA", 0.1f, 0.1f, 0.1f, 1.0f}});
    PlaybackController* controller = MakeVoiceController(1.0f);
    module->PlayPhonemes(voice, controller);
    module->PlayPhonemes(voice, controller); // two end callbacks on the voice
    PlaybackController* played = module->mEntries[controller].FindChoreController(Table("mouth.ptable"));
    ASSERT_NE(played, nullptr);
    delete module;
    // Destroying the module also ends the chore instances it started, although their voice is
    // still running.
    EXPECT_EQ(ChoreInst::FindForController(played), nullptr);
    delete new LipSync2(); // a module without agent or entries
    controller->End();     // no callback of the dead module may run
    PlaybackController::PurgeUnreferenced();
    // Setting the key only queues its callbacks; they run in the call below. Both steps are needed
    // to show that the deleted module is no longer registered on the agent's properties.
    agent->GetProps()->SetKeyValue(GetPhonemeTableKeyName(), Table("other.ptable"));
    PropertySet::ProcessPendingCallbacks(); // nor a key callback
}

TEST_F(LipSync2Test, TableSwitchesCrossFadeAndComeBack) {
    LipSync2* module = MakeSpeaker("Talker");
    const Handle<Animation> voice = MakeVoice("switch.anm", {{0.1f, "AA", 0.1f, 0.1f, 0.1f, 1.0f}});
    PlaybackController* controller = MakeVoiceController(2.0f);
    module->PlayPhonemes(voice, controller);
    // The reference stays valid through the table switches, since the voice never ends here and so
    // the entry is not removed.
    LipSync2::PhonemeAnimationData& entry = module->mEntries[controller];
    PlaybackController* mouth = entry.FindChoreController(Table("mouth.ptable"));
    ASSERT_NE(mouth, nullptr);

    module->OnPhonemeTableChanged(Table("missing.ptable"));
    EXPECT_EQ(module->mhPhonemeTable.GetObjectName(), String("mouth.ptable")) << "a table without object is ignored";
    // Voices already playing are switched too: the module builds a chore from the entry's
    // animation and the new table, then fades the old controller out and the new one in.
    module->OnPhonemeTableChanged(Table("other.ptable"));
    EXPECT_EQ(module->mhPhonemeTable.GetObjectName(), String("other.ptable"));
    PlaybackController* other = entry.FindChoreController(Table("other.ptable"));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(CachedChore("switch.anmother.ptable.chore"), nullptr);
    EXPECT_TRUE(mouth->mFlags & PlaybackController::eFading);
    // Fades run on the voice's clock, which the chore controllers follow.
    for (int32_t i = 1; i <= 6; ++i) {
        // SetDrivingTime takes an absolute time and UpdateBy a step, so both advance by 0.05 s per
        // round. The six rounds reach 0.3 s, enough for the fade to finish and far from the
        // voice's end at 2 s.
        controller->SetDrivingTime(0.05f * float(i));
        module->UpdateBy(0.05f);
    }
    EXPECT_FALSE(mouth->mFlags & PlaybackController::eFading);
    // Compared exactly, not within a tolerance: a finished fade must land on its end value.
    EXPECT_EQ(mouth->mContribution, 0.0f);
    EXPECT_EQ(other->mContribution, 1.0f);

    // Switching back reverses the fade between the two existing controllers. No third one is made,
    // so the map keeps its size of 2.
    module->OnPhonemeTableChanged(Table("mouth.ptable"));
    EXPECT_EQ(entry.FindChoreController(Table("mouth.ptable")), mouth) << "a table used before keeps its controller";
    EXPECT_TRUE(mouth->mFlags & PlaybackController::eFading);
    EXPECT_TRUE(other->mFlags & PlaybackController::eFading);
    EXPECT_EQ(entry.mChoreControllers.size(), 2u);
    // Ordered by the tables' names.
    EXPECT_EQ(entry.mChoreControllers.begin()->first.GetObjectName(), String("mouth.ptable"));
}

TEST_F(LipSync2Test, WithoutATableOnlyTheEntryIsRecorded) {
    LipSync2* module = MakeSpeaker("Talker", nullptr);
    ASSERT_TRUE(module->mhPhonemeTable.IsNull());
    const Handle<Animation> voice = MakeVoice("later.anm", {{0.1f, "AA", 0.1f, 0.1f, 0.1f, 1.0f}});
    PlaybackController* controller = MakeVoiceController(2.0f);
    module->PlayPhonemes(voice, controller);
    ASSERT_EQ(module->mEntries.size(), 1u);
    // The entry is kept even though nothing can play yet. It holds the animation that a table set
    // later will need.
    EXPECT_TRUE(module->mEntries[controller].mChoreControllers.empty());
    // This time the table arrives through the agent's property, the route that MakeSpeaker
    // bypasses. Once the callbacks are processed, the waiting entry gets its chore controller.
    module->mpAgent->GetProps()->SetKeyValue(GetPhonemeTableKeyName(), Table("mouth.ptable"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_NE(module->mEntries[controller].FindChoreController(Table("mouth.ptable")), nullptr);
}

TEST_F(LipSync2Test, TheSwitchFollowsItsPreference) {
    PropertySet* prefs = GameEngine::GetPreferencesSet();
    ASSERT_NE(prefs, nullptr);
    // Whatever the preference was at first, the last three rounds each flip it, so both directions
    // are tested. The loop leaves it switched off.
    for (bool enabled : {true, false, true, false}) {
        prefs->SetKeyValue(Symbol("Enable LipSync 2.0"), enabled);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(LipSync2::IsEnabled(), enabled);
    }
}

TEST_F(LipSync2Test, EntriesUnderNamesAreARegisteredContainer) {
    TypeDescription* type = FindTypeDescription(Symbol("Map<String,PhonemeTable::PhonemeEntry,less<String>>"));
    ASSERT_NE(type, nullptr);
    // Looking the type up by its registered name and by its C++ type must give the same
    // description.
    EXPECT_EQ(type, GetTypeDescription<PhonemeTable::NamedEntryMap>());
    PhonemeTable::NamedEntryMap written;
    // The entries are added in reverse order, and each sets a different field. After the round
    // trip "aa" must come first, which shows that the map is ordered by name and not by insertion.
    written[String("mm")].mAnimation.SetFromName(String("mouth_mm.anm"));
    written[String("aa")].mRelativePriority = 3;
    const std::vector<uint8_t> bytes = WriteChoreStream(
        [&](MetaStream& stream) { PerformMetaOperation(&written, type, nullptr, eMetaOpSerialize, &stream); });
    // Read into a fresh map, so its contents can only come from the stream.
    PhonemeTable::NamedEntryMap read;
    ASSERT_TRUE(ReadActingObject(read, bytes));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.begin()->first, String("aa"));
    EXPECT_EQ(read[String("aa")].mRelativePriority, 3);
    EXPECT_EQ(read[String("mm")].mAnimation.GetName(), String("mouth_mm.anm"));
}

} // namespace lip_sync2_test

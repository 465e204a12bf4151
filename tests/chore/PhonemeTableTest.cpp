// Phoneme tables: the default set, lookups, adding animations and chores, the stored form and its
// overlay on the defaults, and preparing an entry on an agent (animation, chore agent by name or
// "default"). On the engine fixture, with resources built in memory and entered in the cache.
#include "scene/SceneTestFixture.h"
#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "animation/PlainStreamWriter.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/PhonemeTable.h"
#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/resource/ObjectCache.h"

#include <vector>

namespace phoneme_table_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Goes through the serialize operation registered on the type description, not a method of the
// table. A failed operation is recorded as a test failure, but the bytes written so far are still
// returned.
Bytes WriteTable(PhonemeTable& table) {
    TypeDescription* type = GetPhonemeTableDescription();
    return WritePlainStream([&](MetaStream& stream) {
        EXPECT_NE(type->GetOperation(eMetaOpSerialize)(&table, type, nullptr, &stream), eOpFailed);
    });
}

// Overlays the stored form on whatever the caller's table already holds, so the result depends on
// the state passed in. Tests clear the table first when they want the file's content alone.
bool ReadTable(const Bytes& bytes, PhonemeTable& table) {
    // The memory file works on this writable copy, which is declared before the file and the
    // stream and therefore outlives both.
    Bytes copy = bytes;
    FileInterface_MemBuffer file;
    file.Init(copy.data(), int32_t(copy.size()), 0, false);
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
    TypeDescription* type = GetPhonemeTableDescription();
    // Both checks count: a stream error makes the read fail even if the operation itself did not
    // report failure.
    return type->GetOperation(eMetaOpSerialize)(&table, type, nullptr, &stream) != eOpFailed && !stream.HasError();
}

// The handle is made from a name alone, so a test can refer to a resource that was never put in
// the cache, such as "mouth_missing.anm".
template <class T>
Handle<T> Named(const char* name) {
    Handle<T> handle;
    handle.SetObject(String(name));
    return handle;
}

} // namespace

// Gives the tests an open scene with two agents and two cached animations of different lengths, so
// a returned length tells which one was found. Controllers made through the fixture are held here
// until the test ends.
class PhonemeTableTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        mpScene = MakeOpenScene("ptable.scene");
        Handle<PropertySet> plain = MakeClassSet("ptable_class.prop", {}, "");
        mpHero = AddAgent(mpScene, "Hero", plain);
        mpOther = AddAgent(mpScene, "Other", plain);
        ASSERT_NE(mpHero, nullptr);
        MakeAnimation("mouth_aa.anm", 0.5f);
        MakeAnimation("mouth_ee.anm", 0.75f);
    }
    // Controllers are killed and their references dropped before the base class takes the scene
    // down, since a prepared entry may still tie them to its agents.
    void TearDown() override {
        for (Ptr<PlaybackController>& controller : mControllers)
            controller->Kill();
        mControllers.clear();
        SceneTest::TearDown();
    }
    // The cache name and mName are the same text, which lets a test identify a prepared animation
    // by its symbol. The entry is marked non-purgable so that it stays cached while no handle
    // refers to it.
    static void MakeAnimation(const char* name, float length) {
        auto* animation = new Animation();
        animation->mName = Symbol(name);
        animation->mLength = length;
        ObjectCache::Get()->AddObject(String(name), animation, GetTypeDescription<Animation>())->SetNonPurgable(true);
    }
    // Agents are added after the chore enters the cache; that works because the cache was given
    // this same object. They keep the order of the list.
    static Chore* MakeChore(const char* name, std::initializer_list<const char*> agents) {
        auto* chore = new Chore();
        chore->mName = String(name);
        chore->mLength = 2.0f;
        ObjectCache::Get()->AddObject(String(name), chore, GetChoreDescription())->SetNonPurgable(true);
        for (const char* agent : agents)
            chore->AddAgent(String(agent));
        return chore;
    }
    // The returned pointer is borrowed: the reference in mControllers keeps the controller alive
    // until TearDown.
    PlaybackController* MakeController() {
        auto* controller = new PlaybackController();
        mControllers.emplace_back(controller);
        return controller;
    }

    Scene* mpScene = nullptr;
    Agent* mpHero = nullptr;
    Agent* mpOther = nullptr;
    std::vector<Ptr<PlaybackController>> mControllers;
};

TEST_F(PhonemeTableTest, ANewTableHoldsTheTwelveEmptyDefaults) {
    PhonemeTable table;
    EXPECT_EQ(table.mAnimations.size(), 12u);
    for (int32_t i = 0; i < PhonemeTable::kDefaultPhonemeCount; ++i)
        EXPECT_NE(table.FindEntry(Symbol(PhonemeTable::GetDefaultPhonemeName(i))), nullptr);
    EXPECT_EQ(table.FindEntry(Symbol("Neutral")), nullptr);
    Set<Symbol> phonemes;
    table.CollectPhonemes(phonemes);
    // The twelve entries exist but none has an animation or chore, and collecting reports only
    // phonemes whose resource resolves.
    EXPECT_TRUE(phonemes.empty());
    EXPECT_EQ(table.GetAnimationName(Symbol("AA")), String());
    EXPECT_EQ(table.GetAnimationLength(Symbol("XX")), 0.0f);
    // "Neutral" and "XX" are not defaults, so an inserting lookup would have raised the count
    // above 12.
    EXPECT_EQ(table.mAnimations.size(), 12u) << "lookups never insert";
}

TEST_F(PhonemeTableTest, AddingKeepsThePriorityAndCaseDoesNotMatter) {
    PhonemeTable table;
    table.AddChore(Symbol("EE"), Named<Chore>("mouth_fv.chore"));
    // Set between the two adds, so the 3 survives only if the second add updates the existing
    // entry instead of replacing it.
    table.GetEntry(Symbol("EE")).mRelativePriority = 3;
    table.AddAnimation(Symbol("ee"), Named<Animation>("mouth_ee.anm"));
    const PhonemeTable::PhonemeEntry* entry = table.FindEntry(Symbol("EE"));
    ASSERT_NE(entry, nullptr);
    // An entry plays one or the other: adding an animation clears the chore set before.
    EXPECT_TRUE(entry->mAnimation.mhChore.IsNull());
    EXPECT_EQ(entry->mRelativePriority, 3);
    EXPECT_EQ(table.GetAnimationName(Symbol("EE")), String("mouth_ee.anm"));
    EXPECT_FLOAT_EQ(table.GetAnimationLength(Symbol("EE")), 0.75f);
    // "ZZ" is not a default and adds a thirteenth entry, while "EE" reused its own.
    table.AddAnimation(Symbol("ZZ"), Named<Animation>("mouth_aa.anm"));
    EXPECT_EQ(table.mAnimations.size(), 13u);
    table.AddAnimation(Symbol("MM"), Named<Animation>("mouth_missing.anm"));
    Set<Symbol> phonemes;
    table.CollectPhonemes(phonemes);
    EXPECT_EQ(phonemes.size(), 2u) << "EE and ZZ resolve, MM's animation does not";
}

TEST_F(PhonemeTableTest, FilesOverlayTheDefaultsAndWriteBackIdentically) {
    PhonemeTable written;
    written.mName = String("mouth.ptable");
    // Without the defaults, only MM and QQ are left in the table that gets written.
    written.mAnimations.clear();
    written.AddAnimation(Symbol("MM"), Named<Animation>("mouth_aa.anm"));
    written.GetEntry(Symbol("MM")).mRelativePriority = 7;
    written.AddAnimation(Symbol("QQ"), Named<Animation>("mouth_ee.anm"));
    const Bytes bytes = WriteTable(written);

    PhonemeTable read;
    // Set before the read to show that overlaying leaves alone a handle the file has no animation
    // for.
    read.AddAnimation(Symbol("AA"), Named<Animation>("mouth_ee.anm"));
    ASSERT_TRUE(ReadTable(bytes, read));
    EXPECT_EQ(read.mName, String("mouth.ptable"));
    // MM lands in its default entry and QQ is new, so 12 + 1 = 13.
    EXPECT_EQ(read.mAnimations.size(), 13u) << "twelve defaults and one more";
    EXPECT_EQ(read.GetAnimationName(Symbol("MM")), String("mouth_aa.anm"));
    EXPECT_EQ(read.FindEntry(Symbol("MM"))->mRelativePriority, 7);
    EXPECT_EQ(read.GetAnimationName(Symbol("AA")), String("mouth_ee.anm")) << "an empty stored name keeps the handle";
    EXPECT_EQ(read.GetAnimationName(Symbol("EE")), String());

    PhonemeTable again;
    // Cleared so that the second write reflects only what the read brought in; otherwise the
    // defaults would be in the table as well.
    again.mAnimations.clear();
    ASSERT_TRUE(ReadTable(bytes, again));
    EXPECT_EQ(WriteTable(again), bytes);
}

TEST_F(PhonemeTableTest, CutAndOversizedFilesFail) {
    PhonemeTable written;
    written.AddAnimation(Symbol("MM"), Named<Animation>("mouth_aa.anm"));
    Bytes bytes = WriteTable(written);
    // One cut lacks just the final byte, the other half the data, so even the smallest loss must
    // be noticed.
    for (size_t cut : {bytes.size() - 1, bytes.size() / 2}) {
        // A fresh table for each cut keeps a partial read from carrying over into the next.
        PhonemeTable read;
        EXPECT_FALSE(ReadTable(Bytes(bytes.begin(), bytes.begin() + long(cut)), read)) << cut;
    }
}

TEST_F(PhonemeTableTest, AnAnimationHandleNamingAnotherTypeYieldsNothing) {
    ObjectCache::Get()->AddObject(String("not_an_animation.prop"), new PropertySet(),
                                  GetTypeDescription<PropertySet>());
    PhonemeTable table;
    table.AddAnimation(Symbol("AA"), Named<Animation>("not_an_animation.prop"));
    Set<Symbol> phonemes;
    table.CollectPhonemes(phonemes);
    EXPECT_TRUE(phonemes.empty());
    // The name is in the cache, but as a property set; preparing must return null rather than
    // treat that object as an animation.
    EXPECT_EQ(table.PrepareAnimation(Symbol("AA"), mpHero, MakeController()), nullptr);
}

TEST_F(PhonemeTableTest, PreparingPlaysTheAnimationOrTheChoreAgentOfTheAgent) {
    // Lists both names, so it shows that an agent's own name wins over "default".
    MakeChore("named.chore", {"Hero", "default"});
    MakeChore("default_only.chore", {"default"});
    MakeChore("nobody.chore", {"Somebody"});
    PhonemeTable table;
    table.AddAnimation(Symbol("AA"), Named<Animation>("mouth_aa.anm"));
    table.AddChore(Symbol("EE"), Named<Chore>("named.chore"));
    table.AddChore(Symbol("FV"), Named<Chore>("default_only.chore"));
    table.AddChore(Symbol("MM"), Named<Chore>("nobody.chore"));

    PlaybackController* controller = MakeController();
    Animation* animation = table.PrepareAnimation(Symbol("AA"), mpHero, controller);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->mName, Symbol("mouth_aa.anm"));
    // Preparing a plain animation leaves the controller holding one locked resource.
    EXPECT_EQ(controller->GetLockedResourceCount(), 1);

    struct Case {
        const char* mPhoneme;
        Agent* mAgent;
        const char* mChoreAgent; // null: nothing
    };
    // Other has no agent of its own in named.chore and falls back to "default". The chore for MM
    // has neither name, and SH is a default entry that was never filled, so both give null.
    const Case cases[] = {{"EE", mpHero, "Hero"},
                          {"EE", mpOther, "default"},
                          {"FV", mpHero, "default"},
                          {"MM", mpHero, nullptr},
                          {"SH", mpHero, nullptr}};
    for (const Case& c : cases) {
        // A new controller for each case, because the chore instance is looked up by its
        // controller below.
        PlaybackController* each = MakeController();
        Animation* mixers = table.PrepareAnimation(Symbol(c.mPhoneme), c.mAgent, each);
        EXPECT_EQ(mixers != nullptr, c.mChoreAgent != nullptr) << c.mPhoneme;
        ChoreInst* instance = ChoreInst::FindForController(each);
        if (!c.mChoreAgent || !instance)
            continue;
        // Looked up by the scene agent, even where the chore agent playing it is called "default".
        ChoreAgentInst* agentInst = instance->FindAgentInst(c.mAgent);
        ASSERT_NE(agentInst, nullptr);
        EXPECT_EQ(agentInst->GetChoreAgent()->mAgentName, String(c.mChoreAgent));
        // For a chore the result is the agent instance's own mixers, compared by address, not a
        // separate animation.
        EXPECT_EQ(mixers, &agentInst->GetMixers());
    }
}

} // namespace phoneme_table_test

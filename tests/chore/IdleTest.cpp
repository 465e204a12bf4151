// Idle slot defaults (layout, preference lookup, resolution) and the idle manager on the engine
// fixture: looping chores "idle_a.chore" .. "idle_c.chore" play "Alpha" on "Hero" and are started
// in group "talk", slot 2, frames through the engine's own step (which runs the manager's update).
#include "scene/SceneTestFixture.h"

#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreFixtures.h"
#include "chore/IdleManager.h"
#include "chore/IdleSlotDefaults.h"
#include "core/FileInterface_MemBuffer.h"
#include "engine/ChoreServices.h"
#include "engine/GameEngine.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/resource/ObjectCache.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

const Symbol kGroup("talk");
constexpr int32_t kSlot = 2;

std::vector<uint8_t> WriteDefaults(IdleSlotDefaults& defaults) {
    return WriteChoreStream([&](MetaStream& stream) {
        PerformMetaOperation(&defaults, GetTypeDescription<IdleSlotDefaults>(), nullptr, eMetaOpSerialize, &stream);
    });
}

bool ReadDefaults(std::vector<uint8_t> bytes, IdleSlotDefaults& out) {
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName("slot.obj");
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    const int32_t answer =
        PerformMetaOperation(&out, GetTypeDescription<IdleSlotDefaults>(), nullptr, eMetaOpSerialize, &stream);
    const bool ok = answer == eOpDone && !stream.HasError();
    stream.Close();
    return ok;
}

int32_t CountPattern(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& pattern) {
    int32_t count = 0;
    for (size_t i = 0; i + pattern.size() <= bytes.size(); ++i)
        count += std::memcmp(bytes.data() + i, pattern.data(), pattern.size()) == 0 ? 1 : 0;
    return count;
}

template <class T>
void Append(std::vector<uint8_t>& bytes, T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

IdleSlotDefaults MakeRecord(float inTime, int32_t inStyle, float time, int32_t style, float outTime, int32_t outStyle,
                            int32_t priority) {
    IdleSlotDefaults record;
    record.mTransitionInDefault.mTransitionTime = inTime;
    record.mTransitionInDefault.mTransitionStyle = inStyle;
    record.mTransitionDefault.mTransitionTime = time;
    record.mTransitionDefault.mTransitionStyle = style;
    record.mTransitionOutDefault.mTransitionTime = outTime;
    record.mTransitionOutDefault.mTransitionStyle = outStyle;
    record.mBasePriority = priority;
    return record;
}

} // namespace

class IdleTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        mpScene = MakeOpenScene("idle.scene");
        mClass = MakeClassSet("idle_class.prop", {}, "");
        mClass->SetKeyValue(Symbol("Alpha"), 0.0f);
        mpHero = AddAgent(mpScene, "Hero", mClass);
        ASSERT_NE(mpHero, nullptr);
        for (const char* name : {"idle_a", "idle_b", "idle_c"})
            MakeIdleChore(name);
    }

    void TearDown() override {
        IdleManager::Get().RemoveAllGroups();
        SceneTest::TearDown();
    }

    // A chore of 4 s in the cache whose agent Hero plays an Alpha animation of its own.
    void MakeIdleChore(const std::string& name) {
        auto* animation = new Animation();
        animation->mName = Symbol((name + ".anm").c_str());
        animation->mLength = 4.0f;
        auto* track = new KeyframedValue<float>(Symbol("Alpha"));
        track->SetValueKind(eValueKindProperty);
        track->AddKey(0.0f, 1.0f);
        track->AddKey(4.0f, 1.0f);
        animation->AddValue(track);
        ObjectCache::Get()
            ->AddObject(String((name + ".anm").c_str()), animation, GetTypeDescription<Animation>())
            ->SetNonPurgable(true);
        auto* chore = new Chore();
        chore->mName = String((name + ".chore").c_str());
        chore->mLength = 4.0f;
        ObjectCache::Get()->AddObject(chore->mName, chore, GetChoreDescription())->SetNonPurgable(true);
        chore->AddAgent(String("Hero"));
        const int32_t index = chore->AddResource(String((name + ".anm").c_str()));
        chore->GetResource(index)->mResLength = 4.0f;
        chore->GetResource(index)->mControlAnimation.ClearValues();
        chore->GetAgent(0)->AddResourceIndex(index);
    }

    static Handle<Chore> ChoreNamed(const char* name) { return Handle<Chore>(String(name)); }

    IdleInstance* Slot() { return IdleManager::Get().GetGroup(kGroup, true)->GetInstance(kSlot); }

    void SetSlotRecord(const IdleSlotDefaults& record) {
        Prefs().SetKeyValue(Symbol(GetIdleSlotDefaultsKeyName(kSlot)), record);
    }

    Scene* mpScene = nullptr;
    Handle<PropertySet> mClass;
    Agent* mpHero = nullptr;
};

// ---- Slot defaults ------------------------------------------------------------------------------------

// A default record is three pairs (0.25, 4), then 100, then the empty Symbol, and reads back as it was;
// a stream whose style is 3 leaves 3 in the style and its stand-in.
TEST_F(IdleTest, SlotDefaultsSerialiseThroughTheStyleStandIn) {
    IdleSlotDefaults defaults;
    const std::vector<uint8_t> bytes = WriteDefaults(defaults);
    std::vector<uint8_t> pair;
    Append(pair, 0.25f);
    Append(pair, int32_t(4));
    EXPECT_EQ(CountPattern(bytes, pair), 3);

    IdleSlotDefaults changed = MakeRecord(0.5f, 3, 1.0f, 3, 2.0f, 3, 7);
    changed.mSlotFriendlyName = Symbol("Background");
    IdleSlotDefaults back;
    ASSERT_TRUE(ReadDefaults(WriteDefaults(changed), back));
    for (const IdleTransitionSettings* settings :
         {&back.mTransitionInDefault, &back.mTransitionDefault, &back.mTransitionOutDefault}) {
        EXPECT_EQ(settings->mTransitionStyle, 3);
        EXPECT_EQ(settings->mTransitionStyleDummy, 3);
    }
    EXPECT_EQ(back.mTransitionOutDefault.mTransitionTime, 2.0f);
    EXPECT_EQ(back.mBasePriority, 7);
    EXPECT_EQ(back.mSlotFriendlyName, Symbol("Background"));

    IdleSlotDefaults truncated;
    std::vector<uint8_t> shortBytes = WriteDefaults(changed);
    shortBytes.resize(shortBytes.size() - 6);
    EXPECT_FALSE(ReadDefaults(shortBytes, truncated));
}

TEST_F(IdleTest, MakeUnsetSetsTheSentinelsAndKeepsTheName) {
    IdleSlotDefaults record;
    record.mSlotFriendlyName = Symbol("Idle 1");
    record.MakeUnset();
    EXPECT_EQ(record.mTransitionDefault.mTransitionTime, -1.0f);
    EXPECT_EQ(record.mTransitionOutDefault.mTransitionStyle, 1);
    EXPECT_EQ(record.mBasePriority, -99999);
    EXPECT_EQ(record.mSlotFriendlyName, Symbol("Idle 1"));
}

TEST_F(IdleTest, SlotNumbersNameTheirPreferenceKeys) {
    const struct {
        int32_t mSlot;
        const char* mpKey;
    } rows[] = {{1, "Idle Defaults: Background Slot"},
                {2, "Idle Defaults: Idle Slot 1"},
                {11, "Idle Defaults: Idle Slot 10"},
                {0, nullptr},
                {12, nullptr},
                {-3, nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mSlot);
        const char* key = GetIdleSlotDefaultsKeyName(row.mSlot);
        EXPECT_EQ(key ? std::string(key) : std::string(), row.mpKey ? std::string(row.mpKey) : std::string());
        if (row.mpKey)
            Prefs().SetKeyValue(Symbol(row.mpKey), MakeRecord(1, 2, 3, 3, 5, 4, row.mSlot));
        IdleSlotDefaults* found = GetIdleSlotDefaults(row.mSlot);
        EXPECT_EQ(found != nullptr, row.mpKey != nullptr);
        if (found) {
            EXPECT_EQ(found->mBasePriority, row.mSlot);
            EXPECT_EQ(found, Prefs().GetKeyValuePtr(Symbol(row.mpKey), false)) << "the value in the set, no copy";
        }
    }
}

// The nearest set holding the key decides: an own int key hides a parent's record; an int in a
// parent is passed over for a later parent's record.
TEST_F(IdleTest, TypedLookupStopsAtTheNearestHolder) {
    const Symbol key("Idle Defaults: Idle Slot 3");
    Handle<PropertySet> intParent = MakeClassSet("idle_int_parent.prop", {}, "");
    Handle<PropertySet> recordParent = MakeClassSet("idle_record_parent.prop", {}, "");
    intParent->SetKeyValue(key, int32_t(5));
    recordParent->SetKeyValue(key, MakeRecord(1, 2, 3, 3, 5, 4, 42));
    ASSERT_TRUE(Prefs().AddParent(intParent, false));
    ASSERT_TRUE(Prefs().AddParent(recordParent, false));
    ASSERT_NE(GetIdleSlotDefaults(4), nullptr);
    EXPECT_EQ(GetIdleSlotDefaults(4)->mBasePriority, 42);
    Prefs().SetKeyValue(key, int32_t(1));
    EXPECT_EQ(GetIdleSlotDefaults(4), nullptr);
    Prefs().RemoveParent(intParent, 0);
    Prefs().RemoveParent(recordParent, 0);
}

// Override, else the slot's field, else the built-in value; unset and non-finite fields fall through.
TEST_F(IdleTest, SettingsResolveLevelByLevel) {
    IdleTransitionSettings slot;
    slot.mTransitionTime = 0.75f;
    slot.mTransitionStyle = 3;
    IdleTransitionSettings unsetSlot;
    unsetSlot.mTransitionTime = -1.0f;
    unsetSlot.mTransitionStyle = 1;
    IdleTransitionSettings nanSlot;
    nanSlot.mTransitionTime = NAN;
    EXPECT_EQ(ResolveIdleStyle(2, &slot), 2);
    EXPECT_EQ(ResolveIdleStyle(1, &slot), 3);
    EXPECT_EQ(ResolveIdleStyle(1, &unsetSlot), 4);
    EXPECT_EQ(ResolveIdleStyle(1, nullptr), 4);
    EXPECT_EQ(ResolveIdleTime(0.1f, &slot), 0.1f);
    EXPECT_EQ(ResolveIdleTime(-1.0f, &slot), 0.75f);
    EXPECT_EQ(ResolveIdleTime(-1.0f, &unsetSlot), 0.25f);
    EXPECT_EQ(ResolveIdleTime(-1.0f, &nanSlot), 0.25f);
    EXPECT_EQ(ResolveIdleTime(INFINITY, nullptr), 0.25f);
    IdleSlotDefaults unsetPriority;
    unsetPriority.mBasePriority = -99999;
    IdleSlotDefaults priority;
    priority.mBasePriority = 7;
    EXPECT_EQ(ResolveIdlePriority(-99999, &unsetPriority), 100);
    EXPECT_EQ(ResolveIdlePriority(-99999, &priority), 7);
    EXPECT_EQ(ResolveIdlePriority(3, &priority), 3);
    EXPECT_EQ(ResolveIdlePriority(-99999, nullptr), 100);
}

// ---- Idle manager -------------------------------------------------------------------------------------

// Style 1 and time -1 on an inactive slot 2 without a record: a smooth fade-in over 0.25 s at the base
// priority that settles; an active slot takes the record's transition (linear) instead.
TEST_F(IdleTest, DefaultsChooseTheInOrTheTransitionSetting) {
    IdleInstance* slot = Slot();
    slot->PlayIdle(ChoreNamed("idle_a.chore"), 1, -1.0f);
    ASSERT_EQ(slot->mFadingIn.size(), 1u);
    Ptr<PlaybackController> first = slot->mFadingIn[0];
    EXPECT_EQ(first->GetFadeKind(), 1);
    EXPECT_EQ(first->GetPriority(), 100);
    EXPECT_TRUE(first->mFlags & PlaybackController::eLooping);
    Frame(0.01); // a new controller's first pass only starts it
    Frame(0.125);
    EXPECT_NEAR(first->GetContribution(), 0.5f, 0.02f);
    Frame(0.125);
    Frame(0.01);
    EXPECT_EQ(slot->mpCurrent.Get(), first.Get());
    EXPECT_EQ(slot->mNextPriority, 101);

    SetSlotRecord(MakeRecord(0.25f, 4, 1.0f, 3, 0.5f, 3, 100));
    slot->PlayIdle(ChoreNamed("idle_b.chore"), 1, -1.0f);
    ASSERT_EQ(slot->mFadingIn.size(), 1u);
    EXPECT_EQ(slot->mFadingIn[0]->GetFadeKind(), 0);
    EXPECT_EQ(slot->mFadingIn[0]->GetPriority(), 101);
}

// Time 0 with style 3 starts at once and kills the previous idle; style 2 on a stop ignores the time.
TEST_F(IdleTest, ImmediatePlayAndStop) {
    IdleInstance* slot = Slot();
    slot->PlayIdle(ChoreNamed("idle_a.chore"), 2, 0.5f);
    Ptr<PlaybackController> first = slot->mpCurrent;
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsPlaying());
    slot->PlayIdle(ChoreNamed("idle_b.chore"), 3, 0.0f);
    EXPECT_NE(slot->mpCurrent.Get(), first.Get());
    EXPECT_TRUE(slot->mFadingIn.empty());
    EXPECT_TRUE(first->mFlags & PlaybackController::eEnded);
    Ptr<PlaybackController> second = slot->mpCurrent;
    slot->StopIdle(2, 5.0f);
    EXPECT_FALSE(slot->IsActive());
    EXPECT_TRUE(second->mFlags & PlaybackController::eEnded);
    Frame();
    EXPECT_EQ(IdleManager::Get().FindGroup(kGroup), nullptr);
}

// Two fades in quick succession: base priority, then base + 1; the first no longer settles, keeps
// fading to full, and dies when the second settles, which drops to the base priority.
TEST_F(IdleTest, NewerIdlesPlayAboveOlderOnesUntilTheySettle) {
    IdleInstance* slot = Slot();
    slot->PlayIdle(ChoreNamed("idle_a.chore"), 3, 0.1f);
    slot->PlayIdle(ChoreNamed("idle_b.chore"), 3, 0.5f);
    ASSERT_EQ(slot->mFadingIn.size(), 2u);
    Ptr<PlaybackController> first = slot->mFadingIn[0];
    Ptr<PlaybackController> second = slot->mFadingIn[1];
    EXPECT_EQ(first->GetPriority(), 100);
    EXPECT_EQ(second->GetPriority(), 101);
    for (int32_t i = 0; i < 12; ++i)
        Frame(0.025);
    EXPECT_NEAR(first->GetContribution(), 1.0f, 1e-6f);
    EXPECT_EQ(slot->mpCurrent.Get(), nullptr) << "the first lost its settling callback";
    for (int32_t i = 0; i < 10; ++i)
        Frame(0.025);
    EXPECT_EQ(slot->mpCurrent.Get(), second.Get());
    EXPECT_TRUE(first->mFlags & PlaybackController::eEnded);
    EXPECT_EQ(second->GetPriority(), 100);
    EXPECT_EQ(slot->mNextPriority, 101);
}

// A fading stop moves the settled and fading-in idles to fading out; the slot stays active until the
// last reports its fade done, and the group goes at the update after that.
TEST_F(IdleTest, FadingStopKeepsTheGroupUntilTheFadesAreDone) {
    IdleInstance* slot = Slot();
    slot->PlayIdle(ChoreNamed("idle_a.chore"), 2, 0.0f);
    slot->PlayIdle(ChoreNamed("idle_b.chore"), 4, 1.0f);
    Frame(0.1);
    slot->StopIdle(3, 0.5f);
    EXPECT_EQ(slot->mpCurrent.Get(), nullptr);
    EXPECT_TRUE(slot->mFadingIn.empty());
    EXPECT_EQ(slot->mFadingOut.size(), 2u);
    Frame(0.25);
    EXPECT_NE(IdleManager::Get().FindGroup(kGroup), nullptr);
    for (int32_t i = 0; i < 4; ++i)
        Frame(0.1);
    EXPECT_EQ(IdleManager::Get().FindGroup(kGroup), nullptr);
}

// A controller that ends without this slot hearing of it (killed from outside, or a fade-out ended
// at once) is dropped by the update before it counts, so the group goes.
TEST_F(IdleTest, EndedControllersAreDroppedByTheUpdate) {
    IdleInstance* slot = Slot();
    slot->PlayIdle(ChoreNamed("idle_a.chore"), 2, 0.0f);
    IdleGroup* other = IdleManager::Get().CreateGroup(Symbol("other"));
    other->GetInstance(1)->PlayIdle(ChoreNamed("idle_c.chore"), 2, 0.0f);
    slot->mpCurrent->Kill();
    Frame();
    EXPECT_EQ(IdleManager::Get().FindGroup(kGroup), nullptr);
    EXPECT_EQ(IdleManager::Get().FindGroup(Symbol("other")), other) << "active groups stay";

    // A fade-out from no contribution ends the controller at once without the fade-done callback.
    IdleInstance* fresh = IdleManager::Get().GetGroup(kGroup, true)->GetInstance(kSlot);
    fresh->PlayIdle(ChoreNamed("idle_b.chore"), 3, 1.0f);
    fresh->StopIdle(3, 1.0f);
    ASSERT_EQ(fresh->mFadingOut.size(), 1u);
    Frame();
    EXPECT_EQ(IdleManager::Get().FindGroup(kGroup), nullptr);
}

// Missing chores turn a play into a stop; styles outside 1..4 start nothing, and a stop with no time
// still drops the idles.
TEST_F(IdleTest, MissingChoresAndUnknownStyles) {
    IdleInstance* slot = Slot();
    slot->PlayIdle(ChoreNamed("idle_a.chore"), 2, 0.0f);
    slot->PlayIdle(ChoreNamed("nothing_here.chore"), 2, 0.0f);
    EXPECT_FALSE(slot->IsActive());
    slot->PlayIdle(ChoreNamed("idle_a.chore"), 7, 0.5f);
    EXPECT_FALSE(slot->IsActive());
    slot->PlayIdle(ChoreNamed("idle_a.chore"), 2, 0.0f);
    slot->StopIdle(9, 0.5f);
    EXPECT_TRUE(slot->IsActive());
    slot->StopIdle(9, -4.0f);
    EXPECT_FALSE(slot->IsActive());
}

TEST_F(IdleTest, GroupsAndInstancesAreMadeOnce) {
    IdleManager& manager = IdleManager::Get();
    Frame(); // no groups: nothing happens
    IdleGroup* group = manager.CreateGroup(kGroup);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(manager.CreateGroup(kGroup), nullptr);
    EXPECT_EQ(manager.GetGroup(kGroup, true), group);
    EXPECT_EQ(manager.GetGroup(Symbol("absent"), false), nullptr);
    IdleInstance* instance = group->CreateInstance(3);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(group->CreateInstance(3), nullptr);
    EXPECT_EQ(group->GetInstance(3), instance);
    EXPECT_FALSE(group->RemoveInstance(4));
    EXPECT_TRUE(group->RemoveInstance(3));
    EXPECT_FALSE(manager.RemoveGroup(Symbol("absent")));
    Frame();
    EXPECT_EQ(manager.FindGroup(kGroup), nullptr) << "a group left without active instances goes";
}

// Shutdown, reset and scene removal leave no idle group, nor an idle controller playing.
TEST_F(IdleTest, ResetRemovesEveryGroup) {
    IdleInstance* slot = Slot();
    slot->PlayIdle(ChoreNamed("idle_a.chore"), 2, 0.0f);
    slot->PlayIdle(ChoreNamed("idle_b.chore"), 3, 1.0f);
    Ptr<PlaybackController> current = slot->mpCurrent;
    Ptr<PlaybackController> fading = slot->mFadingIn[0];
    IdleManager::Get().GetGroup(Symbol("other"), true)->GetInstance(1)->PlayIdle(ChoreNamed("idle_c.chore"), 2, 0);
    ChoreServices::Get().ResetPaletteClassMonitors();
    EXPECT_EQ(IdleManager::Get().GetGroupCount(), 0);
    EXPECT_TRUE(current->mFlags & PlaybackController::eEnded);
    EXPECT_TRUE(fading->mFlags & PlaybackController::eEnded);
    EXPECT_TRUE(fading->mFadeDoneCallbacks.IsEmpty());
}

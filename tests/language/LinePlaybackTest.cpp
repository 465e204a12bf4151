// Lines played as chore resources: the controller's priority, flag and dialog tag, the subtitle and
// its sequence flags, the lip-sync animation or the mumble (from keyed chore values, the agent's
// property or the style guide's group), the second lip-sync module, the speaker's base phoneme
// animation, the voice, and the locks a line takes on the dialogs holding it.
#include "LinePlaybackFixture.h"

#include <gtest/gtest.h>

namespace line_playback_test {

namespace {

std::vector<int32_t> LockCounts(std::initializer_list<const char*> names) {
    std::vector<int32_t> counts;
    for (const char* name : names)
        counts.push_back(Handle<Animation>(name).GetHandleObjectInfo()->mLockCount);
    return counts;
}

} // namespace

// Records of the test: 5 voiced with its animation, 6 without animation ("No Anim"), 7 an alias of
// 5, 8 silent; 9 has neither animation nor voice file.
class LineTest : public LinePlaybackTest {
protected:
    void SetUp() override {
        LinePlaybackTest::SetUp();
        LineRecordSpec voiced = EnglishLine(5, "Hero", "Hello there");
        voiced.mAnimation = "talk.anm";
        voiced.mVoice = "voice.wav";
        LineRecordSpec mute = EnglishLine(6, "Hero", "Mumbled", 0, LanguageRes::kFlagNoAnim);
        mute.mVoice = "voice.wav";
        LineRecordSpec silent = EnglishLine(8, "Hero", "Quiet", 0, LanguageRes::kFlagIsSilent);
        silent.mAnimation = "talk.anm";
        silent.mVoice = "voice.wav";
        AddDatabase(1, 0, {voiced, mute, EnglishLine(7, "Hero", "Alias", 5), silent, EnglishLine(9, "Hero", "Bare")});
    }
};

TEST_F(LineTest, TheLineControllerIsRaisedTaggedAndSubtitled) {
    struct Case {
        uint32_t mResourceFlags;
        uint32_t mSubtitleFlags;
    };
    const Case cases[] = {{0x0, 0}, {0x100, 1}, {0x200, 2}, {0x300, 3}};
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "flags" + std::to_string(index++) + ".chore";
        PlaybackController* chore = Play(MakeLineChore(name.c_str(), {{"5.lang", 0.0f, 1.0f, c.mResourceFlags}}));
        PlaybackController* line = LineController(chore);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->GetPriority(), 10000);
        EXPECT_TRUE(line->mFlags & PlaybackController::eVoice);
        EXPECT_EQ(DialogInstanceID::Get(line), -1) << "no dialog-graph manager: no tag";
        Subtitle* subtitle = SubtitleOf(line);
        ASSERT_NE(subtitle, nullptr);
        EXPECT_EQ(subtitle->mFlags, c.mSubtitleFlags);
        EXPECT_STREQ(subtitle->mSequenceName.c_str(), name.c_str());
        EXPECT_STREQ(subtitle->GetLanguageResHandle().GetObjectName().c_str(), "5.lang");
    }
}

TEST_F(LineTest, TheChoreStartingIdTagsTheLines) {
    DlgManager* manager = StartDlgManager();
    ASSERT_NE(manager, nullptr);
    Chore* chore = MakeLineChore("tagged.chore", {{"5.lang"}, {"9.lang"}});
    manager->SetChoreStartingInstanceID(7);
    PlaybackController* tagged = Play(chore);
    manager->SetChoreStartingInstanceID(-1);
    PlaybackController* plain = Play(chore);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(DialogInstanceID::Get(LineController(tagged, i)), 7);
        EXPECT_EQ(SubtitleOf(LineController(tagged, i))->GetOwnerID(), 7);
        EXPECT_EQ(DialogInstanceID::Get(LineController(plain, i)), -1);
    }
}

// What each record brings beside its subtitle: mixer values of an animation, a voice.
TEST_F(LineTest, AnimationAndVoiceByRecord) {
    struct Case {
        const char* mResource;
        uint32_t mResourceFlags;
        bool mAnimation;
        bool mVoice;
    };
    const Case cases[] = {
        {"5.lang", 0, true, true},    {"6.lang", 0, false, true}, // "No Anim" and no mumble anywhere
        {"7.lang", 0, true, true},                                // the alias's animation and voice
        {"8.lang", 0, true, false},                               // "Is Silent" drops only the voice
        {"9.lang", 0, false, false},                              // nothing resolves
        {"5.lang", 0x2, false, true}, {"5.lang", 0x400, false, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "record" + std::to_string(index++) + ".chore";
        PlaybackController* chore = Play(MakeLineChore(name.c_str(), {{c.mResource, 0.0f, 1.0f, c.mResourceFlags}}));
        PlaybackController* line = LineController(chore);
        EXPECT_EQ(MixedValues(chore) > 0, c.mAnimation) << c.mResource << " " << c.mResourceFlags;
        EXPECT_EQ(Sounds(line), c.mVoice ? 1 : 0) << c.mResource << " " << c.mResourceFlags;
        ASSERT_NE(SubtitleOf(line), nullptr);
        EXPECT_STREQ(SubtitleOf(line)->GetLanguageResHandle().GetObjectName().c_str(), c.mResource)
            << "the subtitle is named by the line's own id";
    }
}

// A line without animation mumbles: the agent's property, or the chore's keyed value in effect at
// the line's start, which also wins over the property.
TEST_F(LineTest, MumbleFallbacks) {
    SetAgentMumble("Mumble Mouth Animation", "mumble.anm");
    const int32_t unlocked = LockCounts({"mumble.anm"})[0];
    PlaybackController* byProperty = Play(MakeLineChore("property.chore", {{"6.lang"}}));
    EXPECT_GT(MixedValues(byProperty), 0);
    EXPECT_EQ(LockCounts({"mumble.anm"})[0], unlocked + 1);

    struct Case {
        float mStart;
        const char* mExpected;
    };
    const Case cases[] = {{3.0f, "key2.anm"}, {-1.0f, "key0.anm"}, {9.0f, "key5.anm"}, {2.0f, "key2.anm"}};
    for (const char* name : {"key0.anm", "key2.anm", "key5.anm"})
        CacheMouthAnimation(name);
    int index = 0;
    for (const Case& c : cases) {
        ChoreResource* agentResource = nullptr;
        const std::string name = "keyed" + std::to_string(index++) + ".chore";
        Chore* chore = MakeLineChore(name.c_str(), {{"6.lang", c.mStart, c.mStart + 1.0f}}, &agentResource);
        auto* mumble = new KeyframedValue<AnimOrChore>(Symbol("Mumble Mouth Animation"));
        for (const auto& [time, animation] :
             {std::pair<float, const char*>{0.0f, "key0.anm"}, {2.0f, "key2.anm"}, {5.0f, "key5.anm"}}) {
            AnimOrChore pair;
            pair.SetAnimation(Handle<Animation>(animation));
            mumble->AddKey(time, pair);
        }
        agentResource->mControlAnimation.AddValue(mumble);
        const std::vector<int32_t> before = LockCounts({"key0.anm", "key2.anm", "key5.anm", "mumble.anm"});
        PlaybackController* played = Play(chore);
        EXPECT_GT(MixedValues(played), 0) << c.mStart;
        // The line's controller locks the animation it plays: only the expected key's.
        const std::vector<int32_t> after = LockCounts({"key0.anm", "key2.anm", "key5.anm", "mumble.anm"});
        const char* names[] = {"key0.anm", "key2.anm", "key5.anm", "mumble.anm"};
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(after[i] - before[i], std::string(names[i]) == c.mExpected ? 1 : 0)
                << c.mStart << " " << names[i];
    }
}

// Chore data the mumble search cannot use stops the line after its subtitle, with a level-0 line;
// keyed values of another kind count as absent.
TEST_F(LineTest, UnusableMumbleDataLeavesTheSubtitleOnly) {
    SetAgentMumble("Mumble Mouth Animation", "mumble.anm");
    {
        ChoreResource* agentResource = nullptr;
        Chore* chore = MakeLineChore("two_blocks.chore", {{"6.lang", 0.0f, 1.0f, 0, 2}}, &agentResource);
        auto* keyed = new KeyframedValue<AnimOrChore>(Symbol("Mumble Mouth Animation"));
        AnimOrChore pair;
        pair.SetAnimation(Handle<Animation>("mumble.anm"));
        keyed->AddKey(0.0f, pair);
        agentResource->mControlAnimation.AddValue(keyed);
        ConsoleCapture capture;
        PlaybackController* played = Play(chore);
        PlaybackController* line = LineController(played);
        EXPECT_NE(SubtitleOf(line), nullptr);
        EXPECT_EQ(MixedValues(played), 0);
        EXPECT_EQ(Sounds(line), 0) << "no voice either";
        const CapturedLine* report = capture.Find("one block");
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->mLevel, 0);
    }
    {
        ChoreResource* agentResource = nullptr;
        Chore* chore = MakeLineChore("no_keys.chore", {{"6.lang"}}, &agentResource);
        agentResource->mControlAnimation.AddValue(new KeyframedValue<AnimOrChore>(Symbol("Mumble Mouth Animation")));
        PlaybackController* played = Play(chore);
        EXPECT_EQ(Sounds(LineController(played)), 0);
        EXPECT_EQ(MixedValues(played), 0);
    }
    {
        ChoreResource* agentResource = nullptr;
        Chore* chore = MakeLineChore("wrong_kind.chore", {{"6.lang", 0.0f, 1.0f, 0, 2}}, &agentResource);
        auto* wrong = new KeyframedValue<float>(Symbol("Mumble Mouth Animation"));
        wrong->AddKey(0.0f, 1.0f);
        agentResource->mControlAnimation.AddValue(wrong);
        auto* wrongStyle = new KeyframedValue<float>(Symbol("Style Idle"));
        agentResource->mControlAnimation.AddValue(wrongStyle);
        PlaybackController* played = Play(chore);
        EXPECT_GT(MixedValues(played), 0) << "the agent's property plays";
        EXPECT_EQ(Sounds(LineController(played)), 1);
    }
    {
        // "Style Idle" while the actor has no style guide: stopped.
        ChoreResource* agentResource = nullptr;
        Chore* chore = MakeLineChore("style.chore", {{"6.lang"}}, &agentResource);
        auto* style = new KeyframedValue<String>(Symbol("Style Idle"));
        style->AddKey(0.0f, String("calm"));
        agentResource->mControlAnimation.AddValue(style);
        PlaybackController* played = Play(chore);
        EXPECT_EQ(Sounds(LineController(played)), 0);
    }
}

// With LipSync 2.0 the animation goes to the speaker's module: a table chore at 11000 under the
// line's controller; without a module there is no lip sync at all. Off, the animation plays in the
// chore with the speaker's "Phoneme Base Animation".
TEST_F(LineTest, LipSyncModuleOrAnimationAndBase) {
    LineRecordSpec phonemes = EnglishLine(20, "Hero", "Ah");
    phonemes.mAnimation = "phonemes.anm";
    mDatabases[0]->AddRecord(MakeLanguageRes(phonemes));
    LipSync2* module = LipSync2::GetForAgent(mpHero);
    ASSERT_NE(module, nullptr);

    LipSync2::SetEnabled(true);
    PlaybackController* chore = Play(MakeLineChore("lipsync2.chore", {{"20.lang"}}));
    PlaybackController* line = LineController(chore);
    auto entry = module->mEntries.find(line);
    ASSERT_NE(entry, module->mEntries.end());
    ASSERT_EQ(entry->second.mChoreControllers.size(), 1u);
    PlaybackController* table = entry->second.mChoreControllers.begin()->second.Get();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetPriority(), 11000);
    EXPECT_EQ(table->GetParent(), line);
    EXPECT_EQ(MixedValues(chore), 0) << "the animation is not added to the chore instead";

    Agent* mute = AddAgent(mpScene, "Mute", MakeClassSet("mute_class.prop", {Template(eModuleSkeleton)}));
    ASSERT_NE(mute, nullptr);
    PlaybackController* noModule = Play(MakeLineChore("mute.chore", {{"20.lang"}}, nullptr, "Mute"));
    ChoreAgentInst* muteInst = AgentInst(noModule, mute);
    ASSERT_NE(muteInst, nullptr);
    EXPECT_EQ(muteInst->GetMixers().GetValueCount(), 0);

    LipSync2::SetEnabled(false);
    PlaybackController* plain = Play(MakeLineChore("plain.chore", {{"5.lang"}}));
    const int32_t withoutBase = MixedValues(plain);
    EXPECT_GT(withoutBase, 0);
    SetAgentMumble("Phoneme Base Animation", "base.anm");
    const int32_t baseLocks = LockCounts({"base.anm"})[0];
    PlaybackController* based = Play(MakeLineChore("based.chore", {{"5.lang"}}));
    EXPECT_GT(MixedValues(based), 0);
    EXPECT_EQ(LockCounts({"base.anm"})[0], baseLocks + 1) << "the base animation played";
}

// Loading a line's dependents loads its animation and voice (the alias's for an alias).
TEST_F(LineTest, DependentsLoad) {
    LanguageRes* alias = mDatabases[0]->FindRecord(7);
    EXPECT_EQ(
        PerformMetaOperation(alias, GetTypeDescription<LanguageRes>(), nullptr, eMetaOpLoadDependentResources, nullptr),
        eOpDone);
    EXPECT_TRUE(Handle<SoundData>("voice.wav").IsLoaded());
}

// Locking a line keeps loaded every dialog whose database holds it; the unlock gives back exactly
// what the lock took, even when the dialogs changed in between.
TEST_F(LineTest, LocksGoBackToTheDialogsTheyWereTaken) {
    Dlg* first = AddDlg("first.dlog");
    Dlg* second = AddDlg("second.dlog");
    FillLanguageDB(first->mLangDB, 2, 0, {EnglishLine(40, "A", "in first")});
    FillLanguageDB(second->mLangDB, 3, 0, {EnglishLine(41, "B", "in second")});
    HandleObjectInfo* firstInfo = Handle<Dlg>("first.dlog").GetHandleObjectInfo();
    HandleObjectInfo* secondInfo = Handle<Dlg>("second.dlog").GetHandleObjectInfo();
    LanguageRes* record = first->mLangDB.FindRecord(40);
    ASSERT_NE(record, nullptr);
    record->Lock();
    EXPECT_EQ(firstInfo->mLockCount, 1);
    EXPECT_EQ(secondInfo->mLockCount, 0);
    // The line moves to the other dialog's database meanwhile.
    second->mLangDB.AddRecord(*record);
    first->mLangDB.mFlags.Set(LanguageDB::kFlagExcluded);
    record->Unlock();
    EXPECT_EQ(firstInfo->mLockCount, 0);
    EXPECT_EQ(secondInfo->mLockCount, 0);
    EXPECT_EQ(record->GetLockedDialogCount(), 0);

    // Through the cache: a subtitle's lock on "40.lang" locks the dialog while the line plays.
    first->mLangDB.mFlags.Clear(LanguageDB::kFlagExcluded);
    second->mLangDB.mLanguageResources.clear();
    {
        HandleLock<LanguageRes> locked("40.lang");
        ASSERT_NE(locked.Get(), nullptr);
        EXPECT_EQ(firstInfo->mLockCount, 1);
    }
    EXPECT_EQ(firstInfo->mLockCount, 0);
}

// The older record plays its animation and voice without a speaker agent's modules; "Is Silent"
// drops both.
class OlderLineTest : public LinePlaybackTest {
protected:
    void BeforeStart() override {
        LinePlaybackTest::BeforeStart();
        ASSERT_TRUE(WriteFileBytes(
            mTree.Path("pack/default/lines.langdb"),
            MakeLangdbBytes({{11, "Hero", "Older", "talk.anm", "voice.wav", 0},
                             {12, "Hero", "Silent", "talk.anm", "voice.wav", LanguageResource::kFlagIsSilent}})));
    }
};

TEST_F(OlderLineTest, OlderRecordsPlayAnimationAndVoice) {
    LanguageDatabase::SetCurrent(String("lines.langdb"));
    ASSERT_NE(LanguageDatabase::GetCurrentDatabase(), nullptr);
    PlaybackController* chore = Play(MakeLineChore("older.chore", {{"11.langres", 0.0f, 1.0f, 0x100}}));
    PlaybackController* line = LineController(chore);
    EXPECT_EQ(line->GetPriority(), 10000);
    EXPECT_GT(MixedValues(chore), 0);
    EXPECT_EQ(Sounds(line), 1);
    ASSERT_NE(SubtitleOf(line), nullptr);
    EXPECT_STREQ(SubtitleOf(line)->GetLanguageResourceHandle().GetObjectName().c_str(), "11.langres");
    EXPECT_EQ(SubtitleOf(line)->mFlags, 1u);

    PlaybackController* silent = Play(MakeLineChore("older_silent.chore", {{"12.langres"}}));
    EXPECT_EQ(MixedValues(silent), 0);
    EXPECT_EQ(Sounds(LineController(silent)), 0);
    LanguageDatabase::ClearCurrent();
}

} // namespace line_playback_test

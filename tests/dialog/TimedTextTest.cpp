// Timed text on an open scene whose agent "Hero" is actor "Bob": lines collected without the action
// actors' ones, first/last subtitle flags, a voiced line lasting its voice, lip sync on the speaker's
// agent, and a dialog instance that goes stopping the acting statuses it owns.
#include "language/LinePlaybackFixture.h"

#include "chore/PaletteClassMonitor.h"
#include "core/PeriodicList.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "dialog/DialogWiring.h"
#include "language/PlatformSoundServices.h"
#include "language/Subtitle.h"
#include "tools/demo_builder/ActingSource.h"
#include "tools/dialog_tools/DialogWriters.h"

#include <gtest/gtest.h>

namespace timed_text_test {

class TimedTextTest : public LinePlaybackTest {
protected:
    void BeforeStart() override {
        LinePlaybackTest::BeforeStart();
        InstallDialogFolder();
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/demo.aam"), MakeDemoActorMapBytes()));
        ASSERT_TRUE(WriteFileBytes(
            mTree.Path("pack/default/timed.langdb"),
            MakeLangdbBytes({{11, "Bob", "A voiced line far longer than its voice", "talk.anm", "voice.wav", 0},
                             {12, "Narrator", "Meanwhile, far away", "", "", 0},
                             {13, "Bob", "", "", "", 0},
                             {14, "Bob", "Twenty letters here!", "", "", 0},
                             {15, "Bob", "[only a note]", "", "", 0},
                             {16, "Nobody", "Who?", "talk.anm", "", 0}})));
    }
    void SetUp() override {
        LinePlaybackTest::SetUp();
        Prefs().SetKeyValue(Symbol("Actor to Agent Map"), String("demo.aam"));
        Prefs().SetKeyValue(Symbol("Game Language Database"), String("timed.langdb"));
        PropertySet::ProcessPendingCallbacks();
        ASSERT_NE(LanguageDatabase::GetCurrentDatabase(), nullptr);
    }
    void TearDown() override {
        DialogManager::Get().DeleteAllInstances();
        DialogUI::Get().ClearAll();
        LanguageDatabase::ClearCurrent();
        LinePlaybackTest::TearDown();
    }
    DialogExchange& Exchange(const std::vector<int32_t>& lines) {
        DialogBuilder build(mResource);
        DialogItem& item = build.AddSoloItem("solo" + std::to_string(mItems++));
        DialogExchange& exchange = build.AddExchange(item);
        for (int32_t id : lines)
            build.AddLine(exchange, id);
        mResource.LinkAll();
        return exchange;
    }
    // Shows the next line as if the previous one had ended.
    static void Next(TimedText& text) {
        text.mbActive = true;
        text.Update();
    }

    DialogResource mResource;
    int32_t mItems = 0;
};

// Which lines are collected, where the first and last lines with text sit, and the flags each
// shown line's subtitle carries.
TEST_F(TimedTextTest, LinesAndSubtitleFlags) {
    struct Case {
        const char* mpName;
        std::vector<int32_t> mLines;
        int32_t mCount;
        int32_t mFirst;
        int32_t mLast;
        std::vector<uint32_t> mFlags; // per shown line
    };
    const Case cases[] = {
        {"only the middle line has text", {13, 14, 15}, 3, 1, 1, {0u, 3u, 0u}},
        {"action actor lines are left out", {12, 14, 12, 13}, 2, 0, 0, {3u, 0u}},
        {"two lines with text", {14, 13, 14}, 3, 0, 2, {1u, 0u, 2u}},
        // The line after a passed-over one shows with the flags of its own position.
        {"a line without a resource is passed over", {14, 999, 14}, 3, 0, 2, {1u, 2u}},
        {"the first line with text after one without a resource", {999, 14, 13}, 3, 1, 1, {3u, 0u}},
        {"only action actors", {12, 12}, 0, -1, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        TimedText text(-1, &Exchange(c.mLines));
        EXPECT_EQ(text.mLineCount, c.mCount);
        EXPECT_EQ(text.mFirstTextLine, c.mFirst);
        EXPECT_EQ(text.mLastTextLine, c.mLast);
        std::vector<uint32_t> flags;
        text.Update();
        for (int32_t guard = 0; guard < 10 && !text.mbDone; ++guard) {
            flags.push_back(text.mpSubtitle->mFlags & 3u);
            Next(text);
        }
        EXPECT_TRUE(text.mbDone);
        EXPECT_EQ(flags, c.mFlags);
    }
}

// The periodic pass alone runs timed texts and the dialog UI: a text of only action-actor lines
// ends in its first update, and the UI, later in the same pass, deletes it; one still showing a
// line stays. The manager's update has no part in it.
TEST_F(TimedTextTest, PeriodicPassRunsTimedTextsAndDeletesFinishedOnes) {
    DialogUI& ui = DialogUI::Get();
    TimedText* unspoken = ui.ShowTimedText(-1, &Exchange({12, 12}));
    TimedText* shown = ui.ShowTimedText(-1, &Exchange({14}));
    ASSERT_EQ(ui.GetTimedTexts().size(), 2u);
    EXPECT_FALSE(unspoken->mbDone);
    PeriodicList::UpdateAll();
    ASSERT_EQ(ui.GetTimedTexts().size(), 1u) << "the finished text goes in the pass that ended it";
    EXPECT_EQ(ui.GetTimedTexts()[0], shown);
    EXPECT_NE(shown->mpSubtitle, nullptr) << "its first line shows";
    EXPECT_FALSE(shown->mbDone);
    shown->mbDone = true;
    DialogManager::Get().Update();
    EXPECT_EQ(ui.GetTimedTexts().size(), 1u) << "the manager leaves timed texts to the UI";
    PeriodicList::UpdateAll();
    EXPECT_TRUE(ui.GetTimedTexts().empty());
}

// A voiced line lasts exactly its voice however long its text; a line without voice lasts by its
// letters (20 letters: 1.5 s).
TEST_F(TimedTextTest, VoicedLineLastsItsVoice) {
    LanguageResource* voiced = LanguageResourceProxy(11).GetResource();
    ASSERT_NE(voiced, nullptr);
    SoundData* sound = voiced->GetVoiceData().Get();
    ASSERT_NE(sound, nullptr);
    const float voiceLength = PlatformSoundServices::Get().GetSoundDataLength(sound);
    ASSERT_LT(voiceLength, TimedText::TextDuration(voiced->GetText()));

    TimedText text(-1, &Exchange({11, 14}));
    text.Update();
    ASSERT_NE(text.mpController.Get(), nullptr);
    EXPECT_FLOAT_EQ(text.mpController->GetLength(), voiceLength);
    EXPECT_NE(text.mpController->mFlags & PlaybackController::eVoice, 0u);
    EXPECT_EQ(Sounds(text.mpController.Get()), 1);
    Ptr<PlaybackController> voicedController = text.mpController;
    Next(text);
    EXPECT_FLOAT_EQ(text.mpController->GetLength(), 1.5f);
    EXPECT_EQ(text.mpController->mFlags & PlaybackController::eVoice, 0u);
    EXPECT_EQ(Sounds(text.mpController.Get()), 0) << "the previous line's voice does not play again";
    EXPECT_NE(voicedController->mFlags & PlaybackController::eActive, PlaybackController::eActive)
        << "the voiced line's controller is stopped";
}

// Lip sync plays the line's animation on the actor's agent (or its remapped agent); a line without
// animation or a speaker without an agent plays nothing.
TEST_F(TimedTextTest, LipSyncOnTheSpeakersAgent) {
    Ptr<PlaybackController> controller(new PlaybackController());
    mControllers.push_back(controller);
    EXPECT_TRUE(TimedText::PlayLipSync(LanguageResourceProxy(11).GetResource(), controller.Get()));
    EXPECT_FALSE(TimedText::PlayLipSync(LanguageResourceProxy(14).GetResource(), controller.Get())) << "no animation";
    EXPECT_FALSE(TimedText::PlayLipSync(LanguageResourceProxy(16).GetResource(), controller.Get())) << "no agent";
    DialogManager::Get().mChoreAgentRemap[String("Hero")] = String("Nobody");
    EXPECT_FALSE(TimedText::PlayLipSync(LanguageResourceProxy(11).GetResource(), controller.Get()))
        << "remapped to an agent that does not exist";
    DialogManager::Get().mChoreAgentRemap.clear();
}

// A dialog instance that goes stops the acting statuses it owns, and only those.
TEST_F(TimedTextTest, DeletedInstanceStopsItsActing) {
    auto* resource = new DialogResource();
    DialogBuilder build(*resource);
    build.AddDialog("Talk");
    resource->LinkAll();
    resource->SetName(String("acting.dlg"));
    HandleObjectInfo* info =
        ObjectCache::Get()->AddObject(String("acting.dlg"), resource, GetDialogResourceDescription());
    info->mFlags |= HandleObjectInfo::eLoaded;
    auto* instance = new DialogInstance(Handle<DialogResource>(String("acting.dlg")), nullptr);
    instance->mID = 77;
    AnimOrChore talk;
    talk.SetFromName(String("talk.anm"));
    ASSERT_TRUE(PaletteClassMonitor::RequestResource(1, String("Hero"), talk, 77));
    AnimOrChore mumble;
    mumble.SetFromName(String("mumble.anm"));
    ASSERT_TRUE(PaletteClassMonitor::RequestResource(2, String("Hero"), mumble, 78));
    const int32_t before = PaletteClassMonitor::CountStatuses();
    PaletteClassStatus* status = nullptr;
    ASSERT_TRUE(PaletteClassMonitor::GetCurrentStatus(1, String("Hero"), status));
    delete instance;
    PaletteClassMonitor::PurgeDone();
    EXPECT_LT(PaletteClassMonitor::CountStatuses(), before);
    status = nullptr;
    EXPECT_TRUE(!PaletteClassMonitor::GetCurrentStatus(1, String("Hero"), status) || status == nullptr);
    status = nullptr;
    EXPECT_TRUE(PaletteClassMonitor::GetCurrentStatus(2, String("Hero"), status) && status != nullptr)
        << "another owner's status stays";
    PaletteClassMonitor::ResetAll();
}

} // namespace timed_text_test

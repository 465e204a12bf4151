// The dialog manager through whole engine frames: a conversation's callbacks and exchange lengths
// (timed text by letters, a chore by its length), starts that fail or replace, stops, id wrap, the
// dialog id acting asks for, background chores by priority, timed-text durations, and callbacks that
// tear everything down in the middle of an update (safe under the sanitizers).
#include "language/LanguageFixture.h"

#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "common/ConsoleCapture.h"
#include "common/FileBytes.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "core/Callbacks/FunctionImpl.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "dialog/DialogWiring.h"
#include "scene/Scene.h"
#include "script/DialogServices.h"
#include "script/ScriptObject.h"
#include "script/ScriptRun.h"
#include "tools/dialog_tools/DialogWriters.h"
#include "tools/language_tools/LanguageWriters.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace dialog_manager_test {

namespace {

// One callback as it arrived: the label Note was given, the id the callback was called with, and
// gFrame at that moment. Tests subtract the frames of two records to measure how long something
// lasted.
struct Event {
    std::string mWhat;
    int32_t mID;
    int32_t mFrame;
};

// Raised by Frames before it runs the engine frame, so an event inside the first frame carries 1.
// An event raised between frames, for example from a call to Start, carries the number of the last
// frame that ran.
int32_t gFrame = 0;

// A function-local static, so the list outlives a test; SetUp clears it to keep one test's events
// out of the next.
std::vector<Event>& Events() {
    static std::vector<Event> sEvents;
    return sEvents;
}
// An optional action run on top of the recording. A hook that captures a test's locals by
// reference has to be reset before those locals go.
std::function<void(const std::string&, int32_t)>& OnEvent() {
    static std::function<void(const std::string&, int32_t)> sHook;
    return sHook;
}
// The event is stored before the hook runs, so FrameOf and CountOf already see it while the hook
// acts, even if the hook stops or deletes the dialog that sent it.
void Note(const char* what, int32_t id) {
    Events().push_back({what, id, gFrame});
    // Calling an empty std::function throws, and most tests set no hook.
    if (OnEvent())
        OnEvent()(what, id);
}
// Plain functions, because IntCallback wraps a function pointer taking one int32_t. In the labels
// "+" marks a begin and "-" an end; "ended" comes from an instance's own end callbacks, not from
// the UI lists.
void NewChoice(int32_t id) { Note("choices", id); }
void DlgBegin(int32_t id) { Note("dialog+", id); }
void DlgEnd(int32_t id) { Note("dialog-", id); }
void ItemEnd(int32_t id) { Note("item-", id); }
void ExchangeBegin(int32_t id) { Note("exchange+", id); }
void ExchangeEnd(int32_t id) { Note("exchange-", id); }
void Ended(int32_t id) { Note("ended", id); }

using IntCallback = FunctionImpl<void(int32_t), void (*)(int32_t)>;

// Finds the frame of the nth event of that name, counting from 0, or -1 when there are fewer. The
// name is tested first, so other events do not use up the count: with nth 1 the first match lowers
// it to 0 and the second match is returned.
int32_t FrameOf(const std::string& what, int32_t nth = 0) {
    for (const Event& e : Events()) {
        if (e.mWhat == what && nth-- == 0)
            return e.mFrame;
    }
    return -1;
}
// The manager's own lines: "Dialog System", level 0.
bool HasManagerLine(const ConsoleCapture& capture) {
    for (const CapturedLine& line : capture.Lines()) {
        if (line.Category() == kConsoleCategoryDialogSystem && line.mLevel == kConsoleLevelError)
            return true;
    }
    return false;
}

// Counts since the list was last cleared, whatever the id, so a test with several dialogs counts
// them together.
int32_t CountOf(const std::string& what) {
    int32_t count = 0;
    for (const Event& e : Events())
        count += e.mWhat == what ? 1 : 0;
    return count;
}

} // namespace

// Runs conversations against one resource, "talk.dlg", that SetUp builds in memory. "Talk" greets
// in its start branch, then offers "ask", which plays a chore and links to the crate branch, and
// "bye", which ends the dialog. "Bark" and "Quiet" are solo items, started by their own names.
class DialogManagerTest : public LanguageTest {
protected:
    // The files are written before the engine starts; the dialog resource itself has no file and
    // is put into the object cache later, in SetUp.
    void BeforeStart() override {
        LanguageTest::BeforeStart();
        InstallDialogFolder();
        const std::vector<uint8_t> database = MakeLangdbBytes({{1, "", "Ask about the crate"},
                                                               {2, "", "Hello there, friend!"},
                                                               {3, "", "Say goodbye"},
                                                               {4, "", "Goodbye."}});
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/english.langdb"), database));
        // Two seconds long, unlike the 1 s and 1.5 s of the text lines, so a test can tell that an
        // exchange was timed by its chore.
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/wave.chore"),
                                   MakeLineChoreBytes("wave.chore", "Hero", {{"3.langres", 0.0f, 2.0f, 0}})));
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/room_tone.chore"),
                                   MakeLineChoreBytes("room_tone.chore", "Hero", {{"3.langres", 0.0f, 5.0f, 0}})));
    }
    void SetUp() override {
        LanguageTest::SetUp();
        // Pending property callbacks are processed right after the preference is set, before a
        // dialog is started or the event list is cleared.
        Prefs().SetKeyValue(Symbol("Game Language Database"), String("english.langdb"));
        PropertySet::ProcessPendingCallbacks();
        Events().clear();
        OnEvent() = nullptr;
        gFrame = 0;
        DialogUI& ui = DialogUI::Get();
        // The lists belong to the DialogUI singleton, so TearDown empties them; otherwise the next
        // SetUp would add a second set and each event would be recorded twice.
        ui.GetList(DialogUI::eNewChoice).Add(new IntCallback(&NewChoice));
        ui.GetList(DialogUI::eDlgBegin).Add(new IntCallback(&DlgBegin));
        ui.GetList(DialogUI::eDlgEnd).Add(new IntCallback(&DlgEnd));
        ui.GetList(DialogUI::eItemEnd).Add(new IntCallback(&ItemEnd));
        ui.GetList(DialogUI::eExchangeBegin).Add(new IntCallback(&ExchangeBegin));
        ui.GetList(DialogUI::eExchangeEnd).Add(new IntCallback(&ExchangeEnd));
        // Allocated with new and given to the object cache below; the fixture does not delete it.
        auto* resource = new DialogResource();
        DialogResource& talk = *resource;
        DialogBuilder build(talk);
        DialogDialog& dialog = build.AddDialog("Talk");
        DialogBranch& start = build.AddBranch(dialog, "start");
        DialogItem& hello = build.AddItem(start, DialogBranch::eEnterItems, "hello");
        build.AddLine(build.AddExchange(hello), 2);
        DialogItem& ask = build.AddItem(start, DialogBranch::eChoices, "ask");
        ask.mDispTextProxy.mLangID = 1;
        DialogExchange& wave = build.AddExchange(ask);
        // This exchange has a chore and no text line, so the chore's length decides when it ends.
        wave.mhChore = Handle<Chore>("wave.chore");
        // The link names a branch that is added further down. After the crate branch has run, the
        // start branch offers its choices again.
        ask.mBranchLink = "crate";
        DialogItem& bye = build.AddItem(start, DialogBranch::eChoices, "bye");
        bye.mDispTextProxy.mLangID = 3;
        // Exit trigger 2 ends the whole dialog, not just the branch.
        bye.mExitTrigger = 2;
        build.AddLine(build.AddExchange(bye), 4);
        DialogBranch& crate = build.AddBranch(dialog, "crate");
        DialogItem& story = build.AddItem(crate, DialogBranch::eEnterItems, "story");
        build.AddLine(build.AddExchange(story), 3);
        DialogItem& bark = build.AddSoloItem("Bark");
        build.AddLine(build.AddExchange(bark), 4);
        DialogItem& quiet = build.AddSoloItem("Quiet");
        // Unspoken, so neither dialog callback is sent for it; its exchange has no line and no
        // chore.
        quiet.mbSpoken = false;
        build.AddExchange(quiet);
        // The same name for a solo item and for a dialog: a start by this name is ambiguous and
        // has to fail.
        build.AddSoloItem("Talk2");
        build.AddDialog("Talk2");
        // Comes after the last element is added, because the "ask" item refers to the crate branch
        // by name before that branch exists.
        talk.LinkAll();
        talk.SetName(String("talk.dlg"));
        HandleObjectInfo* info =
            ObjectCache::Get()->AddObject(String("talk.dlg"), resource, GetDialogResourceDescription());
        ASSERT_FALSE(ObjectCache::Get()->IsEmptyInfo(info));
        // The object did not come from a file, so its record is marked loaded by hand before a
        // handle is made from the name.
        info->mFlags |= HandleObjectInfo::eLoaded;
        mTalk = Handle<DialogResource>(String("talk.dlg"));
        ASSERT_NE(mTalk.Get(), nullptr);
    }
    // The hook goes first: deleting instances can still send events, and a hook left by a test
    // that returned early would reach locals that no longer exist.
    void TearDown() override {
        OnEvent() = nullptr;
        DialogManager::Get().DeleteAllInstances();
        DialogUI::Get().ClearAll();
        // The manager outlives the test, and IdsWrapAndSkipRunningOnes expects its first id to be
        // 1.
        DialogManager::Get().mNextID = 1;
        LanguageDatabase::ClearCurrent();
        LanguageTest::TearDown();
    }
    // The counter moves before the frame runs, so events sent during the frame carry that frame's
    // own number.
    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            ++gFrame;
            Frame();
        }
    }
    // Frames until the event has happened (bounded; fails with the event's name).
    void FramesUntil(const std::string& what, int32_t nth = 0, int32_t bound = 1200) {
        // Runs no frame at all if the event is already recorded. The assertion below returns from
        // this helper, not from the calling test, which carries on after the failure is reported.
        for (int32_t i = 0; i < bound && FrameOf(what, nth) < 0; ++i)
            Frames(1);
        ASSERT_GE(FrameOf(what, nth), 0) << "no " << what << " within " << bound << " frames";
    }
    // Returns the new id, or -1 when the start fails. The dialog does not begin here: its begin
    // callback comes in a later frame.
    int32_t Start(const char* name) { return DialogManager::Get().Start(mTalk, String(name), String()); }

    Handle<DialogResource> mTalk;
};

// A whole conversation: the greeting shows by its letters, the chosen chore plays its length, the
// link runs the other branch, trigger 2 ends it; waiters hear at once, the UI on the next update.
TEST_F(DialogManagerTest, ConversationRunsByFrames) {
    // A controller skips its first step after Play and ends in the pass after its end; the periodic
    // step then tells the exchange.
    constexpr int32_t kStartEnd = 3;
    // Start hands out the id at once, and the instance can be found and given callbacks before a
    // frame has run.
    const int32_t id = Start("Talk");
    ASSERT_GT(id, 0);
    DialogInstance* instance = DialogManager::Get().FindInstance(id);
    ASSERT_NE(instance, nullptr) << "found before the first update";
    // Checks the chore and the item's reference to it first, so a chore that fails to load shows
    // up here and not as a wrong exchange length later.
    ASSERT_NE(Handle<Chore>(String("wave.chore")).Get(), nullptr);
    DialogItem* ask = nullptr;
    // The items are searched by name, and the last match wins; the fixture has one item named
    // "ask".
    for (const auto& entry : mTalk->GetItems())
        ask = entry.second->mName == String("ask") ? entry.second.Get() : ask;
    ASSERT_NE(ask, nullptr);
    ASSERT_NE(ask->GetExchangeAt(0), nullptr);
    EXPECT_STREQ(ask->GetExchangeAt(0)->mhChore.GetObjectName().c_str(), "wave.chore");
    EXPECT_NE(ask->GetExchangeAt(0)->mhChore.Get(), nullptr);
    // A waiter on this one instance, apart from the UI lists, so the test can compare when each of
    // the two is told.
    instance->mEndCallbacks.Add(new IntCallback(&Ended));
    EXPECT_EQ(DialogServices::Get().GetCurrentDialogID(), -1) << "not running yet";
    Frames(1);
    EXPECT_EQ(FrameOf("dialog+"), 1);
    EXPECT_EQ(DialogServices::Get().GetCurrentDialogID(), id);
    FramesUntil("choices");
    // At 60 frames a second 1.5 s is 90 frames; with the 3 of kStartEnd and a tolerance of 2, a
    // distance of 91 to 95 frames passes.
    EXPECT_NEAR(FrameOf("exchange-") - FrameOf("exchange+"), 90 + kStartEnd, 2) << "20 letters: 1.5 s";
    ASSERT_EQ(instance->GetNumChoices(), 2);
    EXPECT_STREQ(instance->GetChoiceDispText(0).c_str(), "Ask about the crate");
    EXPECT_STREQ(instance->GetChoiceDispText(1).c_str(), "Say goodbye");
    EXPECT_STREQ(instance->GetChoiceName(5).c_str(), "") << "out of range is empty";

    instance->SelectChoice(0);
    // Index 1 is the second "choices" event. Two exchanges lie between the two offers: the chore
    // of "ask" (index 1) and the line of the crate branch (index 2).
    FramesUntil("choices", 1);
    // 2 s is 120 frames, so 121 to 125 passes; a length taken from the minimum text time would
    // give about 63.
    EXPECT_NEAR(FrameOf("exchange-", 1) - FrameOf("exchange+", 1), 120 + kStartEnd, 2) << "the chore's 2 s";
    EXPECT_NEAR(FrameOf("exchange-", 2) - FrameOf("exchange+", 2), 60 + kStartEnd, 2)
        << "the crate branch: 11 letters, 1 s";
    ASSERT_EQ(instance->GetNumChoices(), 2) << "back in the start branch";

    instance->SelectChoice(1);
    FramesUntil("ended");
    // Exchange 3 is "Goodbye.", which means the greeting was not played again when the start
    // branch came back. Its 8 letters fall under the minimum, so it lasts 1 s.
    EXPECT_NEAR(FrameOf("exchange-", 3) - FrameOf("exchange+", 3), 60 + kStartEnd, 2);
    EXPECT_EQ(FrameOf("dialog-"), FrameOf("ended")) << "ended inside its update: deleted by the same one";
    // One more frame, to show that the end is not sent a second time.
    Frames(1);
    EXPECT_EQ(CountOf("dialog-"), 1);
    EXPECT_EQ(DialogManager::Get().FindInstance(id), nullptr);
    EXPECT_EQ(DialogServices::Get().GetCurrentDialogID(), -1);
}

TEST_F(DialogManagerTest, StartsThatFail) {
    struct Case {
        const char* mpName;
        const char* mpResource;
        const char* mpDialog;
    };
    // In each case the start returns -1, leaves no instance behind and writes an error line to the
    // dialog console category.
    const Case cases[] = {
        {"a name that is both a dialog and an item", "talk.dlg", "Talk2"},
        {"a name of nothing", "talk.dlg", "Nobody"},
        {"a resource that does not load", "absent.dlg", "Talk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // A new capture for each case, so a line written by an earlier case cannot satisfy this
        // one.
        ConsoleCapture capture;
        EXPECT_EQ(
            DialogManager::Get().Start(Handle<DialogResource>(String(c.mpResource)), String(c.mpDialog), String()), -1);
        EXPECT_FALSE(DialogManager::Get().HasAnyInstance());
        EXPECT_TRUE(HasManagerLine(capture));
    }
    // Continuing the dialog that already runs: true, nothing changes, the same kind of line.
    const int32_t id = Start("Talk");
    // The frame makes the dialog run before Continue is called, and the capture below begins after
    // it, so the line that is found comes from Continue.
    Frames(1);
    ConsoleCapture capture;
    // "talk" matches the running "Talk": the letter case of the name does not matter.
    EXPECT_TRUE(DialogManager::Get().Continue(id, String("talk"), String()));
    EXPECT_FALSE(DialogManager::Get().IsPending(id));
    EXPECT_TRUE(HasManagerLine(capture));
}

// Starts replaced in one frame, stops of starting, pending and running ids, and which callbacks each
// brings.
TEST_F(DialogManagerTest, StopsAndReplacedStarts) {
    DialogManager& manager = DialogManager::Get();
    const int32_t first = Start("Talk");
    // The waiter is attached to the first start, so the "ended" event below can only come from
    // that instance being replaced.
    manager.FindInstance(first)->mEndCallbacks.Add(new IntCallback(&Ended));
    // No frame has run since the first start, so this one takes its place. The "ended" count is
    // checked without a frame too: the waiter is told inside Start.
    const int32_t second = Start("Talk");
    EXPECT_EQ(CountOf("ended"), 1) << "the replaced start wakes its waiters";
    EXPECT_EQ(manager.FindInstance(first), nullptr);
    // A solo item does not replace the dialog start: both ids are still there to be stopped.
    const int32_t solo = Start("Bark");
    EXPECT_TRUE(manager.IsPending(solo));
    EXPECT_TRUE(manager.StopInstance(solo));
    EXPECT_TRUE(manager.StopInstance(second));
    // The first stop already removed it, so a second stop of the same id finds nothing and returns
    // false.
    EXPECT_FALSE(manager.StopInstance(second));
    EXPECT_FALSE(manager.HasAnyInstance());
    // Dialogs stopped before their first frame have not begun, so the UI hears neither a begin nor
    // an end.
    Frames(2);
    EXPECT_EQ(CountOf("dialog+"), 0);
    EXPECT_EQ(CountOf("dialog-"), 0);

    const int32_t running = Start("Talk");
    Frames(1);
    // A running dialog is only marked by the stop. The instance stays until the next update, which
    // deletes it and sends the one "dialog-".
    EXPECT_TRUE(manager.StopInstance(running));
    EXPECT_NE(manager.FindInstance(running), nullptr) << "deleted by the next update";
    Frames(1);
    EXPECT_EQ(manager.FindInstance(running), nullptr);
    EXPECT_EQ(CountOf("dialog-"), 1);
}

// A running dialog holds its resource: an unload meanwhile is refused (its instances point into the
// resource's elements), and the hold ends with the instance.
TEST_F(DialogManagerTest, RunningDialogHoldsItsResource) {
    DialogManager& manager = DialogManager::Get();
    HandleObjectInfo* info = mTalk.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    const int32_t id = Start("Talk");
    Frames(1);
    DialogInstance* instance = manager.FindInstance(id);
    ASSERT_NE(instance, nullptr);
    // The unload is refused while the instance lives, and the flush that follows must leave the
    // resource in place as well.
    EXPECT_FALSE(ObjectCache::Get()->UnloadObject(info));
    ObjectCache::Get()->FlushAll();
    ASSERT_NE(mTalk.Get(), nullptr);
    // A jump looks up a branch among the resource's elements, so it would touch freed memory if
    // the resource had gone.
    instance->SetActiveBranch(String("talk"), String("crate"));
    FramesUntil("dialog+");
    EXPECT_TRUE(manager.StopInstance(id));
    Frames(1);
    EXPECT_EQ(manager.FindInstance(id), nullptr);
    // The instance's lock was released on deletion; a count above 0 here would keep the resource
    // from being unloaded.
    EXPECT_EQ(info->mLockCount, 0);
}

// Solo items: two side by side; acting asks for the lone one's id; an unspoken item sends neither
// dialog callback.
TEST_F(DialogManagerTest, SoloItems) {
    DialogManager& manager = DialogManager::Get();
    const int32_t a = Start("Bark");
    Frames(1);
    EXPECT_EQ(DialogServices::Get().GetCurrentDialogID(), a) << "the lone solo item";
    // The same item again, but this start gets its own id and runs beside the first, unlike a
    // second start of a dialog in the same frame.
    const int32_t b = Start("Bark");
    Frames(1);
    EXPECT_EQ(manager.CountSoloItemInstances(), 2);
    EXPECT_EQ(DialogServices::Get().GetCurrentDialogID(), -1) << "two solo items: none";
    EXPECT_NE(a, b);
    // Index 1 waits for the second dialog end, when both items are done.
    FramesUntil("dialog-", 1);
    EXPECT_FALSE(manager.HasAnyInstance());

    // The counts below are about the next two items, so the events of the first two are dropped.
    Events().clear();
    const int32_t quiet = Start("Quiet");
    const int32_t spoken = Start("Bark");
    Frames(1);
    // The subtitle layer asks whether a line's dialog shows subtitles: not for an unspoken item.
    struct Case {
        int32_t mID;
        bool mFound;
        bool mShown;
    };
    // One unspoken item, one spoken item and an id that belongs to no dialog.
    for (const Case& c : {Case{quiet, true, false}, Case{spoken, true, true}, Case{9999, false, false}}) {
        // Starts as the opposite of the expected value, so a call that reports success without
        // writing the result fails the test.
        bool shown = !c.mShown;
        EXPECT_EQ(DialogServices::Get().FindDialogSubtitlesShown(c.mID, shown), c.mFound) << c.mID;
        if (c.mFound) {
            EXPECT_EQ(shown, c.mShown) << c.mID;
        }
    }
    Frames(2);
    EXPECT_EQ(CountOf("dialog+"), 1) << "only the spoken one";
    // The count is taken two frames after the first item end, and no dialog end has been sent by
    // then.
    FramesUntil("item-");
    Frames(2);
    EXPECT_EQ(CountOf("dialog-"), 0);
}

// Chore mode: an exchange without a chore plays an empty generated chore (on a controller that shows
// silent lines' subtitles) instead of subtitles, so it ends within a few frames whatever its text.
TEST_F(DialogManagerTest, TimedTextChoreModeEndsTheExchangeAtOnce) {
    // The mode is a static flag, so it is switched off by a destructor; that also works when an
    // assertion leaves the test early.
    struct Reset {
        ~Reset() { TimedText::sUseCreateChores = false; }
    } reset;
    EXPECT_TRUE(TimedText::BuildChore(nullptr).GetHandleObjectInfo() == nullptr) << "no exchange, no chore";
    // Switched on through the script function, and the flag is then checked from C++.
    ExecuteScriptString(String("TimedTextUseCreateChores()"));
    ASSERT_TRUE(TimedText::sUseCreateChores);
    const int32_t id = Start("Bark");
    FramesUntil("exchange+");
    TimedText* text = DialogUI::Get().FindTimedText(id);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->mpChoreController.Get(), nullptr);
    EXPECT_EQ(text->mpController.Get(), nullptr) << "no subtitle controller in chore mode";
    EXPECT_NE(text->mpChoreController->mFlags & PlaybackController::eShowSilentSubtitles, 0u);
    // The chore is looked up by its generated name on the controller that plays it. Its length of
    // 0 is why the exchange ends almost at once.
    Chore* chore = FindChoreObjData(text->mpChoreController.Get(), Symbol(TimedText::kGeneratedChoreName), false);
    ASSERT_NE(chore, nullptr);
    EXPECT_FLOAT_EQ(chore->GetLength(), 0.0f);
    EXPECT_NE(chore->GetHandleObjectInfo(), nullptr) << "plays through its own record";
    // The bound of 20 frames is well under the 60 or so that 1 s of text would take, so a line
    // timed by its text fails here.
    FramesUntil("exchange-", 0, 20);
    EXPECT_LT(FrameOf("exchange-") - FrameOf("exchange+"), 10) << "not the 1 s the text would take";
    FramesUntil("dialog-", 0, 20);
    Frames(1);
    EXPECT_EQ(DialogUI::Get().FindTimedText(id), nullptr) << "deleted once done";

    // Deleted while its chore plays, and stopped: the controller outlives it without a dangling callback.
    DialogItem* bark = nullptr;
    for (const auto& entry : mTalk->GetItems())
        bark = entry.second->mName == String("Bark") ? entry.second.Get() : bark;
    ASSERT_NE(bark, nullptr);
    // The extra reference keeps the controller alive after its timed text is deleted. The frames
    // that follow let it reach its end, where it must not call back into the deleted text. Id 999
    // belongs to no dialog.
    Ptr<PlaybackController> kept = DialogUI::Get().ShowTimedText(999, bark->GetExchangeAt(0))->mpChoreController;
    ASSERT_NE(kept.Get(), nullptr);
    DialogUI::Get().DeleteAllTimedTexts();
    Frames(2);
    DialogUI::Get().ShowTimedText(998, bark->GetExchangeAt(0));
    // Stopping differs from deleting: the timed text ends first and is gone within the next three
    // frames.
    DialogUI::Get().StopTimedTexts(998);
    Frames(3);
    EXPECT_EQ(DialogUI::Get().FindTimedText(998), nullptr) << "stopped: ended and deleted";
    kept = nullptr;
    Frames(2);
}

// Advancing the current line ends a timed-text line at the subtitle's next update.
TEST_F(DialogManagerTest, AdvanceEndsTheLineEarly) {
    const int32_t id = Start("Bark");
    FramesUntil("exchange+");
    // A few frames in, so the advance meets a line that is already showing. Unadvanced, the line
    // would last about 63 frames.
    Frames(5);
    DialogManager::Get().AdvanceLine(id);
    FramesUntil("exchange-");
    EXPECT_LT(FrameOf("exchange-") - FrameOf("exchange+"), 20) << "a 1 s line";
}

// With the next id at INT_MAX, that value is still handed out; the count then goes back to 1
// instead of overflowing. The running dialog holds 1, so 2 comes next.
TEST_F(DialogManagerTest, IdsWrapAndSkipRunningOnes) {
    DialogManager& manager = DialogManager::Get();
    const int32_t one = Start("Talk");
    ASSERT_EQ(one, 1);
    Frames(1);
    manager.mNextID = INT_MAX;
    EXPECT_EQ(manager.NextID(), INT_MAX);
    EXPECT_EQ(manager.NextID(), 2) << "1 runs";
}

// A chore asked for twice plays once at the latest priority; releases step back, then end it.
TEST_F(DialogManagerTest, BackgroundChoresStackPriorities) {
    // A local instance that the manager does not know, with an id set by hand; background chores
    // are started and released on it directly.
    DialogInstance instance(mTalk, nullptr);
    instance.mID = 77;
    instance.StartBGChore(String("room_tone.chore"), -978);
    ASSERT_TRUE(instance.HasBGChore(String("room_tone.chore")));
    // Holds its own reference, because the controller is still inspected after the last release
    // has removed the map entry.
    Ptr<PlaybackController> controller = instance.mBGChores.begin()->second.mChorePBC;
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->GetPriority(), -978);
    // The chore is already playing, so no second entry is made: the same controller moves to -958,
    // and -978 is kept to return to.
    instance.StartBGChore(String("room_tone.chore"), -958);
    EXPECT_EQ(controller->GetPriority(), -958);
    EXPECT_EQ(instance.mBGChores.size(), 1u);
    // Takes back the later request only: the chore plays on at -978. The second release finds no
    // earlier priority left and ends it.
    instance.ReleaseBGChore(String("room_tone.chore"));
    EXPECT_EQ(controller->GetPriority(), -978);
    instance.ReleaseBGChore(String("room_tone.chore"));
    EXPECT_FALSE(instance.HasBGChore(String("room_tone.chore")));
    // Ending may fade the chore out, so a controller that is still active passes as long as it is
    // fading.
    EXPECT_TRUE(!controller->IsActive() || (controller->mFlags & PlaybackController::eFadingOut) != 0);
}

TEST_F(DialogManagerTest, TimedTextDurations) {
    struct Case {
        const char* mpText;
        float mWant;
    };
    // The bracketed text is 31 bytes long, more than the 20 bytes that give 1.5 s, yet it lasts 1
    // s: the part in brackets is not counted, and "Hi" alone gets the minimum.
    const Case cases[] = {
        {"Hello there", 1.0f},          // 11 bytes: the minimum
        {"Hello there, friend!", 1.5f}, // 20 bytes
        {"[aside: a long comment here] Hi", 1.0f},
        {"", 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(TimedText::TextDuration(String(c.mpText)), c.mWant) << c.mpText;
}

// Callbacks that remove every scene, jump or select while the manager updates: nothing freed still
// runs, and the engine goes on.
TEST_F(DialogManagerTest, CallbacksTearDownMidUpdate) {
    struct Case {
        const char* mpName;
        const char* mpWhen;
        int32_t mAction; // 0 remove all scenes, 1 select the first choice, 2 jump, 3 stop all
    };
    // Each case pairs an event with an action that removes or redirects the dialog while the code
    // that sent the event is still on the call stack.
    const Case cases[] = {
        {"remove all scenes at an exchange end", "exchange-", 0},
        {"remove all scenes at the choices", "choices", 0},
        {"select from the new-choice callback", "choices", 1},
        {"jump at an exchange end", "exchange-", 2},
        {"stop all at an item end", "item-", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Events().clear();
        const int32_t id = Start("Talk");
        // The action runs once per case. A jump or a selection leads to further events of the same
        // name, which would set it off again.
        bool fired = false;
        // Captures the loop's locals by reference, so the hook is cleared before the case ends.
        OnEvent() = [&](const std::string& what, int32_t) {
            if (fired || what != c.mpWhen)
                return;
            fired = true;
            // Looked up by id at the moment of the event, since the instance may be gone by then;
            // the actions that need it test for null.
            DialogInstance* instance = DialogManager::Get().FindInstance(id);
            if (c.mAction == 0)
                RemoveAllScenes();
            else if (c.mAction == 1 && instance)
                instance->SelectChoice(0);
            else if (c.mAction == 2 && instance)
                instance->SetActiveBranch(String("talk"), String("crate"));
            else if (c.mAction == 3)
                DialogManager::Get().StopAll();
        };
        // Ends as soon as the hook has fired, or when the dialog is gone without it; the check of
        // fired below reports the second case.
        for (int32_t i = 0; i < 400 && DialogManager::Get().FindInstance(id) && !fired; ++i)
            Frames(1);
        // More than three seconds of further frames, so that something still pointing at a deleted
        // object gets the chance to use it.
        Frames(200);
        OnEvent() = nullptr;
        EXPECT_TRUE(fired);
        // A case may leave a dialog running, and the next one has to begin with none.
        DialogManager::Get().DeleteAllInstances();
        DialogUI::Get().DeleteAllTimedTexts();
    }
}

} // namespace dialog_manager_test

namespace dialog_manager_test {

// The scripts' view: callbacks by name, the choices numbered from 1 with bad numbers refused, and a
// thread that sleeps in DialogRunAndWait until the dialog ends.
TEST_F(DialogManagerTest, ScriptsRunAndWait) {
    // OnChoice tries the refusals first: an unknown dialog id, choice 0, choice 3 of two, and the
    // text of choice 9. Then it picks choice 2, "Say goodbye", which ends the dialog. The last
    // script line logs the -1 of a start that fails.
    ExecuteScriptString(String(R"(
        log = ''
        function OnChoice(id)
            log = log .. 'choices ' .. DialogGetNumChoices(id) .. ' ' .. DialogGetChoiceDispText(id, 1) .. ', '
                .. DialogGetChoiceDispText(id, 2) .. ';'
            log = log .. 'bad ' .. DialogGetNumChoices(9999) .. ' ' .. tostring(DialogSelectChoice(id, 0)) .. ' '
                .. tostring(DialogSelectChoice(id, 3)) .. ' ' .. tostring(DialogSelectChoice(9999, 1)) .. ' ['
                .. DialogGetChoiceDispText(id, 9) .. '];'
            DialogSelectChoice(id, 2)
        end
        function OnBegin(id) log = log .. 'begin;' end
        function OnEnd(id) log = log .. 'end;' end
        DialogUISetNewChoiceCallback('OnChoice')
        DialogUISetDlgBeginCallback('OnBegin')
        DialogUISetDlgEndCallback('OnEnd')
        log = log .. 'start ' .. DialogRun('talk.dlg', 'Nobody') .. ';'
    )"));
    // The wait suspends this thread and not the test, so the frames below can run the dialog.
    ASSERT_TRUE(RunScriptStringAsThread(String("DialogRunAndWait('talk.dlg', 'Talk') log = log .. 'done;'")));
    // Reads the script global afresh on each call; no result counts as an empty log.
    auto log = []() {
        DCArray<String> results = ExecuteScriptString(String("return log"));
        return results.GetSize() > 0 ? std::string(results[0].c_str()) : std::string();
    };
    for (int32_t i = 0; i < 600 && log().find("done;") == std::string::npos; ++i)
        Frames(1);
    // The loop stops after the frame that wrote "done;", and "end;" is already there, so both came
    // in the same frame, the waiter first.
    EXPECT_EQ(log(), "start -1;begin;choices 2 Ask about the crate, Say goodbye;bad -1 false false false [];done;end;")
        << "waiters wake at the end, the UI hears at deletion";
}

// The agents dialog chores play on instead, from pairs of names; an odd count empties the table.
TEST_F(DialogManagerTest, ScriptsSetTheChoreAgentRemapInPairs) {
    using Remap = std::map<String, String>;
    // Six names make three pairs. "default" is set to "Hero" and then to "Ann", so two entries
    // remain.
    ExecuteScriptString(String("DialogSetChoreAgentRemap('default', 'Hero', 'Crowd', 'Bob', 'default', 'Ann')"));
    EXPECT_EQ(DialogManager::Get().mChoreAgentRemap,
              (Remap{{String("default"), String("Ann")}, {String("Crowd"), String("Bob")}}))
        << "a later pair with the same name wins";
    // Three names cannot be paired. The table is emptied; the complete first pair is not kept.
    ExecuteScriptString(String("DialogSetChoreAgentRemap('default', 'Hero', 'Crowd')"));
    EXPECT_TRUE(DialogManager::Get().mChoreAgentRemap.empty());
    // Puts one pair in, so that the empty table after the call without arguments is the work of
    // that call.
    ExecuteScriptString(String("DialogSetChoreAgentRemap('default', 'Hero')"));
    ExecuteScriptString(String("DialogSetChoreAgentRemap()"));
    EXPECT_TRUE(DialogManager::Get().mChoreAgentRemap.empty());
}

} // namespace dialog_manager_test

// Subtitles: ids, the create and destroy callbacks as a line becomes heard and silent, hiding,
// sequences, advances, display agents, repeated displays, callbacks that end or delete what called
// them, and the ends of scenes, chores and the script state.
#include "LinePlaybackFixture.h"

#include "core/Callbacks/FunctionImpl.h"
#include "scene/RenderSceneServices.h"
#include "script/DialogServices.h"
#include "script/ScriptManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace subtitle_test {

namespace {

// The log the callbacks share. It is a function-local static and so outlives a single test, which
// is why SetUp empties it. Each entry is the event's word and the subtitle's id, such as "create
// 7", in the order the calls came.
std::vector<std::string>& Events() {
    static std::vector<std::string> sEvents;
    return sEvents;
}
void OnCreate(int32_t id) { Events().push_back("create " + std::to_string(id)); }
void OnDestroy(int32_t id) { Events().push_back("destroy " + std::to_string(id)); }
void OnBegin(int32_t id) { Events().push_back("begin " + std::to_string(id)); }
void OnEnd(int32_t id) { Events().push_back("end " + std::to_string(id)); }

// The controller a hostile callback kills (then purges) when it is called.
Ptr<PlaybackController>& Victim() {
    // Also outlives a test, so TearDown sets it to null and no controller is held into the next
    // one.
    static Ptr<PlaybackController> sVictim;
    return sVictim;
}
// The raw pointer is taken first and the Ptr set to null before the purge, since a controller that
// Victim() still held would not count as unreferenced. A second call finds no victim and only
// logs.
void KillVictim(int32_t id) {
    Events().push_back("kill " + std::to_string(id));
    if (PlaybackController* victim = Victim().Get()) {
        Victim() = nullptr;
        victim->Kill();
        PlaybackController::PurgeUnreferenced();
    }
}

} // namespace

class SubtitleTest : public LinePlaybackTest {
protected:
    void BeforeStart() override {
        LinePlaybackTest::BeforeStart();
        ASSERT_TRUE(
            WriteFileBytes(mTree.Path("pack/default/older.langdb"), MakeLangdbBytes({{30, "Hero", "Older line"}})));
    }
    void SetUp() override {
        LinePlaybackTest::SetUp();
        Events().clear();
        // The callback lists are static. Emptying them before the four loggers are added keeps an
        // event from being logged twice.
        Subtitle::ClearCallbackLists();
        Subtitle::GetCreateCallback().Add(new FunctionImpl(&OnCreate));
        Subtitle::GetDestroyCallback().Add(new FunctionImpl(&OnDestroy));
        Subtitle::GetBeginSequenceCallback().Add(new FunctionImpl(&OnBegin));
        Subtitle::GetEndSequenceCallback().Add(new FunctionImpl(&OnEnd));
        // The tests below pick their lines by these numbers: 1 is plain, 2 is empty once its
        // comment is stripped, 3 is silent and 4 is hidden.
        AddDatabase(1, 0,
                    {EnglishLine(1, "Hero", "Plain line"), EnglishLine(2, "Hero", "[only a comment]"),
                     EnglishLine(3, "Hero", "Silent line", 0, LanguageRes::kFlagIsSilent),
                     EnglishLine(4, "Hero", "Hidden line", 0, LanguageRes::kFlagHideSubtitles)});
    }
    void TearDown() override {
        Victim() = nullptr;
        // The subtitles go while the base fixture is still up. The callback lists and the active
        // sequences are static state, so they are emptied as well before the base tears down.
        for (std::unique_ptr<Subtitle>& subtitle : mSubtitles)
            subtitle.reset();
        Subtitle::ClearCallbackLists();
        Subtitle::ClearSequences();
        LinePlaybackTest::TearDown();
    }

    // A playing controller held by the test, of that length.
    PlaybackController* MakeController(float length = 2.0f) {
        // The contribution starts at 0, so a subtitle shown on the controller is silent until the
        // test calls Heard. mControllers holds the controller; a test that wants it gone has to
        // clear that list too.
        auto* controller = new PlaybackController();
        controller->SetLength(length);
        controller->mEffectiveContribution = 0.0f;
        mControllers.emplace_back(controller);
        return controller;
    }
    Subtitle* MakeSubtitle(PlaybackController* controller, uint32_t line, uint32_t flags = 0,
                           const char* sequence = "chore") {
        // Flags and sequence name are set before Display, so they are in place when the display
        // begins. With a null controller the subtitle exists and has an id but displays nothing.
        mSubtitles.push_back(std::make_unique<Subtitle>());
        Subtitle* subtitle = mSubtitles.back().get();
        subtitle->mFlags = flags;
        subtitle->mSequenceName = sequence;
        if (controller)
            subtitle->Display(controller, Handle<LanguageRes>(LanguageRes::MakeResourceName(line)));
        return subtitle;
    }
    // Only sets the value. The create and destroy callbacks follow at the next Step, while the
    // lookups by owner and by soonest end see the new value at once.
    static void Heard(PlaybackController* controller, float contribution) {
        controller->mEffectiveContribution = contribution;
    }
    // Updates the subtitles in list order. The next one is read before Update runs, so the walk
    // does not need the current one to be still linked afterwards.
    static void Step() {
        for (Subtitle* each = Subtitle::GetList().GetFirst(); each;) {
            Subtitle* next = Subtitle::List::GetNext(each);
            each->Update();
            each = next;
        }
    }

    // Owns the subtitles. The raw pointers handed to the tests stay good when the vector grows,
    // because only the unique_ptrs move.
    std::vector<std::unique_ptr<Subtitle>> mSubtitles;
};

TEST_F(SubtitleTest, IdsAreUniqueAmongLiveSubtitles) {
    Subtitle::SetNextIDForTests(1);
    Subtitle* first = MakeSubtitle(nullptr, 1);
    Subtitle* second = MakeSubtitle(nullptr, 1);
    EXPECT_EQ(first->GetID(), 1);
    EXPECT_EQ(second->GetID(), 2);
    // The counter is set back while ids 1 and 2 are in use, so the search for a free id has to
    // pass both.
    Subtitle::SetNextIDForTests(1);
    EXPECT_EQ(MakeSubtitle(nullptr, 1)->GetID(), 3) << "1 and 2 are live: skipped";
    Subtitle::SetNextIDForTests(INT32_MAX);
    EXPECT_EQ(MakeSubtitle(nullptr, 1)->GetID(), INT32_MAX);
    // The counter wraps from INT32_MAX to 1, and 1, 2 and 3 are live by now, which leaves 4.
    EXPECT_EQ(MakeSubtitle(nullptr, 1)->GetID(), 4) << "after the largest id: 1 on, past the live ones";
    EXPECT_EQ(Subtitle::FindByID(2), second);
    EXPECT_EQ(Subtitle::FindByID(99), nullptr);
}

TEST_F(SubtitleTest, HeardSilentHeardFiresCreateDestroyCreate) {
    PlaybackController* controller = MakeController();
    Subtitle* subtitle = MakeSubtitle(controller, 1);
    const std::string id = std::to_string(subtitle->GetID());
    // Only the edges between zero and above zero fire: 0 nothing, 1 create, 0.5 nothing as the
    // line is still heard, 0 destroy, the second 0 nothing, 0.7 create.
    for (float contribution : {0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.7f}) {
        Heard(controller, contribution);
        Step();
    }
    EXPECT_EQ(Events(), (std::vector<std::string>{"create " + id, "destroy " + id, "create " + id}));
    subtitle->EndDisplay();
    EXPECT_EQ(Events().back(), "destroy " + id) << "ending a heard display pairs its create";
}

// Which lines fire: hidden ones never; silent ones only under a root that shows silent lines; a
// text empty once stripped fires nothing but still counts for sequences.
TEST_F(SubtitleTest, HiddenSilentAndEmptyLines) {
    struct Case {
        uint32_t mLine;
        bool mShowSilent;
        bool mFires;
    };
    const Case cases[] = {{1, false, true},  {3, false, false}, {3, true, true},
                          {4, false, false}, {4, true, false},  {2, false, false}};
    for (const Case& c : cases) {
        Events().clear();
        PlaybackController* root = MakeController();
        PlaybackController* line = MakeController();
        // The flag goes on the root and not on the line's own controller, so the subtitle has to
        // find it through the parent.
        line->SetParent(root);
        if (c.mShowSilent)
            root->mFlags |= PlaybackController::eShowSilentSubtitles;
        Subtitle* subtitle = MakeSubtitle(line, c.mLine);
        Heard(line, 1.0f);
        Step();
        Heard(line, 0.0f);
        Step();
        // Going from silent to heard and back gives one create and one destroy, so a line that
        // fires logs two events.
        EXPECT_EQ(Events().size(), c.mFires ? 2u : 0u) << "line " << c.mLine << " silent shown " << c.mShowSilent;
        subtitle->EndDisplay();
    }
    Events().clear();
    Subtitle* empty = MakeSubtitle(MakeController(), 2, Subtitle::kFlagBeginsSequence);
    Heard(empty->GetController(), 1.0f);
    Step();
    EXPECT_EQ(Events(), (std::vector<std::string>{"begin " + std::to_string(empty->GetID())}));
    EXPECT_EQ(Subtitle::GetActiveSequenceCount(), 1);
}

// Three lines of one chore flagged begin, none and end: the sequence begins with the first heard
// line and ends when the third stops; a second chore's beginning while it runs fires nothing.
TEST_F(SubtitleTest, SequencesFireAtTheirOuterEdges) {
    PlaybackController* a = MakeController();
    PlaybackController* b = MakeController();
    PlaybackController* c = MakeController();
    PlaybackController* other = MakeController();
    Subtitle* first = MakeSubtitle(a, 1, Subtitle::kFlagBeginsSequence, "talk.chore");
    MakeSubtitle(b, 1, 0, "talk.chore");
    Subtitle* third = MakeSubtitle(c, 1, Subtitle::kFlagEndsSequence, "talk.chore");
    // Named second because it is the second line heard, although it is made last and belongs to
    // another chore.
    Subtitle* second = MakeSubtitle(other, 1, Subtitle::kFlagBeginsSequence, "aside.chore");
    auto id = [](Subtitle* s) { return std::to_string(s->GetID()); };
    Heard(a, 1.0f);
    Step();
    Heard(other, 1.0f);
    Step();
    // aside.chore starts while talk.chore is active, so it adds to the count but logs no begin.
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"begin " + id(first), "create " + id(first), "create " + id(second)}));
    EXPECT_EQ(Subtitle::GetActiveSequenceCount(), 2);
    Events().clear();
    Heard(a, 0.0f);
    Heard(other, 0.0f);
    Heard(c, 1.0f);
    Step();
    Heard(c, 0.0f);
    Step();
    // The first Step visits the subtitles in the order they were made: first stops, third starts,
    // second stops. The next Step stops third. That closes talk.chore, but no "end" is logged
    // because aside.chore is still open: the count falls from 2 to 1, not to 0.
    EXPECT_EQ(Events(), (std::vector<std::string>{"destroy " + id(first), "create " + id(third),
                                                  "destroy " + id(second), "destroy " + id(third)}));
    EXPECT_EQ(Subtitle::GetActiveSequenceCount(), 1) << "aside.chore is still active";
    // An opened scene forgets the active sequences, with a level-0 line.
    ConsoleCapture capture;
    Subtitle::ClearSequences();
    EXPECT_EQ(Subtitle::GetActiveSequenceCount(), 0);
    ASSERT_FALSE(capture.Empty());
    EXPECT_EQ(capture.Last().mLevel, 0);
}

TEST_F(SubtitleTest, AdvancesJumpTheWholeChore) {
    PlaybackController* longRoot = MakeController(10.0f);
    PlaybackController* longLine = MakeController(2.0f);
    longLine->SetParent(longRoot);
    PlaybackController* shortLine = MakeController(0.5f);
    Subtitle* longer = MakeSubtitle(longLine, 1);
    Subtitle* shorter = MakeSubtitle(shortLine, 1);
    Heard(longLine, 1.0f);
    Heard(shortLine, 1.0f);
    // One call marks one subtitle: 0.5 s are left on the short line against 2 s on the long one.
    // The 10 s of the long line's root do not enter into it.
    Subtitle::AdvanceSoonestEnding();
    EXPECT_FALSE(longer->IsAdvanceRequested());
    EXPECT_TRUE(shorter->IsAdvanceRequested());
    // Both displays end here so that they are no candidates for the next call.
    shorter->EndDisplay();
    longer->EndDisplay();

    // Lines whose time follows their chore's are timed by the driving time: 4.5 s into a 5 s line
    // leaves 0.5 s, less than the 2 s of a line just begun.
    PlaybackController* lateRoot = MakeController(10.0f);
    PlaybackController* lateLine = MakeController(5.0f);
    lateLine->SetParent(lateRoot);
    // From here the line takes its time from its root, so setting the root to 4.5 moves the line
    // as well.
    lateLine->SyncTimeToParent();
    lateRoot->SetTime(4.5f);
    PlaybackController* freshRoot = MakeController(10.0f);
    PlaybackController* freshLine = MakeController(2.0f);
    freshLine->SetParent(freshRoot);
    freshLine->SyncTimeToParent();
    Subtitle* late = MakeSubtitle(lateLine, 1);
    Subtitle* fresh = MakeSubtitle(freshLine, 1);
    Heard(lateLine, 1.0f);
    Heard(freshLine, 1.0f);
    Subtitle::AdvanceSoonestEnding();
    EXPECT_TRUE(late->IsAdvanceRequested());
    EXPECT_FALSE(fresh->IsAdvanceRequested());
    late->EndDisplay();
    fresh->EndDisplay();

    // A line of a chore at time 3 with 4 seconds left: the chore's root goes to 7.
    PlaybackController* root = MakeController(20.0f);
    PlaybackController* line = MakeController(7.0f);
    line->SetParent(root);
    line->SyncTimeToParent();
    root->SetTime(3.0f);
    ASSERT_FLOAT_EQ(line->GetDrivingTime(), 3.0f);
    Subtitle* advanced = MakeSubtitle(line, 1);
    // The request only sets a mark. The jump happens in the Update that Step runs, which also
    // clears the mark. The line was never made heard, so an explicit request works on a silent
    // line too.
    advanced->RequestAdvance();
    Step();
    EXPECT_FLOAT_EQ(root->GetTime(), 7.0f);
    // The two flags land on different controllers: the jump on the root, whose time was changed,
    // and the advance on the line itself.
    EXPECT_TRUE(root->mFlags & PlaybackController::eTimeJumped);
    EXPECT_TRUE(line->mFlags & PlaybackController::eLineAdvanced);
    EXPECT_FALSE(advanced->IsAdvanceRequested());

    // The first heard subtitle of an owner.
    PlaybackController* owned = MakeController();
    // The owner id is put on the controller before the subtitle is displayed on it.
    DialogInstanceID::Set(owned, 12);
    Subtitle* ownedSubtitle = MakeSubtitle(owned, 1);
    EXPECT_EQ(Subtitle::FindPlayingByOwnerID(12), nullptr) << "not heard yet";
    // No Step is needed: the lookup reads the controller's contribution, not whether a create has
    // fired.
    Heard(owned, 1.0f);
    EXPECT_EQ(Subtitle::FindPlayingByOwnerID(12), ownedSubtitle);
}

// Binding hands the subtitle's controller to the agent's text object (through the renderer's
// group, recorded here) and unbinding takes it back; binding the same agent twice changes nothing.
TEST_F(SubtitleTest, DisplayAgentsFollowTheController) {
    // Stands in for the renderer and keeps each call with its arguments, so the test can check
    // both how many hand-overs happened and what they carried.
    struct TextRecorder final : RenderSceneServices {
        std::vector<std::pair<Agent*, PlaybackController*>> mCalls;
        bool SetAgentTextPlaybackController(Agent* agent, PlaybackController* controller) override {
            mCalls.emplace_back(agent, controller);
            return true;
        }
    } render;
    // Installs the recorder for the rest of the test. It is declared after render and so is
    // destroyed first, while the recorder still exists.
    ScopedServiceGroup<RenderSceneServices> scoped(render);
    Agent* text = AddAgent(mpScene, "Caption", MakeClassSet("text_class.prop", {Template(eModuleText)}));
    ASSERT_NE(text, nullptr);
    Subtitle* unbound = MakeSubtitle(nullptr, 1);
    // Binding without a controller still makes the call, with null.
    unbound->BindDisplayAgent(text);
    ASSERT_EQ(render.mCalls.size(), 1u);
    EXPECT_EQ(render.mCalls[0], std::make_pair(text, static_cast<PlaybackController*>(nullptr))) << "no controller yet";
    // Lets go of the agent, then the recorded calls are cleared so that the counts below belong to
    // the second subtitle alone.
    unbound->BindDisplayAgent(nullptr);
    render.mCalls.clear();

    PlaybackController* line = MakeController();
    Subtitle* subtitle = MakeSubtitle(line, 1);
    subtitle->BindDisplayAgent(text);
    subtitle->BindDisplayAgent(text);
    ASSERT_EQ(render.mCalls.size(), 1u);
    EXPECT_EQ(render.mCalls[0], std::make_pair(text, line));
    EXPECT_EQ(line->GetScene(), mpScene) << "the agent's scene for a controller without one";
    // Ending the display also unbinds: the text object is given null and the subtitle forgets its
    // agent.
    subtitle->EndDisplay();
    ASSERT_EQ(render.mCalls.size(), 2u);
    EXPECT_EQ(render.mCalls[1], std::make_pair(text, static_cast<PlaybackController*>(nullptr)));
    EXPECT_EQ(subtitle->GetDisplayAgent(), nullptr);
}

TEST_F(SubtitleTest, ASecondDisplayEndsTheFirstWithAWarning) {
    PlaybackController* first = MakeController();
    Subtitle* subtitle = MakeSubtitle(first, 1);
    // The first display must have fired its create, otherwise ending it would have no destroy to
    // log.
    Heard(first, 1.0f);
    Step();
    ConsoleCapture capture;
    PlaybackController* second = MakeController();
    subtitle->Display(second, Handle<LanguageRes>("1.lang"));
    EXPECT_NE(capture.Find("Warning: DisplayCommon, Subtitle object asked to display >1 time"), nullptr);
    EXPECT_EQ(subtitle->GetController(), second);
    // No Step has run since the second Display, so the destroy is the last event and belongs to
    // the first display.
    EXPECT_EQ(Events().back(), "destroy " + std::to_string(subtitle->GetID()));
}

// The older dialogs may hide an owner's lines: the recorder answers for instance 3.
TEST_F(SubtitleTest, OlderDialogsDecideTheirLinesVisibility) {
    // Returning false means there is no answer for that id, and the caller's value is left as it
    // was.
    struct OlderDialogs final : DialogServices {
        bool mbShown = false;
        bool FindDialogSubtitlesShown(int32_t id, bool& shown) override {
            if (id != 3)
                return false;
            shown = mbShown;
            return true;
        }
    } dialogs;
    ScopedServiceGroup<DialogServices> scoped(dialogs);
    LanguageDatabase::SetCurrent(String("older.langdb"));
    for (bool shown : {false, true}) {
        dialogs.mbShown = shown;
        PlaybackController* line = MakeController();
        DialogInstanceID::Set(line, 3);
        // Built by hand because MakeSubtitle passes a LanguageRes handle, and this test needs the
        // Display that takes a LanguageResource.
        mSubtitles.push_back(std::make_unique<Subtitle>());
        Subtitle* subtitle = mSubtitles.back().get();
        subtitle->Display(line, Handle<LanguageResource>("30.langres"));
        EXPECT_EQ(subtitle->GetOwnerID(), 3);
        EXPECT_EQ(subtitle->IsHidden(), !shown);
        subtitle->EndDisplay();
    }
    // The current database is static state and would otherwise carry over into the next test.
    LanguageDatabase::ClearCurrent();
}

// A create callback that kills and purges the line's controller (and so the subtitle hung on it):
// nothing touches the dead subtitle afterwards (a use would trap under ASan).
TEST_F(SubtitleTest, CallbacksMayDeleteWhatCalledThem) {
    // Only the create logger is replaced. Begin, destroy and end are still logged.
    Subtitle::GetCreateCallback().ClearAll();
    Subtitle::GetCreateCallback().Add(new FunctionImpl(&KillVictim));
    PlaybackController* chore = Play(MakeLineChore("victim.chore", {{"1.lang", 0.0f, 1.0f, 0x300}}));
    PlaybackController* line = LineController(chore);
    ASSERT_NE(SubtitleOf(line), nullptr);
    // Copied now, because the subtitle is gone by the time the checks run.
    const int32_t id = SubtitleOf(line)->GetID();
    // Victim() takes over the chore and mControllers lets go of it, so once the callback sets
    // Victim() to null, the purge inside the callback can delete the controller.
    Victim() = chore;
    mControllers.clear();
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(Subtitle::FindByID(id), nullptr);
    ASSERT_GE(Events().size(), 2u);
    // The sequence begins before the create callback is called, so the begin is logged ahead of
    // the kill.
    EXPECT_EQ(Events()[0], "begin " + std::to_string(id));
    EXPECT_EQ(Events()[1], "kill " + std::to_string(id));
    EXPECT_EQ(Subtitle::GetActiveSequenceCount(), 0) << "the ended display ended its sequence too";
}

// A chore played to its end leaves no subtitle and no line controller behind.
TEST_F(SubtitleTest, AnEndedChoreLeavesNothing) {
    // Both counts are taken before Play, so the test compares against what the fixture already had
    // and not against zero.
    const int32_t subtitles = Subtitle::GetList().GetCount();
    const int32_t controllers = PlaybackController::GetCount();
    PlaybackController* chore = Play(MakeLineChore("ends.chore", {{"1.lang", 0.0f, 0.5f}}));
    ASSERT_EQ(Subtitle::GetList().GetCount(), subtitles + 1);
    // Kept as text because the subtitle no longer exists when the events are compared.
    const std::string id = std::to_string(SubtitleOf(LineController(chore))->GetID());
    // The test's own hold must go, or the chore's controller would still be counted at the end.
    mControllers.clear();
    for (int i = 0; i < 90; ++i)
        Frame();
    EXPECT_EQ(Subtitle::GetList().GetCount(), subtitles);
    EXPECT_EQ(PlaybackController::GetCount(), controllers);
    EXPECT_EQ(Events(), (std::vector<std::string>{"create " + id, "destroy " + id}));
}

// The script shutdown ends every display (a heard line gets its destroy) and empties the lists.
TEST_F(SubtitleTest, ScriptShutdownEndsEverySubtitle) {
    PlaybackController* controller = MakeController();
    Subtitle* subtitle = MakeSubtitle(controller, 1);
    Heard(controller, 1.0f);
    Step();
    ScriptManagerShutdown();
    // The test owns the subtitle object, so it can still be read after the shutdown; what ended is
    // its display.
    EXPECT_EQ(subtitle->GetController(), nullptr);
    // The destroy reached the log, so the displays were ended before the callback lists were
    // emptied.
    EXPECT_EQ(Events().back(), "destroy " + std::to_string(subtitle->GetID()));
    EXPECT_EQ(Subtitle::GetCreateCallback().Count(), 0);
    EXPECT_EQ(Subtitle::GetEndSequenceCallback().Count(), 0);
}

} // namespace subtitle_test

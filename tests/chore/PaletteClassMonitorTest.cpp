// Palette class monitoring: requests, fades and priorities, stops, dialog ends, resets.
#include "chore/ActingFixture.h"

namespace {

const Symbol kMonitorTalkingIdle("Talking Idle");
const Symbol kMonitorMumbleMouth("Mumble Mouth Animation");

} // namespace

using PaletteClassMonitorTest = ActingFixture;

// The first idle fades in over 0.5 s at -600; a second group fades in over its own 1 s (smooth) at
// -599; once it is in, the first stops over 0.01 s and, when that finishes, the second drops to -600.
TEST_F(PaletteClassMonitorTest, IdlesReplaceEachOtherAbovePriority) {
    ASSERT_TRUE(Request(mpCalm, -1));
    PaletteClassStatus* first = Current();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->mpController, nullptr);
    EXPECT_EQ(first->mState, PaletteClassStatus::eFadingIn);
    EXPECT_EQ(first->mpController->GetPriority(), -600);
    EXPECT_EQ(first->mpController->GetFadeKind(), 0);
    EXPECT_TRUE(first->mpController->mFlags & PlaybackController::eLooping);
    Frame(0.01); // a new controller's first pass only starts it
    PlayFor(0.25);
    EXPECT_NEAR(first->mpController->GetContribution(), 0.5f, 0.02f);
    PlayFor(0.3);
    EXPECT_EQ(first->mState, PaletteClassStatus::eActive);

    ASSERT_TRUE(Request(mpCalm, mpRestless->GetUniqueID()));
    PaletteClassStatus* second = Current();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->mpController->GetPriority(), -599);
    EXPECT_EQ(second->mpController->GetFadeKind(), 1);
    EXPECT_NEAR(second->mpController->GetTime(), first->mpController->GetTime(), 1e-4f) << "same fraction of the cycle";
    Frame(0.01);
    PlayFor(0.5);
    EXPECT_NEAR(second->mpController->GetContribution(), 0.5f, 0.02f) << "the group's own 1 s, smooth";
    EXPECT_EQ(first->mState, PaletteClassStatus::eActive);
    for (int32_t i = 0; i < 20 && second->mState != PaletteClassStatus::eActive; ++i)
        Frame(0.05);
    ASSERT_EQ(second->mState, PaletteClassStatus::eActive);
    EXPECT_EQ(first->mState, PaletteClassStatus::eFadingOut) << "stopped over 0.01 s";
    EXPECT_EQ(second->mPriority, -599);
    Frame(0.02);
    EXPECT_EQ(second->mPriority, -600);
    EXPECT_EQ(second->mpController->GetPriority(), -600);
    const auto* statuses = PaletteClassMonitor::FindStatuses(1, String("Hero"));
    ASSERT_NE(statuses, nullptr);
    EXPECT_EQ(statuses->size(), 1u) << "the finished status was purged";
}

// An instant-change class changes with a fade of 0.00001 s.
TEST_F(PaletteClassMonitorTest, InstantChangeHasNoFade) {
    ASSERT_TRUE(Request(mpSnap, -1));
    Frame(0.001);
    Frame(0.001);
    EXPECT_EQ(Current()->mState, PaletteClassStatus::eActive);
}

// The same class and group twice: false; while it fades out, a restart and a new status above it.
TEST_F(PaletteClassMonitorTest, RepeatedRequestsAndRestarts) {
    ASSERT_TRUE(Request(mpCalm, -1));
    EXPECT_FALSE(Request(mpCalm, -1));
    EXPECT_FALSE(Request(mpCalm, mpCalm->mDefaultPaletteGroupID));
    Frame(0.01);
    Frame(0.2);
    ASSERT_TRUE(Request(nullptr, -1));
    PaletteClassStatus* fading = Current();
    EXPECT_EQ(fading->mState, PaletteClassStatus::eFadingOut);
    ASSERT_TRUE(Request(mpCalm, -1));
    EXPECT_NE(Current(), fading);
    EXPECT_EQ(fading->mState, PaletteClassStatus::eFadingIn) << "restarted";
    EXPECT_EQ(Current()->mPriority, fading->mPriority + 1);
}

// Stop requests: with the out-time override 0 the controller ends at once and the status finishes in
// the same call; with no current status a stop answers true.
TEST_F(PaletteClassMonitorTest, StopWithoutTime) {
    EXPECT_TRUE(Request(nullptr, -1));
    ASSERT_TRUE(Request(mpCalm, -1));
    Ptr<PlaybackController> controller(Current()->mpController);
    Prefs().SetKeyValue(Symbol("Style Idle Transition Out Time Override"), 0.0f);
    ASSERT_TRUE(Request(nullptr, -1));
    EXPECT_EQ(Current()->mState, PaletteClassStatus::eFinished);
    EXPECT_TRUE(controller->mFlags & PlaybackController::eEnded);
    Prefs().RemoveKey(Symbol("Style Idle Transition Out Time Override"), true);
}

// Kinds outside 1..4 and group ids the class does not hold are refused without a status; the
// current status stays untouched.
TEST_F(PaletteClassMonitorTest, RefusedRequests) {
    for (int32_t kind : {0, 5, -1}) {
        EXPECT_FALSE(Request(mpCalm, -1, -1, "Hero", kind)) << kind;
        EXPECT_FALSE(PaletteClassMonitor::RequestResource(kind, String("Hero"), AnimOrChore(), -1)) << kind;
    }
    EXPECT_EQ(PaletteClassMonitor::CountStatuses(), 0);
    ASSERT_TRUE(Request(mpCalm, -1));
    PaletteClassStatus* current = Current();
    EXPECT_FALSE(Request(mpCalm, 987654));
    EXPECT_EQ(Current(), current);
    EXPECT_EQ(current->mState, PaletteClassStatus::eFadingIn);
}

// Resource statuses; step 2 of the resource request is kept as it stands: a current resource status
// whose resource resolves refuses a request whose resource does not, and the other way round.
TEST_F(PaletteClassMonitorTest, ResourceRequests) {
    AnimOrChore nod;
    nod.SetFromName(String("nod.anm"));
    AnimOrChore missing;
    missing.SetFromName(String("absent.anm"));
    ASSERT_TRUE(PaletteClassMonitor::RequestResource(2, String("Hero"), nod, -1));
    EXPECT_EQ(Current("Hero", 2)->mStatusKind, PaletteClassStatus::eKindResource);
    ASSERT_NE(Current("Hero", 2)->mpController, nullptr);
    EXPECT_FALSE(PaletteClassMonitor::RequestResource(2, String("Hero"), missing, -1));
    EXPECT_TRUE(PaletteClassMonitor::RequestResource(2, String("Hero"), nod, -1));
    // The empty name is a stop, refused here too since it does not resolve.
    EXPECT_FALSE(PaletteClassMonitor::RequestResource(2, String("Hero"), AnimOrChore(), -1));
}

// An agent that does not exist: a level-0 line; the status is active without a controller.
TEST_F(PaletteClassMonitorTest, MissingAgentPlaysNothing) {
    EngineLog::Lines().clear();
    ASSERT_TRUE(Request(mpCalm, -1, -1, "Nobody"));
    EXPECT_EQ(Current("Nobody")->mState, PaletteClassStatus::eActive);
    EXPECT_EQ(Current("Nobody")->mpController, nullptr);
    EXPECT_TRUE(EngineLog::HasLine("no agent"));
}

// The group's talking idle always reaches the agent; an invalid mumble mouth leaves the key alone.
TEST_F(PaletteClassMonitorTest, GroupResourcesReachTheAgent) {
    AnimOrChore before;
    before.SetFromName(String("nod.anm"));
    mpHero->GetProps()->SetKeyValue(kMonitorMumbleMouth, before);
    mpCalm->GetDefaultPaletteGroup()->mTalkingIdle.SetFromName(String("wave.anm"));
    mpCalm->GetDefaultPaletteGroup()->mMumbleMouth.SetFromName(String("absent.anm"));
    ASSERT_TRUE(Request(mpCalm, -1));
    AnimOrChore talking, mumble;
    ASSERT_TRUE(mpHero->GetProps()->GetKeyValue(kMonitorTalkingIdle, talking));
    EXPECT_EQ(talking.GetName(), String("wave.anm"));
    ASSERT_TRUE(mpHero->GetProps()->GetKeyValue(kMonitorMumbleMouth, mumble));
    EXPECT_EQ(mumble.GetName(), String("nod.anm"));
}

// A dialog's end stops exactly its statuses and empties its agents' idle and guide keys; a key the
// actor map does not list names the agent itself.
TEST_F(PaletteClassMonitorTest, StopOwnerEndsTheDialogsStatuses) {
    for (Agent* agent : {mpHero, mpSidekick}) {
        agent->GetProps()->SetKeyValue(Symbol("Style Idle"), String("calm"));
        agent->GetProps()->SetKeyValue(Symbol("Style Idles On"), true);
    }
    ASSERT_TRUE(Request(mpCalm, -1, 7, "Hero"));
    ASSERT_TRUE(Request(mpCalm, -1, 8, "Sidekick"));
    Ptr<PlaybackController> heroController(Current("Hero")->mpController);
    Frame(0.01);
    Frame(0.2);
    PaletteClassMonitor::StopOwner(7);
    EXPECT_EQ(Current("Hero"), nullptr) << "finished and purged";
    EXPECT_TRUE(heroController->mFlags & PlaybackController::eFadingOut);
    ASSERT_NE(Current("Sidekick"), nullptr);
    String idle;
    bool on = true;
    EXPECT_TRUE(mpHero->GetProps()->GetKeyValue(Symbol("Style Idle"), idle));
    EXPECT_TRUE(idle.empty());
    EXPECT_TRUE(mpHero->GetProps()->GetKeyValue(Symbol("Style Idles On"), on));
    EXPECT_FALSE(on);
    EXPECT_TRUE(mpSidekick->GetProps()->GetKeyValue(Symbol("Style Idle"), idle));
    EXPECT_EQ(idle, String("calm"));
}

// Reset (scene removal, shutdown) deletes every status; a destroyed class deletes its statuses at
// once, releasing their controllers without stopping them.
TEST_F(PaletteClassMonitorTest, ResetAndClassDestruction) {
    ASSERT_TRUE(Request(mpCalm, -1));
    ASSERT_TRUE(Request(mpSnap, -1, -1, "Sidekick"));
    Ptr<PlaybackController> snapController(Current("Sidekick")->mpController);
    ActingPaletteClass* doomed = mpSnap;
    for (int32_t i = 0; i < mpGuide->mPaletteClassPtrs.GetSize(); ++i) {
        if (mpGuide->mPaletteClassPtrs[i] == doomed) {
            mpGuide->mPaletteClassPtrs.RemoveElement(i);
            delete doomed;
            break;
        }
    }
    EXPECT_EQ(Current("Sidekick"), nullptr);
    EXPECT_TRUE(snapController->IsPlaying());
    snapController->Kill();
    ChoreServices::Get().ResetPaletteClassMonitors();
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(PaletteClassMonitor::CountStatuses(), 0);
}

// A stop before the idle has any contribution ends its controller at once; the status is released
// (not left fading out without a controller) and goes at the next purge.
TEST_F(PaletteClassMonitorTest, StopBeforeAnyContributionReleases) {
    ASSERT_TRUE(Request(mpCalm, -1));
    PaletteClassStatus* status = Current();
    ASSERT_NE(status->mpController, nullptr);
    ASSERT_TRUE(Request(nullptr, -1));
    EXPECT_EQ(status->mState, PaletteClassStatus::eFinished);
    EXPECT_EQ(status->mpController, nullptr);
    Frame();
    EXPECT_EQ(Current(), nullptr);
}

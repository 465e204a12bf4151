/*
 * Drives playback controllers by hand through UpdateAll and checks their times, flags,
 * contributions and the order of their callbacks. Controllers sit in one global list, and a pass
 * deletes those without references, so a test holds a reference to what it inspects after a pass.
 * The first pass after a start moves no time, which is why most tests go through a helper that
 * plays and spends that pass. An event log bound to the four callback lists turns the calls into
 * one comparable string. The later tests run on the whole engine and check the links to scripts,
 * scenes, suspension and shutdown.
 */
#include "animation/PlaybackController.h"

#include "common/ConsoleCapture.h"
#include "common/ScriptObjectRecord.h"
#include "scene/SceneTestFixture.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/String.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/AnimationServices.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptObject.h"
#include "script/vm/VmAux.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Records what a controller's four lists report, with the active state seen at the call.
struct ControllerEventLog {
    std::vector<std::string> mEvents;

    void OnStop(PlaybackController*) { mEvents.push_back("stop"); }
    void OnEnd(PlaybackController*) { mEvents.push_back("end"); }
    void OnActivation(PlaybackController* c) { mEvents.push_back(c->IsActive() ? "on" : "off"); }
    void OnFadeDone(PlaybackController*) { mEvents.push_back("fade done"); }

    using Callback = MethodOptimizedImpl<ControllerEventLog, void(PlaybackController*)>;
    // The callbacks keep a plain pointer to this log. It must outlive the controller's last call,
    // or the lists must be cleared first.
    void Watch(PlaybackController* c) {
        c->mStopCallbacks.Add(new Callback(this, &ControllerEventLog::OnStop));
        c->mEndCallbacks.Add(new Callback(this, &ControllerEventLog::OnEnd));
        c->mActivationCallbacks.Add(new Callback(this, &ControllerEventLog::OnActivation));
        c->mFadeDoneCallbacks.Add(new Callback(this, &ControllerEventLog::OnFadeDone));
    }
    std::string Joined() const {
        std::string text;
        for (const std::string& e : mEvents)
            text += (text.empty() ? "" : ",") + e;
        return text;
    }
};

// Hands the same step to both parameters of UpdateAll, so these tests do not tell the two apart.
void ControllerFrame(float step) { PlaybackController::UpdateAll(step, step); }

} // namespace

// Controllers the test holds are let go and purged afterwards; the global list ends as it began.
class PlaybackControllerTest : public ::testing::Test {
protected:
    // The count is taken before the test adds anything, so controllers that already exist do not
    // disturb the checks.
    void SetUp() override { mBefore = PlaybackController::GetCount(); }
    // Links go first, because they hold references of their own: a child counts on its parent, and
    // siblings are chained by counted links. Once they are gone, dropping the test's reference
    // brings each count to 0 and the purge can delete them all. A controller on the held list must
    // therefore not be deleted by its test.
    void TearDown() override {
        for (PlaybackController* c : mHeld)
            c->SetParent(nullptr);
        for (PlaybackController* c : mHeld)
            --c->mRefCount;
        PlaybackController::PurgeUnreferenced();
        EXPECT_EQ(PlaybackController::GetCount(), mBefore);
    }

    // Takes a reference at once, since the next pass would otherwise delete the controller. The
    // flags are set directly and run no callbacks.
    PlaybackController* Make(float length, uint32_t flags = 0) {
        auto* c = new PlaybackController();
        ++c->mRefCount;
        c->SetLength(length);
        c->mFlags |= flags;
        mHeld.push_back(c);
        return c;
    }
    // Plays and lets the first pass (which only clears skip-next-step) go by.
    static void Start(PlaybackController* c) {
        c->Play();
        ControllerFrame(0.01f);
        // Makes sure the skip is gone, so the next frame's step counts in full.
        c->mFlags &= ~PlaybackController::eSkipNextStep;
    }
    static void Unhold(std::vector<PlaybackController*>& held, PlaybackController* c) {
        for (auto it = held.begin(); it != held.end(); ++it) {
            if (*it == c) {
                held.erase(it);
                return;
            }
        }
    }

    int32_t mBefore = 0;
    std::vector<PlaybackController*> mHeld;
};

TEST_F(PlaybackControllerTest, UnreferencedControllerGoesAtTheNextPassEvenWithStepZero) {
    // The pointer can be dropped because the global list still knows the controller.
    new PlaybackController();
    EXPECT_EQ(PlaybackController::GetCount(), mBefore + 1);
    ControllerFrame(0.0f);
    EXPECT_EQ(PlaybackController::GetCount(), mBefore);
}

// Looping wraps count whole lengths and move the fade's start along with the time; huge steps wrap
// in one remainder instead of hanging.
TEST_F(PlaybackControllerTest, LoopingWrapsCountLoopsAndMoveTheFadeStart) {
    // Worked through: 0 + 2.5 wraps twice to 0.5 and the fade start moves by -2; 0.25 - 0.5 =
    // -0.25 wraps once to 0.75 and moves it by +1. A time equal to the length is not wrapped, so
    // 1000 lengths forward end at 1.0 after 999 loops, not at 0 after 1000. The last case covers
    // about 1.7e10 lengths, more than an int32_t holds, and the loop count stops at INT_MAX.
    const struct {
        const char* mpName;
        float mLength, mSpeed, mStart, mStep;
        float mTime; // negative: anywhere in [0, length]
        int32_t mLoops;
        float mFadeStart; // moved by the same total as the time; NaN: not checked
    } cases[] = {
        {"2.5 lengths", 1.0f, 1.0f, 0.0f, 2.5f, 0.5f, 2, -2.0f},
        {"negative speed", 1.0f, -1.0f, 0.25f, 0.5f, 0.75f, 1, 1.0f},
        {"past 64 wraps", 1.0f, 1000.0f, 0.0f, 1.0f, 1.0f, 999, -999.0f},
        {"past 64 wraps backwards", 1.0f, -1000.0f, 0.5f, 1.0f, 0.5f, 1000, 1000.0f},
        {"speed 1e9 on 0.001 s", 0.001f, 1e9f, 0.0f, 1.0f / 60.0f, -1.0f, INT_MAX, std::nanf("")},
    };
    for (const auto& c : cases) {
        PlaybackController* controller = Make(c.mLength, PlaybackController::eLooping);
        controller->SetTimeScale(c.mSpeed);
        controller->SetTime(c.mStart);
        Start(controller);
        EXPECT_EQ(controller->GetTime(), c.mStart) << c.mpName << ": the first pass only clears the skip";
        ControllerFrame(c.mStep);
        if (c.mTime >= 0.0f) {
            EXPECT_FLOAT_EQ(controller->GetTime(), c.mTime) << c.mpName;
        }
        EXPECT_GE(controller->GetTime(), 0.0f) << c.mpName;
        EXPECT_LE(controller->GetTime(), c.mLength) << c.mpName;
        EXPECT_EQ(controller->GetLoops(), c.mLoops) << c.mpName;
        if (!std::isnan(c.mFadeStart)) {
            EXPECT_FLOAT_EQ(controller->GetFadeStartTime(), c.mFadeStart) << c.mpName;
        }
        // Without a parent to follow, the driving time is the controller's own time.
        EXPECT_EQ(controller->GetDrivingTime(), controller->GetTime()) << c.mpName;
        controller->Stop();
    }
}

// Length 0 adopts only a finite positive time; otherwise time and length stay 0. Other lengths clamp
// or wrap, and a time that is not a number ends at the length.
TEST_F(PlaybackControllerTest, SetTimeAdoptsClampsAndWraps) {
    const float inf = std::numeric_limits<float>::infinity();
    // Above the length the looping flag decides: 7 on length 2 becomes 1 when looping and is
    // clamped to 2 when not. Below 0 it makes no difference, and -0.5 becomes 1.5 either way.
    // Infinity on a looping controller ends at the length, like NaN.
    const struct {
        float mLength;
        bool mbLooping;
        float mX;
        float mLengthAfter, mTime;
    } cases[] = {
        {0.0f, false, 5.0f, 5.0f, 5.0f},          {0.0f, false, 0.0f, 0.0f, 0.0f},
        {0.0f, false, -1.0f, 0.0f, 0.0f},         {0.0f, false, std::nanf(""), 0.0f, 0.0f},
        {0.0f, false, inf, 0.0f, 0.0f},           {0.0f, true, -inf, 0.0f, 0.0f},
        {2.0f, false, 7.0f, 2.0f, 2.0f},          {2.0f, true, 7.0f, 2.0f, 1.0f},
        {2.0f, true, -0.5f, 2.0f, 1.5f},          {2.0f, false, -0.5f, 2.0f, 1.5f},
        {2.0f, false, std::nanf(""), 2.0f, 2.0f}, {2.0f, true, inf, 2.0f, 2.0f},
    };
    for (const auto& c : cases) {
        PlaybackController* controller = Make(c.mLength, c.mbLooping ? uint32_t(PlaybackController::eLooping) : 0u);
        controller->SetTime(c.mX);
        EXPECT_EQ(controller->GetLength(), c.mLengthAfter) << c.mLength << " " << c.mX;
        EXPECT_EQ(controller->GetTime(), c.mTime) << c.mLength << " " << c.mX;
        EXPECT_EQ(controller->GetDrivingTime(), c.mTime) << c.mLength << " " << c.mX;
    }
}

// A length below 0.0001 or not a finite number cannot play: the next advance kills the controller.
TEST_F(PlaybackControllerTest, UnplayableLengthIsKilledWithOneLine) {
    // One value for each way to be unplayable: below the limit, infinite, not a number and
    // negative.
    const float lengths[] = {0.00005f, std::numeric_limits<float>::infinity(), std::nanf(""), -1.0f};
    for (float length : lengths) {
        PlaybackController* controller = Make(length);
        ControllerEventLog log;
        log.Watch(controller);
        // The capture begins before the first pass, so the error is caught whichever of the two
        // passes reports it.
        ConsoleCapture capture;
        Start(controller);
        ControllerFrame(0.1f);
        // The same order as a direct Kill: stop callbacks, then the loss of activity, then the
        // end.
        EXPECT_EQ(log.Joined(), "on,stop,off,end") << length;
        EXPECT_TRUE(controller->mFlags & PlaybackController::eEnded) << length;
        ASSERT_FALSE(capture.Empty()) << length;
        EXPECT_EQ(capture.Last().mLevel, kConsoleLevelError);
        // The log dies with this turn of the loop while the controller lives until TearDown, so no
        // callback pointing at the log may stay behind.
        controller->mStopCallbacks.Clear();
        controller->mEndCallbacks.Clear();
        controller->mActivationCallbacks.Clear();
        controller->mFadeDoneCallbacks.Clear();
    }
}

TEST_F(PlaybackControllerTest, NonLoopingEndStopsThenEndsOnTheNextPass) {
    PlaybackController* controller = Make(1.0f);
    ControllerEventLog log;
    log.Watch(controller);
    Start(controller);
    // The step overshoots, so the time is held at the length and the end is only marked. No
    // callback but the activation has run yet; stop, off and end come with the following pass.
    ControllerFrame(1.5f);
    EXPECT_EQ(controller->GetTime(), 1.0f);
    EXPECT_TRUE(controller->mFlags & PlaybackController::eEndReached);
    EXPECT_EQ(log.Joined(), "on");
    ControllerFrame(0.1f);
    EXPECT_EQ(log.Joined(), "on,stop,off,end");
    // The mark for a reached end is taken back once the end has been carried out, leaving only the
    // ended flag of the two.
    EXPECT_EQ(controller->mFlags & (PlaybackController::eEnded | PlaybackController::eEndReached),
              PlaybackController::eEnded);
}

// Pause at end: stops at its length, runs the stop callbacks, stays paused and active, never ends.
TEST_F(PlaybackControllerTest, PauseAtEndStaysPausedAndActive) {
    PlaybackController* controller = Make(1.0f, PlaybackController::ePauseAtEnd);
    ControllerEventLog log;
    log.Watch(controller);
    Start(controller);
    // One pass reaches the length and the next runs the stop callbacks. The third shows that
    // nothing is repeated while the controller stays paused.
    ControllerFrame(2.0f);
    ControllerFrame(0.1f);
    ControllerFrame(0.1f);
    EXPECT_EQ(log.Joined(), "on,stop");
    EXPECT_EQ(controller->GetTime(), 1.0f);
    EXPECT_TRUE(controller->mFlags & PlaybackController::ePaused);
    // The ended flag is set although no end callback ran and the controller is still active. The
    // flag alone therefore does not tell that a controller is finished.
    EXPECT_TRUE(controller->mFlags & PlaybackController::eEnded);
    EXPECT_TRUE(controller->IsActiveInHierarchy());
}

TEST_F(PlaybackControllerTest, FadeOutEndsAtOnceOrAfterItsDuration) {
    PlaybackController* now = Make(10.0f);
    ControllerEventLog nowLog;
    nowLog.Watch(now);
    Start(now);
    // With duration 0 the end happens inside the call, without waiting for a pass, and the stop
    // callbacks are not run.
    now->FadeOut(0, 0.0f);
    EXPECT_EQ(nowLog.Joined(), "on,off,end");
    EXPECT_TRUE(now->mFlags & PlaybackController::eEnded);

    PlaybackController* fading = Make(10.0f);
    ControllerEventLog log;
    log.Watch(fading);
    Start(fading);
    fading->FadeOut(0, 1.0f);
    // Four steps of a quarter second on a one-second linear fade take a quarter off each time.
    // Quarters are exact in binary, so the comparison can be exact too.
    const float expected[] = {0.75f, 0.5f, 0.25f, 0.0f};
    for (float contribution : expected) {
        ControllerFrame(0.25f);
        EXPECT_EQ(fading->GetEffectiveContribution(), contribution);
    }
    // A finished fade-out is treated like a reached length: the end is marked in this pass and
    // carried out in the next, so "fade done" is heard one pass before "stop".
    EXPECT_TRUE(fading->mFlags & PlaybackController::eEndReached);
    EXPECT_FALSE(fading->mFlags & (PlaybackController::eFading | PlaybackController::eFadingOut));
    EXPECT_EQ(log.Joined(), "on,fade done");
    ControllerFrame(0.25f);
    EXPECT_EQ(log.Joined(), "on,fade done,stop,off,end");
    // The mixers see 0 once the controller is no longer active.
    EXPECT_EQ(fading->GetMixerContribution(), 0.0f);
}

TEST_F(PlaybackControllerTest, SmoothFadeInFollowsTheCurveToItsTarget) {
    PlaybackController* controller = Make(10.0f);
    controller->SetContribution(0.8f);
    // The contribution set before the call, 0.8, becomes the target, and the fade starts from 0 at
    // once. No Play is needed, as the mixer contribution at the end shows: it would be 0 for an
    // inactive controller.
    controller->FadeIn(1, 1.0f);
    EXPECT_EQ(controller->GetEffectiveContribution(), 0.0f);
    ControllerFrame(0.01f); // the skip pass
    // The curve gives the fraction of the way at half the duration, and 0.5 of the target 0.8 is
    // 0.4.
    ControllerFrame(0.5f);
    // u 0.5: 0.25 + 0.375 - 0.125 = 0.5 of the way.
    EXPECT_NEAR(controller->GetEffectiveContribution(), 0.4f, 1e-6f);
    ControllerFrame(0.5f);
    EXPECT_EQ(controller->GetEffectiveContribution(), 0.8f);
    EXPECT_FALSE(controller->mFlags & (PlaybackController::eFading | PlaybackController::eFadingIn));
    EXPECT_EQ(controller->GetMixerContribution(), 0.8f);
}

// Target -1 is the old controller's effective contribution (1 without one). The new controller's fade
// is always linear and, for any kind but 0, pauses it when complete.
TEST_F(PlaybackControllerTest, CrossFadeTargetsAndPausesAsSpecified) {
    PlaybackController* oldOne = Make(10.0f);
    PlaybackController* newOne = Make(10.0f);
    oldOne->SetContribution(0.6f);
    newOne->SetContribution(0.2f);
    Start(oldOne);
    Start(newOne);
    // The new controller's own 0.2 is not its target: -1 makes it rise to the old one's 0.6. Four
    // passes complete the fade, and the remaining two let the old controller carry out its end.
    PlaybackController::CrossFade(oldOne, newOne, 0, 1.0f, -1.0f);
    for (int i = 0; i < 6; ++i)
        ControllerFrame(0.25f);
    EXPECT_EQ(newOne->GetEffectiveContribution(), 0.6f);
    EXPECT_FALSE(newOne->mFlags & PlaybackController::ePaused);
    EXPECT_TRUE(oldOne->mFlags & PlaybackController::eEnded);

    PlaybackController* alone = Make(10.0f);
    alone->SetContribution(0.5f);
    Start(alone);
    PlaybackController::CrossFade(nullptr, alone, 1, 1.0f, -1.0f);
    // Kind 1 was asked for, but the fade is recorded as kind 0. The requested kind survives only
    // in the flag that pauses the controller at the end of the fade.
    EXPECT_EQ(alone->GetFadeKind(), 0);
    EXPECT_TRUE(alone->mFlags & PlaybackController::ePauseAtFadeEnd);
    for (int i = 0; i < 3; ++i)
        ControllerFrame(0.25f);
    // The fade starts from the current contribution 0.5, not from 0. After three quarters of it
    // the value is 0.5 + 0.75 * 0.5 = 0.875.
    EXPECT_EQ(alone->GetEffectiveContribution(), 1.0f - 0.125f);
    ControllerFrame(0.25f);
    EXPECT_EQ(alone->GetEffectiveContribution(), 1.0f);
    EXPECT_TRUE(alone->mFlags & PlaybackController::ePaused);
    EXPECT_FALSE(alone->mFlags & PlaybackController::ePauseAtFadeEnd);
}

// A child fade is judged on the effective contribution: under a parent at 0.5 a fade in never
// reaches the target it took from its effective contribution.
TEST_F(PlaybackControllerTest, ChildFadeIsJudgedOnEffectiveContribution) {
    PlaybackController* parent = Make(10.0f);
    PlaybackController* child = Make(10.0f);
    parent->SetContribution(0.5f);
    child->SetParent(parent);
    // The child's own contribution is 1, and its parent's 0.5 multiplies it. This effective 0.5 is
    // what the fade in takes as its target.
    EXPECT_EQ(child->GetEffectiveContribution(), 0.5f);
    child->FadeIn(0, 1.0f);
    // Ten seconds pass for a one-second fade. The child's own contribution settles near 0.25,
    // which the parent halves to 0.125; that stays below the target 0.5, so the fading flag is
    // never cleared.
    for (int i = 0; i < 40; ++i)
        ControllerFrame(0.25f);
    EXPECT_TRUE(child->mFlags & PlaybackController::eFading);
    EXPECT_NEAR(child->GetContribution(), 0.25f, 1e-4f);
    EXPECT_NEAR(child->GetEffectiveContribution(), 0.125f, 1e-4f);
}

// Releasing the script hold ends what would never stop by itself (active, paused or looping), unless
// it fades out or drifts; otherwise only the hold bit changes.
TEST_F(PlaybackControllerTest, ScriptReleaseEndsControllersThatWouldNeverStop) {
    enum Setup { ePlay, ePause, eStill };
    const struct {
        const char* mpName;
        Setup mSetup;
        uint32_t mFlags;
        bool mbFadeOut;
        bool mbEnds;
    } cases[] = {
        {"looping", ePlay, PlaybackController::eLooping, false, true},
        {"paused", ePause, 0, false, true},
        {"playing, not looping", ePlay, 0, false, false},
        {"fading out", ePlay, PlaybackController::eLooping, true, false},
        {"drifting", ePlay, PlaybackController::eLooping | PlaybackController::eDrift, false, false},
        {"never started", eStill, PlaybackController::eLooping, false, false},
    };
    // The script's hold is taken and released through the type's operations. No pass runs in
    // between, so what changes after the release comes from the release itself.
    TypeDescription* description = GetTypeDescription<PlaybackController>();
    for (const auto& c : cases) {
        PlaybackController* controller = Make(10.0f, c.mFlags);
        // eStill falls through both branches and leaves the controller inactive, which is why its
        // looping flag does not lead to an end.
        if (c.mSetup == ePlay)
            controller->Play();
        else if (c.mSetup == ePause)
            controller->Pause();
        if (c.mbFadeOut)
            controller->FadeOut(0, 1.0f);
        PerformMetaOperation(controller, description, nullptr, eMetaOpScriptLock, nullptr);
        EXPECT_TRUE(controller->mFlags & PlaybackController::eScriptLocked) << c.mpName;
        // Read after the lock, so the comparison below covers all other flags and allows just the
        // hold bit to change.
        const uint32_t before = controller->mFlags;
        ConsoleCapture capture;
        PerformMetaOperation(controller, description, nullptr, eMetaOpScriptUnlock, nullptr);
        if (c.mbEnds) {
            EXPECT_TRUE(controller->mFlags & PlaybackController::eEnded) << c.mpName;
            EXPECT_FALSE(controller->mFlags & (PlaybackController::eActive | PlaybackController::ePaused)) << c.mpName;
            EXPECT_EQ(capture.Console().GetLevel(), kConsoleLevelNotice) << c.mpName;
        } else {
            EXPECT_EQ(controller->mFlags, before & ~PlaybackController::eScriptLocked) << c.mpName;
        }
    }
}

// Deleting a controller can let the last hold on an earlier one go: a further walk of the same pass
// deletes that one too.
TEST_F(PlaybackControllerTest, CascadedDeletionInOnePass) {
    // Created first, so it stands before its holder in the list, as new controllers go to the
    // back. The walk passes it while it is still held, and it loses its last reference only when
    // the holder is deleted behind it.
    PlaybackController* earlier = new PlaybackController();
    ++earlier->mRefCount;
    PlaybackController* holder = new PlaybackController();
    struct Hold {
        Ptr<PlaybackController> mpHeld;
    };
    auto* hold = new Hold{earlier};
    // Gives back the temporary reference, which leaves the pointer inside Hold as the only one.
    --earlier->mRefCount;
    // The deleter passed here runs when the holder goes. It destroys Hold, and with it the last
    // reference to the earlier controller.
    holder->LinkObjData(hold, nullptr, Symbol("hold"), [](void* object) { delete static_cast<Hold*>(object); });
    EXPECT_EQ(earlier->mRefCount, 1);
    EXPECT_EQ(PlaybackController::GetCount(), mBefore + 2);
    ControllerFrame(0.1f);
    EXPECT_EQ(PlaybackController::GetCount(), mBefore);
}

// A purge, a frame update or a kill of everything asked for from a callback inside a walk must not
// free the controller the walk goes to next; it makes the walk go again instead.
TEST_F(PlaybackControllerTest, PurgeFromACallbackInsideTheWalkWaitsForTheWalk) {
    const struct {
        const char* mpName;
        void (*mpCall)();
    } cases[] = {
        {"purge", [] { PlaybackController::PurgeUnreferenced(); }},
        {"update", [] { PlaybackController::UpdateAll(1.0f, 1.0f); }},
        {"kill all", [] { PlaybackController::KillAll(); }},
    };
    for (const auto& c : cases) {
        struct Releaser {
            PlaybackController* mpNext = nullptr;
            void (*mpCall)() = nullptr;
            // Lets go of both controllers first, so that the nested call finds them without
            // references while the outer walk still stands on one and is about to step to the
            // other.
            void OnStop(PlaybackController* self) {
                --mpNext->mRefCount;
                --self->mRefCount;
                mpCall();
            }
        } releaser;
        // These two are not made with Make: they are gone when the turn ends, and TearDown would
        // touch deleted controllers.
        PlaybackController* ending = new PlaybackController();
        ++ending->mRefCount;
        ending->SetLength(1.0f);
        PlaybackController* next = new PlaybackController();
        ++next->mRefCount;
        releaser.mpNext = next;
        releaser.mpCall = c.mpCall;
        ending->mStopCallbacks.Add(
            new MethodOptimizedImpl<Releaser, void(PlaybackController*)>(&releaser, &Releaser::OnStop));
        ending->Play();
        ControllerFrame(0.1f);
        // Overshoots the length 1 and marks the end. The stop callback waits for the following
        // pass, so the nested call is sure to come from inside a walk.
        ControllerFrame(2.0f);
        ASSERT_TRUE(ending->mFlags & PlaybackController::eEndReached) << c.mpName;
        ControllerFrame(0.1f); // the stop callback runs inside the walk
        // Waiting does not mean leaving it to a later frame: both controllers are gone when this
        // same pass returns.
        EXPECT_EQ(PlaybackController::GetCount(), mBefore) << c.mpName;
    }
}

TEST_F(PlaybackControllerTest, ActivationCallbacksSeeTheUpdatedFlags) {
    PlaybackController* controller = Make(10.0f);
    ControllerEventLog log;
    log.Watch(controller);
    // Traced against the expected string: Play gives "on" and the second Play nothing; Stop gives
    // "off" and SetActive(false) a second "off"; SetActiveIfChanged stays silent. Pause gives
    // "on", because a paused controller counts as active, and End gives "off,end" without a
    // "stop".
    controller->Play();
    controller->Play(); // already active in its hierarchy: no call
    controller->Stop();
    controller->SetActive(false); // every SetActive calls, changed or not
    controller->SetActiveIfChanged(false);
    controller->Pause();
    controller->End();
    EXPECT_EQ(log.Joined(), "on,off,off,on,off,end");
}

TEST_F(PlaybackControllerTest, KillRunsStopThenEnd) {
    PlaybackController* controller = Make(10.0f);
    ControllerEventLog log;
    log.Watch(controller);
    controller->Play();
    // Kill differs from End in running the stop callbacks as well.
    controller->Kill();
    EXPECT_EQ(log.Joined(), "on,stop,off,end");
    // Killing ends playback but deletes nothing: the test's reference is untouched, and the
    // controller stays valid while it is held.
    EXPECT_EQ(controller->mRefCount, 1);
    // The start that Play left pending ends with it.
    EXPECT_EQ(controller->mFlags & PlaybackController::eSkipNextStep, 0u);
    EXPECT_NE(controller->mFlags & PlaybackController::eEnded, 0u);
}

// A child follows its parent's activity, contribution and (when asked) time, is not advanced on its
// own, and detaches when the parent ends.
TEST_F(PlaybackControllerTest, ChildrenFollowTheirParentAndDetachAtItsEnd) {
    PlaybackController* parent = Make(10.0f);
    PlaybackController* first = Make(10.0f);
    PlaybackController* second = Make(10.0f);
    first->SetParent(parent);
    second->SetParent(parent);
    // A new child goes to the front, so the list runs from the youngest to the oldest.
    EXPECT_EQ(parent->GetFirstChild(), second);
    EXPECT_EQ(second->GetNextSibling(), first);
    // One reference is the test's, and each of the two children adds one.
    EXPECT_EQ(parent->mRefCount, 3);
    EXPECT_EQ(first->mRefCount, 2);  // the test and its older sibling's link
    EXPECT_EQ(second->mRefCount, 2); // the test and the parent's first-child link
    first->SyncTimeToParent();
    parent->SetContribution(0.5f);
    second->SetContribution(0.5f);
    // The two contributions multiply: 0.5 * 0.5 = 0.25. The mixers still see 0, as nothing in the
    // hierarchy is active yet.
    EXPECT_EQ(second->GetEffectiveContribution(), 0.25f);
    EXPECT_EQ(second->GetMixerContribution(), 0.0f);

    Start(parent);
    // With the parent already running, Play does not set the child's own active state; being
    // active in the hierarchy is enough.
    second->Play();
    EXPECT_FALSE(second->IsActive()) << "active through its parent, not by itself";
    EXPECT_TRUE(second->IsActiveInHierarchy());
    EXPECT_EQ(second->GetMixerContribution(), 0.25f);
    ControllerFrame(1.0f);
    EXPECT_EQ(parent->GetTime(), 1.0f);
    // The follower's driving time takes the parent's value while its own time stays at 0. Code
    // that wants the time to animate by has to ask for the driving time.
    EXPECT_EQ(first->GetDrivingTime(), 1.0f);
    EXPECT_EQ(first->GetTime(), 0.0f);
    EXPECT_EQ(second->GetDrivingTime(), 0.0f) << "not advanced on its own";

    Ptr<PlaybackController> root = second->GetRoot();
    EXPECT_EQ(root.Get(), parent);
    // The pointer from GetRoot is counted, 3 + 1 = 4, and has to be released before the counts are
    // checked again below.
    EXPECT_EQ(parent->mRefCount, 4);
    root.Release();

    // Ending the parent cuts every link, so the references held through links go as well and each
    // controller is left with the test's own. The second child's effective contribution is its own
    // 0.5 again.
    parent->End();
    EXPECT_EQ(parent->GetFirstChild(), nullptr);
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(parent->mRefCount, 1);
    EXPECT_EQ(first->mRefCount, 1);
    EXPECT_EQ(second->mRefCount, 1);
    EXPECT_EQ(second->GetEffectiveContribution(), 0.5f);
    // Its activity came from the parent alone, so it is lost with the link.
    EXPECT_FALSE(second->IsActiveInHierarchy());
    EXPECT_EQ(first->GetDrivingTime(), 0.0f) << "its own time again";
    EXPECT_EQ(parent->mEndCallbacks.Count(), 0);
}

// The root's time goes down through followers only, at every depth and across siblings; a
// non-follower stops it for its whole branch, and so does a follower already at that time.
TEST_F(PlaybackControllerTest, DrivingTimeReachesFollowersOnlyAtEveryDepth) {
    PlaybackController* root = Make(10.0f);
    struct Node {
        const char* mName;
        // A parent must stand earlier in the table, because the nodes are made in order and looked
        // up by index.
        int mParent; // index into nodes, -1 for the root
        bool mbFollows;
        float mExpected;
    };
    const Node nodes[] = {
        {"a", -1, true, 2.0f},  {"a1", 0, true, 2.0f},  {"a1x", 1, true, 2.0f}, {"a1y", 1, true, 2.0f},
        {"a2", 0, false, 0.0f}, {"a2x", 4, true, 0.0f}, {"b", -1, false, 0.0f}, {"b1", 6, true, 0.0f},
        {"c", -1, true, 2.0f},  {"c1", 8, true, 5.0f},  {"d", -1, true, 2.0f},
    };
    std::vector<PlaybackController*> made;
    for (const Node& n : nodes) {
        PlaybackController* c = Make(10.0f);
        c->SetName(Symbol(n.mName));
        c->SetParent(n.mParent < 0 ? root : made[size_t(n.mParent)]);
        if (n.mbFollows)
            c->SyncTimeToParent();
        made.push_back(c);
    }
    // The order of these two lines matters: setting "c" passes its time down to its follower "c1",
    // so 5.0 has to be written to "c1" afterwards.
    made[8]->SetDrivingTime(2.0f); // "c" already at the coming time: "c1" hears nothing
    made[9]->SetDrivingTime(5.0f);

    // The interesting rows are "a2x" and "b1": both follow, yet they stay at 0 because the parent
    // above each of them does not. "c1" keeps 5.0, as its parent's time does not change.
    root->SetTime(2.0f);
    for (size_t i = 0; i < std::size(nodes); ++i)
        EXPECT_EQ(made[i]->GetDrivingTime(), nodes[i].mExpected) << nodes[i].mName;
}

TEST_F(PlaybackControllerTest, ParentCannotBeItsOwnDescendant) {
    PlaybackController* a = Make(1.0f);
    PlaybackController* b = Make(1.0f);
    b->SetParent(a);
    ConsoleCapture capture;
    // Either call would close a loop in the hierarchy, through the child or directly onto itself.
    // Both are refused with one console line each, and the parent stays null.
    a->SetParent(b);
    a->SetParent(a);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(capture.Count(), 2u);
}

TEST_F(PlaybackControllerTest, GetRootCountsWhileHeld) {
    PlaybackController* root = Make(1.0f);
    PlaybackController* middle = Make(1.0f);
    PlaybackController* leaf = Make(1.0f);
    {
        Ptr<PlaybackController> self = root->GetRoot();
        // A controller without a parent is its own root, and the returned pointer still counts as
        // a reference.
        EXPECT_EQ(self.Get(), root);
        EXPECT_EQ(root->mRefCount, 2);
    }
    EXPECT_EQ(root->mRefCount, 1);
    middle->SetParent(root);
    leaf->SetParent(middle);
    // Taken after linking, so the references held by the hierarchy are part of the baseline.
    const int32_t rootCount = root->mRefCount;
    const int32_t middleCount = middle->mRefCount;
    {
        Ptr<PlaybackController> top = leaf->GetRoot();
        EXPECT_EQ(top.Get(), root);
        EXPECT_EQ(root->mRefCount, rootCount + 1);
        // The climb passes through the middle controller but leaves no reference on it.
        EXPECT_EQ(middle->mRefCount, middleCount);
    }
    EXPECT_EQ(root->mRefCount, rootCount);
    leaf->SetParent(nullptr);
    middle->SetParent(nullptr);
}

TEST_F(PlaybackControllerTest, LockedResourcesAreReleasedOnceEach) {
    std::vector<HandleObjectInfo*> records;
    for (int i = 0; i < 12; ++i)
        records.push_back(HandleObjectInfo::Create(String(("lock" + std::to_string(i)).c_str()),
                                                   GetTypeDescription<PlaybackController>(), nullptr));
    // Nobody references this controller, so the pass with step 0 further down deletes it.
    PlaybackController* controller = new PlaybackController();
    for (HandleObjectInfo* record : records)
        controller->AddLockedResource(record);
    // The same record is entered a second time. Entries are not merged: 12 + 1 = 13, and the
    // record's lock count is 2.
    controller->AddLockedResource(records[0]);
    EXPECT_EQ(controller->GetLockedResourceCount(), 13);
    EXPECT_EQ(records[0]->mLockCount, 2);
    EXPECT_EQ(records[5]->mLockCount, 1);
    EXPECT_EQ(records[5]->mHandleCount, 1);
    // Each entry gives back one lock, so the record entered twice goes from 2 to 0. The list can
    // be used again afterwards, as the next call shows.
    controller->ReleaseLockedResources();
    EXPECT_EQ(records[0]->mLockCount, 0);
    controller->AddLockedResource(records[3]);
    ControllerFrame(0.0f); // deleted: its locks go with it
    for (HandleObjectInfo* record : records) {
        EXPECT_EQ(record->mLockCount, 0);
        EXPECT_EQ(record->mHandleCount, 0);
    }
    // The records are down to no locks and no handles, so this clears them away before the next
    // test.
    HandleObjectInfo::DeleteUnreferenced();
}

// A copy keeps the plain values and nothing that binds it.
TEST_F(PlaybackControllerTest, CopyStartsUnheldAndUnbound) {
    PlaybackController* parent = Make(3.0f);
    // One flag that a copy must keep and one that it must drop, as the hold belongs to the source.
    PlaybackController* source = Make(2.0f, PlaybackController::eLooping | PlaybackController::eScriptLocked);
    source->SetParent(parent);
    source->SetTime(1.5f);
    source->SetPriority(7);
    source->SetName(Symbol("walk"));
    ControllerEventLog log;
    log.Watch(source);
    source->AddObjData(new int(3), Symbol("data"));
    TypeDescription* description = GetTypeDescription<PlaybackController>();
    PlaybackController* copy = static_cast<PlaybackController*>(description->New());
    // New hands back a finished controller. It is destroyed in place, so that CopyConstruct can
    // build the copy in the same memory without a second object there.
    copy->~PlaybackController();
    description->CopyConstruct(copy, source);
    EXPECT_EQ(copy->mRefCount, 0);
    // The copy enters itself in the global list as a controller of its own, at the back.
    EXPECT_EQ(PlaybackController::GetList().GetLast(), copy);
    EXPECT_EQ(copy->GetTime(), 1.5f);
    EXPECT_EQ(copy->GetPriority(), 7);
    EXPECT_EQ(copy->GetName(), Symbol("walk"));
    EXPECT_TRUE(copy->mFlags & PlaybackController::eLooping);
    EXPECT_FALSE(copy->mFlags & PlaybackController::eScriptLocked);
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(copy->GetObjDataCount(), 0);
    EXPECT_TRUE(copy->mEndCallbacks.IsEmpty());
    EXPECT_TRUE(copy->mActivationCallbacks.IsEmpty());
    // The source is still the parent's only child: the copy was not slipped in as a sibling.
    EXPECT_EQ(parent->GetFirstChild(), source);
    EXPECT_EQ(source->GetNextSibling(), nullptr);
    source->mFlags &= ~PlaybackController::eScriptLocked;
    // Nothing references the copy, so this pass deletes it and the count in TearDown comes out
    // even.
    ControllerFrame(0.0f);
}

// What reflection shows: the members in serialisation order, the name "Controller" whatever the
// controller's name, and callbacks equal by object and method.
TEST_F(PlaybackControllerTest, DescriptionMembersNameAndCallbackEquality) {
    TypeDescription* description = GetTypeDescription<PlaybackController>();
    EXPECT_STREQ(description->mpName, "PlaybackController");
    // The pointer type leads to the same description as the class itself.
    EXPECT_EQ(GetTypeDescription<PlaybackController*>(), description);
    const char* expected[] = {"mName",         "mRefCount",    "mLength", "mTime",  "mTimeScale",
                              "mContribution", "mAdditiveMix", "mFlags",  "mLoops", "mPriority"};
    std::vector<std::string> names;
    // The members form a linked list, and its order is what is being compared: moving an entry
    // fails the test even if none is missing.
    for (MemberDescription* m = description->mpFirstMember; m; m = m->mpNext)
        names.emplace_back(m->mpName);
    ASSERT_EQ(names.size(), std::size(expected));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], expected[i]);

    PlaybackController* controller = Make(1.0f);
    controller->SetName(Symbol("intro"));
    String name;
    PerformMetaOperation(controller, description, nullptr, eMetaOpGetObjectName, &name);
    EXPECT_EQ(name, String("Controller"));

    ControllerEventLog a, b;
    using Callback = ControllerEventLog::Callback;
    // Equality looks at the bound object and the method, not at the callback's own address: two
    // separate callbacks on the same pair are equal, and changing either half makes them differ.
    const Callback aStop(&a, &ControllerEventLog::OnStop);
    const Callback aStopAgain(&a, &ControllerEventLog::OnStop);
    const Callback bStop(&b, &ControllerEventLog::OnStop);
    const Callback aEnd(&a, &ControllerEventLog::OnEnd);
    EXPECT_TRUE(aStop.IsEqual(&aStopAgain));
    EXPECT_FALSE(aStop.IsEqual(&bStop));
    EXPECT_FALSE(aStop.IsEqual(&aEnd));
    EXPECT_EQ(aStop.GetArgDescription(), description);
    // A callback bound by reference hears the same call.
    struct ByReference {
        int mCalls = 0;
        void On(PlaybackController&) { ++mCalls; }
    } byReference;
    // The list passes a pointer, while this method takes a reference. End has to run before the
    // local receiver goes out of scope.
    controller->mEndCallbacks.Add(
        new MethodOptimizedImpl<ByReference, void(PlaybackController&)>(&byReference, &ByReference::On));
    controller->End();
    EXPECT_EQ(byReference.mCalls, 1);
}

// Contribution and priority changes reach the mixer entries only when they change.
TEST_F(PlaybackControllerTest, MixerEntriesHearRealChangesOnly) {
    struct Entry final : ControllerMixerEntry {
        std::vector<std::string> mHeard;
        void OnContributionChanged(float o, float n) override {
            mHeard.push_back("contribution " + std::to_string(o) + ">" + std::to_string(n));
        }
        void OnAdditiveMixChanged(float, float n) override { mHeard.push_back("additive " + std::to_string(n)); }
        void OnPriorityChanged() override { mHeard.push_back("priority"); }
    } entry;
    PlaybackController* controller = Make(1.0f);
    controller->AddMixerEntry(&entry);
    // Traced: nothing is heard here; Play then lifts the mixers' value from 0 to 0.5. The repeated
    // contribution, priority and additive mix stay silent, and Stop takes the value back to 0.
    // That makes four events, and the priority set after the removal is not among them.
    controller->SetContribution(0.5f); // not active: the mixers see 0 still
    controller->Play();
    controller->SetContribution(0.5f);
    controller->SetPriority(3);
    controller->SetPriority(3);
    controller->SetAdditiveMix(0.5f);
    controller->SetAdditiveMix(0.5f);
    controller->Stop();
    // The entry is a local and the controller lives on until TearDown, so it has to be taken out
    // before the test returns.
    controller->RemoveMixerEntry(&entry);
    controller->SetPriority(4);
    ASSERT_EQ(entry.mHeard.size(), 4u);
    EXPECT_EQ(entry.mHeard[0], "contribution 0.000000>0.500000");
    EXPECT_EQ(entry.mHeard[1], "priority");
    EXPECT_EQ(entry.mHeard[2], "additive 0.500000");
    EXPECT_EQ(entry.mHeard[3], "contribution 0.500000>0.000000");
}

// ---- The seams, on the running engine -------------------------------------------------------------

class PlaybackControllerSeamTest : public SceneTest {
protected:
    // Unlike Make above, this does not record the controller. The caller has to drop the reference
    // itself, in the test or in a callback.
    PlaybackController* MakeHeld(float length) {
        auto* c = new PlaybackController();
        ++c->mRefCount;
        c->SetLength(length);
        return c;
    }
    // Goes through Lua's own tostring, so a global that was never set gives "nil" instead of a
    // null string. The text is copied before the pop, because Lua may free it once it is off the
    // stack.
    static std::string SeamGlobal(const char* name) {
        lua_State* state = GetScriptState();
        lua_getglobal(state, "tostring");
        lua_getglobal(state, name);
        lua_call(state, 1, 1);
        std::string text = lua_tostring(state, -1);
        lua_pop(state, 1);
        return text;
    }
};

// The frame loop advances the controller; its stop at the end wakes the script sleeping on it (here
// it pauses at its end and never ends), and the script's hold goes with the wake.
TEST_F(PlaybackControllerSeamTest, SleepingScriptWakesAtItsControllersEnd) {
    const int32_t before = PlaybackController::GetCount();
    // The thread stops at Yield, so seamDone can become true only when something resumes it.
    ExecuteScriptString(String("seamThread = ThreadStart(function() Yield(); seamDone = true end)"));
    ScriptObject* thread = ScriptObjectRecordOf("seamThread");
    ASSERT_NE(thread, nullptr);
    PlaybackController* controller = new PlaybackController();
    controller->SetLength(0.25f);
    controller->mFlags |= PlaybackController::ePauseAtEnd;
    ControllerEventLog log;
    log.Watch(controller);
    controller->Play();
    // The test holds no reference, so this has to come before the first frame, whose pass would
    // otherwise delete the controller. The sleep supplies the single reference and a second stop
    // callback beside the log's.
    thread->SleepUntilControllerDone(controller);
    EXPECT_EQ(controller->mRefCount, 1);
    EXPECT_EQ(controller->mStopCallbacks.Count(), 2);
    bool woke = false;
    for (int frame = 0; frame < 200 && !woke; ++frame) {
        // Noted before the frame runs. If the controller had already stopped and this frame still
        // does not wake the script, the wake was missed; a wake without a recorded stop came too
        // early.
        const bool stopped = log.Joined().find("stop") != std::string::npos;
        Frame();
        woke = SeamGlobal("seamDone") == "true";
        if (woke) {
            EXPECT_NE(log.Joined().find("stop"), std::string::npos) << "woke before the controller stopped";
        } else {
            EXPECT_FALSE(stopped) << "stopped without waking the script";
        }
    }
    EXPECT_TRUE(woke);
    EXPECT_EQ(log.Joined(), "on,stop");
    // One further frame gives the pass a chance to delete the controller, now that the sleeping
    // script no longer holds it.
    Frame();
    EXPECT_EQ(PlaybackController::GetCount(), before) << "the script's hold went with the wake";
}

// The root's scene scales its time; a scene at time scale 0 stops it, which the scripts' seam reports.
TEST_F(PlaybackControllerSeamTest, SceneTimeScaleScalesAndStopsTheHierarchy) {
    Scene* scene = new Scene();
    PlaybackController* root = MakeHeld(10.0f);
    PlaybackController* child = MakeHeld(10.0f);
    child->SetParent(root);
    // Setting the scene on a child gives it to the root, and asking any member of the hierarchy
    // returns the root's scene.
    child->SetScene(scene);
    EXPECT_EQ(root->GetScene(), scene);
    EXPECT_EQ(child->GetScene(), scene);
    EXPECT_FALSE(AnimationServices::Get().IsControllerTimeStopped(child));
    scene->SetTimeScale(2.0f);
    EXPECT_TRUE(root->mFlags & PlaybackController::eTimeJumped);
    EXPECT_EQ(root->GetEffectiveTimeScale(), 2.0f);
    EXPECT_EQ(child->GetEffectiveTimeScale(), 1.0f) << "its own scene, and it has none";
    root->Play();
    // Spends the pass that skips its step, so the next one counts: 0.25 * 2 = 0.5.
    PlaybackController::UpdateAll(0.01f, 0.01f);
    PlaybackController::UpdateAll(0.25f, 0.25f);
    EXPECT_EQ(root->GetTime(), 0.5f);
    scene->SetTimeScale(0.0f);
    // Asked about the child, the answer comes from the root's scene.
    EXPECT_TRUE(AnimationServices::Get().IsControllerTimeStopped(child));
    PlaybackController::UpdateAll(0.25f, 0.25f);
    EXPECT_EQ(root->GetTime(), 0.5f);
    root->mFlags |= PlaybackController::eTimeSyncDisabled; // real steps, time held at 0
    PlaybackController::UpdateAll(0.25f, 0.25f);
    EXPECT_EQ(root->GetTime(), 0.0f);
    delete scene;
    EXPECT_EQ(child->GetScene(), nullptr) << "a weak pointer";
    EXPECT_FALSE(AnimationServices::Get().IsControllerTimeStopped(child));
    // The links go first, so that dropping the test's references leaves both counts at 0 for a
    // later purge.
    child->SetParent(nullptr);
    --root->mRefCount;
    --child->mRefCount;
}

TEST_F(PlaybackControllerSeamTest, StartUpRegistersTheControllerDescription) {
    bool found = false;
    for (TypeDescription* d = TypeRegistry::GetFirst(); d && !found; d = d->mpNext)
        found = d->mpName && std::string(d->mpName) == "PlaybackController";
    EXPECT_TRUE(found);
}

TEST_F(PlaybackControllerSeamTest, ResumeMarksEveryRootAsRescaled) {
    PlaybackController* root = MakeHeld(1.0f);
    PlaybackController* child = MakeHeld(1.0f);
    child->SetParent(root);
    // A full round of suspend, one second of clock time and resume. The resume marks the root
    // alone, and the child must stay unmarked.
    GameEngine::SetSuspended(true);
    Advance(1.0);
    GameEngine::SetSuspended(false);
    EXPECT_TRUE(root->mFlags & PlaybackController::eTimeJumped);
    EXPECT_FALSE(child->mFlags & PlaybackController::eTimeJumped);
    child->SetParent(nullptr);
    --root->mRefCount;
    --child->mRefCount;
}

// Shutdown kills every controller (stop, then end) and purges those nobody holds any more.
TEST_F(PlaybackControllerSeamTest, ShutdownKillsAndPurges) {
    const int32_t before = PlaybackController::GetCount();
    struct LetGo {
        std::string mEvents;
        // Drops the test's reference in the middle of the kill. The controller has to survive
        // until its end callbacks have run, which the joined "stop,end" proves.
        void OnStop(PlaybackController* c) {
            mEvents += "stop,";
            --c->mRefCount;
        }
        void OnEnd(PlaybackController*) { mEvents += "end"; }
    } letGo;
    PlaybackController* held = MakeHeld(10.0f);
    held->Play();
    held->mStopCallbacks.Add(new MethodOptimizedImpl<LetGo, void(PlaybackController*)>(&letGo, &LetGo::OnStop));
    held->mEndCallbacks.Add(new MethodOptimizedImpl<LetGo, void(PlaybackController*)>(&letGo, &LetGo::OnEnd));
    // A second controller that nobody references or plays, so the purge at shutdown has one to
    // remove as well.
    new PlaybackController();
    GameEngine::Shutdown();
    EXPECT_EQ(letGo.mEvents, "stop,end");
    EXPECT_EQ(PlaybackController::GetCount(), before);
}

// A stop callback that starts new playback during the kill (as a woken script thread does when it
// plays the next sound) gets that playback killed too: nothing started meanwhile stays playing.
TEST_F(PlaybackControllerSeamTest, KillAllKillsPlaybackStartedDuringTheKill) {
    const int32_t before = PlaybackController::GetCount();
    struct Restarter {
        PlaybackController* mpStarted = nullptr;
        int32_t mEnds = 0;
        // Starts the new playback once; the early return keeps a further stop from starting
        // another and the kill from going on without end.
        void OnStop(PlaybackController* c) {
            --c->mRefCount;
            if (mpStarted)
                return;
            mpStarted = new PlaybackController();
            ++mpStarted->mRefCount;
            mpStarted->SetLength(5.0f);
            mpStarted->Play();
            mpStarted->mEndCallbacks.Add(
                new MethodOptimizedImpl<Restarter, void(PlaybackController*)>(this, &Restarter::OnEnd));
        }
        // Gives back the reference taken in OnStop, so the new controller can be purged in the
        // same KillAll.
        void OnEnd(PlaybackController* c) {
            ++mEnds;
            --c->mRefCount;
        }
    } restarter;
    PlaybackController* held = MakeHeld(10.0f);
    held->Play();
    held->mStopCallbacks.Add(
        new MethodOptimizedImpl<Restarter, void(PlaybackController*)>(&restarter, &Restarter::OnStop));
    PlaybackController::KillAll();
    // The controller behind this pointer is already deleted. The check shows only that one was
    // started, and the pointer must not be followed.
    ASSERT_NE(restarter.mpStarted, nullptr);
    EXPECT_EQ(restarter.mEnds, 1) << "the playback started by the stop callback was ended";
    EXPECT_EQ(PlaybackController::GetCount(), before);
}

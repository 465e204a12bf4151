// The walk animator on agents of the walking fixture: the forward animation driven by the node's
// real motion (fades, ratio, clamp, snapping), pinning, suspension and the motion reference, the
// listeners (destruction tells them null), the hidden state and the set-up's defaults.
#include "walk/WalkAgentFixture.h"

#include "animation/AnimationManager.h"
#include "chore/WalkAnimatorServices.h"

#include <string>

namespace {

// Hears every forward-animation change.
class RecordingListener final : public WalkAnimator::ForwardListener {
public:
    void OnForwardAnimationChanged(Animation* animation) override { mSeen.push_back(animation); }
    std::vector<Animation*> mSeen;
};

} // namespace

class WalkAnimatorTest : public WalkAgentTest {
protected:
    void SetUp() override {
        WalkAgentTest::SetUp();
        mAgent = AddDefaultWalker();
        ASSERT_NE(mAgent, nullptr);
        mWalk = WalkAnimator::GetForAgent(mAgent);
        ASSERT_NE(mWalk, nullptr);
    }

    // Moves the node by hand by (dx, 0, dz) per frame for the frames given.
    void Nudge(float dz, int32_t frames, float dx = 0.0f) {
        for (int32_t i = 0; i < frames; ++i) {
            Node* node = mAgent->GetNode();
            node->mLocalXform.mTrans = node->mLocalXform.mTrans + Vector3{dx, 0.0f, dz};
            node->Invalidate();
            Frame();
        }
    }

    PlaybackController* Forward() const { return mWalk->GetForwardController(); }

    Agent* mAgent = nullptr;
    WalkAnimator* mWalk = nullptr;
};

// Absent keys: turn dampen 12.5, fades 0.25 s, idle force start -1; the forward controller sits
// inactive at time 0 at the walk priority with contribution 0.
TEST_F(WalkAnimatorTest, SetUpTakesTheDefaultsAndTheForwardAnimation) {
    EXPECT_EQ(mWalk->GetTurnDampen(), 12.5f);
    EXPECT_EQ(mWalk->GetFadeInTime(), 0.25f);
    EXPECT_EQ(mWalk->GetFadeOutTime(), 0.25f);
    EXPECT_EQ(mWalk->mIdleForceStart, -1.0f);
    ASSERT_NE(mWalk->GetForwardAnimation(), nullptr);
    ASSERT_NE(mWalk->GetForwardMotionValue(), nullptr);
    ASSERT_NE(Forward(), nullptr);
    EXPECT_EQ(Forward()->GetPriority(), -599);
    EXPECT_EQ(Forward()->GetContribution(), 0.0f);
    EXPECT_FALSE(Forward()->IsActive());
    EXPECT_EQ(Forward()->GetName(), Symbol("walk.anm"));
    Frames(10);
    EXPECT_FALSE(Forward()->IsActive()) << "standing still";
    EXPECT_EQ(Forward()->GetTime(), 0.0f);
    Agent* plain = AddWalker("Plain", WalkerClass("plain.prop", {eModulePathTo}), Vector3());
    EXPECT_EQ(WalkAnimator::GetForAgent(plain), nullptr);
}

// Moving at v units per second along z drives the walk at v / (its speed 1) and fades it in over
// 0.25 s; standing fades it out over 0.25 s, then stops it at time 0.
TEST_F(WalkAnimatorTest, MotionDrivesTheForwardAnimation) {
    struct Case {
        float mSpeed; // units per second along the agent's z
        float mRatio; // expected animation seconds per second
    };
    for (const Case& each : {Case{0.5f, 0.5f}, Case{2.0f, 2.0f}, Case{-1.0f, -1.0f}}) {
        Forward()->SetTime(0.0f);
        Nudge(each.mSpeed * kStep, 1);
        EXPECT_TRUE(Forward()->IsActive()) << each.mSpeed;
        // The fixture's clock counts whole milliseconds: steps are 16 or 17 ms.
        EXPECT_NEAR(Forward()->GetContribution(), kStep / 0.25f, 0.005f) << each.mSpeed;
        const float t0 = Forward()->GetTime();
        Nudge(each.mSpeed * kStep, 6);
        float expected = t0 + each.mRatio * 6.0f * kStep;
        expected -= std::floor(expected);
        EXPECT_NEAR(Forward()->GetTime(), expected, 0.01f) << each.mSpeed;
        Nudge(each.mSpeed * kStep, 20);
        EXPECT_EQ(Forward()->GetContribution(), 1.0f) << each.mSpeed;
        Frames(7);
        EXPECT_NEAR(Forward()->GetContribution(), 1.0f - 7.0f * kStep / 0.25f, 0.02f) << each.mSpeed;
        Frames(20);
        EXPECT_EQ(Forward()->GetContribution(), 0.0f) << each.mSpeed;
        EXPECT_FALSE(Forward()->IsActive()) << each.mSpeed;
        EXPECT_EQ(Forward()->GetTime(), 0.0f) << each.mSpeed;
    }
}

// Without blending the walk snaps in and out; the clamp lifts a backward ratio; a walk without
// forward motion plays at normal speed; a fade time of 0 snaps.
TEST_F(WalkAnimatorTest, SwitchesChangeHowTheWalkFollows) {
    WriteKey(mAgent, "Walk Animation - Blend Animations", false);
    Nudge(0.5f * kStep, 1);
    EXPECT_EQ(Forward()->GetContribution(), 1.0f);
    Frame();
    EXPECT_EQ(Forward()->GetContribution(), 0.0f);
    Frame();
    EXPECT_FALSE(Forward()->IsActive());

    WriteKey(mAgent, "Walk Animation - Blend Animations", true);
    WriteKey(mAgent, "Walk Animation - Fade In Time", 0.0f);
    WriteKey(mAgent, "Use Forward Scale Min Clamp", true);
    WriteKey(mAgent, "Forward Scale Min Clamp", 0.5f);
    Nudge(-1.0f * kStep, 1);
    EXPECT_EQ(Forward()->GetContribution(), 1.0f) << "a fade time of 0 snaps";
    const float t0 = Forward()->GetTime();
    Nudge(-1.0f * kStep, 3);
    EXPECT_NEAR(Forward()->GetTime(), t0 + 0.5f * 3.0f * kStep, 2e-3f) << "backward lifted to the clamp";

    AddWalkAnimation("still.anm", 0.0f);
    WriteKey(mAgent, "Walk Animation - Forward", Pair("still.anm"));
    Nudge(0.0f, 1, 0.5f * kStep);
    const float s0 = Forward()->GetTime();
    Nudge(0.0f, 3, 0.5f * kStep);
    EXPECT_NEAR(Forward()->GetTime(), s0 + 3.0f * kStep, 2e-3f) << "no finite ratio: normal speed";
}

// Pinning makes the forward controller active at full weight and puts everything back after.
TEST_F(WalkAnimatorTest, PinningRestores) {
    Nudge(kStep, 2);
    const float contribution = Forward()->GetContribution();
    ASSERT_GT(contribution, 0.0f);
    ASSERT_LT(contribution, 1.0f);
    const uint32_t flags = Forward()->mFlags & (PlaybackController::eActive | PlaybackController::ePaused);
    mWalk->PinForwardController(true);
    EXPECT_EQ(Forward()->GetContribution(), 1.0f);
    EXPECT_TRUE(Forward()->IsActive());
    mWalk->PinForwardController(false);
    EXPECT_EQ(Forward()->GetContribution(), contribution);
    EXPECT_EQ(Forward()->mFlags & (PlaybackController::eActive | PlaybackController::ePaused), flags);

    Frames(30); // faded out and stopped
    ASSERT_FALSE(Forward()->IsActive());
    mWalk->PinForwardController(true);
    EXPECT_TRUE(Forward()->IsActive());
    mWalk->PinForwardController(false);
    EXPECT_FALSE(Forward()->IsActive());
    EXPECT_EQ(Forward()->GetContribution(), 0.0f);
}

// A suspended frame counts as standing still and stops a fading walk at once; a reset motion
// reference counts the jump made since as no movement. Both through the chores' seam.
TEST_F(WalkAnimatorTest, SuspensionAndTheMotionReference) {
    Nudge(kStep, 20);
    ASSERT_EQ(Forward()->GetContribution(), 1.0f);
    WalkAnimatorServices::Get().SuspendForFrame(mAgent);
    EXPECT_TRUE(mWalk->IsSuspended());
    Nudge(kStep, 1);
    EXPECT_FALSE(mWalk->IsSuspended()) << "cleared by the update";
    EXPECT_EQ(Forward()->GetContribution(), 1.0f) << "suspended: not moving, nothing faded";
    EXPECT_FALSE(Forward()->IsActive()) << "stopped at once";
    EXPECT_EQ(Forward()->GetTime(), 0.0f);

    Node* node = mAgent->GetNode();
    node->mLocalXform.mTrans = node->mLocalXform.mTrans + Vector3{0.0f, 0.0f, 2.0f};
    node->Invalidate();
    WalkAnimatorServices::Get().ResetMotionReference(mAgent);
    Frame();
    EXPECT_FALSE(Forward()->IsActive()) << "the jump is no walk";
    EXPECT_EQ(mWalk->mPrevPos, Position(mAgent));
}

// Listeners hear every change of the forward animation, null when it cannot load (a console line)
// and null when the walk animator dies; the same resource again changes nothing.
TEST_F(WalkAnimatorTest, ListenersHearChangesAndTheEnd) {
    RecordingListener listener;
    mWalk->AddForwardListener(&listener);
    Animation* first = mWalk->GetForwardAnimation();
    PlaybackController* controller = Forward();
    WriteKey(mAgent, "Walk Animation - Forward", Pair("walk.anm"));
    EXPECT_TRUE(listener.mSeen.empty()) << "the same resource";
    EXPECT_EQ(Forward(), controller);

    Animation* fast = AddWalkAnimation("fast.anm", 2.0f);
    WriteKey(mAgent, "Walk Animation - Forward", Pair("fast.anm"));
    ASSERT_EQ(listener.mSeen.size(), 1u);
    EXPECT_EQ(listener.mSeen[0], fast);
    EXPECT_NE(listener.mSeen[0], first);

    WriteKey(mAgent, "Walk Animation - Forward", Pair("missing.anm"));
    ASSERT_EQ(listener.mSeen.size(), 2u);
    EXPECT_EQ(listener.mSeen[1], nullptr);
    EXPECT_EQ(Forward(), nullptr);

    WriteKey(mAgent, "Walk Animation - Forward", Pair("walk.anm"));
    ASSERT_EQ(listener.mSeen.size(), 3u);
    RemoveModule<WalkAnimator>(mAgent);
    ASSERT_EQ(listener.mSeen.size(), 4u);
    EXPECT_EQ(listener.mSeen[3], nullptr);
    // The listener left the list with the walk animator: its own end touches nothing.
}

// A path mover drops the forward animation and its clock when the walk animator goes.
TEST_F(WalkAnimatorTest, APathMoverLetsTheForwardAnimationGoWithTheWalkAnimator) {
    PathMover* mover = PathMover::GetForAgent(mAgent, true);
    mover->SetAgent(mAgent);
    ASSERT_NE(mover->GetForwardVelocityController(), nullptr);
    EXPECT_EQ(mWalk->GetForwardListenerCount(), 1);
    RemoveModule<WalkAnimator>(mAgent);
    EXPECT_EQ(mover->GetForwardVelocityController(), nullptr);
    ASSERT_NE(mover->WalkTo(Vector3{-2.0f, 0.0f, 3.0f}), nullptr);
    Frames(30);
    EXPECT_EQ(mover->mSpeed, 1.0f);
}

// Hiding stops the idles and hides the shadow; a forward key set while hidden only clears; showing
// runs every callback again.
TEST_F(WalkAnimatorTest, HiddenAgentsRebuildWhenShown) {
    Agent* shadow = AddWalker("Walker_shadow", WalkerClass("shadow.prop", {}, nullptr), Vector3());
    mAgent->SetHidden(true);
    EXPECT_TRUE(shadow->IsHidden());
    AddWalkAnimation("fast.anm", 2.0f);
    WriteKey(mAgent, "Walk Animation - Forward", Pair("fast.anm"));
    EXPECT_EQ(Forward(), nullptr) << "nothing made while hidden";
    mAgent->SetHidden(false);
    EXPECT_FALSE(shadow->IsHidden());
    ASSERT_NE(Forward(), nullptr);
    EXPECT_EQ(Forward()->GetName(), Symbol("fast.anm"));
}

// The velocity for scripts: the forward motion at full weight times "Walk Speed Scale", with the
// controller left as it was.
TEST_F(WalkAnimatorTest, ForwardVelocityForScripts) {
    WriteKey(mAgent, "Walk Speed Scale", 3.0f);
    const Vector3 velocity = mWalk->GetForwardAnimVelocity();
    EXPECT_NEAR(velocity.z, 3.0f, 1e-5f);
    EXPECT_FALSE(Forward()->IsActive());
    EXPECT_EQ(Forward()->GetContribution(), 0.0f);
}

// The priority settings shared with path movers.
TEST_F(WalkAnimatorTest, PrioritiesVer2) {
    WalkAnimator::UseCurrentPriorities();
    EXPECT_EQ(WalkAnimator::GetWalkPriority(), -599);
    EXPECT_EQ(WalkAnimator::GetUseCurrentPrioritiesBits(), 3u);
    WalkAnimator::UsePrioritiesVer2();
    EXPECT_EQ(WalkAnimator::GetWalkPriority(), -549);
    EXPECT_EQ(WalkAnimator::GetEyePriority(), -548);
    WalkAnimator::ResetPriorities();
}

// The description answers the preload operation by passing the priority to its slots (a request
// this platform declines) and reports success; a null object fails.
TEST_F(WalkAnimatorTest, PreloadOperationAsksTheSlots) {
    TypeDescription* description = GetTypeDescription<WalkAnimator>();
    ASSERT_NE(description->GetOperation(eMetaOpReportHandles), nullptr);
    float priority = 2.0f;
    EXPECT_EQ(PerformMetaOperation(mWalk, description, nullptr, eMetaOpReportHandles, &priority), eOpDone);
    EXPECT_EQ(PerformMetaOperation(mWalk, description, nullptr, eMetaOpReportHandles, nullptr), eOpDone);
    EXPECT_EQ(description->GetOperation(eMetaOpReportHandles)(nullptr, description, nullptr, &priority), eOpFailed);
    EXPECT_TRUE(mWalk->GetForwardSlot().IsValid()) << "a preload leaves the slots as they were";
}

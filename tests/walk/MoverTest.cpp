// The agent's mover on the walking fixture: the relative layer as a velocity in the agent's axes
// (skipped under a paused root, counted with both time scales, never in an immediate update), the
// overlay over the base, re-basing on a node moved by hand, and no invalidation at rest.
#include "walk/WalkAgentFixture.h"

#include "animation/AnimationManager.h"
#include "animation/AnimationMixer.h"
#include "animation/KeyframedValue.h"
#include "core/FrameClock.h"

#include <cmath>
#include <string>

namespace {

class CountingListener final : public NodeListener {
public:
    void NodeInvalidated() override { ++mCount; }
    int32_t mCount = 0;
};

// An animation of one value; the cache owns it.
Animation* CachedAnimation(AnimationValueInterfaceBase* value) {
    static int32_t sCount = 0;
    auto* animation = new Animation();
    const std::string file = "mover" + std::to_string(sCount++) + ".anm";
    ObjectCache::Get()
        ->AddObject(String(file.c_str()), animation, GetTypeDescription<Animation>())
        ->SetNonPurgable(true);
    animation->mLength = 1.0f;
    animation->AddValue(value);
    return animation;
}

// A constant mover value of that name: translation t, optionally flagged for the overlay.
Animation* MakeMoverAnimation(const Symbol& name, const Vector3& t, bool overlay = false) {
    auto* value = new SingleValue<Transform>(name);
    value->mValue.mTrans = t;
    value->SetValueKind(4);
    if (overlay)
        value->mFlags |= kAnimValueTransientTarget;
    return CachedAnimation(value);
}

} // namespace

class MoverTest : public WalkAgentTest {
protected:
    void SetUp() override {
        WalkAgentTest::SetUp();
        mAgent = AddWalker("Box", WalkerClass("box.prop", {}, nullptr), Vector3{0.0f, 0.0f, 0.0f});
        ASSERT_NE(mAgent, nullptr);
    }
    // Plays the animation on the agent under a new looping controller.
    Ptr<PlaybackController> Play(Animation* animation) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(1.0f);
        controller->mFlags |= PlaybackController::eLooping;
        AnimationManager::GetForAgent(mAgent, true)
            ->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
        controller->Play();
        return controller;
    }

    Node* NodeOf() const { return mAgent->GetNode(); }

    Agent* mAgent = nullptr;
};

// "relativeNode" is a velocity in the agent's own axes, integrated over the step.
TEST_F(MoverTest, TheRelativeLayerMovesInTheAgentsAxes) {
    Quaternion::SetEuler(NodeOf()->mLocalXform.mRot, 0.0f, 1.5707964f, 0.0f); // +z turned to +x
    NodeOf()->Invalidate();
    Ptr<PlaybackController> controller = Play(MakeMoverAnimation(Animation::GetRelativeNodeName(), Vector3{0, 0, 2}));
    Mover* mover = Mover::GetForAgent(mAgent, false);
    ASSERT_NE(mover, nullptr);
    ASSERT_NE(mover->GetRelativeLayer(), nullptr);
    EXPECT_TRUE(mover->GetRelativeLayer()->mFlags & kAnimValueSkipPausedRoots);
    Frames(60);
    EXPECT_NEAR(NodeOf()->mLocalXform.mTrans.x, 2.0f, 0.05f);
    EXPECT_NEAR(NodeOf()->mLocalXform.mTrans.z, 0.0f, 1e-4f);

    // Under a paused root the value is skipped; an immediate update never adds relative motion.
    controller->Pause();
    const Vector3 before = NodeOf()->mLocalXform.mTrans;
    Frames(10);
    EXPECT_NEAR(Length(NodeOf()->mLocalXform.mTrans - before), 0.0f, 1e-6f);
    controller->Play();
    Frames(1);
    const Vector3 after = NodeOf()->mLocalXform.mTrans;
    mover->Update(0.0f);
    EXPECT_EQ(NodeOf()->mLocalXform.mTrans.x, after.x);
}

// The global time scale counts twice (the frame step holds it once); a scene scale of 0 stops.
TEST_F(MoverTest, TimeScalesScaleTheRelativeMotion) {
    Ptr<PlaybackController> controller = Play(MakeMoverAnimation(Animation::GetRelativeNodeName(), Vector3{0, 0, 1}));
    FrameClock::SetTimeScale(0.5f);
    Frames(120); // two seconds of real time
    EXPECT_NEAR(NodeOf()->mLocalXform.mTrans.z, 0.5f, 0.02f) << "0.25 of the velocity per second";
    FrameClock::SetTimeScale(1.0f);
    mScene->SetTimeScale(0.0f);
    const float z = NodeOf()->mLocalXform.mTrans.z;
    Frames(30);
    EXPECT_EQ(NodeOf()->mLocalXform.mTrans.z, z);
    mScene->SetTimeScale(1.0f);
}

// A keyed "absoluteNode" value places the node at its controller's time; a stopped controller
// contributes nothing and the node keeps what was written; the controller's end takes its values
// and its registration out of the mover.
TEST_F(MoverTest, TheAbsoluteLayerFollowsItsController) {
    auto* dolly = new KeyframedValue<Transform>(Animation::GetAbsoluteNodeName());
    dolly->SetValueKind(eValueKindMoverTransform);
    dolly->AddKey(0.0f, Transform{Quaternion(), Vector3{0.0f, 0.0f, 0.0f}});
    dolly->AddKey(1.0f, Transform{Quaternion(), Vector3{10.0f, 0.0f, 0.0f}});
    Animation* animation = CachedAnimation(dolly);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(1.0f);
    controller->mFlags |= PlaybackController::eNotAdvanced;
    AnimationManager::GetForAgent(mAgent, true)->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
    Mover* mover = Mover::GetForAgent(mAgent, false);
    ASSERT_NE(mover, nullptr);
    ASSERT_NE(mover->GetAbsoluteLayer(), nullptr);
    EXPECT_EQ(mover->GetAbsoluteLayer()->GetEntryCount(), 1);
    controller->Play();
    controller->SetTime(0.5f);
    Frame();
    EXPECT_NEAR(NodeOf()->mLocalXform.mTrans.x, 5.0f, 1e-4f);

    controller->Stop();
    Frame();
    EXPECT_NEAR(NodeOf()->mLocalXform.mTrans.x, 5.0f, 1e-4f);
    controller->Kill();
    EXPECT_EQ(mover->GetAbsoluteLayer()->GetEntryCount(), 0);
    EXPECT_EQ(mover->GetControllerCount(), 0);
}

// The mover takes only "absoluteNode" Transform values, the transient ones into its overlay; a
// controller is registered once.
TEST_F(MoverTest, MoverSortsItsValues) {
    Mover* mover = Mover::GetForAgent(mAgent, true);
    ASSERT_NE(mover, nullptr);
    mover->SetAgent(mAgent);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(1.0f);
    mover->AddController(controller);
    mover->AddController(controller);
    EXPECT_EQ(controller->mEndCallbacks.Count(), 1);
    SingleValue<float> wrongType(Animation::GetAbsoluteNodeName(), 1.0f);
    SingleValue<Transform> wrongName(Animation::GetRelativeNodeName());
    SingleValue<Transform> plain(Animation::GetAbsoluteNodeName());
    SingleValue<Transform> overlay(Animation::GetAbsoluteNodeName());
    overlay.mFlags |= kAnimValueTransientTarget;
    for (AnimationValueInterfaceBase* value :
         std::initializer_list<AnimationValueInterfaceBase*>{&wrongType, &wrongName, &plain, &overlay})
        mover->AddValue(controller, value);
    ASSERT_NE(mover->GetAbsoluteLayer(), nullptr);
    EXPECT_EQ(mover->GetAbsoluteLayer()->GetEntryCount(), 1);
    EXPECT_EQ(mover->GetOverlayLayer()->GetEntryCount(), 1);
    controller->Kill();
    EXPECT_EQ(mover->GetAbsoluteLayer()->GetEntryCount() + mover->GetOverlayLayer()->GetEntryCount(), 0);
}

// The overlay is laid over a copy of the base: when it ends the node returns to the base.
TEST_F(MoverTest, AnOverlayLeavesTheBase) {
    Ptr<PlaybackController> base = Play(MakeMoverAnimation(Animation::GetAbsoluteNodeName(), Vector3{1, 0, 0}));
    Frame();
    EXPECT_NEAR(NodeOf()->mLocalXform.mTrans.x, 1.0f, 1e-5f);
    Ptr<PlaybackController> overlay =
        Play(MakeMoverAnimation(Animation::GetAbsoluteNodeName(), Vector3{0, 0, 5}, true));
    Frame();
    EXPECT_NEAR(NodeOf()->mLocalXform.mTrans.z, 5.0f, 1e-5f);
    overlay->Kill();
    Frame();
    EXPECT_NEAR(NodeOf()->mLocalXform.mTrans.x, 1.0f, 1e-5f);
    EXPECT_NEAR(NodeOf()->mLocalXform.mTrans.z, 0.0f, 1e-5f);
}

// A node at rest under a mover is never invalidated; a node moved by hand is the new base.
TEST_F(MoverTest, NoInvalidationAtRest) {
    Ptr<PlaybackController> base = Play(MakeMoverAnimation(Animation::GetAbsoluteNodeName(), Vector3{1, 0, 0}));
    Frame();
    CountingListener listener;
    NodeOf()->AddListener(&listener);
    for (int32_t i = 0; i < 30; ++i) {
        (void)NodeOf()->GetGlobalTransform();
        Frame();
    }
    EXPECT_EQ(listener.mCount, 0);
    base->Kill();
    NodeOf()->mLocalXform.mTrans = Vector3{0.0f, 3.0f, 0.0f};
    NodeOf()->Invalidate();
    Frame();
    EXPECT_EQ(NodeOf()->mLocalXform.mTrans.y, 3.0f);
    listener.Detach();
}

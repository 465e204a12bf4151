// The agent's mover on the walking fixture: the relative layer as a velocity in the agent's axes
// (skipped under a paused root, counted with both time scales, never in an immediate update), the
// overlay over the base, re-basing on a node moved by hand, and no invalidation at rest.
#include "walk/WalkAgentFixture.h"

#include "animation/AnimationManager.h"
#include "animation/AnimationMixer.h"
#include "core/FrameClock.h"

#include <cmath>
#include <string>

namespace {

class CountingListener final : public NodeListener {
public:
    void NodeInvalidated() override { ++mCount; }
    int32_t mCount = 0;
};

// A constant mover value of that name: translation t, optionally flagged for the overlay; the
// cache owns the animation.
Animation* MakeMoverAnimation(const Symbol& name, const Vector3& t, bool overlay = false) {
    static int32_t sCount = 0;
    auto* animation = new Animation();
    const std::string file = "mover" + std::to_string(sCount++) + ".anm";
    ObjectCache::Get()
        ->AddObject(String(file.c_str()), animation, GetTypeDescription<Animation>())
        ->SetNonPurgable(true);
    animation->mLength = 1.0f;
    auto* value = new SingleValue<Transform>(name);
    value->mValue.mTrans = t;
    value->SetValueKind(4);
    if (overlay)
        value->mFlags |= kAnimValueTransientTarget;
    animation->AddValue(value);
    return animation;
}

} // namespace

class MoverTest : public WalkAgentTest {
protected:
    void SetUp() override {
        WalkAgentTest::SetUp();
        mAgent = AddWalker("Box", WalkerClass("box.prop", {}, nullptr), Vector3(0.0f, 0.0f, 0.0f));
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
    Ptr<PlaybackController> controller = Play(MakeMoverAnimation(Animation::GetRelativeNodeName(), Vector3(0, 0, 2)));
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
    Ptr<PlaybackController> controller = Play(MakeMoverAnimation(Animation::GetRelativeNodeName(), Vector3(0, 0, 1)));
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

// The overlay is laid over a copy of the base: when it ends the node returns to the base.
TEST_F(MoverTest, AnOverlayLeavesTheBase) {
    Ptr<PlaybackController> base = Play(MakeMoverAnimation(Animation::GetAbsoluteNodeName(), Vector3(1, 0, 0)));
    Frame();
    EXPECT_NEAR(NodeOf()->mLocalXform.mTrans.x, 1.0f, 1e-5f);
    Ptr<PlaybackController> overlay =
        Play(MakeMoverAnimation(Animation::GetAbsoluteNodeName(), Vector3(0, 0, 5), true));
    Frame();
    EXPECT_NEAR(NodeOf()->mLocalXform.mTrans.z, 5.0f, 1e-5f);
    overlay->Kill();
    Frame();
    EXPECT_NEAR(NodeOf()->mLocalXform.mTrans.x, 1.0f, 1e-5f);
    EXPECT_NEAR(NodeOf()->mLocalXform.mTrans.z, 0.0f, 1e-5f);
}

// A node at rest under a mover is never invalidated; a node moved by hand is the new base.
TEST_F(MoverTest, NoInvalidationAtRest) {
    Ptr<PlaybackController> base = Play(MakeMoverAnimation(Animation::GetAbsoluteNodeName(), Vector3(1, 0, 0)));
    Frame();
    CountingListener listener;
    NodeOf()->AddListener(&listener);
    for (int32_t i = 0; i < 30; ++i) {
        (void)NodeOf()->GetGlobalTransform();
        Frame();
    }
    EXPECT_EQ(listener.mCount, 0);
    base->Kill();
    NodeOf()->mLocalXform.mTrans = Vector3(0.0f, 3.0f, 0.0f);
    NodeOf()->Invalidate();
    Frame();
    EXPECT_EQ(NodeOf()->mLocalXform.mTrans.y, 3.0f);
    listener.Detach();
}

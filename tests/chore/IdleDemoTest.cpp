// Idles on the demo: group "demo", slot 2, whose defaults come from the demo's preferences (in 0.25 s
// ease, transition 1 s linear, out 0.5 s linear, base priority 100). Hero's lower joint follows the
// idle chores "hero_idle_down.chore" (0 degrees, its rest) and "hero_idle_up.chore" (90 degrees
// about +z), read frame by frame on the virtual clock.
#include "DemoSceneFixture.h"

#include "animation/PlaybackController.h"
#include "animation/SkeletonInstance.h"
#include "chore/Chore.h"
#include "chore/IdleManager.h"
#include "scene/Node.h"
#include "tools/demo_builder/MeshSource.h"

#include <cmath>

namespace idle_demo_test {

constexpr int kFramesPerSecond = 60;
constexpr int32_t kSlot = 2;
constexpr float kUpDegrees = 90.0f;

bool IsEnded(const PlaybackController* controller) {
    return controller && (controller->mFlags & PlaybackController::eEnded) != 0;
}

// The rotation about +z of a joint's local transform, in degrees.
float AngleAboutZ(const Quaternion& rotation) { return 2.0f * std::atan2(rotation.z, rotation.w) * 57.29578f; }

class IdleDemoTest : public DemoSceneTest {
protected:
    void SetUp() override {
        DemoSceneTest::SetUp();
        Agent* hero = Agent::FindAgent(Symbol("Hero"));
        mpSkeleton = hero->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false);
        ASSERT_NE(mpSkeleton, nullptr);
        mpLower = mpSkeleton->FindNode(Symbol(kDemoArmJointNames[1]));
        ASSERT_NE(mpLower, nullptr);
        mRestDegrees = AngleAboutZ(mpLower->mRestRotation);
    }

    // One frame, then the lower joint's angle from its pose of this frame.
    float FrameAngle() {
        Frame(1.0 / kFramesPerSecond);
        mpSkeleton->Update();
        return AngleAboutZ(mpLower->mLocalXform.mRot);
    }

    static IdleInstance* Slot() {
        IdleGroup* group = IdleManager::Get().FindGroup(Symbol("demo"));
        return group ? group->FindInstance(kSlot) : nullptr;
    }

    SkeletonInstance* mpSkeleton = nullptr;
    SklNodeData* mpLower = nullptr;
    float mRestDegrees = 0.0f;
};

// In over 0.25 s on the smooth curve at the base priority; at 1 s the raised pose cross-fades in
// linearly over 1 s one priority above (its weight half way at 1.5 s, the joint rising between the
// poses) and settles at the base priority with the old idle killed; the stop fades out linearly
// over 0.5 s and the group goes at the next update.
TEST_F(IdleDemoTest, IdlesCrossFadeTheLowerJointByTheSlotDefaults) {
    IdleInstance* slot = IdleManager::Get().GetGroup(Symbol("demo"), true)->GetInstance(kSlot);
    ASSERT_NE(slot, nullptr);
    slot->PlayIdle(Handle<Chore>("hero_idle_down.chore"), eIdleTransitionUnset, -1.0f);
    ASSERT_EQ(slot->mFadingIn.size(), 1u);
    Ptr<PlaybackController> down = slot->mFadingIn[0];
    EXPECT_EQ(down->GetPriority(), 100);
    EXPECT_EQ(down->GetFadeKind(), 1) << "the smooth curve";
    EXPECT_TRUE(down->mFlags & PlaybackController::eLooping);

    // Frames 1 to 60: fading in, settled by 0.25 s (and a frame for the first step); the joint rests.
    for (int frame = 1; frame <= kFramesPerSecond; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_NEAR(FrameAngle(), mRestDegrees, 0.01f);
        if (frame >= 2 && frame <= 4) {
            // The fade's clock starts with the first step; below the linear ramp early on: the
            // smooth curve.
            EXPECT_GT(down->GetContribution(), 0.0f);
            EXPECT_LT(down->GetContribution(), float(frame - 1) / 15.0f);
            EXPECT_EQ(slot->mpCurrent.Get(), nullptr);
        }
        if (frame >= 16) {
            EXPECT_EQ(slot->mpCurrent.Get(), down.Get()) << "settled";
            EXPECT_TRUE(slot->mFadingIn.empty());
            EXPECT_FLOAT_EQ(down->GetContribution(), 1.0f);
        }
    }

    slot->PlayIdle(Handle<Chore>("hero_idle_up.chore"), eIdleTransitionUnset, -1.0f);
    ASSERT_EQ(slot->mFadingIn.size(), 1u);
    Ptr<PlaybackController> up = slot->mFadingIn[0];
    EXPECT_EQ(up->GetPriority(), 101);
    EXPECT_EQ(up->GetFadeKind(), 0) << "the linear curve";

    // Frames 61 to 180 (1 s to 3 s): the new idle's weight halfway at 1.5 s (a frame behind the
    // clock), the joint rising between the poses, up from 2 s (and a frame) on.
    float previous = mRestDegrees;
    for (int frame = kFramesPerSecond + 1; frame <= 3 * kFramesPerSecond; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const float angle = FrameAngle();
        EXPECT_GE(angle, previous - 0.01f) << "the joint goes back";
        EXPECT_LE(angle, kUpDegrees + 0.01f);
        previous = angle;
        if (frame == 91) {
            EXPECT_NEAR(up->GetContribution(), 0.5f, 0.01f);
            EXPECT_GT(angle, mRestDegrees + 1.0f);
            EXPECT_LT(angle, kUpDegrees - 1.0f);
            EXPECT_FALSE(IsEnded(down.Get()));
        }
        if (frame >= 2 * kFramesPerSecond + 1) {
            EXPECT_NEAR(angle, kUpDegrees, 0.01f);
            EXPECT_EQ(slot->mpCurrent.Get(), up.Get());
            EXPECT_EQ(up->GetPriority(), 100);
            EXPECT_TRUE(IsEnded(down.Get())) << "the old idle is killed";
        }
    }

    slot->StopIdle(eIdleTransitionUnset, -1.0f);
    EXPECT_EQ(slot->mpCurrent.Get(), nullptr);
    ASSERT_EQ(slot->mFadingOut.size(), 1u);
    EXPECT_EQ(slot->mFadingOut[0].Get(), up.Get());
    EXPECT_EQ(up->GetFadeKind(), 0) << "the linear curve";
    // 0.5 s (and a frame): the fade ends and the instance falls idle; the manager's next update
    // removes the group.
    int idleFrame = -1, goneFrame = -1;
    for (int frame = 1; frame <= kFramesPerSecond && goneFrame < 0; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame) + " of the stop");
        FrameAngle();
        if (frame == 15) {
            EXPECT_NEAR(up->GetContribution(), 0.5f, 0.01f) << "the linear fade, half way";
        }
        IdleInstance* held = Slot();
        if (!held)
            goneFrame = frame;
        else if (!held->IsActive() && idleFrame < 0)
            idleFrame = frame;
    }
    EXPECT_GE(goneFrame, 31);
    EXPECT_LE(goneFrame, 32);
    if (idleFrame >= 0) {
        EXPECT_EQ(goneFrame, idleFrame + 1) << "the group outlived the update after its fade";
    }
    EXPECT_EQ(IdleManager::Get().GetGroupCount(), 0);
}

} // namespace idle_demo_test

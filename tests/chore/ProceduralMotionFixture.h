/*
 * Builds a small live scene for procedural motion tests and gives them helpers to place agents and
 * measure directions. SetUp starts the base fixture first, adds the agents to its scene, then
 * fills the skeleton and binds it to the hero's node. Tests then make controllers, move agents and
 * compare angles. TearDown runs in the opposite order, so controllers go before the scene they act
 * on.
 */
#pragma once
// The look-at and eye tests' stage on the engine fixture: an open scene with "Hero" (a skeleton
// "root" → "head", the head 0.5 above the root), a plain agent "Target" and a camera agent "Cam"
// made the scene's camera. Agents are placed by hand; controllers are held until the fixture ends.
#include "scene/SceneTestFixture.h"

#include "animation/PlaybackController.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "core/Quaternion.h"
#include "core/Vector3.h"
#include "engine/Application.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Scene.h"

#include <cmath>
#include <vector>

class ProceduralMotionTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        mpScene = MakeOpenScene("look.scene");
        Handle<PropertySet> plain = MakeClassSet("look_plain.prop", {}, "");
        mpHero = AddAgent(mpScene, "Hero", plain);
        mpTarget = AddAgent(mpScene, "Target", plain);
        mpCam = AddAgent(mpScene, "Viewer", MakeClassSet("look_cam.prop", {eModuleCamera}));
        ASSERT_NE(mpHero, nullptr);
        ASSERT_NE(mpTarget, nullptr);
        ASSERT_NE(CameraOf(mpCam), nullptr);
        // Pushing only when another camera is current avoids pushing the same camera twice.
        if (mpScene->GetCamera() != CameraOf(mpCam))
            mpScene->PushCamera(CameraOf(mpCam));
        ASSERT_EQ(mpScene->GetCamera(), CameraOf(mpCam));
        mSkeleton.mEntries.Resize(2);
        mSkeleton.mEntries[0].mJointName = Symbol("root");
        mSkeleton.mEntries[1].mJointName = Symbol("head");
        mSkeleton.mEntries[1].mParentIndex = 0;
        mSkeleton.mEntries[1].mLocalPos = Vector3{0.0f, 0.5f, 0.0f};
        mSkeleton.mEntries[1].mResourceGroupMembership[String("face")] = 1.0f;
        // The instance is created from the address of the fixture's own skeleton, so both entries
        // must be filled in before this call.
        ASSERT_NE(SkeletonInstance::Create(&mSkeleton, mpHero, mpHero->GetNode()), nullptr);
        Application::SetRenderDelay(0);
    }

    void TearDown() override {
        // Killed and released while the scene still exists; the base TearDown must stay last.
        for (Ptr<PlaybackController>& controller : mControllers) {
            if (controller)
                controller->Kill();
        }
        mControllers.clear();
        SceneTest::TearDown();
    }

    // The caller gets a plain pointer; the reference kept in mControllers holds the controller
    // until TearDown, so tests must not delete it.
    PlaybackController* MakeController(const char* name = "look") {
        auto* controller = new PlaybackController();
        controller->SetName(Symbol(name));
        mControllers.emplace_back(controller);
        return controller;
    }

    static void Place(Agent* agent, const Vector3& position) {
        agent->GetNode()->mLocalXform.mTrans = position;
        // The translation is written directly into the node, so the node has to be told that its
        // transform changed.
        agent->GetNode()->Invalidate();
    }

    SkeletonInstance* HeroSkeleton() const { return mpHero->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false); }

    // The angle in degrees between two directions.
    static float AngleBetween(const Vector3& a, const Vector3& b) {
        const float la = Length(a), lb = Length(b);
        // Written as a negated comparison so that a NaN length is caught as well as zero; 180
        // makes a "close enough" check fail.
        if (!(la > 0.0f) || !(lb > 0.0f))
            return 180.0f;
        float c = Dot(a, b) / (la * lb);
        // Rounding can take the cosine of parallel vectors just past 1, where acos gives NaN.
        c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
        return std::acos(c) * 57.29578f;
    }

    static Vector3 WorldForward(Node* node) {
        return Vector3::Rotate(Vector3{0.0f, 0.0f, 1.0f}, node->GetGlobalTransform().mRot);
    }

    static bool IsFinite(const Quaternion& q) {
        return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
    }

    Scene* mpScene = nullptr;
    Agent* mpHero = nullptr;
    Agent* mpTarget = nullptr;
    Agent* mpCam = nullptr;
    Skeleton mSkeleton;
    std::vector<Ptr<PlaybackController>> mControllers;
};

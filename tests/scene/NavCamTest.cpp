// The navigation camera over the engine fixture with a screen (the null render device and a plain
// game window), and the animation folder's side of its seam.
#include "SceneTestFixture.h"

#include "animation/AnimOrChore.h"
#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/FrameClock.h"
#include "engine/Application.h"
#include "engine/GameWindow.h"
#include "meta/MetaOperation.h"
#include "meta/SymbolReflection.h"
#include "render/NullRenderDevice.h"
#include "scene/NavCam.h"
#include "scene/AnimationNavCamServices.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

constexpr float kPi = 3.14159265f;

Vector3 Forward(const Quaternion& rotation) { return Vector3::Rotate(Vector3{0.0f, 0.0f, 1.0f}, rotation); }

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A camera animation of the given length whose "absoluteNode" moves along x from -30 to 30 over 60 s
// facing +z.
Animation* MakeDollyAnimation(float length) {
    Animation* animation = new Animation();
    auto* value = new KeyframedValue<Transform>(Symbol("absoluteNode"));
    value->SetValueKind(eValueKindMoverTransform);
    value->AddKey(0.0f, Transform{Quaternion(), Vector3{-30.0f, 0.0f, 0.0f}});
    value->AddKey(60.0f, Transform{Quaternion(), Vector3{30.0f, 0.0f, 0.0f}});
    animation->AddValue(value);
    animation->mLength = length;
    return animation;
}

} // namespace

class NavCamTestWindow final : public GameWindow {};

class NavCamTest : public WindowSceneTest<NavCamTestWindow> {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_NE(GameEngine::GetGameWindow(), nullptr);
        mpScene = MakeOpenScene("navcam.scene");
        // A few frames, so that the average frame time (the easing rate) is 1/60 s.
        for (int i = 0; i < 4; ++i)
            Frame();
    }

    // A camera agent with a navigation camera: pushed, 60 degrees, clips 0.1 and 1000; the keys
    // function adds "NavCam - " keys to its class set before the agent is made.
    Agent* AddNavCamAgent(const char* name, const Vector3& position, const std::function<void(PropertySet&)>& keys = {},
                          bool push = true) {
        const std::string className = std::string("navcam_class_") + name + ".prop";
        Handle<PropertySet> set = MakeClassSet(className.c_str(), {eModuleCamera, eModuleNavCam});
        set->SetKeyValue(Symbol("Camera Push"), push);
        set->SetKeyValue(Symbol("Field of View"), 60.0f);
        set->SetKeyValue(Symbol("Clip Plane - Near"), 0.1f);
        set->SetKeyValue(Symbol("Clip Plane - Far"), 1000.0f);
        if (keys)
            keys(*set.Get());
        return CreateAgentInScene(mpScene, String(name), set, position, Quaternion(), false);
    }

    Agent* AddTarget(const char* name, const Vector3& position) {
        const std::string className = std::string("target_class_") + name + ".prop";
        return CreateAgentInScene(mpScene, String(name), MakeClassSet(className.c_str(), {}, ""), position,
                                  Quaternion(), false);
    }

    static NavCam* NavCamOf(Agent* agent) {
        return agent && agent->GetNode() ? agent->GetNode()->GetObjData<NavCam>(Symbol(), false) : nullptr;
    }

    static NavCam::EnumMode Mode(int32_t value) {
        NavCam::EnumMode mode;
        mode.mVal = value;
        return mode;
    }

    Scene* mpScene = nullptr;
};

// ---- Set-up and life ----------------------------------------------------------------------------------

TEST_F(NavCamTest, NeedsBothTemplatesAndBindsToTheAgent) {
    Agent* navOnly = CreateAgentInScene(mpScene, String("NavOnly"), MakeClassSet("nav_only.prop", {eModuleNavCam}),
                                        Vector3(), Quaternion(), false);
    ASSERT_NE(navOnly, nullptr);
    EXPECT_EQ(NavCamOf(navOnly), nullptr);
    EXPECT_EQ(navOnly->GetNode()->GetObjData<AnimationManager>(Symbol(), false), nullptr);

    const int32_t before = NavCam::GetList().GetCount();
    Agent* agent = AddNavCamAgent("Cam", Vector3());
    NavCam* nav = NavCamOf(agent);
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(NavCam::GetList().GetCount(), before + 1);
    EXPECT_EQ(nav->GetAgent(), agent);
    EXPECT_EQ(nav->GetCamera(), CameraOf(agent));
    AnimationManager* manager = agent->GetNode()->GetObjData<AnimationManager>(Symbol(), false);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetControllerCount(), 1);
    ASSERT_NE(nav->GetController(), nullptr);
    EXPECT_EQ(nav->GetController()->GetName(), Symbol("Cam - Internal NavCam controller"));
    EXPECT_EQ(nav->GetController()->GetPriority(), -1000);
    EXPECT_FALSE(nav->GetController()->IsPlaying());
    // Defaults the keys did not change.
    EXPECT_EQ(nav->mMode.mVal, NavCam::EnumMode::eLookAt);
    EXPECT_EQ(nav->mDynamicConversationDistance, 0.0f);
    EXPECT_TRUE(nav->mbResetPending);

    const int32_t controllers = PlaybackController::GetCount();
    mpScene->DeleteAgent(agent);
    EXPECT_EQ(NavCam::GetList().GetCount(), before);
    PlaybackController::PurgeUnreferenced();
    EXPECT_EQ(PlaybackController::GetCount(), controllers - 1);
}

// A copy carries the settings and nothing that binds: no list place, agent, controller or key
// callbacks, and a weak-pointer slot of its own.
TEST_F(NavCamTest, CopyTakesSettingsOnly) {
    Agent* agent = AddNavCamAgent("Cam", Vector3(), [](PropertySet& set) {
        set.SetKeyValue(Symbol("NavCam - Dampen"), 2.5f);
        set.SetKeyValue(Symbol("NavCam - Target Agent"), String("Nobody"));
    });
    NavCam* nav = NavCamOf(agent);
    ASSERT_NE(nav, nullptr);
    WeakPtr<NavCam> original(nav);
    const int32_t listed = NavCam::GetList().GetCount();
    {
        NavCam* copy = new NavCam(*nav);
        EXPECT_FALSE(copy->IsInList());
        EXPECT_EQ(NavCam::GetList().GetCount(), listed);
        EXPECT_EQ(copy->GetAgent(), nullptr);
        EXPECT_EQ(copy->GetController(), nullptr);
        EXPECT_EQ(copy->mDampenValue, 2.5f);
        EXPECT_EQ(std::string(copy->mTargetAgentName.c_str()), "Nobody");
        WeakPtr<NavCam> copied(copy);
        EXPECT_NE(copied.GetSlot(), original.GetSlot());
        delete copy;
        EXPECT_EQ(copied.Get(), nullptr);
    }
    // The original's callbacks survived the copy's end.
    WriteKey(agent, "NavCam - Dampen", 7.0f);
    EXPECT_EQ(nav->mDampenValue, 7.0f);
    EXPECT_EQ(original.Get(), nav);
}

// Keys of another type than the callback's are never read as its type.
TEST_F(NavCamTest, KeysOfTheWrongTypeAreIgnored) {
    Agent* agent = AddNavCamAgent("Cam", Vector3());
    NavCam* nav = NavCamOf(agent);
    ASSERT_NE(nav, nullptr);
    struct Case {
        const char* mpName;
        std::function<void()> mWrite;
    };
    const Case cases[] = {
        {"dampen as text", [&] { WriteKey(agent, "NavCam - Dampen", String("9")); }},
        {"dampen as int", [&] { WriteKey(agent, "NavCam - Dampen", 9); }},
        {"mode as int", [&] { WriteKey(agent, "NavCam - Mode", 3); }},
        {"orbit min as vector",
         [&] {
             WriteKey(agent, "NavCam - Orbit Min", Vector3{5.0f, 5.0f, 5.0f});
         }},
        {"target as symbol", [&] { WriteKey(agent, "NavCam - Target Agent", Symbol("Cam")); }},
    };
    for (const Case& c : cases) {
        c.mWrite();
        EXPECT_EQ(nav->mDampenValue, 5.0f) << c.mpName;
        EXPECT_EQ(nav->mMode.mVal, NavCam::EnumMode::eLookAt) << c.mpName;
        EXPECT_EQ(nav->mOrbitFlags, 0u) << c.mpName;
        EXPECT_TRUE(nav->mTargetAgentName.empty()) << c.mpName;
    }
}

// ---- Poses --------------------------------------------------------------------------------------------

// The first update of a new camera snaps: the pose is published unchanged and reaches the node at once.
TEST_F(NavCamTest, LookAtAndOrbitFaceTheTarget) {
    struct Case {
        const char* mpName;
        int32_t mMode;
        Vector3 mCameraAt;
        Vector3 mTargetAt;
        Vector3 mPosition;
        Vector3 mForward;
    };
    const Case cases[] = {
        {"look-at keeps its place", NavCam::EnumMode::eLookAt, {0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {1, 0, 0}},
        {"orbit takes the offset", NavCam::EnumMode::eOrbit, {3, 3, 3}, {0, 0, 0}, {5, 0, 0}, {-1, 0, 0}},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        const std::string targetName = "Target" + std::to_string(index);
        const std::string cameraName = "Cam" + std::to_string(index++);
        AddTarget(targetName.c_str(), c.mTargetAt);
        Agent* agent = AddNavCamAgent(cameraName.c_str(), c.mCameraAt, [&](PropertySet& set) {
            set.SetKeyValue(Symbol("NavCam - Mode"), Mode(c.mMode));
            set.SetKeyValue(Symbol("NavCam - Target Agent"), String(targetName.c_str()));
            set.SetKeyValue(Symbol("NavCam - Orbit Offset"), Polar{5.0f, kPi / 2.0f, 0.0f});
            set.SetKeyValue(Symbol("NavCam - Orbit Min"), Polar{1.0f, -kPi, -1.0f});
            set.SetKeyValue(Symbol("NavCam - Orbit Max"), Polar{10.0f, kPi, 1.0f});
        });
        NavCam* nav = NavCamOf(agent);
        ASSERT_NE(nav, nullptr) << c.mpName;
        mpScene->ActivateCamera(CameraOf(agent));
        nav->Update();
        EXPECT_FALSE(nav->mbResetPending) << c.mpName;
        EXPECT_TRUE(nav->GetController()->IsPlaying()) << c.mpName;
        ExpectNear(nav->GetPublishedTransform().mTrans, c.mPosition, 1e-4f, c.mpName);
        ExpectNear(Forward(nav->GetPublishedTransform().mRot), c.mForward, 1e-4f, c.mpName);
        const Transform& world = agent->GetNode()->GetGlobalTransform();
        ExpectNear(world.mTrans, c.mPosition, 1e-4f, c.mpName);
        ExpectNear(Forward(world.mRot), c.mForward, 1e-4f, c.mpName);
        EXPECT_FALSE(nav->IsMoving()) << c.mpName;
    }
}

// An orbit offset written before both bounds waits and is clamped by the next update; after both
// bounds it is clamped at once; a minimum above its maximum loses.
TEST_F(NavCamTest, OrbitOffsetWaitsForItsBounds) {
    struct Write {
        const char* mpKey;
        Polar mValue;
    };
    struct Case {
        const char* mpName;
        std::vector<Write> mWrites;
        Polar mBeforeUpdate;
        uint32_t mFlagsBeforeUpdate;
        Polar mAfterUpdate;
    };
    const Polar start{1.0f, 0.0f, 0.0f};
    const Write min{"NavCam - Orbit Min", {1.0f, -kPi, -1.0f}};
    const Write max{"NavCam - Orbit Max", {10.0f, kPi, 1.0f}};
    const Case cases[] = {
        {"offset first waits",
         {{"NavCam - Orbit Offset", {20.0f, 0.5f, 0.0f}}, min, max},
         start,
         3u,
         {10.0f, 0.5f, 0.0f}},
        {"offset last clamps at once",
         {min, max, {"NavCam - Orbit Offset", {20.0f, 4.0f, -2.0f}}},
         {10.0f, kPi, -1.0f},
         7u,
         {10.0f, kPi, -1.0f}},
        {"the maximum wins",
         {{"NavCam - Orbit Min", {5.0f, 0.0f, 0.0f}},
          {"NavCam - Orbit Max", {2.0f, 0.0f, 0.0f}},
          {"NavCam - Orbit Offset", {3.0f, 0.0f, 0.0f}}},
         {2.0f, 0.0f, 0.0f},
         7u,
         {2.0f, 0.0f, 0.0f}},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        const std::string name = "Cam" + std::to_string(index++);
        Agent* agent = AddNavCamAgent(name.c_str(), Vector3());
        NavCam* nav = NavCamOf(agent);
        ASSERT_NE(nav, nullptr);
        mpScene->ActivateCamera(CameraOf(agent));
        for (const Write& write : c.mWrites)
            WriteKey(agent, write.mpKey, write.mValue);
        EXPECT_EQ(nav->mOrbitPos, c.mBeforeUpdate) << c.mpName;
        EXPECT_EQ(nav->mOrbitFlags, c.mFlagsBeforeUpdate) << c.mpName;
        nav->Update();
        EXPECT_EQ(nav->mOrbitPos, c.mAfterUpdate) << c.mpName;
        EXPECT_EQ(nav->mOrbitFlags, 7u) << c.mpName;
    }
}

// With a dampen of 0 nothing eases: the computed pose is published as is and counts as settled. With
// the default rate the rotation moves part of the way and the camera is still moving.
TEST_F(NavCamTest, DampenZeroPublishesUnchangedAndSettles) {
    ASSERT_GT(FrameClock::GetAverageFrameTime(), 0.0f);
    struct Case {
        const char* mpName;
        float mDampen;
        bool mExact;
    };
    const Case cases[] = {{"dampen 0", 0.0f, true}, {"dampen 5", 5.0f, false}};
    AddTarget("Target", Vector3{10.0f, 0.0f, 0.0f});
    int32_t index = 0;
    for (const Case& c : cases) {
        const std::string name = "Cam" + std::to_string(index++);
        Agent* agent = AddNavCamAgent(name.c_str(), Vector3(), [&](PropertySet& set) {
            set.SetKeyValue(Symbol("NavCam - Target Agent"), String("Target"));
            set.SetKeyValue(Symbol("NavCam - Reset on Activate"), false);
            set.SetKeyValue(Symbol("NavCam - Dampen"), c.mDampen);
        });
        NavCam* nav = NavCamOf(agent);
        ASSERT_NE(nav, nullptr);
        mpScene->ActivateCamera(CameraOf(agent));
        EXPECT_FALSE(nav->mbResetPending) << c.mpName;
        nav->Update();
        const Vector3 forward = Forward(nav->GetPublishedTransform().mRot);
        ExpectNear(nav->GetPublishedTransform().mTrans, Vector3(), 1e-5f, c.mpName);
        if (c.mExact) {
            ExpectNear(forward, Vector3{1.0f, 0.0f, 0.0f}, 1e-4f, c.mpName);
        } else {
            EXPECT_GT(forward.x, 0.01f) << c.mpName;
            EXPECT_GT(forward.z, 0.5f) << c.mpName;
        }
        EXPECT_EQ(nav->IsMoving(), !c.mExact) << c.mpName;
        // Not pushed to the node in this frame: no snap was requested.
        ExpectNear(Forward(agent->GetNode()->GetGlobalTransform().mRot), Vector3{0.0f, 0.0f, 1.0f}, 1e-6f, c.mpName);
    }
}

// Modes that leave things alone, and a camera that is not its scene's view camera.
TEST_F(NavCamTest, NoneLockedAndInactiveCameras) {
    Agent* target = AddTarget("Target", Vector3{10.0f, 0.0f, 0.0f});
    Agent* agent = AddNavCamAgent(
        "Cam", Vector3(), [](PropertySet& set) { set.SetKeyValue(Symbol("NavCam - Target Agent"), String("Target")); });
    NavCam* nav = NavCamOf(agent);
    ASSERT_NE(nav, nullptr);
    mpScene->ActivateCamera(CameraOf(agent));
    nav->Update();
    PlaybackController* controller = nav->GetController();
    ASSERT_TRUE(controller->IsPlaying());
    const Transform published = nav->GetPublishedTransform();
    ExpectNear(Forward(published.mRot), Vector3{1.0f, 0.0f, 0.0f}, 1e-4f, "first pose");
    // From here on a pose computation would face +z.
    target->GetNode()->SetWorldPosition(Vector3{0.0f, 0.0f, 10.0f});

    WriteKey(agent, "NavCam - Locked", true);
    nav->Settle(true);
    EXPECT_TRUE(controller->IsPlaying());
    EXPECT_EQ(nav->GetPublishedTransform(), published);
    WriteKey(agent, "NavCam - Locked", false);

    WriteKey(agent, "NavCam - Mode", Mode(NavCam::EnumMode::eNone));
    nav->Update();
    EXPECT_FALSE(controller->IsPlaying());
    EXPECT_EQ(nav->GetPublishedTransform(), published);
    WriteKey(agent, "NavCam - Mode", Mode(NavCam::EnumMode::eLookAt));

    // Another camera becomes the view camera: this one does nothing.
    Agent* other = AddNavCamAgent("Other", Vector3{0.0f, 5.0f, 0.0f}, {}, false);
    mpScene->ActivateCamera(CameraOf(other));
    ASSERT_EQ(mpScene->GetCamera(), CameraOf(other));
    nav->Settle(true);
    nav->Update();
    EXPECT_FALSE(controller->IsPlaying());
    EXPECT_EQ(nav->GetPublishedTransform(), published);
    // Always active, it computes its pose all the same.
    WriteKey(agent, "NavCam - Always Active", true);
    nav->Settle(true);
    nav->Update();
    EXPECT_TRUE(controller->IsPlaying());
    ExpectNear(Forward(nav->GetPublishedTransform().mRot), Vector3{0.0f, 0.0f, 1.0f}, 1e-4f, "always active");
}

// A camera cut marks every camera for a snap and holds the next frame's drawing.
TEST_F(NavCamTest, ResetAllMarksEveryCamera) {
    NavCam* first = NavCamOf(AddNavCamAgent("First", Vector3()));
    NavCam* second = NavCamOf(AddNavCamAgent("Second", Vector3()));
    ASSERT_TRUE(first && second);
    first->mbResetPending = second->mbResetPending = false;
    Application::SetRenderDelay(0);
    NavCam::ResetAll();
    EXPECT_TRUE(first->mbResetPending);
    EXPECT_TRUE(second->mbResetPending);
    EXPECT_EQ(Application::GetRenderDelay(), 1);
    Application::SetRenderDelay(3);
    NavCam::ResetAll();
    EXPECT_EQ(Application::GetRenderDelay(), 3);
    Application::SetRenderDelay(0);
}

// Without a camera neither the frame step nor a settle does anything.
TEST_F(NavCamTest, NoCameraReturnsEarly) {
    Agent* plain = AddTarget("Plain", Vector3{1.0f, 2.0f, 3.0f});
    NavCam* nav = new NavCam();
    nav->SetAgent(plain);
    nav->mbResetPending = false;
    EXPECT_EQ(nav->GetCamera(), nullptr);
    nav->Settle(true);
    nav->Update();
    EXPECT_FALSE(nav->mbResetPending);
    EXPECT_EQ(nav->GetPublishedTransform(), Transform());
    EXPECT_FALSE(nav->GetController()->IsPlaying());
    delete nav;
    EXPECT_EQ(plain->GetNode()->GetObjData<AnimationManager>(Symbol(), false)->GetControllerCount(), 0);
}

// ---- Camera animations --------------------------------------------------------------------------------

TEST_F(NavCamTest, AnimationTimeKeyIsClampedToTheLength) {
    Agent* agent = AddNavCamAgent("Cam", Vector3());
    NavCam* nav = NavCamOf(agent);
    ASSERT_NE(nav, nullptr);
    Ptr<Animation> animation(MakeDollyAnimation(60.0f));
    nav->SetCameraAnimation(animation.Get());
    EXPECT_EQ(nav->GetController()->GetLength(), 60.0f);
    EXPECT_TRUE(nav->IsMoving());
    const struct {
        float mWritten;
        float mExpected;
    } cases[] = {{-1.0f, 0.0f}, {12.5f, 12.5f}, {60.0f, 60.0f}, {100.0f, 60.0f}};
    for (const auto& c : cases) {
        WriteKey(agent, "NavCam - Animation Time", c.mWritten);
        EXPECT_EQ(nav->mAnimationTime, c.mExpected) << c.mWritten;
    }
    // A looping controller wraps only past its length: exactly at it, it stays there.
    EXPECT_EQ(nav->GetController()->GetTime(), 60.0f);
    nav->SetCameraAnimation(nullptr);
    EXPECT_EQ(nav->GetCameraAnimation(), nullptr);
    EXPECT_EQ(animation->mRefCount, 1);
}

// eAnimation_Time follows the set time within its bounds and puts the animation's pose on the node.
TEST_F(NavCamTest, AnimationTimeModeFollowsTheTime) {
    Agent* agent = AddNavCamAgent("Cam", Vector3(), [](PropertySet& set) {
        set.SetKeyValue(Symbol("NavCam - Mode"), Mode(NavCam::EnumMode::eAnimation_Time));
        set.SetKeyValue(Symbol("NavCam - Animation Max Time"), 45.0f);
    });
    NavCam* nav = NavCamOf(agent);
    ASSERT_NE(nav, nullptr);
    mpScene->ActivateCamera(CameraOf(agent));
    nav->Update(); // without an animation: nothing
    EXPECT_FALSE(nav->GetController()->IsPlaying());
    Ptr<Animation> animation(MakeDollyAnimation(60.0f));
    nav->SetCameraAnimation(animation.Get());
    const struct {
        float mWritten;
        float mX;
    } cases[] = {{10.0f, -20.0f}, {50.0f, 15.0f}};
    for (const auto& c : cases) {
        WriteKey(agent, "NavCam - Animation Time", c.mWritten);
        nav->Settle(true);
        nav->Update();
        ExpectNear(agent->GetNode()->GetGlobalTransform().mTrans, Vector3{c.mX, 0.0f, 0.0f}, 1e-4f,
                   std::to_string(c.mWritten));
    }
}

// The "NavCam - Animation" key with an animation resource: the camera keeps a locked copy of the pair
// while it plays it (the key's own value is unlocked), so the animation stays loaded; an empty pair
// lets it go, and so does the camera's end.
TEST_F(NavCamTest, AnimationKeyKeepsItsPairLocked) {
    HandleObjectInfo* record = ObjectCache::Get()->AddObject(String("navcam_dolly.anm"), MakeDollyAnimation(60.0f),
                                                             GetTypeDescription<Animation>());
    ASSERT_NE(record, nullptr);
    Agent* agent = AddNavCamAgent("Cam", Vector3(), [](PropertySet& set) {
        set.SetKeyValue(Symbol("NavCam - Mode"), Mode(NavCam::EnumMode::eAnimation_Time));
    });
    NavCam* nav = NavCamOf(agent);
    ASSERT_NE(nav, nullptr);
    mpScene->ActivateCamera(CameraOf(agent));
    AnimOrChore pair;
    pair.SetFromName(String("navcam_dolly.anm"));
    WriteKey(agent, "NavCam - Animation", pair);
    EXPECT_EQ(nav->GetCameraAnimation(), record->GetObject());
    ASSERT_NE(nav->GetHeldPair(), nullptr);
    EXPECT_TRUE(nav->GetHeldPair()->IsLocked());
    EXPECT_EQ(record->mLockCount, 1);
    EXPECT_EQ(nav->GetController()->GetLength(), 60.0f);
    WriteKey(agent, "NavCam - Animation Time", 10.0f);
    nav->Settle(true);
    nav->Update();
    ExpectNear(agent->GetNode()->GetGlobalTransform().mTrans, Vector3{-20.0f, 0.0f, 0.0f}, 1e-4f, "at 10 s");

    WriteKey(agent, "NavCam - Animation", AnimOrChore());
    EXPECT_EQ(nav->GetCameraAnimation(), nullptr);
    EXPECT_EQ(nav->GetHeldPair(), nullptr);
    EXPECT_EQ(record->mLockCount, 0);

    WriteKey(agent, "NavCam - Animation", pair);
    EXPECT_EQ(record->mLockCount, 1);
    mpScene->DeleteAgent(agent);
    EXPECT_EQ(record->mLockCount, 0) << "the camera's end lets the pair go";
}

// The key with a chore: a chore agent instance of the chore agent named like the camera agent, else
// "default" (not merely the first), plays on the camera under its internal controller.
// Ownership: the camera owns the instance (object data under the empty name) and a locked copy of the
// pair; the instance keeps the chore locked too and counts the internal controller, whose child
// controllers play its resources. The instance goes first (when the key changes or the camera dies),
// then the pair's lock, then the controller: nothing that still plays refers to an unlocked chore or a
// dead controller.
TEST_F(NavCamTest, AnimationKeyPlaysAChoreAgentOnTheCamera) {
    ObjectCache::Get()->AddObject(String("navcam_chore_dolly.anm"), MakeDollyAnimation(60.0f),
                                  GetTypeDescription<Animation>());
    auto* chore = new Chore();
    chore->mName = String("navcam_dolly.chore");
    chore->mLength = 60.0f;
    HandleObjectInfo* record = ObjectCache::Get()->AddObject(chore->mName, chore, GetTypeDescription<Chore>());
    ASSERT_NE(record, nullptr);
    chore->AddAgent(String("Other"));
    chore->AddAgent(String("default"));
    const int32_t resource = chore->AddResource(String("navcam_chore_dolly.anm"));
    ASSERT_GE(resource, 0);
    chore->GetResource(resource)->mResLength = 60.0f;
    chore->GetResource(resource)->mControlAnimation.ClearValues();
    chore->GetAgent(1)->AddResourceIndex(resource);

    const int32_t controllers = PlaybackController::GetCount();
    Agent* agent = AddNavCamAgent("Cam", Vector3(), [](PropertySet& set) {
        set.SetKeyValue(Symbol("NavCam - Mode"), Mode(NavCam::EnumMode::eAnimation_Time));
    });
    NavCam* nav = NavCamOf(agent);
    ASSERT_NE(nav, nullptr);
    mpScene->ActivateCamera(CameraOf(agent));
    AnimOrChore pair;
    pair.SetFromName(String("navcam_dolly.chore"));
    WriteKey(agent, "NavCam - Animation", pair);
    ChoreAgentInst* instance = nav->GetObjData<ChoreAgentInst>(Symbol(), false);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetChoreAgent(), chore->GetAgent(1));
    EXPECT_EQ(instance->GetAgent(), agent);
    EXPECT_EQ(instance->GetController(), nav->GetController());
    EXPECT_EQ(nav->GetCameraAnimation(), &instance->GetMixers());
    EXPECT_EQ(nav->GetController()->GetLength(), 60.0f);
    EXPECT_EQ(record->mLockCount, 2) << "the held pair and the instance";
    ASSERT_EQ(instance->GetResourceControllerCount(), 1);
    EXPECT_EQ(instance->GetResourceController(0)->GetParent(), nav->GetController());

    const struct {
        float mTime;
        float mX;
    } cases[] = {{10.0f, -20.0f}, {45.0f, 15.0f}};
    for (const auto& c : cases) {
        WriteKey(agent, "NavCam - Animation Time", c.mTime);
        nav->Settle(true);
        nav->Update();
        ExpectNear(agent->GetNode()->GetGlobalTransform().mTrans, Vector3{c.mX, 0.0f, 0.0f}, 1e-4f,
                   std::to_string(c.mTime));
    }

    // Another key value: the instance is replaced (its record reused), the locks stay balanced.
    WriteKey(agent, "NavCam - Animation", pair);
    EXPECT_NE(nav->GetObjData<ChoreAgentInst>(Symbol(), false), nullptr);
    EXPECT_EQ(record->mLockCount, 2);
    WriteKey(agent, "NavCam - Animation", AnimOrChore());
    EXPECT_EQ(nav->GetObjData<ChoreAgentInst>(Symbol(), false), nullptr);
    EXPECT_EQ(record->mLockCount, 0);

    WriteKey(agent, "NavCam - Animation", pair);
    EXPECT_EQ(record->mLockCount, 2);
    mpScene->DeleteAgent(agent);
    EXPECT_EQ(record->mLockCount, 0);
    PlaybackController::PurgeUnreferenced();
    EXPECT_EQ(PlaybackController::GetCount(), controllers) << "the internal and resource controllers are gone";
}

// A chore flagged as a camera cut marks every camera for a snap when it ends.
TEST_F(NavCamTest, CameraCutChoreEndResetsTheCameras) {
    NavCam* nav = NavCamOf(AddNavCamAgent("Cam", Vector3()));
    ASSERT_NE(nav, nullptr);
    auto* chore = new Chore();
    chore->mName = String("navcam_cut.chore");
    chore->mLength = 1.0f;
    chore->mFlags.Set(Chore::kFlagCameraCut, true);
    ASSERT_NE(ObjectCache::Get()->AddObject(chore->mName, chore, GetTypeDescription<Chore>()), nullptr);
    Ptr<PlaybackController> controller(new PlaybackController());
    ASSERT_NE(chore->CreateInstance(0, nullptr, controller.Get()), nullptr);
    controller->Play();
    nav->mbResetPending = false;
    Application::SetRenderDelay(0);
    controller->End();
    EXPECT_TRUE(nav->mbResetPending);
    EXPECT_GE(Application::GetRenderDelay(), 1);
    Application::SetRenderDelay(0);
}

// The track search: the time at which the target sits on the view axis inside the view volume,
// refined to 1e-4 s; the time of the closest approach when it is never inside; the upper bound
// when the animation has no usable length.
TEST_F(NavCamTest, FindTrackTimeFramesTheTarget) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* mpName;
        float mLength;
        Vector3 mTarget;
        float mMaxTime;
        float mExpected;
        float mTolerance;
    };
    const Case cases[] = {
        {"inside the view", 60.0f, {7.3f, 0.0f, 20.0f}, 1000.0f, 37.3f, 2e-4f},
        {"behind the camera", 60.0f, {7.3f, 0.0f, -20.0f}, 1000.0f, 37.3f, 0.06f},
        {"bounded", 60.0f, {7.3f, 0.0f, 20.0f}, 30.0f, 30.0f, 0.0f},
        {"length 0", 0.0f, {7.3f, 0.0f, 20.0f}, 1000.0f, 1000.0f, 0.0f},
        {"length NaN", nan, {7.3f, 0.0f, 20.0f}, 1000.0f, 1000.0f, 0.0f},
        {"length negative", -5.0f, {7.3f, 0.0f, 20.0f}, 1000.0f, 1000.0f, 0.0f},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        const std::string targetName = "Target" + std::to_string(index);
        const std::string cameraName = "Cam" + std::to_string(index++);
        AddTarget(targetName.c_str(), c.mTarget);
        Agent* agent = AddNavCamAgent(cameraName.c_str(), Vector3(), [&](PropertySet& set) {
            set.SetKeyValue(Symbol("NavCam - Mode"), Mode(NavCam::EnumMode::eAnimation_Track));
            set.SetKeyValue(Symbol("NavCam - Target Agent"), String(targetName.c_str()));
            set.SetKeyValue(Symbol("NavCam - Animation Max Time"), c.mMaxTime);
        });
        NavCam* nav = NavCamOf(agent);
        ASSERT_NE(nav, nullptr);
        mpScene->ActivateCamera(CameraOf(agent));
        Ptr<Animation> animation(MakeDollyAnimation(c.mLength));
        nav->SetCameraAnimation(animation.Get());
        nav->Update();
        EXPECT_NEAR(nav->mAnimationTime, c.mExpected, c.mTolerance) << c.mpName;
        EXPECT_NEAR(nav->FindTrackTime(c.mTarget), c.mExpected, c.mTolerance) << c.mpName;
        float written = -1.0f;
        EXPECT_TRUE(agent->GetProps()->GetKeyValue(Symbol("NavCam - Animation Time"), written)) << c.mpName;
        EXPECT_NEAR(written, c.mExpected, c.mTolerance) << c.mpName;
    }
}

// A length so large that a step of 0.1 s no longer moves the time still ends the search (at the
// time where float steps stop), with the answer the short animation gives.
TEST_F(NavCamTest, FindTrackTimeEndsOnHugeLengths) {
    AddTarget("Target", Vector3{7.3f, 0.0f, 20.0f});
    Agent* agent = AddNavCamAgent(
        "Cam", Vector3(), [](PropertySet& set) { set.SetKeyValue(Symbol("NavCam - Target Agent"), String("Target")); });
    NavCam* nav = NavCamOf(agent);
    ASSERT_NE(nav, nullptr);
    mpScene->ActivateCamera(CameraOf(agent));
    nav->Update(); // resolves the target
    Ptr<Animation> animation(MakeDollyAnimation(std::numeric_limits<float>::infinity()));
    nav->SetCameraAnimation(animation.Get());
    EXPECT_NEAR(nav->FindTrackTime(Vector3{7.3f, 0.0f, 20.0f}), 37.3f, 2e-4f);
}

TEST_F(NavCamTest, ModeTextForms) {
    const struct {
        const char* mpText;
        int32_t mValue;
    } cases[] = {
        {"eNone", 1}, {"eOrbit", 3}, {"eAnimation_Pos_ProceduralLookAt", 6}, {"eDynamicConversationCamera", 8}};
    TypeDescription* type = GetTypeDescription<NavCam::EnumMode>();
    for (const auto& c : cases) {
        NavCam::EnumMode mode;
        String text(c.mpText);
        EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOpFromString, &text), eOpDone) << c.mpText;
        EXPECT_EQ(mode.mVal, c.mValue) << c.mpText;
        String back;
        EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOpToString, &back), eOpDone) << c.mpText;
        EXPECT_EQ(std::string(back.c_str()), c.mpText);
    }
    NavCam::EnumMode mode;
    String prefix("eOrb");
    EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOpFromString, &prefix), eOpFailed);
    mode.mVal = 42;
    String back;
    EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOpToString, &back), eOpFailed);
}

// ---- The animation folder's side of the seam ----------------------------------------------------------

// Keyed values hold before the first key and after the last, move linearly between (rotations by
// slerp); the manager puts kind 4 on the node and mixes kind 5 into its key by contribution.
TEST_F(NavCamTest, AnimationStandInValuesAndManager) {
    KeyframedValue<float> keyed(Symbol("Field of View"));
    keyed.AddKey(2.0f, 30.0f);
    keyed.AddKey(0.0f, 10.0f);
    const struct {
        float mTime;
        float mValue;
    } cases[] = {{-1.0f, 10.0f}, {0.0f, 10.0f}, {0.5f, 15.0f}, {2.0f, 30.0f}, {9.0f, 30.0f}};
    for (const auto& c : cases) {
        AnimatedValueOutput<float> out;
        const float contribution = 0.5f;
        keyed.ComputeValue(&out, nullptr, &contribution, c.mTime);
        EXPECT_FLOAT_EQ(out.mValue, c.mValue) << c.mTime;
        EXPECT_EQ(out.mContribution, 0.5f);
    }
    KeyframedValue<Quaternion> turn(Symbol("turn"));
    Quaternion quarter;
    Quaternion::SetEuler(quarter, 0.0f, kPi / 2.0f, 0.0f);
    turn.AddKey(0.0f, Quaternion());
    turn.AddKey(1.0f, quarter);
    AnimatedValueOutput<Quaternion> half;
    const float full = 1.0f;
    turn.ComputeValue(&half, nullptr, &full, 0.5f);
    ExpectNear(Forward(half.mValue), Vector3{std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)}, 1e-5f, "slerp");

    SingleContributionValue<float> additive(Symbol("x"));
    additive.mValue = 4.0f;
    additive.mContribution = 0.5f;
    additive.mFlags |= kAnimValueAdditive;
    AnimatedValueOutput<float> added;
    const float weight = 1.0f;
    additive.ComputeValue(&added, nullptr, &weight, 0.0f);
    EXPECT_EQ(added.mAdditiveValue, 2.0f);
    EXPECT_EQ(added.mContribution, 0.0f);

    Agent* agent = AddTarget("Animated", Vector3());
    Handle<PropertySet> props(agent->GetPropsHandle());
    props->SetKeyValue(Symbol("Field of View"), 40.0f);
    AnimationNavCamServices& services = AnimationNavCamServices::Get();
    services.EnsureAgentAnimation(*agent->GetNode(), agent);
    AnimationManager* manager = agent->GetNode()->GetObjData<AnimationManager>(Symbol(), false);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->mpAgent.Get(), agent);
    Ptr<Animation> animation(MakeDollyAnimation(60.0f));
    auto* fov = new SingleContributionValue<float>(Symbol("Field of View"));
    fov->mValue = 80.0f;
    fov->mContribution = 0.25f;
    fov->SetValueKind(eValueKindProperty);
    animation->AddValue(fov);
    PlaybackController* controller = new PlaybackController();
    controller->SetLength(60.0f);
    services.ApplyAnimation(*agent->GetNode(), controller, animation);
    services.UpdateAgentPose(*agent->GetNode(), -1); // a stopped controller applies nothing
    float value = 0.0f;
    ASSERT_TRUE(props->GetKeyValue(Symbol("Field of View"), value));
    EXPECT_EQ(value, 40.0f);
    controller->Play();
    controller->SetTime(30.0f);
    services.UpdateAgentPose(*agent->GetNode(), -1);
    ExpectNear(agent->GetNode()->GetGlobalTransform().mTrans, Vector3(), 1e-5f, "middle of the dolly");
    // Any contribution above 0 writes the mixed value whole into the transient key.
    ASSERT_TRUE(props->GetKeyValue(Symbol("Field of View"), value));
    EXPECT_FLOAT_EQ(value, 80.0f);
    controller->SetTime(60.0f);
    services.UpdateAgentPose(*agent->GetNode(), -1);
    ExpectNear(agent->GetNode()->GetGlobalTransform().mTrans, Vector3{30.0f, 0.0f, 0.0f}, 1e-5f, "end");
    // The controller's end takes the values off: the transient key goes, the runtime value shows.
    controller->Kill();
    EXPECT_EQ(controller->mRefCount, 0);
    EXPECT_EQ(manager->GetControllerCount(), 0);
    ASSERT_TRUE(props->GetKeyValue(Symbol("Field of View"), value));
    EXPECT_EQ(value, 40.0f);
    PlaybackController::PurgeUnreferenced();
}

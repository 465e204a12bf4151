// The frame's after-effect values: what a scene with its after-effect switch on sets, what the end
// of the frame clears, and the screen-space interface's constant key.
#include "../scene/CameraFixture.h"

#include "render/AfterEffects.h"
#include "render/K3EffectScreenSpaceInterface.h"

class AfterEffectStateTest : public CameraSceneTest {
protected:
    void SetUp() override {
        CameraSceneTest::SetUp();
        AfterEffects::ResetForTests();
    }
    void TearDown() override {
        AfterEffects::ResetForTests();
        CameraSceneTest::TearDown();
    }

    // A pushed camera of the scene with its depth of field set from `base` (far, near, ramps).
    Camera* PushCamera(Scene* scene, const char* name, float base) {
        const std::string className = std::string(name) + "_ae.prop";
        Agent* agent = AddAgent(scene, name, MakeClassSet(className.c_str(), {Template(eModuleCamera)}));
        EXPECT_NE(agent, nullptr);
        WriteKey(agent, "Camera Push", true);
        Camera* camera = CameraOf(agent);
        camera->SetDOFFar(base);
        camera->SetDOFNear(base + 1.0f);
        camera->SetDOFFarRamp(base + 2.0f);
        camera->SetDOFNearRamp(base + 3.0f);
        return camera;
    }
};

TEST_F(AfterEffectStateTest, LastPreparedSceneHoldsUntilTheFrameEnds) {
    Scene* second = MakeOpenScene("ae_second.scene");
    Camera* firstCamera = PushCamera(mpScene, "AeFirst", 10.0f);
    Camera* secondCamera = PushCamera(second, "AeSecond", 20.0f);
    ASSERT_EQ(mpScene->GetCamera(), firstCamera);
    ASSERT_EQ(second->GetCamera(), secondCamera);
    mpScene->SetFXAmbientOcclusionRadius(0.25f);
    second->SetFXAmbientOcclusionRadius(0.75f);

    AfterEffects::PrepareScene(mpScene);
    AfterEffects::PrepareScene(second);
    EXPECT_EQ(AfterEffects::GetCamera(), secondCamera);
    float radius = -1.0f;
    EXPECT_EQ(AfterEffects::GetAmbientOcclusionRadius(radius), 0.75f);
    EXPECT_EQ(radius, 0.75f);
    float dof[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    AfterEffects::GetCameraDepthOfField(dof[0], dof[1], dof[2], dof[3]);
    EXPECT_EQ(dof[0], 20.0f);
    EXPECT_EQ(dof[1], 21.0f);
    EXPECT_EQ(dof[2], 22.0f);
    EXPECT_EQ(dof[3], 23.0f);
    // The screen-space upload reads the same values.
    const ScreenSpaceFrameValues& values = K3EffectAEScreenSpaceInterface::GetFrameValues();
    EXPECT_EQ(values.mDepthOfField[0], 20.0f);
    EXPECT_EQ(values.mAmbientOcclusionRadius, 0.75f);

    AfterEffects::GetPostSceneQueue().push_back(nullptr);
    AfterEffects::GetInSceneQueue().push_back(nullptr);
    AfterEffects::EndFrame();
    EXPECT_EQ(AfterEffects::GetCamera(), nullptr);
    EXPECT_TRUE(AfterEffects::GetPostSceneQueue().empty());
    EXPECT_TRUE(AfterEffects::GetInSceneQueue().empty());
    EXPECT_EQ(AfterEffects::GetChainLength(0), 0);
    // Without a camera the getters leave their outputs alone.
    float kept[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    AfterEffects::GetCameraDepthOfField(kept[0], kept[1], kept[2], kept[3]);
    AfterEffects::GetCameraFieldOfView(kept[0], kept[1]);
    for (float value : kept)
        EXPECT_EQ(value, 7.0f);
    EXPECT_EQ(values.mDepthOfField[0], 0.0f) << "the upload sends zero without a camera";

    // A null scene changes nothing.
    AfterEffects::PrepareScene(nullptr);
    EXPECT_EQ(AfterEffects::GetCamera(), nullptr);
}

// No after-effect pass ever runs: effect id and mode stay 0, so every screen-space interface has
// the FNV-1 offset basis as its key and raises feature bit 14.
TEST_F(AfterEffectStateTest, ScreenSpaceKeyIsConstantWithBitFourteen) {
    EXPECT_EQ(AfterEffects::GetEffectId(), 0);
    EXPECT_EQ(AfterEffects::GetModeValue(), 0);
    EXPECT_EQ(AfterEffects::GetScreenSpaceFeatures(), 1u << 14);
    Camera* camera = PushCamera(mpScene, "AeKey", 1.0f);
    ASSERT_NE(camera, nullptr);
    for (int frame = 0; frame < 2; ++frame) {
        AfterEffects::PrepareScene(mpScene);
        K3EffectAEScreenSpaceInterface first, second;
        first.UpdateKey();
        second.UpdateKey();
        EXPECT_EQ(first.mKey, 2166136261u);
        EXPECT_EQ(second.mKey, first.mKey);
        EXPECT_EQ(first.mFeatures, 1u << 14);
        AfterEffects::EndFrame();
    }
}

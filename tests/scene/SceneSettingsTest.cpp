/*
 * Writes property keys on a scene agent and checks what reaches the scene: stored and clamped
 * values, change bits sent to render objects, cameras put on layers, and audio levels. The fixture
 * opens a scene, gives it a scene agent and registers one recording object, whose mask shows the
 * bits it was notified of. Bits that are still pending are not told again, so a test calls
 * ClearChanges before a write whose notification it wants to see. Audio levels are read without
 * naming a scene, which lets agents of two scenes compete for them.
 */
#include "SceneTestFixture.h"

#include "animation/PlaybackController.h"
#include "engine/AudioLevels.h"
#include "scene/SceneInstData.h"

#include <functional>

class SceneSettingsTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        mpScene = MakeOpenScene("demo.scene");
        mpSceneAgent = AddSceneAgent(mpScene);
        ASSERT_NE(mpSceneAgent, nullptr);
        mpScene->AddRenderObject(&mObject);
        // Adding the agent may already have left bits pending, so each test starts from a cleared
        // state.
        ClearChanges();
    }
    void TearDown() override {
        // The object is a member of the fixture and not on the heap, so it is taken off the scene
        // but not deleted.
        mpScene->RemoveRenderObject(&mObject);
        SceneTest::TearDown();
    }

    // What the next frame's collection does to the pending bits, and a fresh mask.
    void ClearChanges() {
        // A collection clears the pending bits even without a camera. Both steps are needed:
        // resetting the mask alone would leave bits pending, and the next write of the same bits
        // would go unnoticed.
        mpScene->CollectRenderInstances(nullptr, 0);
        mObject.mChangeMask = 0;
    }

    Scene* mpScene = nullptr;
    Agent* mpSceneAgent = nullptr;
    RecordingRenderObject mObject;
};

// Values the scene agent's sets hold when it is set up are applied at once, and again when the
// reopened scene sets up a new scene agent.
TEST_F(SceneSettingsTest, SceneAgentAppliesItsValuesAtSetUp) {
    Scene* scene = MakeScene("keys.scene");
    // The range of -3 lies below the allowed minimum, so the 0.000001 expected later shows that
    // values applied at set-up are clamped just like values written afterwards.
    Handle<PropertySet> sceneClass = MakeClassSet("keys_class.prop", {Template(eModuleScene)},
                                                  "Scene Time Scale | float | 0.5\nFX Tonemap Range | float | -3\n");
    // The record carries the scene's own name and is added while the scene is closed. Its keys
    // have no effect yet, hence the time scale of 1 until Open creates the agent.
    scene->AddAgentInfo(String("keys.scene"), sceneClass, Vector3(), Quaternion(), false);
    EXPECT_EQ(scene->GetTimeScale(), 1.0f);
    scene->Open();
    Agent* agent = Agent::FindAgent(Symbol("keys.scene"));
    ASSERT_NE(agent, nullptr);
    ASSERT_NE(agent->GetNode()->GetObjData<SceneInstData>(Symbol(), false), nullptr);
    EXPECT_EQ(scene->GetTimeScale(), 0.5f);
    EXPECT_EQ(scene->mFXTonemapRange, 0.000001f);

    scene->Close();
    // Without this reset the 0.5 from the first opening could simply have survived, and the last
    // check would prove nothing.
    scene->mTimeScale = 1.0f;
    scene->Open();
    EXPECT_EQ(scene->GetTimeScale(), 0.5f);
}

TEST_F(SceneSettingsTest, ColourEffectSwitchNotifiesOnceWhilePending) {
    WriteKey(mpSceneAgent, "FX Color Enabled", true);
    EXPECT_TRUE(mpScene->mPostEffects.mFXColorActive);
    EXPECT_EQ(mObject.mChangeMask, 0x11u);
    EXPECT_EQ(mpScene->GetPendingChanges(), 0x11u);

    // The same value again, and switching off before the next frame: no second notification.
    mObject.mChangeMask = 0;
    // The mask was reset by hand but the pending bits were not, so 0x11 is still outstanding and
    // the writes below notify nobody. The value itself is stored all the same, as the switch to
    // false shows.
    WriteKey(mpSceneAgent, "FX Color Enabled", true);
    EXPECT_EQ(mObject.mChangeMask, 0u);
    WriteKey(mpSceneAgent, "FX Color Enabled", false);
    EXPECT_FALSE(mpScene->mPostEffects.mFXColorActive);
    EXPECT_EQ(mObject.mChangeMask, 0u);

    // After a collection the bits are told again.
    ClearChanges();
    EXPECT_EQ(mpScene->GetPendingChanges(), 0u);
    WriteKey(mpSceneAgent, "FX Color Enabled", true);
    EXPECT_EQ(mObject.mChangeMask, 0x11u);
}

TEST_F(SceneSettingsTest, KeysStoreAndNotifyTheirChangeBits) {
    // One row per key: the write to make, a test that the value reached its field, and the exact
    // mask the object should see. The name serves only to label failures; the key that is written
    // stands inside the write function.
    struct Case {
        const char* mpName;
        std::function<void(Agent*)> mWrite;
        std::function<bool(Scene*)> mStored;
        uint32_t mBits;
    };
    // A row with change bits must write something other than the scene's current value, since an
    // equal value sends no notification.
    const Color grey{0.5f, 0.5f, 0.5f, 1.0f};
    const Case cases[] = {
        {"Ambient Color", [&](Agent* a) { WriteKey(a, "Ambient Color", grey); },
         [&](Scene* s) { return s->mAmbientColor == grey; }, 0x4},
        {"Shadow Color", [&](Agent* a) { WriteKey(a, "Shadow Color", grey); },
         [&](Scene* s) { return s->mShadowColor == grey; }, 0x1},
        {"Fog Color", [&](Agent* a) { WriteKey(a, "Fog Color", grey); }, [&](Scene* s) { return s->mFogColor == grey; },
         0x1},
        {"FX Tonemap Enabled", [](Agent* a) { WriteKey(a, "FX Tonemap Enabled", true); },
         [](Scene* s) { return s->mbFXTonemapActive; }, 0x11},
        {"FX Ambient Occlusion Enabled", [](Agent* a) { WriteKey(a, "FX Ambient Occlusion Enabled", true); },
         [](Scene* s) { return s->mbFXAmbientOcclusionActive; }, 0x5},
        {"FX Ambient Occlusion Radius", [](Agent* a) { WriteKey(a, "FX Ambient Occlusion Radius", 2.0f); },
         [](Scene* s) { return s->mFXAmbientOcclusionRadius == 2.0f; }, 0x0},
        {"Specular Color Multiplier", [](Agent* a) { WriteKey(a, "Specular Color Multiplier", 3.0f); },
         [](Scene* s) { return s->mSpecularColorMultiplier == 3.0f; }, 0x4},
        {"Specular Exponent Multiplier", [](Agent* a) { WriteKey(a, "Specular Exponent Multiplier", 3.0f); },
         [](Scene* s) { return s->mSpecularExponentMultiplier == 3.0f; }, 0x1},
        {"HDR lightmaps Intensity", [](Agent* a) { WriteKey(a, "HDR lightmaps Intensity", 2.0f); },
         [](Scene* s) { return s->mHDRLightmapsIntensity == 2.0f; }, 0x4},
        // Stored without notification.
        {"FX Levels Black Point", [](Agent* a) { WriteKey(a, "FX Levels Black Point", 0.25f); },
         [](Scene* s) { return s->mPostEffects.mFXLevelsBlack == 0.25f; }, 0x0},
        {"Scene Preloadable", [](Agent* a) { WriteKey(a, "Scene Preloadable", false); },
         [](Scene* s) { return !s->mbPreloadable; }, 0x0},
        {"Exclude From Save Games", [](Agent* a) { WriteKey(a, "Exclude From Save Games", true); },
         [](Scene* s) { return s->IsExcludedFromSaveGames(); }, 0x0},
        {"Scene Render Priority", [](Agent* a) { WriteKey(a, "Scene Render Priority", 4); },
         [](Scene* s) { return s->GetRenderPriority() == 4; }, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Rows share one scene, so bits left pending by one would hide those of the next. Shadow
        // Color and Fog Color both expect 0x1, and without the clearing the second would see
        // nothing.
        ClearChanges();
        c.mWrite(mpSceneAgent);
        EXPECT_TRUE(c.mStored(mpScene));
        EXPECT_EQ(mObject.mChangeMask, c.mBits);
        // The same value once more changes nothing.
        ClearChanges();
        c.mWrite(mpSceneAgent);
        EXPECT_EQ(mObject.mChangeMask, 0u);
    }
}

TEST_F(SceneSettingsTest, TonemapValuesAreClamped) {
    struct Case {
        const char* mpKey;
        float mValue;
        float mExpected;
    };
    // Intensity is held between 0.000001 and 1, so 0 rises to the minimum, 5 drops to 1 and 0.3
    // passes unchanged. Range has the same lower bound but is not cut at 1, as 7 shows.
    const Case cases[] = {
        {"FX Tonemap Intensity", 0.0f, 0.000001f}, {"FX Tonemap Intensity", 5.0f, 1.0f},
        {"FX Tonemap Intensity", 0.3f, 0.3f},      {"FX Tonemap Range", -2.0f, 0.000001f},
        {"FX Tonemap Range", 7.0f, 7.0f},
    };
    for (const Case& c : cases) {
        // Keys repeat in the table, so the value is added to tell a failing row from its
        // neighbours.
        SCOPED_TRACE(std::string(c.mpKey) + " " + std::to_string(c.mValue));
        WriteKey(mpSceneAgent, c.mpKey, c.mValue);
        const float stored =
            std::string(c.mpKey) == "FX Tonemap Range" ? mpScene->mFXTonemapRange : mpScene->mFXTonemapIntensity;
        EXPECT_EQ(stored, c.mExpected);
    }
}

TEST_F(SceneSettingsTest, KeyOfAnotherTypeIsNotRead) {
    const Color before = mpScene->mAmbientColor;
    // A float is written where a colour is expected. It must be neither converted nor stored, and
    // because nothing changed, no bits may be sent.
    WriteKey(mpSceneAgent, "Ambient Color", 2.0f);
    EXPECT_EQ(mpScene->mAmbientColor, before);
    EXPECT_EQ(mObject.mChangeMask, 0u);
}

TEST_F(SceneSettingsTest, ActiveCameraNamesALayerAndAnAgent) {
    Handle<PropertySet> cameraClass = MakeClassSet("cam_class.prop", {eModuleCamera});
    Agent* cam1 = AddAgent(mpScene, "Cam1", cameraClass);
    Agent* cam2 = AddAgent(mpScene, "Cam2", cameraClass);
    ASSERT_NE(CameraOf(cam1), nullptr);
    ASSERT_NE(CameraOf(cam2), nullptr);
    CameraLayer* base = mpScene->GetBaseCameraLayer();
    CameraLayer* chore = mpScene->AddCameraLayer(String("walk.chore"), 9);
    // This layer has the same name as the second camera's agent, which the write without a colon
    // further down depends on.
    CameraLayer* named = mpScene->AddCameraLayer(String("Cam2"), 3);

    // The text before the colon picks the layer and the text after it the agent. The scene's own
    // name stands for the base layer, so the chore layer stays empty.
    WriteKey(mpSceneAgent, "Active Camera", String("demo.scene:Cam1"));
    EXPECT_EQ(base->GetCamera(), CameraOf(cam1));
    EXPECT_EQ(chore->GetCamera(), nullptr);

    // The base layer's name with nothing after the colon leaves it alone.
    WriteKey(mpSceneAgent, "Active Camera", String("demo.scene:"));
    EXPECT_EQ(base->GetCamera(), CameraOf(cam1));

    WriteKey(mpSceneAgent, "Active Camera", String("walk.chore:Cam2"));
    EXPECT_EQ(chore->GetCamera(), CameraOf(cam2));
    EXPECT_EQ(base->GetCamera(), CameraOf(cam1));
    // The chore layer now has a camera and overrides the base, which still holds cam1. The layer
    // named "Cam2" has been given none yet and does not get in the way.
    EXPECT_EQ(mpScene->GetCamera(), CameraOf(cam2));

    // Without a colon the text names both the layer and the agent.
    WriteKey(mpSceneAgent, "Active Camera", String("Cam2"));
    EXPECT_EQ(named->GetCamera(), CameraOf(cam2));

    // An agent without a record empties the layer; an unknown layer changes nothing.
    WriteKey(mpSceneAgent, "Active Camera", String("walk.chore:Nobody"));
    // The layer itself remains and is merely emptied: an unknown agent clears the target, whereas
    // an unknown layer leaves the other layers as they were.
    EXPECT_EQ(chore->GetStackSize(), 0);
    WriteKey(mpSceneAgent, "Active Camera", String("other.chore:Cam1"));
    EXPECT_EQ(base->GetCamera(), CameraOf(cam1));
    EXPECT_EQ(named->GetCamera(), CameraOf(cam2));
}

// A time-scale change is stored and flags only the controllers of this scene (a time jump), not one
// without a scene.
TEST_F(SceneSettingsTest, TimeScaleFlagsNoControllerOfAnotherScene) {
    PlaybackController* controller = new PlaybackController();
    WriteKey(mpSceneAgent, "Scene Time Scale", 2.0f);
    EXPECT_EQ(mpScene->GetTimeScale(), 2.0f);
    // Only the time-jump bit is tested, so other flags a new controller may start with do not
    // matter.
    EXPECT_EQ(controller->mFlags & PlaybackController::eTimeJumped, 0u);
    delete controller;
}

TEST_F(SceneSettingsTest, AudioLevelsIgnoreNegativesAndTheLastSceneAgentWins) {
    Scene* other = MakeOpenScene("other.scene");
    Agent* otherAgent = AddSceneAgent(other);
    ASSERT_NE(otherAgent, nullptr);

    WriteKey(mpSceneAgent, "Scene Audio: Music", 0.5f);
    EXPECT_EQ(AudioLevels::GetSceneLevel(eAudioMusic), 0.5f);
    WriteKey(otherAgent, "Scene Audio: Music", 0.25f);
    // The level is shared by both scenes, so the later write by the other scene's agent replaces
    // 0.5 with 0.25.
    EXPECT_EQ(AudioLevels::GetSceneLevel(eAudioMusic), 0.25f);
    // A negative value means no change: the level stays at the other agent's 0.25 and does not
    // return to the 0.5 this agent wrote before.
    WriteKey(mpSceneAgent, "Scene Audio: Music", -1.0f);
    EXPECT_EQ(AudioLevels::GetSceneLevel(eAudioMusic), 0.25f);

    struct Case {
        const char* mpKey;
        AudioChannel mChannel;
    };
    const Case channels[] = {{"Scene Audio: Master", eAudioMaster},
                             {"Scene Audio: Voice", eAudioVoice},
                             {"Scene Audio: SFX", eAudioSound},
                             {"Scene Audio: Ambient", eAudioAmbient}};
    for (const Case& c : channels) {
        SCOPED_TRACE(c.mpKey);
        // The other agent sets the level first and this scene's agent then writes a negative one.
        // Reading 0.75 shows that the later write was ignored, and that each key reaches its own
        // channel.
        WriteKey(otherAgent, c.mpKey, 0.75f);
        WriteKey(mpSceneAgent, c.mpKey, -0.5f);
        EXPECT_EQ(AudioLevels::GetSceneLevel(c.mChannel), 0.75f);
    }

    // The reverb settings are kept per scene; negatives are ignored there too.
    WriteKey(mpSceneAgent, "Scene Audio Reverb", 3);
    // A valid value goes in before the negative one, so the checks can tell an ignored write from
    // one that was stored or reset the field.
    WriteKey(mpSceneAgent, "Scene Audio Reverb", -1);
    EXPECT_EQ(mpScene->mAudioReverbPreset, 3);
    WriteKey(mpSceneAgent, "Scene Audio Reverb Scale", 0.5f);
    WriteKey(mpSceneAgent, "Scene Audio Reverb Scale", -2.0f);
    EXPECT_EQ(mpScene->mAudioReverbScale, 0.5f);
}

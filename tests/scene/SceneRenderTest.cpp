/*
 * Checks how a scene orders, prepares and draws its render objects, chooses its active camera and
 * publishes its effect settings. The fixture opens one scene per test; a test calls the scene's
 * entry points and compares the counters of recording objects, the shared after-effect settings,
 * or the names gathered by a script function. Camera-change tests call MakeCameras first and read
 * those names through Seen, which also empties the record, so an expectation covers just the
 * changes since the previous read. Objects made by AddObject belong to the fixture, which takes
 * them off the scene before deleting them.
 */
#include "SceneTestFixture.h"

#include "engine/Application.h"
#include "script/vm/VmApi.h"

#include <vector>

class SceneRenderTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        mpScene = MakeOpenScene("render.scene");
    }
    void TearDown() override {
        // The scene's list holds these same pointers, so an object must leave the list before it
        // is deleted, and both steps must come before the base tear-down.
        for (RecordingRenderObject* object : mObjects) {
            mpScene->RemoveRenderObject(object);
            delete object;
        }
        SceneTest::TearDown();
    }

    RecordingRenderObject* AddObject(int32_t layer, Agent* agent = nullptr) {
        // The fixture keeps ownership, so the returned pointer stays valid until TearDown. A test
        // may take an object off the scene itself, as the ordering test does with its first one;
        // TearDown then removes it once more and still deletes it.
        mObjects.push_back(new RecordingRenderObject(layer, agent));
        mpScene->AddRenderObject(mObjects.back());
        return mObjects.back();
    }

    std::vector<RenderObjectInterface*> ListOrder() {
        // Copying the links into a vector lets one comparison check order, length and duplicates
        // together.
        std::vector<RenderObjectInterface*> order;
        LinkedList<RenderObjectInterface, 0>& list = mpScene->GetRenderObjects();
        for (RenderObjectInterface* object = list.GetFirst(); object; object = list.GetNext(object))
            order.push_back(object);
        return order;
    }

    // Two cameras of the scene, and a script function that records the names it is called with.
    void MakeCameras() {
        Handle<PropertySet> cameraClass = MakeClassSet("render_cam.prop", {eModuleCamera});
        mpCam1 = AddAgent(mpScene, "Cam1", cameraClass);
        mpCam2 = AddAgent(mpScene, "Cam2", cameraClass);
        ASSERT_NE(CameraOf(mpCam1), nullptr);
        ASSERT_NE(CameraOf(mpCam2), nullptr);
        // Names are appended with a closing semicolon, so two calls show up as "Cam1;Cam2;" and a
        // repeated call for one camera cannot be mistaken for a single one.
        ExecuteScriptString(String("seen = '' function OnCam(name) seen = seen .. name .. ';' end"));
        // No function of this name is defined here. It stands ahead of OnCam, so the tests also
        // show that a name without a function does not stop the later ones from running.
        mpScene->GetCameraChangeCallbacks().push_back(String("Missing"));
        mpScene->GetCameraChangeCallbacks().push_back(String("OnCam"));
    }
    // The names seen since the last call.
    static std::string Seen() {
        lua_State* L = GetScriptState();
        lua_getfield(L, LUA_GLOBALSINDEX, "seen");
        const char* text = lua_tostring(L, -1);
        std::string seen = text ? text : "<none>";
        lua_pop(L, 1);
        lua_pushstring(L, "");
        // Setting the field pops the pushed string, so the Lua stack is left as it was found.
        lua_setfield(L, LUA_GLOBALSINDEX, "seen");
        return seen;
    }

    Scene* mpScene = nullptr;
    std::vector<RecordingRenderObject*> mObjects;
    Agent* mpCam1 = nullptr;
    Agent* mpCam2 = nullptr;
};

TEST_F(SceneRenderTest, RenderObjectsAreOrderedByLayerThenAddition) {
    RecordingRenderObject* a = AddObject(1);
    RecordingRenderObject* b = AddObject(1);
    RecordingRenderObject* c = AddObject(0);
    RecordingRenderObject* d = AddObject(2);
    RecordingRenderObject* e = AddObject(1);
    // Layers are 1, 1, 0, 2, 1 for a to e. The layer 0 object goes first and the layer 2 object
    // last; a, b and e share layer 1 and keep the order they were added in, although d was added
    // before e.
    EXPECT_EQ(ListOrder(), (std::vector<RenderObjectInterface*>{c, a, b, e, d}));
    mpScene->RemoveRenderObject(a);
    EXPECT_EQ(ListOrder(), (std::vector<RenderObjectInterface*>{c, b, e, d}));
}

TEST_F(SceneRenderTest, HiddenAgentsAreNeitherPreparedNorDrawn) {
    Handle<PropertySet> plain = MakeClassSet("plain.prop", std::initializer_list<AgentModuleTemplate>{});
    Agent* shown = AddAgent(mpScene, "Shown", plain);
    Agent* hidden = AddAgent(mpScene, "Hidden", plain);
    hidden->SetHidden(true);
    RecordingRenderObject* visibleObject = AddObject(0, shown);
    RecordingRenderObject* hiddenObject = AddObject(0, hidden);
    // An object without an agent has nothing that could hide it, so it is expected to be prepared
    // like the shown one.
    RecordingRenderObject* free = AddObject(0);

    mpScene->PrepareToRender();
    EXPECT_EQ(visibleObject->mPrepared, 1);
    EXPECT_EQ(hiddenObject->mPrepared, 0);
    EXPECT_EQ(free->mPrepared, 1);

    // This camera is handed straight to the collection and never put on a camera layer; the
    // address check below shows that objects receive the very camera passed in.
    Camera camera;
    mpScene->CollectRenderInstances(&camera, 3);
    EXPECT_EQ(visibleObject->mDrawn, 1);
    EXPECT_EQ(hiddenObject->mDrawn, 0);
    EXPECT_EQ(visibleObject->mLastContext.mpCamera, &camera);
    EXPECT_EQ(visibleObject->mLastContext.mPass, 3);

    // Shown after the preparation: drawn, but not prepared by the scene again.
    hidden->SetHidden(false);
    mpScene->PrepareToRender();
    mpScene->CollectRenderInstances(&camera, 0);
    EXPECT_EQ(hiddenObject->mPrepared, 0);
    EXPECT_EQ(hiddenObject->mDrawn, 1);
    // Without a camera nothing is drawn.
    mpScene->CollectRenderInstances(nullptr, 0);
    // Two draws come from pass 3 and the later pass 0 with a camera; the call with null adds none.
    EXPECT_EQ(visibleObject->mDrawn, 2);
}

TEST_F(SceneRenderTest, PreparationHappensOncePerOpening) {
    RecordingRenderObject* object = AddObject(0);
    mpScene->Preload();
    // The first Preload has already prepared the scene, so neither this call nor the second
    // Preload raises the count above 1.
    mpScene->PrepareToRender();
    mpScene->Preload();
    EXPECT_EQ(object->mPrepared, 1);
    EXPECT_TRUE(mpScene->IsPreparedToRender());

    // Closing drops the prepared state but keeps the render object registered, which is why the
    // same object is prepared a second time after reopening.
    mpScene->Close();
    EXPECT_FALSE(mpScene->IsPreparedToRender());
    mpScene->Open();
    mpScene->PrepareToRender();
    EXPECT_EQ(object->mPrepared, 2);

    // A scene that is not preloadable waits for its first drawn frame, and says nothing.
    mpScene->Close();
    mpScene->Open();
    mpScene->mbPreloadable = false;
    // The earlier successful Preload calls may have logged the same word, so the log is emptied
    // before checking that this one stays silent.
    EngineLog::Lines().clear();
    mpScene->Preload();
    EXPECT_EQ(object->mPrepared, 2);
    EXPECT_FALSE(EngineLog::HasLine("preloading"));
    // The refused Preload did not use up this opening: once the flag is back, the same open scene
    // is prepared and the count goes from 2 to 3.
    mpScene->mbPreloadable = true;
    mpScene->Preload();
    EXPECT_EQ(object->mPrepared, 3);
    EXPECT_TRUE(EngineLog::HasLine("preloading"));
}

TEST_F(SceneRenderTest, CameraChangeFunctionsRunOnlyOnAChange) {
    MakeCameras();
    Camera* cam1 = CameraOf(mpCam1);
    Camera* cam2 = CameraOf(mpCam2);

    mpScene->PushCamera(cam1);
    EXPECT_EQ(mpScene->GetCamera(), cam1);
    EXPECT_EQ(Seen(), "Cam1;");
    // The camera is already the active one, so neither pushing nor activating it again may call
    // the script.
    mpScene->PushCamera(cam1);
    mpScene->ActivateCamera(cam1);
    EXPECT_EQ(Seen(), "");

    mpScene->PushCamera(cam2);
    EXPECT_EQ(Seen(), "Cam2;");
    // Popping a camera that is not the active one leaves the choice alone.
    mpScene->PopCamera(cam1);
    EXPECT_EQ(Seen(), "");
    EXPECT_EQ(mpScene->GetCamera(), cam2);
    // Popping cam1 above did take it off the stack, even though the choice stayed. With cam2 gone
    // as well the stack is empty and the active camera is null, not cam1.
    mpScene->PopCamera(cam2);
    EXPECT_EQ(mpScene->GetCamera(), nullptr);
}

TEST_F(SceneRenderTest, ChoreLayerOverridesTheBaseUntilRemoved) {
    MakeCameras();
    Camera* cam1 = CameraOf(mpCam1);
    Camera* cam2 = CameraOf(mpCam2);
    mpScene->ActivateCamera(cam1);
    Seen();

    // The number identifies the layer's owner. Removal has to match both name and owner, as the
    // two RemoveCameraLayer calls below show.
    CameraLayer* chore = mpScene->AddCameraLayer(String("pan.chore"), 11);
    chore->SetCamera(cam2);
    EXPECT_EQ(mpScene->GetCamera(), cam2);
    EXPECT_EQ(Seen(), "Cam2;");
    // The base layer changes underneath without changing the active camera.
    mpScene->PopCamera(cam1);
    EXPECT_EQ(Seen(), "");
    // A push onto the base layer tells the scene, which reports its unchanged choice.
    mpScene->ActivateCamera(cam1);
    EXPECT_EQ(mpScene->GetCamera(), cam2);
    EXPECT_EQ(Seen(), "Cam2;");

    // Removing a layer is a possible cut: the renderer holds back at least one frame, never fewer
    // than were already held.
    Application::SetRenderDelay(0);
    mpScene->RemoveCameraLayer(String("pan.chore"), 12); // another owner's: stays
    EXPECT_EQ(mpScene->GetCamera(), cam2);
    // The delay rises from 0 to 1 even though no layer matched, so the request does not depend on
    // a layer really being removed.
    EXPECT_EQ(Application::GetRenderDelay(), 1);
    Application::SetRenderDelay(3);
    mpScene->RemoveCameraLayer(String("pan.chore"), 11);
    EXPECT_EQ(mpScene->GetCamera(), cam1);
    EXPECT_EQ(Seen(), "Cam1;");
    // The delay is the larger of the held value and 1: 3 stays 3.
    EXPECT_EQ(Application::GetRenderDelay(), 3);
    Application::SetRenderDelay(0);
    EXPECT_EQ(mpScene->GetFirstCameraLayer(), mpScene->GetBaseCameraLayer());
}

TEST_F(SceneRenderTest, ActiveCameraOwnsTheSceneColourEffect) {
    MakeCameras();
    Camera* cam1 = CameraOf(mpCam1);
    Camera* cam2 = CameraOf(mpCam2);
    // Only cam2 has a colour effect. The scene must take it over while cam2 is active and lose it
    // on the switch to cam1, which becomes owner without having an effect to offer.
    cam2->mPostEffects.mFXColorActive = true;
    cam2->mPostEffects.mFXColor = Color{1.0f, 0.0f, 0.0f, 1.0f};
    cam2->mPostEffects.mFXColorOpacity = 0.5f;

    mpScene->ActivateCamera(cam2);
    EXPECT_TRUE(cam2->IsSceneFXOwner());
    EXPECT_TRUE(mpScene->HasColorEffect());
    EXPECT_EQ(mpScene->GetFXColor(), cam2->mPostEffects.mFXColor);
    EXPECT_EQ(mpScene->GetFXColorOpacity(), 0.5f);

    mpScene->ActivateCamera(cam1);
    EXPECT_FALSE(cam2->IsSceneFXOwner());
    EXPECT_TRUE(cam1->IsSceneFXOwner());
    EXPECT_FALSE(mpScene->HasColorEffect());
}

TEST_F(SceneRenderTest, DestroyedCamerasLeaveTheStack) {
    MakeCameras();
    Camera* cam1 = CameraOf(mpCam1);
    mpScene->PushCamera(cam1);
    mpScene->PushCamera(CameraOf(mpCam2));
    Seen();
    // Not pushed through its key: its entry stays until the stack is read.
    mpScene->DeleteAgent(mpCam2);
    // Reading the camera here discards the entry of the deleted one and falls back to cam1 below
    // it. The read calls no script function, since the next Seen returns "Cam3;" alone.
    EXPECT_EQ(mpScene->GetCamera(), cam1);

    // Pushed through "Camera Push": its destructor takes it off and the choice moves on.
    Handle<PropertySet> pushed =
        MakeClassSet("pushed_cam.prop", {Template(eModuleCamera)}, "Camera Push | bool | true\n");
    Agent* cam3 = AddAgent(mpScene, "Cam3", pushed);
    ASSERT_NE(CameraOf(cam3), nullptr);
    EXPECT_TRUE(CameraOf(cam3)->IsPushed());
    EXPECT_EQ(mpScene->GetCamera(), CameraOf(cam3));
    EXPECT_EQ(Seen(), "Cam3;");
    mpScene->DeleteAgent(cam3);
    EXPECT_EQ(mpScene->GetCamera(), cam1);
    EXPECT_EQ(Seen(), "Cam1;");
    // Just cam1 is left: the entry of Cam2 went when the stack was read, that of Cam3 when its
    // camera was destroyed.
    EXPECT_EQ(mpScene->GetBaseCameraLayer()->GetStackSize(), 1);
}

TEST_F(SceneRenderTest, CollectionPublishesEffectsAndClearsPendingChanges) {
    SceneAfterEffectSettings& settings = GetSceneAfterEffectSettings();
    mpScene->mbAfterEffectEnabled = true;
    mpScene->m2DShadowBIntensity = 0.25f;
    mpScene->mPostEffects.mFXColor = Color{0.0f, 1.0f, 0.0f, 1.0f};
    mpScene->mPostEffects.mFXLevelsWhite = 0.75f;
    mpScene->mPendingChanges = 0x15;
    // None of these values is expected afterwards, so the checks below pass only if the collection
    // overwrites what an earlier one left in the shared settings.
    settings.mRadialBlurOuter = settings.mRadialBlurScale = settings.mRadialBlurIntensity = 9.0f;
    settings.mMotionBlur = 9.0f;

    Camera camera; // no effects of its own: the scene's values and the radial-blur defaults
    camera.mbMotionBlurEnabled = false;
    // The intensity is set while the blur is switched off: 0 must be published now, and 0.7 once
    // the flag is turned on further down.
    camera.mMotionBlurIntensity = 0.7f;
    mpScene->CollectRenderInstances(&camera, 0);
    EXPECT_TRUE(settings.mbPublished);
    EXPECT_EQ(settings.m2DShadowBIntensity, 0.25f);
    EXPECT_EQ(settings.mFXColor[1], 1.0f);
    EXPECT_EQ(settings.mLevelsWhite, 0.75f);
    EXPECT_EQ(settings.mRadialBlurIntensity, 0.0f);
    EXPECT_EQ(settings.mRadialBlurInner, 0.0f);
    EXPECT_EQ(settings.mRadialBlurOuter, 1.0f);
    EXPECT_EQ(settings.mRadialBlurTint[3], 1.0f);
    EXPECT_EQ(settings.mRadialBlurTintIntensity, 0.0f);
    EXPECT_EQ(settings.mRadialBlurScale, 0.5f);
    EXPECT_EQ(settings.mMotionBlur, 0.0f);
    // The bits set by hand above are gone, so the collection itself clears them.
    EXPECT_EQ(mpScene->GetPendingChanges(), 0u);

    // The camera's own effects win while they are on.
    camera.mPostEffects.mFXRadialBlurActive = true;
    camera.mPostEffects.mFXRadialBlurIntensity = 1.5f;
    camera.mPostEffects.mFXRadialBlurScale = 2.0f;
    camera.mPostEffects.mFXLevelsActive = true;
    camera.mPostEffects.mFXLevelsWhite = 0.5f;
    camera.mbMotionBlurEnabled = true;
    // The white level now comes from the camera, 0.5 in place of the scene's 0.75, because the
    // camera's levels switch is on.
    mpScene->CollectRenderInstances(&camera, 0);
    EXPECT_EQ(settings.mRadialBlurIntensity, 1.5f);
    EXPECT_EQ(settings.mRadialBlurScale, 2.0f);
    EXPECT_EQ(settings.mLevelsWhite, 0.5f);
    EXPECT_EQ(settings.mMotionBlur, 0.7f);

    // A hidden scene collects nothing and keeps its pending bits.
    mpScene->SetHidden(true);
    mpScene->mPendingChanges = 0x1;
    mpScene->CollectRenderInstances(&camera, 0);
    EXPECT_EQ(mpScene->GetPendingChanges(), 0x1u);
    mpScene->SetHidden(false);
}

TEST_F(SceneRenderTest, RemovingALightCreatesItsMissingGroups) {
    const Symbol rim("rim");
    const Symbol key("key");
    LightInstanceBase light;
    light.mGroupNames = {rim, key};
    LightGroupBase* keyGroup = mpScene->CreateLightGroup(key);
    // The group is filled by hand, so the test does not rely on AddLight to do it. The light names
    // two groups, but only "key" exists so far.
    keyGroup->mLights.push_back(&light);
    mpScene->AddLight(&light);
    EXPECT_EQ(mpScene->GetLightGroup(rim, false), nullptr);

    // The light is a local variable, so it must leave the scene before the test ends. Removal
    // looks up each named group, creating "rim" on the way, and empties "key".
    mpScene->RemoveLight(&light);
    LightGroupBase* rimGroup = mpScene->GetLightGroup(rim, false);
    ASSERT_NE(rimGroup, nullptr);
    EXPECT_TRUE(rimGroup->mLights.empty());
    EXPECT_TRUE(keyGroup->mLights.empty());
    EXPECT_EQ(mpScene->GetLightGroups().GetFirst(), rimGroup); // newest first
}

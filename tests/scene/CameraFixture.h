#pragma once
// The scene fixture on the render folder's own services (null device, render modules) with the
// screen the camera and viewport tests assume: a 1024 × 768 back buffer letterboxed to 4:3 and a
// game window of the same size.
#include "SceneTestFixture.h"

#include "core/Rect.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "render/NullRenderDevice.h"
#include "render/RenderWiring.h"

class CameraSceneTest : public SceneTest {
protected:
    void SetUp() override {
        GetNullRenderDevice().ResetScreen();
        SceneTest::SetUp();
        RenderServices::Install(&mRenderFolder);
        RenderMemoryServices::Install(&mRenderMemory);
        RenderSceneServices::Install(&mRenderScene);
        ASSERT_NE(GameEngine::GetGameWindow(), nullptr);
        SetWindow(1024, 768);
        mpScene = MakeOpenScene("camera.scene");
    }
    void TearDown() override {
        SceneTest::TearDown();
        GetNullRenderDevice().ResetScreen();
    }

    static NullRenderDevice& Device() { return GetNullRenderDevice(); }
    static void SetWindow(int32_t width, int32_t height) {
        GameEngine::GetGameWindow()->SetRect(Rect{0, 0, width, height});
    }

    RenderFolderServices mRenderFolder;
    RenderMemoryProvider mRenderMemory;
    RenderSceneProvider mRenderScene;
    Scene* mpScene = nullptr;
};

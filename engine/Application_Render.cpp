/*
 * Draws one frame: scenes are prepared, a chain of checks decides whether to draw, and the device
 * then clears, draws the scenes and the window's own layer, and presents. The delay and nesting
 * counts that gate this are Application's static state.
 */
#include "engine/Application.h"
#include "engine/RenderServices.h"
#include "meta/SceneServices.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/RenderDeviceInterface.h"
#include "meta/resource/ObjectCache.h"

bool Application::Render() {
    SceneServices::Get().PrepareScenesToRender();
    return RenderFrame();
}

// Answers true exactly when a frame was presented (or the device re-initialised itself).
bool Application::RenderFrame() {
    RenderDeviceInterface& device = RenderServices::Get().GetRenderDevice();
    // Tested before the other checks, so a pending device restart answers true even with rendering
    // off.
    if (device.IsReinitializePending()) {
        device.AdvanceFrameCounter();
        device.ReleaseIdleResources();
        return true;
    }
    if (!sbRenderEnabled)
        return false;
    if (sRenderDelay > 0) {
        // With a delay of 2, two calls return here and the third draws.
        --sRenderDelay;
        return false;
    }
    // A call made from inside a frame being drawn returns here.
    if (sRenderNesting > 0)
        return false;
    GameWindow* window = GameEngine::GetGameWindow();
    if (!window) {
        sRenderDelay = 0;
        return false;
    }
    if (!device.DrawsFrames())
        return false;
    const int32_t nesting = sRenderNesting++;
    device.ClearBackBuffer();
    if (ObjectCache* cache = GameEngine::GetObjectCache())
        cache->ApplyPendingLoadingCallback();
    device.BeginFrame();
    RenderServices::Get().EffectsBeginFrame();
    device.RenderScenes();
    if (device.BeginScene(0)) {
        device.SetRenderState2D();
        window->DrawMode();
        device.EndScene();
    }
    device.AdvanceFrameCounter();
    device.EndFrame();
    bool presented = false;
    // A delay raised while the frame was being drawn keeps it from being presented. The reset
    // below then clears that delay, so it does not hold back later frames.
    if (sRenderDelay == 0) {
        device.Present();
        device.ReleaseIdleResources();
        window->AfterPresent();
        presented = true;
    }
    SceneServices::Get().AfterRenderScenes();
    device.ResetFrameHeap();
    sRenderDelay = 0;
    sRenderNesting = nesting;
    return presented;
}

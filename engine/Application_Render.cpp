#include "engine/Application.h"
#include "engine/EngineSeams.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/RenderDeviceInterface.h"
#include "resource/ObjectCache.h"

bool Application::Render() {
    CallEngineSeam(GetEngineSeams().mpPrepareScenesToRender);
    return RenderFrame();
}

// Answers true exactly when a frame was presented (or the device re-initialised itself).
bool Application::RenderFrame() {
    EngineSeams& seams = GetEngineSeams();
    RenderDeviceInterface* device = seams.mpRenderDevice;
    if (device && device->IsReinitializePending()) {
        device->AdvanceFrameCounter();
        device->ReleaseIdleResources();
        return true;
    }
    if (!sbRenderEnabled)
        return false;
    if (sRenderDelay > 0) {
        --sRenderDelay;
        return false;
    }
    if (sRenderNesting > 0)
        return false;
    GameWindow* window = GameEngine::GetGameWindow();
    if (!window) {
        sRenderDelay = 0;
        return false;
    }
    if (!device)
        return false;
    const int32_t nesting = sRenderNesting++;
    device->ClearBackBuffer();
    if (ObjectCache* cache = GameEngine::GetObjectCache())
        cache->ApplyPendingLoadingCallback();
    device->BeginFrame();
    CallEngineSeam(seams.mpEffectsBeginFrame);
    device->RenderScenes();
    if (device->BeginScene(0)) {
        device->SetRenderState2D();
        window->DrawMode();
        device->EndScene();
    }
    device->AdvanceFrameCounter();
    device->EndFrame();
    bool presented = false;
    if (sRenderDelay == 0) {
        device->Present();
        device->ReleaseIdleResources();
        window->AfterPresent();
        presented = true;
    }
    CallEngineSeam(seams.mpAfterRenderScenes);
    device->ResetFrameHeap();
    sRenderDelay = 0;
    sRenderNesting = nesting;
    return presented;
}

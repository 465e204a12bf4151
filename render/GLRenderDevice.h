#pragma once
// The engine's render device on a GL view: the RenderDeviceInterface over the static RenderDevice.
// The null device (NullRenderDevice.h) stays for runs without a view.
#include "engine/RenderDeviceInterface.h"

class GLRenderDevice final : public RenderDeviceInterface {
public:
    // The render-state layout and the sampler field table.
    void InitLayout() override;
    bool Initialize(void* nativeWindow) override;
    void Shutdown() override;
    void GetWindowSize(int32_t& width, int32_t& height) override;
    int32_t GetRenderOrientation() override;
    bool IsLetterboxing() override;
    float GetAspectRatio() override;
    Rect GetViewportRect() override;
    void GetLetterboxViewport(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& outWidth,
                              int32_t& outHeight) override;
    bool IsReinitializePending() override;
    void ReleaseIdleResources() override;
    void ClearBackBuffer() override;
    void BeginFrame() override;
    void RenderScenes() override;
    // Kind 0 is the 2D scene: not letterboxed.
    bool BeginScene(int32_t kind) override;
    // The default block, as the 2D layer draws with it.
    void SetRenderState2D() override;
    void EndScene() override;
    void EndFrame() override;
    void Present() override;
};

GLRenderDevice& GetGLRenderDevice();

// The device the renderer draws with: the GL one once a view is there (qvgame, the GL tests), the
// null one otherwise. The renderer's own code asks it here; the folders before it get the same one
// from RenderServices, where tests put a device of their own.
RenderDeviceInterface& GetActiveRenderDevice();

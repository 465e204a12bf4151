#pragma once
#include <cstdint>

// What the engine asks of the render device: start and stop, the back-buffer size, and the steps of
// one frame (the frame's order is the engine's, Application::RenderFrame). The renderer installs
// its device at start-up (RenderServices); without one nothing is drawn and the window size is 0 by 0.
// Main thread only.
class RenderDeviceInterface {
public:
    virtual ~RenderDeviceInterface() = default;

    // The render-state layout tables; the engine start calls it before the start-up marker.
    virtual void InitLayout() {}
    // Reads its preferences ("Window Size", "Fullscreen Size", ...); false when it cannot start.
    virtual bool Initialize(void* nativeWindow) = 0;
    // Releases the frame buffers; only the final shutdown calls it.
    virtual void Shutdown() {}
    virtual void GetWindowSize(int32_t& width, int32_t& height) = 0;

    // A re-initialisation is pending: the frame only releases idle resources (which re-initialises).
    virtual bool IsReinitializePending() { return false; }
    virtual void ReleaseIdleResources() {}
    virtual void ClearBackBuffer() {}
    virtual void BeginFrame() {}
    virtual void RenderScenes() {}
    // Kind 0: the 2D scene drawn over the frame; false when it cannot begin.
    virtual bool BeginScene(int32_t kind) { return true; }
    virtual void SetRenderState2D() {}
    virtual void EndScene() {}
    virtual void EndFrame() {}
    virtual void Present() {}
    // The frame's scratch heap is reset after every drawn frame.
    virtual void ResetFrameHeap() {}

    // Change callbacks of "Scaled Frame Buffer Enabled" and "Scaled Frame Buffer Factor".
    virtual void SetScaledFrameBufferEnabled(bool enabled) {}
    virtual void SetScaledFrameBufferFactor(float factor) {}
    // The vertex-buffer code's own global property set goes at shutdown.
    virtual void DeleteVertexBufferProperties() {}

    int32_t GetFrameCounter() const { return mFrameCounter; }
    void AdvanceFrameCounter() { ++mFrameCounter; }

private:
    int32_t mFrameCounter = 0;
};

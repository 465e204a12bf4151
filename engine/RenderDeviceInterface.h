#pragma once
#include "core/Rect.h"

#include <cstdint>

// What the engine asks of the render device: start and stop, the back-buffer size, and the steps of
// one frame (the frame's order is the engine's, Application::RenderFrame). The renderer hands out
// its device through RenderServices; when no renderer runs, the least device stands in (see
// GetLeastRenderDevice). Main thread only.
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
    // How the screen is turned against the back buffer: 0 upright, 1 and 3 a quarter turn (width and
    // height swap), 2 a half turn. Least behaviour: upright.
    virtual int32_t GetRenderOrientation() { return 0; }

    // Letterboxing: while on, scenes are drawn into the largest centred rectangle of a forced aspect
    // ratio. Least behaviour: off, the viewport is the whole back buffer.
    virtual bool IsLetterboxing() { return false; }
    // The forced aspect while letterboxing, else back-buffer width / height (0 for an empty buffer).
    virtual float GetAspectRatio() {
        int32_t width = 0, height = 0;
        GetWindowSize(width, height);
        return height > 0 && width > 0 ? float(width) / float(height) : 0.0f;
    }
    // The current viewport in screen pixels.
    virtual Rect GetViewportRect() {
        Rect rect;
        GetWindowSize(rect.right, rect.bottom);
        return rect;
    }
    // The viewport (x, y, width, height) that scenes draw into on a target of that size.
    virtual void GetLetterboxViewport(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& outWidth,
                                      int32_t& outHeight) {
        x = y = 0;
        outWidth = width;
        outHeight = height;
    }

    // False for a device that draws nothing (the least one): the frame road is not taken.
    virtual bool DrawsFrames() { return true; }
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

// The device when no renderer runs: it starts, has a 0 by 0 back buffer, draws no frame, and its
// viewport is the game window's rectangle (empty without a window).
RenderDeviceInterface& GetLeastRenderDevice();

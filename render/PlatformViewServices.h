#pragma once
#include "core/ServiceGroup.h"

#include <cstdint>

// What the renderer asks of the platform view that owns the GL context and its frame buffers. Least
// behaviour: no view (no context, no GL entry points, empty frame buffers). The view installs the
// group when it is made. Main thread only.
class PlatformViewServices : public ServiceGroup<PlatformViewServices> {
public:
    static constexpr const char* kGroupName = "PlatformViewServices";
    static constexpr const char* kProvider = "platform";

    // --- The context ---
    // A GL entry point of the view's context by name; null without one.
    virtual void* GetGlProcAddress(const char* name) { return nullptr; }
    // 2 for OpenGL ES 2.0, 1 for OpenGL ES-CM 1.1, 0 without a context.
    virtual int32_t GetGlApiVersion() { return 0; }
    virtual bool IsGLES2Context() { return false; }
    // The engine draws into an off-screen texture that presentation copies to the view.
    virtual bool IsOffscreenRenderMode() { return false; }

    // --- The frame buffer table ---
    // The engine's render target: its frame buffer, size and colour texture (0 when drawing straight
    // into the view).
    virtual uint32_t GetDefaultFramebuffer() { return 0; }
    virtual void GetBackBufferSize(int32_t& width, int32_t& height) { width = height = 0; }
    virtual uint32_t GetBackBufferTexture() { return 0; }
    // The screens: 0 the main view, 1 the external one.
    virtual uint32_t GetViewFramebuffer(int32_t index) { return 0; }
    virtual void GetViewFramebufferSize(int32_t index, int32_t& width, int32_t& height) { width = height = 0; }

    // --- Presentation and the screen ---
    virtual void PresentRenderbuffers() {}
    // The main screen's size in points; false, the values untouched, without a screen.
    virtual bool GetMainScreenSize(float& width, float& height) { return false; }
    // Reads the device orientation again.
    virtual void UpdateDeviceOrientation() {}
};

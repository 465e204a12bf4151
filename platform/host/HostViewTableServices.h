#pragma once
// The renderer's view services of a main GL view (platform/ios/EAGLView.h, HostGLView.h): the host's
// GL entry points and everything else from the frame buffer table (platform/ios/FramebufferTable.h).
// Each view adds its context's API version.
#include "platform/host/HostGLContext.h"
#include "platform/ios/FramebufferTable.h"
#include "render/PlatformViewServices.h"

class HostViewTableServices : public PlatformViewServices {
public:
    void* GetGlProcAddress(const char* name) override { return GetHostGLProcAddress(name); }
    bool IsGLES2Context() override { return ::IsGLES2Context(); }
    bool IsOffscreenRenderMode() override { return ::IsOffscreenRenderMode(); }
    uint32_t GetDefaultFramebuffer() override { return ::GetDefaultFramebuffer(); }
    void GetBackBufferSize(int32_t& width, int32_t& height) override { ::GetBackBufferSize(width, height); }
    uint32_t GetBackBufferTexture() override { return ::GetBackBufferTexture(); }
    uint32_t GetViewFramebuffer(int32_t index) override { return ::GetViewFramebuffer(index); }
    void GetViewFramebufferSize(int32_t index, int32_t& width, int32_t& height) override {
        ::GetViewFramebufferSize(index, width, height);
    }
    void PresentRenderbuffers() override { ::PresentRenderbuffers(); }
    bool GetMainScreenSize(float& width, float& height) override { return ::GetMainScreenSize(width, height); }
    void UpdateDeviceOrientation() override { ::UpdateDeviceOrientation(); }
};

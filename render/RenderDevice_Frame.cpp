// Frame and scene flags, presentation and the clear of the back buffer.
#include "render/GlApi.h"
#include "render/K3VertexArrayEffectData.h"
#include "render/RenderDevice.h"
#include "render/RenderDevice_local.h"
#include "render/PlatformViewServices.h"

// Guards frames and scenes with two open flags in the shared RenderDeviceState, and presents and
// clears the back buffer. A begin call on something already open returns false and changes
// nothing, so the matching end call belongs to the caller that got true. Opening a frame and
// clearing the back buffer both mark the render target binding dirty, while ending a frame resets
// the bindings and the frame heap. The scene calls don't look at the frame flag.
bool RenderDevice::BeginFrame() {
    RenderDeviceState& state = GetRenderDeviceState();
    if (state.mbFrameOpen)
        return false;
    state.mRenderOrientation = 0;
    state.mbFrameOpen = true;
    state.mbRenderTargetDirty = true;
    return true;
}

void RenderDevice::EndFrame() {
    RenderDeviceState& state = GetRenderDeviceState();
    if (!state.mbFrameOpen)
        return;
    ForgetKnownClear();
    ResetBindings();
    ResetFrameHeap();
    state.mbFrameOpen = false;
}

bool RenderDevice::BeginScene(bool letterboxed) {
    RenderDeviceState& state = GetRenderDeviceState();
    if (state.mbSceneOpen)
        return false;
    // Both the request and the device's own switch are needed; otherwise the current viewport
    // stays as it is.
    if (letterboxed && state.mbLetterboxing) {
        ViewportRegion viewport = ViewportRegion::Make(0, 0, 0, 0, 0.0f, 1.0f);
        ComputeLetterboxRect(state.mBackBufferWidth, state.mBackBufferHeight, viewport.mX, viewport.mY, viewport.mWidth,
                             viewport.mHeight);
        SetViewport(viewport);
    }
    state.mbSceneOpen = true;
    return true;
}

void RenderDevice::EndScene() { GetRenderDeviceState().mbSceneOpen = false; }

void RenderDevice::Present() {
    ForgetKnownClear();
    PlatformViewServices::Get().PresentRenderbuffers();
}

bool RenderDevice::IsFrameOpen() { return GetRenderDeviceState().mbFrameOpen; }
bool RenderDevice::IsSceneOpen() { return GetRenderDeviceState().mbSceneOpen; }

void RenderDevice::ClearBackBuffer() {
    RenderDeviceState& state = GetRenderDeviceState();
    GL::BindFramebuffer(GL_FRAMEBUFFER, state.mDefaultFramebuffer);
    // The bind above goes straight to GL, so the device is told about it separately.
    NoteBoundBuffers(state.mDefaultFramebuffer, 0, 0);
    SetRenderState(state.m2DState);
    // glClear obeys the scissor test, so leaving it on would clear just the scissor rectangle.
    GL::Disable(GL_SCISSOR_TEST);
    ClearBound(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, state.mBackgroundColor);
    state.mbRenderTargetDirty = true;
}

bool RenderDevice::IsRenderTargetBindingDirty() { return GetRenderDeviceState().mbRenderTargetDirty; }
void RenderDevice::SetRenderTargetBindingDirty(bool dirty) { GetRenderDeviceState().mbRenderTargetDirty = dirty; }

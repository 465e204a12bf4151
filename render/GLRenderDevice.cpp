/*
 * Puts the virtual device interface over the static RenderDevice: the methods forward to it, some
 * after converting arguments, and the object holds no state of its own. The end of a frame adds a
 * step, the copy to the screen, which has to come before the frame is closed.
 * GetActiveRenderDevice chooses between this device and the null one.
 */
#include "render/GLRenderDevice.h"

#include "render/K3RenderStateBlock.h"
#include "render/K3SamplerStateBlock.h"
#include "render/NullRenderDevice.h"
#include "render/PlatformViewServices.h"
#include "render/RenderDevice.h"

void GLRenderDevice::InitLayout() {
    K3RenderStateBlock::InitLayout();
    K3SamplerStateBlock::InitFieldTable();
}

bool GLRenderDevice::Initialize(void* nativeWindow) { return RenderDevice::Initialize(nativeWindow); }
void GLRenderDevice::Shutdown() { RenderDevice::Shutdown(); }
void GLRenderDevice::GetWindowSize(int32_t& width, int32_t& height) { RenderDevice::GetWindowSize(width, height); }
int32_t GLRenderDevice::GetRenderOrientation() { return RenderDevice::GetRenderOrientation(); }
bool GLRenderDevice::IsLetterboxing() { return RenderDevice::IsLetterboxing(); }
float GLRenderDevice::GetAspectRatio() { return RenderDevice::GetAspectRatio(); }
Rect GLRenderDevice::GetViewportRect() { return RenderDevice::GetViewportRect(); }

void GLRenderDevice::GetLetterboxViewport(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& outWidth,
                                          int32_t& outHeight) {
    ViewportRegion region;
    RenderDevice::GetLetterboxViewport(width, height, region);
    x = region.mX;
    y = region.mY;
    outWidth = region.mWidth;
    outHeight = region.mHeight;
}

bool GLRenderDevice::IsReinitializePending() { return RenderDevice::IsReinitializeRequested(); }
void GLRenderDevice::ReleaseIdleResources() { RenderDevice::ReleaseIdleResources(); }
void GLRenderDevice::ClearBackBuffer() { RenderDevice::ClearBackBuffer(); }
void GLRenderDevice::BeginFrame() { RenderDevice::BeginFrame(); }
void GLRenderDevice::RenderScenes() { RenderDevice::RenderScenes(); }
// Any nonzero kind asks for the same scene: 1 and 2 both pass true.
bool GLRenderDevice::BeginScene(int32_t kind) { return RenderDevice::BeginScene(kind != 0); }
void GLRenderDevice::SetRenderState2D() { RenderDevice::SetRenderState(K3RenderStateBlock::GetDefault()); }
void GLRenderDevice::EndScene() { RenderDevice::EndScene(); }
// The view gets its copy here, after the 2D layer, so that the cursors drawn there reach it.
void GLRenderDevice::EndFrame() {
    // With no frame open the copy is skipped, but RenderDevice::EndFrame is called either way.
    if (RenderDevice::IsFrameOpen())
        RenderDevice::CopyToScreen(0, 1);
    RenderDevice::EndFrame();
}
void GLRenderDevice::Present() { RenderDevice::Present(); }

GLRenderDevice& GetGLRenderDevice() {
    static GLRenderDevice sDevice;
    return sDevice;
}

RenderDeviceInterface& GetActiveRenderDevice() {
    // Asked anew on each call, so a reference kept from before the view services were installed
    // still means the null device.
    if (PlatformViewServices::IsInstalled())
        return GetGLRenderDevice();
    return GetNullRenderDevice();
}

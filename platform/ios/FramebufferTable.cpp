/*
 * Holds the state shared by the views and the renderer: the frame buffer table, the context kind,
 * the render mode, the presenting context and the device orientation. The views write the table
 * entries as they build or drop their buffers, and the renderer's questions about the back buffer
 * are answered from the render target entry. PresentRenderbuffers ends a frame by showing either
 * the view entries or the render target, depending on the mode.
 */
#include "platform/ios/FramebufferTable.h"

#include "platform/host/HostDeviceBridge.h"
#include "platform/host/HostGLContext.h"
#include "platform/host/HostGLView.h"
#include "platform/ios/EAGLView.h"
#include "render/GlApi.h"

#include <initializer_list>

namespace {

// Presents since the idle timer was last disabled; the 120th disables it again.
constexpr int32_t kIdleTimerPresents = 120;

FramebufferTableEntry gTable[eFramebufferTableSize];
bool gbGLES2Context = false;
bool gbOffscreenRenderMode = false;
// Read by PresentRenderbuffers in direct mode only; off-screen, the colour name comes from the
// table.
uint32_t gPresentRenderbuffer = 0;
// Not owned; the view that set it takes it back in its destructor.
HostEAGLContext* gpPresentingContext = nullptr;
int32_t gDeviceOrientation = 3;

bool IsTableIndex(int32_t index) { return index >= 0 && index < eFramebufferTableSize; }

void PresentFramebuffer(uint32_t framebuffer, uint32_t renderbuffer) {
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const GLenum depth = GL_DEPTH_ATTACHMENT;
    // The depth values aren't needed once the frame is drawn, and discarding them spares a
    // tile-based GPU writing them to memory. It acts on the bound frame buffer, hence after the
    // bind.
    GL::DiscardFramebufferEXT(GL_FRAMEBUFFER, 1, &depth);
    // Presenting through the context names no buffer, so the one to show has to be bound here.
    GL::BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    if (gpPresentingContext)
        gpPresentingContext->PresentRenderbuffer();
    else
        HostPresentRenderbuffer(renderbuffer);
}

} // namespace

FramebufferTableEntry GetFramebufferTableEntry(int32_t index) {
    // An index outside the table gives an empty entry, so the getters built on this answer 0.
    return IsTableIndex(index) ? gTable[index] : FramebufferTableEntry{};
}

void SetViewFramebuffer(int32_t index, uint32_t framebuffer, uint32_t renderbuffer, uint32_t zero, int32_t width,
                        int32_t height) {
    if (!IsTableIndex(index))
        return;
    // mPresentCount is left alone, so rebuilding or clearing an entry doesn't restart the idle
    // timer's count.
    FramebufferTableEntry& entry = gTable[index];
    entry.mFramebuffer = framebuffer;
    entry.mColor = renderbuffer;
    entry.mReserved = zero;
    entry.mWidth = width;
    entry.mHeight = height;
}

void ClearViewFramebuffer(int32_t index) { SetViewFramebuffer(index, 0, 0, 0, 0, 0); }

bool IsGLES2Context() { return gbGLES2Context; }
bool IsOffscreenRenderMode() { return gbOffscreenRenderMode; }
void SetGLES2Context(bool es2) { gbGLES2Context = es2; }
void SetOffscreenRenderMode(bool offscreen) { gbOffscreenRenderMode = offscreen; }
uint32_t GetPresentRenderbuffer() { return gPresentRenderbuffer; }
void SetPresentRenderbuffer(uint32_t renderbuffer) { gPresentRenderbuffer = renderbuffer; }

void SetPresentingContext(HostEAGLContext* context) { gpPresentingContext = context; }
HostEAGLContext* GetPresentingContext() { return gpPresentingContext; }

uint32_t GetDefaultFramebuffer() { return gTable[eFramebufferRenderTarget].mFramebuffer; }

void GetBackBufferSize(int32_t& width, int32_t& height) {
    width = gTable[eFramebufferRenderTarget].mWidth;
    height = gTable[eFramebufferRenderTarget].mHeight;
}

uint32_t GetBackBufferTexture() { return gTable[eFramebufferRenderTarget].mColor; }

uint32_t GetViewFramebuffer(int32_t index) { return GetFramebufferTableEntry(index).mFramebuffer; }

void GetViewFramebufferSize(int32_t index, int32_t& width, int32_t& height) {
    const FramebufferTableEntry entry = GetFramebufferTableEntry(index);
    width = entry.mWidth;
    height = entry.mHeight;
}

void PresentRenderbuffers() {
    FramebufferTableEntry& target = gTable[eFramebufferRenderTarget];
    // The count is tested before it grows: it goes from 0 to 119, and the call that finds 119 is
    // the 120th, about every two seconds at 60 frames a second.
    if (target.mPresentCount++ >= kIdleTimerPresents - 1) {
        target.mPresentCount = 0;
        HostDisableIdleTimer();
    }
    if (gbOffscreenRenderMode) {
        for (int32_t index : {eFramebufferMainView, eFramebufferExternalView}) {
            // A zero frame buffer means that view isn't built, as when there is no external
            // screen.
            if (gTable[index].mFramebuffer != 0)
                PresentFramebuffer(gTable[index].mFramebuffer, gTable[index].mColor);
        }
    } else {
        PresentFramebuffer(target.mFramebuffer, gPresentRenderbuffer);
    }
    // Leaves nothing bound, so later GL calls don't change the buffers just presented.
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    GL::BindRenderbuffer(GL_RENDERBUFFER, 0);
}

bool GetMainScreenSize(float& width, float& height) {
    if (const EAGLView* view = EAGLView::GetMainView()) {
        // The frame is in points, not pixels, so the render scale doesn't change this answer.
        width = float(view->GetFrameWidth());
        height = float(view->GetFrameHeight());
        return true;
    }
    return HostGetMainScreenSize(width, height);
}

void UpdateDeviceOrientation() {
    const int32_t orientation = GetHostDeviceOrientation();
    // Values 1 to 4 are kept; any other, such as 0 or 5, becomes 3, the same as the starting
    // value.
    gDeviceOrientation = orientation >= 1 && orientation <= 4 ? orientation : 3;
}

int32_t GetDeviceOrientation() { return gDeviceOrientation; }

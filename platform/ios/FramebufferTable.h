#pragma once
// The process-wide frame buffer table the renderer reads, and the plain functions around it: the
// context kind, the off-screen decision, presentation and the kept device orientation. The main
// view fills them (platform/host/HostGLView.h stands in for it). Main thread only.
//
// Entries: 0 the main view (written in off-screen mode only), 1 the external view, 2 the engine's
// render target (its colour word is a texture, 0 when the engine draws straight into the view).
// Every word starts at zero.
#include <cstdint>

class HostEAGLContext;

enum FramebufferTableIndex : int32_t {
    eFramebufferMainView = 0,
    eFramebufferExternalView = 1,
    eFramebufferRenderTarget = 2,
    eFramebufferTableSize = 3,
};

struct FramebufferTableEntry {
    uint32_t mFramebuffer = 0;
    uint32_t mColor = 0;    // colour render buffer (entries 0 and 1) or colour texture (entry 2)
    uint32_t mReserved = 0; // the zero word SetViewFramebuffer is handed; kept as given
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mPresentCount = 0; // entry 2 only: presents since the idle timer was last disabled
};

// A copy of entry `index`; an all-zero entry for an index outside 0-2.
FramebufferTableEntry GetFramebufferTableEntry(int32_t index);
// Fills entry `index` (outside 0-2: nothing). The present counter is left alone.
void SetViewFramebuffer(int32_t index, uint32_t framebuffer, uint32_t renderbuffer, uint32_t zero, int32_t width,
                        int32_t height);
// Zeroes entry `index` but its present counter (outside 0-2: nothing).
void ClearViewFramebuffer(int32_t index);

// Both false until a main view decides them.
bool IsGLES2Context();
bool IsOffscreenRenderMode();
void SetGLES2Context(bool es2);
void SetOffscreenRenderMode(bool offscreen);
// The render buffer presented in direct mode: the main view's colour buffer, 0 in off-screen mode.
uint32_t GetPresentRenderbuffer();
void SetPresentRenderbuffer(uint32_t renderbuffer);

// The presenting context: the main view's (platform/ios/EAGLView.h). Without one, presents go to the
// host's test view (platform/host/HostGLView.h).
void SetPresentingContext(HostEAGLContext* context);
HostEAGLContext* GetPresentingContext();

// Entry 2: frame buffer, size and colour texture.
uint32_t GetDefaultFramebuffer();
void GetBackBufferSize(int32_t& width, int32_t& height);
uint32_t GetBackBufferTexture();
// Entry `index`'s frame buffer and size (0 outside 0-2).
uint32_t GetViewFramebuffer(int32_t index);
void GetViewFramebufferSize(int32_t index, int32_t& width, int32_t& height);

// Ends a rendered frame: counts the present (the 120th since the last re-disable disables the idle
// timer again and restarts the count), then discards the depth of each presented frame buffer and
// hands its colour render buffer to the presenting context. Off-screen: entries 0 and 1 whose frame
// buffer is not 0; direct: entry 2's frame buffer with the present render buffer. Leaves no frame
// buffer or render buffer bound.
void PresentRenderbuffers();

// The key window's size in points (the main view's frame); false, the values untouched, without a
// main view.
bool GetMainScreenSize(float& width, float& height);
// Reads the device orientation and keeps it: 1 to 4 as they are, anything else as 3.
void UpdateDeviceOrientation();
// The kept orientation (3 until the first update).
int32_t GetDeviceOrientation();

#pragma once
// The frame buffers of a main GL view, shared by the game's view (platform/ios/EAGLView.h) and the
// renderer tests' view (HostGLView.h): the view frame buffer with its colour render buffer and a depth
// render buffer at the backing size; in off-screen mode also a frame buffer on a render texture of
// that size, which takes the depth buffer instead of the view frame buffer. Written into the frame
// buffer table (platform/ios/FramebufferTable.h): entry 2 always, entry 0 in off-screen mode only.
// Every call needs the view's context current. A name is 0 while its object is not made.
#include <cstdint>

struct HostViewFramebuffers {
    // Generates the view frame buffer and its colour render buffer and binds both; the caller gives
    // the bound render buffer its storage, then calls Complete.
    void BeginView();
    // Attaches the colour buffer, reads the backing size, adds the depth buffer and the off-screen
    // target, fills the table and the present render buffer (0 off-screen), then unbinds. False (the
    // incomplete-frame-buffer line on standard error) at the first incomplete frame buffer, the table
    // left as far as it was written.
    bool Complete(bool offscreen);
    // Entry 0 zeroed (entry 2 keeps its words); every name deleted and zeroed.
    void Destroy();

    // Written by the calls above only.
    uint32_t mViewFramebuffer = 0;
    uint32_t mViewRenderbuffer = 0;
    uint32_t mDepthRenderbuffer = 0;
    uint32_t mMainFramebuffer = 0;
    uint32_t mMainRenderTexture = 0;
    int32_t mBackingWidth = 0;
    int32_t mBackingHeight = 0;

private:
    bool CreateOffscreenTarget();
};

// Delete the GL object unless `name` is 0, then zero it.
void DeleteHostFramebuffer(uint32_t& name);
void DeleteHostRenderbuffer(uint32_t& name);

/*
 * Makes the GL objects a view draws into and publishes their names in the frame buffer table. The
 * steps hand over through GL's current bindings: BeginView leaves its two objects bound, the
 * caller sizes the colour buffer, and Complete measures the bound buffer and gives the depth
 * buffer and any off-screen texture the same size. After a failed Complete the names made so far
 * stay in the struct, so Destroy can still delete them.
 */
#include "platform/host/HostViewFramebuffers.h"

#include "platform/ios/FramebufferTable.h"
#include "render/GlApi.h"

#include <cstdio>

namespace {

// The frame buffer bound now is complete; otherwise the system log's line with the status.
bool IsBoundFramebufferComplete() {
    const GLenum status = GL::CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    std::fprintf(stderr, "failed to make complete framebuffer object %x\n", unsigned(status));
    return false;
}

} // namespace

void DeleteHostFramebuffer(uint32_t& name) {
    if (name != 0)
        GL::DeleteFramebuffers(1, &name);
    name = 0;
}

void DeleteHostRenderbuffer(uint32_t& name) {
    if (name != 0)
        GL::DeleteRenderbuffers(1, &name);
    name = 0;
}

void HostViewFramebuffers::BeginView() {
    GL::GenFramebuffers(1, &mViewFramebuffer);
    GL::GenRenderbuffers(1, &mViewRenderbuffer);
    GL::BindFramebuffer(GL_FRAMEBUFFER, mViewFramebuffer);
    GL::BindRenderbuffer(GL_RENDERBUFFER, mViewRenderbuffer);
}

bool HostViewFramebuffers::Complete(bool offscreen) {
    GL::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mViewRenderbuffer);
    // The size is asked of GL because the caller allocated the storage. It must be read before the
    // depth buffer takes over the render buffer binding below.
    GL::GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &mBackingWidth);
    GL::GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &mBackingHeight);

    GL::GenRenderbuffers(1, &mDepthRenderbuffer);
    GL::BindRenderbuffer(GL_RENDERBUFFER, mDepthRenderbuffer);
    GL::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, mBackingWidth, mBackingHeight);
    if (!offscreen)
        GL::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mDepthRenderbuffer);
    // The check looks at whatever is bound, so it has to come before CreateOffscreenTarget binds
    // its own frame buffer.
    if (!IsBoundFramebufferComplete())
        return false;

    if (offscreen) {
        if (!CreateOffscreenTarget())
            return false;
        SetViewFramebuffer(eFramebufferRenderTarget, mMainFramebuffer, mMainRenderTexture, 0, mBackingWidth,
                           mBackingHeight);
        SetPresentRenderbuffer(0);
        // Off-screen, the render target entry names the texture's frame buffer, so the view's own
        // one is entered separately.
        SetViewFramebuffer(eFramebufferMainView, mViewFramebuffer, mViewRenderbuffer, 0, mBackingWidth, mBackingHeight);
    } else {
        SetViewFramebuffer(eFramebufferRenderTarget, mViewFramebuffer, 0, 0, mBackingWidth, mBackingHeight);
        SetPresentRenderbuffer(mViewRenderbuffer);
    }
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    GL::BindRenderbuffer(GL_RENDERBUFFER, 0);
    return true;
}

bool HostViewFramebuffers::CreateOffscreenTarget() {
    GL::GenFramebuffers(1, &mMainFramebuffer);
    GL::GenTextures(1, &mMainRenderTexture);
    GL::BindFramebuffer(GL_FRAMEBUFFER, mMainFramebuffer);
    GL::BindTexture(GL_TEXTURE_2D, mMainRenderTexture);
    // The default minifying filter expects mipmaps; with only level 0 present, the texture could
    // not be sampled without this.
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The null pointer only allocates storage; the pixels are undefined until something is drawn.
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, mBackingWidth, mBackingHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mMainRenderTexture, 0);
    GL::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mDepthRenderbuffer);
    return IsBoundFramebufferComplete();
}

// A second call deletes no objects, since every name is 0 by then. The backing size keeps its last
// values.
void HostViewFramebuffers::Destroy() {
    ClearViewFramebuffer(eFramebufferMainView);
    DeleteHostFramebuffer(mViewFramebuffer);
    DeleteHostRenderbuffer(mViewRenderbuffer);
    DeleteHostRenderbuffer(mDepthRenderbuffer);
    DeleteHostFramebuffer(mMainFramebuffer);
    if (mMainRenderTexture != 0)
        GL::DeleteTextures(1, &mMainRenderTexture);
    mMainRenderTexture = 0;
}

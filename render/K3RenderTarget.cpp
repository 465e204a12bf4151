#include "render/K3RenderTarget.h"

#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "render/GlApi.h"
#include "render/RenderDevice.h"

namespace {

K3RenderTarget* gpBackBuffer = nullptr;

} // namespace

K3RenderTarget* K3RenderTarget::CreateTextureTarget(int32_t width, int32_t height) {
    QV_GUARD_CAT(width > 0 && height > 0, nullptr, kConsoleLevelError, kConsoleCategoryRender,
                 "render target %d x %d: size must be positive", width, height);
    K3RenderTarget* target = new K3RenderTarget();
    target->mbTexture = true;
    target->mWidth = width;
    target->mHeight = height;
    GL::GenTextures(1, &target->mTexture);
    GL::GenFramebuffers(1, &target->mFramebuffer);
    GL::GenRenderbuffers(1, &target->mDepthBuffer);
    if (!target->mTexture || !target->mFramebuffer || !target->mDepthBuffer) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "render target %d x %d: no GL names", width, height);
        delete target;
        return nullptr;
    }
    GL::BindTexture(GL_TEXTURE_2D, target->mTexture);
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GL::BindTexture(GL_TEXTURE_2D, 0);
    GL::BindRenderbuffer(GL_RENDERBUFFER, target->mDepthBuffer);
    GL::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    GL::BindRenderbuffer(GL_RENDERBUFFER, 0);
    return target;
}

K3RenderTarget* K3RenderTarget::GetBackBuffer() {
    if (!gpBackBuffer)
        gpBackBuffer = new K3RenderTarget();
    return gpBackBuffer;
}

void K3RenderTarget::ReleaseBackBuffer() {
    delete gpBackBuffer;
    gpBackBuffer = nullptr;
}

K3RenderTarget::~K3RenderTarget() {
    RenderDevice::ForgetRenderTarget(this);
    if (mDepthBuffer)
        GL::DeleteRenderbuffers(1, &mDepthBuffer);
    if (mFramebuffer)
        GL::DeleteFramebuffers(1, &mFramebuffer);
    if (mTexture)
        GL::DeleteTextures(1, &mTexture);
}

int32_t K3RenderTarget::GetWidth() const {
    if (mbTexture)
        return mWidth;
    int32_t width = 0, height = 0;
    RenderDevice::GetWindowSize(width, height);
    return width;
}

int32_t K3RenderTarget::GetHeight() const {
    if (mbTexture)
        return mHeight;
    int32_t width = 0, height = 0;
    RenderDevice::GetWindowSize(width, height);
    return height;
}

uint32_t K3RenderTarget::GetFramebuffer() const {
    return mbTexture ? mFramebuffer : RenderDevice::GetDefaultFramebuffer();
}

bool K3RenderTarget::Bind(uint32_t depthBuffer) {
    GL::BindFramebuffer(GL_FRAMEBUFFER, GetFramebuffer());
    if (!mbTexture)
        return true;
    GL::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTexture, 0);
    GL::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                depthBuffer ? depthBuffer : mDepthBuffer);
    const GLenum status = GL::CheckFramebufferStatus(GL_FRAMEBUFFER);
    QV_GUARD_CAT(status == GL_FRAMEBUFFER_COMPLETE, false, kConsoleLevelError, kConsoleCategoryRender,
                 "render target %d x %d: frame buffer incomplete (0x%x)", mWidth, mHeight, unsigned(status));
    return true;
}

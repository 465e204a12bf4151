#include "platform/host/HostGLView.h"

#include "platform/host/HostFrameSink.h"
#include "platform/host/HostGLContext.h"
#include "platform/ios/FramebufferTable.h"
#include "render/GlApi.h"
#include "render/RenderViewServices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kOffscreenMinTextureSize = 4096;
constexpr const char* kOffscreenRenderer = "PowerVR SGX 543";

HostGLView* gpMainView = nullptr;
int32_t gIdleTimerDisables = 0;
int32_t gDeviceOrientation = 3;

// The renderer's view of the main view: the context and the frame buffer table.
class HostViewServices final : public RenderViewServices {
public:
    void* GetGlProcAddress(const char* name) override { return GetHostGLProcAddress(name); }
    int32_t GetGlApiVersion() override { return GetHostGLApiVersion(); }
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

HostViewServices gHostViewServices;

void DeleteFramebuffer(uint32_t& name) {
    if (name != 0)
        GL::DeleteFramebuffers(1, &name);
    name = 0;
}

void DeleteRenderbuffer(uint32_t& name) {
    if (name != 0)
        GL::DeleteRenderbuffers(1, &name);
    name = 0;
}

} // namespace

bool IsOffscreenRuleMet(int32_t apiVersion, int32_t maxTextureSize, const char* renderer) {
    if (apiVersion != 2)
        return false;
    return maxTextureSize >= kOffscreenMinTextureSize || (renderer && !std::strcmp(renderer, kOffscreenRenderer));
}

bool ChooseOffscreenRendering(HostRenderMode mode, int32_t apiVersion, int32_t maxTextureSize, const char* renderer) {
    if (apiVersion != 2)
        return false;
    switch (mode) {
    case eHostRenderDirect:
        return false;
    case eHostRenderOffscreen:
        return true;
    case eHostRenderAuto:
        break;
    }
    return IsOffscreenRuleMet(apiVersion, maxTextureSize, renderer);
}

HostGLView::HostGLView(const HostViewSettings& settings) : mSettings(settings) {}

std::unique_ptr<HostGLView> HostGLView::Create(const HostViewSettings& settings, String& error) {
    std::unique_ptr<HostGLView> view(new HostGLView(settings));
    if (!view->Init(error))
        return nullptr;
    return view;
}

bool HostGLView::Init(String& error) {
    if (mSettings.mWidth <= 0 || mSettings.mHeight <= 0) {
        error = "the view has no size";
        return false;
    }
    SetGLES2Context(false);
    SetOffscreenRenderMode(false);
    if (!MakeHostGLContextCurrent()) {
        error = String("no OpenGL ES context: ") + GetHostGLError();
        return false;
    }
    mbES2 = GetHostGLApiVersion() == 2;
    GLint maxTextureSize = 0;
    GL::GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    const GLubyte* renderer = GL::GetString(GL_RENDERER);
    mbOffscreen = ChooseOffscreenRendering(mSettings.mRenderMode, GetHostGLApiVersion(), maxTextureSize,
                                           renderer ? reinterpret_cast<const char*>(renderer) : "");
    SetHostDeviceOrientation(mSettings.mOrientation);
    if (!MakeMain()) {
        error = "the view's frame buffers are incomplete";
        return false;
    }
    return true;
}

HostGLView::~HostGLView() {
    if (gpMainView == this) {
        gpMainView = nullptr;
        RenderViewServices::Install(mpPreviousServices);
    }
    if (HasHostGLContext())
        DestroyFramebuffer();
}

bool HostGLView::MakeMain() {
    const bool wasMain = gpMainView == this;
    gpMainView = this;
    RenderViewServices* previous = RenderViewServices::Install(&gHostViewServices);
    if (!wasMain)
        mpPreviousServices = previous == &gHostViewServices ? nullptr : previous;
    SetGLES2Context(mbES2);
    SetOffscreenRenderMode(mbOffscreen);
    UpdateDeviceOrientation();
    if (wasMain && mViewFramebuffer != 0)
        return MakeHostGLContextCurrent();
    return LayoutSubviews();
}

bool HostGLView::LayoutSubviews() {
    if (!MakeHostGLContextCurrent())
        return false;
    DestroyFramebuffer();
    return CreateFramebuffer();
}

bool HostGLView::IsFramebufferComplete() {
    const GLenum status = GL::CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    std::fprintf(stderr, "failed to make complete framebuffer object %x\n", unsigned(status));
    return false;
}

bool HostGLView::CreateFramebuffer() {
    GL::GenFramebuffers(1, &mViewFramebuffer);
    GL::GenRenderbuffers(1, &mViewRenderbuffer);
    GL::BindFramebuffer(GL_FRAMEBUFFER, mViewFramebuffer);
    GL::BindRenderbuffer(GL_RENDERBUFFER, mViewRenderbuffer);
    GL::RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, mSettings.mWidth, mSettings.mHeight);
    GL::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mViewRenderbuffer);
    GL::GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &mBackingWidth);
    GL::GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &mBackingHeight);

    GL::GenRenderbuffers(1, &mDepthRenderbuffer);
    GL::BindRenderbuffer(GL_RENDERBUFFER, mDepthRenderbuffer);
    GL::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, mBackingWidth, mBackingHeight);
    if (!mbOffscreen)
        GL::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mDepthRenderbuffer);
    if (!IsFramebufferComplete())
        return false;

    if (mbOffscreen) {
        if (!CreateOffscreenTarget())
            return false;
        SetViewFramebuffer(eFramebufferRenderTarget, mMainFramebuffer, mMainRenderTexture, 0, mBackingWidth,
                           mBackingHeight);
        SetPresentRenderbuffer(0);
        SetViewFramebuffer(eFramebufferMainView, mViewFramebuffer, mViewRenderbuffer, 0, mBackingWidth, mBackingHeight);
    } else {
        SetViewFramebuffer(eFramebufferRenderTarget, mViewFramebuffer, 0, 0, mBackingWidth, mBackingHeight);
        SetPresentRenderbuffer(mViewRenderbuffer);
    }
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    GL::BindRenderbuffer(GL_RENDERBUFFER, 0);
    return true;
}

bool HostGLView::CreateOffscreenTarget() {
    GL::GenFramebuffers(1, &mMainFramebuffer);
    GL::GenTextures(1, &mMainRenderTexture);
    GL::BindFramebuffer(GL_FRAMEBUFFER, mMainFramebuffer);
    GL::BindTexture(GL_TEXTURE_2D, mMainRenderTexture);
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, mBackingWidth, mBackingHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mMainRenderTexture, 0);
    GL::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mDepthRenderbuffer);
    return IsFramebufferComplete();
}

void HostGLView::DestroyFramebuffer() {
    ClearViewFramebuffer(eFramebufferMainView);
    DeleteFramebuffer(mViewFramebuffer);
    DeleteRenderbuffer(mViewRenderbuffer);
    DeleteRenderbuffer(mDepthRenderbuffer);
    DeleteFramebuffer(mMainFramebuffer);
    if (mMainRenderTexture != 0)
        GL::DeleteTextures(1, &mMainRenderTexture);
    mMainRenderTexture = 0;
}

void HostGLView::AddSink(HostFrameSink* sink) {
    if (sink && std::find(mSinks.begin(), mSinks.end(), sink) == mSinks.end())
        mSinks.push_back(sink);
}

void HostGLView::RemoveSink(HostFrameSink* sink) {
    mSinks.erase(std::remove(mSinks.begin(), mSinks.end(), sink), mSinks.end());
}

void HostGLView::PresentRenderbuffer(uint32_t renderbuffer) {
    if (renderbuffer == 0 || renderbuffer != mViewRenderbuffer)
        return;
    ++mPresentCount;
    if (mSinks.empty() || mBackingWidth <= 0 || mBackingHeight <= 0)
        return;
    const size_t row = size_t(mBackingWidth) * 4;
    mReadback.resize(row * size_t(mBackingHeight) * 2);
    uint8_t* bottomUp = mReadback.data();
    uint8_t* topDown = bottomUp + row * size_t(mBackingHeight);
    GL::BindFramebuffer(GL_FRAMEBUFFER, mViewFramebuffer);
    GL::PixelStorei(GL_PACK_ALIGNMENT, 4);
    GL::ReadPixels(0, 0, mBackingWidth, mBackingHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp);
    for (int32_t y = 0; y < mBackingHeight; ++y)
        std::memcpy(topDown + row * size_t(y), bottomUp + row * size_t(mBackingHeight - 1 - y), row);
    HostFrame frame;
    frame.mWidth = mBackingWidth;
    frame.mHeight = mBackingHeight;
    frame.mNumber = mPresentCount;
    frame.mpRgba = topDown;
    for (HostFrameSink* sink : mSinks)
        sink->OnPresent(frame);
}

HostGLView* GetHostMainView() { return gpMainView; }

void HostPresentRenderbuffer(uint32_t renderbuffer) {
    if (gpMainView)
        gpMainView->PresentRenderbuffer(renderbuffer);
}

void HostDisableIdleTimer() { ++gIdleTimerDisables; }
int32_t GetHostIdleTimerDisableCount() { return gIdleTimerDisables; }
int32_t HostGetDeviceOrientation() { return gDeviceOrientation; }
void SetHostDeviceOrientation(int32_t orientation) { gDeviceOrientation = orientation; }

bool HostGetMainScreenSize(float& width, float& height) {
    if (!gpMainView)
        return false;
    width = float(gpMainView->GetSettings().mWidth);
    height = float(gpMainView->GetSettings().mHeight);
    return true;
}

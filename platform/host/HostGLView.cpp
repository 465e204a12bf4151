/*
 * Runs a view on the process context: it builds the view's frame buffers and hands presents of its
 * own colour buffer to the sinks. Creation runs from Init through MakeMain to LayoutSubviews, with
 * the render mode settled beforehand because completing the frame buffers depends on it. A global
 * names the main view; HostPresentRenderbuffer routes presents to it, and the render services stay
 * installed on its behalf until it is destroyed.
 */
#include "platform/host/HostGLView.h"

#include "platform/host/HostDeviceBridge.h"
#include "platform/host/HostFrameSink.h"
#include "platform/host/HostGLContext.h"
#include "platform/host/HostViewFramebuffers.h"
#include "platform/host/HostViewTableServices.h"
#include "platform/ios/EAGLView.h"
#include "platform/ios/FramebufferTable.h"
#include "render/GlApi.h"
#include "render/PlatformViewServices.h"

#include <algorithm>

namespace {

// Not owned; the view's destructor clears it, so it does not dangle.
HostGLView* gpMainView = nullptr;
int32_t gIdleTimerDisables = 0;

// The renderer's view of the main view: the process context and the frame buffer table.
class HostViewServices final : public HostViewTableServices {
public:
    int32_t GetGlApiVersion() override { return GetHostGLApiVersion(); }
};

HostViewServices gHostViewServices;

} // namespace

bool IsOffscreenRuleMet(int32_t apiVersion, int32_t maxTextureSize, const char* renderer) {
    return EAGLView::ChooseOffscreenRendering(apiVersion == 2, maxTextureSize, renderer);
}

bool ChooseOffscreenRendering(HostRenderMode mode, int32_t apiVersion, int32_t maxTextureSize, const char* renderer) {
    // Tested before the mode, so even a forced off-screen mode stays direct on ES 1.1.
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
    // On failure the view is destroyed here, which also undoes MakeMain if Init got that far.
    if (!view->Init(error))
        return nullptr;
    return view;
}

bool HostGLView::Init(String& error) {
    if (mSettings.mWidth <= 0 || mSettings.mHeight <= 0) {
        error = "the view has no size";
        return false;
    }
    // Both flags start out false, so a failure before MakeMain does not leave an earlier view's
    // values behind.
    SetGLES2Context(false);
    SetOffscreenRenderMode(false);
    if (!MakeHostGLContextCurrent()) {
        error = String("no OpenGL ES context: ") + GetHostGLError();
        return false;
    }
    mbES2 = GetHostGLApiVersion() == 2;
    GLint maxTextureSize = 0;
    // These queries need the context made current above, and their answers feed the render mode
    // choice.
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
    // A view that is no longer main must leave the services alone, as they now serve another view.
    if (gpMainView == this) {
        gpMainView = nullptr;
        PlatformViewServices::Install(mpPreviousServices);
    }
    // Without a process context Init stopped before building anything, so there are no GL objects
    // to delete.
    if (HasHostGLContext())
        DestroyFramebuffer();
}

bool HostGLView::MakeMain() {
    const bool wasMain = gpMainView == this;
    gpMainView = this;
    // Its presents come to this view, not to a main EAGLView's context.
    SetPresentingContext(nullptr);
    PlatformViewServices* previous = PlatformViewServices::Install(&gHostViewServices);
    // Recorded only when the view becomes main. On a repeated call `previous` is normally this
    // file's own services, and storing that would lose the ones to put back.
    if (!wasMain)
        mpPreviousServices = previous == &gHostViewServices ? nullptr : previous;
    SetGLES2Context(mbES2);
    SetOffscreenRenderMode(mbOffscreen);
    UpdateDeviceOrientation();
    // A view that was not main goes on to a full layout even if it has frame buffers, which fills
    // the table with its own names again.
    if (wasMain && mFramebuffers.mViewFramebuffer != 0)
        return MakeHostGLContextCurrent();
    return LayoutSubviews();
}

bool HostGLView::LayoutSubviews() {
    if (!MakeHostGLContextCurrent())
        return false;
    // Deletion comes after the context is made current, since GL names are looked up in the
    // current context.
    DestroyFramebuffer();
    return CreateFramebuffer();
}

bool HostGLView::CreateFramebuffer() {
    mFramebuffers.BeginView();
    // Storage goes to the render buffer bound at this point, so this has to stay between BeginView
    // and Complete.
    GL::RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, mSettings.mWidth, mSettings.mHeight);
    return mFramebuffers.Complete(mbOffscreen);
}

void HostGLView::DestroyFramebuffer() { mFramebuffers.Destroy(); }

void HostGLView::AddSink(HostFrameSink* sink) {
    // A sink added twice is kept once, so it gets each present a single time.
    if (sink && std::find(mSinks.begin(), mSinks.end(), sink) == mSinks.end())
        mSinks.push_back(sink);
}

void HostGLView::RemoveSink(HostFrameSink* sink) {
    mSinks.erase(std::remove(mSinks.begin(), mSinks.end(), sink), mSinks.end());
}

void HostGLView::PresentRenderbuffer(uint32_t renderbuffer) {
    // The view's name is 0 while it has no frame buffers, so 0 is refused before the comparison.
    if (renderbuffer == 0 || renderbuffer != mFramebuffers.mViewRenderbuffer)
        return;
    // Counted even without sinks, so a sink added later sees the view's true present number.
    ++mPresentCount;
    const int32_t width = mFramebuffers.mBackingWidth;
    const int32_t height = mFramebuffers.mBackingHeight;
    if (mSinks.empty() || width <= 0 || height <= 0)
        return;
    // The sinks get the read-back as GL leaves it, bottom row first.
    const size_t row = size_t(width) * 4;
    mReadback.resize(row * size_t(height));
    // ReadPixels reads the bound frame buffer, so the view's own is bound first; it stays bound
    // afterwards.
    GL::BindFramebuffer(GL_FRAMEBUFFER, mFramebuffers.mViewFramebuffer);
    GL::PixelStorei(GL_PACK_ALIGNMENT, 4);
    GL::ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, mReadback.data());
    HostFrame frame;
    frame.mWidth = width;
    frame.mHeight = height;
    frame.mNumber = mPresentCount;
    // At 1024 by 768 a row is 4096 bytes, so the top row starts at 767 * 4096 = 3141632 and the
    // step is -4096.
    frame.SetBottomUpRows(mReadback.data(), row);
    // A sink must not add or remove sinks from OnPresent, since changing the vector would
    // invalidate this loop.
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

bool HostGetMainScreenSize(float& width, float& height) {
    if (!gpMainView)
        return false;
    // Taken from the settings, not the backing size, so it is available even before the frame
    // buffers are built.
    width = float(gpMainView->GetSettings().mWidth);
    height = float(gpMainView->GetSettings().mHeight);
    return true;
}

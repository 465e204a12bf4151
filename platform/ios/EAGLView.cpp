/*
 * Brings up the OpenGL ES context, picks direct or off-screen drawing and keeps the view's frame
 * buffers in step with its layer. Init sets the context and the mode first, because the external
 * screen's view and every later CreateFramebuffer depend on them. The results go into the shared
 * state of the frame buffer table, from which presenting works. The destructor undoes this with
 * the view's own context current, then hands back the context and services that were there before.
 */
#include "platform/ios/EAGLView.h"

#include "platform/host/HostGLContext.h"
#include "platform/host/HostScreen.h"
#include "platform/host/HostViewFramebuffers.h"
#include "platform/host/HostViewTableServices.h"
#include "platform/ios/ActivityIndicator.h"
#include "platform/ios/FramebufferTable.h"
#include "render/GlApi.h"
#include "render/PlatformViewServices.h"

#include <cctype>
#include <cstring>

namespace {

// Together with the >= test this is the "above 4095" rule: 4096 qualifies, 2048 needs the renderer
// name to match.
constexpr int32_t kOffscreenMinTextureSize = 4096;
constexpr const char* kOffscreenRenderer = "PowerVR SGX 543";
constexpr double kDefaultAnimationInterval = 1.0 / 60.0;

// Not owned. Init sets it, and a view's destructor clears it only while it still points to that
// view.
EAGLView* gpMainView = nullptr;

// The renderer's view of the main view: its context and the frame buffer table.
class EAGLViewServices final : public HostViewTableServices {
public:
    int32_t GetGlApiVersion() override {
        return gpMainView && gpMainView->GetContext() ? gpMainView->GetContext()->GetAPI() : 0;
    }
};

// One static object shared by successive views; it finds the current one through gpMainView, so it
// holds no pointer to a destroyed view.
EAGLViewServices gEAGLViewServices;

// One version component: its leading digits (0 without any); `text` moves past the next '.'.
long NextVersionComponent(const char*& text) {
    long value = 0;
    // The bound keeps the value at 999999999 or less, which fits a 32-bit long; digits beyond it
    // are skipped with the rest of the component.
    while (std::isdigit(static_cast<unsigned char>(*text)) && value < 100000000)
        value = value * 10 + (*text++ - '0');
    while (*text && *text != '.')
        ++text;
    if (*text == '.')
        ++text;
    return value;
}

} // namespace

int32_t CompareSystemVersions(const char* a, const char* b) {
    a = a ? a : "";
    b = b ? b : "";
    // Runs until both texts are used up, a finished one giving 0: "4" equals "4.0", and "4.10" is
    // above "4.9" because 10 is compared with 9 as a number.
    while (*a || *b) {
        const long left = NextVersionComponent(a);
        const long right = NextVersionComponent(b);
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

bool EAGLView::ChooseOffscreenRendering(bool es2, int32_t maxTextureSize, const char* renderer) {
    if (!es2)
        return false;
    return maxTextureSize >= kOffscreenMinTextureSize || (renderer && !std::strcmp(renderer, kOffscreenRenderer));
}

// ---- EAGLSecondaryView ----

EAGLSecondaryView::EAGLSecondaryView(int32_t width, int32_t height, HostEAGLContext* context)
    : mpContext(context), mpLayer(std::make_unique<HostEAGLLayer>(1, width, height)) {
    mpLayer->SetOpaque(true);
}

std::unique_ptr<EAGLSecondaryView> EAGLSecondaryView::InitWithFrame(int32_t width, int32_t height,
                                                                    HostEAGLContext* context) {
    // The constructor is private, so make_unique could not call it.
    std::unique_ptr<EAGLSecondaryView> view(new EAGLSecondaryView(width, height, context));
    // GL names belong to the current context, so this comes before the buffers are made.
    if (context)
        HostEAGLContext::SetCurrentContext(context);
    view->CreateFrameBuffers();
    return view;
}

EAGLSecondaryView::~EAGLSecondaryView() { DestroyFramebuffer(); }

bool EAGLSecondaryView::CreateFrameBuffers() {
    GL::GenFramebuffers(1, &mFrameBuffer);
    GL::GenRenderbuffers(1, &mRenderBuffer);
    GL::BindFramebuffer(GL_FRAMEBUFFER, mFrameBuffer);
    GL::BindRenderbuffer(GL_RENDERBUFFER, mRenderBuffer);
    // The layer gives storage to the render buffer bound just above, so the size can be read only
    // after this call.
    if (mpContext)
        mpContext->RenderbufferStorageFromDrawable(*mpLayer);
    GL::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mRenderBuffer);
    GL::GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &mWidth);
    GL::GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &mHeight);
    SetViewFramebuffer(eFramebufferExternalView, mFrameBuffer, mRenderBuffer, 0, mWidth, mHeight);
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    GL::BindRenderbuffer(GL_RENDERBUFFER, 0);
    return true;
}

void EAGLSecondaryView::DestroyFramebuffer() {
    // The entry is zeroed before the names go, so PresentRenderbuffers, which skips a zero frame
    // buffer, can't pick up a deleted one.
    ClearViewFramebuffer(eFramebufferExternalView);
    DeleteHostFramebuffer(mFrameBuffer);
    DeleteHostRenderbuffer(mRenderBuffer);
}

// ---- EAGLView ----

EAGLView::EAGLView(int32_t width, int32_t height)
    : mpLayer(std::make_unique<HostEAGLLayer>(0, width, height)), mFrameWidth(width), mFrameHeight(height) {}

std::unique_ptr<EAGLView> EAGLView::InitWithFrame(int32_t width, int32_t height) {
    std::unique_ptr<EAGLView> view(new EAGLView(width, height));
    if (!view->Init())
        return nullptr;
    return view;
}

bool EAGLView::Init() {
    // Set before the steps that can fail: when Init returns false, InitWithFrame drops the view
    // and its destructor clears the pointer again.
    gpMainView = this;
    mpLayer->SetOpaque(true);
    // Both flags are global and may still hold an earlier view's choice, which an API 1 context
    // would otherwise inherit.
    SetGLES2Context(false);
    SetOffscreenRenderMode(false);
    mpContext = HostEAGLContext::Create(2);
    if (mpContext)
        SetGLES2Context(true);
    else
        mpContext = HostEAGLContext::Create(1);
    if (!mpContext || !HostEAGLContext::SetCurrentContext(mpContext.get()))
        return false;
    SetPresentingContext(mpContext.get());
    mAnimationInterval = kDefaultAnimationInterval;
    if (IsGLES2Context())
        SetOffscreenRenderMode(ChooseOffscreenRendering(true, HostGetMaxTextureSize(), HostGetRenderer()));
    // The gesture recognisers belong to the touch bridge; the host sends their gestures itself.
    UpdateDeviceOrientation();
    mpPreviousServices = PlatformViewServices::Install(&gEAGLViewServices);
    // An earlier view may have left this same shared object installed. Keeping it as the previous
    // one would make the destructor install it again instead of removing it.
    if (mpPreviousServices == &gEAGLViewServices)
        mpPreviousServices = nullptr;
    mbServicesInstalled = true;
    ActivityIndicator::sharedInstance().SetRootView(mFrameWidth, mFrameHeight);
    // Needs the render mode chosen above, as it does nothing in direct mode.
    CheckForExistingScreenAndInitializeIfPresent();
    // The engine start hides it again.
    ShowActivityIndicator("Loading . . .", nullptr);
    return true;
}

EAGLView::~EAGLView() {
    if (gpMainView == this)
        gpMainView = nullptr;
    StopAnimation();
    HostEAGLContext* previous = HostEAGLContext::GetCurrentContext();
    // The host's context may outlive the view (others hold it): the view's GL names go now.
    if (mpContext && HostEAGLContext::SetCurrentContext(mpContext.get())) {
        // Done here rather than left to the member's own destruction, which would come after the
        // context has been switched back.
        DestroySecondaryWindow();
        DestroyFramebuffer();
    }
    // When the view's own context was current, none is set, so the host isn't left on the context
    // of a destroyed view.
    if (mpContext)
        HostEAGLContext::SetCurrentContext(previous == mpContext.get() ? nullptr : previous);
    if (mpContext && GetPresentingContext() == mpContext.get())
        SetPresentingContext(nullptr);
    // Services installed by someone else since then stay in place.
    if (mbServicesInstalled && &PlatformViewServices::Get() == &gEAGLViewServices)
        PlatformViewServices::Install(mpPreviousServices);
}

EAGLView* EAGLView::GetMainView() { return gpMainView; }

void EAGLView::SetRenderScale(float scale) {
    mScreenScale = scale;
    // On "3.2" the scale just stored is put back to 1; on "4.0" or later the layer gets it too.
    if (CompareSystemVersions(GetHostSystemVersion(), "4.0") >= 0)
        mpLayer->SetContentsScale(scale);
    else
        mScreenScale = 1.0f;
}

bool EAGLView::LayoutSubviews() {
    if (!HostEAGLContext::SetCurrentContext(mpContext.get()))
        return false;
    // The old buffers go first, while their context is current; if it can't be made current they
    // are left as they are.
    DestroyFramebuffer();
    return CreateFramebuffer();
}

bool EAGLView::CreateFramebuffer() {
    mFramebuffers.BeginView();
    mpContext->RenderbufferStorageFromDrawable(*mpLayer);
    return mFramebuffers.Complete(IsOffscreenRenderMode());
}

void EAGLView::DestroyFramebuffer() { mFramebuffers.Destroy(); }

void EAGLView::CheckForExistingScreenAndInitializeIfPresent() {
    // Entry 1 of the table is presented in off-screen mode only, so a direct view has no use for
    // an external one.
    if (!IsOffscreenRenderMode())
        return;
    if (mpContext)
        HostEAGLContext::SetCurrentContext(mpContext.get());
    // The old view must be gone before the new one is made. Replaced by the assignment below, it
    // would be destroyed last and its destructor would zero the entry 1 just filled.
    DestroySecondaryWindow();
    int32_t width = 0;
    int32_t height = 0;
    // Screen 0 is the main one, so index 1 needs a count of at least 2.
    if (GetHostScreenCount() >= 2 && GetHostScreenBounds(1, width, height))
        mpSecondaryView = EAGLSecondaryView::InitWithFrame(width, height, mpContext.get());
}

void EAGLView::DestroySecondaryWindow() { mpSecondaryView.reset(); }

bool EAGLView::BeginDisplayLinkFrame() {
    UpdateDeviceOrientation();
    return HostEAGLContext::SetCurrentContext(mpContext.get());
}

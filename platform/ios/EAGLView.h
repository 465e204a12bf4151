#pragma once
// The main GL view and the external screen's view. The main view makes the OpenGL ES context (API 2,
// else API 1), decides once whether the engine draws straight into the view or into an off-screen
// texture, builds the frame buffers into the frame buffer table (platform/ios/FramebufferTable.h)
// that the renderer reads through PlatformViewServices, and mirrors the picture onto an external
// screen in off-screen mode. Written against the host's EAGL stand-ins (platform/host/HostGLContext.h,
// HostScreen.h). Main thread only.
//
// Invariants: at most one main view (the last made); the table's entry 0 is written in off-screen
// mode only, entry 1 only by the external view, entry 2 by every CreateFramebuffer; entry 2 keeps its
// words after DestroyFramebuffer.
#include "platform/host/HostViewFramebuffers.h"

#include <cstdint>
#include <memory>

class HostEAGLContext;
class HostEAGLLayer;
class PlatformViewServices;

// The view on the external screen: a colour render buffer on its layer (no depth), kept in entry 1.
class EAGLSecondaryView final {
public:
    // The frame in points; `context` (the main view's, not owned) is made current when given.
    static std::unique_ptr<EAGLSecondaryView> InitWithFrame(int32_t width, int32_t height, HostEAGLContext* context);
    // DestroyFramebuffer; the caller makes the context current first.
    ~EAGLSecondaryView();
    EAGLSecondaryView(const EAGLSecondaryView&) = delete;
    EAGLSecondaryView& operator=(const EAGLSecondaryView&) = delete;

    // Always true: entry 1 := the frame buffer, the render buffer and the layer's size in pixels.
    bool CreateFrameBuffers();
    // Entry 1 zeroed; the GL names deleted.
    void DestroyFramebuffer();

    uint32_t GetFramebufferName() const { return mFrameBuffer; }
    uint32_t GetRenderbufferName() const { return mRenderBuffer; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }

private:
    EAGLSecondaryView(int32_t width, int32_t height, HostEAGLContext* context);

    HostEAGLContext* mpContext;
    std::unique_ptr<HostEAGLLayer> mpLayer;
    uint32_t mRenderBuffer = 0;
    uint32_t mFrameBuffer = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

class EAGLView final {
public:
    // The off-screen decision: an ES 2 context renders off-screen when its maximum texture size is
    // above 4095 or its renderer is exactly "PowerVR SGX 543"; an ES 1.1 context never does.
    static bool ChooseOffscreenRendering(bool es2, int32_t maxTextureSize, const char* renderer);

    // initWithFrame: the frame in points. Becomes the main view and the presenting context's owner,
    // decides the context kind and the render mode, reads the device orientation, installs the
    // renderer's view services and looks for an external screen. Null without an API 2 or API 1
    // context, or when the context cannot be made current. The frame buffers come with the first
    // LayoutSubviews.
    static std::unique_ptr<EAGLView> InitWithFrame(int32_t width, int32_t height);
    // dealloc: stops being the main view; the external window goes; the view's GL names are deleted
    // (its context made current for that); the previously current context is made current again,
    // or none when that was the view's; the services installed before the view are put back.
    ~EAGLView();
    EAGLView(const EAGLView&) = delete;
    EAGLView& operator=(const EAGLView&) = delete;

    // The main view, null without one.
    static EAGLView* GetMainView();

    // The render scale (pixels per point). A system version below "4.0" keeps scale 1 and the
    // layer's content scale alone.
    void SetRenderScale(float scale);
    // The context made current, then DestroyFramebuffer and CreateFramebuffer.
    bool LayoutSubviews();
    // Builds the view's frame buffers and fills the table; false (the incomplete-frame-buffer line on
    // standard error) when a frame buffer is incomplete, the table left as far as it was written.
    bool CreateFramebuffer();
    // Entry 0 zeroed; the view's GL names deleted.
    void DestroyFramebuffer();
    // Off-screen mode only: the external window is rebuilt when a second screen is there.
    void CheckForExistingScreenAndInitializeIfPresent();
    void DestroySecondaryWindow();

    // The display-link frame's work before the engine's frame: the device orientation read again,
    // the view's context current. False when the context cannot be made current.
    bool BeginDisplayLinkFrame();
    // The requested frame interval (stored only; the display link keeps its interval of 1).
    void SetAnimationInterval(double seconds) { mAnimationInterval = seconds; }
    double GetAnimationInterval() const { return mAnimationInterval; }
    void StartAnimation() { mbAnimationStarted = true; }
    void StopAnimation() { mbAnimationStarted = false; }
    bool IsAnimationStarted() const { return mbAnimationStarted; }

    HostEAGLContext* GetContext() const { return mpContext.get(); }
    std::shared_ptr<HostEAGLContext> GetSharedContext() const { return mpContext; }
    const HostEAGLLayer& GetLayer() const { return *mpLayer; }
    EAGLSecondaryView* GetSecondaryView() const { return mpSecondaryView.get(); }
    int32_t GetFrameWidth() const { return mFrameWidth; }
    int32_t GetFrameHeight() const { return mFrameHeight; }
    float GetScreenScale() const { return mScreenScale; }
    int32_t GetBackingWidth() const { return mFramebuffers.mBackingWidth; }
    int32_t GetBackingHeight() const { return mFramebuffers.mBackingHeight; }
    uint32_t GetViewFramebufferName() const { return mFramebuffers.mViewFramebuffer; }
    uint32_t GetViewRenderbufferName() const { return mFramebuffers.mViewRenderbuffer; }
    uint32_t GetDepthRenderbufferName() const { return mFramebuffers.mDepthRenderbuffer; }
    uint32_t GetMainFramebufferName() const { return mFramebuffers.mMainFramebuffer; }
    uint32_t GetMainRenderTextureName() const { return mFramebuffers.mMainRenderTexture; }

private:
    EAGLView(int32_t width, int32_t height);
    bool Init();

    std::shared_ptr<HostEAGLContext> mpContext;
    std::unique_ptr<HostEAGLLayer> mpLayer;
    // The external window holds the only reference to its view.
    std::unique_ptr<EAGLSecondaryView> mpSecondaryView;
    PlatformViewServices* mpPreviousServices = nullptr;
    bool mbServicesInstalled = false;
    int32_t mFrameWidth;
    int32_t mFrameHeight;
    double mAnimationInterval = 0.0;
    bool mbAnimationStarted = false;
    float mScreenScale = 1.0f;
    HostViewFramebuffers mFramebuffers;
};

// Compares two dotted version texts numerically, component by component (missing components count
// as 0, a component's leading digits only): negative, 0 or positive.
int32_t CompareSystemVersions(const char* a, const char* b);

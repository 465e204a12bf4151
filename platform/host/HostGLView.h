#pragma once
// The renderer tests' view on the process context (the game's view is platform/ios/EAGLView.h, with
// a context of its own). It owns no context (the process has one, platform/host/HostGLContext.h); it
// takes a forced or ruled render mode, builds the frame buffers into the frame buffer table
// (platform/ios/FramebufferTable.h), provides the renderer's PlatformViewServices while it is the main
// view, and turns each present into a top-down RGBA picture for its sinks. The "layer" is a
// GL_RGBA8_OES render buffer at the host size; the scale is 1, so points are pixels. Main thread only.
#include "core/StdUniquePtr.h"
#include "core/String.h"
#include "platform/host/HostViewFramebuffers.h"

#include <cstdint>
#include <vector>

class HostFrameSink;
class PlatformViewServices;

enum HostRenderMode : int32_t {
    eHostRenderAuto,      // the off-screen rule (IsOffscreenRuleMet)
    eHostRenderDirect,    // the engine draws straight into the view's render buffer
    eHostRenderOffscreen, // the engine draws into an off-screen texture (ES 2 only)
};

struct HostViewSettings {
    int32_t mWidth = 1024; // the host screen in points
    int32_t mHeight = 768;
    HostRenderMode mRenderMode = eHostRenderAuto;
    int32_t mOrientation = 3; // reported to the device bridge (HostDeviceBridge.h) when the view is made
};

// The off-screen rule: an ES 2 context renders off-screen when its maximum texture size is above 4095
// or its renderer is exactly "PowerVR SGX 543"; an ES 1.1 context never does.
bool IsOffscreenRuleMet(int32_t apiVersion, int32_t maxTextureSize, const char* renderer);
// The mode's answer: the rule for auto, otherwise as asked; always direct on ES 1.1.
bool ChooseOffscreenRendering(HostRenderMode mode, int32_t apiVersion, int32_t maxTextureSize, const char* renderer);

class HostGLView final {
public:
    // Makes the main view: the process context made current, the context kind and render mode
    // decided, the device orientation read, the render services installed and the frame buffers
    // built. Null, with the reason in `error`, without a context or with incomplete frame buffers.
    static std::unique_ptr<HostGLView> Create(const HostViewSettings& settings, String& error);
    // Deletes the view's frame buffers (entry 2 keeps its words); a main view also stops being one
    // and puts back the render services installed before it.
    ~HostGLView();
    HostGLView(const HostGLView&) = delete;
    HostGLView& operator=(const HostGLView&) = delete;

    // Makes this view the main one (again): the context current, the flags, the render services
    // (installed again even when the view is main already) and, unless it already was the main view
    // with frame buffers, a layout. False when the frame buffers are incomplete.
    bool MakeMain();
    // The context made current, then DestroyFramebuffer and CreateFramebuffer.
    bool LayoutSubviews();
    // Builds the view's frame buffers and fills the table; false (a line on standard error) when a
    // frame buffer is incomplete, the table left as far as it was written.
    bool CreateFramebuffer();
    // Zeroes entry 0 and deletes the view's GL objects.
    void DestroyFramebuffer();

    // Sinks are not owned; each present reads the picture back only when there is one.
    void AddSink(HostFrameSink* sink);
    void RemoveSink(HostFrameSink* sink);
    // The presenting context's present of `renderbuffer` (bound, with its frame buffer): the view's
    // own colour buffer goes to the sinks; any other is ignored.
    void PresentRenderbuffer(uint32_t renderbuffer);

    const HostViewSettings& GetSettings() const { return mSettings; }
    bool IsES2() const { return mbES2; }
    bool IsOffscreen() const { return mbOffscreen; }
    // The view's presents so far.
    int32_t GetPresentCount() const { return mPresentCount; }
    int32_t GetBackingWidth() const { return mFramebuffers.mBackingWidth; }
    int32_t GetBackingHeight() const { return mFramebuffers.mBackingHeight; }
    uint32_t GetViewFramebufferName() const { return mFramebuffers.mViewFramebuffer; }
    uint32_t GetViewRenderbufferName() const { return mFramebuffers.mViewRenderbuffer; }
    uint32_t GetDepthRenderbufferName() const { return mFramebuffers.mDepthRenderbuffer; }
    uint32_t GetMainFramebufferName() const { return mFramebuffers.mMainFramebuffer; }
    uint32_t GetMainRenderTextureName() const { return mFramebuffers.mMainRenderTexture; }

private:
    explicit HostGLView(const HostViewSettings& settings);
    bool Init(String& error);

    HostViewSettings mSettings;
    bool mbES2 = false;
    bool mbOffscreen = false;
    PlatformViewServices* mpPreviousServices = nullptr;
    HostViewFramebuffers mFramebuffers;
    int32_t mPresentCount = 0;
    std::vector<HostFrameSink*> mSinks;
    std::vector<uint8_t> mReadback;
};

// The main view, null without one.
HostGLView* GetHostMainView();

// Stand-ins for the system calls of the shell and the view.
// The presenting context presents `renderbuffer` (to the main view; nothing without one).
void HostPresentRenderbuffer(uint32_t renderbuffer);
// The application's idle timer is disabled (recorded: the host has no idle timer).
void HostDisableIdleTimer();
int32_t GetHostIdleTimerDisableCount();
// The main view's size in points; false, the values untouched, without a main view.
bool HostGetMainScreenSize(float& width, float& height);

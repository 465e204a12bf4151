// The main GL view on real surfaceless EGL contexts: the context kind and the off-screen decision
// (on injected GL facts), the frame buffer table and the presents of each render mode with and
// without an external screen, the render scale, the idle timer, incomplete frame buffers and what
// dealloc leaves behind.
#include "platform/GLViewTestPixels.h"
#include "platform/host/HostFrameSink.h"
#include "platform/host/HostGLContext.h"
#include "platform/host/HostGLView.h"
#include "platform/host/HostScreen.h"
#include "platform/ios/EAGLView.h"
#include "platform/ios/FramebufferTable.h"
#include "render/GlApi.h"
#include "render/PlatformViewServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks a main GL view from creation to deallocation on a host that can be told which GL facts,
// refused APIs, system version and second screen to report. A test sets the host up, creates the
// view and lays it out, then reads the process-wide state that follows from it: the frame buffer
// table, the presenting context and the installed platform services. The present tests also colour
// the frame buffers named in that table, present, and compare the pictures the screen sinks
// deliver to a log. Host settings outlive a test, so the fixture resets them before and after each
// one.
constexpr int32_t kEVWidth = 64;
constexpr int32_t kEVHeight = 48;
constexpr int32_t kEVExternalWidth = 32;
constexpr int32_t kEVExternalHeight = 24;

// Records the screen of every present and keeps the last picture of each screen.
class EVPresentLog final : public HostFrameSink {
public:
    // The screen number indexes mFrames without a bounds check, so the log may only be attached to
    // screens 0 and 1. mScreens keeps the order of the presents, while a new picture replaces the
    // last one of its screen.
    void OnPresent(const HostFrame& frame) override {
        mScreens.push_back(frame.mScreen);
        mFrames[frame.mScreen].OnPresent(frame);
    }
    std::vector<int32_t> mScreens;
    HostFrameBuffer mFrames[2];
};

// Frame buffer `framebuffer`: red in its top half, blue below.
void EVFillRedOverBlue(uint32_t framebuffer, int32_t width, int32_t height) {
    // The frame buffer stays bound after the fill, so a caller that needs another binding has to
    // set it itself.
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    FillViewTestRedOverBlue(width, height);
}

void EVFillAll(uint32_t framebuffer, int32_t width, int32_t height, float r, float g, float b) {
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    FillViewTestRect(0, 0, width, height, r, g, b);
}

// The meaning of `color` depends on the entry and mode: off-screen, the render target holds a
// texture name and the two view entries hold renderbuffer names; in direct mode it is 0. EXPECT is
// used throughout so that one call reports every field that differs.
void ExpectEVEntry(int32_t index, uint32_t framebuffer, uint32_t color, int32_t width, int32_t height) {
    const FramebufferTableEntry entry = GetFramebufferTableEntry(index);
    EXPECT_EQ(entry.mFramebuffer, framebuffer) << "entry " << index;
    EXPECT_EQ(entry.mColor, color) << "entry " << index;
    EXPECT_EQ(entry.mWidth, width) << "entry " << index;
    EXPECT_EQ(entry.mHeight, height) << "entry " << index;
}

// What the shell's screen observer does.
void EVScreenChanged() {
    // A screen can be connected before a view exists, as in the tests that call ConnectHostScreen
    // first; the change is then ignored here and the view deals with the screen when it is made.
    if (EAGLView* view = EAGLView::GetMainView())
        view->CheckForExistingScreenAndInitializeIfPresent();
}

// Direct rendering on llvmpipe: a maximum texture size below 4096 and another renderer.
const HostGLFacts kEVDirectFacts{2048, "llvmpipe"};

class EAGLViewTest : public ::testing::Test {
protected:
    void SetUp() override { ResetHost(); }
    // The sinks hold a pointer to mLog, a member of the fixture, so they must be detached before
    // the fixture is destroyed. This runs for tests that never called WatchScreens too.
    void TearDown() override {
        RemoveHostScreenSink(0, &mLog);
        RemoveHostScreenSink(1, &mLog);
        ResetHost();
    }

    static void ResetHost() {
        SetHostGLRefusedApisForTests(0);
        SetHostGLFacts(nullptr);
        SetHostSystemVersion(nullptr);
        // The handler is taken out before the disconnection so that this cleanup does not call
        // into a view, and put back last so that the test's own connections reach EVScreenChanged.
        SetHostScreenChangeHandler(nullptr);
        DisconnectHostScreen();
        SetHostScreenChangeHandler(&EVScreenChanged);
    }

    // A laid-out main view of kEVWidth x kEVHeight points.
    std::unique_ptr<EAGLView> MakeView(const HostGLFacts* facts) {
        // The injected facts apply only while the view is created and are dropped before layout,
        // so the render mode has to be decided and kept by InitWithFrame. A null argument leaves
        // the real driver's facts in force.
        SetHostGLFacts(facts);
        std::unique_ptr<EAGLView> view = EAGLView::InitWithFrame(kEVWidth, kEVHeight);
        SetHostGLFacts(nullptr);
        // ASSERT cannot be used in a function that returns a value, so a failure is recorded here
        // and the null view is returned; callers stop with their own ASSERT_TRUE.
        EXPECT_NE(view, nullptr) << "no OpenGL ES context: " << GetHostGLError();
        if (view) {
            EXPECT_TRUE(view->LayoutSubviews());
        }
        return view;
    }

    // Called after layout and just before drawing, so the log starts with the presents under test.
    // Both screens are watched even in direct mode, where a present to screen 1 would be an error.
    void WatchScreens() {
        AddHostScreenSink(0, &mLog);
        AddHostScreenSink(1, &mLog);
    }

    EVPresentLog mLog;
};

} // namespace

TEST(EAGLViewVersionTest, ComparesDottedVersionsNumerically) {
    struct Case {
        const char* mpA;
        const char* mpB;
        int32_t mSign;
    };
    // The pairs separate numeric from text comparison: 4.10 is above 4.9 although '1' sorts before
    // '9'. A missing part counts as zero, so 4 equals 4.0, and an empty version is below 4.0.
    const Case cases[] = {
        {"3.2", "4.0", -1},           {"4.0", "4.0", 0}, {"4", "4.0", 0},     {"4.0.1", "4.0", 1}, {"10.0", "4.0", 1},
        {"6.1.0-18-amd64", "4.0", 1}, {"", "4.0", -1},   {"3.99", "4.0", -1}, {"4.10", "4.9", 1},
    };
    for (const Case& c : cases) {
        const int32_t result = CompareSystemVersions(c.mpA, c.mpB);
        // Reduces the result to -1, 0 or 1, since only its sign matters: a result of 6 gives 1 - 0
        // = 1.
        EXPECT_EQ((result > 0) - (result < 0), c.mSign) << c.mpA << " vs " << c.mpB;
    }
}

TEST_F(EAGLViewTest, ContextKindAndRenderModeFollowTheGlFacts) {
    struct Case {
        const char* mpName;
        HostGLFacts mFacts;
        // Bit n refuses API n: 1u << 2 refuses API 2, and 0 refuses none.
        uint32_t mRefused;
        bool mbES2;
        bool mbOffscreen;
    };
    // Off-screen needs ES 2 together with either a texture size of at least 4096 or the exact
    // renderer name. The fourth row misses both by a little: 4095 is one short, and "SGX 5430"
    // merely starts with the accepted name. The last row meets both but has only ES 1.1, so it
    // renders directly.
    const Case cases[] = {
        {"4096", {4096, "llvmpipe"}, 0, true, true},
        {"2048 SGX 543", {2048, "PowerVR SGX 543"}, 0, true, true},
        {"2048", {2048, "llvmpipe"}, 0, true, false},
        {"4095 other SGX", {4095, "PowerVR SGX 5430"}, 0, true, false},
        {"ES 1.1 at 4096", {4096, "PowerVR SGX 543"}, 1u << 2, false, false},
    };
    for (const Case& c : cases) {
        SetHostGLRefusedApisForTests(c.mRefused);
        std::unique_ptr<EAGLView> view = MakeView(&c.mFacts);
        ASSERT_TRUE(view) << c.mpName;
        EXPECT_EQ(EAGLView::GetMainView(), view.get()) << c.mpName;
        EXPECT_EQ(view->GetContext()->GetAPI(), c.mbES2 ? 2 : 1) << c.mpName;
        EXPECT_EQ(IsGLES2Context(), c.mbES2) << c.mpName;
        EXPECT_EQ(IsOffscreenRenderMode(), c.mbOffscreen) << c.mpName;
        EXPECT_EQ(PlatformViewServices::Get().GetGlApiVersion(), c.mbES2 ? 2 : 1) << c.mpName;
        EXPECT_EQ(PlatformViewServices::Get().IsOffscreenRenderMode(), c.mbOffscreen) << c.mpName;
        const char* version = reinterpret_cast<const char*>(GL::GetString(GL_VERSION));
        ASSERT_NE(version, nullptr);
        const char* expected = c.mbES2 ? "OpenGL ES 2.0" : "OpenGL ES-CM 1.1";
        // Only the prefix is compared because a driver may append its own text after the version
        // number.
        EXPECT_EQ(std::strncmp(version, expected, std::strlen(expected)), 0) << c.mpName << ": " << version;
        EXPECT_EQ(view->GetAnimationInterval(), 1.0 / 60.0);
        EXPECT_TRUE(view->GetLayer().IsOpaque());
    }
    // llvmpipe itself (a maximum texture size of 16384) renders off-screen.
    SetHostGLRefusedApisForTests(0);
    std::unique_ptr<EAGLView> view = MakeView(nullptr);
    ASSERT_TRUE(view);
    EXPECT_TRUE(IsOffscreenRenderMode());
}

TEST_F(EAGLViewTest, WithoutApiTwoTheViewTakesApiOneAndWithoutEitherThereIsNoView) {
    SetHostGLRefusedApisForTests(1u << 2);
    std::unique_ptr<EAGLView> view = MakeView(nullptr);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetContext()->GetAPI(), 1);
    EXPECT_FALSE(IsGLES2Context());
    EXPECT_FALSE(IsOffscreenRenderMode()) << "llvmpipe's facts, but ES 1.1 never renders off-screen";
    // The first view has to be gone before the second half, or the checks for no main view and no
    // presenting context would find it. It also makes `before` below the services in force without
    // a view.
    view.reset();

    SetHostGLRefusedApisForTests((1u << 2) | (1u << 1));
    PlatformViewServices* before = &PlatformViewServices::Get();
    // MakeView is not used because it reports a null view as a failure, which is the expected
    // result here.
    view = EAGLView::InitWithFrame(kEVWidth, kEVHeight);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(EAGLView::GetMainView(), nullptr);
    EXPECT_EQ(GetPresentingContext(), nullptr);
    EXPECT_EQ(&PlatformViewServices::Get(), before) << "no services from a view that was never made";
    EXPECT_FALSE(IsGLES2Context());
}

TEST_F(EAGLViewTest, OffscreenModeFillsEntriesAndPresentsMainThenExternalScreen) {
    ConnectHostScreen(kEVExternalWidth, kEVExternalHeight);
    std::unique_ptr<EAGLView> view = MakeView(nullptr);
    ASSERT_TRUE(view);
    ASSERT_TRUE(IsOffscreenRenderMode());
    const EAGLSecondaryView* external = view->GetSecondaryView();
    ASSERT_NE(external, nullptr) << "a second screen at creation gets its view";
    ExpectEVEntry(eFramebufferRenderTarget, view->GetMainFramebufferName(), view->GetMainRenderTextureName(), kEVWidth,
                  kEVHeight);
    ExpectEVEntry(eFramebufferMainView, view->GetViewFramebufferName(), view->GetViewRenderbufferName(), kEVWidth,
                  kEVHeight);
    ExpectEVEntry(eFramebufferExternalView, external->GetFramebufferName(), external->GetRenderbufferName(),
                  kEVExternalWidth, kEVExternalHeight);
    EXPECT_NE(GetBackBufferTexture(), 0u);
    EXPECT_EQ(GetPresentRenderbuffer(), 0u);
    // Depth belongs to the buffer the scene is drawn into: the off-screen target here, the view's
    // own frame buffer in direct mode.
    EXPECT_EQ(ViewTestDepthAttachment(view->GetMainFramebufferName()), GL_RENDERBUFFER);
    EXPECT_EQ(ViewTestDepthAttachment(view->GetViewFramebufferName()), GL_NONE);
    EXPECT_EQ(ViewTestDepthAttachment(external->GetFramebufferName()), GL_NONE) << "the external view has no depth";

    // The engine's picture stays in the texture; each screen shows what was drawn into its entry.
    WatchScreens();
    // Each buffer gets its own colours, so a present that took the wrong one would show: white
    // must appear on neither screen.
    EVFillAll(GetDefaultFramebuffer(), kEVWidth, kEVHeight, 1.0f, 1.0f, 1.0f);
    EVFillRedOverBlue(GetViewFramebuffer(eFramebufferMainView), kEVWidth, kEVHeight);
    EVFillAll(GetViewFramebuffer(eFramebufferExternalView), kEVExternalWidth, kEVExternalHeight, 0.0f, 1.0f, 0.0f);
    // Cleared after the fills so that the count below covers the present alone: one discard for
    // each of the two screens.
    ResetGlCallCounts();
    PlatformViewServices::Get().PresentRenderbuffers();
    EXPECT_EQ(mLog.mScreens, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(GetGlCallCount(eGl_DiscardFramebufferEXT), 2u);
    const HostFrameBuffer& main = mLog.mFrames[0];
    ASSERT_EQ(main.mWidth, kEVWidth);
    ASSERT_EQ(main.mHeight, kEVHeight);
    EXPECT_EQ(main.mNumber, 1);
    // Captured pictures have row 0 at the top while GL counts y upwards. The red fill covers GL
    // rows 24 to 47 of 48 and so appears at picture row 0; the blue one ends up at row 47.
    ExpectViewTestPixel(main, 0, 0, {255, 0, 0});
    ExpectViewTestPixel(main, kEVWidth - 1, kEVHeight - 1, {0, 0, 255});
    ASSERT_EQ(mLog.mFrames[1].mWidth, kEVExternalWidth);
    ExpectViewTestPixel(mLog.mFrames[1], 5, 5, {0, 255, 0});
    // Starts at -1 so that a query that writes nothing cannot pass for an unbound frame buffer.
    GLint bound = -1;
    GL::GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    GL::GetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);

    // Disconnecting removes the external window and zeroes entry 1; only the main view presents.
    DisconnectHostScreen();
    EXPECT_EQ(view->GetSecondaryView(), nullptr);
    ExpectEVEntry(eFramebufferExternalView, 0, 0, 0, 0);
    // Only the list of screens is cleared; the main picture stays, and its number goes on from 1
    // to 2.
    mLog.mScreens.clear();
    PlatformViewServices::Get().PresentRenderbuffers();
    EXPECT_EQ(mLog.mScreens, (std::vector<int32_t>{0}));
    EXPECT_EQ(mLog.mFrames[0].mNumber, 2);
    // A reconnection rebuilds it.
    ConnectHostScreen(kEVExternalWidth, kEVExternalHeight);
    ASSERT_NE(view->GetSecondaryView(), nullptr);
    EXPECT_EQ(GetViewFramebuffer(eFramebufferExternalView), view->GetSecondaryView()->GetFramebufferName());
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(EAGLViewTest, DirectModePresentsEntryTwoAndIgnoresAnExternalScreen) {
    ConnectHostScreen(kEVExternalWidth, kEVExternalHeight);
    std::unique_ptr<EAGLView> view = MakeView(&kEVDirectFacts);
    ASSERT_TRUE(view);
    ASSERT_FALSE(IsOffscreenRenderMode());
    EXPECT_EQ(view->GetSecondaryView(), nullptr);
    ExpectEVEntry(eFramebufferRenderTarget, view->GetViewFramebufferName(), 0, kEVWidth, kEVHeight);
    ExpectEVEntry(eFramebufferMainView, 0, 0, 0, 0);
    ExpectEVEntry(eFramebufferExternalView, 0, 0, 0, 0);
    // The table entry has colour 0 in this mode, so the renderbuffer to present is found through
    // this function instead.
    EXPECT_EQ(GetPresentRenderbuffer(), view->GetViewRenderbufferName());
    EXPECT_EQ(view->GetMainFramebufferName(), 0u);
    EXPECT_EQ(ViewTestDepthAttachment(view->GetViewFramebufferName()), GL_RENDERBUFFER);
    float width = 0.0f;
    float height = 0.0f;
    EXPECT_TRUE(PlatformViewServices::Get().GetMainScreenSize(width, height));
    EXPECT_EQ(width, float(kEVWidth));
    EXPECT_EQ(height, float(kEVHeight));

    WatchScreens();
    EVFillRedOverBlue(GetDefaultFramebuffer(), kEVWidth, kEVHeight);
    ResetGlCallCounts();
    PresentRenderbuffers();
    EXPECT_EQ(mLog.mScreens, (std::vector<int32_t>{0}));
    EXPECT_EQ(GetGlCallCount(eGl_DiscardFramebufferEXT), 1u);
    ExpectViewTestPixel(mLog.mFrames[0], 0, 0, {255, 0, 0});
    ExpectViewTestPixel(mLog.mFrames[0], 0, kEVHeight - 1, {0, 0, 255});
    // The fill clears alpha to 1, and ExpectViewTestPixel compares only the three colour channels,
    // so alpha is checked here.
    EXPECT_EQ(mLog.mFrames[0].GetPixel(0, 0)[3], 255);
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(EAGLViewTest, EveryHundredTwentiethPresentDisablesTheIdleTimerAgain) {
    std::unique_ptr<EAGLView> view = MakeView(&kEVDirectFacts);
    ASSERT_TRUE(view);
    // Brings the present counter to the start of a period first, whatever value it had. The loop
    // ends because the counter returns to 0 on the 120th present.
    while (GetFramebufferTableEntry(eFramebufferRenderTarget).mPresentCount != 0)
        PresentRenderbuffers();
    const int32_t before = GetHostIdleTimerDisableCount();
    const int32_t presents = view->GetLayer().GetPresentCount();
    // Takes the counter from 0 to 119, one short of the limit; the single present after the loop
    // is the 120th, which disables the timer and sets the counter back to 0.
    for (int32_t i = 0; i < 119; ++i)
        PresentRenderbuffers();
    EXPECT_EQ(GetHostIdleTimerDisableCount(), before);
    PresentRenderbuffers();
    EXPECT_EQ(GetHostIdleTimerDisableCount(), before + 1);
    EXPECT_EQ(GetFramebufferTableEntry(eFramebufferRenderTarget).mPresentCount, 0);
    EXPECT_EQ(view->GetLayer().GetPresentCount(), presents + 120) << "every present reaches the layer";
}

TEST_F(EAGLViewTest, RenderScaleNeedsSystemVersionFour) {
    struct Case {
        const char* mpVersion;
        float mScale;
        float mScreenScale;
        int32_t mBackingWidth;
    };
    // Below version 4.0 the requested scale is ignored: 3.2 with scale 2 stays at 64 pixels. From
    // 4.0 on it multiplies the points, so 12.4 with 1.5 gives 64 * 3 / 2 = 96.
    const Case cases[] = {
        {"3.2", 2.0f, 1.0f, kEVWidth},
        {"4.0", 2.0f, 2.0f, kEVWidth * 2},
        {"12.4", 1.5f, 1.5f, kEVWidth * 3 / 2},
        {"4.0", 1.0f, 1.0f, kEVWidth},
    };
    for (const Case& c : cases) {
        SetHostSystemVersion(c.mpVersion);
        std::unique_ptr<EAGLView> view = EAGLView::InitWithFrame(kEVWidth, kEVHeight);
        ASSERT_TRUE(view);
        // The scale has to be set before layout, which sizes the buffers; MakeView lays out at
        // once and so cannot be used here.
        view->SetRenderScale(c.mScale);
        ASSERT_TRUE(view->LayoutSubviews()) << c.mpVersion;
        EXPECT_EQ(view->GetScreenScale(), c.mScreenScale) << c.mpVersion;
        EXPECT_EQ(view->GetBackingWidth(), c.mBackingWidth) << c.mpVersion;
        int32_t width = 0;
        int32_t height = 0;
        GetBackBufferSize(width, height);
        EXPECT_EQ(width, c.mBackingWidth) << "points x scale: " << c.mpVersion;
        // Multiplying before dividing keeps the integer result exact: 96 * 48 / 64 = 72.
        EXPECT_EQ(height, c.mBackingWidth * kEVHeight / kEVWidth) << c.mpVersion;
    }
}

TEST_F(EAGLViewTest, AZeroSizeScreenLogsTheIncompleteFrameBuffer) {
    std::unique_ptr<EAGLView> view = EAGLView::InitWithFrame(0, 0);
    ASSERT_TRUE(view) << "the context exists; only the frame buffers fail";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(view->LayoutSubviews());
    const std::string log = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, so this tests that the log begins with
    // the message.
    EXPECT_EQ(log.rfind("failed to make complete framebuffer object ", 0), 0u) << log;
    // The statuses for incomplete frame buffers share these leading digits, such as 8cd6 and 8cd7,
    // so the check does not depend on which one the driver picks.
    EXPECT_NE(log.find("8cd"), std::string::npos) << "the GL status in hexadecimal: " << log;
    ExpectEVEntry(eFramebufferMainView, 0, 0, 0, 0);
    // The names made so far stay until the next destroy.
    EXPECT_NE(view->GetViewFramebufferName(), 0u);
    view->DestroyFramebuffer();
    EXPECT_EQ(view->GetViewFramebufferName(), 0u);
}

TEST_F(EAGLViewTest, ACurrentContextIsNotMadeCurrentAgain) {
    std::unique_ptr<EAGLView> view = MakeView(nullptr);
    ASSERT_TRUE(view);
    const int32_t before = HostEAGLContext::GetMakeCurrentCount();
    EXPECT_TRUE(view->BeginDisplayLinkFrame());
    EXPECT_TRUE(view->BeginDisplayLinkFrame());
    EXPECT_EQ(HostEAGLContext::GetMakeCurrentCount(), before);
    ASSERT_TRUE(HostEAGLContext::SetCurrentContext(nullptr));
    EXPECT_TRUE(view->BeginDisplayLinkFrame());
    // Two more calls are counted: clearing the context just above, and the view making its own
    // current again.
    EXPECT_EQ(HostEAGLContext::GetMakeCurrentCount(), before + 2);
    EXPECT_EQ(HostEAGLContext::GetCurrentContext(), view->GetContext());

    // The process context made current in between: the view's context is made current again.
    ASSERT_TRUE(MakeHostGLContextCurrent()) << GetHostGLError();
    EXPECT_EQ(HostEAGLContext::GetCurrentContext(), nullptr);
    EXPECT_TRUE(view->BeginDisplayLinkFrame());
    // Making the process context current is not counted, so only the view's own call adds to the
    // total.
    EXPECT_EQ(HostEAGLContext::GetMakeCurrentCount(), before + 3);
    EXPECT_EQ(HostEAGLContext::GetCurrentContext(), view->GetContext());
    EXPECT_TRUE(HostEAGLContext::IsCurrentRecordTrue());
}

TEST_F(EAGLViewTest, DeallocLeavesNothingCurrentAndNoGlName) {
    ConnectHostScreen(kEVExternalWidth, kEVExternalHeight);
    PlatformViewServices* const before = &PlatformViewServices::Get();
    std::unique_ptr<EAGLView> view = MakeView(nullptr);
    ASSERT_TRUE(view);
    ASSERT_NE(view->GetSecondaryView(), nullptr);
    EXPECT_NE(&PlatformViewServices::Get(), before) << "the view installs the renderer's services";
    // The names are copied now because the view and its getters are gone when they are checked.
    const std::vector<uint32_t> framebuffers = {view->GetViewFramebufferName(), view->GetMainFramebufferName(),
                                                view->GetSecondaryView()->GetFramebufferName()};
    const std::vector<uint32_t> renderbuffers = {view->GetViewRenderbufferName(), view->GetDepthRenderbufferName(),
                                                 view->GetSecondaryView()->GetRenderbufferName()};
    const uint32_t texture = view->GetMainRenderTextureName();
    // The glIs functions answer false for name 0, so a zero here would let the checks at the end
    // pass without proving a deletion.
    for (uint32_t name : framebuffers)
        ASSERT_NE(name, 0u);
    for (uint32_t name : renderbuffers)
        ASSERT_NE(name, 0u);
    ASSERT_NE(texture, 0u);
    // Shares ownership so that the context survives the view; without it there would be nothing
    // left in which to look up the old names.
    const std::shared_ptr<HostEAGLContext> kept = view->GetSharedContext();
    view.reset();
    EXPECT_EQ(&PlatformViewServices::Get(), before) << "dealloc puts the earlier services back";

    EXPECT_EQ(HostEAGLContext::GetCurrentContext(), nullptr);
    EXPECT_TRUE(HostEAGLContext::IsCurrentRecordTrue()) << "EGL has no context of the view's current either";
    EXPECT_EQ(EAGLView::GetMainView(), nullptr);
    EXPECT_EQ(GetPresentingContext(), nullptr);
    ExpectEVEntry(eFramebufferMainView, 0, 0, 0, 0);
    ExpectEVEntry(eFramebufferExternalView, 0, 0, 0, 0);

    // The context outlived the view here; none of the view's names is left in it.
    ASSERT_TRUE(HostEAGLContext::SetCurrentContext(kept.get()));
    using IsName = GLboolean(GL_APIENTRY*)(GLuint);
    auto isFramebuffer = reinterpret_cast<IsName>(GetHostGLProcAddress("glIsFramebuffer"));
    auto isRenderbuffer = reinterpret_cast<IsName>(GetHostGLProcAddress("glIsRenderbuffer"));
    ASSERT_TRUE(isFramebuffer && isRenderbuffer);
    for (uint32_t name : framebuffers)
        EXPECT_FALSE(isFramebuffer(name)) << name;
    for (uint32_t name : renderbuffers)
        EXPECT_FALSE(isRenderbuffer(name)) << name;
    EXPECT_FALSE(GL::IsTexture(texture));
    // Leaves no context current before `kept`, which still refers to it, goes out of scope at the
    // end of the test.
    ASSERT_TRUE(HostEAGLContext::SetCurrentContext(nullptr));
}

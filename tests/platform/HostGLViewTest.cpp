// The host GL view on the process's surfaceless context: the off-screen rule, the frame buffer
// table in both render modes, presentation to its sinks and PNG files, the idle timer and the
// device orientation.
#include "core/FrameClock.h"
#include "platform/GLViewTestPixels.h"
#include "platform/host/HostDevice.h"
#include "platform/host/HostDeviceBridge.h"
#include "platform/host/HostFrameSink.h"
#include "platform/host/HostGLContext.h"
#include "platform/host/HostGLView.h"
#include "platform/host/HostOptions.h"
#include "platform/host/HostPng.h"
#include "platform/ios/FramebufferTable.h"
#include "render/GlApi.h"
#include "render/PlatformViewServices.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Makes small host views on a current OpenGL ES context and checks what they leave in shared
// state: the frame buffer table, the installed view services, the device orientation and the idle
// timer count. A test gets its view from MakeView in a chosen render mode, draws into a frame
// buffer named by the table, presents, and reads the picture back from a sink it gave the view.
// The table outlives a view, so tests copy entries before a view goes or bring a counter to a
// known value first. The off-screen rule and the command-line options are checked as plain
// functions, without the fixture.
constexpr int32_t kHostViewWidth = 64;
// Width and height differ, so swapped sides show in the size checks, and the even height splits
// the red and blue test picture exactly at row 24.
constexpr int32_t kHostViewHeight = 48;

// The frame buffer table is global. Set-up empties the external view's entry alone, so the other
// entries carry over from whichever test ran before.
class HostGLViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
        // issue GL calls without a context.
        ASSERT_TRUE(MakeHostGLContextCurrent()) << "no OpenGL ES context: " << GetHostGLError();
        // A filled external entry is presented along with the main view and would raise the
        // discard counts the tests expect from 1 to 2.
        ClearViewFramebuffer(eFramebufferExternalView);
    }

    // The caller owns the view and must keep it for as long as it uses the view services, which
    // are uninstalled when the view is destroyed. The check inside cannot be fatal because the
    // function returns a value, so a null view does come back and callers assert on it before use.
    std::unique_ptr<HostGLView> MakeView(HostRenderMode mode) {
        HostViewSettings settings;
        settings.mWidth = kHostViewWidth;
        settings.mHeight = kHostViewHeight;
        settings.mRenderMode = mode;
        String error;
        std::unique_ptr<HostGLView> view = HostGLView::Create(settings, error);
        EXPECT_NE(view, nullptr) << error.c_str();
        return view;
    }
};

} // namespace

TEST_F(HostGLViewTest, ContextIsOpenGLES2UnderTheOverride) {
    ASSERT_EQ(GetHostGLApiVersion(), 2);
    const char* version = reinterpret_cast<const char*>(GL::GetString(GL_VERSION));
    // GetString answers null on an error, and comparing a null string below would crash the test
    // run instead of failing this test.
    ASSERT_NE(version, nullptr);
    // Just the first 13 characters are compared, the length of "OpenGL ES 2.0", because vendor
    // text may follow the number in GL_VERSION.
    EXPECT_EQ(std::strncmp(version, "OpenGL ES 2.0", 13), 0) << version;
    // The services asked in the last checks are installed by making a view, so the view has to
    // exist first.
    std::unique_ptr<HostGLView> view = MakeView(eHostRenderAuto);
    ASSERT_TRUE(view);
    EXPECT_TRUE(IsGLES2Context());
    EXPECT_EQ(PlatformViewServices::Get().GetGlApiVersion(), 2);
    EXPECT_NE(PlatformViewServices::Get().GetGlProcAddress("glViewport"), nullptr);
}

TEST(HostOffscreenRuleTest, RuleAndRenderModes) {
    struct Case {
        int32_t mApi;
        int32_t mMaxTextureSize;
        const char* mpRenderer;
        bool mbOffscreen;
    };
    // Taken together the rows ask for API 2 and then one of two things: a texture limit above
    // 4095, or one exact renderer name. The row with 4095 misses the limit by one and has one
    // character too many in its name, so it fails both ways, while the exact name passes even at
    // 2048.
    const Case cases[] = {
        {2, 4096, "llvmpipe", true},  {2, 4096, "PowerVR SGX 543", true},   {2, 16384, "", true},
        {2, 2048, "llvmpipe", false}, {2, 4095, "PowerVR SGX 5430", false}, {2, 2048, "PowerVR SGX 543", true},
        {2, 2048, nullptr, false},    {1, 4096, "llvmpipe", false},         {1, 2048, "PowerVR SGX 543", false},
    };
    for (const Case& c : cases) {
        // The replacement text is for the failure message; the rule itself is still called with
        // the null renderer.
        const char* renderer = c.mpRenderer ? c.mpRenderer : "(null)";
        EXPECT_EQ(IsOffscreenRuleMet(c.mApi, c.mMaxTextureSize, c.mpRenderer), c.mbOffscreen)
            << c.mApi << " " << c.mMaxTextureSize << " " << renderer;
        EXPECT_EQ(ChooseOffscreenRendering(eHostRenderAuto, c.mApi, c.mMaxTextureSize, c.mpRenderer), c.mbOffscreen)
            << renderer;
        // Direct mode overrides the rule: the row with API 2 and 16384 is true for auto but false
        // here.
        EXPECT_FALSE(ChooseOffscreenRendering(eHostRenderDirect, c.mApi, c.mMaxTextureSize, c.mpRenderer));
        // Asking for off-screen rendering gets it on ES 2 only.
        EXPECT_EQ(ChooseOffscreenRendering(eHostRenderOffscreen, c.mApi, c.mMaxTextureSize, c.mpRenderer), c.mApi == 2);
    }
}

// llvmpipe's maximum texture size is above 4095.
TEST_F(HostGLViewTest, AutoModeOnLlvmpipeRendersOffscreen) {
    std::unique_ptr<HostGLView> view = MakeView(eHostRenderAuto);
    ASSERT_TRUE(view);
    // The view, the free function and the installed services can all be asked for the mode, so the
    // three answers have to agree.
    EXPECT_TRUE(view->IsOffscreen());
    EXPECT_TRUE(IsOffscreenRenderMode());
    EXPECT_TRUE(PlatformViewServices::Get().IsOffscreenRenderMode());
}

// Without an off-screen texture the view's own frame buffer becomes the default one, so what is
// drawn there is what gets presented, and the back buffer texture is 0.
TEST_F(HostGLViewTest, DirectModeFillsEntryTwoAndPresentsTheViewTopRowFirst) {
    std::unique_ptr<HostGLView> view = MakeView(eHostRenderDirect);
    ASSERT_TRUE(view);
    EXPECT_FALSE(IsOffscreenRenderMode());
    // The zeros expected here also rely on an earlier off-screen view having zeroed entry 0 when
    // it was destroyed.
    const FramebufferTableEntry main = GetFramebufferTableEntry(eFramebufferMainView);
    EXPECT_EQ(main.mFramebuffer, 0u) << "entry 0 is written in off-screen mode only";
    EXPECT_EQ(main.mWidth, 0);
    EXPECT_NE(view->GetViewFramebufferName(), 0u);
    EXPECT_EQ(GetDefaultFramebuffer(), view->GetViewFramebufferName());
    EXPECT_EQ(GetBackBufferTexture(), 0u);
    int32_t width = 0;
    int32_t height = 0;
    GetBackBufferSize(width, height);
    EXPECT_EQ(width, kHostViewWidth);
    EXPECT_EQ(height, kHostViewHeight);
    EXPECT_EQ(GetPresentRenderbuffer(), view->GetViewRenderbufferName());
    // Depth belongs to the frame buffer that receives the engine's drawing. In direct mode that is
    // the view's; in off-screen mode the view's has none.
    EXPECT_EQ(ViewTestDepthAttachment(view->GetViewFramebufferName()), GL_RENDERBUFFER);
    // The services answer from the table.
    EXPECT_EQ(PlatformViewServices::Get().GetDefaultFramebuffer(), view->GetViewFramebufferName());
    float screenWidth = 0.0f;
    float screenHeight = 0.0f;
    EXPECT_TRUE(PlatformViewServices::Get().GetMainScreenSize(screenWidth, screenHeight));
    EXPECT_EQ(screenWidth, float(kHostViewWidth));
    EXPECT_EQ(screenHeight, float(kHostViewHeight));

    HostFrameBuffer frame;
    view->AddSink(&frame);
    // Presenting leaves frame buffer 0 bound, so a test has to bind its target by name before it
    // draws.
    GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
    FillViewTestRedOverBlue(width, height);
    // Reset just before presenting, so that the count below holds calls made by the present and
    // none from making the view or drawing.
    ResetGlCallCounts();
    PlatformViewServices::Get().PresentRenderbuffers();
    // One discard is made for each presented frame buffer, and here the direct view's is the
    // single one.
    EXPECT_EQ(GetGlCallCount(eGl_DiscardFramebufferEXT), 1u);
    ASSERT_EQ(frame.mPresents, 1);
    EXPECT_EQ(frame.mNumber, 1);
    ASSERT_EQ(frame.mWidth, kHostViewWidth);
    ASSERT_EQ(frame.mHeight, kHostViewHeight);
    // GL counts rows from the bottom while the sink's row 0 is the top, so the picture must arrive
    // flipped. With 48 rows, red covers 0 to 23 and blue 24 to 47; the pixels at (63, 23) and (0,
    // 24) sit right at that border.
    ExpectViewTestPixel(frame, 0, 0, {255, 0, 0});
    ExpectViewTestPixel(frame, kHostViewWidth - 1, kHostViewHeight / 2 - 1, {255, 0, 0});
    ExpectViewTestPixel(frame, 0, kHostViewHeight / 2, {0, 0, 255});
    ExpectViewTestPixel(frame, kHostViewWidth - 1, kHostViewHeight - 1, {0, 0, 255});
    EXPECT_EQ(frame.GetPixel(0, 0)[3], 255);
    // Starting at -1 makes a query that wrote nothing visible, since 0 is the expected answer.
    GLint bound = -1;
    GL::GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0) << "present leaves no frame buffer bound";
    GL::GetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    // GL keeps an error until it is read, so one look at the end covers the calls before it.
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

// This mode uses two frame buffers: the render target's entry names the texture that the engine
// draws into, and entry 0 names the view's renderbuffer, which is what sinks receive.
TEST_F(HostGLViewTest, OffscreenModeRendersIntoATextureAndPresentsTheViewEntries) {
    std::unique_ptr<HostGLView> view = MakeView(eHostRenderOffscreen);
    ASSERT_TRUE(view);
    EXPECT_TRUE(IsOffscreenRenderMode());
    const FramebufferTableEntry target = GetFramebufferTableEntry(eFramebufferRenderTarget);
    EXPECT_EQ(target.mFramebuffer, view->GetMainFramebufferName());
    EXPECT_EQ(target.mColor, view->GetMainRenderTextureName());
    EXPECT_NE(target.mColor, 0u);
    EXPECT_EQ(GetBackBufferTexture(), target.mColor);
    EXPECT_EQ(target.mWidth, kHostViewWidth);
    EXPECT_EQ(target.mHeight, kHostViewHeight);
    const FramebufferTableEntry main = GetFramebufferTableEntry(eFramebufferMainView);
    EXPECT_EQ(main.mFramebuffer, view->GetViewFramebufferName());
    // The same field holds a renderbuffer name here and a texture name in the render target's
    // entry, so code that reads the table must know which entry it has.
    EXPECT_EQ(main.mColor, view->GetViewRenderbufferName());
    EXPECT_EQ(main.mWidth, kHostViewWidth);
    EXPECT_EQ(main.mHeight, kHostViewHeight);
    EXPECT_EQ(GetPresentRenderbuffer(), 0u);
    EXPECT_EQ(ViewTestDepthAttachment(view->GetMainFramebufferName()), GL_RENDERBUFFER);
    EXPECT_EQ(ViewTestDepthAttachment(view->GetViewFramebufferName()), GL_NONE);

    // The engine's picture stays in the texture; what the view shows is what was drawn into entry 0.
    HostFrameBuffer frame;
    view->AddSink(&frame);
    GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
    // Green marks the texture. If presenting showed or copied it, the pixel at (3, 3) would read
    // 0, 255, 0 instead of red.
    FillViewTestRect(0, 0, kHostViewWidth, kHostViewHeight, 0.0f, 1.0f, 0.0f);
    GL::BindFramebuffer(GL_FRAMEBUFFER, GetViewFramebuffer(eFramebufferMainView));
    FillViewTestRedOverBlue(kHostViewWidth, kHostViewHeight);
    ResetGlCallCounts();
    PresentRenderbuffers();
    EXPECT_EQ(GetGlCallCount(eGl_DiscardFramebufferEXT), 1u) << "entry 1 has no frame buffer";
    ASSERT_EQ(frame.mPresents, 1);
    ExpectViewTestPixel(frame, 3, 3, {255, 0, 0});
    ExpectViewTestPixel(frame, 3, kHostViewHeight - 3, {0, 0, 255});

    // An external view's entry is presented too, after the main view's; the sinks see the main view.
    SetViewFramebuffer(eFramebufferExternalView, view->GetViewFramebufferName(), 12345u, 0, 8, 8);
    // The external entry borrows the main view's frame buffer name, so no second view is needed.
    // Two entries give two discards, yet the sink's count rises by one, from 1 to 2.
    ResetGlCallCounts();
    PresentRenderbuffers();
    EXPECT_EQ(GetGlCallCount(eGl_DiscardFramebufferEXT), 2u);
    EXPECT_EQ(frame.mPresents, 2);
    ClearViewFramebuffer(eFramebufferExternalView);
    EXPECT_EQ(GetViewFramebuffer(eFramebufferExternalView), 0u);
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(HostGLViewTest, DestroyZeroesEntryZeroKeepsEntryTwoAndUninstallsTheServices) {
    std::unique_ptr<HostGLView> view = MakeView(eHostRenderOffscreen);
    ASSERT_TRUE(view);
    // A copy is taken now because the names are compared after the view, and with it its getters,
    // is gone.
    const FramebufferTableEntry target = GetFramebufferTableEntry(eFramebufferRenderTarget);
    EXPECT_TRUE(PlatformViewServices::IsInstalled());
    EXPECT_EQ(GetHostMainView(), view.get());
    view.reset();
    EXPECT_EQ(GetHostMainView(), nullptr);
    EXPECT_FALSE(PlatformViewServices::IsInstalled());
    float width = -1.0f;
    float height = -1.0f;
    // With no view this query answers false and leaves the width at -1, unlike
    // GetViewFramebufferSize below, which writes zeros for a bad index.
    EXPECT_FALSE(GetMainScreenSize(width, height));
    EXPECT_EQ(width, -1.0f);
    EXPECT_EQ(GetFramebufferTableEntry(eFramebufferMainView).mFramebuffer, 0u);
    EXPECT_EQ(GetFramebufferTableEntry(eFramebufferMainView).mColor, 0u);
    // Entry 2 keeps the names of the destroyed view, so a non-zero entry does not show that a view
    // exists; ask IsInstalled or GetHostMainView for that.
    EXPECT_EQ(GetFramebufferTableEntry(eFramebufferRenderTarget).mFramebuffer, target.mFramebuffer);
    EXPECT_EQ(GetFramebufferTableEntry(eFramebufferRenderTarget).mColor, target.mColor);
    // Indices outside the table read as zero and are never written.
    SetViewFramebuffer(3, 1, 2, 0, 3, 4);
    // The table's indices run from 0 to 2, so 3 and -1 are the nearest ones outside it.
    SetViewFramebuffer(-1, 1, 2, 0, 3, 4);
    EXPECT_EQ(GetViewFramebuffer(3), 0u);
    int32_t w = -1;
    int32_t h = -1;
    GetViewFramebufferSize(-1, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(HostGLViewTest, EveryHundredTwentiethPresentDisablesTheIdleTimerAgain) {
    std::unique_ptr<HostGLView> view = MakeView(eHostRenderDirect);
    ASSERT_TRUE(view);
    // Start the count afresh: the counter survives views (it sits in entry 2).
    while (GetFramebufferTableEntry(eFramebufferRenderTarget).mPresentCount != 0)
        PresentRenderbuffers();
    // Both baselines are read after the loop above, because the present that brings the counter
    // back to 0 is itself one that disables the timer.
    const int32_t before = GetHostIdleTimerDisableCount();
    const int32_t presentsBefore = view->GetPresentCount();
    // After 119 presents the table's counter stands at 119 and the timer is untouched; the next
    // one wraps the counter to 0 and disables it once.
    for (int32_t i = 1; i <= 119; ++i)
        PresentRenderbuffers();
    EXPECT_EQ(GetHostIdleTimerDisableCount(), before);
    EXPECT_EQ(GetFramebufferTableEntry(eFramebufferRenderTarget).mPresentCount, 119);
    PresentRenderbuffers();
    EXPECT_EQ(GetHostIdleTimerDisableCount(), before + 1);
    EXPECT_EQ(GetFramebufferTableEntry(eFramebufferRenderTarget).mPresentCount, 0);
    for (int32_t i = 1; i <= 120; ++i)
        PresentRenderbuffers();
    EXPECT_EQ(GetHostIdleTimerDisableCount(), before + 2);
    // 119 + 1 + 120 makes 240: the view's own count goes on where the table's counter wraps.
    EXPECT_EQ(view->GetPresentCount(), presentsBefore + 240) << "the view counts every present";
}

TEST_F(HostGLViewTest, OrientationsOutsideOneToFourBecomeThree) {
    // Pairs of the value set and the value read back. 0 and 5 are the nearest values outside the
    // range, and both read as 3.
    const int32_t cases[][2] = {{0, 3}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 3}, {-1, 3}, {6, 3}};
    for (const auto& c : cases) {
        SetHostDeviceOrientation(c[0]);
        UpdateDeviceOrientation();
        EXPECT_EQ(GetDeviceOrientation(), c[1]) << c[0];
    }
    // The view reads its orientation setting when it is made.
    HostViewSettings settings;
    settings.mWidth = 8;
    settings.mHeight = 8;
    settings.mOrientation = 5;
    String error;
    std::unique_ptr<HostGLView> view = HostGLView::Create(settings, error);
    ASSERT_TRUE(view) << error.c_str();
    EXPECT_EQ(GetDeviceOrientation(), 3);
    SetHostDeviceOrientation(1);
    PlatformViewServices::Get().UpdateDeviceOrientation();
    EXPECT_EQ(GetDeviceOrientation(), 1);
}

TEST_F(HostGLViewTest, PngSinkWritesNumberedRgbFramesTopRowFirst) {
    TempTree tree;
    std::unique_ptr<HostGLView> view = MakeView(eHostRenderDirect);
    ASSERT_TRUE(view);
    String reason;
    const String folder(tree.Path("frames/deep").c_str());
    // The folder has to be prepared before the sink writes, since the sink makes none itself, as
    // the missing folder further down shows.
    ASSERT_TRUE(PrepareHostCaptureFolder(folder, reason)) << reason.c_str();
    HostPngSink png(folder);
    ASSERT_TRUE(png.ListFramesIn(String(tree.Path("frames.txt").c_str())));
    view->AddSink(&png);
    GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
    FillViewTestRedOverBlue(kHostViewWidth, kHostViewHeight);
    PresentRenderbuffers();
    // One clock step between the presents gives the two captures different frame numbers. Nothing
    // is drawn again, so the second file should show the same colours.
    FrameClock::Advance();
    PresentRenderbuffers();
    view->RemoveSink(&png);
    // Each capture is listed with the frame it shows, as it is written.
    const int frame = FrameClock::GetFrameNumber();
    EXPECT_EQ(tree.ReadFile("frames.txt"),
              "frame_000001.png " + std::to_string(frame - 1) + "\nframe_000002.png " + std::to_string(frame) + "\n");
    EXPECT_EQ(png.GetWrittenCount(), 2);
    EXPECT_EQ(png.GetFailedCount(), 0);
    // The path is built from the number alone, padded to six digits, whether or not such a file
    // was written.
    EXPECT_EQ(std::string(png.GetFramePath(12).c_str()), tree.Path("frames/deep/frame_000012.png"));
    EXPECT_EQ(std::string(HostPngSink(folder, "screen1").GetFramePath(3).c_str()),
              tree.Path("frames/deep/screen1_000003.png"));
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadHostPng(String(tree.Path("frames/deep/frame_000002.png").c_str()), width, height, rgb));
    EXPECT_TRUE(tree.Exists("frames/deep/frame_000001.png"));
    ASSERT_EQ(width, kHostViewWidth);
    ASSERT_EQ(height, kHostViewHeight);
    // Three bytes a pixel without alpha: 64 * 48 * 3 = 9216.
    ASSERT_EQ(rgb.size(), size_t(width) * size_t(height) * 3);
    // The first three bytes are the top left pixel and the last three the bottom right one, so red
    // first and blue last shows the top row is stored first.
    EXPECT_EQ((std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3)), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ((std::vector<uint8_t>(rgb.end() - 3, rgb.end())), (std::vector<uint8_t>{0, 0, 255}));

    // A cut file does not read; the outputs stay as they were.
    const std::string whole = tree.ReadFile("frames/deep/frame_000001.png");
    // Half of a real file still begins with the PNG signature, so it has to fail later in reading
    // than the plain text does.
    tree.WriteFile("cut.png", whole.substr(0, whole.size() / 2));
    tree.WriteFile("text.png", "not a picture");
    for (const char* name : {"cut.png", "text.png", "missing.png"}) {
        // Set again for each file to values a good read would replace: no picture is -1 wide or
        // has a single byte.
        width = -1;
        rgb.assign(1, 7);
        EXPECT_FALSE(ReadHostPng(String(tree.Path(name).c_str()), width, height, rgb)) << name;
        EXPECT_EQ(width, -1) << name;
        EXPECT_EQ(rgb.size(), 1u) << name;
    }

    // A folder that went away: each frame fails, counted, and leaves no file.
    HostPngSink gone(String(tree.Path("gone").c_str()));
    // The list file lies outside the missing folder, so it opens although no capture can be
    // written.
    ASSERT_TRUE(gone.ListFramesIn(String(tree.Path("gone.txt").c_str())));
    view->AddSink(&gone);
    PresentRenderbuffers();
    PresentRenderbuffers();
    view->RemoveSink(&gone);
    EXPECT_EQ(gone.GetWrittenCount(), 0);
    EXPECT_EQ(gone.GetFailedCount(), 2);
    EXPECT_FALSE(tree.Exists("gone"));
    EXPECT_EQ(tree.ReadFile("gone.txt"), "") << "only written captures are listed";
}

TEST(HostCaptureFolderTest, UnusableFoldersAndSizesAreRefusedWhileParsing) {
    TempTree tree;
    tree.WriteFile("plain", "not a folder");
    tree.MakeFolder("locked");
    // Mode 0500 lets the owner read and enter the folder but not create anything in it.
    chmod(tree.Path("locked").c_str(), 0500);
    String reason;
    EXPECT_FALSE(PrepareHostCaptureFolder(String(tree.Path("plain").c_str()), reason));
    EXPECT_FALSE(PrepareHostCaptureFolder(String(tree.Path("plain/below").c_str()), reason));
    EXPECT_FALSE(PrepareHostCaptureFolder(String(""), reason));
    // Root is not held back by permission bits, so the locked folder is tried for other users
    // alone.
    if (geteuid() != 0) {
        EXPECT_FALSE(PrepareHostCaptureFolder(String(tree.Path("locked").c_str()), reason));
    }

    struct Case {
        std::vector<std::string> mArgs;
        HostOptionsResult mResult;
        int32_t mWidth;
        int32_t mHeight;
    };
    const std::string made = tree.Path("made/here");
    // Sides from 1 to 8192 are accepted, so "1x8192" passes and 0 and 8193 do not. A frame list
    // needs a capture folder beside it. The zero sizes in the refused rows are fillers and are not
    // compared.
    const Case cases[] = {
        {{}, eHostOptionsRun, 1024, 768},
        {{"--size", "320x240"}, eHostOptionsRun, 320, 240},
        {{"--size", "1x8192"}, eHostOptionsRun, 1, 8192},
        {{"--size", "0x240"}, eHostOptionsBad, 0, 0},
        {{"--size", "320x"}, eHostOptionsBad, 0, 0},
        {{"--size", "320*240"}, eHostOptionsBad, 0, 0},
        {{"--size", "8193x10"}, eHostOptionsBad, 0, 0},
        {{"--size", "-3x10"}, eHostOptionsBad, 0, 0},
        {{"--size"}, eHostOptionsBad, 0, 0},
        {{"--png-dir", tree.Path("plain")}, eHostOptionsBad, 0, 0},
        {{"--png-dir"}, eHostOptionsBad, 0, 0},
        {{"--png-dir", made}, eHostOptionsRun, 1024, 768},
        {{"--png-dir", made, "--png-frames", tree.Path("frames.txt")}, eHostOptionsRun, 1024, 768},
        {{"--png-frames", tree.Path("frames.txt")}, eHostOptionsBad, 0, 0},
        {{"--png-dir", made, "--png-frames", tree.Path("plain/frames.txt")}, eHostOptionsBad, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"qvgame"};
        args.insert(args.end(), c.mArgs.begin(), c.mArgs.end());
        // The pointers refer to the strings inside args, so args must be complete before they are
        // taken; adding one later could move the strings.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        HostOptions options;
        FILE* errors = std::tmpfile();
        ASSERT_NE(errors, nullptr);
        const std::string shown = args.size() > 1 ? args[1] + " " + args.back() : "(none)";
        EXPECT_EQ(ParseHostOptions(int(argv.size()), argv.data(), "/pack", options, errors), c.mResult) << shown;
        // The file position tells whether anything was printed: a refusal must give a message, and
        // a good command line must stay silent.
        EXPECT_EQ(std::ftell(errors) > 0, c.mResult == eHostOptionsBad) << shown;
        std::fclose(errors);
        if (c.mResult == eHostOptionsRun) {
            EXPECT_EQ(options.mWidth, c.mWidth) << shown;
            EXPECT_EQ(options.mHeight, c.mHeight) << shown;
        }
    }
    EXPECT_TRUE(HostIsFolder(String(made.c_str()))) << "--png-dir makes its folder";
}

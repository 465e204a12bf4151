// The 2D drawing operations on the shared ES 2 context, read back pixel by pixel: textured quads,
// full-screen pictures, cursors at the edge of their rectangle, the splash images on an injected
// clock and the copy of the off-screen picture to the screens. The "Text" effect comes from the
// demo's effect source through the demo builder, the textures from the engine's texture writer.
#include "TextEffectGlFixture.h"

#include "core/AbsoluteClock.h"
#include "core/Rect.h"
#include "meta/RegisteredTypes.h"
#include "platform/host/HostFrameSink.h"
#include "platform/host/HostGLView.h"
#include "platform/ios/FramebufferTable.h"
#include "render/Draw2D.h"
#include "render/EffectManager.h"
#include "render/GlApi.h"
#include "render/K3RenderTarget.h"
#include "render/K3SamplerStateBlock.h"
#include "render/K3Texture.h"
#include "render/K3TextureFile.h"
#include "render/K3VertexArrayEffectData.h"
#include "render/RenderDevice.h"
#include "render/K3EffectBinary.h"
#include "scene/Cursor.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptApi.h"
#include "tools/demo_builder/EffectSource.h"

#include "MemoryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kD2Red = 0xF800;
constexpr uint16_t kD2Green = 0x07E0;
constexpr uint16_t kD2Blue = 0x001F;
constexpr uint16_t kD2White = 0xFFFF;

struct D2Rgb {
    int r, g, b;
};

// A memory folder that also lists its names by wildcard (the splash search lists resources).
class D2ListingDirectory final : public MemoryDirectory {
public:
    void Add(const std::string& name, std::vector<uint8_t> bytes) {
        SetFile(String(name.c_str()), std::move(bytes));
        mNames.push_back(name);
    }
    void GetResourceNames(ResourceNameSet& names, const String& pattern) override {
        for (const std::string& name : mNames) {
            if (pattern.MatchesWildcard(String(name.c_str())))
                names.insert(String(name.c_str()));
        }
    }

private:
    std::vector<std::string> mNames;
};

// A texture file of width x height texels, each given by `texel(x, y)` (y from the top row).
template <class Texel>
std::vector<uint8_t> D2TextureBytes(const char* name, uint32_t width, uint32_t height, Texel texel) {
    std::vector<uint16_t> texels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            texels[size_t(y) * width + x] = texel(x, y);
    TextureFileContents contents = MakeRgb565TextureContents(String(name), width, height, texels);
    contents.mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapU, 0);
    contents.mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapV, 0);
    contents.mAlphaMode = 0;
    contents.mColorMode = 0;
    return MakeTextureFileBytes(contents);
}

std::vector<uint8_t> D2SolidBytes(const char* name, uint16_t color) {
    return D2TextureBytes(name, 4, 4, [color](uint32_t, uint32_t) { return color; });
}

// Pixel (x, y) of the frame buffer bound now, y from the top of a view of `height` rows.
D2Rgb D2ReadPixel(int32_t x, int32_t y, int32_t height = GlTest::kViewHeight) {
    uint8_t rgba[4] = {0, 0, 0, 0};
    GL::PixelStorei(GL_PACK_ALIGNMENT, 1);
    GL::ReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return D2Rgb{rgba[0], rgba[1], rgba[2]};
}

void ExpectD2Color(const D2Rgb& actual, const D2Rgb& expected, const std::string& where) {
    EXPECT_NEAR(actual.r, expected.r, 3) << where;
    EXPECT_NEAR(actual.g, expected.g, 3) << where;
    EXPECT_NEAR(actual.b, expected.b, 3) << where;
}

// The splash test's clock: nanoseconds moved on only by the pacer, one 60 Hz period a present.
uint64_t gD2Ticks = 0;
uint64_t D2Ticks() { return gD2Ticks; }
void D2Pace() { gD2Ticks += 16666667; }

// What each present showed at the view's centre, and when.
class D2PresentLog final : public HostFrameSink {
public:
    void OnPresent(const HostFrame& frame) override {
        const uint8_t* pixel = frame.Row(frame.mHeight / 2) + size_t(frame.mWidth / 2) * 4;
        mColors.push_back(D2Rgb{pixel[0], pixel[1], pixel[2]});
        mTicks.push_back(gD2Ticks);
    }
    std::vector<D2Rgb> mColors;
    std::vector<uint64_t> mTicks;
};

} // namespace

class Draw2DTest : public TextEffectGlTest<D2ListingDirectory> {
protected:
    void OnDeviceStarted() override {
        // The device's screen state outlives tests: upright, no letterbox, the whole view.
        RenderDevice::SetViewport(ViewportRegion::Make(0, 0, kViewWidth, kViewHeight, 0.0f, 1.0f));
        ASSERT_EQ(RenderDevice::GetViewportRect(), (Rect{0, 0, kViewWidth, kViewHeight}));
    }
    void AddFixtureFiles() override {
        mDirectory.Add("white.d3dtx", D2SolidBytes("white.d3dtx", kD2White));
        mDirectory.Add("red.d3dtx", D2SolidBytes("red.d3dtx", kD2Red));
        mDirectory.Add("DimSelection.d3dtx", D2SolidBytes("DimSelection.d3dtx", kD2White));
    }
    void AddFile(const std::string& name, std::vector<uint8_t> bytes) override {
        mDirectory.Add(name, std::move(bytes));
    }

    // The back-buffer target, cleared to black.
    static void ClearToBlack() {
        RenderDevice::SetRenderTarget(K3RenderTarget::GetBackBuffer(), false, true, 0.0f, 0.0f, 0.0f, 1.0f);
        RenderDevice::FlushRenderTarget();
        GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
    }
    static K3Texture* Texture(Handle<K3Texture>& handle, const char* name) {
        handle = Handle<K3Texture>(String(name));
        return handle.Get();
    }
};

TEST_F(Draw2DTest, TexturedQuadCoversItsPixelsTimesTheColour) {
    struct Case {
        const char* mpTexture;
        Color mColor;
        D2Rgb mExpected;
    };
    // The Text program multiplies the texture by the material's diffuse colour.
    const Case cases[] = {
        {"red.d3dtx", Color{1, 1, 1, 1}, {255, 0, 0}},
        {"white.d3dtx", Color{0, 1, 0, 1}, {0, 255, 0}},
        {"white.d3dtx", Color{0.5f, 0.5f, 1, 1}, {128, 128, 255}},
        {"red.d3dtx", Color{0, 1, 1, 1}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpTexture);
        Handle<K3Texture> handle;
        K3Texture* texture = Texture(handle, c.mpTexture);
        ASSERT_NE(texture, nullptr);
        ClearToBlack();
        // 100 × 50 pixels from (40, 30) up, in a view with (0, 0) at the lower left.
        DrawTexturedQuad(texture, Vector2{320, 240}, Vector3{40, 30, 0}, Vector3{100, 50, 1}, c.mColor,
                         RenderDevice::kBlendNormal);
        GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
        ExpectD2Color(D2ReadPixel(41, 240 - 31), c.mExpected, "lower-left corner inside");
        ExpectD2Color(D2ReadPixel(138, 240 - 78), c.mExpected, "upper-right corner inside");
        ExpectD2Color(D2ReadPixel(38, 240 - 31), {0, 0, 0}, "left of it");
        ExpectD2Color(D2ReadPixel(141, 240 - 78), {0, 0, 0}, "right of it");
        ExpectD2Color(D2ReadPixel(41, 240 - 82), {0, 0, 0}, "above it");
    }
    // Without a texture nothing is drawn.
    ClearToBlack();
    ResetGlCallCounts();
    DrawTexturedQuad(nullptr, Vector2{320, 240}, Vector3{0, 0, 0}, Vector3{320, 240, 1}, Color{1, 1, 1, 1},
                     RenderDevice::kBlendNormal);
    EXPECT_EQ(GetGlCallCount(eGl_DrawArrays), 0u);
}

TEST_F(Draw2DTest, FullscreenTextureKeepsSixteenByNineInFourByThree) {
    float left = -1.0f, right = -1.0f;
    GetFullscreenTextureRange(true, left, right);
    EXPECT_FLOAT_EQ(left, 0.125f);
    EXPECT_FLOAT_EQ(right, 0.875f);
    GetFullscreenTextureRange(false, left, right);
    EXPECT_FLOAT_EQ(left, 0.0f);
    EXPECT_FLOAT_EQ(right, 1.0f);
    // A 16:9 viewport shows the whole picture.
    const ViewportRegion wide = ViewportRegion::Make(0, 30, 320, 180, 0.0f, 1.0f);
    RenderDevice::SetViewport(wide);
    GetFullscreenTextureRange(true, left, right);
    EXPECT_NEAR(left, 0.0f, 1e-6f);
    EXPECT_NEAR(right, 1.0f, 1e-6f);

    // Four bands of four texels each (red, green, blue, white): cropped, the first and last bands
    // lose an eighth of the picture's width each.
    mDirectory.Add("bands.d3dtx", D2TextureBytes("bands.d3dtx", 16, 2, [](uint32_t x, uint32_t) {
                       const uint16_t bands[4] = {kD2Red, kD2Green, kD2Blue, kD2White};
                       return bands[x / 4];
                   }));
    Handle<K3Texture> handle;
    K3Texture* bands = Texture(handle, "bands.d3dtx");
    ASSERT_NE(bands, nullptr);
    struct Case {
        bool mbKeepAspect;
        int32_t mX;
        D2Rgb mExpected;
    };
    const Case cases[] = {
        {true, 10, {255, 0, 0}},  {true, 70, {0, 255, 0}},   {true, 200, {0, 0, 255}},  {true, 300, {255, 255, 255}},
        {false, 40, {255, 0, 0}}, {false, 100, {0, 255, 0}}, {false, 200, {0, 0, 255}}, {false, 280, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        const std::string where =
            std::string(c.mbKeepAspect ? "kept aspect" : "stretched") + " x " + std::to_string(c.mX);
        ClearToBlack();
        DrawFullscreenTexture(bands, Color{1, 1, 1, 1}, c.mbKeepAspect, false);
        GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
        ExpectD2Color(D2ReadPixel(c.mX, 120), c.mExpected, where);
    }
}

TEST_F(Draw2DTest, FullscreenTextureFlipsRowZeroToTheBottom) {
    mDirectory.Add("halves.d3dtx", D2TextureBytes("halves.d3dtx", 2, 16,
                                                  [](uint32_t, uint32_t y) { return y < 8 ? kD2Red : kD2Blue; }));
    Handle<K3Texture> handle;
    K3Texture* halves = Texture(handle, "halves.d3dtx");
    ASSERT_NE(halves, nullptr);
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "upright");
        ClearToBlack();
        DrawFullscreenTexture(halves, Color{1, 1, 1, 1}, false, flip);
        GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
        const D2Rgb red{255, 0, 0}, blue{0, 0, 255};
        ExpectD2Color(D2ReadPixel(160, 20), flip ? blue : red, "top");
        ExpectD2Color(D2ReadPixel(160, 220), flip ? red : blue, "bottom");
    }
}

// A cursor outside the rectangle is clamped to its nearest edge: its quad's top-left corner sits
// at the clamped point (hot spot (0, 0)), measured from the rectangle's top left.
TEST_F(Draw2DTest, CursorOutsideTheRectangleIsDrawnAtItsEdge) {
    Handle<K3Texture> handle;
    ASSERT_NE(Texture(handle, "white.d3dtx"), nullptr);
    Cursor::DestroyAll();
    Cursor::CreateDefault();
    Cursor* cursor = Cursor::GetCursor(0);
    ASSERT_NE(cursor, nullptr);
    cursor->SetTexture(handle);
    cursor->SetVisible(true);
    cursor->SetSize(20.0f);
    cursor->SetOffset(0.0f, 0.0f);
    cursor->SetColor(Color{1, 0, 0, 1});
    struct Case {
        int64_t mX, mY;
        int32_t mLeft, mTop; // where the quad lands, in view pixels from the top left
    };
    const Case cases[] = {
        {-50, -40, 0, 0},   // beyond the top-left corner
        {-50, 100, 0, 100}, // left of the rectangle
        {100, -40, 100, 0}, // above it
        {60, 70, 60, 70},   // inside: where it is
    };
    const Rect rect{0, 0, kViewWidth, kViewHeight};
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.mX) + "," + std::to_string(c.mY);
        cursor->SetDevicePos(c.mX, c.mY);
        ClearToBlack();
        DrawCursorsInRect(rect);
        GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
        ExpectD2Color(D2ReadPixel(c.mLeft + 1, c.mTop + 1), {255, 0, 0}, where + " inside its top left");
        ExpectD2Color(D2ReadPixel(c.mLeft + 18, c.mTop + 18), {255, 0, 0}, where + " inside its bottom right");
        ExpectD2Color(D2ReadPixel(c.mLeft + 22, c.mTop + 22), {0, 0, 0}, where + " past it");
    }
    // An invisible cursor draws nothing.
    cursor->SetVisible(false);
    ResetGlCallCounts();
    DrawCursorsInRect(rect);
    EXPECT_EQ(GetGlCallCount(eGl_DrawArrays), 0u);
    Cursor::DestroyAll();
}

// The dim overlay darkens its rectangle, placed from the top left of the drawable rectangle, over
// what is drawn. Letterboxed, that rectangle is the viewport (no game window needed).
TEST_F(Draw2DTest, DimOverlayDarkensItsRectangleFromTheTopLeft) {
    Handle<K3Texture> white;
    ASSERT_NE(Texture(white, "white.d3dtx"), nullptr);
    RenderDevice::SetLetterboxing(true);
    ClearToBlack();
    DrawTexturedQuad(white.Get(), Vector2{320, 240}, Vector3{0, 0, 0}, Vector3{320, 240, 1}, Color{1, 1, 1, 1},
                     RenderDevice::kBlendNormal);
    DrawDimOverlay(40, 30, 100, 50);
    RenderDevice::SetLetterboxing(false);
    GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
    ExpectD2Color(D2ReadPixel(41, 31), {0, 0, 0}, "inside its top left");
    ExpectD2Color(D2ReadPixel(138, 78), {0, 0, 0}, "inside its bottom right");
    ExpectD2Color(D2ReadPixel(142, 31), {255, 255, 255}, "right of it");
    ExpectD2Color(D2ReadPixel(41, 82), {255, 255, 255}, "below it");
    ExpectD2Color(D2ReadPixel(41, 28), {255, 255, 255}, "above it");
}

// Each splash image stays 2.5 s of the injected clock, paced one 60 Hz period a present, in the
// order of the names; a name that does not load as a texture is skipped.
TEST_F(Draw2DTest, SplashImagesShowTwoAndAHalfSecondsEachInNameOrder) {
    mDirectory.Add("qvg_splash_b.d3dtx", D2SolidBytes("qvg_splash_b.d3dtx", kD2Blue));
    mDirectory.Add("qvg_splash_a.d3dtx", D2SolidBytes("qvg_splash_a.d3dtx", kD2Red));
    mDirectory.Add("qvg_splash_c.d3dtx", std::vector<uint8_t>{1, 2, 3}); // damaged: skipped
    D2PresentLog log;
    GetView().AddSink(&log);
    gD2Ticks = 1000000000;
    const AbsoluteClock::TickSource previousSource = AbsoluteClock::SetTickSource(&D2Ticks);
    const SplashFramePacer previousPacer = SetSplashFramePacer(&D2Pace);
    ShowSplashScreens();
    SetSplashFramePacer(previousPacer);
    AbsoluteClock::SetTickSource(previousSource);
    GetView().RemoveSink(&log);

    // 150 presents of red from t = 0, then 150 of blue from t = 2.5 s.
    ASSERT_EQ(log.mColors.size(), 300u);
    for (size_t i = 0; i < log.mColors.size(); ++i) {
        const D2Rgb expected = i < 150 ? D2Rgb{255, 0, 0} : D2Rgb{0, 0, 255};
        ExpectD2Color(log.mColors[i], expected, "present " + std::to_string(i));
        if (HasFailure())
            break;
    }
    EXPECT_EQ(log.mTicks[150] - log.mTicks[0], 2500000050u);
}

TEST_F(Draw2DTest, SplashWithAStoppedClockEnds) {
    mDirectory.Add("qvg_splash_a.d3dtx", D2SolidBytes("qvg_splash_a.d3dtx", kD2Red));
    D2PresentLog log;
    GetView().AddSink(&log);
    gD2Ticks = 5;
    const AbsoluteClock::TickSource previousSource = AbsoluteClock::SetTickSource(&D2Ticks);
    const SplashFramePacer previousPacer = SetSplashFramePacer(nullptr);
    ShowSplashScreens();
    SetSplashFramePacer(previousPacer);
    AbsoluteClock::SetTickSource(previousSource);
    GetView().RemoveSink(&log);
    EXPECT_EQ(log.mColors.size(), size_t(kSplashStalledFrameLimit));
}

// The copy of the off-screen picture: nothing without the external screen's frame buffer, the
// picture itself (upright, untinted) with it, and the same onto the view.
class Draw2DOffscreenTest : public Draw2DTest {
protected:
    void SetUp() override {
        Draw2DTest::SetUp();
        if (HasFatalFailure())
            return;
        RestartOnOffscreenView();
    }
    void TearDown() override {
        ClearViewFramebuffer(eFramebufferExternalView);
        if (mExternalFramebuffer)
            GL::DeleteFramebuffers(1, &mExternalFramebuffer);
        if (mExternalRenderbuffer)
            GL::DeleteRenderbuffers(1, &mExternalRenderbuffer);
        Draw2DTest::TearDown();
    }

    // A 160 × 120 frame buffer over a colour render buffer, entered as the external screen.
    void MakeExternalScreen() {
        GL::GenFramebuffers(1, &mExternalFramebuffer);
        GL::GenRenderbuffers(1, &mExternalRenderbuffer);
        GL::BindRenderbuffer(GL_RENDERBUFFER, mExternalRenderbuffer);
        GL::RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 160, 120);
        GL::BindFramebuffer(GL_FRAMEBUFFER, mExternalFramebuffer);
        GL::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mExternalRenderbuffer);
        ASSERT_EQ(GL::CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        GL::ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        GL::Clear(GL_COLOR_BUFFER_BIT);
        SetViewFramebuffer(eFramebufferExternalView, mExternalFramebuffer, mExternalRenderbuffer, 0, 160, 120);
    }

    // The back-buffer target: blue, with a red quad over its lower-left quarter.
    void DrawPicture() {
        Handle<K3Texture> handle;
        K3Texture* red = Texture(handle, "red.d3dtx");
        ASSERT_NE(red, nullptr);
        RenderDevice::SetRenderTarget(K3RenderTarget::GetBackBuffer(), false, true, 0.0f, 0.0f, 1.0f, 1.0f);
        DrawTexturedQuad(red, Vector2{320, 240}, Vector3{0, 0, 0}, Vector3{160, 120, 1}, Color{1, 1, 1, 1},
                         RenderDevice::kBlendNormal);
    }

    uint32_t mExternalFramebuffer = 0;
    uint32_t mExternalRenderbuffer = 0;
};

TEST_F(Draw2DOffscreenTest, CopyToTheExternalScreenNeedsItsFrameBuffer) {
    DrawPicture();
    ResetGlCallCounts();
    RenderDevice::CopyToScreen(1, 2);
    EXPECT_EQ(GetGlCallCount(eGl_DrawArrays), 0u) << "no external screen: nothing drawn";

    MakeExternalScreen();
    K3RenderTarget* before = RenderDevice::GetRenderTarget();
    RenderDevice::CopyToScreen(1, 2);
    EXPECT_EQ(RenderDevice::GetRenderTarget(), before) << "the current target comes back";
    RenderDevice::FlushRenderTarget();
    GL::BindFramebuffer(GL_FRAMEBUFFER, mExternalFramebuffer);
    ExpectD2Color(D2ReadPixel(20, 100, 120), {255, 0, 0}, "lower left");
    ExpectD2Color(D2ReadPixel(140, 20, 120), {0, 0, 255}, "upper right");
    ExpectD2Color(D2ReadPixel(20, 20, 120), {0, 0, 255}, "upper left");
}

TEST_F(Draw2DOffscreenTest, CopyToTheViewShowsThePicture) {
    DrawPicture();
    RenderDevice::CopyToScreen(0, 1);
    GL::BindFramebuffer(GL_FRAMEBUFFER, GetViewFramebuffer(eFramebufferMainView));
    ExpectD2Color(D2ReadPixel(40, 200), {255, 0, 0}, "lower left");
    ExpectD2Color(D2ReadPixel(280, 40), {0, 0, 255}, "upper right");
}

// The copy onto a view of the picture's own size takes each texel as it is (the quad's edge stays
// one pixel sharp) and leaves the picture's filtered sampler as it found it.
TEST_F(Draw2DOffscreenTest, OneToOneCopyIsExactAndKeepsThePicturesSampler) {
    DrawPicture();
    K3Texture& picture = K3RenderTarget::GetBackBuffer()->GetTexture();
    ASSERT_NE(picture.GetSamplerState().GetField(K3SamplerStateBlock::eSamplerFiltered), 0u);
    const K3SamplerStateBlock kept = picture.GetSamplerState();
    RenderDevice::CopyToScreen(0, 1);
    EXPECT_EQ(picture.GetSamplerState(), kept);
    GLint minify = 0, magnify = 0;
    GL::BindTexture(GL_TEXTURE_2D, picture.GetGLTexture());
    GL::GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minify);
    GL::GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magnify);
    GL::BindTexture(GL_TEXTURE_2D, 0);
    InvalidateTextureUnits();
    EXPECT_EQ(minify, GL_LINEAR);
    EXPECT_EQ(magnify, GL_LINEAR);
    GL::BindFramebuffer(GL_FRAMEBUFFER, GetViewFramebuffer(eFramebufferMainView));
    ExpectD2Color(D2ReadPixel(159, 200), {255, 0, 0}, "the quad's last column");
    ExpectD2Color(D2ReadPixel(160, 200), {0, 0, 255}, "the first column past it");
    ExpectD2Color(D2ReadPixel(40, 120), {255, 0, 0}, "the quad's top row");
    ExpectD2Color(D2ReadPixel(40, 119), {0, 0, 255}, "the row above it");
}

// A whole clear of what the target already holds is skipped; one after a draw, a rectangle clear
// or a texture update of the target is not (read back: the clear colour, not what came between).
TEST_F(Draw2DOffscreenTest, ClearsOfWhatTheTargetHoldsAreSkippedUntilItIsWritten) {
    const auto clears = [] { return GetGlCallCount(eGl_Clear); };
    const auto readLowerLeft = [] {
        RenderDevice::FlushRenderTarget();
        return D2ReadPixel(40, 200);
    };
    DrawPicture(); // blue, red lower-left quarter
    ResetGlCallCounts();
    RenderDevice::ClearColor(false, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(clears(), 1u) << "a draw came after the last clear";
    ExpectD2Color(readLowerLeft(), {0, 0, 255}, "after the clear over the quad");
    RenderDevice::ClearColor(false, 0.0f, 0.0f, 1.0f, 1.0f);
    RenderDevice::ClearDepthStencil();
    RenderDevice::ClearDepthStencil();
    EXPECT_EQ(clears(), 2u) << "the colour again is skipped; depth once";
    RenderDevice::ClearColor(false, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(clears(), 3u) << "another colour";
    ExpectD2Color(readLowerLeft(), {0, 255, 0}, "green");

    RenderDevice::ClearRect(ViewportRegion::Make(0, 0, 160, 120, 0.0f, 1.0f), false, 1.0f, 0.0f, 0.0f, 1.0f);
    RenderDevice::ClearColor(false, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(clears(), 5u) << "the rectangle wrote part of the target";
    ExpectD2Color(readLowerLeft(), {0, 255, 0}, "green over the rectangle");

    // The back buffer's clear at the frame's start, then the first scene's clears of the same.
    const Color saved = RenderDevice::GetBackgroundColor();
    RenderDevice::OnBackgroundColorChanged(Color{0.25f, 0.5f, 0.75f, 1.0f});
    RenderDevice::ClearBackBuffer();
    RenderDevice::SetRenderTarget(K3RenderTarget::GetBackBuffer(), false, false);
    const Color& background = RenderDevice::GetBackgroundColor();
    RenderDevice::ClearColor(false, background.r, background.g, background.b, background.a);
    RenderDevice::ClearDepthStencil();
    EXPECT_EQ(clears(), 6u) << "one clear writes it all";

    // A texture update into the picture itself.
    K3Texture& picture = K3RenderTarget::GetBackBuffer()->GetTexture();
    const uint8_t white[4] = {255, 255, 255, 255};
    BindTextureForUpdate(picture.GetGLTexture());
    GL::TexSubImage2D(GL_TEXTURE_2D, 0, 40, 39, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
    BindTextureForUpdate(0);
    RenderDevice::ClearColor(false, background.r, background.g, background.b, background.a);
    EXPECT_EQ(clears(), 7u) << "the texture was written";
    ExpectD2Color(readLowerLeft(), {64, 128, 191}, "the update's white cleared");
    RenderDevice::OnBackgroundColorChanged(saved);
}

// The render rows of the script functions on this view: a fresh script state with every function
// bound, the calls run as script text.
namespace d2_script_rows {

void* D2Allocate(void*, void* block, size_t, size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

// What each present showed at 5 % and 95 % of the middle row.
class D2EdgeLog final : public HostFrameSink {
public:
    void OnPresent(const HostFrame& frame) override {
        const uint8_t* row = frame.Row(frame.mHeight / 2);
        for (int32_t percent : {5, 95}) {
            const uint8_t* pixel = row + size_t(frame.mWidth * percent / 100) * 4;
            mColors.push_back(D2Rgb{pixel[0], pixel[1], pixel[2]});
        }
    }
    std::vector<D2Rgb> mColors;
};

class D2ScriptState {
public:
    D2ScriptState() : mpState(lua_newstate(&D2Allocate, nullptr)) {
        RegisterScriptApiFunctions();
        if (mpState)
            BindAllScriptFunctions(mpState);
    }
    ~D2ScriptState() {
        if (mpState)
            lua_close(mpState);
    }
    D2ScriptState(const D2ScriptState&) = delete;
    D2ScriptState& operator=(const D2ScriptState&) = delete;
    // The error text, or "".
    std::string Run(const char* code) {
        if (!mpState)
            return "no script state";
        if (luaL_loadstring(mpState, code) != 0 || lua_pcall(mpState, 0, 0, 0) != 0) {
            std::string error = lua_tostring(mpState, -1) ? lua_tostring(mpState, -1) : "?";
            lua_settop(mpState, 0);
            return error;
        }
        return "";
    }

private:
    lua_State* mpState;
};

} // namespace d2_script_rows

// Eight bands over a 16:9 picture on the 4:3 view: the sides are cut, so 5 % across shows band 1
// and 95 % band 6; one present. Inside a frame that is already open nothing is drawn.
TEST_F(Draw2DTest, FullscreenTextureRowPresentsOnceOutsideAFrame) {
    using namespace d2_script_rows;
    const uint16_t bandColors[8] = {kD2Red, kD2Green, kD2Blue, kD2White, 0xFFE0, 0x07FF, 0xF81F, 0x0000};
    mDirectory.Add("eight.d3dtx",
                   D2TextureBytes("eight.d3dtx", 64, 2, [&](uint32_t x, uint32_t) { return bandColors[x / 8]; }));
    D2ScriptState script;
    D2EdgeLog log;
    GetView().AddSink(&log);
    EXPECT_EQ(script.Run("RenderFullscreenTexture('eight', true)"), "");
    ASSERT_EQ(log.mColors.size(), 2u) << "one present";
    ExpectD2Color(log.mColors[0], {0, 255, 0}, "5 % across: band 1");
    ExpectD2Color(log.mColors[1], {255, 0, 255}, "95 % across: band 6");
    EXPECT_FALSE(RenderDevice::IsFrameOpen());

    ASSERT_TRUE(RenderDevice::BeginFrame());
    EXPECT_EQ(script.Run("RenderFullscreenTexture('eight')"), "");
    RenderDevice::EndFrame();
    EXPECT_EQ(log.mColors.size(), 2u) << "no present inside an open frame";
    GetView().RemoveSink(&log);
}

// Two feature masks, one given as text, prepare two variants of the named effect binary; a mask
// that is neither number nor string reads as 0, and a missing binary prepares nothing.
TEST_F(Draw2DTest, PreloadShaderRowPreparesOneVariantPerMask) {
    using namespace d2_script_rows;
    std::vector<uint8_t> effect;
    std::string fileName, error;
    ASSERT_TRUE(MakeEffectBinaryFromSource(TextEffectSourcePath(), effect, fileName, error)) << error;
    Handle<K3EffectBinary> binary(String(fileName.c_str()));
    ASSERT_NE(binary.Get(), nullptr);
    const int32_t before = binary.Get()->GetCachedEffectCount();
    D2ScriptState script;
    EXPECT_EQ(script.Run("RenderPreloadShader('no_such.k3fxb', 0, 1)"), "");
    EXPECT_EQ(binary.Get()->GetCachedEffectCount(), before);
    const std::string call = "RenderPreloadShader('" + fileName + "', 1024, '2048')";
    EXPECT_EQ(script.Run(call.c_str()), "");
    const int32_t two = binary.Get()->GetCachedEffectCount();
    EXPECT_EQ(two, before + 2);
    // {} reads 0: the same variant as the number 0.
    EXPECT_EQ(script.Run(("RenderPreloadShader('" + fileName + "', {}, 0)").c_str()), "");
    EXPECT_LE(binary.Get()->GetCachedEffectCount(), two + 1);
}

// The filtering row applies the sampler state to the GL texture at once: false reads back nearest
// filtering, true linear (the white texture has one level).
TEST_F(Draw2DTest, FilteringRowSetsTheGlFilters) {
    using namespace d2_script_rows;
    Handle<K3Texture> handle;
    K3Texture* white = Texture(handle, "white.d3dtx");
    ASSERT_NE(white, nullptr);
    ASSERT_NE(white->GetGLTexture(), 0u);
    D2ScriptState script;
    const std::pair<const char*, GLint> cases[] = {
        {"TextureSetFiltering('white', false)", GL_NEAREST},
        {"TextureSetFiltering('white', true)", GL_LINEAR},
        {"TextureSetFiltering('white')", GL_NEAREST},
    };
    for (const auto& [call, filter] : cases) {
        EXPECT_EQ(script.Run(call), "");
        GL::BindTexture(GL_TEXTURE_2D, white->GetGLTexture());
        GLint minify = -1, magnify = -1;
        GL::GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minify);
        GL::GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magnify);
        GL::BindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(minify, filter) << call;
        EXPECT_EQ(magnify, filter) << call;
    }
}

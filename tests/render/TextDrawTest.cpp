// Drawing a text: where its instances land on the virtual screen (a 4:3 window, the scene camera,
// confine), which instances it records into the transparent list and in what order (background,
// shadow, glyphs), when it records none, and the picture of a red text over its black shadow read
// back from the shared ES 2 context. Fonts come from the demo builder's font generator, the "Text"
// effect from the demo's effect source.
#include "../scene/CameraFixture.h"
#include "common/TypeRegistrationForTests.h"
#include "TextEffectGlFixture.h"

#include "core/Matrix4.h"
#include "meta/RegisterAllTypes.h"
#include "meta/RegisteredTypes.h"
#include "platform/ios/FramebufferTable.h"
#include "render/EffectManager.h"
#include "render/Font.h"
#include "render/GlApi.h"
#include "render/K3EffectMaterialInterface.h"
#include "render/K3EffectMatricesInterface.h"
#include "render/K3EffectTexturesInterface.h"
#include "render/K3RenderInst.h"
#include "render/K3RenderInstanceLists.h"
#include "render/K3RenderTarget.h"
#include "render/K3Texture.h"
#include "render/RenderDevice.h"
#include "render/RenderObject_Text.h"
#include "tools/demo_builder/EffectSource.h"
#include "tools/demo_builder/FontSource.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kTdFontName = "textdraw_fixed.font";
constexpr uint32_t kTdTransparentLists = 1u << 3;

std::string TdEffectSourcePath() { return std::string(DEMO_SOURCE_DIR) + "/effects/Text.fx.txt"; }

// What one recorded instance carries.
struct TdInstance {
    Vector3 mTranslation;
    Color mColor;
    K3Texture* mpTexture = nullptr;
    uint16_t mStart = 0;
    uint16_t mTriangles = 0;
    uint64_t mKey = 0;
};

// The instances of list 3 in the order the list draws them.
std::vector<TdInstance> TdSortedInstances(K3RenderInstanceLists& lists) {
    lists.Sort(kTdTransparentLists);
    std::vector<TdInstance> out;
    K3RenderInst* const* sorted = lists.GetSorted(3);
    for (int32_t i = 0; sorted && i < lists.GetCount(3); ++i) {
        const K3RenderInst* instance = sorted[i];
        TdInstance record;
        const auto* matrices = static_cast<const K3EffectMatricesInterface*>(instance->mInterfaces[eInterfaceMatrices]);
        const auto* material = static_cast<const K3EffectMaterialInterface*>(instance->mInterfaces[eInterfaceMaterial]);
        const Matrix4& world = matrices->GetWorldMatrix();
        record.mTranslation = Vector3{world(3, 0), world(3, 1), world(3, 2)};
        record.mColor = material->mDiffuseColor;
        record.mStart = instance->mpDrawRanges ? instance->mpDrawRanges->mStart : 0;
        record.mTriangles = instance->mpDrawRanges ? instance->mpDrawRanges->mCount : 0;
        record.mKey = instance->mKey;
        out.push_back(record);
    }
    return out;
}

} // namespace

// ---- Placement and recording, on the scene fixture's 1024 × 768 window -------------------------------

class TextDrawTest : public CameraSceneTest {
protected:
    void BeforeStart() override {
        RegisterTypesForTests();
        WriteBytes(std::string("pack/default/") + kTdFontName, MakeGeneratedFontBytes(MakeFixedFontSpec(kTdFontName)));
        std::vector<uint8_t> effect;
        std::string fileName, error;
        ASSERT_TRUE(MakeEffectBinaryFromSource(TdEffectSourcePath(), effect, fileName, error)) << error;
        WriteBytes("pack/default/" + fileName, effect);
    }
    void TearDown() override {
        mLists.Clear();
        RenderDevice::ResetFrameHeap();
        CameraSceneTest::TearDown();
    }

    void WriteBytes(const std::string& relative, const std::vector<uint8_t>& bytes) {
        ASSERT_FALSE(bytes.empty());
        std::ofstream out(mTree.Path(relative), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // A free-standing text in the fixed font (every glyph 10 × 20 units), centred, straight ahead of
    // the camera so that it projects onto the window's centre.
    std::unique_ptr<RenderObject_Text> MakeText(const char* string) {
        auto text = std::make_unique<RenderObject_Text>(nullptr);
        text->SetFont(Handle<Font>(kTdFontName));
        text->SetText(String(string));
        text->SetHorizontalAlignment(TextAlignmentType{TextAlignmentType::eCentered});
        text->SetShadowHeight(0.0f);
        Vector3 ahead{0.0f, 0.0f, 5.0f};
        text->SetOffset(ahead);
        return text;
    }
    // ComputePlacement with list 3 collected (unless `pass` says otherwise) through the test camera.
    bool Place(RenderObject_Text& text, RenderObject_Text::DrawPlacement& placement, int32_t pass = 0xF) {
        RenderObjectInterface::RenderContext context;
        context.mpLists = &mLists;
        context.mPass = pass;
        context.mpCamera = &mCamera;
        return text.ComputePlacement(context, placement);
    }
    bool Place(RenderObject_Text& text, int32_t pass = 0xF) {
        RenderObject_Text::DrawPlacement placement;
        return Place(text, placement, pass);
    }

    Camera mCamera;
    K3RenderInstanceLists mLists;
};

TEST_F(TextDrawTest, VirtualScreenWidthFollowsTheWindowShape) {
    struct Case {
        Vector2 mReference;
        Rect mScreen;
        float mWidth;
    };
    const Case cases[] = {
        {{800, 450}, {0, 0, 1024, 768}, 600.0f},  // 4:3 window, 16:9 reference
        {{800, 450}, {0, 0, 1600, 900}, 800.0f},  // same shape as the reference
        {{800, 450}, {10, 20, 330, 260}, 600.0f}, // offset rectangle
        {{800, 450}, {0, 0, 0, 0}, 800.0f},       // empty window: the reference width
        {{0, 0}, {0, 0, 1024, 768}, 0.0f},        // zero reference: no division by zero
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(RenderObject_Text::VirtualScreenWidth(c.mReference, c.mScreen), c.mWidth)
            << c.mScreen.right << "x" << c.mScreen.bottom;
}

TEST_F(TextDrawTest, CentredAnchorLandsAtTheVirtualScreenCentre) {
    std::unique_ptr<RenderObject_Text> text = MakeText("AB");
    text->SetScale(2.0f);
    RenderObject_Text::DrawPlacement placement;
    ASSERT_TRUE(Place(*text, placement));
    EXPECT_FLOAT_EQ(placement.mVirtualWidth, 600.0f) << "800 x 450 reference on a 4:3 window";
    EXPECT_FLOAT_EQ(placement.mVirtualHeight, 450.0f);
    EXPECT_NEAR(placement.mTranslation.x, 300.0f, 0.01f);
    EXPECT_NEAR(placement.mTranslation.y, 225.0f, 0.01f);
    EXPECT_EQ(placement.mTranslation.z, 0.0f);
    EXPECT_EQ(placement.mScale, (Vector3{2.0f, 2.0f, 2.0f}));
    EXPECT_EQ(placement.mSortDepth, 0.0f);
    ASSERT_NE(placement.mpCamera, nullptr) << "the text's own camera, from the frame heap";
}

TEST_F(TextDrawTest, PlacedOnlyWhenListThreeIsCollectedAndTheTextCanShow) {
    std::unique_ptr<RenderObject_Text> text = MakeText("AB");
    EXPECT_TRUE(Place(*text));
    EXPECT_FALSE(Place(*text, 0x7)) << "list 3 not collected";
    text->mbDraw = false;
    EXPECT_FALSE(Place(*text));
    text->mbDraw = true;
    text->SetColor(Color{1, 1, 1, 0});
    EXPECT_FALSE(Place(*text)) << "invisible without a background";
    text->SetBackground(true);
    EXPECT_TRUE(Place(*text)) << "invisible text with a background";
    std::unique_ptr<RenderObject_Text> fontless = MakeText("AB");
    fontless->SetFont(Handle<Font>());
    EXPECT_FALSE(Place(*fontless));
}

TEST_F(TextDrawTest, EmptyTextIsPlacedOnlyWithABoxOfSomeSize) {
    std::unique_ptr<RenderObject_Text> text = MakeText("");
    EXPECT_FALSE(Place(*text));
    text->SetBackground(true);
    EXPECT_FALSE(Place(*text)) << "no minimum size";
    text->SetMinWidth(0.01f);
    ASSERT_GE(text->mMinWidth, 0.000001f);
    EXPECT_TRUE(Place(*text));
}

TEST_F(TextDrawTest, ConfineKeepsTheAnchorInsideTheMargin) {
    // 50 glyphs of 10 units: 500 units, half the screen's width in thousandths.
    const std::string wide(50, 'A');
    struct Case {
        TextAlignmentType::Value mAlignment;
        float mSx, mSy;
        float mExpectedSx, mExpectedSy;
    };
    // One line of 20 units: h is half the line's height, 0.01 of the screen.
    const float h = 0.01f;
    const Case cases[] = {
        {TextAlignmentType::eLeftJustified, 0.0f, 0.5f, 0.025f, 0.5f},
        {TextAlignmentType::eLeftJustified, 1.0f, 0.5f, 0.475f, 0.5f},
        {TextAlignmentType::eCentered, 0.0f, 0.0f, 0.275f, h + 0.025f},
        {TextAlignmentType::eCentered, 1.0f, 1.0f, 0.725f, 0.975f - h},
        {TextAlignmentType::eRightJustified, 0.0f, 0.5f, 0.525f, 0.5f},
        {TextAlignmentType::eRightJustified, 1.0f, 0.5f, 0.975f, 0.5f},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RenderObject_Text> text = MakeText(wide.c_str());
        text->SetHorizontalAlignment(TextAlignmentType{c.mAlignment});
        float sx = c.mSx, sy = c.mSy;
        text->ConfineScreenPosition(sx, sy);
        EXPECT_NEAR(sx, c.mExpectedSx, 1e-5f) << "alignment " << int(c.mAlignment) << " from " << c.mSx;
        EXPECT_NEAR(sy, c.mExpectedSy, 1e-5f) << "alignment " << int(c.mAlignment) << " from " << c.mSy;
    }
    // Two lines of 20 units cover 0.04 of the screen around the anchor: both stay inside.
    for (const float from : {0.0f, 1.0f}) {
        std::unique_ptr<RenderObject_Text> text = MakeText("AB\nCD");
        float sx = 0.5f, sy = from;
        text->ConfineScreenPosition(sx, sy);
        EXPECT_NEAR(sy, from < 0.5f ? 0.045f : 0.955f, 1e-5f) << from;
    }
}

TEST_F(TextDrawTest, TextWhollyOffTheScreenIsNotPlaced) {
    std::unique_ptr<RenderObject_Text> text = MakeText("AB");
    // A point far to the side of the view axis: whichever side projects left of the screen.
    Vector3 side{100.0f, 0.0f, 5.0f};
    if (mCamera.WorldToScreen(side).x > 0.0f)
        side.x = -side.x;
    ASSERT_LT(mCamera.WorldToScreen(side).x, -1.0f);
    text->SetOffset(side);
    EXPECT_FALSE(Place(*text));
    // Confined, the same anchor is pulled back onto the screen.
    text->SetConfine(true);
    EXPECT_TRUE(Place(*text));
}

// ---- Pixels: a red text over its black shadow, on the shared ES 2 context ---------------------------

namespace {

struct TdRgb {
    int r, g, b;
};

// Row `y` of the bound frame buffer (y from the top), as colours left to right.
std::vector<TdRgb> TdReadRow(int32_t y) {
    std::vector<uint8_t> rgba(size_t(GlTest::kViewWidth) * 4);
    GL::PixelStorei(GL_PACK_ALIGNMENT, 1);
    GL::ReadPixels(0, GlTest::kViewHeight - 1 - y, GlTest::kViewWidth, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<TdRgb> row;
    for (int32_t x = 0; x < GlTest::kViewWidth; ++x)
        row.push_back(TdRgb{rgba[size_t(x) * 4], rgba[size_t(x) * 4 + 1], rgba[size_t(x) * 4 + 2]});
    return row;
}

// The first x of the row whose colour is near the given one (filtered glyph edges blend), or -1.
int32_t TdFirst(const std::vector<TdRgb>& row, const TdRgb& colour) {
    for (size_t x = 0; x < row.size(); ++x) {
        const TdRgb& c = row[x];
        if (std::abs(c.r - colour.r) <= 40 && std::abs(c.g - colour.g) <= 40 && std::abs(c.b - colour.b) <= 40)
            return int32_t(x);
    }
    return -1;
}

} // namespace

class TextDrawGlTest : public TextEffectGlTest<> {
protected:
    void OnDeviceStarted() override {
        RenderDevice::SetViewport(ViewportRegion::Make(0, 0, kViewWidth, kViewHeight, 0.0f, 1.0f));
    }
    void AddFixtureFiles() override {
        InstallFontTypes();
        mDirectory.SetFile(String(kTdFontName), MakeGeneratedFontBytes(MakeFixedFontSpec(kTdFontName)));
    }
    void TearDown() override {
        mLists.Clear();
        RenderDevice::ResetFrameHeap();
        TextEffectGlTest::TearDown();
    }

    // A centred text in the fixed font, laid out; the placement puts it at the view's centre on a
    // virtual screen of the view's own size (one unit a pixel) at `scale`.
    void MakeText(RenderObject_Text& text, const char* string, float scale) {
        text.SetFont(Handle<Font>(kTdFontName));
        text.SetText(String(string));
        text.SetHorizontalAlignment(TextAlignmentType{TextAlignmentType::eCentered});
        text.SetShadowHeight(0.0f);
        text.SetScale(scale);
        Matrix4 projection;
        Matrix4::Orthographic(projection, 0.0f, float(kViewWidth), 0.0f, float(kViewHeight), 0.0f, 100.0f);
        mCamera.InitWithProjection(projection);
        mPlacement.mVirtualWidth = float(kViewWidth);
        mPlacement.mVirtualHeight = float(kViewHeight);
        mPlacement.mScale = Vector3{scale, scale, scale};
        mPlacement.mTranslation = Vector3{160.0f, 120.0f, 0.0f};
        mPlacement.mpCamera = &mCamera;
    }
    std::vector<TdInstance> Record(RenderObject_Text& text) {
        mLists.Clear();
        text.PrepareToRender();
        const int32_t added = text.AddRenderInstances(mLists, mPlacement);
        std::vector<TdInstance> out = TdSortedInstances(mLists);
        EXPECT_EQ(added, int32_t(out.size()));
        return out;
    }

    Camera mCamera;
    RenderObject_Text::DrawPlacement mPlacement;
    K3RenderInstanceLists mLists;
};

TEST_F(TextDrawGlTest, ShadowComesFirstOffsetAndWithCombinedAlpha) {
    RenderObject_Text text(nullptr);
    MakeText(text, "AB", 1.0f);
    text.SetShadowHeight(3.0f);
    text.SetShadowColor(Color{0.1f, 0.2f, 0.3f, 0.8f});
    text.SetColor(Color{1.0f, 0.0f, 0.0f, 0.5f});
    text.SetTextAlphaScale(0.5f);
    const std::vector<TdInstance> drawn = Record(text);
    ASSERT_EQ(drawn.size(), 2u);
    const TdInstance& shadow = drawn[0];
    const TdInstance& glyphs = drawn[1];
    EXPECT_LT(shadow.mKey, glyphs.mKey) << "the shadow's sub-order number is lower";
    EXPECT_NEAR(shadow.mTranslation.x - glyphs.mTranslation.x, 3.0f, 1e-4f);
    EXPECT_NEAR(shadow.mTranslation.y - glyphs.mTranslation.y, -3.0f, 1e-4f);
    EXPECT_NEAR(shadow.mColor.r, 0.1f, 1e-6f);
    EXPECT_NEAR(shadow.mColor.a, 0.8f * 0.5f * 0.5f, 1e-6f);
    EXPECT_NEAR(glyphs.mColor.r, 1.0f, 1e-6f);
    EXPECT_NEAR(glyphs.mColor.a, 0.5f * 0.5f, 1e-6f);
    EXPECT_EQ(shadow.mTriangles, glyphs.mTriangles);
}

TEST_F(TextDrawGlTest, BackgroundDrawsAnInvisibleTextAndComesFirst) {
    RenderObject_Text text(nullptr);
    MakeText(text, "AB", 1.0f);
    text.SetColor(Color{1, 1, 1, 0});
    text.SetBackground(true);
    text.SetBackgroundColor(Color{0.0f, 0.5f, 0.0f, 0.6f});
    text.SetBackgroundAlphaScale(0.5f);
    const std::vector<TdInstance> drawn = Record(text);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_NEAR(drawn[0].mColor.g, 0.5f, 1e-6f);
    EXPECT_NEAR(drawn[0].mColor.a, 0.3f, 1e-6f);
    EXPECT_EQ(drawn[0].mTriangles, 14) << "the box";
    EXPECT_EQ(drawn[1].mColor.a, 0.0f) << "glyphs still recorded, with alpha 0";
}

TEST_F(TextDrawGlTest, EmptyTextRecordsOnlyItsBox) {
    RenderObject_Text text(nullptr);
    MakeText(text, "", 1.0f);
    text.SetBackground(true);
    text.SetMinWidth(0.01f);
    const std::vector<TdInstance> drawn = Record(text);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].mTriangles, 14);
}

TEST_F(TextDrawGlTest, RedTextOverItsBlackShadow) {
    // A virtual screen of the view's own size: one unit a pixel. "|" is one solid column of the
    // glyph, six times the font's size: 60 × 120 pixels around (160, 120).
    RenderObject_Text text(nullptr);
    text.SetFont(Handle<Font>(kTdFontName));
    text.SetText(String("|"));
    text.SetHorizontalAlignment(TextAlignmentType{TextAlignmentType::eCentered});
    text.SetColor(Color{1, 0, 0, 1});
    text.SetShadowColor(Color{0, 0, 0, 1});
    text.SetShadowHeight(20.0f);
    text.SetScale(6.0f);
    text.PrepareToRender();

    RenderObject_Text::DrawPlacement placement;
    placement.mVirtualWidth = float(kViewWidth);
    placement.mVirtualHeight = float(kViewHeight);
    placement.mScale = Vector3{6.0f, 6.0f, 6.0f};
    placement.mTranslation = Vector3{160.0f, 120.0f, 0.0f};
    Matrix4 projection;
    Matrix4::Orthographic(projection, 0.0f, float(kViewWidth), 0.0f, float(kViewHeight), 0.0f, 100.0f);
    Camera camera;
    camera.InitWithProjection(projection);
    placement.mpCamera = &camera;
    ASSERT_TRUE(text.IsOnVirtualScreen(placement));
    ASSERT_EQ(text.AddRenderInstances(mLists, placement), 2);

    // Over a blue background, so that the shadow shows.
    RenderDevice::SetRenderTarget(K3RenderTarget::GetBackBuffer(), false, true, 0.0f, 0.0f, 1.0f, 1.0f);
    RenderDevice::FlushRenderTarget();
    mLists.Sort(kTdTransparentLists);
    mLists.DrawLists(kTdTransparentLists);
    GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());

    const std::vector<TdRgb> row = TdReadRow(kViewHeight / 2);
    const int32_t red = TdFirst(row, {255, 0, 0});
    const int32_t black = TdFirst(row, {0, 0, 0});
    ASSERT_GE(red, 0) << "the text's column; centre " << row[160].r << "," << row[160].g << "," << row[160].b;
    ASSERT_GE(black, 0) << "the shadow's column";
    EXPECT_NEAR(black - red, 20, 2) << "the shadow sits 20 pixels right of the text";
    EXPECT_EQ(TdFirst(row, {0, 0, 255}), 0) << "the background elsewhere";
    // 20 pixels lower the shadow's column still shows, the text's column ends no lower than it.
    const std::vector<TdRgb> lower = TdReadRow(kViewHeight / 2 + 20);
    EXPECT_NEAR(TdFirst(lower, {0, 0, 0}), black, 2);
}

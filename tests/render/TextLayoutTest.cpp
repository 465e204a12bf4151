// The text layout on the null GL backend: a free-standing text in the generated 10 x 20 fonts (one and
// two pages), its pages, quads read back from the buffers, bounds, reveal, the line queries, and the
// limits that keep the layout inside its buffers and the line walk finite.
#include "common/ConsoleCapture.h"
#include "animation/PlaybackController.h"
#include "common/TypeRegistrationForTests.h"
#include "render/Font.h"
#include "render/GlApi.h"
#include "render/RenderObject_Text.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "MemoryDirectory.h"
#include "tools/demo_builder/FontSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One quad read back: its bottom-left and top-right corners and its texture page's index range.
struct LayoutQuad {
    float mLeft, mBottom, mRight, mTop;
};

class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTypesForTests();
        InstallFontTypes();
        UseNullGlApi();
        if (!FileSysBase::Get())
            mpFileSys = std::make_unique<FileSysBase>();
        FileSysBase::Get()->AddDirectory(&mDirectory, true);
        mDirectory.SetFile("fixed.font", MakeGeneratedFontBytes(MakeFixedFontSpec("fixed.font")));
        mDirectory.SetFile("fixed2.font", MakeGeneratedFontBytes(MakeFixedFontSpec("fixed2.font", 2)));
        mpCache = std::make_unique<ObjectCache>();
        mpText = std::make_unique<RenderObject_Text>(nullptr);
        mpText->mhFont = Handle<Font>("fixed.font");
        ASSERT_NE(mpText->mhFont.Get(), nullptr);
    }
    void TearDown() override {
        mpText.reset();
        mpCache.reset();
        HandleObjectInfo::DeleteUnreferenced();
        FileSysBase::Get()->RemoveDirectory(&mDirectory);
        ClearNullGlUploads();
    }

    RenderObject_Text& Text() { return *mpText; }

    // The text laid out with those alignment bits (other switches as set).
    void LayOut(const char* string, uint32_t alignment = 1u | 8u) {
        Text().mText = string;
        Text().mFlags.mFlags = int32_t((uint32_t(Text().mFlags.mFlags) & ~0x3Fu) | alignment);
        Text().Relayout();
    }
    void SetWrap(float width) {
        Text().mWrapWidth = width;
        Text().mFlags.Set(RenderObject_Text::kFlagWrap);
    }

    // The quads as the buffers hold them, in buffer order.
    std::vector<LayoutQuad> Quads() {
        std::vector<LayoutQuad> quads;
        K3VertexBuffer& positions = Text().mGlyphPositions;
        const int32_t count = int32_t(Text().mQuadCharOffsets.GetSize());
        if (count == 0 || !positions.Lock())
            return quads;
        const float* p = reinterpret_cast<const float*>(positions.GetData());
        for (int32_t g = 0; g < count; ++g, p += 12)
            quads.push_back(LayoutQuad{p[3], p[4], p[6], p[1]}); // vertex 1 (x, y), vertices 2 and 0 (right, top)
        positions.Unlock();
        return quads;
    }
    std::vector<uint16_t> Indices() {
        std::vector<uint16_t> indices;
        K3IndexBuffer& buffer = Text().mGlyphIndices;
        if (buffer.GetNumIndices() == 0 || !buffer.Lock())
            return indices;
        const uint16_t* data = reinterpret_cast<const uint16_t*>(buffer.GetData());
        indices.assign(data, data + buffer.GetNumIndices());
        buffer.Unlock();
        return indices;
    }
    std::vector<int> PageStarts() { return std::vector<int>(Text().mPageStarts.begin(), Text().mPageStarts.end()); }

    MemoryDirectory mDirectory;
    std::unique_ptr<FileSysBase> mpFileSys;
    std::unique_ptr<ObjectCache> mpCache;
    std::unique_ptr<RenderObject_Text> mpText;
};

TEST_F(TextLayoutTest, TwoWordsOnOneLineGetQuadsForTheLettersOnly) {
    LayOut("aaaaa bbbbb");
    EXPECT_EQ(Text().GetPageCount(), 1);
    EXPECT_FALSE(Text().mbDirty);
    const std::vector<LayoutQuad> quads = Quads();
    ASSERT_EQ(quads.size(), 10u);
    EXPECT_EQ(quads[0].mLeft, 0.0f);
    EXPECT_EQ(quads[0].mBottom, -20.0f); // the first baseline
    EXPECT_EQ(quads[0].mTop, 0.0f);
    EXPECT_EQ(quads[4].mRight, 50.0f);
    EXPECT_EQ(quads[5].mLeft, 60.0f); // the space advanced the pen
    EXPECT_EQ(Text().mBounds[0], 0.0f);
    EXPECT_EQ(Text().mBounds[1], -20.0f);
    EXPECT_EQ(Text().mBounds[2], 110.0f);
    EXPECT_EQ(Text().mBounds[3], 0.0f);
    // Buffers for the 11 characters; the spare indices are 0.
    EXPECT_EQ(Text().mGlyphVertexCount, 44);
    EXPECT_EQ(Text().mPageIndexEnd[0], 60);
    const std::vector<uint16_t> indices = Indices();
    ASSERT_EQ(indices.size(), 66u);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 6, indices.begin() + 12),
              (std::vector<uint16_t>{4, 5, 6, 6, 7, 4}));
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 60, indices.end()), std::vector<uint16_t>(6, 0));
}

TEST_F(TextLayoutTest, AlignmentPlacesTheFirstLine) {
    struct Case {
        uint32_t mFlags;
        float mFirstLeft;
        float mFirstBottom;
    };
    const Case cases[] = {
        {1u | 8u, 0.0f, -20.0f},    // left, top
        {2u | 8u, -55.0f, -20.0f},  // centred
        {4u | 8u, -110.0f, -20.0f}, // right
        {1u | 32u, 0.0f, 0.0f},     // bottom: one line's text height is -20, plus 20
        {1u | 16u, 0.0f, -10.0f},   // middle: half the text height
    };
    for (const Case& c : cases) {
        LayOut("aaaaa bbbbb", c.mFlags);
        const std::vector<LayoutQuad> quads = Quads();
        ASSERT_EQ(quads.size(), 10u) << c.mFlags;
        EXPECT_EQ(quads[0].mLeft, c.mFirstLeft) << c.mFlags;
        EXPECT_EQ(quads[0].mBottom, c.mFirstBottom) << c.mFlags;
    }
}

TEST_F(TextLayoutTest, LineBreaksAndLinesPerPageMakePages) {
    struct Case {
        const char* mText;
        int32_t mMaxLines;
        std::vector<int> mStarts;
    };
    const Case cases[] = {
        {"aaaaa\nbbbbb", 1, {0, 6, 11}},
        {"aaaaa\nbbbbb", 2, {0, 11}},
        {"a\nb\nc\nd", 2, {0, 4, 7}},
        {"a\nb\nc", 0, {0, 5}}, // no limit: one page
        {"", 2, {0, 0}},
    };
    for (const Case& c : cases) {
        Text().mMaxLinesToDisplay = c.mMaxLines;
        LayOut(c.mText);
        EXPECT_EQ(PageStarts(), c.mStarts) << c.mText;
        EXPECT_EQ(Text().GetPageCount(), int32_t(c.mStarts.size()) - 1) << c.mText;
    }
}

// A word wider than the wrap width is split where the pen passes it; pages still break only at
// whitespace.
TEST_F(TextLayoutTest, LongWordsSplitAcrossLines) {
    Text().mMaxLinesToDisplay = 0;
    SetWrap(35.0f);
    LayOut("aaaaaaaaaa");
    EXPECT_EQ(Text().GetPageCount(), 1);
    const std::vector<LayoutQuad> quads = Quads();
    ASSERT_EQ(quads.size(), 10u);
    const float bottoms[10] = {-20, -20, -20, -20, -40, -40, -40, -40, -60, -60};
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(quads[i].mBottom, bottoms[i]) << i;
    EXPECT_EQ(quads[4].mLeft, 0.0f);
}

TEST_F(TextLayoutTest, CarriageReturnAndLineFeedBreakTwice) {
    Text().mMaxLinesToDisplay = 0;
    LayOut("ab\r\ncd");
    const std::vector<LayoutQuad> quads = Quads();
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_EQ(quads[1].mBottom, -20.0f);
    EXPECT_EQ(quads[2].mBottom, -60.0f);
    EXPECT_EQ(quads[2].mLeft, 0.0f);
}

TEST_F(TextLayoutTest, BackgroundGrowsToItsMinimumAndAddsItsMargins) {
    Text().mFlags.Set(RenderObject_Text::kFlagBackground);
    Text().mMinWidth = 200.0f;
    Text().mExtrudeX = 5.0f;
    Text().mExtrudeY = 3.0f;
    LayOut("aaaaa bbbbb", 2u | 8u);
    EXPECT_EQ(Text().mBounds[0], -105.0f);
    EXPECT_EQ(Text().mBounds[1], -23.0f);
    EXPECT_EQ(Text().mBounds[2], 105.0f);
    EXPECT_EQ(Text().mBounds[3], 3.0f);
    EXPECT_EQ(Text().mBackgroundPositions.GetNumVerts(), 12);
    EXPECT_EQ(Text().mBackgroundIndices.GetNumIndices(), 42);

    // An empty text with a box still lays the box out; it has no glyph ranges.
    LayOut("", 1u | 8u);
    EXPECT_EQ(Text().mBounds[2], 205.0f);
    uint32_t first = 1, count = 1;
    Text().GetGlyphDrawRange(0, first, count);
    EXPECT_EQ(count, 0u);
}

TEST_F(TextLayoutTest, RevealFollowsTheControllerUpToItsLastThreeQuarterSecond) {
    PlaybackController* controller = new PlaybackController();
    controller->SetLength(10.75f);
    Text().SetPlaybackController(controller);
    EXPECT_EQ(controller->mRefCount, 1);
    struct Case {
        float mTime;
        float mFraction;
    };
    for (const Case& c : {Case{0.0f, 0.0f}, Case{5.0f, 0.5f}, Case{10.0f, 1.0f}, Case{10.75f, 1.0f}}) {
        controller->SetTime(c.mTime);
        EXPECT_FLOAT_EQ(Text().RevealFraction(), c.mFraction) << c.mTime;
    }
    Text().mPercentToDisplay = 0.25f; // below 1 it wins
    EXPECT_FLOAT_EQ(Text().RevealFraction(), 0.250001f);
    Text().SetPlaybackController(nullptr);
    EXPECT_EQ(controller->mRefCount, 0);
    delete controller;
}

TEST_F(TextLayoutTest, PagesFollowTheRevealAndAdvanceToPageEndMovesTheController) {
    PlaybackController* controller = new PlaybackController();
    controller->SetLength(10.75f);
    Text().SetPlaybackController(controller);
    Text().mMaxLinesToDisplay = 1;
    LayOut("aaaaa\nbbbbb"); // pages start at 0 and 6 of 11
    EXPECT_EQ(Text().GetCurrentPage(), 0);
    controller->SetTime(6.0f); // fraction 0.6
    EXPECT_EQ(Text().PageFromReveal(), 1);
    Text().PrepareToRender();
    EXPECT_EQ(Text().GetCurrentPage(), 1);

    // From the start of page 0, the controller moves to where page 1 begins.
    controller->SetTime(0.0f);
    Text().Relayout();
    EXPECT_EQ(Text().GetCurrentPage(), 0);
    EXPECT_TRUE(Text().AdvanceToPageEnd());
    EXPECT_FLOAT_EQ(controller->GetTime(), 6.0f / 11.0f * 10.75f);
    Text().SetPlaybackController(nullptr);
    delete controller;
    EXPECT_FALSE(Text().AdvanceToPageEnd());
}

// A text controller inside a hierarchy: the root moves by what the text's controller still lacks
// (held at its own length), and only the root gets the time-jump bit.
TEST_F(TextLayoutTest, AdvanceToPageEndMovesTheRootOfTheHierarchy) {
    PlaybackController* root = new PlaybackController();
    PlaybackController* line = new PlaybackController();
    root->SetLength(20.0f);
    line->SetLength(11.0f);
    line->SetParent(root);
    root->SetDrivingTime(5.0f);
    line->SetDrivingTime(1.0f);
    Text().SetPlaybackController(line);
    Text().mMaxLinesToDisplay = 1;
    LayOut("aaaaa\nbbbbb"); // page 0 ends where page 1 starts, at 6 of 11
    ASSERT_TRUE(Text().AdvanceToPageEnd());
    EXPECT_FLOAT_EQ(root->GetTime(), 5.0f + (6.0f - 1.0f));
    EXPECT_NE(root->mFlags & PlaybackController::eTimeJumped, 0u);
    EXPECT_NE(line->mFlags & PlaybackController::eLineAdvanced, 0u);
    EXPECT_EQ(line->mFlags & PlaybackController::eTimeJumped, 0u);

    root->SetDrivingTime(18.0f); // the jump stops at the root's length
    EXPECT_TRUE(Text().AdvanceToPageEnd());
    EXPECT_FLOAT_EQ(root->GetTime(), 20.0f);
    Text().SetPlaybackController(nullptr);
    delete line;
    delete root;
}

TEST_F(TextLayoutTest, SetCurrentPageWithoutControllerLastsOneLayout) {
    Text().mMaxLinesToDisplay = 1;
    LayOut("aaaaa\nbbbbb");
    Text().SetCurrentPage(5); // no such page
    EXPECT_EQ(Text().GetCurrentPage(), 0);
    Text().SetCurrentPage(1);
    EXPECT_EQ(Text().GetCurrentPage(), 1);
    EXPECT_TRUE(Text().mbDirty);
    Text().PrepareToRender();
    EXPECT_EQ(Text().GetCurrentPage(), 0);
}

// Only quads count towards what the reveal shows, and only quads of the asked texture page: the draw
// range of a page never reaches into another's.
TEST_F(TextLayoutTest, VisibleGlyphsCountOnlyQuadsOfTheirPage) {
    Text().mhFont = Handle<Font>("fixed2.font"); // 'a' (97) on page 1, 'b' (98) on page 0
    LayOut("aaaaa bbbbb");
    EXPECT_EQ(Text().mPageIndexEnd[0], 30);
    EXPECT_EQ(Text().mPageIndexEnd[1], 60);
    EXPECT_EQ(Text().VisibleGlyphCount(0), 5);
    EXPECT_EQ(Text().VisibleGlyphCount(1), 5);
    EXPECT_EQ(Text().VisibleGlyphCount(2), 0);
    uint32_t first = 0, count = 0;
    Text().GetGlyphDrawRange(1, first, count);
    EXPECT_EQ(first, 30u);
    EXPECT_EQ(count, 30u);

    // Half revealed at speed 1: the first five characters, all of page 1.
    Text().mPercentToDisplay = 0.5f;
    Text().mPlaybackSpeed = 1.0f;
    EXPECT_EQ(Text().VisibleGlyphCount(1), 5);
    EXPECT_EQ(Text().VisibleGlyphCount(0), 0);
    // Nothing shows at the default speed of 0 until the reveal is whole.
    Text().mPlaybackSpeed = 0.0f;
    EXPECT_EQ(Text().VisibleGlyphCount(1), 0);

    // Lines cut by the line limit get no quads and are not counted.
    Text().mhFont = Handle<Font>("fixed.font");
    Text().mPercentToDisplay = 1.0f;
    Text().mMaxLinesToDisplay = 2;
    SetWrap(35.0f);
    LayOut("aaaaaaaaaa");
    EXPECT_EQ(Quads().size(), 8u);
    EXPECT_EQ(Text().VisibleGlyphCount(0), 8);
}

TEST_F(TextLayoutTest, QuadsPastTheVertexLimitAreDroppedWithOneWarning) {
    const std::string string(RenderObject_Text::kMaxGlyphQuads + 100, 'a');
    ConsoleCapture capture;
    LayOut(string.c_str());
    EXPECT_EQ(Text().mGlyphVertexCount, 4 * RenderObject_Text::kMaxGlyphQuads);
    EXPECT_EQ(Text().mPageIndexEnd[0], 6 * RenderObject_Text::kMaxGlyphQuads);
    const std::vector<uint16_t> indices = Indices();
    ASSERT_EQ(indices.size(), size_t(6 * RenderObject_Text::kMaxGlyphQuads));
    EXPECT_EQ(indices.back(), 4 * RenderObject_Text::kMaxGlyphQuads - 4);
    EXPECT_EQ(indices[indices.size() - 2], 65535);
    uint32_t first = 1, count = 0;
    Text().GetGlyphDrawRange(0, first, count);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, uint32_t(6 * RenderObject_Text::kMaxGlyphQuads)); // past 65535: 32-bit counts
    int32_t warnings = 0;
    for (const CapturedLine& line : capture.Lines())
        warnings += line.mText.find("draws only its first") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);
}

TEST_F(TextLayoutTest, MeasuresAndLines) {
    Text().mFlags.mFlags = 1 | 8;
    EXPECT_EQ(Text().MeasureWidth(nullptr), 0.0f);
    const String two("aaaaa bbbbb");
    EXPECT_EQ(Text().MeasureWidth(&two), 110.0f);
    EXPECT_EQ(Text().MeasureHeight(&two), -20.0f); // one line: H x (breaks - 1)
    EXPECT_EQ(Text().GetLineHeight(), 20.0f);
    EXPECT_TRUE(Text().mText.empty());

    // The text's own empty string stays empty after lines of another string were counted.
    DCArray<String> lines;
    EXPECT_EQ(Text().GetLines(&lines, String("aaaaa\nbb")), 2);
    ASSERT_EQ(lines.GetSize(), 2);
    EXPECT_EQ(std::string(lines[0].c_str()), "aaaaa\n");
    EXPECT_EQ(std::string(lines[1].c_str()), "bb");
    EXPECT_TRUE(Text().mText.empty());
    EXPECT_EQ(Text().GetLineCount(String()), 1);

    // Without a font every width and height is 0.
    Text().mhFont = Handle<Font>();
    EXPECT_EQ(Text().MeasureWidth(&two), 0.0f);
    EXPECT_EQ(Text().MeasureHeight(&two), 0.0f);
    EXPECT_EQ(Text().GetLineHeight(), 0.0f);
    Text().mbDirty = true;
    Text().Relayout();
    EXPECT_FALSE(Text().mbDirty);
    EXPECT_TRUE(Text().mPageStarts.IsEmpty());
}

// Wrap settings that make every whitespace a wrap (negative widths, kerning or font scale) still end
// the line walk: a wrap is not taken twice at the same place.
TEST_F(TextLayoutTest, LineWalkEndsWhateverTheWrapSettings) {
    struct Case {
        float mWrap;
        float mKerning;
        uint32_t mAlignment;
    };
    const Case cases[] = {{-50.0f, 1.0f, 1u}, {20.0f, -1.0f, 2u}, {15.0f, 1.0f, 2u}, {-1.0f, -3.0f, 4u}};
    for (const Case& c : cases) {
        Text().mMaxLinesToDisplay = 0;
        Text().mKerning = c.mKerning;
        Text().mFlags.mFlags = int32_t(c.mAlignment | 8u);
        SetWrap(c.mWrap);
        DCArray<String> lines;
        const int32_t count = Text().GetLines(&lines, String("ab\tcd\n\r ef  g \t"));
        EXPECT_GE(count, 1) << c.mWrap;
        EXPECT_EQ(lines.GetSize(), count) << c.mWrap;
        Text().mText = "ab\tcd\n\r ef  g \t";
        Text().Relayout();
        EXPECT_LE(Text().mQuadCharOffsets.GetSize(), 7) << c.mWrap;
    }
}

} // namespace

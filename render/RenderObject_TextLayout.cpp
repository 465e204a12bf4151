// The text's layout: measures, pages, the glyph quads of the current page, the background box and
// the line queries. Characters are the string's bytes; whitespace is space, tab, line feed and
// carriage return; a line feed and a carriage return each break a line.
#include "render/RenderObject_Text.h"

#include "core/ConsoleGuards.h"
#include "core/FrameClock.h"
#include "dialog/DialogResource.h"
#include "dlg/Dlg.h"
#include "language/TextMarkup.h"
#include "render/Font.h"
#include "scene/Agent.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace {

// Turns a string into page starts, glyph quads and bounds, and answers line and size questions
// about it. Relayout runs the steps in order: fetch dialog text, split pages, choose the page,
// write its quads one texture page at a time, then set the bounds with or without a background
// box. TextMeasure is a short-lived snapshot of the string and settings, used by the page split,
// the quad walk and the queries, so a change to its wrap rules reaches all of them. The queries
// may put another string into mText for the duration of a call, and the snapshot has to be taken
// after that.
bool IsWhitespace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsLineBreak(uint8_t c) { return c == '\n' || c == '\r'; }

// What the measures read: the string, the font (null: every width and height is 0) and the settings.
struct TextMeasure {
    const Font* mpFont = nullptr;
    // Points into mText without owning it, so a TextMeasure must not be used after the string
    // changes.
    const uint8_t* mpText = nullptr;
    int32_t mLength = 0;
    uint32_t mFlags = 0;
    float mKerning = 1.0f;
    float mWrap = 0.0f;   // W, in font units
    float mHeight = 0.0f; // H
    int32_t mMaxLines = 0;
    bool mbWrapping = false;

    // Wrap widths are given before the font's scale: a width of 400 with a font scale of 0.5
    // becomes 800 font units. Without a font there is nothing to divide by and the width is kept
    // as it is.
    TextMeasure(const RenderObject_Text& text, const Font* font)
        : mpFont(font), mpText(reinterpret_cast<const uint8_t*>(text.mText.data())),
          mLength(int32_t(std::min<size_t>(text.mText.size(), INT32_MAX))), mFlags(uint32_t(text.mFlags.mFlags)),
          mKerning(text.mKerning), mWrap(font ? text.mWrapWidth / font->mFontScale : text.mWrapWidth),
          mHeight(font ? font->mHeight : 0.0f), mMaxLines(text.mMaxLinesToDisplay),
          mbWrapping(text.mFlags.Test(RenderObject_Text::kFlagWrap)) {}

    uint8_t At(int32_t i) const { return mpText[i]; }
    float Width(uint8_t c) const { return mpFont ? mpFont->GetGlyph(c).mWidth : 0.0f; }
    // A tab counts twice its own glyph's width here; the layout uses the space's.
    float Advance(uint8_t c) const { return (c == '\t' ? 2.0f * Width(c) : Width(c)) * mKerning; }

    // The spaces in front of the next word plus that word, up to the next whitespace.
    float WordWidth(int32_t i) const {
        // From the space in " ab cd" this covers " ab". On a tab or line break it stops at once
        // and answers 0, so those characters wrap only when the line is already past the limit.
        float width = 0.0f;
        bool seen = false;
        for (int32_t j = i; j < mLength; ++j) {
            const uint8_t c = At(j);
            if (c != ' ')
                seen = true;
            if (seen && IsWhitespace(c))
                break;
            width += Width(c) * mKerning;
        }
        return width;
    }

    float LineWidth(int32_t i) const {
        // Measures from i to the first wrap or line break. With W = 100 and every glyph 10 wide,
        // "hello wonderful" reaches the space at 50; 50 + 100 is over 100, so the answer is 50.
        // The test is made at whitespace, so a single long word is measured whole.
        float width = 0.0f;
        for (int32_t j = i; j < mLength; ++j) {
            const uint8_t c = At(j);
            if (mbWrapping && IsWhitespace(c) && width + WordWidth(j) > mWrap)
                break;
            if (IsLineBreak(c))
                break;
            width += Advance(c);
        }
        return width;
    }

    float LineStartX(int32_t i) const {
        if (mFlags & 1u)
            return 0.0f;
        if (mFlags & 2u)
            return -LineWidth(i) * 0.5f;
        return -LineWidth(i);
    }

    float TextHeight() const {
        // Counts line breaks up to the line limit and answers height * (breaks - 1), not the
        // height covered: one line gives -H, two give 0, three give H. FirstBaselineY relies on
        // this form for the middle alignment.
        float width = 0.0f;
        int32_t breaks = 0;
        for (int32_t j = 0; j < mLength; ++j) {
            const uint8_t c = At(j);
            // The wrapping character adds no width to the new line, and a line break that wraps
            // here counts once, not twice.
            if (mbWrapping && IsWhitespace(c) && width + WordWidth(j) > mWrap) {
                if (breaks == mMaxLines - 1)
                    break;
                ++breaks;
                width = 0.0f;
                continue;
            }
            if (mbWrapping)
                width += Advance(c);
            if (IsLineBreak(c)) {
                if (breaks == mMaxLines - 1)
                    break;
                ++breaks;
                width = 0.0f;
            }
        }
        return mHeight * float(breaks - 1);
    }

    float FirstBaselineY() const {
        // Three lines of height 40 with leading 1: top puts the baselines at -40, -80, -120,
        // bottom at 80, 40, 0 and middle at 20, -20, -60, which fills 60 down to -60 evenly around
        // the anchor.
        if (mFlags & 8u)
            return -mHeight;
        if (mFlags & 32u)
            return TextHeight() + mHeight;
        return TextHeight() * 0.5f;
    }

    // The wrap test's limit and pen: right-justified text wraps at 0, centred text measures from twice
    // its pen.
    float WrapLimit() const { return ((mFlags & 4u) && !(mFlags & 2u)) ? 0.0f : mWrap; }
    float WrapPen(float x) const { return (mFlags & 2u) ? 2.0f * x : x; }
};

// Swaps a replacement string into the text for the life of the object.
class TextStringSwap {
public:
    // A null replacement means measure the text itself. The text passed as its own replacement is
    // left alone too, since moving it away first would empty the string about to be copied.
    TextStringSwap(String& text, const String* replacement)
        : mText(text), mbSwapped(replacement != nullptr && replacement != &text) {
        if (mbSwapped) {
            mSaved = std::move(text);
            text = *replacement;
        }
    }
    // Puts the original back on every way out of the caller, early returns included.
    ~TextStringSwap() {
        if (mbSwapped)
            mText = std::move(mSaved);
    }
    // A copy would restore the string a second time.
    TextStringSwap(const TextStringSwap&) = delete;
    TextStringSwap& operator=(const TextStringSwap&) = delete;

private:
    String& mText;
    String mSaved;
    bool mbSwapped;
};

} // namespace

// ---- Pages ----------------------------------------------------------------------------------------------

void RenderObject_Text::BuildPages() {
    // Walks the whole string once, counting wraps and line breaks. "a\nb\nc" with two lines a page
    // gives {0, 4, 5}; an empty string gives {0, 0}, one empty page. A line limit of 0 or less is
    // never met, so the whole text becomes one page.
    const TextMeasure measure(*this, mhFont.Get());
    mPageStarts.ClearElements();
    mPageStarts.Add(0);
    int32_t lines = 0;
    float width = 0.0f;
    for (int32_t j = 0; j < measure.mLength; ++j) {
        const uint8_t c = measure.At(j);
        if (measure.mbWrapping && IsWhitespace(c) && width + measure.WordWidth(j) > measure.mWrap) {
            // The rest of a run of spaces is swallowed by the wrap, so the next line or page
            // starts at the word.
            while (j + 1 < measure.mLength && measure.At(j + 1) == ' ')
                ++j;
            if (++lines == mMaxLinesToDisplay) {
                mPageStarts.Add(j + 1);
                lines = 0;
            }
            width = 0.0f;
            continue;
        }
        if (measure.mbWrapping)
            width += measure.Advance(c);
        if (IsLineBreak(c)) {
            if (++lines == mMaxLinesToDisplay) {
                mPageStarts.Add(j + 1);
                lines = 0;
            }
            width = 0.0f;
        }
    }
    // The closing entry lets page p be read as the characters from entry p up to entry p + 1, the
    // last page included.
    mPageStarts.Add(measure.mLength);
}

// ---- Layout -------------------------------------------------------------------------------------------

namespace {

// The current page's quads, written straight into the locked buffers.
struct GlyphWriter {
    float* mpPositions = nullptr;
    float* mpTexCoords = nullptr;
    uint16_t* mpIndices = nullptr;
    // Stays 0 when the buffers could not be locked, so Write never touches the null pointers.
    int32_t mCapacity = 0; // quads the buffers hold
    int32_t mCount = 0;
    int32_t mDropped = 0;

    // Adds one quad, or counts it as dropped when the buffers are full. The corners run top left,
    // bottom left, bottom right, top right. The skew moves the top edge right and the bottom edge
    // left: x = 10 with a skew of 2 gives 12 above and 8 below.
    bool Write(float x, float y, float right, float top, float skew, const TRect<float>& glyph) {
        if (mCount >= mCapacity) {
            ++mDropped;
            return false;
        }
        const int32_t g = mCount++;
        float* p = mpPositions + 12 * g;
        const float positions[12] = {x + skew,     top, 1.0f, x - skew,     y,   1.0f,
                                     right - skew, y,   1.0f, right + skew, top, 1.0f};
        std::memcpy(p, positions, sizeof(positions));
        const float coordinates[8] = {glyph.left,  glyph.top,    glyph.left,  glyph.bottom,
                                      glyph.right, glyph.bottom, glyph.right, glyph.top};
        std::memcpy(mpTexCoords + 8 * g, coordinates, sizeof(coordinates));
        // Quad 1 gets the indices 4, 5, 6 and 6, 7, 4, two triangles sharing a diagonal. With at
        // most 16384 quads the last vertex is 4 * 16383 + 3 = 65535, so the cast loses nothing.
        const uint16_t base = uint16_t(4 * g);
        uint16_t* index = mpIndices + 6 * g;
        index[0] = base;
        index[1] = uint16_t(base + 1);
        index[2] = uint16_t(base + 2);
        index[3] = uint16_t(base + 2);
        index[4] = uint16_t(base + 3);
        index[5] = base;
        return true;
    }
};

// Starting from 0 rather than from extreme values keeps the anchor inside the bounds, and gives an
// empty text a box of no size at the anchor.
struct LayoutBounds {
    float mMinX = 0.0f, mMaxX = 0.0f, mMinY = 0.0f, mMaxY = 0.0f;
};

// The characters [start, start + n) of the current text page that sit on one texture page, as
// quads; every glyph placed, on any texture page, grows the bounds. Wrapping breaks lines at the
// width and stops at the page's line limit, as BuildPages counted them.
void LayOutTexturePage(RenderObject_Text& text, const Font& font, const TextMeasure& measure, int32_t page,
                       int32_t start, int32_t n, GlyphWriter& writer, LayoutBounds& bounds) {
    // The walk is repeated for each texture page because the quads of one page must lie together
    // in the index buffer. Which page is asked for affects only what is written, so pen and line
    // breaks come out alike in each walk.
    const float lineStep = measure.mHeight * text.mLeading;
    const float spaceWidth = font.GetGlyph(' ').mWidth;
    float x = measure.LineStartX(start);
    float y = measure.FirstBaselineY();
    // Set before the first quad, so a texture page with no glyphs gets an empty range ending where
    // the previous one ends.
    text.mPageIndexEnd[page] = 6 * writer.mCount;
    int32_t lines = 0;
    int32_t lastWrap = 0;
    for (int32_t k = 0; k < n;) {
        const uint8_t c = measure.At(start + k);
        if (measure.mbWrapping && IsWhitespace(c) &&
            measure.WordWidth(start + k) + measure.WrapPen(x) > measure.WrapLimit()) {
            // A run of spaces is skipped up to the next word but not past the page's last
            // character. A tab or line break is consumed by the wrap itself, so it does not break
            // the line a second time.
            int32_t next = k + 1;
            if (k < n - 1 && c == ' ') {
                next = k;
                while (next < n && measure.At(start + next) == ' ')
                    ++next;
                next = std::min(next, n - 1);
            }
            // lines counts from 0: with a limit of 2, a wrap on the second line ends the walk
            // instead of starting a third.
            if (lines == text.mMaxLinesToDisplay - 1)
                break;
            x = measure.LineStartX(start + next);
            ++lines;
            y -= lineStep;
            lastWrap = k;
            k = next;
            continue;
        }
        // Breaks inside a word that has run past W. Left-justified with W = 100 and glyphs 30
        // wide, the pen stands at 120 before the fifth character, which moves to the next line.
        if (measure.mbWrapping && !IsWhitespace(c) && x > measure.mWrap) {
            if (lines == text.mMaxLinesToDisplay - 1)
                break;
            x = measure.LineStartX(start + lastWrap + 1);
            ++lines;
            y -= lineStep;
        }
        const Font::GlyphInfo& glyph = font.GetGlyph(c);
        if (c == '\t') {
            x += 2.0f * spaceWidth;
        } else if (IsLineBreak(c)) {
            x = measure.LineStartX(start + k + 1);
            y -= lineStep;
        } else if (glyph.mWidth > 0.0f || text.GetRenderEmptyCharacters()) {
            const float top = y + glyph.mHeight;
            const float right = x + glyph.mWidth;
            // Write stands last because it takes a slot in the buffers. A space gets no quad but
            // still moves the pen and widens the bounds below.
            if (c != ' ' && glyph.mTexturePage == page && writer.Write(x, y, right, top, text.mSkew, glyph.mGlyph)) {
                text.mPageIndexEnd[page] = 6 * writer.mCount;
                // Added only for a quad that was written, which keeps entry g matched to quad g.
                text.mQuadCharOffsets.Add(k);
            }
            bounds.mMinX = std::min(bounds.mMinX, x);
            x += glyph.mWidth * text.mKerning;
            bounds.mMaxX = std::max(bounds.mMaxX, x);
            bounds.mMinY = std::min(bounds.mMinY, y);
            bounds.mMaxY = std::max(bounds.mMaxY, top);
        }
        ++k;
    }
}

// The current text page's quads, written straight into buffers made for them; unused indices are
// zeroed. A page longer than the buffers hold draws its first glyphs and says so.
void LayOutGlyphs(RenderObject_Text& text, const Font& font, LayoutBounds& bounds) {
    const TextMeasure measure(text, &font);
    // Needs an existing page: the entry after the current one is read as well, and BuildPages
    // always leaves at least two.
    const int32_t start = text.mPageStarts[text.mCurrentPage];
    const int32_t n = text.mPageStarts[text.mCurrentPage + 1] - start;
    // A character yields at most one quad, on one texture page, so the page's length is enough
    // room. 20 characters reserve 80 vertices and 120 indices.
    const int32_t capacity = std::min(n, RenderObject_Text::kMaxGlyphQuads);
    text.mGlyphIndices.Create(6 * capacity, K3IndexBuffer::kFormat16, 0);
    text.mGlyphVertexCount = 4 * capacity;
    text.mGlyphPositions.Create(4 * capacity, 12, 1, K3VertexBuffer::eUsageStatic);
    text.mGlyphTexCoords.Create(4 * capacity, 8, 3, K3VertexBuffer::eUsageStatic);
    GlyphWriter writer;
    // Without all three locks the writer keeps its capacity of 0: no quad is written, but the walk
    // still works out the bounds.
    if (capacity > 0 && text.mGlyphIndices.Lock() && text.mGlyphPositions.Lock() && text.mGlyphTexCoords.Lock()) {
        writer.mpPositions = reinterpret_cast<float*>(text.mGlyphPositions.GetData());
        writer.mpTexCoords = reinterpret_cast<float*>(text.mGlyphTexCoords.GetData());
        writer.mpIndices = reinterpret_cast<uint16_t*>(text.mGlyphIndices.GetData());
        writer.mCapacity = capacity;
    }
    if (text.mQuadCharOffsets.GetCapacity() < capacity)
        text.mQuadCharOffsets.Grow(capacity - text.mQuadCharOffsets.GetCapacity());

    const int32_t pages = std::min(font.GetTexturePageCount(), RenderObject_Text::kMaxTexturePages);
    for (int32_t page = 0; page < pages; ++page)
        LayOutTexturePage(text, font, measure, page, start, n, writer, bounds);

    if (writer.mpIndices) {
        // Spaces, tabs and line breaks leave quads over: 20 characters with 3 spaces write at most
        // 102 indices and clear the rest. Zeroed triangles have three equal corners and cover
        // nothing.
        std::fill(writer.mpIndices + 6 * writer.mCount, writer.mpIndices + 6 * capacity, uint16_t(0));
        text.mGlyphIndices.Unlock();
        text.mGlyphPositions.Unlock();
        text.mGlyphTexCoords.Unlock();
    }
    if (writer.mDropped > 0)
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryRender,
                      "text \"%s\": a page of %d characters draws only its first %d glyphs",
                      text.mpAgent ? text.mpAgent->GetName().c_str() : "", n, RenderObject_Text::kMaxGlyphQuads);
}

} // namespace

void RenderObject_Text::Relayout() {
    // Marked done before anything can return, so a text without a font or characters is not laid
    // out again for the same request.
    mbDirty = false;
    mLayoutFrame = FrameClock::GetFrameNumber();
    const Font* font = mhFont.Get();
    if (!font)
        return;
    // Comes before BuildPages, because the page starts are offsets into the string this may
    // replace.
    TakeDialogText();
    BuildPages();
    // The old buffers stay as they are here; ComputePlacement turns down an empty text without a
    // background, so they are not drawn.
    if (mText.empty() && !mFlags.Test(kFlagBackground))
        return;
    // Needs the new page starts, and has to be settled before LayOutGlyphs uses it to pick the
    // characters.
    mCurrentPage = PageFromReveal();
    // Both arrays let go of their buffers before those are created anew, and are given them again
    // at the end.
    mGlyphVertexArray.Reset();
    mBackgroundVertexArray.Reset();

    LayoutBounds bounds;
    // The glyph walk sets entries only for texture pages the font has, and is skipped for an empty
    // text; the rest must not keep old ranges.
    std::fill(std::begin(mPageIndexEnd), std::end(mPageIndexEnd), 0);
    mQuadCharOffsets.ClearElements();
    if (!mText.empty())
        LayOutGlyphs(*this, *font, bounds);

    float extrudeX = 0.0f, extrudeY = 0.0f;
    if (mFlags.Test(kFlagBackground))
        LayOutBackground(bounds.mMinX, bounds.mMinY, bounds.mMaxX, bounds.mMaxY, extrudeX, extrudeY);
    else {
        mBounds[0] = bounds.mMinX;
        mBounds[1] = bounds.mMinY;
        mBounds[2] = bounds.mMaxX;
        mBounds[3] = bounds.mMaxY;
    }

    mGlyphVertexArray.SetVertexBuffer(&mGlyphPositions);
    mGlyphVertexArray.SetVertexBuffer(&mGlyphTexCoords);
    mGlyphVertexArray.SetIndexBuffer(&mGlyphIndices);
    mBackgroundVertexArray.SetVertexBuffer(&mBackgroundPositions);
    mBackgroundVertexArray.SetVertexBuffer(&mBackgroundTexCoords);
    mBackgroundVertexArray.SetIndexBuffer(&mBackgroundIndices);
}

// A dialog source that finds its text replaces the string; otherwise it stays.
void RenderObject_Text::TakeDialogText() {
    // A loaded dialog resource takes precedence: the Dlg is not asked even when the resource lacks
    // the named text. This runs at every layout, so a source that finds its text overwrites a
    // string set by hand.
    if (DialogResource* resource = mhDialogResource.Get()) {
        if (DialogText* text = resource->FindTextByName(mDialogTextName)) {
            mText = text->GetLangResProxy().GetText(true);
            StripTextComments(mText);
        }
    } else if (Dlg* dlg = mDlgNodeName.empty() ? nullptr : mhDlg.Get()) {
        if (const String* text = dlg->FindTextNodeText(Symbol(mDlgNodeName.c_str()))) {
            mText = *text;
            StripTextComments(mText);
        }
    }
}

// The box: the text's rectangle grown to the minimum size, with margins on all four sides and cut
// corners (12 vertices, 14 triangles). Sets the bounds, margins included.
void RenderObject_Text::LayOutBackground(float minX, float minY, float maxX, float maxY, float& extrudeX,
                                         float& extrudeY) {
    const uint32_t flags = uint32_t(mFlags.mFlags);
    // The box grows away from the anchor according to the alignment. With a text 120 wide and a
    // minimum of 200, left gives 0..200, centred -100..100 and right -200..0.
    if (maxX - minX < mMinWidth) {
        if (flags & 1u) {
            maxX = mMinWidth;
        } else if (flags & 2u) {
            minX = -0.5f * mMinWidth;
            maxX = 0.5f * mMinWidth;
        } else {
            minX = maxX - mMinWidth;
        }
    }
    if (maxY - minY < mMinHeight) {
        if (flags & 8u) {
            minY = maxY - mMinHeight;
        } else if (flags & 32u) {
            maxY = mMinHeight;
        } else {
            // A text 40 high with a minimum of 100 gains 30 above and 30 below.
            const float d = (mMinHeight - (maxY - minY)) * 0.5f;
            minY -= d;
            maxY += d;
        }
    }
    const float ex = mExtrudeX;
    const float ey = mExtrudeY;
    // Vertices 3, 4, 7 and 8 are the inner rectangle. The other eight are its corners pushed out
    // along one axis each, so the margins form a cross. z is 1 as for the glyphs, which puts both
    // at the same depth.
    const float positions[12][3] = {
        {minX - ex, maxY, 1.0f}, {minX - ex, minY, 1.0f}, {minX, maxY + ey, 1.0f}, {minX, maxY, 1.0f},
        {minX, minY, 1.0f},      {minX, minY - ey, 1.0f}, {maxX, maxY + ey, 1.0f}, {maxX, maxY, 1.0f},
        {maxX, minY, 1.0f},      {maxX, minY - ey, 1.0f}, {maxX + ex, maxY, 1.0f}, {maxX + ex, minY, 1.0f},
    };
    // The first 30 indices are five rectangles, left, top, middle, bottom and right; the last 12
    // are the four triangles that slant across the corners.
    static constexpr uint16_t kIndices[42] = {0, 1, 3, 3, 1, 4,  2, 3,  6,  6, 3, 7, 7, 3, 4, 7, 4, 8,  8,  4, 5,
                                              8, 5, 9, 7, 8, 10, 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9};
    mBackgroundPositions.Create(12, 12, 1, K3VertexBuffer::eUsageStatic);
    if (mBackgroundPositions.Lock()) {
        std::memcpy(mBackgroundPositions.GetData(), positions, sizeof(positions));
        mBackgroundPositions.Unlock();
    }
    mBackgroundTexCoords.Create(12, 8, 3, K3VertexBuffer::eUsageStatic);
    if (mBackgroundTexCoords.Lock()) {
        // Every vertex samples the same point, which is enough for the white texture the box is
        // drawn with.
        std::memset(mBackgroundTexCoords.GetData(), 0, 12 * 8);
        mBackgroundTexCoords.Unlock();
    }
    mBackgroundIndices.Create(42, K3IndexBuffer::kFormat16, 0);
    if (mBackgroundIndices.Lock()) {
        std::memcpy(mBackgroundIndices.GetData(), kIndices, sizeof(kIndices));
        mBackgroundIndices.Unlock();
    }
    extrudeX = ex;
    extrudeY = ey;
    // A 120 x 40 rectangle with margins of 20 ends up as 160 x 80, and the on-screen test uses
    // that size.
    mBounds[0] = minX - ex;
    mBounds[1] = minY - ey;
    mBounds[2] = maxX + ex;
    mBounds[3] = maxY + ey;
}

// ---- Queries ------------------------------------------------------------------------------------------

int32_t RenderObject_Text::GetLines(DCArray<String>* lines, const String& s) {
    // Swapped in before the measure below is built, since that keeps a pointer to the characters.
    // An empty s means the text's own string.
    TextStringSwap swap(mText, s.empty() ? nullptr : &s);
    // An empty text counts as one line, and the caller's list receives one empty string.
    if (mText.empty()) {
        if (lines)
            lines->Add(String());
        return 1;
    }
    const Font* font = mhFont.Get();
    const TextMeasure measure(*this, font);
    const float spaceWidth = measure.Width(' ');
    String current;
    auto emit = [&]() {
        if (lines)
            lines->Add(current);
        current.clear();
    };
    // Counts the line being collected, which is why the last emit does not raise it.
    int32_t count = 1;
    float x = 0.0f;
    // Where the walk went on after its last wrap: a wrap there, before anything was consumed, is
    // not taken again (a tab or line break would wrap at itself forever).
    int32_t resumedAt = -1;
    for (int32_t pos = 0; pos < measure.mLength;) {
        const uint8_t c = measure.At(pos);
        // Added before the wrap test, so a line keeps the character that ended it: "ab cd" wrapped
        // at the space gives "ab " and "cd", and "a\nb" gives "a\n" and "b".
        current.push_back(char(c));
        if (measure.mbWrapping && IsWhitespace(c) && pos != resumedAt &&
            measure.WordWidth(pos) + measure.WrapPen(x) > measure.WrapLimit()) {
            int32_t next = pos;
            while (next < measure.mLength && measure.At(next) == ' ')
                ++next;
            if (next >= measure.mLength || count == mMaxLinesToDisplay - 1)
                break;
            emit();
            ++count;
            x = measure.LineStartX(next);
            pos = next;
            resumedAt = next;
            continue;
        }
        if (measure.mbWrapping && !IsWhitespace(c) && x > measure.mWrap) {
            if (count == mMaxLinesToDisplay - 1)
                break;
            emit();
            ++count;
            x = measure.LineStartX(pos + 1);
        }
        if (c == '\t') {
            x += 2.0f * spaceWidth;
        } else if (IsLineBreak(c)) {
            emit();
            ++count;
            x = measure.LineStartX(pos + 1);
        } else {
            const float width = measure.Width(c);
            if (width > 0.0f || GetRenderEmptyCharacters())
                x += width * mKerning;
        }
        ++pos;
    }
    // Hands over the line still being collected, also after a break out of the loop.
    emit();
    return count;
}

// The width of the first line, up to its first wrap or line break, not of the widest one. Null
// measures the text's own string.
float RenderObject_Text::MeasureWidth(const String* s) {
    TextStringSwap swap(mText, s);
    return TextMeasure(*this, mhFont.Get()).LineWidth(0);
}

// Gives TextHeight's form, so a single line measures minus one font height; add two line heights
// for the height covered, as ConfineScreenPosition does.
float RenderObject_Text::MeasureHeight(const String* s) {
    TextStringSwap swap(mText, s);
    return TextMeasure(*this, mhFont.Get()).TextHeight();
}

// The same step the glyph walk moves down by: a font height of 40 with leading 1.2 gives 48.
float RenderObject_Text::GetLineHeight() {
    const Font* font = mhFont.Get();
    return font ? font->mHeight * mLeading : 0.0f;
}

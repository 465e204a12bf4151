#pragma once
// What a text's layout promises whatever its settings, string or font, checked after a layout by the
// text fuzzers (text_layout, font_load); a broken promise aborts the run. The layout and the line
// walk are also expected to end, which the fuzzer's time-out watches.
#include "render/RenderObject_Text.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

inline void TextCheck(bool holds) {
    if (!holds)
        std::abort();
}

// Pages ascend from 0 to the text length; the current page exists; every index names a vertex of
// the glyph buffers; each texture page's draw range lies inside its own index range.
inline void TextCheckLayout(RenderObject_Text& text) {
    const DCArray<int>& starts = text.mPageStarts;
    if (starts.IsEmpty())
        return; // no font: nothing laid out
    TextCheck(starts.GetSize() >= 2 && starts[0] == 0 && starts[starts.GetSize() - 1] == int32_t(text.mText.size()));
    for (int32_t i = 1; i < starts.GetSize(); ++i)
        TextCheck(starts[i - 1] <= starts[i]);
    TextCheck(text.GetCurrentPage() >= 0 && text.GetCurrentPage() <= starts.GetSize() - 2);

    const int32_t quads = text.mQuadCharOffsets.GetSize();
    TextCheck(quads <= RenderObject_Text::kMaxGlyphQuads && 4 * quads <= text.mGlyphVertexCount);
    K3IndexBuffer& indices = text.mGlyphIndices;
    TextCheck(6 * quads <= indices.GetNumIndices() || quads == 0);
    if (indices.GetNumIndices() > 0 && indices.Lock()) {
        const uint16_t* data = reinterpret_cast<const uint16_t*>(indices.GetData());
        for (int32_t i = 0; i < indices.GetNumIndices(); ++i)
            TextCheck(data[i] < text.mGlyphVertexCount);
        indices.Unlock();
    }
    int32_t previousEnd = 0;
    for (int32_t page = 0; page < RenderObject_Text::kMaxTexturePages; ++page) {
        const int32_t end = text.mPageIndexEnd[page];
        uint32_t first = 0, count = 0;
        text.GetGlyphDrawRange(page, first, count);
        if (count > 0) {
            TextCheck(int64_t(first) == previousEnd && int64_t(first) + count <= end);
            TextCheck(end <= 6 * quads);
        }
        if (end > 0)
            previousEnd = end;
    }
}

// The queries: lines (with the string's own text and another), measures, pages and reveal.
inline void TextRunQueries(RenderObject_Text& text) {
    DCArray<String> lines;
    const int32_t count = text.GetLines(&lines);
    TextCheck(count >= 1 && lines.GetSize() == count);
    const String before = text.mText;
    TextCheck(text.GetLineCount(String("a b\tc\r\nd  e")) >= 1);
    TextCheck(std::string_view(text.mText) == std::string_view(before));
    (void)text.MeasureWidth();
    (void)text.MeasureHeight();
    (void)text.GetLineHeight();
    const int32_t pages = text.GetPageCount();
    TextCheck(pages >= 1);
    text.SetCurrentPage(pages - 1);
    text.PrepareToRender();
    TextCheckLayout(text);
    (void)text.AdvanceToPageEnd();
}

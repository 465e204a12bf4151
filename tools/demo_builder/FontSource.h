#pragma once
// Bitmap fonts made in code with the font file writer: the demo's "demo.font" and the fixtures of
// the text tests. Every font has 256 glyph records: the printable ASCII codes 32 to 126 come from a
// 5 x 7 bitmap alphabet drawn in FontSource.cpp, record 0 is a box (the replacement glyph), and every
// other code has a zero-width rectangle (so it is measured and drawn as record 0).
//
// A page is one 128 x 64 RGBA4444 atlas (white texels, coverage in alpha) of 16 x 6 cells of 8 x 10
// texels. A glyph's rectangle is 6 x 9 texels at (1, 1) of its cell: its 5 x 7 bitmap with one clear
// column on the right and one clear row above and below, and a clear border around the rectangle so
// filtering never bleeds between glyphs. Cell 0 holds the box, cell 1 + (code - 32) a printable code.
// With several pages every page holds the whole atlas and printable code c is drawn from page
// c % pageCount (the box from page 0).
#include "render/FontFile.h"
#include "meta/resource/QVArchive.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kDemoFontName = "demo.font";

inline constexpr uint32_t kFontAtlasWidth = 128;
inline constexpr uint32_t kFontAtlasHeight = 64;
inline constexpr uint32_t kFontCellWidth = 8;
inline constexpr uint32_t kFontCellHeight = 10;
inline constexpr uint32_t kFontGlyphColumns = 5; // drawn columns and rows of a bitmap
inline constexpr uint32_t kFontGlyphRows = 7;
inline constexpr uint32_t kFontRectWidth = 6; // the glyph rectangle in texels
inline constexpr uint32_t kFontRectHeight = 9;

struct GeneratedFontSpec {
    String mName{kDemoFontName};
    float mGlyphWidth = 12.0f; // width and advance of every glyph (the box too), in font units
    float mHeight = 18.0f;     // the font's line height and every glyph's height
    int32_t mPageCount = 1;
    std::vector<std::pair<uint8_t, float>> mWidths; // per-code widths in place of mGlyphWidth
};

// The 7 rows of a printable code's bitmap ('#' drawn, '.' clear, top row first); code 0 gives the
// box. Null for any other code.
const char* const* GetFontBitmapRows(uint8_t code);
// The atlas texel (x, y) of a page: 0xFFFF drawn, 0xFFF0 clear (RGBA4444, white either way).
std::vector<uint16_t> MakeFontAtlasTexels();

FontFileContents MakeGeneratedFontContents(const GeneratedFontSpec& spec);
// Empty when the stream could not be written.
std::vector<uint8_t> MakeGeneratedFontBytes(const GeneratedFontSpec& spec);

// The text tests' fonts: every glyph 10 wide and 20 high, line height 20; one or two pages.
GeneratedFontSpec MakeFixedFontSpec(const char* name, int32_t pageCount = 1);

// Writes "demo.font" into the staging folder and names it for the archive. False with the reason.
bool AddDemoFont(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error);

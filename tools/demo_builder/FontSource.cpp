/*
 * Draws a small bitmap alphabet into a texture atlas and wraps it, with 256 glyph records, into
 * the bytes of a font file. MakeGeneratedFontContents turns a spec into records and pages,
 * MakeGeneratedFontBytes serialises them, and AddDemoFont stages the result for the archive. The
 * records and the texels are produced separately: MakeGlyph computes texture coordinates while
 * MakeFontAtlasTexels paints. Both find a glyph's place through CellOf and RectOrigin, so a change
 * to the layout has to go through those two or the records will point at the wrong texels.
 */
#include "tools/demo_builder/FontSource.h"

#include <fstream>

namespace {

// One letter as seven strings of kFontGlyphColumns characters. The code only labels the entry for
// the reader: lookup goes by position in the table, not by this field.
struct BitmapGlyph {
    char mCode;
    const char* mRows[kFontGlyphRows];
};

// The box (record 0), then the printable codes 32 to 126 in order.
constexpr BitmapGlyph kBox = {'\0', {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"}};
// GetFontBitmapRows indexes this table with code - 32, so an entry's position decides which
// character it draws: 'A' (65) has to be entry 33. Insert or reorder nothing without moving that
// lookup too.
constexpr BitmapGlyph kGlyphs[] = {
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {'"', {".#.#.", ".#.#.", ".....", ".....", ".....", ".....", "....."}},
    {'#', {".#.#.", "#####", ".#.#.", ".#.#.", ".#.#.", "#####", ".#.#."}},
    {'$', {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."}},
    {'%', {"##..#", "##..#", "...#.", "..#..", ".#...", "#..##", "#..##"}},
    {'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
    {'\'', {"..#..", "..#..", ".....", ".....", ".....", ".....", "....."}},
    {'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
    {')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    {'*', {".....", "#.#.#", ".###.", "#####", ".###.", "#.#.#", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {',', {".....", ".....", ".....", ".....", "..##.", "..#..", ".#..."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {';', {".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."}},
    {'<', {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."}},
    {'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {'>', {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {'@', {".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".####"}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'[', {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."}},
    {'\\', {"#....", "#....", ".#...", "..#..", "...#.", "....#", "....#"}},
    {']', {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."}},
    {'^', {"..#..", ".#.#.", "#...#", ".....", ".....", ".....", "....."}},
    {'_', {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
    {'`', {".#...", "..#..", ".....", ".....", ".....", ".....", "....."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'b', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####."}},
    {'c', {".....", ".....", ".####", "#....", "#....", "#....", ".####"}},
    {'d', {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'f', {"..##.", ".#...", ".#...", "###..", ".#...", ".#...", ".#..."}},
    {'g', {".....", ".####", "#...#", "#...#", ".####", "....#", ".###."}},
    {'h', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
    {'j', {"...#.", ".....", "..##.", "...#.", "...#.", "#..#.", ".##.."}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}},
    {'n', {".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'p', {".....", "####.", "#...#", "#...#", "####.", "#....", "#...."}},
    {'q', {".....", ".####", "#...#", "#...#", ".####", "....#", "....#"}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
    {'t', {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
    {'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"}},
    {'y', {".....", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
    {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}},
    {'{', {"...##", "..#..", "..#..", ".#...", "..#..", "..#..", "...##"}},
    {'|', {"..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'}', {"##...", "..#..", "..#..", "...#.", "..#..", "..#..", "##..."}},
    {'~', {".....", ".....", ".#...", "#.#.#", "...#.", ".....", "....."}},
};
// 126 - 32 + 1 = 95 entries. Only the number is checked here; the order of the entries has to be
// kept by hand.
static_assert(sizeof(kGlyphs) / sizeof(kGlyphs[0]) == 95, "one bitmap per printable code");

// These bounds are shared by the bitmap lookup, the cell numbering and the choice of which records
// get a rectangle, so the three stay in step.
constexpr uint32_t kFirstPrintable = 32;
constexpr uint32_t kLastPrintable = 126;
// 128 / 8 = 16 cells in a row. The box and the 95 printable codes need 96 cells, which is 6 rows
// or 60 of the atlas's 64 texel rows; a wider range of codes would need a taller atlas.
constexpr uint32_t kCellsAcross = kFontAtlasWidth / kFontCellWidth;
// The two values differ only in the low four bits, the alpha. The colour stays white in clear
// texels too, so filtering across a glyph's edge fades the coverage without darkening the colour.
constexpr uint16_t kDrawn = 0xFFFF;
constexpr uint16_t kClear = 0xFFF0;

// The atlas cell of record 0 (the box) or a printable code.
uint32_t CellOf(uint32_t code) { return code == 0 ? 0 : 1 + code - kFirstPrintable; }

// Texel origin of the cell's glyph rectangle.
void RectOrigin(uint32_t cell, uint32_t& x, uint32_t& y) {
    // The + 1 steps over the clear border at the cell's left and top. For 'A', cell 1 + 65 - 32 =
    // 34 lies in column 2 of row 2, which gives x = 2 * 8 + 1 = 17 and y = 2 * 10 + 1 = 21.
    x = (cell % kCellsAcross) * kFontCellWidth + 1;
    y = (cell / kCellsAcross) * kFontCellHeight + 1;
}

// Builds the record for code 0 or a printable code; CellOf has no cell for other codes, and its
// unsigned subtraction would wrap for most codes below 32. Width and height are font units and go
// into the record untouched, so they scale the drawn glyph without affecting which texels it
// samples.
Font::GlyphInfo MakeGlyph(uint32_t code, float width, float height, int32_t page) {
    uint32_t x = 0;
    uint32_t y = 0;
    RectOrigin(CellOf(code), x, y);
    Font::GlyphInfo glyph;
    glyph.mTexturePage = page;
    // Texture coordinates are fractions of the atlas, and the right and bottom edges lie just past
    // the last texel. 'A' at (17, 21) gets left 17/128, right 23/128, top 21/64 and bottom 30/64.
    glyph.mGlyph.left = float(x) / float(kFontAtlasWidth);
    glyph.mGlyph.right = float(x + kFontRectWidth) / float(kFontAtlasWidth);
    glyph.mGlyph.top = float(y) / float(kFontAtlasHeight);
    glyph.mGlyph.bottom = float(y + kFontRectHeight) / float(kFontAtlasHeight);
    glyph.mWidth = width;
    glyph.mHeight = height;
    return glyph;
}

// Packs the atlas texels into a platform texture section and describes it as a texture file. The
// name is the only input, so pages of the same font differ in nothing else.
TextureFileContents MakeAtlasPage(const String& name) {
    TexturePlatformImage image;
    image.mWidth = kFontAtlasWidth;
    image.mHeight = kFontAtlasHeight;
    image.mCode = eTexCodeRGBA4444;
    image.mAlphaMask = 0xF;
    // Each 16-bit texel is written low byte first, whatever the byte order of the building
    // machine: 0xFFF0 becomes F0, FF. The 128 x 64 texels make 16384 bytes, the size that the
    // width, height and format set above imply.
    for (uint16_t texel : MakeFontAtlasTexels()) {
        image.mData.push_back(uint8_t(texel));
        image.mData.push_back(uint8_t(texel >> 8));
    }
    TextureFileContents contents;
    contents.mName = name;
    contents.mbPlatform = true;
    contents.mPlatform = BuildTexturePlatformSection(image);
    contents.mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapU, 0); // clamped
    contents.mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapV, 0);
    contents.mAlphaMode = 2; // blended
    contents.mColorMode = 0;
    return contents;
}

} // namespace

// The returned rows point into constant tables that live as long as the program, so callers may
// keep the pointer and must not free it.
const char* const* GetFontBitmapRows(uint8_t code) {
    if (code == 0)
        return kBox.mRows;
    // This test has to come before the subtraction below, which is unsigned: code 10 would wrap to
    // a huge index instead of going negative.
    if (code < kFirstPrintable || code > kLastPrintable)
        return nullptr;
    return kGlyphs[code - kFirstPrintable].mRows;
}

// Starts from an all-clear atlas and sets only the '#' texels, so borders, spare columns and
// unused rows need no code of their own.
std::vector<uint16_t> MakeFontAtlasTexels() {
    std::vector<uint16_t> texels(size_t(kFontAtlasWidth) * kFontAtlasHeight, kClear);
    for (uint32_t code = 0; code <= kLastPrintable; ++code) {
        const char* const* rows = GetFontBitmapRows(uint8_t(code));
        // Codes 1 to 31 have no bitmap. They must be skipped before CellOf is used, as they have
        // no cell either.
        if (!rows)
            continue;
        uint32_t x0 = 0;
        uint32_t y0 = 0;
        // The bitmap begins at the rectangle's left edge but one row below its top, hence the + 1
        // on y alone. The top row of 'A', ".###.", with the origin at (17, 21), sets texels 18 to
        // 20 of atlas row 22.
        RectOrigin(CellOf(code), x0, y0);
        for (uint32_t row = 0; row < kFontGlyphRows; ++row)
            for (uint32_t column = 0; column < kFontGlyphColumns; ++column)
                if (rows[row][column] == '#')
                    texels[size_t(y0 + 1 + row) * kFontAtlasWidth + x0 + column] = kDrawn;
    }
    return texels;
}

// Pushes one record per code from 0 to 255 in ascending order, so a record's index is its
// character code, then adds the atlas pages that the records refer to by number.
FontFileContents MakeGeneratedFontContents(const GeneratedFontSpec& spec) {
    FontFileContents contents;
    contents.mName = spec.mName;
    contents.mHeight = spec.mHeight;
    // Zero or a negative count is taken as one page. That also keeps the modulo below from
    // dividing by zero.
    const int32_t pages = spec.mPageCount > 0 ? spec.mPageCount : 1;
    for (uint32_t code = 0; code < 256; ++code) {
        float width = spec.mGlyphWidth;
        // The scan runs to the end of the list, so when a code is listed twice the later width
        // wins.
        for (const auto& [key, value] : spec.mWidths)
            if (key == code)
                width = value;
        if (code == 0 || (code >= kFirstPrintable && code <= kLastPrintable)) {
            // With two pages, 'A' (65) is drawn from page 1 and 'B' (66) from page 0, so an
            // ordinary word makes the text renderer use both. The result is always below the
            // number of pages pushed further down.
            const int32_t page = code == 0 ? 0 : int32_t(code % uint32_t(pages));
            contents.mGlyphs.push_back(MakeGlyph(code, width, spec.mHeight, page));
        } else {
            // A record is pushed even for a code without a bitmap, otherwise the records after it
            // would shift away from their codes. A width listed for such a code has no effect.
            contents.mGlyphs.push_back(Font::GlyphInfo{0, TRect<float>{}, 0.0f, 0.0f}); // drawn as record 0
        }
    }
    // Pages are pushed in ascending order because a record's page number is an index into this
    // list. The number in the name keeps the names apart: "demo.font_page0", "demo.font_page1" and
    // so on.
    for (int32_t page = 0; page < pages; ++page)
        contents.mPages.push_back(MakeAtlasPage(spec.mName + "_page" + String::FromInt(page)));
    return contents;
}

std::vector<uint8_t> MakeGeneratedFontBytes(const GeneratedFontSpec& spec) {
    return MakeFontFileBytes(MakeGeneratedFontContents(spec));
}

// Keeps the spec's default empty width list, so the advance is 10 for each glyph and a text's
// expected width can be worked out by counting characters: five of them make 50.
GeneratedFontSpec MakeFixedFontSpec(const char* name, int32_t pageCount) {
    GeneratedFontSpec spec;
    spec.mName = name;
    spec.mGlyphWidth = 10.0f;
    spec.mHeight = 20.0f;
    spec.mPageCount = pageCount;
    return spec;
}

bool AddDemoFont(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    // Larger than the generator's default: the demo's texts sit on a reference screen 1000 units high.
    GeneratedFontSpec spec;
    // 32 x 48 stretches the 6 x 9 texel rectangle by the same factor both ways (32 / 6 = 48 / 9,
    // about 5.33), so the bitmap's dots stay square. Change the two sizes together to keep that.
    spec.mGlyphWidth = 32.0f;
    spec.mHeight = 48.0f;
    const std::vector<uint8_t> bytes = MakeGeneratedFontBytes(spec);
    if (bytes.empty()) {
        error = std::string("cannot make \"") + kDemoFontName + "\"";
        return false;
    }
    const std::string path = stagingDir + "/" + kDemoFontName;
    // Binary mode keeps Windows from expanding bytes that look like line ends, and truncation
    // drops the longer tail an earlier build may have left.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open is caught here too: writing to a stream that did not open does nothing and
    // leaves it in the failed state.
    if (!out) {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    // The key is the staged file's path and the value its name inside the archive. It is entered
    // only after the checks above, so a failure adds no entry for this font.
    sources[String(path.c_str())] = String(kDemoFontName);
    return true;
}

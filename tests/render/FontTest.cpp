// The font resource on the null GL backend: the glyph lookup, files written by the font writer and
// by the engine read back, damaged files, the page warnings, the memory report and the generated
// bitmap fonts.
#include "common/ConsoleCapture.h"
#include "common/TypeRegistrationForTests.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileInterface.h"
#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "meta/TypeDescription.h"
#include "render/Font.h"
#include "render/FontFile.h"
#include "render/GlApi.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/QVArchive.h"
#include "MemoryDirectory.h"
#include "tools/demo_builder/FontSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using FontBytes = std::vector<uint8_t>;

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTypesForTests();
        InstallFontTypes();
        UseNullGlApi();
    }
    void TearDown() override { ClearNullGlUploads(); }
};

// Files served from memory, searched first by the process's file system (made here when there is
// none yet).
class FontFiles {
public:
    FontFiles() {
        if (!FileSysBase::Get())
            mpOwned = std::make_unique<FileSysBase>();
        FileSysBase::Get()->AddDirectory(&mDirectory, true);
    }
    ~FontFiles() { FileSysBase::Get()->RemoveDirectory(&mDirectory); }
    void Set(const char* name, std::vector<uint8_t> bytes) { mDirectory.SetFile(name, std::move(bytes)); }

private:
    MemoryDirectory mDirectory;
    std::unique_ptr<FileSysBase> mpOwned;
};

// Reads the bytes into the font through its serialiser; false on failure or a stream error.
bool FontRead(FontBytes bytes, Font& font, const char* name = "f.font") {
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName(name);
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    return PerformMetaOperation(&font, GetTypeDescription<Font>(), nullptr, eMetaOpSerialize, &stream) == eOpDone &&
           !stream.HasError();
}

// The engine's own write of the font.
FontBytes FontWrite(Font& font) {
    FileMemory file;
    {
        MetaStream stream;
        EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
        EXPECT_EQ(PerformMetaOperation(&font, GetTypeDescription<Font>(), nullptr, eMetaOpSerialize, &stream), eOpDone);
        EXPECT_EQ(stream.Close(), 1);
    }
    return file.GetBytes();
}

Font::GlyphInfo FontGlyph(int32_t page, float left, float right, float top, float bottom, float width) {
    return Font::GlyphInfo{page, TRect<float>{left, right, top, bottom}, width, width * 2.0f};
}

// The offset of the first u32 pair (a, b) in the bytes, or npos.
size_t FontFindPair(const FontBytes& bytes, uint32_t a, uint32_t b) {
    for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
        uint32_t x = 0;
        uint32_t y = 0;
        memcpy(&x, &bytes[i], 4);
        memcpy(&y, &bytes[i + 4], 4);
        if (x == a && y == b)
            return i;
    }
    return std::string::npos;
}

TEST_F(FontTest, GlyphLookupFallsBackToRecordZero) {
    Font font;
    font.mGlyphInfo.Add(FontGlyph(0, 0.0f, 0.1f, 0.0f, 0.1f, 7.0f));  // 0: the replacement
    font.mGlyphInfo.Add(FontGlyph(0, 0.2f, 0.3f, 0.0f, 0.1f, 5.0f));  // 1: ordinary
    font.mGlyphInfo.Add(FontGlyph(0, 0.4f, 0.4f, 0.0f, 0.1f, 9.0f));  // 2: empty code (left == right)
    font.mGlyphInfo.Add(FontGlyph(0, 0.5f, 0.6f, 0.3f, 0.3f, 4.0f));  // 3: zero height only
    font.mGlyphInfo.Add(FontGlyph(0, 0.7f, 0.6f, 0.0f, 0.1f, 3.0f));  // 4: mirrored, not empty
    font.mGlyphInfo.Add(FontGlyph(0, -0.0f, 0.0f, 0.0f, 0.1f, 8.0f)); // 5: -0 == 0 is empty
    const struct {
        uint32_t character;
        float width;
    } kCases[] = {{0, 7.0f}, {1, 5.0f}, {2, 7.0f},   {3, 4.0f},   {4, 3.0f},
                  {5, 7.0f}, {6, 7.0f}, {255, 7.0f}, {256, 7.0f}, {0xFFFFFFFFu, 7.0f}};
    for (const auto& c : kCases)
        EXPECT_EQ(font.GetGlyph(c.character).mWidth, c.width) << c.character;
    EXPECT_EQ(&font.GetGlyph(2), &font.mGlyphInfo[0]);
    EXPECT_EQ(&font.GetGlyph(3), &font.mGlyphInfo[3]);

    const Font empty;
    for (uint32_t character : {0u, 65u, 1000u}) {
        const Font::GlyphInfo& glyph = empty.GetGlyph(character);
        EXPECT_EQ(glyph.mWidth, 0.0f);
        EXPECT_EQ(glyph.mHeight, 0.0f);
        EXPECT_EQ(glyph.mTexturePage, 0);
    }
}

TEST_F(FontTest, NewValuesAreTheDocumentedOnes) {
    const Font font;
    EXPECT_TRUE(font.mbFiltered);
    EXPECT_EQ(font.mHeight, 0.0f);
    EXPECT_EQ(font.mWiiScale, 0.5f);
    EXPECT_EQ(font.mFontScale, 1.0f);
    const Font::GlyphInfo glyph;
    EXPECT_EQ(glyph.mTexturePage, 0);
    EXPECT_EQ(glyph.mWidth, -1.0f);
    EXPECT_EQ(glyph.mHeight, -1.0f);
    EXPECT_EQ(GetTypeDescription<Font>()->mpExtension, std::string("font"));
}

// What the writer laid reads back member for member; the engine's own write of the loaded font
// reads back alike (its pages keep their members, without pixels).
TEST_F(FontTest, RoundTripKeepsEveryMember) {
    FontFileContents contents = MakeGeneratedFontContents(MakeFixedFontSpec("ten.font", 2));
    contents.mbFiltered = false;
    contents.mWiiScale = 0.25f;
    contents.mFontScale = 1.5f;
    contents.mGlyphs[65].mTexturePage = 1;
    const FontBytes bytes = MakeFontFileBytes(contents);
    ASSERT_FALSE(bytes.empty());

    Font font;
    ASSERT_TRUE(FontRead(bytes, font));
    Font again;
    ASSERT_TRUE(FontRead(FontWrite(font), again));
    for (const Font* read : {&font, &again}) {
        EXPECT_EQ(std::string(read->mName.c_str()), "ten.font");
        EXPECT_FALSE(read->mbFiltered);
        EXPECT_EQ(read->mHeight, 20.0f);
        EXPECT_EQ(read->mWiiScale, 0.25f);
        EXPECT_EQ(read->mFontScale, 1.5f);
        ASSERT_EQ(read->GetGlyphCount(), 256);
        for (int32_t i = 0; i < 256; ++i) {
            const Font::GlyphInfo& glyph = read->mGlyphInfo[i];
            EXPECT_EQ(glyph.mTexturePage, contents.mGlyphs[size_t(i)].mTexturePage) << i;
            EXPECT_EQ(glyph.mGlyph, contents.mGlyphs[size_t(i)].mGlyph) << i;
            EXPECT_EQ(glyph.mWidth, contents.mGlyphs[size_t(i)].mWidth) << i;
            EXPECT_EQ(glyph.mHeight, contents.mGlyphs[size_t(i)].mHeight) << i;
        }
        ASSERT_EQ(read->GetTexturePageCount(), 2);
        EXPECT_EQ(std::string(read->mTexturePages[1].GetName().c_str()), "ten.font_page1");
    }
    EXPECT_EQ(font.mTexturePages[0].GetWidth(), int32_t(kFontAtlasWidth));
    EXPECT_EQ(font.mTexturePages[0].GetHeight(), int32_t(kFontAtlasHeight));
    EXPECT_NE(font.mTexturePages[0].GetGLTexture(), 0u);

    // A copy holds its own pages over the same device textures.
    const Font copy(font);
    ASSERT_EQ(copy.GetTexturePageCount(), 2);
    EXPECT_EQ(copy.mTexturePages[0].GetGLTexture(), font.mTexturePages[0].GetGLTexture());
    EXPECT_EQ(copy.GetGlyph('A').mGlyph, font.GetGlyph('A').mGlyph);
}

TEST_F(FontTest, EveryStreamVariantLoadsThroughTheCache) {
    FontFiles files;
    for (uint32_t magic : kMetaStreamMagics) {
        FontFileContents contents = MakeGeneratedFontContents(MakeFixedFontSpec("v.font"));
        contents.mWriteMagic = magic;
        files.Set("v.font", MakeFontFileBytes(contents));
        {
            ObjectCache cache;
            Handle<Font> handle("v.font");
            Font* font = handle.Get();
            ASSERT_NE(font, nullptr) << std::hex << magic;
            EXPECT_EQ(font->GetGlyph('a').mWidth, 10.0f) << std::hex << magic;
            EXPECT_EQ(font->GetTexturePageCount(), 1) << std::hex << magic;
        }
        HandleObjectInfo::DeleteUnreferenced();
    }
}

// Damaged files fail with a "Render" line naming the font and leave no records or pages behind.
TEST_F(FontTest, DamagedFilesFailToLoad) {
    FontFileContents contents = MakeGeneratedFontContents(MakeFixedFontSpec("d.font"));
    contents.mWriteMagic = kMetaMagicSymbolPlain; // bytes as stored, so fields can be found and patched
    const FontBytes good = MakeFontFileBytes(contents);
    ASSERT_FALSE(good.empty());
    const size_t glyphs = FontFindPair(good, 4 + 4 + 28 * 256, 256); // block size, count
    ASSERT_NE(glyphs, std::string::npos);
    const size_t pages = glyphs + 8 + 28 * 256; // the pages block: size, count 1
    uint32_t pageCount = 0;
    memcpy(&pageCount, &good[pages + 4], 4);
    ASSERT_EQ(pageCount, 1u);

    struct Case {
        const char* name;
        size_t cut;     // bytes kept (0: all)
        size_t patchAt; // offset of a u32 replaced (0: none)
        uint32_t value;
        const char* line; // fragment of the expected console line
    };
    const Case kCases[] = {
        {"cut in the name", glyphs - 16, 0, 0, "font \"f.font\""},
        {"cut in the glyph table", glyphs + 100, 0, 0, "font \"f.font\""},
        {"cut in the page", pages + 40, 0, 0, "font \"f.font\""},
        {"last byte missing", good.size() - 1, 0, 0, "font \"f.font\""},
        {"glyph count past its block", 0, glyphs + 4, 257, "mGlyphInfo runs past its size block"},
        {"glyph count past the file", 0, glyphs + 4, 0x7FFFFFFFu, "font \"f.font\""},
        {"page count past its block", 0, pages + 4, 2, "font \"f.font\""},
    };
    for (const Case& c : kCases) {
        FontBytes bytes = good;
        if (c.cut)
            bytes.resize(c.cut);
        if (c.patchAt)
            memcpy(&bytes[c.patchAt], &c.value, 4);
        ConsoleCapture capture;
        Font font;
        EXPECT_FALSE(FontRead(bytes, font)) << c.name;
        EXPECT_NE(capture.Find(c.line), nullptr) << c.name;
        EXPECT_EQ(font.GetGlyphCount(), 0) << c.name;
        EXPECT_EQ(font.GetTexturePageCount(), 0) << c.name;
    }
}

TEST_F(FontTest, DamagedFileLeavesTheHandleEmpty) {
    FontFiles files;
    FontBytes bytes = MakeGeneratedFontBytes(MakeFixedFontSpec("s.font"));
    bytes.resize(bytes.size() / 2);
    files.Set("s.font", bytes);
    {
        ConsoleCapture capture;
        ObjectCache cache;
        Handle<Font> handle("s.font");
        EXPECT_EQ(handle.Get(), nullptr);
        EXPECT_NE(capture.Find("font \"s.font\""), nullptr);
    }
    HandleObjectInfo::DeleteUnreferenced();
}

// Pages past the fourth and glyphs on missing pages load, with one warning; IsDrawnPage says which
// glyphs the drawing keeps.
TEST_F(FontTest, PageProblemsLoadWithOneWarning) {
    struct Case {
        const char* name;
        int32_t pages;
        std::vector<std::pair<int, int32_t>> pageOf; // glyph index, page index
        const char* warning;                         // null: no warning
    };
    const Case kCases[] = {
        {"four pages", 4, {}, nullptr},
        {"five pages", 5, {}, "5 texture pages (at most 4 are drawn), 19 glyphs on pages not drawn"},
        {"bad indexes", 1, {{65, 1}, {66, -1}, {0, 7}}, "1 texture pages (at most 4 are drawn), 3 glyphs"},
    };
    for (const Case& c : kCases) {
        FontFileContents contents = MakeGeneratedFontContents(MakeFixedFontSpec("p.font", c.pages));
        for (const auto& [glyph, page] : c.pageOf)
            contents.mGlyphs[size_t(glyph)].mTexturePage = page;
        ConsoleCapture capture;
        Font font;
        ASSERT_TRUE(FontRead(MakeFontFileBytes(contents), font)) << c.name;
        EXPECT_EQ(font.GetTexturePageCount(), c.pages) << c.name;
        if (!c.warning) {
            EXPECT_TRUE(capture.Empty()) << c.name;
            continue;
        }
        ASSERT_EQ(capture.Count(), 1u) << c.name;
        EXPECT_EQ(capture.Last().mLevel, kConsoleLevelWarning) << c.name;
        EXPECT_NE(capture.Find(c.warning), nullptr) << c.name << ": " << capture.Last().mText;
        for (const auto& [glyph, page] : c.pageOf)
            EXPECT_FALSE(font.IsDrawnPage(font.mGlyphInfo[glyph].mTexturePage)) << c.name;
    }
}

// Main memory: the object, one record per glyph, one texture object per page; video memory: the
// pages' uploads (RGBA4444, 2 bytes a texel).
TEST_F(FontTest, MemoryReportCountsGlyphsAndPages) {
    constexpr uint32_t kPageBytes = kFontAtlasWidth * kFontAtlasHeight * 2;
    for (int32_t pages : {1, 2, 3}) {
        FontFileContents contents = MakeGeneratedFontContents(MakeFixedFontSpec("m.font", pages));
        contents.mGlyphs.resize(size_t(40 * pages));
        Font font;
        ASSERT_TRUE(FontRead(MakeFontFileBytes(contents), font)) << pages;
        EXPECT_EQ(font.GetMemoryUsage(),
                  sizeof(Font) + size_t(40 * pages) * sizeof(Font::GlyphInfo) + size_t(pages) * sizeof(K3Texture))
            << pages;
        EXPECT_EQ(font.GetVideoMemoryUsage(), kPageBytes * uint32_t(pages)) << pages;
    }

    FontFiles files;
    files.Set("r.font", MakeGeneratedFontBytes(MakeFixedFontSpec("r.font", 2)));
    {
        ObjectCache cache;
        Handle<Font> handle("r.font");
        ASSERT_NE(handle.Get(), nullptr);
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mVideoMemoryKB, HandleObjectInfoKB(2 * kPageBytes));
        EXPECT_EQ(info->mMemoryKB, HandleObjectInfoKB(handle.Get()->GetMemoryUsage()));
    }
    HandleObjectInfo::DeleteUnreferenced();
}

// The generated alphabet: each printable code has its own bitmap, and the atlas under a glyph's
// rectangle is that bitmap with a clear column on the right and clear rows above and below.
TEST_F(FontTest, GeneratedAtlasMatchesTheBitmaps) {
    const FontFileContents contents = MakeGeneratedFontContents(GeneratedFontSpec{});
    const std::vector<uint16_t> atlas = MakeFontAtlasTexels();
    ASSERT_EQ(contents.mGlyphs.size(), 256u);
    std::set<std::string> shapes;
    for (uint32_t code = 0; code < 256; ++code) {
        const char* const* rows = GetFontBitmapRows(uint8_t(code));
        const Font::GlyphInfo& glyph = contents.mGlyphs[code];
        if (!rows) {
            EXPECT_EQ(glyph.mGlyph.GetWidth(), 0.0f) << code; // measured and drawn as the box
            continue;
        }
        EXPECT_EQ(glyph.mWidth, 12.0f) << code;
        EXPECT_EQ(glyph.mHeight, 18.0f) << code;
        std::string shape;
        const uint32_t x0 = uint32_t(glyph.mGlyph.left * kFontAtlasWidth + 0.5f);
        const uint32_t y0 = uint32_t(glyph.mGlyph.top * kFontAtlasHeight + 0.5f);
        EXPECT_EQ(uint32_t(glyph.mGlyph.right * kFontAtlasWidth + 0.5f), x0 + kFontRectWidth) << code;
        EXPECT_EQ(uint32_t(glyph.mGlyph.bottom * kFontAtlasHeight + 0.5f), y0 + kFontRectHeight) << code;
        // One texel beyond the rectangle on every side, and the rectangle itself.
        for (int32_t y = -1; y <= int32_t(kFontRectHeight); ++y) {
            for (int32_t x = -1; x <= int32_t(kFontRectWidth); ++x) {
                const bool inBitmap =
                    x >= 0 && x < int32_t(kFontGlyphColumns) && y >= 1 && y <= int32_t(kFontGlyphRows);
                const bool drawn = inBitmap && rows[y - 1][x] == '#';
                const uint16_t texel = atlas[size_t(int32_t(y0) + y) * kFontAtlasWidth + size_t(int32_t(x0) + x)];
                EXPECT_EQ(texel, drawn ? 0xFFFF : 0xFFF0) << code << " at " << x << ", " << y;
                if (inBitmap)
                    shape += drawn ? '#' : '.';
            }
        }
        EXPECT_TRUE(shapes.insert(shape).second) << "code " << code << " repeats a shape";
    }
    EXPECT_EQ(shapes.size(), 96u); // 95 printable codes and the box
}

TEST_F(FontTest, DemoFontIsPacked) {
    QVArchive archive;
    ASSERT_TRUE(archive.Mount(String(DEMO_ARCHIVE_PATH)));
    FileInterface* file = archive.OpenFile(String(kDemoFontName), FileInterface::kModeRead);
    ASSERT_NE(file, nullptr);
    FontBytes bytes(size_t(file->GetSize()));
    ASSERT_EQ(file->Read(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    archive.CloseFile(file);
    Font font;
    ASSERT_TRUE(FontRead(bytes, font, kDemoFontName));
    EXPECT_EQ(font.GetGlyphCount(), 256);
    ASSERT_EQ(font.GetTexturePageCount(), 1);
    EXPECT_EQ(font.mTexturePages[0].GetWidth(), int32_t(kFontAtlasWidth));
    EXPECT_EQ(font.GetGlyph('Q').mWidth, 32.0f);
    EXPECT_EQ(font.mHeight, 48.0f);
    EXPECT_EQ(font.GetGlyph(0x80).mGlyph, font.mGlyphInfo[0].mGlyph);
}

TEST_F(FontTest, GeneratedFontsSpreadPagesAndWidths) {
    GeneratedFontSpec spec = MakeFixedFontSpec("two.font", 2);
    spec.mWidths = {{'i', 4.0f}, {0, 6.0f}};
    Font font;
    ASSERT_TRUE(FontRead(MakeGeneratedFontBytes(spec), font));
    EXPECT_EQ(font.mHeight, 20.0f);
    ASSERT_EQ(font.GetTexturePageCount(), 2);
    EXPECT_EQ(font.GetGlyph('a').mTexturePage, 'a' % 2);
    EXPECT_EQ(font.GetGlyph('b').mTexturePage, 'b' % 2);
    EXPECT_EQ(font.GetGlyph('a').mWidth, 10.0f);
    EXPECT_EQ(font.GetGlyph('i').mWidth, 4.0f);
    EXPECT_EQ(font.GetGlyph(200).mWidth, 6.0f); // drawn as the box
    EXPECT_EQ(font.GetGlyph('\n').mWidth, 6.0f);
    EXPECT_EQ(font.GetGlyph(' ').mWidth, 10.0f); // the space has a cell of its own
}

} // namespace

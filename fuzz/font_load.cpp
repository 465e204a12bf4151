// Font files through the object cache. The input is served as "f.font" from a memory directory and
// loaded by a handle, as texts load their fonts, on the null GL backend. A loaded font answers the
// glyph lookup for every byte value and its answers are checked against the font's invariants; the
// font lays out a text of every byte value (tests/common/TextLayoutChecks.h), is copied and written by the engine,
// and what the engine writes must read back, or the run aborts. MakeFontLoadSeeds lays seeds with the font file writer
// and the font generator; tests/render/FontLoadFuzzReplayTest replays them and their truncations.
#include "MemoryDirectory.h"
#include "tests/common/TextLayoutChecks.h"

#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "render/Font.h"
#include "render/FontFile.h"
#include "render/GlApi.h"
#include "render/RenderObject_Text.h"
#include "render/RenderWiring.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/demo_builder/FontSource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> MakeFontLoadSeeds();

namespace {

// One memory directory for the whole run; each input lists it first in the process's file system
// (made here when there is none, living until the process ends) and unlists it afterwards.
struct FontFuzzWorld {
    MemoryDirectory mDirectory;

    FontFuzzWorld() {
        InstallIntrinsicOperations();
        InstallRenderFolder();
    }
};

FontFuzzWorld& FontWorld() {
    static FontFuzzWorld* spWorld = new FontFuzzWorld();
    return *spWorld;
}

void FontCheck(bool holds) {
    if (!holds)
        std::abort();
}

// What the text layout and drawing rely on, for every byte value.
void FontCheckGlyphs(Font& font) {
    const int32_t count = font.GetGlyphCount();
    for (uint32_t character = 0; character < 256; ++character) {
        const Font::GlyphInfo& glyph = font.GetGlyph(character);
        if (count == 0) {
            FontCheck(glyph.mWidth == 0.0f && glyph.mHeight == 0.0f && glyph.mTexturePage == 0);
            continue;
        }
        const ptrdiff_t index = &glyph - font.mGlyphInfo.Data();
        FontCheck(index >= 0 && index < count); // never outside the table
        FontCheck(index == 0 || index == ptrdiff_t(character));
        FontCheck(index == 0 || glyph.mGlyph.right - glyph.mGlyph.left != 0.0f);
        if (font.IsDrawnPage(glyph.mTexturePage)) {
            FontCheck(glyph.mTexturePage < Font::kMaxTexturePages);
            FontCheck(font.GetTexturePage(glyph.mTexturePage) != nullptr);
        }
    }
    FontCheck(font.GetMemoryUsage() >= sizeof(Font));
    (void)font.GetVideoMemoryUsage();
}

// A text of all 256 byte values in the font, wrapped, paged, half revealed, with box and shadow: its
// layout keeps its promises and its queries end.
void FontLayOutEveryByte(const Handle<Font>& handle) {
    RenderObject_Text text(nullptr);
    text.mhFont = handle;
    std::string bytes(256, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i);
    text.mText = String(bytes.data(), bytes.size());
    text.mFlags.mFlags = int32_t(2u | 16u | RenderObject_Text::kFlagShadow | RenderObject_Text::kFlagBackground |
                                 RenderObject_Text::kFlagWrap);
    text.mWrapWidth = 300.0f;
    text.mMaxLinesToDisplay = 2;
    text.mPercentToDisplay = 0.5f;
    text.mPlaybackSpeed = 1.0f;
    text.Relayout();
    TextCheckLayout(text);
    TextRunQueries(text);
}

// The engine's write of the font, read back into a fresh one with the same tables.
void FontRewriteAndRead(Font& font) {
    FileMemory file;
    {
        MetaStream stream;
        if (!stream.OpenFile(&file, MetaStream::eModeWrite))
            return;
        const int32_t answer =
            PerformMetaOperation(&font, GetTypeDescription<Font>(), nullptr, eMetaOpSerialize, &stream);
        FontCheck(stream.Close() == 1 && answer == eOpDone); // a loaded font always writes
    }
    file.Seek(0, FileInterface::kSeekStart);
    Font again;
    MetaStream stream;
    FontCheck(stream.OpenFile(&file, MetaStream::eModeRead) &&
              PerformMetaOperation(&again, GetTypeDescription<Font>(), nullptr, eMetaOpSerialize, &stream) == eOpDone &&
              !stream.HasError()); // what the engine writes reads back
    FontCheck(again.GetGlyphCount() == font.GetGlyphCount() &&
              again.GetTexturePageCount() == font.GetTexturePageCount());
    stream.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FontFuzzWorld& world = FontWorld();
    UseNullGlApi();
    if (!FileSysBase::Get())
        new FileSysBase();
    FileSysBase::Get()->AddDirectory(&world.mDirectory, true);
    world.mDirectory.SetFile("f.font", data, size);
    {
        ObjectCache cache;
        Handle<Font> handle("f.font");
        if (Font* font = handle.Get()) {
            FontCheckGlyphs(*font);
            FontLayOutEveryByte(handle);
            {
                const Font copy(*font); // pages share their device record; either may go first
                FontCheck(copy.GetGlyphCount() == font->GetGlyphCount());
            }
            FontRewriteAndRead(*font);
        }
    }
    HandleObjectInfo::DeleteUnreferenced();
    world.mDirectory.DeleteFile("f.font");
    FileSysBase::Get()->RemoveDirectory(&world.mDirectory);
    ClearNullGlUploads();
    return 0;
}

namespace {

// A small font: `glyphs` records over `pages` pages of 4 x 4 RGBA4444 texels; record i sits on page
// i % pages, odd records are empty (zero width).
FontFileContents FontSmall(int32_t glyphs, int32_t pages) {
    FontFileContents contents;
    contents.mName = "f.font";
    contents.mHeight = 8.0f;
    for (int32_t i = 0; i < glyphs; ++i) {
        const float left = float(i % 4) / 4.0f;
        const float right = (i & 1) ? left : left + 0.25f;
        contents.mGlyphs.push_back(Font::GlyphInfo{i % pages, TRect<float>{left, right, 0.0f, 0.25f}, 6.0f, 8.0f});
    }
    for (int32_t page = 0; page < pages; ++page) {
        TexturePlatformImage image;
        image.mWidth = 4;
        image.mHeight = 4;
        image.mCode = eTexCodeRGBA4444;
        image.mAlphaMask = 0xF;
        image.mData.assign(32, uint8_t(0xF0 | page));
        TextureFileContents texture;
        texture.mName = "f_page";
        texture.mbPlatform = true;
        texture.mPlatform = BuildTexturePlatformSection(image);
        contents.mPages.push_back(texture);
    }
    return contents;
}

} // namespace

// Small fonts in every stream variant, one with bad page indexes and one with five pages, a font
// without records, and the generated two-page test font (the largest seed).
std::vector<std::vector<uint8_t>> MakeFontLoadSeeds() {
    FontWorld(); // the font's description is the renderer's, given at its install
    std::vector<std::vector<uint8_t>> seeds;
    for (uint32_t magic : kMetaStreamMagics) {
        FontFileContents contents = FontSmall(6, 1);
        contents.mWriteMagic = magic;
        seeds.push_back(MakeFontFileBytes(contents));
    }
    FontFileContents bad = FontSmall(5, 2);
    bad.mGlyphs[1].mTexturePage = 9;
    bad.mGlyphs[2].mTexturePage = -3;
    seeds.push_back(MakeFontFileBytes(bad));
    seeds.push_back(MakeFontFileBytes(FontSmall(10, 5)));
    seeds.push_back(MakeFontFileBytes(FontSmall(0, 0)));
    seeds.push_back(MakeGeneratedFontBytes(MakeFixedFontSpec("f.font", 2)));
    seeds.erase(std::remove_if(seeds.begin(), seeds.end(), [](const std::vector<uint8_t>& s) { return s.empty(); }),
                seeds.end());
    return seeds;
}

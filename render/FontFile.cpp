/*
 * Builds a temporary Font from plain contents and streams it, with the pages laid down from the
 * caller's texture data; the bytes variant runs the same path over a memory file.
 */
#include "render/FontFile.h"

#include "core/FileMemory.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"

bool WriteFontFile(FileInterface* file, const FontFileContents& contents) {
    if (!file)
        return false;
    InstallIntrinsicOperations(); // tools and fixtures may write before any engine start
    MetaStream stream;
    if (!stream.OpenFile(file, MetaStream::eModeWrite) ||
        (contents.mWriteMagic != 0 && !stream.SetWriteMagic(contents.mWriteMagic)))
        return false;
    Font font;
    font.mName = contents.mName;
    font.mbFiltered = contents.mbFiltered;
    font.mHeight = contents.mHeight;
    font.mWiiScale = contents.mWiiScale;
    font.mFontScale = contents.mFontScale;
    for (const Font::GlyphInfo& glyph : contents.mGlyphs)
        if (!font.mGlyphInfo.Add(glyph))
            return false;
    bool pagesWritten = true;
    const bool written = WriteFontBody(font, stream, [&](MetaStream& out) {
        uint32_t count = uint32_t(contents.mPages.size());
        out.SerializeUInt32(count);
        // The write stands before the && so that a page is still written after an earlier one
        // failed.
        for (const TextureFileContents& page : contents.mPages)
            pagesWritten = WriteTextureFileBody(out, page) && pagesWritten;
    });
    // Close comes first in the test, so the stream is closed even when the body failed.
    return stream.Close() == 1 && written && pagesWritten;
}

std::vector<uint8_t> MakeFontFileBytes(const FontFileContents& contents) {
    FileMemory memory;
    if (!WriteFontFile(&memory, contents))
        return {};
    return memory.GetBytes();
}

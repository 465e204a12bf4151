#pragma once
// A writer of whole "font" files (the demo's font, test fixtures, fuzz seeds). The font's members go
// through the engine's own serialiser; each page is a texture body laid by the texture file writer
// (K3TextureFile.h), so pages carry their pixels, which the engine's own write of a texture does not.
#include "core/StdFunction.h"
#include "core/String.h"
#include "render/Font.h"
#include "render/K3TextureFile.h"

#include <cstdint>
#include <vector>

class FileInterface;
class MetaStream;

struct FontFileContents {
    String mName;
    bool mbFiltered = true;
    float mHeight = 0.0f;
    float mWiiScale = 0.5f;
    float mFontScale = 1.0f;
    std::vector<Font::GlyphInfo> mGlyphs;
    std::vector<TextureFileContents> mPages; // in page order
    uint32_t mWriteMagic = 0;                // the stream variant (kMetaStreamMagics); 0: what the engine writes
};

// A whole "font" stream (header and body) into the file, which the caller keeps. False when the
// stream could not be written.
bool WriteFontFile(FileInterface* file, const FontFileContents& contents);
// The same as bytes; empty on failure.
std::vector<uint8_t> MakeFontFileBytes(const FontFileContents& contents);

// The body of the font (Font.cpp) with the pages member's size block filled by writePages (a u32
// count, then the page bodies) in place of the font's own pages. False on a read stream or when the
// stream failed.
bool WriteFontBody(Font& font, MetaStream& stream, const std::function<void(MetaStream&)>& writePages);

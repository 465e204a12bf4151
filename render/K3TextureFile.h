#pragma once
// The platform pixel section of a "d3dtx" file and a writer for whole texture files (fixtures, the
// demo, fuzz seeds, benchmarks). The engine itself writes textures with an empty platform section;
// this writer lays a real one with the engine's own stream and member writer.
//
// Platform section (after its u32 length S), little-endian: a 52-byte header of which these fields
// are read, then the mip levels from offset 52, level 0 first:
//   4 height | 8 width | 12 mip count below the top level | 16 pixel-format code (low byte)
//   20 data length in bytes | 40 alpha bit mask (non-zero: the image has alpha)
#include "core/String.h"
#include "render/K3SamplerStateBlock.h"

#include <cstdint>
#include <vector>

class FileInterface;
class K3Texture;
class MetaStream;

constexpr uint32_t kTexHeaderSize = 52;
constexpr uint32_t kTexHeaderHeight = 4;
constexpr uint32_t kTexHeaderWidth = 8;
constexpr uint32_t kTexHeaderMipCount = 12;
constexpr uint32_t kTexHeaderFormat = 16;
constexpr uint32_t kTexHeaderDataLength = 20;
constexpr uint32_t kTexHeaderAlphaMask = 40;

// Pixel-format codes. The device takes 16, 17 and 19; the others give no image.
enum : uint32_t {
    eTexCodePvrtc2 = 12,
    eTexCodePvrtc4 = 13,
    eTexCodeRGBA4444 = 16,
    eTexCodeRGBA5551 = 17,
    eTexCodeRGBA8888 = 18,
    eTexCodeRGB565 = 19,
};

// Bytes of one level: PVRTC by 8-byte blocks (at least 2 x 2 of them), every other code 2 bytes a
// texel.
uint64_t TextureLevelBytes(uint32_t code, uint32_t width, uint32_t height);
// Bytes of a chain of `levels` levels from width x height down (each halved, at least 1).
uint64_t TextureChainBytes(uint32_t code, uint32_t width, uint32_t height, uint32_t levels);

struct TexturePlatformImage {
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mCode = eTexCodeRGB565;
    uint32_t mMipCount = 0; // levels below the top one
    uint32_t mAlphaMask = 0;
    std::vector<uint8_t> mData; // the levels, level 0 first, rows top first
    int64_t mDataLength = -1;   // the header's data length; -1 writes mData's size
};
// The 52-byte header and the data (without the section's u32 length).
std::vector<uint8_t> BuildTexturePlatformSection(const TexturePlatformImage& image);

// Raw bytes written after the members; null entries write nothing of their own.
struct TextureFileSections {
    const std::vector<uint8_t>* mpLegacy = nullptr;   // after the count, when mbHasTextureData
    const std::vector<uint8_t>* mpTpl = nullptr;      // with the TPL bit and size
    const std::vector<uint8_t>* mpPlatform = nullptr; // after S, with the platform bit
    const std::vector<uint8_t>* mpTrailing = nullptr; // after everything (nested data of other platforms)
};

// What a written texture file holds. The members take the texture's construction values except
// those given here; mWidth, mHeight and mNumMipLevels follow the platform section's header when
// there is one.
struct TextureFileContents {
    String mName;
    String mImportName;
    K3SamplerStateBlock mSamplerState;
    int32_t mAlphaMode = -1;
    int32_t mColorMode = -1;
    uint32_t mExtraDataFormats = 0; // OR'd into mTextureDataFormats (nested bits, unknown bits)
    bool mbLegacy = false;          // writes mbHasTextureData true and the legacy block
    std::vector<uint8_t> mLegacy;
    bool mbTpl = false; // sets the TPL bit; mTplTexutreDataSize is mTpl's size
    std::vector<uint8_t> mTpl;
    bool mbPlatform = false; // sets the platform bit and writes mPlatform as the section
    std::vector<uint8_t> mPlatform;
    std::vector<uint8_t> mTrailing;
    float mDetailMapBrightness = 0.0f;
    uint32_t mWiiForceWidth = 0; // another platform's member, kept as stored
    // Nested texture bodies written after everything else, in order; the caller sets the matching
    // bits (embedded A, embedded B, detail) in mExtraDataFormats. Their mWriteMagic is not used.
    std::vector<TextureFileContents> mNested;
    uint32_t mWriteMagic = 0; // the stream variant (kMetaStreamMagics); 0: what the engine writes
};

// A whole "d3dtx" stream (header and body) into the file, which the caller keeps. False when the
// stream could not be written.
bool WriteTextureFile(FileInterface* file, const TextureFileContents& contents);
// The same as bytes; empty on failure.
std::vector<uint8_t> MakeTextureFileBytes(const TextureFileContents& contents);
// Only the body (members, sections, nested bodies) into a stream open for writing, for files that
// hold textures among other members (font pages). False when the stream failed.
bool WriteTextureFileBody(MetaStream& stream, const TextureFileContents& contents);
// A texture file of one RGB565 image: 565 texels row by row, top row first, with `mipCount`
// further levels taken from `levels` (which then holds the whole chain).
TextureFileContents MakeRgb565TextureContents(const String& name, uint32_t width, uint32_t height,
                                              const std::vector<uint16_t>& levels, uint32_t mipCount = 0);

// A texture file of PVRTC levels encoded by our simple encoder (bits 2 or 4): `rgbaLevels` holds the
// chain as RGBA8, level 0 of width x height, each next level halved. The alpha mask is set when a
// texel is not opaque. Empty contents (no platform section) when a level cannot be encoded.
TextureFileContents MakePvrtcTextureContents(const String& name, uint32_t bits, uint32_t width, uint32_t height,
                                             const std::vector<std::vector<uint8_t>>& rgbaLevels);

// The body of a texture with those sections (K3Texture_Meta.cpp). False on a read stream or when
// the stream failed.
bool WriteTextureBody(K3Texture& texture, MetaStream& stream, const TextureFileSections& sections);

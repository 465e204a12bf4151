/*
 * Turns a plain description of a texture into the bytes of a "d3dtx" file. The two Make...Contents
 * builders pack pixel levels into a TexturePlatformImage, which becomes header plus data in
 * mPlatform. The writer class then copies the contents into a temporary K3Texture and passes it,
 * with pointers to the raw sections, to WriteTextureBody, recursing for nested textures. Whole
 * files go through Write, which opens and closes its own stream; WriteTextureFileBody joins at the
 * body step on a stream the caller has opened.
 */
#include "render/K3TextureFile.h"

#include "core/FileMemory.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "render/K3Texture.h"
#include "render/PvrtcDecoder.h"

#include <cstring>

namespace {

// Stores the low byte first whatever the host's byte order. It overwrites existing bytes, so the
// vector must already reach offset + 4.
void PutU32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

uint32_t ReadU32(const std::vector<uint8_t>& bytes, uint32_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

} // namespace

uint64_t TextureLevelBytes(uint32_t code, uint32_t width, uint32_t height) {
    if (code == eTexCodePvrtc2 || code == eTexCodePvrtc4)
        return PvrtcLevelBytes(code == eTexCodePvrtc2 ? 2 : 4, width, height);
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
    return uint64_t(width) * uint64_t(height) * 2;
}

// Example: an RGB565 chain of 3 levels from 4 x 2 takes 16 + 4 + 2 = 22 bytes (4 x 2, 2 x 1, 1 x
// 1). Levels asked for beyond 1 x 1 each add another 1 x 1 level.
uint64_t TextureChainBytes(uint32_t code, uint32_t width, uint32_t height, uint32_t levels) {
    uint64_t total = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        total += TextureLevelBytes(code, width, height);
        width = width > 1 ? width >> 1 : 1;
        height = height > 1 ? height >> 1 : 1;
    }
    return total;
}

std::vector<uint8_t> BuildTexturePlatformSection(const TexturePlatformImage& image) {
    // Zero-filled, so header fields not set below are written as 0.
    std::vector<uint8_t> bytes(kTexHeaderSize + image.mData.size(), 0);
    if (!image.mData.empty())
        std::memcpy(bytes.data() + kTexHeaderSize, image.mData.data(), image.mData.size());
    PutU32(bytes, 0, kTexHeaderSize);
    PutU32(bytes, kTexHeaderHeight, image.mHeight);
    PutU32(bytes, kTexHeaderWidth, image.mWidth);
    PutU32(bytes, kTexHeaderMipCount, image.mMipCount);
    PutU32(bytes, kTexHeaderFormat, image.mCode);
    // A length given explicitly goes into the header as it is, even when it differs from the data;
    // the section still holds all of mData.
    PutU32(bytes, kTexHeaderDataLength,
           image.mDataLength >= 0 ? uint32_t(image.mDataLength) : uint32_t(image.mData.size()));
    PutU32(bytes, kTexHeaderAlphaMask, image.mAlphaMask);
    return bytes;
}

// K3Texture names this class a friend, which lets it set private members that have no setter.
class K3TextureFileWriter {
public:
    static bool Write(FileInterface* file, const TextureFileContents& contents) {
        InstallIntrinsicOperations(); // fixtures and tools may write before any engine start
        MetaStream stream;
        if (!stream.OpenFile(file, MetaStream::eModeWrite) ||
            (contents.mWriteMagic != 0 && !stream.SetWriteMagic(contents.mWriteMagic)))
            return false;
        // The result is kept so that Close runs even after a failed body; success needs both.
        const bool written = WriteBody(stream, contents);
        return stream.Close() == 1 && written;
    }

    static bool WriteBody(MetaStream& stream, const TextureFileContents& contents) {
        K3Texture texture;
        texture.mDetailMapBrightness = contents.mDetailMapBrightness;
        texture.mWiiForceWidth = contents.mWiiForceWidth;
        texture.mName = contents.mName;
        texture.mImportName = contents.mImportName;
        texture.mSamplerState = contents.mSamplerState;
        texture.mAlphaMode = contents.mAlphaMode;
        texture.mColorMode = contents.mColorMode;
        texture.mbHasTextureData = contents.mbLegacy;
        uint32_t formats = contents.mExtraDataFormats;
        if (contents.mbTpl) {
            formats |= K3Texture::eTxDataTpl;
            texture.mTplTexutreDataSize = int32_t(contents.mTpl.size());
        }
        if (contents.mbPlatform) {
            formats |= K3Texture::eTxDataPlatform;
            // A section too short for a header is still written, but the size and level members
            // then keep their construction values.
            if (contents.mPlatform.size() >= kTexHeaderSize) {
                texture.mHeight = ReadU32(contents.mPlatform, kTexHeaderHeight);
                texture.mWidth = ReadU32(contents.mPlatform, kTexHeaderWidth);
                // The header counts levels below the top one, the member counts them all: 0 gives
                // 1 level and no mip flag, 2 gives 3.
                texture.mNumMipLevels = ReadU32(contents.mPlatform, kTexHeaderMipCount) + 1;
                texture.mbIsMipMapped = texture.mNumMipLevels > 1;
            }
        }
        // Replaces the whole value, so the device bit set at construction is written only if
        // mExtraDataFormats carries it.
        texture.mTextureDataFormats.mFlags = int32_t(formats);
        TextureFileSections sections;
        sections.mpLegacy = &contents.mLegacy;
        sections.mpTpl = &contents.mTpl;
        sections.mpPlatform = &contents.mPlatform;
        sections.mpTrailing = &contents.mTrailing;
        bool written = WriteTextureBody(texture, stream, sections);
        for (const TextureFileContents& nested : contents.mNested)
            written = WriteBody(stream, nested) && written;
        return written;
    }
};

bool WriteTextureFile(FileInterface* file, const TextureFileContents& contents) {
    return file && K3TextureFileWriter::Write(file, contents);
}

// The caller keeps the stream: it is neither opened nor closed here, and the intrinsic operations
// are not installed as Write does.
bool WriteTextureFileBody(MetaStream& stream, const TextureFileContents& contents) {
    return stream.IsWriting() && K3TextureFileWriter::WriteBody(stream, contents) && !stream.HasError();
}

std::vector<uint8_t> MakeTextureFileBytes(const TextureFileContents& contents) {
    FileMemory memory;
    if (!WriteTextureFile(&memory, contents))
        return {};
    return memory.GetBytes();
}

// The texel count is not compared with the size: 4 x 4 with mipCount 2 needs 16 + 4 + 1 = 21
// texels.
TextureFileContents MakeRgb565TextureContents(const String& name, uint32_t width, uint32_t height,
                                              const std::vector<uint16_t>& levels, uint32_t mipCount) {
    TexturePlatformImage image;
    image.mWidth = width;
    image.mHeight = height;
    image.mCode = eTexCodeRGB565;
    image.mMipCount = mipCount;
    image.mData.reserve(levels.size() * 2);
    for (uint16_t texel : levels) {
        image.mData.push_back(uint8_t(texel));
        image.mData.push_back(uint8_t(texel >> 8));
    }
    TextureFileContents contents;
    contents.mName = name;
    contents.mbPlatform = true;
    contents.mPlatform = BuildTexturePlatformSection(image);
    return contents;
}

TextureFileContents MakePvrtcTextureContents(const String& name, uint32_t bits, uint32_t width, uint32_t height,
                                             const std::vector<std::vector<uint8_t>>& rgbaLevels) {
    TexturePlatformImage image;
    image.mWidth = width;
    image.mHeight = height;
    image.mCode = bits == 2 ? eTexCodePvrtc2 : eTexCodePvrtc4;
    // Without the empty case, size() - 1 would wrap to a huge count.
    image.mMipCount = rgbaLevels.empty() ? 0 : uint32_t(rgbaLevels.size() - 1);
    uint32_t w = width;
    uint32_t h = height;
    TextureFileContents contents;
    contents.mName = name;
    for (const std::vector<uint8_t>& level : rgbaLevels) {
        // Returning here leaves mbPlatform false, so the result holds just the name, whichever
        // levels were encoded before.
        if (level.size() != size_t(w) * h * 4)
            return contents;
        // Visits the alpha bytes only; a single 254 in one level sets the mask for the whole
        // image.
        for (size_t i = 3; i < level.size(); i += 4)
            image.mAlphaMask |= level[i] != 255 ? 0xFF000000u : 0;
        const std::vector<uint8_t> blocks = EncodePvrtc(level.data(), w, h, bits);
        if (blocks.empty())
            return contents;
        image.mData.insert(image.mData.end(), blocks.begin(), blocks.end());
        w = w > 1 ? w >> 1 : 1;
        h = h > 1 ? h >> 1 : 1;
    }
    contents.mbPlatform = true;
    contents.mPlatform = BuildTexturePlatformSection(image);
    return contents;
}

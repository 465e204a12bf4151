// The "d3dtx" file of K3Texture: its description, its operations and its serialiser.
//
// Body after the stream header, reading and writing in one order:
//   members (the description's table)
//   [mbHasTextureData]                 i32 N, N legacy bytes (skipped; written as 0)
//   [eTxDataTpl and a TPL size >= 1]   that many TPL bytes (skipped)
//   [eTxDataPlatform]                  u32 S, S bytes: a 52-byte header, then the mip levels
//   [eTxDataEmbeddedA] [eTxDataEmbeddedB] [eTxDataDetail]   nested bodies of this same layout
// A failed read answers 0 and leaves the texture empty: no GL name or nested texture it made
// survives.
#include "render/K3Texture.h"

#include "core/ConsoleGuards.h"
#include "core/TempBuffer.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"
#include "render/GlApi.h"
#include "render/K3VertexArrayEffectData.h"
#include "render/K3TextureFile.h"
#include "render/PvrtcDecoder.h"
#include "meta/resource/HandleObjectInfo.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Nested textures below the top one; deeper files are malformed.
constexpr int32_t kMaxTextureNesting = 4;
// Largest PVRTC level decoded on the CPU (64 MiB of RGBA8).
constexpr uint64_t kMaxPvrtcDecodeTexels = 4096 * 4096;

// The bytes are joined low byte first, so the result doesn't depend on the host's byte order or on
// the alignment of `bytes`: 00 01 00 00 reads as 256.
uint32_t ReadU32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// GL format and type of the uncompressed codes 16-19; 0 where the device has no match.
constexpr GLenum kFormats[4] = {GL_RGBA, GL_RGBA, 0, GL_RGB};
// Indexed by code - 16, in step with kFormats: code 19 pairs GL_RGB with 5_6_5. UploadLevels tests
// the kFormats entry first, so the 0 here is never handed to GL.
constexpr GLenum kTypes[4] = {GL_UNSIGNED_SHORT_4_4_4_4, GL_UNSIGNED_SHORT_5_5_5_1, 0, GL_UNSIGNED_SHORT_5_6_5};

// Used for messages only. A texture whose name is still empty is reported under the stream's name
// instead.
const char* NameOf(const K3Texture& texture, MetaStream& stream) {
    return texture.GetName().empty() ? stream.GetName().c_str() : texture.GetName().c_str();
}

// Calls `upload(level, width, height, levelBytes, data)` for each mip level of the section, from
// `width` x `height` down: levels go on while the walked total is below the header's data length,
// a level is handed over only when it lies wholly inside the section, and the chain stops after
// its 1 x 1 level. Answers the bytes walked.
template <class Upload>
int64_t WalkTextureLevels(const uint8_t* section, uint32_t size, uint32_t width, uint32_t height, const char* name,
                          Upload&& upload) {
    const uint32_t code = section[kTexHeaderFormat];
    // The length is compared as a signed number: 0, or a value with the top bit set, walks no
    // level at all.
    const int32_t dataLength = int32_t(ReadU32(section + kTexHeaderDataLength));
    uint64_t offset = kTexHeaderSize;
    int64_t walked = 0;
    // The data length decides whether a level starts, not where it ends. With a length of 80 and
    // levels of 64, 16 and 4 bytes, two levels are walked and the third is not, since 80 < 80 is
    // false.
    for (GLint level = 0; walked < dataLength; ++level) {
        const uint64_t levelBytes = TextureLevelBytes(code, width, height);
        if (offset + levelBytes > size) {
            ConsoleReport(kConsoleLevelWarning, kConsoleCategoryRender,
                          "texture \"%s\": level %d of %llu bytes ends past the %u-byte section", name, level,
                          (unsigned long long)levelBytes, size);
            // Levels already handed over stay uploaded, and the answer leaves this one out.
            break;
        }
        upload(level, width, height, levelBytes, section + offset);
        offset += levelBytes;
        walked += int64_t(levelBytes);
        // Tested before the halving, which holds a side at 1: without this stop a 1 x 1 level
        // would repeat for as long as data remained.
        if (width == 1 && height == 1)
            break;
        // Each side halves on its own and stays at 1 once there: 8 x 2 goes to 4 x 1, 2 x 1 and 1
        // x 1.
        width = width > 1 ? width >> 1 : 1;
        height = height > 1 ? height >> 1 : 1;
    }
    return walked;
}

// Reads and drops `count` bytes of a section; false (error flag set) when they are not all there.
bool SkipSection(MetaStream& stream, uint32_t count) {
    if (count > stream.GetBytesLeft()) {
        stream.SetError();
        return false;
    }
    // A count of 0 leaves the stream where it is, but the error flag is still consulted below, so
    // a count that failed to read and stayed 0 is reported as a failure too.
    if (count > 0)
        stream.Advance(int32_t(count));
    return !stream.HasError();
}

} // namespace

// Static steps around Serialize, which MetaSerialize and WriteTextureBody both enter at depth 0.
// The reading steps answer false on damage and Serialize turns that into Fail. A non-null
// `sections` marks a write whose section bytes are supplied by the caller; nested bodies always
// pass null and a depth one higher.
struct K3TextureMeta {
    static bool ReadLegacyAndTpl(K3Texture& texture, MetaStream& stream);
    static bool ReadPlatformSection(K3Texture& texture, MetaStream& stream);
    static bool ReadNested(K3Texture& texture, MetaStream& stream, int32_t depth);
    static void WriteNested(K3Texture& texture, MetaStream& stream, int32_t depth);
    static int32_t Fail(K3Texture& texture, MetaStream& stream);
    static void UploadLevels(K3Texture& texture, const uint8_t* section, uint32_t size, const char* name);
    static void UploadPvrtcLevels(K3Texture& texture, const uint8_t* section, uint32_t size, const char* name);
    static void WriteSections(K3Texture& texture, MetaStream& stream, const TextureFileSections* sections);
    static int32_t Serialize(K3Texture& texture, MetaStream& stream, const TextureFileSections* sections,
                             int32_t depth);

    // These are installed as operations by Build. The meaning of `userData` depends on the
    // operation: a HandleObjectInfo here, a String for the name, a float for the length.
    static int32_t SetHandleObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData);
    static int32_t SetObjectName(void* object, TypeDescription*, MemberDescription*, void* userData);
    static int32_t GetLength(void*, TypeDescription*, MemberDescription*, void* userData);
    static TypeDescription* Build();
};

// Relies on the member table having been read: the flag, the format bits and the TPL size in it
// decide which of the two blocks are in the stream.
bool K3TextureMeta::ReadLegacyAndTpl(K3Texture& texture, MetaStream& stream) {
    if (texture.mbHasTextureData) {
        int32_t count = 0;
        stream.SerializeInt32(count);
        // A negative count is refused before the cast to unsigned. SkipSection then covers both a
        // block that is too long and a count that could not be read.
        if (count < 0 || !SkipSection(stream, uint32_t(count))) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryRender,
                          "texture \"%s\": legacy block of %d bytes does not fit", NameOf(texture, stream), count);
            // Needed for a negative count, where SkipSection never ran and so set no error.
            stream.SetError();
            return false;
        }
        // A count of 0 is what a write without supplied bytes produces, so it passes without a
        // message.
        if (count >= 1)
            ConsoleReport(kConsoleLevelError, nullptr, "texture \"%s\": skipped a legacy data block of %d bytes",
                          NameOf(texture, stream), count);
    }
    // The TPL block has no length of its own in the stream; the member gives it. A size of 0 or
    // less means no block, and nothing is skipped even with the bit set.
    if (texture.mTextureDataFormats.Test(K3Texture::eTxDataTpl) && texture.mTplTexutreDataSize >= 1 &&
        !SkipSection(stream, uint32_t(texture.mTplTexutreDataSize))) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender,
                      "texture \"%s\": TPL section of %d bytes does not fit", NameOf(texture, stream),
                      texture.mTplTexutreDataSize);
        return false;
    }
    return true;
}

// Uncompressed levels as stored; PVRTC goes to UploadPvrtcLevels.
void K3TextureMeta::UploadLevels(K3Texture& texture, const uint8_t* section, uint32_t size, const char* name) {
    const uint32_t code = section[kTexHeaderFormat];
    // By now these members hold the header's size, not the member table's: ReadPlatformSection
    // overwrites them just before this call.
    const uint32_t width = texture.mWidth;
    const uint32_t height = texture.mHeight;
    if (code == eTexCodePvrtc2 || code == eTexCodePvrtc4) {
        UploadPvrtcLevels(texture, section, size, name);
        return;
    }
    // The range test guards the table index, and the zero entry then drops code 18 as well.
    // Returning here leaves the GL name at 0, and the load goes on without an image.
    if (code < 16 || code > 19 || kFormats[code - 16] == 0)
        return; // no device format: no image
    // Starts at 0, so if the query leaves it unset, every size is refused below.
    GLint maxSize = 0;
    GL::GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width == 0 || height == 0 || width > uint32_t(maxSize) || height > uint32_t(maxSize)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender,
                      "texture \"%s\": size %u x %u is outside 1 to %d; no image", name, width, height, maxSize);
        return;
    }
    const GLenum format = kFormats[code - 16];
    const GLenum type = kTypes[code - 16];
    // Set only once an image is certain to be attempted; on the early returns it keeps the 0 given
    // by ReadPlatformSection.
    texture.mD3DFormat = int32_t(format);
    // The texture must be bound before the sampler state and the levels, as GL applies both to the
    // texture currently bound.
    texture.GenerateAndBind();
    texture.ApplySamplerState();
    // Texels are two bytes and rows are packed without padding. A row of 3 texels is 6 bytes; GL's
    // default alignment of 4 would step 8 and shear the image.
    GL::PixelStorei(GL_UNPACK_ALIGNMENT, 2);
    const int64_t uploaded = WalkTextureLevels(
        section, size, width, height, name, [&](GLint level, uint32_t w, uint32_t h, uint64_t, const uint8_t* data) {
            GL::TexImage2D(GL_TEXTURE_2D, level, GLint(format), GLsizei(w), GLsizei(h), 0, format, type, data);
        });
    BindTextureForUpdate(0);
    // The byte count of the levels walked in the file; SetHandleObjectInfo later passes it on as
    // the video memory usage.
    texture.SetVideoMemorySize(int32_t(uploaded));
}

// PVRTC goes as stored where the device takes it, else each level is decoded to RGBA8 here. The
// format member keeps the PVRTC internal format either way.
void K3TextureMeta::UploadPvrtcLevels(K3Texture& texture, const uint8_t* section, uint32_t size, const char* name) {
    const uint32_t code = section[kTexHeaderFormat];
    const uint32_t bits = code == eTexCodePvrtc2 ? 2 : 4;
    const bool alpha = ReadU32(section + kTexHeaderAlphaMask) != 0;
    // The bit depth picks the pair and any non-zero alpha mask picks the higher value of it: 2-bit
    // data with a mask gives 0x8C03, without one 0x8C01.
    const GLenum format = code == eTexCodePvrtc2 ? (alpha ? 0x8C03 : 0x8C01) : (alpha ? 0x8C02 : 0x8C00);
    const bool native = HasGlExtension("GL_IMG_texture_compression_pvrtc");
    const uint32_t width = texture.mWidth;
    const uint32_t height = texture.mHeight;
    GLint maxSize = 0;
    GL::GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // The device limit holds for both paths; powers of two and the texel cap are asked only when
    // decoding here. 256 & 255 is 0 and passes, 96 & 95 is 64 and fails. The product is taken in
    // 64 bits so that it can't wrap: 8192 x 2048 is exactly at the cap and passes, 8192 x 4096 is
    // refused.
    if (width == 0 || height == 0 || width > uint32_t(maxSize) || height > uint32_t(maxSize) ||
        (!native && ((width & (width - 1)) != 0 || (height & (height - 1)) != 0 ||
                     uint64_t(width) * height > kMaxPvrtcDecodeTexels))) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender,
                      "texture \"%s\": PVRTC size %u x %u cannot be uploaded (powers of two up to %d, %llu texels "
                      "decoded); no image",
                      name, width, height, maxSize, (unsigned long long)kMaxPvrtcDecodeTexels);
        return;
    }
    texture.mD3DFormat = int32_t(format);
    texture.GenerateAndBind();
    texture.ApplySamplerState();
    // Unpack alignment is context state and may still be 2 from an uncompressed upload. Decoded
    // RGBA8 rows are multiples of four bytes, so 4 adds no padding.
    GL::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Declared outside the walk so that the levels share one buffer. GL copies the texels during
    // the call, so the next level may overwrite them.
    std::vector<uint8_t> rgba;
    const int64_t uploaded =
        WalkTextureLevels(section, size, width, height, name,
                          [&](GLint level, uint32_t w, uint32_t h, uint64_t levelBytes, const uint8_t* data) {
                              // A level that fails to decode is left out, yet the walk goes on and
                              // its bytes still count in the total.
                              if (native)
                                  GL::CompressedTexImage2D(GL_TEXTURE_2D, level, format, GLsizei(w), GLsizei(h), 0,
                                                           GLsizei(levelBytes), data);
                              else if (DecodePvrtc(data, levelBytes, w, h, bits, rgba))
                                  GL::TexImage2D(GL_TEXTURE_2D, level, GL_RGBA, GLsizei(w), GLsizei(h), 0, GL_RGBA,
                                                 GL_UNSIGNED_BYTE, rgba.data());
                          });
    BindTextureForUpdate(0);
    texture.SetVideoMemorySize(int32_t(uploaded));
}

// False means a damaged section and fails the whole load. True can also mean no image: an empty
// section, no memory, or a format or size that the upload steps turn down. In all of these the
// stream ends up just past the section, ready for the nested bodies.
bool K3TextureMeta::ReadPlatformSection(K3Texture& texture, MetaStream& stream) {
    const char* name = NameOf(texture, stream);
    uint32_t size = 0;
    stream.SerializeUInt32(size);
    // The size is checked against the stream before the buffer is requested, so a damaged size
    // can't ask for more memory than the file could fill.
    if (stream.HasError() || size > stream.GetBytesLeft()) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender,
                      "texture \"%s\": platform section of %u bytes ends past the stream", name, size);
        stream.SetError();
        return false;
    }
    TempBuffer buffer(int32_t(size), 8);
    uint8_t* section = static_cast<uint8_t*>(buffer.Get());
    if (!section) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "texture \"%s\": no memory for %u bytes", name, size);
        // Lack of memory costs the image but not the load: the section is still stepped over,
        // because nested bodies may follow it.
        return SkipSection(stream, size);
    }
    if (stream.ReadBytes(section, size) != size || stream.HasError()) {
        stream.SetError();
        return false;
    }
    if (size == 0)
        return true; // what the engine writes: members only, no image
    // Header fields are read at fixed offsets, so 1 to 51 bytes are refused before the first of
    // them is touched.
    if (size < kTexHeaderSize) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender,
                      "texture \"%s\": platform section of %u bytes is shorter than its %u-byte header", name, size,
                      kTexHeaderSize);
        return false;
    }
    // The header counts the levels below the top one, hence the + 1 further down: a count of 31 is
    // the largest accepted and gives 32 levels. The count is only recorded; the walk goes by the
    // data length.
    const uint32_t mipCount = ReadU32(section + kTexHeaderMipCount);
    if (mipCount >= 32) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender,
                      "texture \"%s\": header announces %u mip levels below the top one", name, mipCount);
        return false;
    }
    texture.mHeight = ReadU32(section + kTexHeaderHeight);
    texture.mWidth = ReadU32(section + kTexHeaderWidth);
    texture.mNumMipLevels = mipCount + 1;
    // Clears what the member table claimed; an upload step sets it again only if it goes ahead.
    texture.mD3DFormat = 0;
    UploadLevels(texture, section, size, name);
    return true;
}

// Writing keeps the file readable: the sections this platform does not write have their bits
// cleared in the written members unless the file writer supplies their bytes.
void K3TextureMeta::WriteSections(K3Texture& texture, MetaStream& stream, const TextureFileSections* sections) {
    // The count is written even without supplied bytes, since the flag in the written members
    // tells the reader to expect one.
    if (texture.mbHasTextureData) {
        const std::vector<uint8_t>* legacy = sections ? sections->mpLegacy : nullptr;
        int32_t count = legacy ? int32_t(legacy->size()) : 0;
        stream.SerializeInt32(count);
        if (count > 0)
            stream.WriteBytes(legacy->data(), uint32_t(count));
    }
    // No length goes in front of these bytes. The reader skips mTplTexutreDataSize bytes, so the
    // supplied vector must hold exactly that many or every later section is read from the wrong
    // place.
    if (texture.mTextureDataFormats.Test(K3Texture::eTxDataTpl) && texture.mTplTexutreDataSize >= 1 && sections &&
        sections->mpTpl)
        stream.WriteBytes(sections->mpTpl->data(), uint32_t(sections->mpTpl->size()));
    if (texture.mTextureDataFormats.Test(K3Texture::eTxDataPlatform)) {
        const std::vector<uint8_t>* platform = sections ? sections->mpPlatform : nullptr;
        // Without supplied bytes the section is a bare size of 0, which ReadPlatformSection
        // accepts as members only.
        uint32_t size = platform ? uint32_t(platform->size()) : 0;
        stream.SerializeUInt32(size);
        if (size > 0)
            stream.WriteBytes(platform->data(), size);
    }
    // Written where nested bodies would stand; Serialize doesn't call WriteNested when `sections`
    // is given.
    if (sections && sections->mpTrailing && !sections->mpTrailing->empty())
        stream.WriteBytes(sections->mpTrailing->data(), uint32_t(sections->mpTrailing->size()));
}

// Nested bodies in file order: embedded A, embedded B, then the detail texture keyed by
// "mDetailMapBrightness" (an entry under that key is replaced).
bool K3TextureMeta::ReadNested(K3Texture& texture, MetaStream& stream, int32_t depth) {
    const uint32_t bits = uint32_t(texture.mTextureDataFormats.mFlags) & K3Texture::eTxDataNested;
    if (bits == 0)
        return true;
    const char* name = NameOf(texture, stream);
    // The top texture has depth 0, so a texture at depth 4 can still be read but may not hold
    // nested ones itself. This also bounds the recursion through Serialize.
    if (depth >= kMaxTextureNesting) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender,
                      "texture \"%s\": nested textures deeper than %d levels", name, kMaxTextureNesting);
        return false;
    }
    const float brightness = texture.mDetailMapBrightness;
    // The brightness is the detail texture's key, and a NaN is unequal even to itself, so it could
    // not be looked up again.
    if ((bits & K3Texture::eTxDataDetail) && !std::isfinite(brightness)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender,
                      "texture \"%s\": detail texture under a non-finite brightness", name);
        return false;
    }
    // Nested bodies carry no tag saying which one they are; only the bits and this fixed order
    // tell them apart. WriteNested must keep the same order.
    for (uint32_t bit : {uint32_t(K3Texture::eTxDataEmbeddedA), uint32_t(K3Texture::eTxDataEmbeddedB),
                         uint32_t(K3Texture::eTxDataDetail)}) {
        if (!(bits & bit))
            continue;
        auto* inner = new K3Texture;
        // Until it is handed over below, `inner` belongs to this loop and is deleted on failure.
        // Those already handed over go when the caller's Fail releases the outer texture.
        if (Serialize(*inner, stream, nullptr, depth + 1) == eOpFailed || stream.HasError()) {
            delete inner;
            ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "texture \"%s\": nested texture 0x%x is damaged",
                          name, bit);
            return false;
        }
        if (bit == K3Texture::eTxDataEmbeddedA)
            texture.SetEmbeddedTextureA(inner);
        else if (bit == K3Texture::eTxDataEmbeddedB)
            texture.SetEmbeddedTextureB(inner);
        else
            texture.SetDetailTexture(brightness, inner);
    }
    return true;
}

// The pointers are used without a test: Serialize has cleared the bit of each nested texture that
// isn't there, so this must not be called without that step.
void K3TextureMeta::WriteNested(K3Texture& texture, MetaStream& stream, int32_t depth) {
    const uint32_t bits = uint32_t(texture.mTextureDataFormats.mFlags);
    if (bits & K3Texture::eTxDataEmbeddedA)
        Serialize(*texture.GetEmbeddedTextureA(), stream, nullptr, depth + 1);
    if (bits & K3Texture::eTxDataEmbeddedB)
        Serialize(*texture.GetAttachedTexture(), stream, nullptr, depth + 1);
    if (bits & K3Texture::eTxDataDetail)
        Serialize(*texture.GetDetailTexture(texture.mDetailMapBrightness), stream, nullptr, depth + 1);
}

// The error flag makes the enclosing levels fail as well when a nested body is damaged, and each
// releases its own texture on the way out.
int32_t K3TextureMeta::Fail(K3Texture& texture, MetaStream& stream) {
    stream.SetError();
    texture.ReleaseTextureData();
    return eOpFailed;
}

int32_t K3TextureMeta::Serialize(K3Texture& texture, MetaStream& stream, const TextureFileSections* sections,
                                 int32_t depth) {
    if (stream.IsWriting()) {
        // The bits are changed only for the duration of the write, and put back at the end so that
        // saving leaves the texture in memory as it was.
        const Flags kept = texture.mTextureDataFormats;
        if (!sections) {
            // Only what this texture holds is announced.
            texture.mTextureDataFormats.Clear(K3Texture::eTxDataTpl);
            // Must come before the member table is written, because the table carries these bits:
            // one announced without a body would make a reader take the following bytes for a
            // texture.
            if (!texture.GetEmbeddedTextureA())
                texture.mTextureDataFormats.Clear(K3Texture::eTxDataEmbeddedA);
            if (!texture.GetAttachedTexture())
                texture.mTextureDataFormats.Clear(K3Texture::eTxDataEmbeddedB);
            if (!texture.GetDetailTexture(texture.mDetailMapBrightness))
                texture.mTextureDataFormats.Clear(K3Texture::eTxDataDetail);
        }
        // The default walk is called directly. The description's own serialise operation is
        // MetaSerialize, which would lead straight back here.
        TypeRegistry::DefaultSerialize(&texture, GetK3TextureDescription(), nullptr, &stream);
        WriteSections(texture, stream, sections);
        if (!sections)
            WriteNested(texture, stream, depth);
        texture.mTextureDataFormats = kept;
        return stream.HasError() ? eOpFailed : eOpDone;
    }
    // Drops any previous image and nested textures first, so reading into a used texture starts
    // empty.
    texture.ReleaseTextureData();
    TypeRegistry::DefaultSerialize(&texture, GetK3TextureDescription(), nullptr, &stream);
    // Checked before anything else is read, since the members decide which sections follow.
    if (stream.HasError()) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "texture \"%s\": members do not fit the stream",
                      stream.GetName().c_str());
        return Fail(texture, stream);
    }
    // Keeps the member table's size before the platform header replaces it: with 256 in the table
    // and 128 in the header, mStoredWidth is 256 and mWidth 128.
    texture.mStoredWidth = texture.mWidth;
    texture.mStoredHeight = texture.mHeight;
    if (!ReadLegacyAndTpl(texture, stream))
        return Fail(texture, stream);
    if (texture.mTextureDataFormats.Test(K3Texture::eTxDataPlatform) && !ReadPlatformSection(texture, stream))
        return Fail(texture, stream);
    if (texture.mGLTexture == 0)
        texture.ApplySamplerState(); // no image: the device facts say so, whatever the file claimed
    if (!ReadNested(texture, stream, depth))
        return Fail(texture, stream);
    return eOpDone;
}

int32_t K3Texture::MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    return K3TextureMeta::Serialize(*static_cast<K3Texture*>(object), *static_cast<MetaStream*>(userData), nullptr, 0);
}

// A stream that isn't writing is refused before the texture is touched. As `sections` is passed
// on, the format bits are written unchanged, so the supplied bytes have to match what the bits
// announce.
bool WriteTextureBody(K3Texture& texture, MetaStream& stream, const TextureFileSections& sections) {
    if (!stream.IsWriting())
        return false;
    K3TextureMeta::Serialize(texture, stream, &sections, 0);
    return !stream.HasError();
}

// A null `info` is accepted: it is still passed to the assignment, and only the memory figures are
// left out.
int32_t K3TextureMeta::SetHandleObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto& texture = *static_cast<K3Texture*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    AssignHandleObjectInfo(texture.mpHandleInfo, info);
    if (info) {
        info->SetMemoryUsage(uint32_t(sizeof(K3Texture)));
        // A negative size is reported as 0; cast to unsigned, -1 would become 4294967295.
        info->SetVideoMemoryUsage(uint32_t(texture.GetVideoMemorySize() > 0 ? texture.GetVideoMemorySize() : 0));
    }
    return eOpDone;
}

int32_t K3TextureMeta::SetObjectName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (object && userData)
        static_cast<K3Texture*>(object)->mName = *static_cast<const String*>(userData);
    return eOpDone;
}

// Answers -1 whatever the texture holds; the object isn't looked at.
int32_t K3TextureMeta::GetLength(void*, TypeDescription*, MemberDescription*, void* userData) {
    if (userData)
        *static_cast<float*>(userData) = -1.0f;
    return eOpDone;
}

namespace {

struct NamedValue {
    const char* mpName;
    int32_t mValue;
};

constexpr NamedValue kAlphaModes[] = {
    {"eTxAlphaUnkown", -1}, {"eTxNoAlpha", 0}, {"eTxAlphaTest", 1}, {"eTxAlphaBlend", 2}};
constexpr NamedValue kColorModes[] = {
    {"eTxColorUnknown", -1}, {"eTxColorFull", 0}, {"eTxColorGrayscale", 2}, {"eTxColorGrayscaleAlpha", 3}};
constexpr NamedValue kWiiFormats[] = {
    {"eTxWiiFormatDefault", 0}, {"eTxWiiFormatAlphaOnly", 1}, {"eTxWiiFormatRGBA24", 2}};
// Each value is a single bit, so a stored number can combine them: 5 is "Low quality" with
// "Generated mips".
constexpr NamedValue kFlagNames[] = {{"Low quality", 1}, {"Locked size", 2}, {"Generated mips", 4}};

// The shared N makes the compiler reject an entry array whose length differs from its value table.
template <size_t N>
void AddValues(MemberDescription& member, EnumDescription (&entries)[N], const NamedValue (&values)[N]) {
    for (size_t i = 0; i < N; ++i)
        member.AddEnumValue(entries[i], values[i].mpName, values[i].mValue);
}

} // namespace

// The first call fills the description and later calls return it as it stands. The order of the
// members is their order in the file, so moving, adding or removing a serialised one changes the
// format for reading and writing alike.
TypeDescription* K3TextureMeta::Build() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3Texture> builder(sDescription);
    builder.SetExtension("d3dtx");
    // One element for each of the 30 members registered below; the array has to grow with the
    // list. Static, like the enum entries, so that they live as long as the description.
    static MemberDescription m[30];
    // The two alpha members share the kAlphaModes table, but each has its own entries to fill.
    static EnumDescription sAlpha[4], sExactAlpha[4], sColor[4], sWii[3], sFlagNames[3];
    int i = 0;
    QV_META_MEMBER(builder, m[i++], K3Texture, mSamplerState);
    QV_META_MEMBER(builder, m[i++], K3Texture, mName);
    QV_META_MEMBER(builder, m[i++], K3Texture, mImportName);
    QV_META_MEMBER(builder, m[i++], K3Texture, mToolProps, kMemberNoSizeBlock);
    QV_META_MEMBER(builder, m[i++], K3Texture, mbHasTextureData);
    QV_META_MEMBER(builder, m[i++], K3Texture, mbIsMipMapped);
    QV_META_MEMBER(builder, m[i++], K3Texture, mNumMipLevels);
    QV_META_MEMBER(builder, m[i++], K3Texture, mD3DFormat, kMemberEnum);
    QV_META_MEMBER(builder, m[i++], K3Texture, mWidth);
    QV_META_MEMBER(builder, m[i++], K3Texture, mHeight);
    AddValues(QV_META_MEMBER(builder, m[i++], K3Texture, mFlags, kMemberEnumUnlinkOnly), sFlagNames, kFlagNames);
    QV_META_MEMBER(builder, m[i++], K3Texture, mWiiForceWidth);
    QV_META_MEMBER(builder, m[i++], K3Texture, mWiiForceHeight);
    QV_META_MEMBER(builder, m[i++], K3Texture, mbWiiForceUncompressed);
    QV_META_MEMBER(builder, m[i++], K3Texture, mType);
    QV_META_MEMBER(builder, m[i++], K3Texture, mTextureDataFormats);
    QV_META_MEMBER(builder, m[i++], K3Texture, mTplTexutreDataSize);
    QV_META_MEMBER(builder, m[i++], K3Texture, mTplAlphaDataSize);
    QV_META_MEMBER(builder, m[i++], K3Texture, mJPEGTextureDataSize);
    QV_META_MEMBER(builder, m[i++], K3Texture, mHDRLightmapScale);
    AddValues(QV_META_MEMBER(builder, m[i++], K3Texture, mAlphaMode, kMemberEnum), sAlpha, kAlphaModes);
    AddValues(QV_META_MEMBER(builder, m[i++], K3Texture, mExactAlphaMode, kMemberEnum), sExactAlpha, kAlphaModes);
    AddValues(QV_META_MEMBER(builder, m[i++], K3Texture, mColorMode, kMemberEnum), sColor, kColorModes);
    AddValues(QV_META_MEMBER(builder, m[i++], K3Texture, mWiiTextureFormat, kMemberEnum), sWii, kWiiFormats);
    QV_META_MEMBER(builder, m[i++], K3Texture, mbEncrypted);
    QV_META_MEMBER(builder, m[i++], K3Texture, mDetailMapBrightness);
    QV_META_MEMBER(builder, m[i++], K3Texture, mNormalMapFmt);
    QV_META_MEMBER(builder, m[i++], K3Texture, mUVOffset);
    QV_META_MEMBER(builder, m[i++], K3Texture, mUVScale);
    QV_META_MEMBER(builder, m[i++], K3Texture, mbForcePreviewRebuild, kMemberNotSerialized);
    // One node for each operation installed below, static for the same reason as the members.
    static OperationNode sSerialize, sSetInfo, sSetName, sLength, sChoreInst;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &K3Texture::MetaSerialize)
        .InstallOperation(sSetInfo, eMetaOpSetHandleObjectInfo, &SetHandleObjectInfo)
        .InstallOperation(sSetName, eMetaOpSetObjectName, &SetObjectName)
        .InstallOperation(sLength, eMetaOpGetLength, &GetLength)
        .InstallOperation(sChoreInst, eMetaOpAddToChoreInst, &MetaOperation_AnswerDone);
    return builder.Get();
}

// Goes through Build on every call, so no separate set-up has to run before the first read or
// write.
TypeDescription* GetK3TextureDescription() { return K3TextureMeta::Build(); }

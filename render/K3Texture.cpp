// The device side of K3Texture: release, sampler state and the textures built at run time.
#include "render/K3Texture.h"

#include "core/Color.h"
#include "render/GlApi.h"
#include "render/K3VertexArrayEffectData.h"
#include "render/PlatformViewServices.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

// Both clamp values map to clamp to edge.
GLint WrapToGl(uint32_t wrap) { return wrap == 1 ? GL_REPEAT : GL_CLAMP_TO_EDGE; }

// Zero also answers true, because 0 & 0xFFFFFFFF is 0.
bool IsPowerOfTwo(uint32_t n) { return (n & (n - 1)) == 0; }

// Truncates rather than rounds: 0.5 gives 127.5 and so 127. The channel is expected to lie within
// 0 to 1, as nothing is clamped here.
uint8_t ToByte(float channel) { return uint8_t(int32_t(channel * 255.0f)); }

// Sizes of textures built here: positive and small enough that w * h * 4 fits 32 bits.
bool IsUsableSize(int32_t width, int32_t height) {
    // The product is taken in 64 bits, so it can't wrap around before the comparison. A square of
    // 23170 passes and one of 23171 is refused.
    return width > 0 && height > 0 && int64_t(width) * int64_t(height) <= int64_t(INT32_MAX / 4);
}

} // namespace

K3Texture::K3Texture() = default;

// The copy refers to the same GL objects and the same embedded and detail textures; only the owner
// count goes up. A GL name without a Shared record, as AttachBackBuffer leaves it, is copied as a
// plain number that neither object owns.
K3Texture::K3Texture(const K3Texture& other)
    : K3RenderResource(other), mGLTexture(other.mGLTexture), mGLAuxTexture(other.mGLAuxTexture),
      mGLBuffer(other.mGLBuffer), mpShared(other.mpShared), mPixels(other.mPixels), mPixelWidth(other.mPixelWidth),
      mPixelHeight(other.mPixelHeight), mStoredWidth(other.mStoredWidth), mStoredHeight(other.mStoredHeight),
      mpHandleInfo(other.mpHandleInfo), mSamplerState(other.mSamplerState), mName(other.mName),
      mImportName(other.mImportName), mToolProps(other.mToolProps), mbHasTextureData(other.mbHasTextureData),
      mbIsMipMapped(other.mbIsMipMapped), mNumMipLevels(other.mNumMipLevels), mD3DFormat(other.mD3DFormat),
      mWidth(other.mWidth), mHeight(other.mHeight), mFlags(other.mFlags), mWiiForceWidth(other.mWiiForceWidth),
      mWiiForceHeight(other.mWiiForceHeight), mbWiiForceUncompressed(other.mbWiiForceUncompressed), mType(other.mType),
      mTextureDataFormats(other.mTextureDataFormats), mTplTexutreDataSize(other.mTplTexutreDataSize),
      mTplAlphaDataSize(other.mTplAlphaDataSize), mJPEGTextureDataSize(other.mJPEGTextureDataSize),
      mHDRLightmapScale(other.mHDRLightmapScale), mAlphaMode(other.mAlphaMode), mExactAlphaMode(other.mExactAlphaMode),
      mColorMode(other.mColorMode), mWiiTextureFormat(other.mWiiTextureFormat), mbEncrypted(other.mbEncrypted),
      mDetailMapBrightness(other.mDetailMapBrightness), mNormalMapFmt(other.mNormalMapFmt), mUVOffset(other.mUVOffset),
      mUVScale(other.mUVScale), mbForcePreviewRebuild(other.mbForcePreviewRebuild) {
    if (mpShared)
        ++mpShared->mOwners;
}

// This may delete GL objects, so the GL context has to be current when a texture is destroyed.
K3Texture::~K3Texture() { ReleaseTextureData(); }

// The record is made on first need. Copies share it only if it existed when they were copied;
// otherwise each gets its own later.
K3Texture::Shared& K3Texture::GetShared() {
    if (!mpShared)
        mpShared = new Shared;
    return *mpShared;
}

// Gives up this object's part in the shared record. The last owner deletes the GL objects together
// with the embedded and detail textures, whose destructors release their own data in turn. The
// local names are zeroed in either case, so this object can't use what other owners may delete
// later.
void K3Texture::DropShared() {
    Shared* shared = mpShared;
    mpShared = nullptr;
    if (shared && --shared->mOwners == 0) {
        if (shared->mGLTexture)
            GL::DeleteTextures(1, &shared->mGLTexture);
        if (shared->mGLAuxTexture)
            GL::DeleteTextures(1, &shared->mGLAuxTexture);
        if (shared->mGLBuffer)
            GL::DeleteBuffers(1, &shared->mGLBuffer);
        delete shared->mpEmbeddedA;
        delete shared->mpEmbeddedB;
        for (auto& entry : shared->mDetail)
            delete entry.second;
        delete shared;
    }
    // GL may hand a deleted name out again for a new texture, so a binding remembered by name
    // could no longer be relied on.
    InvalidateTextureUnits();
    mGLTexture = 0;
    mGLAuxTexture = 0;
    mGLBuffer = 0;
}

// Picks the entry with the smallest brightness that is not below the one asked for. With entries
// at 0.25, 0.5 and 1, asking for 0.3 or 0.5 gives the 0.5 texture, and asking for 1.2 gives null.
K3Texture* K3Texture::GetDetailTexture(float brightness) const {
    if (!mpShared || !std::isfinite(brightness))
        return nullptr;
    auto found = mpShared->mDetail.lower_bound(brightness);
    return found == mpShared->mDetail.end() ? nullptr : found->second;
}

// Takes ownership of the texture and deletes the one it replaces. The comparison keeps a repeated
// call with the same pointer from deleting the texture that is about to be stored.
void K3Texture::SetEmbeddedTextureA(K3Texture* texture) {
    K3Texture*& slot = GetShared().mpEmbeddedA;
    if (slot != texture)
        delete slot;
    slot = texture;
}

// Ownership works as for slot A. The same texture must not sit in both slots, because DropShared
// deletes each of them.
void K3Texture::SetEmbeddedTextureB(K3Texture* texture) {
    K3Texture*& slot = GetShared().mpEmbeddedB;
    if (slot != texture)
        delete slot;
    slot = texture;
}

// Takes ownership in every case, so a texture with an unusable brightness is deleted at once and
// the caller must not touch it afterwards. One texture must not be stored under two brightnesses,
// since each entry is deleted separately.
void K3Texture::SetDetailTexture(float brightness, K3Texture* texture) {
    if (!std::isfinite(brightness)) { // no place in the ordered map
        delete texture;
        return;
    }
    K3Texture*& slot = GetShared().mDetail[brightness];
    if (slot != texture)
        delete slot;
    slot = texture;
    // Indexing the map has created an entry even for null. Erasing it keeps GetDetailTexture from
    // landing on an empty entry instead of the next brighter texture.
    if (!texture)
        mpShared->mDetail.erase(brightness);
}

// The callbacks run first, while the GL names and sizes are still in place, and are then cleared,
// so each registration fires once. mSamplerState is not reset: settings made before a release
// carry over to a texture created afterwards.
void K3Texture::ReleaseTextureData() {
    if (!mReleaseCallbacks.IsEmpty()) {
        mReleaseCallbacks.Call(this, GetK3TextureDescription());
        mReleaseCallbacks.Clear();
    }
    DropShared();
    mPixels.clear();
    mPixelWidth = 0;
    mPixelHeight = 0;
    mbHasTextureData = false;
    mTextureDataFormats.mFlags = 0;
    mType = eTypeLoaded;
    mNumMipLevels = 0;
    mD3DFormat = 0;
    mWidth = 0;
    mHeight = 0;
}

// Records the new name in the shared record, which is what gets it deleted later. The creating
// methods call ReleaseTextureData first, so this starts a fresh record and copies of the former
// texture keep theirs; without that step the old name would be overwritten and never deleted.
void K3Texture::GenerateAndBind() {
    GL::GenTextures(1, &mGLTexture);
    GetShared().mGLTexture = mGLTexture;
    BindTextureForUpdate(mGLTexture);
}

// Writes the sampler word to the texture bound at the moment, so the caller must have bound
// mGLTexture. The mip count, width and height are read here too and have to be set beforehand.
// Without a GL texture it only marks the device data as absent.
void K3Texture::ApplySamplerState() {
    if (mGLTexture == 0) {
        mTextureDataFormats.Clear(eTxDataDevice);
        mbHasTextureData = false;
        return;
    }
    uint32_t wrapU = mSamplerState.GetField(K3SamplerStateBlock::eSamplerWrapU);
    uint32_t wrapV = mSamplerState.GetField(K3SamplerStateBlock::eSamplerWrapV);
    const bool filtered = mSamplerState.GetField(K3SamplerStateBlock::eSamplerFiltered) != 0;
    mbIsMipMapped = mNumMipLevels > 1;
    // ES 2 without extensions can't repeat a texture whose side is not a power of two, and would
    // sample it as black. A width of 640 therefore clamps. Only the local value changes, so
    // mSamplerState still says repeat.
    if (wrapU == 1 && !IsPowerOfTwo(mWidth))
        wrapU = 0;
    if (wrapV == 1 && !IsPowerOfTwo(mHeight))
        wrapV = 0;
    const GLint magnify = filtered ? GL_LINEAR : GL_NEAREST;
    GLint minify = magnify;
    GLint maxLevel = 0;
    // A mipmapping filter on a texture with a single level would leave it incomplete, so it is
    // chosen only from two levels up. The highest level is the count minus one: four levels give
    // 3.
    if (mNumMipLevels >= 2) {
        minify = filtered ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        maxLevel = GLint(mNumMipLevels - 1 > uint32_t(INT32_MAX) ? INT32_MAX : mNumMipLevels - 1);
    }
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minify);
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magnify);
    if (HasGlExtension("GL_APPLE_texture_max_level"))
        GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL_APPLE, maxLevel);
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapToGl(wrapU));
    GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapToGl(wrapV));
    mTextureDataFormats.Set(eTxDataDevice);
    mbHasTextureData = true;
}

// Stores the word even when there is no GL texture yet, ready for the next creation. Sampler
// parameters belong to the GL texture object, so copies that share the name are sampled with the
// new settings while their own mSamplerState stays as it was.
void K3Texture::SetSamplerState(const K3SamplerStateBlock& state) {
    mSamplerState = state;
    BindTextureForUpdate(mGLTexture);
    ApplySamplerState();
    BindTextureForUpdate(0);
}

void K3Texture::SetFiltering(bool filtered) {
    K3SamplerStateBlock state = mSamplerState;
    state.SetField(K3SamplerStateBlock::eSamplerFiltered, filtered ? 1 : 0);
    SetSamplerState(state);
}

// SetField keeps the low four bits, so -1 is stored as 15. WrapToGl repeats only for 1 and clamps
// for any other value.
void K3Texture::SetWrapU(int32_t wrap) {
    K3SamplerStateBlock state = mSamplerState;
    state.SetField(K3SamplerStateBlock::eSamplerWrapU, uint32_t(wrap));
    SetSamplerState(state);
}

void K3Texture::SetWrapV(int32_t wrap) {
    K3SamplerStateBlock state = mSamplerState;
    state.SetField(K3SamplerStateBlock::eSamplerWrapV, uint32_t(wrap));
    SetSamplerState(state);
}

// Allocates storage without contents, to be filled later. A size that is refused leaves the object
// released and empty.
void K3Texture::CreateTexture(int32_t width, int32_t height, bool alpha, bool mips) {
    ReleaseTextureData();
    if (!IsUsableSize(width, height))
        return;
    GenerateAndBind();
    const GLenum format = alpha ? GL_RGBA : GL_RGB;
    GL::TexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    int64_t bytes = int64_t(width) * height * 4;
    int32_t levels = 1;
    // A 1 by 1 texture has no smaller level to add.
    if (mips && (width > 1 || height >= 2)) {
        int32_t w = width;
        int32_t h = height;
        bool more = true;
        while (more) {
            // Tested before halving, so the loop ends after the level in which both sides reach 1.
            // A base of 8 by 8 adds 4, 2 and 1, giving four levels and 64 + 16 + 4 + 1 = 85
            // texels, counted as 340 bytes.
            more = w > 3 || h > 3;
            w >>= 1;
            h >>= 1;
            // On a base that is not square the shorter side reaches 0 first, and GL needs at least
            // 1 for each side of a level.
            const int32_t levelW = w > 1 ? w : 1;
            const int32_t levelH = h > 1 ? h : 1;
            GL::TexImage2D(GL_TEXTURE_2D, levels, GLint(format), levelW, levelH, 0, format, GL_UNSIGNED_BYTE, nullptr);
            bytes += int64_t(levelW) * levelH * 4;
            ++levels;
        }
    }
    SetVideoMemorySize(int32_t(bytes));
    mNumMipLevels = uint32_t(levels);
    mD3DFormat = int32_t(format);
    mWidth = uint32_t(width);
    mHeight = uint32_t(height);
    mType = eTypeLoaded;
    ApplySamplerState();
    BindTextureForUpdate(0);
}

// The contents are undefined until something is drawn. The sampler word is taken as the caller
// left it, so wrap and filter settings have to be chosen before this call.
bool K3Texture::CreateRenderTexture(int32_t width, int32_t height) {
    ReleaseTextureData();
    if (!IsUsableSize(width, height))
        return false;
    GenerateAndBind();
    GL::GetError();
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL::GetError();
    SetVideoMemorySize(width * height * 4);
    mNumMipLevels = 1;
    mD3DFormat = GL_RGBA;
    mWidth = uint32_t(width);
    mHeight = uint32_t(height);
    mType = eTypeRenderSurface;
    ApplySamplerState();
    BindTextureForUpdate(0);
    return true;
}

// With a single texel and repeat wrapping, any texture coordinate yields the colour. Repeat is
// allowed because 1 counts as a power of two. The filter and wrap fields of mSamplerState are
// overwritten and stay so for later textures.
void K3Texture::CreateSolidColor(const Color& color) {
    ReleaseTextureData();
    const uint8_t texel[4] = {ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a)};
    GenerateAndBind();
    GL::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    SetVideoMemorySize(4);
    mNumMipLevels = 1;
    mD3DFormat = GL_RGBA;
    mWidth = 1;
    mHeight = 1;
    mType = eTypeLoaded;
    mAlphaMode = 0;
    mExactAlphaMode = 0;
    mColorMode = 0;
    mSamplerState.SetField(K3SamplerStateBlock::eSamplerFiltered, 0);
    mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapU, 1);
    mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapV, 1);
    ApplySamplerState();
    BindTextureForUpdate(0);
}

// Texel x holds the luminance x in both rows, so a lookup at u = 0.5 reads 128. Nearest filtering
// returns the stored steps unblended, and clamping keeps u = 1 from wrapping round to 0.
void K3Texture::CreateLinearRamp() {
    ReleaseTextureData();
    uint8_t texels[256 * 2];
    for (int32_t x = 0; x < 256; ++x)
        texels[x] = texels[256 + x] = uint8_t(x);
    GenerateAndBind();
    GL::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 256, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels);
    SetVideoMemorySize(512);
    mSamplerState.SetField(K3SamplerStateBlock::eSamplerFiltered, 0);
    mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapU, 0);
    mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapV, 0);
    mNumMipLevels = 1;
    mD3DFormat = 0;
    mWidth = 256;
    mHeight = 2;
    mType = eTypeLoaded;
    ApplySamplerState();
    BindTextureForUpdate(0);
}

// Paints vertical bands from one colour to the other, each row alike and with alpha fixed at 255.
// Dividing by bands - 1 lets the last of the bands reach `to`.
void K3Texture::CreateStepRamp(int32_t width, int32_t height, const Color& from, const Color& to, int32_t bands) {
    ReleaseTextureData();
    if (!IsUsableSize(width, height))
        return;
    GenerateAndBind();
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    std::unique_ptr<uint8_t[]> texels(new (std::nothrow) uint8_t[size_t(width) * size_t(height) * 4]);
    if (!texels) {
        BindTextureForUpdate(0); // the size without contents and without accounting
        return;
    }
    // One band paints everything `from` (there is no step to take).
    const float steps = bands > 1 ? float(bands - 1) : 1.0f;
    const float stepR = bands > 1 ? (to.r - from.r) / steps : 0.0f;
    const float stepG = bands > 1 ? (to.g - from.g) / steps : 0.0f;
    const float stepB = bands > 1 ? (to.b - from.b) / steps : 0.0f;
    // Rounded up, so the number of bands is never exceeded: width 10 with 4 bands gives bands of
    // 3, 3, 3 and 1 texels. It can also yield fewer: 6 bands give a width of 2, which makes five
    // bands and stops one step before `to`.
    const int32_t bandWidth = bands > 0 ? (width + bands - 1) / bands : width;
    for (int32_t y = 0; y < height; ++y) {
        Color c = from;
        uint8_t* row = texels.get() + size_t(y) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x) {
            row[x * 4 + 0] = ToByte(c.r);
            row[x * 4 + 1] = ToByte(c.g);
            row[x * 4 + 2] = ToByte(c.b);
            row[x * 4 + 3] = 255;
            if ((x + 1) % bandWidth == 0) {
                c.r += stepR;
                c.g += stepG;
                c.b += stepB;
            }
        }
    }
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.get());
    SetVideoMemorySize(width * height * 4);
    mNumMipLevels = 1;
    mD3DFormat = GL_RGBA;
    mWidth = uint32_t(width);
    mHeight = uint32_t(height);
    mType = eTypeLoaded;
    ApplySamplerState();
    BindTextureForUpdate(0);
}

// mType marks the ramp as built, so a repeated call answers false without touching GL.
// ReleaseTextureData resets the type, after which it can be built again.
bool K3Texture::CreateDirectionRamp() {
    if (mType == eTypeDirectionRamp)
        return false;
    mType = eTypeDirectionRamp;
    mWidth = 256;
    mHeight = 1;
    uint8_t texels[256 * 4];
    float a = 0.0f;
    for (int32_t x = 0; x < 256; ++x) {
        // The angle stays at 0.7853 for texels 0 to 147 and then grows to about 1.36. Adding 1 and
        // scaling by 127 maps the range -1 to 1 onto 0 to 254, so both the cosine and the sine
        // start at 216 and end at 153 and 251.
        const float angle = a <= 0.7853f ? 0.7853f : a;
        texels[x * 4 + 0] = 127;
        texels[x * 4 + 1] = uint8_t(int32_t((std::cos(angle) + 1.0f) * 127.0f));
        texels[x * 4 + 2] = uint8_t(int32_t((std::sin(angle) + 1.0f) * 127.0f));
        texels[x * 4 + 3] = 255;
        a += 0.0053355857f;
    }
    // An existing GL texture is redefined in place, since nothing is released first; copies that
    // share its name see the ramp as well.
    if (mGLTexture == 0) {
        GL::GenTextures(1, &mGLTexture);
        GetShared().mGLTexture = mGLTexture;
    }
    BindTextureForUpdate(mGLTexture);
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    SetVideoMemorySize(1024);
    mNumMipLevels = 1;
    mSamplerState.SetField(K3SamplerStateBlock::eSamplerFiltered, 0);
    mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapU, 0);
    mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapV, 0);
    ApplySamplerState();
    BindTextureForUpdate(0);
    return true;
}

// ES 2 accepts GL_RGB reads only where the implementation names it as its read format; a refused
// read (GL error) is repeated as GL_RGBA and packed to RGB.
bool K3Texture::CaptureBackBuffer() {
    ReleaseTextureData();
    SetPixelCopy(0, 0, {});
    int32_t width = 0;
    int32_t height = 0;
    PlatformViewServices::Get().GetBackBufferSize(width, height);
    if (!IsUsableSize(width, height))
        return false;
    const size_t rowBytes = size_t(width) * 3;
    std::vector<uint8_t> read(rowBytes * size_t(height));
    std::vector<uint8_t> texels(read.size());
    // The rows are packed without gaps. At GL's default alignment of 4, a row of 5 texels would
    // take 16 bytes instead of 15 and the read would run past the buffer.
    GL::PixelStorei(GL_PACK_ALIGNMENT, 1);
    // Drains errors left by earlier calls, so that the check after ReadPixels reflects that read
    // alone. The limit ends the loop even if GL keeps reporting an error.
    for (int32_t i = 0; i < 16 && GL::GetError() != GL_NO_ERROR; ++i) {
    }
    GL::ReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, read.data());
    if (GL::GetError() != GL_NO_ERROR) {
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
        GL::ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (size_t i = 0, count = size_t(width) * size_t(height); i < count; ++i) {
            read[i * 3 + 0] = rgba[i * 4 + 0];
            read[i * 3 + 1] = rgba[i * 4 + 1];
            read[i * 3 + 2] = rgba[i * 4 + 2];
        }
    }
    // GL returns the bottom row first. The rows are turned over so that the first row of the
    // texture and of the pixel copy is the top of the picture.
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(read.data() + size_t(y) * rowBytes, rowBytes, texels.data() + size_t(height - 1 - y) * rowBytes);
    // The capture is kept as the pixel copy too, so that a save can carry it.
    std::vector<uint32_t> copy(size_t(width) * size_t(height));
    // Each pixel is packed with alpha on top, then red, green and blue: 0x11, 0x22, 0x33 becomes
    // 0xFF112233.
    for (size_t i = 0; i < copy.size(); ++i)
        copy[i] = uint32_t(texels[i * 3 + 2]) | uint32_t(texels[i * 3 + 1]) << 8 | uint32_t(texels[i * 3]) << 16 |
                  0xFF000000u;
    SetPixelCopy(uint32_t(width), uint32_t(height), std::move(copy));
    GenerateAndBind();
    GL::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    SetVideoMemorySize(width * height * 3);
    // Clamping suits a back buffer, whose sides need not be powers of two.
    mSamplerState.SetField(K3SamplerStateBlock::eSamplerFiltered, 1);
    mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapU, 0);
    mSamplerState.SetField(K3SamplerStateBlock::eSamplerWrapV, 0);
    mWidth = uint32_t(width);
    mHeight = uint32_t(height);
    mType = eTypeLoaded;
    mNumMipLevels = 1;
    mD3DFormat = kCaptureFormat;
    ApplySamplerState();
    BindTextureForUpdate(0);
    return true;
}

// The GL name is borrowed from the view. It is not entered in the shared record, so releasing this
// object does not delete it.
bool K3Texture::AttachBackBuffer() {
    ReleaseTextureData();
    int32_t width = 0;
    int32_t height = 0;
    PlatformViewServices::Get().GetBackBufferSize(width, height);
    // The fields are unsigned, so a negative size would turn into a huge one; it becomes 0
    // instead.
    mWidth = uint32_t(width > 0 ? width : 0);
    mHeight = uint32_t(height > 0 ? height : 0);
    mType = eTypeRenderSurface;
    mNumMipLevels = 1;
    mGLTexture = PlatformViewServices::Get().GetBackBufferTexture();
    return true;
}

// A screen has no texture to sample, so the name stays 0 and only size and type describe the
// surface.
bool K3Texture::AttachScreenSurface(int32_t screen) {
    ReleaseTextureData();
    UpdateScreenSize(screen);
    mType = eTypeRenderSurface;
    mNumMipLevels = 1;
    mGLTexture = 0;
    return true;
}

// Changes nothing but the size, so a screen's dimensions can be read again without releasing the
// object.
bool K3Texture::UpdateScreenSize(int32_t screen) {
    int32_t width = 0;
    int32_t height = 0;
    PlatformViewServices::Get().GetViewFramebufferSize(screen, width, height);
    mWidth = uint32_t(width > 0 ? width : 0);
    mHeight = uint32_t(height > 0 ? height : 0);
    return true;
}

// Writes to level 0 only; smaller levels keep their former contents. The region must lie within
// the texture and the format must match the one it was created with, or GL refuses the update.
// Rows are read with the unpack alignment then in force, as none is set here.
void K3Texture::UpdateRegion(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type,
                             const void* pixels) {
    BindTextureForUpdate(mGLTexture);
    GL::TexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, format, type, pixels);
}

#pragma once
// The texture resource ("d3dtx"): a 2D GL texture with its sampler settings, names and the members
// its files carry. A texture is made without device data; reading a file (K3Texture_Meta.cpp) or one
// of the Create / Capture / Attach routines gives it a GL texture; ReleaseTextureData returns it to
// the empty state and the object can be filled again. Main thread only, GL context current.
//
// Ownership: the names a texture generated, its pixel buffer and its nested textures (embedded A and
// B, detail textures) sit in one counted record that copies share; the last owner to release them
// deletes each once. A name taken from the view (AttachBackBuffer) is never deleted.
#include "core/Callbacks/CallbackList.h"
#include "core/Flags.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector2.h"
#include "meta/RegisteredTypes.h"
#include "render/K3RenderResource.h"
#include "render/K3SamplerStateBlock.h"
#include "meta/resource/ToolProps.h"

#include <cstdint>
#include <map>
#include <vector>

class HandleObjectInfo;
class MemberDescription;
class MetaStream;
struct Color;

class K3Texture : public K3RenderResource {
public:
    // Bits of mTextureDataFormats.
    enum : uint32_t {
        eTxDataDevice = 0x1,    // a GL texture exists
        eTxDataTpl = 0x2,       // a skipped TPL section follows the members
        eTxDataEmbeddedA = 0x8, // nested textures, read after the platform section in this order
        eTxDataDetail = 0x10,
        eTxDataEmbeddedB = 0x20,
        eTxDataPlatform = 0x400, // the platform pixel section follows
        eTxDataNested = eTxDataEmbeddedA | eTxDataDetail | eTxDataEmbeddedB,
    };
    // mType.
    enum : int32_t { eTypeLoaded = 0, eTypeDirectionRamp = 3, eTypeRenderSurface = 4 };
    // mD3DFormat of a back-buffer capture.
    static constexpr int32_t kCaptureFormat = 20;

    K3Texture();
    // Members are copied; the counted record (names, nested textures) is shared (see above); release
    // callbacks are not copied.
    K3Texture(const K3Texture& other);
    K3Texture& operator=(const K3Texture&) = delete;
    ~K3Texture() override;

    // ---- Device data ----
    // Calls and drops the release callbacks, deletes the owned GL objects, deletes nested textures,
    // and zeroes the device facts (mVideoMemorySize keeps its value until the next upload).
    void ReleaseTextureData();
    void ReleaseDeviceObjects() override { ReleaseTextureData(); }
    // Applies mSamplerState and mNumMipLevels to the currently bound texture; without a GL name it
    // only clears the device bit and mbHasTextureData.
    void ApplySamplerState();
    void SetFiltering(bool filtered);
    void SetWrapU(int32_t wrap);
    void SetWrapV(int32_t wrap);
    void SetSamplerState(const K3SamplerStateBlock& state);

    // ---- Textures built at run time (each releases first, but the direction ramp) ----
    // Level 0 (and with mips the chain down to 1 x 1) allocated without data.
    void CreateTexture(int32_t width, int32_t height, bool alpha, bool mips);
    bool CreateRenderTexture(int32_t width, int32_t height);
    void CreateSolidColor(const Color& color);
    // 256 x 2 luminance, column x holding x.
    void CreateLinearRamp();
    // Bands of equal colour from `from` to `to`, each ceil(width / bands) columns wide.
    void CreateStepRamp(int32_t width, int32_t height, const Color& from, const Color& to, int32_t bands);
    // 256 x 1; false, nothing changed, when this texture is one already. Does not release.
    bool CreateDirectionRamp();
    // The back buffer as GL_RGB, format 20, the first row read becoming the last row of the data;
    // the pixel copy holds the same image. False, the texture and its copy empty, without a back
    // buffer.
    bool CaptureBackBuffer();
    // The view's off-screen colour texture (0 when the view draws directly), not owned.
    bool AttachBackBuffer();
    // No GL texture; the size of that screen (0 main, 1 external).
    bool AttachScreenSurface(int32_t screen);
    bool UpdateScreenSize(int32_t screen);
    // Binds the texture and uploads the rectangle into level 0; the texture stays bound.
    void UpdateRegion(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type,
                      const void* pixels);
    // The nested texture drawing code binds instead of this one; null when there is none.
    K3Texture* GetAttachedTexture() const { return mpShared ? mpShared->mpEmbeddedB : nullptr; }
    K3Texture* GetEmbeddedTextureA() const { return mpShared ? mpShared->mpEmbeddedA : nullptr; }
    // The detail texture with the smallest key not below `brightness`, or null.
    K3Texture* GetDetailTexture(float brightness) const;
    int32_t GetDetailTextureCount() const { return mpShared ? int32_t(mpShared->mDetail.size()) : 0; }
    // Each takes ownership; a texture it replaces is deleted (null removes). A non-finite
    // brightness keys nothing: the texture given is deleted.
    void SetEmbeddedTextureA(K3Texture* texture);
    void SetEmbeddedTextureB(K3Texture* texture);
    void SetDetailTexture(float brightness, K3Texture* texture);
    // How many textures share the counted record (0 without one).
    int32_t GetSharedOwnerCount() const { return mpShared ? mpShared->mOwners : 0; }

    // ---- Facts ----
    uint32_t GetGLTexture() const { return mGLTexture; }
    bool OwnsGLTexture() const { return mGLTexture != 0 && mpShared && mpShared->mGLTexture == mGLTexture; }
    bool HasTextureData() const { return mbHasTextureData; }
    bool IsMipMapped() const { return mbIsMipMapped; }
    // The flag only: applying the sampler state sets it again from the level count.
    void SetMipMapped(bool mipMapped) { mbIsMipMapped = mipMapped; }
    int32_t GetNumMipLevels() const { return int32_t(mNumMipLevels); }
    int32_t GetD3DFormat() const { return mD3DFormat; }
    int32_t GetWidth() const { return int32_t(mWidth); }
    int32_t GetHeight() const { return int32_t(mHeight); }
    // The member size as read before a platform section replaced it.
    int32_t GetStoredWidth() const { return int32_t(mStoredWidth); }
    int32_t GetStoredHeight() const { return int32_t(mStoredHeight); }
    int32_t GetType() const { return mType; }
    uint32_t GetTextureDataFormats() const { return uint32_t(mTextureDataFormats.mFlags); }
    int32_t GetExactAlphaMode() const { return mExactAlphaMode; }
    const Vector2& GetUVOffset() const { return mUVOffset; }
    const Vector2& GetUVScale() const { return mUVScale; }
    float GetHDRLightmapScale() const { return mHDRLightmapScale; }
    const K3SamplerStateBlock& GetSamplerState() const { return mSamplerState; }
    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }
    CallbackList& GetReleaseCallbacks() { return mReleaseCallbacks; }

    // ---- Pixel copy and its queries (K3TexturePixels.cpp) ----
    // 32-bit texels row by row, top first (bytes blue, green, red, alpha). Loading leaves it empty,
    // as on the device; tools and tests fill it. False, the copy emptied, when the count is not
    // width x height.
    bool SetPixelCopy(uint32_t width, uint32_t height, std::vector<uint32_t> texels);
    uint32_t GetPixelCopyWidth() const { return mPixelWidth; }
    uint32_t GetPixelCopyHeight() const { return mPixelHeight; }
    // The texel at column x, row y (top row 0); 0 outside the copy.
    uint32_t GetPixelCopyTexel(uint32_t x, uint32_t y) const {
        return x < mPixelWidth && y < mPixelHeight ? mPixels[size_t(y) * mPixelWidth + x] : 0;
    }
    // The texel at (u, v) across the copy (0 to 1), or 0: outside, an empty copy, a non-finite value.
    uint32_t GetTexel(float u, float v) const;
    // Samples where both textures, stretched over their rectangles, are opaque (alpha byte not 0);
    // fixed-point stepping inside the overlap. 0 for empty copies, rectangles apart, and
    // non-positive or non-finite sizes or non-finite positions.
    static int32_t CountOverlap(const K3Texture& a, const Vector2& positionA, const Vector2& sizeA, const K3Texture& b,
                                const Vector2& positionB, const Vector2& sizeB);
    // Opaque texels of B landing on opaque texels of A, B placed at `position` in A's texels and
    // scaled by `scale` A texels per B texel; 0 for a non-positive or non-finite scale.
    static int32_t CountOverlapScaled(const K3Texture& a, const K3Texture& b, const Vector2& position, float scale);

    // ---- Reflection (K3Texture_Meta.cpp) ----
    // eMetaOpSerialize. Reading: members, the legacy block, the TPL section, the platform section
    // (u32 S, a 52-byte header, the levels); a read past the data or a bad count fails with the
    // stream's error flag. Nested textures are not read (a console line). Writing: members, a legacy
    // count 0, and with the platform bit an empty section (u32 0).
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

private:
    friend struct K3TextureMeta;
    friend class K3TextureFileWriter;

    // What copies share. Nested textures are owned by it; names are the generated ones only.
    struct Shared {
        int32_t mOwners = 1;
        uint32_t mGLTexture = 0;
        uint32_t mGLAuxTexture = 0;
        uint32_t mGLBuffer = 0;
        K3Texture* mpEmbeddedA = nullptr;
        K3Texture* mpEmbeddedB = nullptr;
        std::map<float, K3Texture*> mDetail;
    };

    // A new owned GL name, bound to GL_TEXTURE_2D.
    void GenerateAndBind();
    // The record, made when absent.
    Shared& GetShared();
    // Drops this owner; the last one deletes the names and nested textures.
    void DropShared();

    // Run-time device state.
    uint32_t mGLTexture = 0;
    uint32_t mGLAuxTexture = 0;
    uint32_t mGLBuffer = 0;
    Shared* mpShared = nullptr;
    std::vector<uint32_t> mPixels; // the pixel copy; empty unless filled
    uint32_t mPixelWidth = 0;
    uint32_t mPixelHeight = 0;
    CallbackList mReleaseCallbacks;
    uint32_t mStoredWidth = 0;
    uint32_t mStoredHeight = 0;
    HandleObjectInfo* mpHandleInfo = nullptr;

    // Serialised members, in file order.
    K3SamplerStateBlock mSamplerState;
    String mName;
    String mImportName;
    ToolProps mToolProps;
    bool mbHasTextureData = false;
    bool mbIsMipMapped = true;
    uint32_t mNumMipLevels = 0;
    int32_t mD3DFormat = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    Flags mFlags;
    uint32_t mWiiForceWidth = 0;
    uint32_t mWiiForceHeight = 0;
    bool mbWiiForceUncompressed = false;
    int32_t mType = eTypeLoaded;
    Flags mTextureDataFormats{int32_t(eTxDataDevice)};
    int32_t mTplTexutreDataSize = 0;
    int32_t mTplAlphaDataSize = 0;
    int32_t mJPEGTextureDataSize = 0;
    float mHDRLightmapScale = 0.0f;
    int32_t mAlphaMode = -1;
    int32_t mExactAlphaMode = 0;
    int32_t mColorMode = -1;
    int32_t mWiiTextureFormat = 0;
    bool mbEncrypted = false;
    float mDetailMapBrightness = 0.0f;
    uint32_t mNormalMapFmt = 0;
    Vector2 mUVOffset;
    Vector2 mUVScale{1.0f, 1.0f};       // multiplies the mesh's coordinates: 1 leaves them as they are
    bool mbForcePreviewRebuild = false; // run time only, never in a file
};

// The description the render folder gives "K3Texture" (SetExternalTypeGetter): extension "d3dtx",
// the member table and the texture operations.
TypeDescription* GetK3TextureDescription();

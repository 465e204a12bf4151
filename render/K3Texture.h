#pragma once
// The texture resource ("d3dtx"): a 2D GL texture with its sampler settings, names and the members
// its files carry. A texture is made without device data; reading a file (K3Texture_Meta.cpp) or one
// of the Create / Capture / Attach routines gives it a GL texture; ReleaseTextureData returns it to
// the empty state and the object can be filled again. Main thread only, GL context current.
//
// Ownership of the GL name: a texture owns the name it generated. A name taken from the view
// (AttachBackBuffer) or shared by a copy is not owned: release zeroes it and never deletes it.
#include "core/Callbacks/CallbackList.h"
#include "core/Flags.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector2.h"
#include "meta/RegisteredTypes.h"
#include "render/K3RenderResource.h"
#include "render/K3SamplerStateBlock.h"
#include "resource/ToolProps.h"

#include <cstdint>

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
        eTxDataEmbeddedA = 0x8, // nested textures (not read on this platform)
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
    // Members and names are copied; the GL names are shared, not owned (see above); release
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
    // The back buffer as GL_RGB, format 20, the first row read becoming the last row of the data.
    // False, the texture empty, without a back buffer.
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
    K3Texture* GetAttachedTexture() const { return mpEmbeddedB; }

    // ---- Facts ----
    uint32_t GetGLTexture() const { return mGLTexture; }
    bool OwnsGLTexture() const { return mbOwnsGLTexture; }
    bool HasTextureData() const { return mbHasTextureData; }
    bool IsMipMapped() const { return mbIsMipMapped; }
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
    const K3SamplerStateBlock& GetSamplerState() const { return mSamplerState; }
    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }
    CallbackList& GetReleaseCallbacks() { return mReleaseCallbacks; }

    // ---- Reflection (K3Texture_Meta.cpp) ----
    // Operation 20. Reading: members, the legacy block, the TPL section, the platform section
    // (u32 S, a 52-byte header, the levels); a read past the data or a bad count fails with the
    // stream's error flag. Nested textures are not read (a console line). Writing: members, a legacy
    // count 0, and with the platform bit an empty section (u32 0).
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

private:
    friend struct K3TextureMeta;
    friend class K3TextureFileWriter;

    // A new owned GL name, bound to GL_TEXTURE_2D.
    void GenerateAndBind();
    void DeleteOwnedNames();

    // Run-time device state.
    uint32_t mGLTexture = 0;
    uint32_t mGLAuxTexture = 0;
    uint32_t mGLBuffer = 0;
    bool mbOwnsGLTexture = true;
    CallbackList mReleaseCallbacks;
    K3Texture* mpEmbeddedA = nullptr; // owned; never filled by reading on this platform
    K3Texture* mpEmbeddedB = nullptr;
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
    Vector2 mUVScale;
    bool mbForcePreviewRebuild = false; // run time only, never in a file
};

// The description the render folder gives "K3Texture" (SetExternalTypeGetter): extension "d3dtx",
// the member table and the texture operations.
TypeDescription* GetK3TextureDescription();

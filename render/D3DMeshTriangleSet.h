/*
 * Holds the values of one draw batch and answers the effect code's questions about them through
 * overrides of ShaderParams. The getters work straight from the public fields with no cached
 * state, so a changed field shows in the next call. A new set takes its values from the defaults
 * here and the constructor; the mesh reader then fills the registered fields through the type
 * description and checks texture, palette and index ranges against the mesh. A field added here is
 * not stored until the description registers it too.
 */
#pragma once
// One draw batch of a mesh ("D3DMesh::TriangleSet"): a range of the mesh's index buffer, its
// bounds, the reference it uses in each of the eleven texture slots (-1: none) and its material,
// which the effect code reads through ShaderParams. Members are declared in file order; every one
// is serialised by the default member serialiser. The pivot point is kept at run time only.
#include "core/BoundingBox.h"
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/SArray.h"
#include "core/Sphere.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"
#include "render/MeshTextureSlot.h"
#include "render/ShaderParams.h"

#include <cstdint>

class D3DMeshTriangleSet : public ShaderParams {
public:
    static constexpr int32_t kTextureSlotCount = eMeshTextureSlotCount;

    // These bits are stored in files as part of mFlags, so renumbering one changes what existing
    // meshes mean.
    enum : uint32_t {
        eFlagSelected = 0x1,
        eFlagToonRendering = 0x2,
        eFlagToonEnvLighting = 0x4,
        eFlagVertexAnimation = 0x8,
        eFlagDoubleSided = 0x10,
        eFlagBumpAsNormalMap = 0x20,
        eFlagDetailBumpAsNormalMap = 0x40,
        eFlagReceiveShadows = 0x80,
        eFlagCastShadows = 0x100,
        eFlagSelfIlluminated = 0x200,
        eFlagVertexAlpha = 0x400,
        eFlagCameraFacing = 0x800,
        eFlagHasLocalTransform = 0x1000,
        eFlagOverride3DAlpha = 0x2000,
        eFlagUVScreenSpaceZoom = 0x4000,
        eFlagEnvLightUseSphericalNormal = 0x8000,
        // Bits the files store without a name: the set draws its own vertex colours; the detail map
        // takes part in toon shading.
        eFlagVertexColor = 0x20000,
        eFlagToonDetail = 0x80000,
    };
    // The stored number runs against the shade count: values 0 to 5 stand for 7 minus the value,
    // so 0 is seven shades and 5 is two. Value 6 takes the shades from a texture instead.
    enum ToonShades : int32_t {
        kNumToonShades7 = 0,
        kNumToonShades6 = 1,
        kNumToonShades5 = 2,
        kNumToonShades4 = 3,
        kNumToonShades3 = 4,
        kNumToonShades2 = 5,
        kNumToonShadesUseTexture = 6,
    };
    enum UVGenMode : int32_t {
        eUVGENDefault = 0,
        eUVGENPositionCameraSpace = 1,
    };

    D3DMeshTriangleSet();
    // A copy keeps the texture, palette and index positions as plain numbers, so they fit only a
    // mesh with the same lists and index buffer.
    D3DMeshTriangleSet(const D3DMeshTriangleSet&) = default;
    D3DMeshTriangleSet& operator=(const D3DMeshTriangleSet&) = default;
    ~D3DMeshTriangleSet() override = default;

    // ShaderParams
    float GetBumpHeight() const override { return mfBumpHeight; }
    float GetDetailBumpHeight() const override { return mfDetailBumpHeight; }
    float GetEccentricity() const override { return mfEccentricity; }
    Color GetSpecularColor() const override { return mSpecularColor; }
    Color GetAmbientColor() const override { return mAmbientColor; }
    bool IsSelfIlluminated() const override { return mFlags.Test(eFlagSelfIlluminated); }
    // Index 0 is a valid texture, so the test is for zero or more; only a negative index means the
    // slot is empty.
    bool HasSecondTexture() const override { return mTxIndex[eMeshTextureLightMap] >= 0; }
    int32_t GetAlphaMode() const override { return mAlphaMode; }
    float GetReflectivity() const override { return mfReflectivity; }
    bool UsesSphericalEnvNormal() const override { return mFlags.Test(eFlagEnvLightUseSphericalNormal); }
    Vector3 GetEnvLightPivotPoint() const override { return mEnvLightPivotPoint; }
    bool HasSpecularMap() const override { return mTxIndex[eMeshTextureSpecular] >= 0; }
    float GetReceiveShadowIntensity() const override { return mReceiveShadowIntensity; }
    bool ReceivesShadows() const override { return mFlags.Test(eFlagReceiveShadows); }
    Color GetToonOutlineColor() const override { return mToonOutlineColor; }
    // The size is halved for x while y is a constant: the default 3.0 gives {1.5, 0.5}.
    Vector2 GetToonOutlineSize() const override { return Vector2{mToonOutlineSize * 0.5f, 0.5f}; }
    float GetToonMaxZConstOutlineSize() const override { return mToonMaxZConstOutlineSize; }
    float GetToonMinZConstOutlineSize() const override { return mToonMinZConstOutlineSize; }
    bool IsToonRendering() const override { return mFlags.Test(eFlagToonRendering); }
    float GetSubsurfaceScatteringRadius() const override { return mSubsurfaceScateringRadius; }
    float GetGlowIntensity() const override { return mGlowIntensity; }
    bool IsBumpAsNormalMap() const override { return mFlags.Test(eFlagBumpAsNormalMap); }
    float GetSpecularOnAlpha() const override { return mSpecularOnAlpha; }

    Flags mFlags;
    // -1 means no palette. Reading a mesh fails when this is below -1 or not less than the number
    // of bone palettes.
    int32_t mBonePaletteIndex = -1;
    int32_t mBoneMatrixIndex = -1;
    int32_t mMinVertIndex = 0;
    int32_t mMaxVertIndex = 0;
    // Counted in indices, not triangles. With a start of 6 and 4 primitives the set ends at 6 + 3
    // * 4 = 18, which may equal the index count but not pass it; a negative start is refused on
    // reading.
    int32_t mStartIndex = 0;
    // A count below 1 draws nothing, and the reader's range check skips such a set.
    int32_t mNumPrimitives = 0;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    // Each element indexes the texture list of its own slot, so the same number in two slots names
    // two different references.
    SArray<int32_t, kTextureSlotCount> mTxIndex;
    DCArray<unsigned short> mTriStrips;
    int32_t mNumTotalIndices = 0;
    float mfBumpHeight = 1.0f;
    float mfDetailBumpHeight = 1.0f;
    float mfEccentricity = 0.0f;
    Color mSpecularColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mToonOutlineColor{1.0f, 0.0f, 0.0f, 1.0f};
    float mToonOutlineSize = 3.0f;
    float mToonMaxZConstOutlineSize = 5.0f;
    float mToonMinZConstOutlineSize = 2.0f;
    float mGlowIntensity = 0.0f;
    float mReceiveShadowIntensity = -1.0f;
    int32_t mAlphaMode = 3; // RenderDevice::kBlendAlphaTest
    float mfReflectivity = 0.0f;
    // kNumToonShades4 is stored as 3; the field holds the enumerator's value, not the number of
    // shades.
    int32_t mToonNumShades = kNumToonShades4;
    int32_t mUVGenMode = eUVGENDefault;
    float mUVScreenSpaceScaling = 0.5f;
    float mSpecularOnAlpha = 0.0f;
    Symbol mToonSphericalNormalBoneName;
    int32_t mCameraFacingType = 0;
    Transform mLocalTransform;
    float mSubsurfaceScateringRadius = 0.0f;
    Color mDiffuseColor{1.0f, 1.0f, 1.0f, 1.0f};

    // Absent from the type description, so reading a set leaves it unchanged; it has to be set
    // before GetEnvLightPivotPoint is of use.
    Vector3 mEnvLightPivotPoint;
};

QV_TYPE_NAME(D3DMeshTriangleSet, "D3DMesh::TriangleSet");
QV_DECLARE_TYPE_DESCRIPTION(D3DMeshTriangleSet);

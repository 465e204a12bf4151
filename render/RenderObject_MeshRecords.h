#pragma once
// The records a mesh render object keeps: one texture instance per texture name and kind, one mesh
// instance per mesh, one triangle-set instance per triangle set and one vertex-animation instance
// per vertex animation. The render object (RenderObject_Mesh.h) owns them all.
//
// Ownership: a mesh instance holds its mesh handle, locks on two property sets and its arrays; the
// vertex buffers and vertex arrays it points at are made and deleted by the render object
// (ReleaseMeshInstance), so a copy shares those pointers and never frees them. A texture instance
// owns its animated-value record and watches at most one texture; callbacks bound to either kind of
// instance hold its address, so the arrays holding them are never grown while callbacks exist.
#include "animation/AnimationMixer.h"
#include "core/BoundingBox.h"
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/Sphere.h"
#include "core/Symbol.h"
#include "core/Vector3.h"
#include "meta/PropertySet.h"
#include "render/BlendMode.h"
#include "render/K3EffectMaterialInterface.h"
#include "render/K3EffectMeshInterfaces.h"
#include "render/K3EffectTexturesInterface.h"
#include "render/K3RenderStateBlock.h"
#include "render/MeshTextureSlot.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleLock.h"

#include <cstdint>

class D3DMesh;
class K3EffectBinary;
class K3MovieTextureSource;
class K3Texture;
class K3VertexArray;
class K3VertexBuffer;
class RenderObject_Mesh;
class Skeleton;

// The mixers animating one texture instance, one slot per animated field; all empty when made.
struct RenderObjectMeshTextureAnimatedValues {
    enum Slot : int32_t {
        eMoveU,
        eMoveV,
        eScaleU,
        eScaleV,
        eScaleOriginU,
        eScaleOriginV,
        eShearU,
        eShearV,
        eShearOriginU,
        eShearOriginV,
        eRotate,
        eRotateOriginU,
        eRotateOriginV,
        eTextureName, // a String value
        eVisibility,  // a bool value
        kSlotCount,
    };
    static constexpr int32_t kFloatSlotCount = eTextureName;

    RenderObjectMeshTextureAnimatedValues() = default;
    RenderObjectMeshTextureAnimatedValues(const RenderObjectMeshTextureAnimatedValues&) = delete;
    RenderObjectMeshTextureAnimatedValues& operator=(const RenderObjectMeshTextureAnimatedValues&) = delete;
    // Releases the slots first to last.
    ~RenderObjectMeshTextureAnimatedValues();

    Ptr<AnimationMixerBase> mpMixers[kSlotCount];
};

// One texture name of the object in one kind, shared by every triangle set of every mesh that uses
// it. A copy takes the values but neither the animated values nor the watched texture; a move takes
// the animated values and lets the watched texture go (it is watched again on demand).
class RenderObjectMeshTextureInstance {
public:
    RenderObjectMeshTextureInstance() = default;
    RenderObjectMeshTextureInstance(const RenderObjectMeshTextureInstance& other);
    RenderObjectMeshTextureInstance(RenderObjectMeshTextureInstance&& other) noexcept;
    RenderObjectMeshTextureInstance& operator=(const RenderObjectMeshTextureInstance& other);
    RenderObjectMeshTextureInstance& operator=(RenderObjectMeshTextureInstance&& other) noexcept;
    // Stops watching and frees the animated values.
    ~RenderObjectMeshTextureInstance();

    // The handle when its texture is present (marked overridden), else the own texture; then SetTexture.
    void SetOverrideTexture(const Handle<K3Texture>& texture);
    // Nothing when equal to the current texture; else the watched texture is let go, the handle
    // taken and the owner gets the textures, lights and render-state bits.
    void SetTexture(const Handle<K3Texture>& texture);
    // A script's choice: it also marks the instance overridden, so the override maps leave it.
    void SetHidden(bool hidden);
    void SetRenderScale(const Vector3& scale);
    // The source is told when this instance goes away (OnMovieTargetReleased).
    void SetMovieSource(K3MovieTextureSource* source);
    // The current texture object, watched for its release; null when there is none.
    K3Texture* GetTextureObject();
    void OnTextureReleased(K3Texture* texture);
    // Takes every property callback bound to the instance off the owner's agent, stops watching
    // and forgets the owner.
    void Detach();

    // Key setters (the key's suffix in the comment).
    template <float RenderObjectMeshTextureInstance::*Field, uint32_t Dirty>
    void SetChangedFloat(float value);                // "Alpha", the UV keys, "Alpha Ref", "Glow Intensity", ...
    void SetBlendModeKey(BlendMode mode);             // "Alpha Mode"
    void SetLightColorDiffuseKey(const Color& color); // "Light Color Diffuse"
    void SetVisibleKey(bool visible);                 // "Visible"
    void SetTextureKey(const Handle<K3Texture>& texture) { SetOverrideTexture(texture); } // "Texture"

    Handle<K3Texture> mhOwnTexture;
    Symbol mName;    // resource name with extension
    Symbol mKeyName; // resource name without extension: the stem of the instance's keys
    Symbol mLightGroupName{"default"};
    int32_t mLightGroupInstanceIndex = -1;
    bool mbHidden = false;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    float mMaxObjAreaPerUVArea = 0.0f;
    bool mbHasLightmap = false;
    bool mbHasNonLightmap = false;
    bool mbFullWeightKeyLight = false; // D3DMeshTexture::eFlagFullWeightKeyLight of its records
    bool mbHasSpecular = false;
    bool mbOverridden = false;
    Vector3 mRenderScale{1.0f, 1.0f, 1.0f};
    BlendMode mBlendMode{};
    float mMoveU = 0.0f, mMoveV = 0.0f;
    float mScaleU = 1.0f, mScaleV = 1.0f;
    float mScaleOriginU = 0.0f, mScaleOriginV = 0.0f;
    float mShearU = 0.0f, mShearV = 0.0f;
    float mShearOriginU = 0.0f, mShearOriginV = 0.0f;
    float mRotate = 0.0f;
    float mRotateOriginU = 0.0f, mRotateOriginV = 0.0f;
    float mAlpha = 1.0f;
    float mAlphaRef = -1.0f;
    float mGlowIntensity = -1.0f;
    float mBumpScale = 1.0f;
    float mLightIntensityDiffuse = 1.0f, mLightIntensitySpecular = 1.0f, mLightIntensity = 1.0f;
    Color mLightColorDiffuse{1.0f, 1.0f, 1.0f, 1.0f};
    RenderObjectMeshTextureAnimatedValues* mpAnimatedValues = nullptr;
    RenderObject_Mesh* mpOwner = nullptr;
    Handle<K3Texture> mhTexture;
    K3Texture* mpWatchedTexture = nullptr;
    K3MovieTextureSource* mpMovieSource = nullptr;

private:
    void CopyValues(const RenderObjectMeshTextureInstance& other);
    void StopWatching();
    void ReleaseMovieSource();
    void AddOwnerDirty(uint32_t bits);
};

// The persistent draw state of one triangle set, filled by the drawing code: the pre-pass effect
// in the first and third handle, the set's own effect in the second and fourth, the feature bits
// the effects were chosen with, the three parameter blocks and the render states. A copy shares
// the handles' records.
struct RenderObjectMeshTriangleSetInstance {
    // The effect handle each submission draws with.
    enum EffectSlot : int32_t {
        eEffectDepthOnly = 0,    // the pre-pass effect, for the depth-only list
        eEffectOpaque = 1,       // the set's own effect, for the opaque list
        eEffectAlphaPrepass = 2, // the pre-pass effect, for blended sets' depth pre-pass
        eEffectTransparent = 3,  // the set's own effect, for the transparent list
        kEffectSlotCount = 4,
    };

    Handle<K3EffectBinary> mhEffects[kEffectSlotCount];
    int32_t mEffectFeatures = 0;
    K3EffectTexturesInterface mTexturesParams;
    K3EffectMaterialInterface mMaterialParams;
    K3EffectLightsInterface mLightsParams;
    K3RenderStateBlock mRenderStates; // a copy of the device's default block
    int32_t mBoneMatrixSetIndex = -1;
    int32_t mLightGroupInstanceIndex = -1;
    uint32_t mDirtyBits = 31; // the object's dirty bits still to rebuild here
};

// The mixers of one vertex animation's positions and normals (either may be empty). Copies share
// the mixers by count.
struct RenderObjectMeshVertexAnimationInstance {
    Ptr<AnimationMixerBase> mpPositionMixer;
    Ptr<AnimationMixerBase> mpNormalMixer;
};

// One mesh of the object. The defaulted copy follows the record rules: handles share their records
// (+1), the property-set locks lock again (+1), arrays get their own storage, the buffer and
// vertex-array pointers are shared.
struct RenderObjectMeshInstance {
    static constexpr int32_t kTextureKindCount = eMeshTextureSlotCount;

    // Key "<mesh name> - Visible".
    void SetVisible(bool visible) { mbVisible = visible; }
    // The mesh's device data went away: the vertex arrays go and are made again before the next draw.
    void OnMeshDataChanged(D3DMesh* mesh);

    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    Handle<D3DMesh> mhD3DMesh;
    HandleLock<PropertySet> mhSceneProperties; // the agent's scene-runtime set while built
    HandleLock<PropertySet> mhMeshProperties;  // the mesh's material set while built; a parent of the above
    // Per kind: for each texture record of the mesh, its texture instance in that kind's array.
    DCArray<int> mTextureMap[kTextureKindCount];
    DCArray<RenderObjectMeshTriangleSetInstance> mTriangleSets;
    DCArray<RenderObjectMeshVertexAnimationInstance> mVertexAnimationInstances;
    DCArray<DCArray<int>> mBonePaletteMap;              // per palette, per entry: node of the driving skeleton
    DCArray<int> mBoneMap;                              // per mesh bone: node of the driving skeleton
    HandleBase mhSkeleton;                              // the skeleton the two maps were made for
    const Skeleton* mpBoundSkeleton = nullptr;          // the same, while skeletons are not resources
    K3VertexBuffer* mSkinnedVertexBuffer = nullptr;     // CPU deformation (skinning or outline)
    K3VertexBuffer* mSoftwareLitVertexBuffer = nullptr; // CPU vertex lighting
    K3VertexArray* mVertexArray = nullptr;
    K3VertexArray* mVertexArrayExtra = nullptr; // default colours (meshes with zero vertex alpha)
    K3VertexArray* mVertexArrayLit = nullptr;   // with the software-lit colours
    int64_t mLastSkinningFrame = -1;
    bool mbPositionsAnimated = false; // a position sample was blended in this frame
    bool mbNormalsAnimated = false;
    bool mbVertexArraysDirty = true;
    bool mbDeformable = false;
    bool mbTriangleSetSkinning = false;
    bool mbBuilt = false;
    bool mbVisible = true;
};

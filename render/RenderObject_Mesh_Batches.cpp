// One triangle set of one mesh instance is one batch: DrawTriangleSet culls it, refills the parts of
// its persistent draw state (material, textures, lights, render state, effects) whose dirty bits are
// set, builds the keys and draw ranges and adds copies of the batch's instance to the depth-only,
// pre-pass, opaque or transparent list.
//
// Every index read from the mesh file (texture references, palettes, bones, ranges) is checked
// against the run-time arrays it indexes; a bad one counts as absent.
#include "render/RenderObject_Mesh.h"

#include "animation/SkeletonInstance.h"
#include "core/ConsoleGuards.h"
#include "core/LinearHeap.h"
#include "core/Matrix4.h"
#include "core/Vector2.h"
#include "render/D3DMesh.h"
#include "render/EffectManager.h"
#include "render/K3EffectBinary.h"
#include "render/K3EffectMatricesInterface.h"
#include "render/K3RenderInst.h"
#include "render/K3Texture.h"
#include "render/RenderDevice.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>

using Mesh = RenderObject_Mesh;

namespace {

constexpr uint16_t kModeTriangles = 4;     // GL_TRIANGLES
constexpr uint16_t kModeTriangleStrip = 5; // GL_TRIANGLE_STRIP

using State = K3RenderStateBlock;

// Goes through GetTextureObject, so the instance also watches the texture for its release. A
// missing instance and a missing texture both give null.
K3Texture* TextureOf(Mesh::TextureInstance* instance) { return instance ? instance->GetTextureObject() : nullptr; }

// The UV transform of a texture instance over its texture's own offset and scale (when it has one).
K3TextureTransformParams UVTransform(const Mesh::TextureInstance& ti, const K3Texture* texture,
                                     const Vector2& meshScale) {
    K3TextureTransformParams p;
    // Offsets add up while scales multiply. An instance scale of 2 on a mesh scale of 0.5 and a
    // texture scale of 3 gives 2 * 0.5 * 3 = 3. Without a texture its share is neutral: 0 for the
    // offset and 1 for the scale.
    p.mMoveU = ti.mMoveU + (texture ? texture->GetUVOffset().x : 0.0f);
    p.mMoveV = ti.mMoveV + (texture ? texture->GetUVOffset().y : 0.0f);
    p.mScaleU = ti.mScaleU * meshScale.x * (texture ? texture->GetUVScale().x : 1.0f);
    p.mScaleV = ti.mScaleV * meshScale.y * (texture ? texture->GetUVScale().y : 1.0f);
    // The origins, shear and rotation come from the instance alone, since neither the mesh scale
    // nor the texture contributes to them.
    p.mScaleOriginU = ti.mScaleOriginU;
    p.mScaleOriginV = ti.mScaleOriginV;
    p.mShearU = ti.mShearU;
    p.mShearV = ti.mShearV;
    p.mShearOriginU = ti.mShearOriginU;
    p.mShearOriginV = ti.mShearOriginV;
    p.mRotationDegrees = ti.mRotate;
    p.mRotationOriginU = ti.mRotateOriginU;
    p.mRotationOriginV = ti.mRotateOriginV;
    return p;
}

// Light maps and static shadow maps use this pair instead of UVTransform: only the texture's own
// offset and scale and the mesh's scale count, so the instance's animated UV fields have no effect
// on them.
Vector2 MapOffset(const K3Texture* texture) { return texture ? texture->GetUVOffset() : Vector2{0.0f, 0.0f}; }
Vector2 MapScale(const K3Texture* texture, const Vector2& meshScale) {
    return texture ? Vector2{meshScale.x * texture->GetUVScale().x, meshScale.y * texture->GetUVScale().y} : meshScale;
}

Color Modulate(const Color& a, const Color& b) { return Color{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// The view-space depth in front of the camera of a world point.
float ViewDepth(Camera* camera, const Vector3& world) { return -camera->GetViewMatrix().TransformPoint(world).z; }

// A file value as a range field: false when it does not fit 16 bits.
bool FitsRange(int32_t value) { return value >= 0 && value <= 0xFFFF; }

} // namespace

// Resolves a texture in two steps: the set names a texture record of the mesh for this kind, and
// the instance's map turns that record into an index into the object's shared array. A bad index
// at either step gives null, which callers treat as the set having no such texture. The pointer
// goes into the array, so it must not be kept across a change of the array's size.
Mesh::TextureInstance* Mesh::FindSetTexture(MeshInstance& instance, const D3DMeshTriangleSet& set,
                                            MeshTextureSlot kind) {
    const int32_t record = set.mTxIndex[kind];
    const DCArray<int>& map = instance.mTextureMap[kind];
    if (record < 0 || record >= map.GetSize())
        return nullptr;
    const int32_t index = map[record];
    DCArray<TextureInstance>& instances = mTextureInstances[kind];
    return index >= 0 && index < instances.GetSize() ? &instances[index] : nullptr;
}

// Turns a reference from 0 to 1 into the byte that the render state holds, rounding down: 0.5 *
// 255 = 127.5 gives 127. Values of 1 or more, infinity included, are settled before the cast,
// which would be undefined for them.
uint32_t Mesh::AlphaRefToByte(float reference) {
    if (!(reference > 0.0f)) // negative, zero and NaN
        return 0;
    if (reference >= 1.0f)
        return 255;
    return std::min(uint32_t(reference * 255.0f), 255u);
}

// The sort class of an opaque batch. SubmitBatch comes here only with unblended batches, whose
// mode is normal or alpha test, so from there the answer is 3 or 2.
int32_t Mesh::OpaquePassClass(int32_t drawMode) {
    if (drawMode == BlendMode::eNormal)
        return 3;
    if (drawMode == BlendMode::eAlphaTest || drawMode == BlendMode::eInvAlphaTest)
        return 2;
    return 1;
}

// The copy lives on the frame heap, so callers do not delete it and must not keep it beyond the
// frame. Null means that the heap has no room.
K3RenderInst* Mesh::CloneRenderInst(const K3RenderInst& renderInst, int32_t alignment) {
    void* memory = RenderDevice::GetFrameHeap().Alloc(int32_t(sizeof(K3RenderInst)), alignment);
    return memory ? new (memory) K3RenderInst(renderInst) : nullptr;
}

// Picks the variant of the slot's effect that matches the interface keys of the batch. Null comes
// back for a bad slot or when the handle has no effect binary.
K3Effect* Mesh::GetEffect(TriangleSetInstance& setInstance, int32_t slot, uint32_t variance) {
    if (slot < 0 || slot >= TriangleSetInstance::kEffectSlotCount)
        return nullptr;
    K3EffectBinary* binary = setInstance.mhEffects[slot].Get(); // loads on demand and stamps the record
    return binary ? binary->GetEffect(variance) : nullptr;
}

// ---- Effects -------------------------------------------------------------------------------------------

void Mesh::ChooseEffects(MeshInstance& instance, D3DMesh& mesh, Scene* scene, const D3DMeshTriangleSet& set,
                         TriangleSetInstance& setInstance) {
    // A texture counts as present when its instance is found, even if no texture object is loaded
    // for it, so the choice of effect does not change with loading.
    auto has = [this, &instance, &set](MeshTextureSlot kind) { return FindSetTexture(instance, set, kind) != nullptr; };
    int32_t type = kEffectTypeNormalMap3Lights;
    // The toon types win over the screen-space type. The environment variant needs both the shade
    // count that stands for a texture ramp and the environment-lighting flag; either one alone
    // gives the plain toon type.
    if (set.mFlags.Test(D3DMeshTriangleSet::eFlagToonRendering) || has(eMeshTextureToonRamp))
        type = set.mToonNumShades == D3DMeshTriangleSet::kNumToonShadesUseTexture &&
                       set.mFlags.Test(D3DMeshTriangleSet::eFlagToonEnvLighting)
                   ? kEffectTypeNPRenderingEnv
                   : kEffectTypeNPRendering;
    else if (set.mUVGenMode == D3DMeshTriangleSet::eUVGENPositionCameraSpace)
        type = kEffectTypeFXScreenSpaceUV;

    uint32_t f = 0;
    // A static shadow map matters only together with a light map. On its own it sets no feature.
    if (has(eMeshTextureLightMap)) {
        f |= eEffectFeatureLighting;
        if (has(eMeshTextureStaticShadowMap))
            f |= eEffectFeatureShadow;
    }
    // Vertex colours: the set's own, or the baked lights of the CPU vertex lighting.
    if (set.mFlags.Test(D3DMeshTriangleSet::eFlagVertexColor) || (mbSoftwareLit && instance.mSoftwareLitVertexBuffer))
        f |= eEffectFeatureVertexColor;
    // This bit is what DrawTriangleSet later reads to decide on GPU skinning. Sets that each
    // follow one bone are left out because their bone goes into the matrices, as are meshes that
    // carry skinning data of their own.
    if (instance.mbDeformable && !mesh.mFlags.Test(D3DMesh::eHasTriangleSetSkinning) && mesh.mSkinningData.IsEmpty())
        f |= eEffectFeatureSkinning;
    if (has(eMeshTextureBump))
        f |= eEffectFeatureBump;
    if (set.mfReflectivity > 0.01f && has(eMeshTextureReflection))
        f |= eEffectFeatureEnv;
    // Subsurface scattering needs a bump map and gives way to a light map. It also shuts out the
    // detail bump feature below.
    const bool sss = set.mSubsurfaceScateringRadius > 0.000001f && has(eMeshTextureBump) && !has(eMeshTextureLightMap);
    if (sss)
        f |= eEffectFeatureSSS;
    if (has(eMeshTextureDetail)) {
        f |= eEffectFeatureDetail;
        if (has(eMeshTextureBump) && has(eMeshTextureDetailBump) && !sss)
            f |= eEffectFeatureDetailBump;
        if (set.mFlags.Test(D3DMeshTriangleSet::eFlagToonDetail))
            f |= eEffectFeatureToonDetail;
    }
    if (set.mToonOutlineSize > 0.0f)
        f |= eEffectFeatureOutline;
    if (set.mfReflectivity > 0.01f && has(eMeshTextureSpecular))
        f |= eEffectFeatureSCM;
    // Tone mapping sets two features, colour correction and tone. A colour effect of the scene
    // sets only the first, and only when this object takes part in it.
    const bool tonemap = scene && scene->mbFXTonemapActive;
    if (tonemap || (mbFXColorActive && scene && scene->HasColorEffect()))
        f |= eEffectFeatureColorCorrect;
    if (tonemap)
        f |= eEffectFeatureTone;

    const Handle<K3EffectBinary> main = EffectManager::GetEffectBinary(type, f);
    // Alpha-tested sets need a pre-pass effect that tests alpha too, or the cut-out parts of the
    // surface would write depth and hide what lies behind them.
    const int32_t alphaMode = set.mAlphaMode;
    const bool alphaTested = alphaMode == BlendMode::eAlphaAlphaTest || alphaMode == BlendMode::eAlphaTest ||
                             alphaMode == BlendMode::eInvAlphaTest;
    const Handle<K3EffectBinary> pre =
        EffectManager::GetEffectBinary(alphaTested ? kEffectTypeScenePreZAlphaTest : kEffectTypeScenePreZ, f);
    // Kept with the handles because SubmitBatch copies the features into every batch, including
    // those of later frames in which no effect is chosen.
    setInstance.mEffectFeatures = int32_t(f);
    // Two effects fill four slots, so each submission can name its own slot without knowing which
    // of them share an effect.
    setInstance.mhEffects[TriangleSetInstance::eEffectDepthOnly] = pre;
    setInstance.mhEffects[TriangleSetInstance::eEffectOpaque] = main;
    setInstance.mhEffects[TriangleSetInstance::eEffectAlphaPrepass] = pre;
    setInstance.mhEffects[TriangleSetInstance::eEffectTransparent] = main;
    // The handles are reused from now on. A change to anything tested above takes effect only once
    // kDirtyEffect is set again.
    setInstance.mDirtyBits &= ~kDirtyEffect;
}

// ---- Geometry ------------------------------------------------------------------------------------------

void Mesh::SetupGeometry(K3RenderInst& renderInst, MeshInstance& instance, D3DMesh& mesh,
                         const D3DMeshTriangleSet& set) {
    // The first match wins: software-lit colours, then the default-colour array for meshes with
    // zero vertex alpha drawn with constant alpha, then the plain array. Each special case also
    // tests its pointer, so an array not yet made falls through to the next choice.
    if (mbSoftwareLit && instance.mSoftwareLitVertexBuffer && instance.mVertexArrayLit)
        renderInst.mpVertexArray = instance.mVertexArrayLit;
    else if (mesh.mFlags.Test(D3DMesh::eHasZeroVertexAlpha) && mbConstantAlpha && instance.mVertexArrayExtra)
        renderInst.mpVertexArray = instance.mVertexArrayExtra;
    else
        renderInst.mpVertexArray = instance.mVertexArray;
    // The vertex range is clamped to 16 bits, whereas a draw range that does not fit is left out
    // altogether, since a shortened start index would draw other triangles.
    renderInst.SetRangeInfo(uint16_t(std::clamp(set.mMinVertIndex, 0, 0xFFFF)),
                            uint16_t(std::clamp(set.mMaxVertIndex, 0, 0xFFFF)));
    if (set.mNumPrimitives >= 1 && FitsRange(set.mStartIndex) && FitsRange(set.mNumPrimitives))
        RenderInstHeap::NewDrawRange(&renderInst, kModeTriangles, uint16_t(set.mStartIndex),
                                     uint16_t(set.mNumPrimitives));
    // Strips: a range of fewer than three indices has no triangle (as an unsigned count it would
    // wrap to about 65,000) and is skipped.
    const DCArray<unsigned short>& strips = set.mTriStrips;
    // Neighbouring entries bound one strip, and n indices make n - 2 triangles. Entries 0, 10 and
    // 14 give a strip of 8 triangles starting at 0 and one of 2 starting at 10. A list with a
    // single entry draws nothing.
    for (int32_t i = 0; i + 1 < strips.GetSize(); ++i) {
        const int32_t count = int32_t(strips[i + 1]) - int32_t(strips[i]) - 2;
        if (count > 0)
            RenderInstHeap::NewDrawRange(&renderInst, kModeTriangleStrip, strips[i], uint16_t(count));
    }
}

// ---- One batch -----------------------------------------------------------------------------------------

// What DrawTriangleSet works out about one batch before it fills the batch's blocks.
struct RenderObject_Mesh::BatchValues {
    // A raw copy of the set's flags, so that the later steps can test bits without going back to
    // the set.
    uint32_t mSetFlags = 0;
    bool mbSetFacing = false;   // the set faces the camera itself
    bool mbSetLocal = false;    // the set has a local transform
    bool mbSetSkinning = false; // each set follows one bone
    bool mbToon = false;
    int32_t mBone = 0;       // the set's bone (set skinning)
    // Kept apart from mSetTransform because the lights take both, and the sort depth is measured
    // from this one.
    Transform mPlaced;       // the agent, then the set's bone: the set without its local transform
    Transform mSetTransform; // the set with its local transform
    // Null when the set has no diffuse texture. The values below then keep the set's or the
    // object's own settings.
    TextureInstance* mpDiffuse = nullptr;
    Vector3 mRenderScale{1.0f, 1.0f, 1.0f};
    float mGlow = 0.0f;
    float mAlphaRef = 0.0f;
    float mAlpha = 1.0f;
    float mDiffuseIntensity = 1.0f;
    float mSpecularIntensity = 1.0f;
    Color mLightColor;
    int32_t mLightGroup = -1;    // the light-group instance, or -1
    bool mbMirrored = false;     // the placed scale turns the triangles over
    // Comes from the sign of the combined scale and selects which winding RefillRenderState culls.
    float mConstantAlpha = 0.0f; // the alpha stream times its multiplier
    bool mbConstantAlphaInRange = false;
    // The mode after a possible demotion to normal. mbBlended is settled from the mode before it,
    // so a batch can be drawn with the normal preset and still belong to the transparent list.
    int32_t mDrawMode = BlendMode::eNormal;
    bool mbBlended = false;
    bool mbPrepass = false;
    bool mbDepthOnly = false;
    bool mbWantsAO = false;
    bool mbGpuSkinned = false;
    Scene* mpScene = nullptr;
};

// Takes one triangle set from culling to the draw lists. False means that the set was culled, is
// hidden, or found no room on the frame heap for its own matrices or skinning block. True does not
// promise a draw, because SubmitBatch adds copies only for the lists that the pass collects.
bool Mesh::DrawTriangleSet(const DrawFrame& frame, RenderContext& context, MeshInstance& instance, D3DMesh& mesh,
                           int32_t drawIndex, float depth, const D3DMeshTriangleSet& set,
                           TriangleSetInstance& setInstance) {
    BatchValues values;
    values.mSetFlags = uint32_t(set.mFlags.mFlags);
    values.mbSetFacing = (values.mSetFlags & D3DMeshTriangleSet::eFlagCameraFacing) != 0;
    values.mbSetLocal = (values.mSetFlags & D3DMeshTriangleSet::eFlagHasLocalTransform) != 0;
    values.mbSetSkinning = mesh.mFlags.Test(D3DMesh::eHasTriangleSetSkinning);
    values.mbToon = (values.mSetFlags & D3DMeshTriangleSet::eFlagToonRendering) != 0;
    // Culling comes first and uses only the flags read above. A culled set keeps its dirty bits,
    // so the changes it missed are picked up when it is next drawn.
    if (IsTriangleSetCulled(frame, mesh, set, values))
        return false;
    PlaceTriangleSet(frame, set, setInstance, values);
    if (!ReadDiffuseValues(instance, set, values))
        return false;
    DecideBlending(context, set, values);
    // Needs a skeleton for this frame and an effect chosen with the skinning feature. A set that
    // follows a single bone is moved through its matrices instead.
    values.mbGpuSkinned =
        !values.mbSetSkinning && frame.mpSkeleton && (setInstance.mEffectFeatures & eEffectFeatureSkinning);

    // Starts from the frame's template, which already carries the shared matrices. The steps below
    // replace only what differs for this set.
    K3RenderInst batch = *frame.mpTemplate;
    // Both steps allocate from the frame heap and run before the refills, so a failure leaves the
    // persistent state and its dirty bits untouched.
    if (!AttachOwnMatrices(frame, set, values, batch) || !AttachGpuSkinning(frame, instance, set, values, batch))
        return false;
    RefillLights(frame.mpCamera, instance, set, setInstance, values);
    RefillMaterial(frame.mpCamera, instance, set, setInstance, values);
    // The blocks outlive the frame, so textures are gathered again only after a change. The bit is
    // cleared only once the refill is done.
    if (setInstance.mDirtyBits & kDirtyTextures) {
        FillBatchTextures(instance, mesh, set, setInstance);
        setInstance.mDirtyBits &= ~kDirtyTextures;
    }
    RefillRenderState(setInstance, values);
    // Copied after the refill, so the batch sees the new state. The changes made for single lists
    // later go into copies and never reach the persistent block.
    batch.mState = setInstance.mRenderStates;
    if (setInstance.mDirtyBits & kDirtyEffect)
        ChooseEffects(instance, mesh, values.mpScene, set, setInstance);

    // The batch holds the addresses of the persistent blocks, not copies of them. The triangle-set
    // instance must therefore stay where it is, with its contents unchanged, until the lists have
    // been drawn.
    batch.mInterfaces[eInterfaceMaterial] = &setInstance.mMaterialParams;
    batch.mInterfaces[eInterfaceTextures] = &setInstance.mTexturesParams;
    // Without a light group the lights entry stays as the template had it.
    if (values.mLightGroup >= 0)
        batch.mInterfaces[eInterfaceLights] = &setInstance.mLightsParams;
    SubmitBatch(frame, context, instance, mesh, set, setInstance, values, batch, drawIndex, depth);
    return true;
}

// Rigid batches only: a set skinned or deformed moves outside its stored bounds.
bool Mesh::IsTriangleSetCulled(const DrawFrame& frame, const D3DMesh& mesh, const D3DMeshTriangleSet& set,
                               const BatchValues& values) const {
    // The mesh flag stands for deformation and the other test for sets that follow a bone. With
    // culling switched off for the object, nothing is rejected here.
    if (mesh.mFlags.Test(D3DMesh::eDeformable) || values.mbSetSkinning || !mbCulling)
        return false;
    Vector3 c = set.mBoundingSphere.mCenter;
    float r = set.mBoundingSphere.mRadius;
    // A set that turns toward the camera, or an object scaled up, cannot use the stored sphere as
    // it is. The test sphere is then centred on the origin, with the larger distance of the two
    // scaled box corners as its radius: corners (-1, 0, 0) and (3, 4, 0) at scale 1 give a radius
    // of 5.
    if (values.mbSetFacing || mbCameraFacing || mbScaledUp) {
        const Vector3 s = mAxisScale * mObjectScale;
        const Vector3& lo = set.mBoundingBox.mMin;
        const Vector3& hi = set.mBoundingBox.mMax;
        c = Vector3{0.0f, 0.0f, 0.0f};
        r = std::max(Length(Vector3{lo.x * s.x, lo.y * s.y, lo.z * s.z}),
                     Length(Vector3{hi.x * s.x, hi.y * s.y, hi.z * s.z}));
    }
    for (int32_t i = 0; i < 6; ++i) {
        const float* p = frame.mPlanes[i];
        // The plane normals point inward, so a distance below -r puts the whole sphere outside.
        // With a radius of 2, a distance of -3 culls and -1 does not. One such plane is enough.
        if (p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3] < -r)
            return true;
    }
    return false;
}

// The set's transform: the agent, the set's bone (set skinning), its local transform.
void Mesh::PlaceTriangleSet(const DrawFrame& frame, const D3DMeshTriangleSet& set,
                            const TriangleSetInstance& setInstance, BatchValues& values) const {
    values.mPlaced = mpAgent->GetWorldTransform();
    values.mBone = ResolveBone(frame, setInstance.mBoneMatrixSetIndex);
    // Only sets that follow a bone take it into their placement. For GPU-skinned sets the bones go
    // through the skinning block instead.
    if (frame.mpBoneRecords && values.mbSetSkinning)
        values.mPlaced = SkeletonInstance::Compose(values.mPlaced, frame.mpBoneRecords[values.mBone]);
    // The stored local transform counts only when the set is flagged for it or faces the camera
    // itself; otherwise both transforms are the same.
    values.mSetTransform = values.mbSetFacing || values.mbSetLocal
                               ? SkeletonInstance::Compose(values.mPlaced, set.mLocalTransform)
                               : values.mPlaced;
}

// The material values the diffuse texture instance overrides; false when that instance is hidden.
bool Mesh::ReadDiffuseValues(MeshInstance& instance, const D3DMeshTriangleSet& set, BatchValues& values) {
    TextureInstance* ti = FindSetTexture(instance, set, eMeshTextureDiffuse);
    // Only the diffuse instance can hide a set. Hiding one texture therefore hides every set of
    // the object that uses it as its diffuse texture.
    if (ti && ti->mbHidden)
        return false;
    values.mpDiffuse = ti;
    values.mRenderScale = ti ? ti->mRenderScale : Vector3{1.0f, 1.0f, 1.0f};
    // A negative value means that the instance sets none, and -1 is the default of both fields.
    // Zero is a real override: it turns the glow off rather than falling back to the set's value.
    // The alpha reference follows the same rule.
    values.mGlow = ti && ti->mGlowIntensity >= 0.0f ? ti->mGlowIntensity : set.GetGlowIntensity();
    values.mAlphaRef = ti && ti->mAlphaRef >= 0.0f ? ti->mAlphaRef : mSortedAlphaRef;
    values.mAlpha = ti ? ti->mAlpha : 1.0f;
    values.mDiffuseIntensity = ti ? ti->mLightIntensity : 1.0f;
    values.mSpecularIntensity = ti ? ti->mLightIntensitySpecular : 1.0f;
    values.mLightColor = Modulate(set.mDiffuseColor, mDiffuseColor);
    if (ti) {
        // The intensity scales all four channels of the instance's colour, alpha included, before
        // the colour is multiplied into that of the set and the object.
        const float k = ti->mLightIntensityDiffuse;
        values.mLightColor =
            Modulate(values.mLightColor, Color{ti->mLightColorDiffuse.r * k, ti->mLightColorDiffuse.g * k,
                                               ti->mLightColorDiffuse.b * k, ti->mLightColorDiffuse.a * k});
    }
    values.mLightGroup = ti ? ti->mLightGroupInstanceIndex : -1;
    // An index past the end counts as no light group. RefillLights relies on this, as it tests
    // only for a negative value before indexing the array.
    if (values.mLightGroup >= mLightGroupInstances.GetSize())
        values.mLightGroup = -1;
    const float sx = mObjectScale * mAxisScale.x * values.mRenderScale.x;
    const float sy = mObjectScale * mAxisScale.y * values.mRenderScale.y;
    const float sz = mObjectScale * mAxisScale.z * values.mRenderScale.z;
    // Each negative axis turns the winding over once, so one or three of them mirror the set,
    // while two cancel out: -1 * -1 * 1 is positive. A scale of zero does not count as mirrored.
    values.mbMirrored = sx * sy * sz < 0.0f;
    return true;
}

// Blended is decided before the demotion of modes the texture and vertices cannot serve.
void Mesh::DecideBlending(const RenderContext& context, const D3DMeshTriangleSet& set, BatchValues& values) {
    const TextureInstance* ti = values.mpDiffuse;
    // A stream value of 0.5 with a multiplier of 0.5 gives 0.25. The range test below leaves out
    // 1, which is fully opaque, and also fails for NaN.
    const float x = mAlphaStreamValue * mAlphaMultiply;
    values.mConstantAlpha = x;
    values.mbConstantAlphaInRange = mbConstantAlpha && x >= 0.0f && x < 1.0f;
    // A negative mode on the instance means that it sets none, and the mode of the set applies.
    const int32_t mode = ti && ti->mBlendMode.mVal >= 0 ? ti->mBlendMode.mVal : set.mAlphaMode;
    values.mbBlended =
        (mode != BlendMode::eNormal && mode != BlendMode::eAlphaTest) || mbConstantAlpha || mbForceAsAlpha;
    values.mDrawMode = mode;
    // Without usable alpha there is nothing for these modes to blend or test, so the set is drawn
    // as normal. Usable alpha is any one of three things: a constant alpha in range, vertex alpha,
    // or a diffuse texture that reports an alpha mode other than 0.
    if (!values.mbConstantAlphaInRange && mode >= BlendMode::eAlpha && mode <= BlendMode::eAlphaTest &&
        !(values.mSetFlags & D3DMeshTriangleSet::eFlagVertexAlpha)) {
        const K3Texture* diffuse = TextureOf(values.mpDiffuse);
        if (!diffuse || diffuse->GetExactAlphaMode() == 0)
            values.mDrawMode = BlendMode::eNormal;
    }
    values.mbPrepass = (context.mPass & kPassBitPrepass) && UsesAlphaPrepass();
    // Applies to objects that write depth but no colour. SubmitBatch also requires the batch to be
    // unblended.
    values.mbDepthOnly = mbZWrite && (context.mPass & kPassBitDepthOnly) && !mbColorWrite;
    values.mpScene = mpAgent->GetScene();
    // Works out whether the batch leaves depth behind. An unblended one does so when the object
    // writes depth; a blended one needs the alpha pre-pass or WritesAlphaDepth, whatever mbZWrite
    // says.
    bool depthWrite = false;
    if (mbZWrite)
        depthWrite = !values.mbBlended || values.mbPrepass || WritesAlphaDepth();
    else
        depthWrite = values.mbBlended && (values.mbPrepass || WritesAlphaDepth());
    // Ambient occlusion is tied to written depth: a surface that leaves none behind is not asked
    // to receive it.
    values.mbWantsAO = mEffectQuality == kEffectQualityHigh && values.mpScene &&
                       values.mpScene->mbFXAmbientOcclusionActive && depthWrite;
}

// Set skinning, local transforms and camera facing need matrices of the batch's own; false when the
// frame heap has no room.
bool Mesh::AttachOwnMatrices(const DrawFrame& frame, const D3DMeshTriangleSet& set, const BatchValues& values,
                             K3RenderInst& batch) {
    // All other sets share the template's matrices, which saves one block per batch.
    if (!values.mbSetSkinning && !values.mbSetLocal && !values.mbSetFacing)
        return true;
    const auto* shared =
        static_cast<const K3EffectMatricesInterface*>(frame.mpTemplate->mInterfaces[eInterfaceMatrices]);
    // Starts as a copy of the shared block, so anything that Fill does not set keeps the frame's
    // value. A template without matrices fails in the same way as a full heap.
    K3EffectMatricesInterface* own =
        shared ? RenderDevice::GetFrameHeap().New<K3EffectMatricesInterface>(*shared) : nullptr;
    if (!own)
        return false;
    // When both the set and the object face the camera, the facing type of the set wins.
    const bool facing = values.mbSetFacing || mbCameraFacing;
    const int32_t facingKind = values.mbSetFacing ? set.mCameraFacingType : mCamFacingType.mCameraFacingType;
    // A GPU-skinned set passes no local transform here, because AttachGpuSkinning hands the same
    // transform to the skinning block and it would otherwise be applied twice.
    const Transform local =
        values.mbGpuSkinned || !(values.mbSetLocal || values.mbSetFacing) ? Transform() : set.mLocalTransform;
    own->Fill(mpAgent, frame.mpCamera, mAxisScale, local, facing, facingKind, mObjectScale);
    if (frame.mpBoneMatrices && values.mbSetSkinning) {
        // The bone joins after Fill, which would overwrite it. Both matrices take it, so the
        // current and the previous position of the set stay consistent.
        const Matrix4& boneMatrix = frame.mpBoneMatrices[values.mBone];
        own->mWorldMatrix = boneMatrix * own->mWorldMatrix;
        own->mPrevWorldViewProjection = boneMatrix * own->mPrevWorldViewProjection;
    }
    // The pair goes through a small array because SetOutlineDecompression may change both numbers
    // in place; they are then written back into the block.
    float decode[2] = {own->mPositionScale, own->mPositionOffset};
    SetOutlineDecompression(decode);
    own->mPositionScale = decode[0];
    own->mPositionOffset = decode[1];
    // The key is taken after the last change to the block. SubmitBatch combines it with the other
    // interface keys into the effect variance.
    own->UpdateKey();
    batch.mInterfaces[eInterfaceMatrices] = own;
    return true;
}

// GPU skinning: the palette's nodes, a joint the skeleton lacks taking the identity bone. False when
// the frame heap has no room.
bool Mesh::AttachGpuSkinning(const DrawFrame& frame, MeshInstance& instance, const D3DMeshTriangleSet& set,
                             const BatchValues& values, K3RenderInst& batch) {
    if (!values.mbGpuSkinned)
        return true;
    LinearHeap& heap = RenderDevice::GetFrameHeap();
    auto* skinning = heap.New<K3EffectSkinningInterface>();
    if (!skinning)
        return false;
    // A palette index outside the map leaves no map and a count of 0, so the skinning block is
    // filled without a bone list.
    const int32_t palette = set.mBonePaletteIndex;
    const DCArray<int>* map =
        palette >= 0 && palette < instance.mBonePaletteMap.GetSize() ? &instance.mBonePaletteMap[palette] : nullptr;
    const int32_t count = map ? map->GetSize() : 0;
    int32_t* list = count > 0 ? static_cast<int32_t*>(heap.Alloc(int32_t(sizeof(int32_t)) * count, 4)) : nullptr;
    // Each palette entry is a node of the driving skeleton. ResolveBone turns it into an index
    // that is valid for this frame's bone arrays, so a bad entry never reads past them.
    for (int32_t i = 0; list && i < count; ++i)
        list[i] = ResolveBone(frame, (*map)[i]);
    // The count covers one record more than mBoneCount, so 60 bones pass 61 records, and it is 0
    // when there are no records. The set's local transform is handed over here rather than in the
    // matrices.
    skinning->Fill(heap, frame.mpBoneRecords, frame.mpBoneMatrices, frame.mpBoneRecords ? frame.mBoneCount + 1 : 0,
                   list, list ? count : 0, values.mRenderScale, set.mLocalTransform,
                   values.mbSetLocal || values.mbSetFacing);
    skinning->UpdateKey();
    batch.mInterfaces[eInterfaceSkinning] = skinning;
    return true;
}

// Vertex lighting refills every frame; other lighting only when the lights are dirty.
void Mesh::RefillLights(Camera* camera, MeshInstance& instance, const D3DMeshTriangleSet& set,
                        TriangleSetInstance& setInstance, const BatchValues& values) {
    // When the set has no light group the dirty bit stays set, so the lights are filled as soon as
    // a group is assigned.
    if (values.mLightGroup < 0 ||
        !((setInstance.mDirtyBits & kDirtyLights) ||
          (setInstance.mLightsParams.mLightingFlags & K3EffectLightsInterface::kFlagVertexLighting)))
        return;
    setInstance.mLightsParams.mpCamera = camera;
    const K3Texture* lightMap = TextureOf(FindSetTexture(instance, set, eMeshTextureLightMap));
    const float lightmapScale = lightMap ? lightMap->GetHDRLightmapScale() : 1.0f;
    // The object's constant emission is tinted by the light colour: an emission of 0.5 under a
    // colour of 0.5 adds 0.25.
    const Color ambient = Modulate(mConstantEmission, values.mLightColor);
    // Takes the set both with and without its local transform, together with the light group,
    // whose index ReadDiffuseValues has already checked.
    setInstance.mLightsParams.Fill(mpAgent, values.mSetTransform, values.mPlaced,
                                   &mLightGroupInstances[values.mLightGroup], ambient, values.mLightColor, false,
                                   values.mDiffuseIntensity, values.mSpecularIntensity, lightmapScale, values.mbWantsAO,
                                   0, &set);
    setInstance.mLightsParams.UpdateKey();
    setInstance.mDirtyBits &= ~kDirtyLights;
}

// The material block when dirty; a toon set's silhouette follows the camera every frame.
void Mesh::RefillMaterial(Camera* camera, MeshInstance& instance, const D3DMeshTriangleSet& set,
                          TriangleSetInstance& setInstance, const BatchValues& values) {
    K3EffectMaterialInterface& material = setInstance.mMaterialParams;
    if (setInstance.mDirtyBits & kDirtyMaterial) {
        // Everything down to UpdateKey adjusts what Fill has written, so Fill has to come first.
        // The alpha passed in combines the instance with the constant alpha: 0.8 * 0.5 = 0.4.
        K3EffectMaterialInterface::Fill(material, set, values.mbWantsAO, *this,
                                        values.mAlpha * (mbConstantAlpha ? values.mConstantAlpha : 1.0f),
                                        values.mAlphaRef);
        material.mGlowIntensity = values.mGlow;
        TextureInstance* detail = FindSetTexture(instance, set, eMeshTextureDetail);
        material.mDetailAlpha = detail ? detail->mAlpha : 1.0f;
        // The bump factors multiply the scale in the block. They belong in this branch, right
        // after Fill: applied every frame, a factor of 0.5 would turn 1 into 0.5, then 0.25.
        if (TextureInstance* bump = FindSetTexture(instance, set, eMeshTextureBump))
            material.mBumpScale *= bump->mBumpScale;
        if (TextureInstance* detailBump = FindSetTexture(instance, set, eMeshTextureDetailBump))
            material.mDetailBumpScale *= detailBump->mBumpScale;
        material.UpdateKey();
        setInstance.mDirtyBits &= ~kDirtyMaterial;
    }
    // Outside the dirty branch because the silhouette depends on the camera and the set's
    // position, which can change without a dirty bit. The block then needs its key computed again.
    if (values.mbToon) {
        K3EffectMaterialInterface::FillSilhouette(material, set, values.mSetTransform.mTrans, camera);
        material.UpdateKey();
    }
}

void Mesh::RefillRenderState(TriangleSetInstance& setInstance, const BatchValues& values) {
    if (!(setInstance.mDirtyBits & kDirtyRenderState))
        return;
    State& block = setInstance.mRenderStates;
    State::SetField(block, State::eRSZEnable, mbZTest ? 1 : 0);
    State::SetField(block, State::eRSZFunc, uint32_t(mZFunc.mZTestType));
    State::SetField(block, State::eRSZWriteEnable, mbZWrite ? 1 : 0);
    // Mirroring turns the winding over, so the other side must be culled to keep the front faces
    // visible. Double-sided sets cull nothing, except toon sets, which keep culling.
    uint32_t cull = values.mbMirrored ? State::kCullCounterClockwise : State::kCullClockwise;
    if ((values.mSetFlags & D3DMeshTriangleSet::eFlagDoubleSided) && !values.mbToon)
        cull = State::kCullNone;
    State::SetField(block, State::eRSCullMode, cull);
    // The preset takes the demoted mode. The colour mask is written after it and so holds whatever
    // the preset does.
    State::SetBlendPreset(block, values.mDrawMode, values.mbConstantAlphaInRange);
    State::SetField(block, State::eRSColorWriteMask, State::kWriteColor);
    // Only the alpha-testing modes read the reference, so for other modes the field keeps its
    // earlier value.
    if (values.mDrawMode == BlendMode::eAlphaAlphaTest || values.mDrawMode == BlendMode::eAlphaTest ||
        values.mDrawMode == BlendMode::eInvAlphaTest)
        State::SetField(block, State::eRSAlphaRef, AlphaRefToByte(values.mAlphaRef));
    setInstance.mDirtyBits &= ~kDirtyRenderState;
}

// The sort keys and draw ranges, then a copy of the batch into each list the pass collects: the
// alpha pre-pass and transparent copies far first, depth-only copies after everything else.
void Mesh::SubmitBatch(const DrawFrame& frame, RenderContext& context, MeshInstance& instance, D3DMesh& mesh,
                       const D3DMeshTriangleSet& set, TriangleSetInstance& setInstance, const BatchValues& values,
                       K3RenderInst& batch, int32_t drawIndex, float depth) {
    // A set that is placed on its own or blended is sorted by the centre of its box instead of the
    // depth passed in: corners at 0 and 2 give a centre of 1. Meshes marked for manual sorting
    // keep the caller's depth.
    if (!mesh.mFlags.Test(D3DMesh::eIsManualSort) && (values.mbSetLocal || values.mbSetFacing || values.mbBlended))
        depth = ViewDepth(frame.mpCamera,
                          TransformPoint(values.mPlaced, (set.mBoundingBox.mMin + set.mBoundingBox.mMax) * 0.5f));
    // The blended key carries the render layer and draw index besides the depth, whereas the
    // depth-only key sorts by its class and depth alone.
    const uint64_t blendedKey = RenderInst::MakeDepthKey(kSortClassBlended, mRenderLayer, drawIndex, true, depth);
    const uint64_t depthOnlyKey = RenderInst::MakeDepthKey(kSortClassDepthOnly, 0, 0, false, depth);
    // Has to follow every attach and refill step, because the variance is built from the keys of
    // the attached blocks and selects the effect for each list.
    const uint32_t variance = batch.UpdateInterfaceKeys();
    batch.mEffectFeatures = uint32_t(setInstance.mEffectFeatures);
    batch.mEffectVariance = variance;
    SetupGeometry(batch, instance, mesh, set);

    RenderInstanceLists& lists = *context.mpLists;
    auto submit = [&lists, &batch](int32_t list, K3Effect* effect, uint64_t key, auto&& adjust) {
        // Each list gets its own copy, since one blended batch can be added twice with different
        // effects and states. With no room on the frame heap, just that copy is dropped.
        K3RenderInst* copy = CloneRenderInst(batch, kRenderInstAlignment);
        if (!copy)
            return;
        copy->mpEffect = effect;
        copy->mKey = key;
        adjust(copy->mState);
        lists.Add(list, copy);
    };
    using Lists = RenderInstanceLists;
    // The pre-pass copy goes into the transparent list with the same key as the visible copy below
    // and is added before it. A colour mask of 0 keeps it from drawing any colour.
    if (values.mbBlended && values.mbPrepass)
        submit(Lists::eListTransparent, GetEffect(setInstance, TriangleSetInstance::eEffectAlphaPrepass, variance),
               blendedKey, [](State& s) { State::SetField(s, State::eRSColorWriteMask, 0); });
    // Must stand before the return below, because mbDepthOnly is set only for objects that write
    // no colour. The copy forces depth writing on and lets only the red channel through.
    if (!values.mbBlended && values.mbDepthOnly)
        submit(Lists::eListDepthOnly, GetEffect(setInstance, TriangleSetInstance::eEffectDepthOnly, variance),
               depthOnlyKey, [](State& s) {
                   State::SetField(s, State::eRSZWriteEnable, 1);
                   State::SetField(s, State::eRSColorWriteMask, State::kWriteRed);
               });
    if (!mbColorWrite)
        return;
    if (values.mbBlended && (context.mPass & kPassBitTransparent)) {
        const bool writes = WritesAlphaDepth();
        submit(Lists::eListTransparent, GetEffect(setInstance, TriangleSetInstance::eEffectTransparent, variance),
               blendedKey, [writes](State& s) {
                   State::SetField(s, State::eRSZWriteEnable, writes ? 1 : 0);
                   // The pre-pass may already have laid down this surface's own depth. A test that
                   // refused equal depth would then reject the surface itself.
                   State::SetField(s, State::eRSZFunc, ZTestFunction::eZTestLessEqual);
               });
    } else if (!values.mbBlended && (context.mPass & kPassBitOpaque) && !mbFXCartoon) {
        K3Effect* effect = GetEffect(setInstance, TriangleSetInstance::eEffectOpaque, variance);
        // The low 32 bits of the effect's address serve as the last part of the key, so batches
        // with the same effect get equal keys within a class and layer. They affect only the
        // order, not which effect is drawn.
        const uint64_t key = RenderInst::MakeKey(OpaquePassClass(values.mDrawMode), mRenderLayer,
                                                 uint32_t(reinterpret_cast<uintptr_t>(effect)));
        submit(Lists::eListOpaque, effect, key, [](State&) {});
    }
}

// ---- Textures ------------------------------------------------------------------------------------------

void Mesh::FillBatchTextures(MeshInstance& instance, D3DMesh& mesh, const D3DMeshTriangleSet& set,
                             TriangleSetInstance& setInstance) {
    // Only the kinds that the set has are written; the other entries of the persistent block are
    // left as they are. The order of the kinds does not matter, but the key must come last.
    K3EffectTexturesInterface& textures = setInstance.mTexturesParams;
    auto find = [this, &instance, &set](MeshTextureSlot kind) { return FindSetTexture(instance, set, kind); };

    if (TextureInstance* ti = find(eMeshTextureDiffuse)) {
        K3Texture* texture = ti->GetTextureObject();
        textures.SetDiffuseTexture(texture);
        // Screen-space mapping takes the place of the UV transform, so the instance's moves,
        // scales and rotation have no effect on such a set.
        if (set.mUVGenMode == D3DMeshTriangleSet::eUVGENPositionCameraSpace)
            textures.SetScreenSpaceMapping(mpAgent->GetCamera(), mpAgent, Vector3{0.0f, 0.0f, 0.0f},
                                           set.mFlags.Test(D3DMeshTriangleSet::eFlagUVScreenSpaceZoom),
                                           RenderDevice::GetBackBufferAspect(), set.mUVScreenSpaceScaling);
        else
            textures.SetDiffuseTransform(UVTransform(*ti, texture, mesh.mDiffuseScale));
    }
    if (TextureInstance* detail = find(eMeshTextureDetail)) {
        K3Texture* texture = detail->GetTextureObject();
        textures.SetDetailMap(texture);
        textures.SetDetailTransform(UVTransform(*detail, texture, mesh.mDetailScale));
        // A detail bump map is used only beside a detail map, the same condition under which
        // ChooseEffects turns its feature on.
        if (TextureInstance* detailBump = find(eMeshTextureDetailBump))
            textures.SetDetailNormalMap(detailBump->GetTextureObject());
    }
    if (TextureInstance* lightMap = find(eMeshTextureLightMap)) {
        K3Texture* texture = lightMap->GetTextureObject();
        textures.SetLightMap(texture);
        // The light map has its own mesh scale and ignores the instance's animated UVs, so moving
        // a texture does not shift the baked light.
        textures.SetLightmapTransform(MapOffset(texture), MapScale(texture, mesh.mLightMapScale));
    }
    if (TextureInstance* shadowMap = find(eMeshTextureStaticShadowMap)) {
        K3Texture* texture = shadowMap->GetTextureObject();
        textures.SetStaticShadowMap(texture);
        textures.SetShadowmapTransform(MapOffset(texture), MapScale(texture, mesh.mShadowMapScale));
    }
    if (TextureInstance* normalMap = find(eMeshTextureBump))
        textures.SetNormalMap(normalMap->GetTextureObject());
    if (TextureInstance* specular = find(eMeshTextureSpecular))
        textures.SetSpecularMap(specular->GetTextureObject());
    if (TextureInstance* reflection = find(eMeshTextureReflection))
        textures.SetReflectionMap(reflection->GetTextureObject());
    if (TextureInstance* sss = find(eMeshTextureSubsurface))
        textures.SetSSSMap(sss->GetTextureObject());
    // A ramp texture of the set wins. Otherwise a toon set, or any set while mbFXCartoon is on,
    // gets a ramp chosen by its number of shades.
    if (TextureInstance* ramp = find(eMeshTextureToonRamp))
        textures.SetToonRampTexture(ramp->GetTextureObject());
    else if (set.mFlags.Test(D3DMeshTriangleSet::eFlagToonRendering) || mbFXCartoon)
        textures.SetToonRamp(set.mToonNumShades);
    // The key describes the textures now in the block and feeds the variance, so it is renewed
    // after the last of them is set.
    textures.UpdateKey();
}

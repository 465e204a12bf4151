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

// The list bits of a render context, as the mesh reads them.
constexpr int32_t kListBitDepthOnly = 1;
constexpr int32_t kListBitOpaque = 2;
constexpr int32_t kListBitPrepass = 4;
constexpr int32_t kListBitTransparent = 8;

using State = K3RenderStateBlock;

// The texture instance a triangle set uses in a kind, or null (no reference, or one outside the
// mesh instance's map or the object's instances).
Mesh::TextureInstance* FindSetTexture(Mesh& object, Mesh::MeshInstance& instance, const D3DMeshTriangleSet& set,
                                      int32_t kind) {
    const int32_t record = set.mTxIndex[kind];
    const DCArray<int>& map = instance.mTextureMap[kind];
    if (record < 0 || record >= map.GetSize())
        return nullptr;
    const int32_t index = map[record];
    DCArray<Mesh::TextureInstance>& instances = object.mTextureInstances[kind];
    return index >= 0 && index < instances.GetSize() ? &instances[index] : nullptr;
}

K3Texture* TextureOf(Mesh::TextureInstance* instance) { return instance ? instance->GetTextureObject() : nullptr; }

// The UV transform of a texture instance over its texture's own offset and scale (when it has one).
K3TextureTransformParams UVTransform(const Mesh::TextureInstance& ti, const K3Texture* texture,
                                     const Vector2& meshScale) {
    K3TextureTransformParams p;
    p.mMoveU = ti.mMoveU + (texture ? texture->GetUVOffset().x : 0.0f);
    p.mMoveV = ti.mMoveV + (texture ? texture->GetUVOffset().y : 0.0f);
    p.mScaleU = ti.mScaleU * meshScale.x * (texture ? texture->GetUVScale().x : 1.0f);
    p.mScaleV = ti.mScaleV * meshScale.y * (texture ? texture->GetUVScale().y : 1.0f);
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

uint32_t Mesh::AlphaRefToByte(float reference) {
    if (!(reference > 0.0f)) // negative, zero and NaN
        return 0;
    if (reference >= 1.0f)
        return 255;
    return std::min(uint32_t(reference * 255.0f), 255u);
}

int32_t Mesh::OpaquePassClass(int32_t drawMode) {
    if (drawMode == BlendMode::eNormal)
        return 3;
    if (drawMode == BlendMode::eAlphaTest || drawMode == BlendMode::eInvAlphaTest)
        return 2;
    return 1;
}

K3RenderInst* Mesh::CloneRenderInst(const K3RenderInst& renderInst, int32_t alignment) {
    void* memory = RenderDevice::GetFrameHeap().Alloc(int32_t(sizeof(K3RenderInst)), alignment);
    return memory ? new (memory) K3RenderInst(renderInst) : nullptr;
}

K3Effect* Mesh::GetEffect(TriangleSetInstance& setInstance, int32_t handle, uint32_t variance) {
    if (handle < 0 || handle >= 4)
        return nullptr;
    K3EffectBinary* binary = setInstance.mhEffects[handle].Get(); // loads on demand and stamps the record
    return binary ? binary->GetEffect(variance) : nullptr;
}

// ---- Effects -------------------------------------------------------------------------------------------

void Mesh::ChooseEffects(MeshInstance& instance, D3DMesh& mesh, Scene* scene, const D3DMeshTriangleSet& set,
                         TriangleSetInstance& setInstance) {
    auto has = [this, &instance, &set](int32_t kind) { return FindSetTexture(*this, instance, set, kind) != nullptr; };
    int32_t type = 0; // "NormalMap3Lights"
    if (set.mFlags.Test(D3DMeshTriangleSet::eFlagToonRendering) || has(8))
        type = set.mToonNumShades == 6 && set.mFlags.Test(D3DMeshTriangleSet::eFlagToonEnvLighting) ? 2 : 1;
    else if (set.mUVGenMode == D3DMeshTriangleSet::eUVGENPositionCameraSpace)
        type = 10; // "FXScreenSpaceUV"

    uint32_t f = 0;
    if (has(1)) {
        f |= eEffectFeatureLighting;
        if (has(10))
            f |= eEffectFeatureShadow;
    }
    // Vertex colours: the set's own, or the baked lights of the CPU vertex lighting.
    if (set.mFlags.Test(0x20000) || (mbSoftwareLit && instance.mSoftwareLitVertexBuffer))
        f |= eEffectFeatureVertexColor;
    if (instance.mbDeformable && !mesh.mFlags.Test(D3DMesh::eHasTriangleSetSkinning) && mesh.mSkinningData.IsEmpty())
        f |= eEffectFeatureSkinning;
    if (has(2))
        f |= eEffectFeatureBump;
    if (set.mfReflectivity > 0.01f && has(3))
        f |= eEffectFeatureEnv;
    const bool sss = set.mSubsurfaceScateringRadius > 0.000001f && has(2) && !has(1);
    if (sss)
        f |= eEffectFeatureSSS;
    if (has(4)) {
        f |= eEffectFeatureDetail;
        if (has(2) && has(5) && !sss)
            f |= eEffectFeatureDetailBump;
        if (set.mFlags.Test(0x80000))
            f |= eEffectFeatureToonDetail;
    }
    if (set.mToonOutlineSize > 0.0f)
        f |= eEffectFeatureOutline;
    if (set.mfReflectivity > 0.01f && has(6))
        f |= eEffectFeatureSCM;
    const bool tonemap = scene && scene->mbFXTonemapActive;
    if (tonemap || (mbFXColorActive && scene && scene->HasColorEffect()))
        f |= eEffectFeatureColorCorrect;
    if (tonemap)
        f |= eEffectFeatureTone;

    const Handle<K3EffectBinary> main = EffectManager::GetEffectBinary(type, f);
    const int32_t alphaMode = set.mAlphaMode;
    const int32_t prepassType = alphaMode == 2 || alphaMode == 3 || alphaMode == 4 ? 16 : 15;
    const Handle<K3EffectBinary> pre = EffectManager::GetEffectBinary(prepassType, f);
    setInstance.mEffectFeatures = int32_t(f);
    setInstance.mhEffects[0] = pre;
    setInstance.mhEffects[1] = main;
    setInstance.mhEffects[2] = pre;
    setInstance.mhEffects[3] = main;
    setInstance.mDirtyBits &= ~kDirtyEffect;
}

// ---- Geometry ------------------------------------------------------------------------------------------

void Mesh::SetupGeometry(K3RenderInst& renderInst, MeshInstance& instance, D3DMesh& mesh,
                         const D3DMeshTriangleSet& set) {
    if (mbSoftwareLit && instance.mSoftwareLitVertexBuffer && instance.mVertexArrayLit)
        renderInst.mpVertexArray = instance.mVertexArrayLit;
    else if (mesh.mFlags.Test(D3DMesh::eHasZeroVertexAlpha) && mbConstantAlpha && instance.mVertexArrayExtra)
        renderInst.mpVertexArray = instance.mVertexArrayExtra;
    else
        renderInst.mpVertexArray = instance.mVertexArray;
    renderInst.SetRangeInfo(uint16_t(std::clamp(set.mMinVertIndex, 0, 0xFFFF)),
                            uint16_t(std::clamp(set.mMaxVertIndex, 0, 0xFFFF)));
    if (set.mNumPrimitives >= 1 && FitsRange(set.mStartIndex) && FitsRange(set.mNumPrimitives))
        RenderInstHeap::NewDrawRange(&renderInst, kModeTriangles, uint16_t(set.mStartIndex),
                                     uint16_t(set.mNumPrimitives));
    // Strips: a range of fewer than three indices has no triangle (as an unsigned count it would
    // wrap to about 65,000) and is skipped.
    const DCArray<unsigned short>& strips = set.mTriStrips;
    for (int32_t i = 0; i + 1 < strips.GetSize(); ++i) {
        const int32_t count = int32_t(strips[i + 1]) - int32_t(strips[i]) - 2;
        if (count > 0)
            RenderInstHeap::NewDrawRange(&renderInst, kModeTriangleStrip, strips[i], uint16_t(count));
    }
}

// ---- One batch -----------------------------------------------------------------------------------------

bool Mesh::DrawTriangleSet(const DrawFrame& frame, RenderContext& context, MeshInstance& instance, D3DMesh& mesh,
                           int32_t drawIndex, float depth, const D3DMeshTriangleSet& set,
                           TriangleSetInstance& setInstance) {
    Camera* camera = frame.mpCamera;
    const uint32_t setFlags = uint32_t(set.mFlags.mFlags);
    const bool setFacing = (setFlags & D3DMeshTriangleSet::eFlagCameraFacing) != 0;
    const bool setLocal = (setFlags & D3DMeshTriangleSet::eFlagHasLocalTransform) != 0;
    const bool setSkinning = mesh.mFlags.Test(D3DMesh::eHasTriangleSetSkinning);
    const bool toon = (setFlags & D3DMeshTriangleSet::eFlagToonRendering) != 0;

    // Culling of rigid batches.
    if (!mesh.mFlags.Test(D3DMesh::eDeformable) && !setSkinning && mbCulling) {
        Vector3 c = set.mBoundingSphere.mCenter;
        float r = set.mBoundingSphere.mRadius;
        if (setFacing || mbCameraFacing || mbScaledUp) {
            const Vector3 s = mAxisScale * mObjectScale;
            const Vector3& lo = set.mBoundingBox.mMin;
            const Vector3& hi = set.mBoundingBox.mMax;
            c = Vector3{0.0f, 0.0f, 0.0f};
            r = std::max(Length(Vector3{lo.x * s.x, lo.y * s.y, lo.z * s.z}),
                         Length(Vector3{hi.x * s.x, hi.y * s.y, hi.z * s.z}));
        }
        for (int32_t i = 0; i < 6; ++i) {
            const float* p = frame.mPlanes[i];
            if (p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3] < -r)
                return false;
        }
    }

    // The set's transform: the agent, the set's bone (set skinning), its local transform.
    const Transform agentWorld = mpAgent->GetWorldTransform();
    Transform placed = agentWorld; // S without the local transform
    const int32_t bone = ResolveBone(frame, setInstance.mBoneMatrixSetIndex);
    if (frame.mpBoneRecords && setSkinning)
        placed = SkeletonInstance::Compose(placed, frame.mpBoneRecords[bone]);
    const Transform setTransform =
        setFacing || setLocal ? SkeletonInstance::Compose(placed, set.mLocalTransform) : placed;
    const bool facing = setFacing || mbCameraFacing;
    const int32_t facingKind = setFacing ? set.mCameraFacingType : mCamFacingType.mCameraFacingType;

    // Material values from the diffuse texture instance.
    TextureInstance* ti = FindSetTexture(*this, instance, set, 0);
    if (ti && ti->mbHidden)
        return false;
    const Vector3 renderScale = ti ? ti->mRenderScale : Vector3{1.0f, 1.0f, 1.0f};
    const float glow = ti && ti->mGlowIntensity >= 0.0f ? ti->mGlowIntensity : set.GetGlowIntensity();
    const float alphaRef = ti && ti->mAlphaRef >= 0.0f ? ti->mAlphaRef : mSortedAlphaRef;
    const float alpha = ti ? ti->mAlpha : 1.0f;
    const float diffuseIntensity = ti ? ti->mLightIntensity : 1.0f;
    const float specularIntensity = ti ? ti->mLightIntensitySpecular : 1.0f;
    Color lightColor = Modulate(set.mDiffuseColor, mDiffuseColor);
    if (ti) {
        const float k = ti->mLightIntensityDiffuse;
        lightColor = Modulate(lightColor, Color{ti->mLightColorDiffuse.r * k, ti->mLightColorDiffuse.g * k,
                                                ti->mLightColorDiffuse.b * k, ti->mLightColorDiffuse.a * k});
    }
    int32_t lightGroup = ti ? ti->mLightGroupInstanceIndex : -1;
    if (lightGroup >= mLightGroupInstances.GetSize())
        lightGroup = -1;
    const float sx = mObjectScale * mAxisScale.x * renderScale.x;
    const float sy = mObjectScale * mAxisScale.y * renderScale.y;
    const float sz = mObjectScale * mAxisScale.z * renderScale.z;

    // Alpha: blended is decided before the demotion of modes the texture and vertices cannot serve.
    const float x = mAlphaStreamValue * mAlphaMultiply;
    const bool constantAlpha = mbConstantAlpha && x >= 0.0f && x < 1.0f;
    const int32_t mode = ti && ti->mBlendMode.mVal >= 0 ? ti->mBlendMode.mVal : set.mAlphaMode;
    const bool blended =
        (mode != BlendMode::eNormal && mode != BlendMode::eAlphaTest) || mbConstantAlpha || mbForceAsAlpha;
    int32_t drawMode = mode;
    if (!constantAlpha && mode >= 1 && mode <= 3 && !(setFlags & D3DMeshTriangleSet::eFlagVertexAlpha)) {
        const K3Texture* diffuse = TextureOf(ti);
        if (!diffuse || diffuse->GetExactAlphaMode() == 0)
            drawMode = BlendMode::eNormal;
    }
    const bool prepass = (context.mPass & kListBitPrepass) && UsesAlphaPrepass();
    const bool depthOnly = mbZWrite && (context.mPass & kListBitDepthOnly) && !mbColorWrite;
    Scene* scene = mpAgent->GetScene();
    bool depthWrite = false;
    if (mbZWrite)
        depthWrite = !blended || prepass || WritesAlphaDepth();
    else
        depthWrite = blended && (prepass || WritesAlphaDepth());
    const bool wantsAO = mEffectQuality == 0 && scene && scene->mbFXAmbientOcclusionActive && depthWrite;

    K3RenderInst batch = *frame.mpTemplate;
    LinearHeap& heap = RenderDevice::GetFrameHeap();
    const bool gpuSkinned = !setSkinning && frame.mpSkeleton && (setInstance.mEffectFeatures & eEffectFeatureSkinning);

    // Own matrices for set skinning, local transforms and camera facing.
    if (setSkinning || setLocal || setFacing) {
        const auto* shared =
            static_cast<const K3EffectMatricesInterface*>(frame.mpTemplate->mInterfaces[eInterfaceMatrices]);
        K3EffectMatricesInterface* own = shared ? heap.New<K3EffectMatricesInterface>(*shared) : nullptr;
        if (!own)
            return false;
        const Transform local = gpuSkinned || !(setLocal || setFacing) ? Transform() : set.mLocalTransform;
        own->Fill(mpAgent, camera, mAxisScale, local, facing, facingKind, mObjectScale);
        if (frame.mpBoneMatrices && setSkinning) {
            const Matrix4& boneMatrix = frame.mpBoneMatrices[bone];
            own->mWorldMatrix = boneMatrix * own->mWorldMatrix;
            own->mPrevWorldViewProjection = boneMatrix * own->mPrevWorldViewProjection;
        }
        float decode[2] = {own->mPositionScale, own->mPositionOffset};
        SetOutlineDecompression(decode);
        own->mPositionScale = decode[0];
        own->mPositionOffset = decode[1];
        own->UpdateKey();
        batch.mInterfaces[eInterfaceMatrices] = own;
    }

    // GPU skinning: the palette's nodes, a joint the skeleton lacks taking the identity bone.
    if (gpuSkinned) {
        auto* skinning = heap.New<K3EffectSkinningInterface>();
        if (!skinning)
            return false;
        const int32_t palette = set.mBonePaletteIndex;
        const DCArray<int>* map =
            palette >= 0 && palette < instance.mBonePaletteMap.GetSize() ? &instance.mBonePaletteMap[palette] : nullptr;
        const int32_t count = map ? map->GetSize() : 0;
        int32_t* list = count > 0 ? static_cast<int32_t*>(heap.Alloc(int32_t(sizeof(int32_t)) * count, 4)) : nullptr;
        for (int32_t i = 0; list && i < count; ++i)
            list[i] = ResolveBone(frame, (*map)[i]);
        skinning->Fill(heap, frame.mpBoneRecords, frame.mpBoneMatrices, frame.mpBoneRecords ? frame.mBoneCount + 1 : 0,
                       list, list ? count : 0, renderScale, set.mLocalTransform, setLocal || setFacing);
        skinning->UpdateKey();
        batch.mInterfaces[eInterfaceSkinning] = skinning;
    }

    // Lights.
    if (lightGroup >= 0 &&
        ((setInstance.mDirtyBits & kDirtyLights) ||
         (setInstance.mLightsParams.mLightingFlags & K3EffectLightsInterface::kFlagVertexLighting))) {
        setInstance.mLightsParams.mpCamera = camera;
        const K3Texture* lightMap = TextureOf(FindSetTexture(*this, instance, set, 1));
        const float lightmapScale = lightMap ? lightMap->GetHDRLightmapScale() : 1.0f;
        const Color ambient = Modulate(mConstantEmission, lightColor);
        setInstance.mLightsParams.Fill(mpAgent, setTransform, placed, &mLightGroupInstances[lightGroup], ambient,
                                       lightColor, false, diffuseIntensity, specularIntensity, lightmapScale, wantsAO,
                                       0, &set);
        setInstance.mLightsParams.UpdateKey();
        setInstance.mDirtyBits &= ~kDirtyLights;
    }

    // Material.
    K3EffectMaterialInterface& material = setInstance.mMaterialParams;
    if (setInstance.mDirtyBits & kDirtyMaterial) {
        K3EffectMaterialInterface::Fill(material, set, wantsAO, *this, alpha * (mbConstantAlpha ? x : 1.0f), alphaRef);
        material.mGlowIntensity = glow;
        TextureInstance* detail = FindSetTexture(*this, instance, set, 4);
        material.mDetailAlpha = detail ? detail->mAlpha : 1.0f;
        if (TextureInstance* bump = FindSetTexture(*this, instance, set, 2))
            material.mBumpScale *= bump->mBumpScale;
        if (TextureInstance* detailBump = FindSetTexture(*this, instance, set, 5))
            material.mDetailBumpScale *= detailBump->mBumpScale;
        material.UpdateKey();
        setInstance.mDirtyBits &= ~kDirtyMaterial;
    }
    if (toon) {
        K3EffectMaterialInterface::FillSilhouette(material, set, setTransform.mTrans, camera);
        material.UpdateKey();
    }

    if (setInstance.mDirtyBits & kDirtyTextures) {
        FillBatchTextures(instance, mesh, set, setInstance);
        setInstance.mDirtyBits &= ~kDirtyTextures;
    }

    // Render state.
    State& block = setInstance.mRenderStates;
    if (setInstance.mDirtyBits & kDirtyRenderState) {
        State::SetField(block, State::eRSZEnable, mbZTest ? 1 : 0);
        State::SetField(block, State::eRSZFunc, uint32_t(mZFunc.mZTestType));
        State::SetField(block, State::eRSZWriteEnable, mbZWrite ? 1 : 0);
        uint32_t cull = sx * sy * sz < 0.0f ? 3 : 2;
        if ((setFlags & D3DMeshTriangleSet::eFlagDoubleSided) && !toon)
            cull = 1;
        State::SetField(block, State::eRSCullMode, cull);
        State::SetBlendPreset(block, drawMode, constantAlpha);
        State::SetField(block, State::eRSColorWriteMask, 7);
        if (drawMode == BlendMode::eAlphaAlphaTest || drawMode == BlendMode::eAlphaTest ||
            drawMode == BlendMode::eInvAlphaTest)
            State::SetField(block, State::eRSAlphaRef, AlphaRefToByte(alphaRef));
        setInstance.mDirtyBits &= ~kDirtyRenderState;
    }
    batch.mState = block;

    if (setInstance.mDirtyBits & kDirtyEffect)
        ChooseEffects(instance, mesh, scene, set, setInstance);

    batch.mInterfaces[eInterfaceMaterial] = &setInstance.mMaterialParams;
    batch.mInterfaces[eInterfaceTextures] = &setInstance.mTexturesParams;
    if (lightGroup >= 0)
        batch.mInterfaces[eInterfaceLights] = &setInstance.mLightsParams;

    // Sort depth and keys.
    if (!mesh.mFlags.Test(D3DMesh::eIsManualSort) && (setLocal || setFacing || blended))
        depth = ViewDepth(camera, TransformPoint(placed, (set.mBoundingBox.mMin + set.mBoundingBox.mMax) * 0.5f));
    const uint64_t key1 = RenderInst::MakeDepthKey(1, mRenderLayer, drawIndex, true, depth);
    const uint64_t key3 = RenderInst::MakeDepthKey(3, 0, 0, false, depth);
    const uint32_t variance = batch.UpdateInterfaceKeys();
    batch.mEffectFeatures = uint32_t(setInstance.mEffectFeatures);
    batch.mEffectVariance = variance;
    SetupGeometry(batch, instance, mesh, set);

    RenderInstanceLists& lists = *context.mpLists;
    auto submit = [&lists, &batch](int32_t list, K3Effect* effect, uint64_t key, auto&& adjust) {
        K3RenderInst* copy = CloneRenderInst(batch, 8);
        if (!copy)
            return;
        copy->mpEffect = effect;
        copy->mKey = key;
        adjust(copy->mState);
        lists.Add(list, copy);
    };
    if (blended && prepass)
        submit(3, GetEffect(setInstance, 2, variance), key1,
               [](State& s) { State::SetField(s, State::eRSColorWriteMask, 0); });
    if (!blended && depthOnly)
        submit(0, GetEffect(setInstance, 0, variance), key3, [](State& s) {
            State::SetField(s, State::eRSZWriteEnable, 1);
            State::SetField(s, State::eRSColorWriteMask, 1);
        });
    if (mbColorWrite) {
        if (blended && (context.mPass & kListBitTransparent)) {
            const bool writes = WritesAlphaDepth();
            submit(3, GetEffect(setInstance, 3, variance), key1, [writes](State& s) {
                State::SetField(s, State::eRSZWriteEnable, writes ? 1 : 0);
                State::SetField(s, State::eRSZFunc, 4);
            });
        } else if (!blended && (context.mPass & kListBitOpaque) && !mbFXCartoon) {
            K3Effect* effect = GetEffect(setInstance, 1, variance);
            const uint64_t key = RenderInst::MakeKey(OpaquePassClass(drawMode), mRenderLayer,
                                                     uint32_t(reinterpret_cast<uintptr_t>(effect)));
            submit(1, effect, key, [](State&) {});
        }
    }
    return true;
}

// ---- Textures ------------------------------------------------------------------------------------------

void Mesh::FillBatchTextures(MeshInstance& instance, D3DMesh& mesh, const D3DMeshTriangleSet& set,
                             TriangleSetInstance& setInstance) {
    K3EffectTexturesInterface& textures = setInstance.mTexturesParams;
    auto find = [this, &instance, &set](int32_t kind) { return FindSetTexture(*this, instance, set, kind); };

    if (TextureInstance* ti = find(0)) {
        K3Texture* texture = ti->GetTextureObject();
        textures.SetDiffuseTexture(texture);
        if (set.mUVGenMode == D3DMeshTriangleSet::eUVGENPositionCameraSpace)
            textures.SetScreenSpaceMapping(mpAgent->GetCamera(), mpAgent, Vector3{0.0f, 0.0f, 0.0f},
                                           set.mFlags.Test(D3DMeshTriangleSet::eFlagUVScreenSpaceZoom),
                                           RenderDevice::GetBackBufferAspect(), set.mUVScreenSpaceScaling);
        else
            textures.SetDiffuseTransform(UVTransform(*ti, texture, mesh.mDiffuseScale));
    }
    if (TextureInstance* detail = find(4)) {
        K3Texture* texture = detail->GetTextureObject();
        textures.SetDetailMap(texture);
        textures.SetDetailTransform(UVTransform(*detail, texture, mesh.mDetailScale));
        if (TextureInstance* detailBump = find(5))
            textures.SetDetailNormalMap(detailBump->GetTextureObject());
    }
    if (TextureInstance* lightMap = find(1)) {
        K3Texture* texture = lightMap->GetTextureObject();
        textures.SetLightMap(texture);
        textures.SetLightmapTransform(MapOffset(texture), MapScale(texture, mesh.mLightMapScale));
    }
    if (TextureInstance* shadowMap = find(10)) {
        K3Texture* texture = shadowMap->GetTextureObject();
        textures.SetStaticShadowMap(texture);
        textures.SetShadowmapTransform(MapOffset(texture), MapScale(texture, mesh.mShadowMapScale));
    }
    if (TextureInstance* normalMap = find(2))
        textures.SetNormalMap(normalMap->GetTextureObject());
    if (TextureInstance* specular = find(6))
        textures.SetSpecularMap(specular->GetTextureObject());
    if (TextureInstance* reflection = find(3))
        textures.SetReflectionMap(reflection->GetTextureObject());
    if (TextureInstance* sss = find(7))
        textures.SetSSSMap(sss->GetTextureObject());
    if (TextureInstance* ramp = find(8))
        textures.SetToonRampTexture(ramp->GetTextureObject());
    else if (set.mFlags.Test(D3DMeshTriangleSet::eFlagToonRendering) || mbFXCartoon)
        textures.SetToonRamp(set.mToonNumShades);
    textures.UpdateKey();
}

// Drawing a mesh render object: Render decides whether the object is visible, binds its meshes to
// the driving skeleton, keeps the light state, builds the template instance every batch of the
// object copies, and walks the mesh instances (base first, then the list); each mesh walks its
// triangle sets (RenderObject_Mesh_Batches.cpp).
//
// Memory: the template's interfaces and every added instance come from the per-frame heap; the bone
// arrays come from the temporary allocator and are given back before Render returns. A steady frame
// takes nothing from the engine heap.
#include "render/RenderObject_Mesh.h"

#include "animation/SkeletonInstance.h"
#include "core/ConsoleGuards.h"
#include "core/FastTempAllocator.h"
#include "core/FrameClock.h"
#include "core/LinearHeap.h"
#include "core/Matrix4.h"
#include "engine/GameEngine.h"
#include "render/D3DMesh.h"
#include "render/EffectManager.h"
#include "render/K3EffectMatricesInterface.h"
#include "render/K3EffectScreenSpaceInterface.h"
#include "render/K3RenderInst.h"
#include "render/K3Texture.h"
#include "render/LightGroup.h"
#include "render/RenderDevice.h"
#include "render/PlatformViewServices.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <new>

using Mesh = RenderObject_Mesh;

namespace {

// Settling time after a move before the lights may fade into their baked state.
constexpr float kLightSettleSeconds = 10.0f;
// Moves at or below this squared distance leave the lights alone.
constexpr float kLightMoveThreshold = 0.0005f;
// Below this the settling time has run out.
constexpr float kLightFadeDone = 0.000001f;

// The temporary allocator's fill mark, restored on scope exit.
class MeshDrawTempMark {
public:
    MeshDrawTempMark() : mMark(FastTempAllocator::GetMark()) {}
    ~MeshDrawTempMark() { FastTempAllocator::SetMark(mMark); }
    MeshDrawTempMark(const MeshDrawTempMark&) = delete;
    MeshDrawTempMark& operator=(const MeshDrawTempMark&) = delete;

private:
    int32_t mMark;
};

inline float PlaneDistance(const float plane[4], const Vector3& p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

// a · b, b applied first.
inline Transform ComposeTransforms(const Transform& a, const Transform& b) { return SkeletonInstance::Compose(a, b); }

} // namespace

// ---- Queries -------------------------------------------------------------------------------------------

bool Mesh::HasAlphaTriangleSets() {
    bool found = false;
    ForEachMeshInstance([&found](MeshInstance& instance) {
        D3DMesh* mesh = found ? nullptr : instance.mhD3DMesh.Get();
        if (!mesh)
            return;
        for (const D3DMeshTriangleSet& set : mesh->mTriangleSets)
            found = found || set.mAlphaMode == BlendMode::eAlpha;
    });
    return found;
}

bool Mesh::UsesAlphaPrepass() {
    if (!mbAlphaPrepassKnown) {
        mbAlphaPrepass = HasAlphaTriangleSets();
        mbAlphaPrepassKnown = true;
    }
    if (mbAlphaPrepass)
        return mbZ3DAlpha;
    const float x = mAlphaStreamValue * mAlphaMultiply;
    return mbZ3DAlpha && mbConstantAlpha && x >= 0.0f && x < 1.0f;
}

bool Mesh::WritesAlphaDepth() const {
    if (mbForceAsAlpha && RenderDevice::GetForcedAlphaEnablesZWrites())
        return true;
    const float x = mAlphaStreamValue * mAlphaMultiply;
    if (mbConstantAlpha && mbZ3DAlpha && (x == 0.0f || x == 1.0f))
        return true;
    return mbZWriteAlpha;
}

SkeletonInstance* Mesh::FindSkeletonInstance() {
    auto skeletonOf = [](Agent* agent) -> SkeletonInstance* {
        Node* node = agent ? agent->GetNode() : nullptr;
        return node ? node->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
    };
    if (!mSharedSkeletonAgentName.IsEmpty())
        if (SkeletonInstance* shared = skeletonOf(Agent::FindAgent(mSharedSkeletonAgentName)))
            return shared;
    return skeletonOf(mpAgent);
}

// ---- Skeleton binding ----------------------------------------------------------------------------------

void Mesh::BindSkeleton(MeshInstance& instance, Skeleton* skeleton) {
    D3DMesh* mesh = instance.mhD3DMesh.Get();
    if (!skeleton || !mesh || instance.mpBoundSkeleton == skeleton)
        return;
    int32_t missing = 0;
    auto entryOf = [skeleton, &missing](const Symbol& name) {
        const int32_t index = skeleton->FindEntryIndex(name);
        missing += index < 0 ? 1 : 0;
        return index;
    };
    instance.mBonePaletteMap.ClearElements();
    if (mesh->mBonePalettes.GetSize() > 0)
        instance.mBonePaletteMap.Resize(mesh->mBonePalettes.GetSize());
    for (int32_t i = 0; i < instance.mBonePaletteMap.GetSize(); ++i) {
        const DCArray<D3DMeshPaletteEntry>& palette = mesh->mBonePalettes[i];
        DCArray<int>& map = instance.mBonePaletteMap[i];
        if (palette.GetSize() > 0)
            map.Resize(palette.GetSize());
        for (int32_t j = 0; j < map.GetSize(); ++j)
            map[j] = entryOf(palette[j].mBoneName);
    }
    instance.mBoneMap.ClearElements();
    if (mesh->mBoneData.GetSize() > 0)
        instance.mBoneMap.Resize(mesh->mBoneData.GetSize());
    for (int32_t i = 0; i < instance.mBoneMap.GetSize(); ++i)
        instance.mBoneMap[i] = entryOf(mesh->mBoneData[i].mBoneName);

    if (mesh->mFlags.Test(D3DMesh::eHasTriangleSetSkinning)) {
        const int32_t sets = std::min(instance.mTriangleSets.GetSize(), mesh->mTriangleSets.GetSize());
        for (int32_t j = 0; j < sets; ++j) {
            // Indices from the file are checked: one outside its palette map names no bone.
            const D3DMeshTriangleSet& set = mesh->mTriangleSets[j];
            const int32_t p = set.mBonePaletteIndex, b = set.mBoneMatrixIndex;
            int32_t node = -1;
            if (p >= 0 && p < instance.mBonePaletteMap.GetSize() && b >= 0 && b < instance.mBonePaletteMap[p].GetSize())
                node = instance.mBonePaletteMap[p][b];
            else
                ++missing;
            instance.mTriangleSets[j].mBoneMatrixSetIndex = node;
        }
    }
    if (missing > 0)
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryRender,
                      "mesh \"%s\": %d bones have no joint in the skeleton; they take the identity",
                      mesh->mName.c_str(), missing);
    instance.mpBoundSkeleton = skeleton;
}

// ---- Culling -------------------------------------------------------------------------------------------

void Mesh::TransformFrustumPlanes(float planes[6][4], const Transform& transform) {
    const Quaternion inverse = Conjugate(transform.mRot);
    for (int32_t i = 0; i < 6; ++i) {
        float* plane = planes[i];
        const Vector3 n{plane[0], plane[1], plane[2]};
        plane[3] += Dot(n, transform.mTrans);
        const Vector3 local = Vector3::Rotate(n, inverse);
        plane[0] = local.x;
        plane[1] = local.y;
        plane[2] = local.z;
    }
}

bool Mesh::IsCulled(const float planes[6][4]) const {
    if (!mbScaledUp) {
        for (int32_t i = 0; i < 6; ++i)
            if (PlaneDistance(planes[i], mBoundingSphere.mCenter) < -mBoundingSphere.mRadius)
                return true;
    }
    const Vector3 scale = mAxisScale * mObjectScale;
    const Vector3& lo = mBoundingBox.mMin;
    const Vector3& hi = mBoundingBox.mMax;
    for (int32_t i = 0; i < 6; ++i) {
        bool inside = false;
        for (int32_t corner = 0; corner < 8 && !inside; ++corner) {
            const Vector3 p{(corner & 1 ? hi.x : lo.x) * scale.x, (corner & 2 ? hi.y : lo.y) * scale.y,
                            (corner & 4 ? hi.z : lo.z) * scale.z};
            inside = PlaneDistance(planes[i], p) > 0.0f; // a corner on the plane counts as outside
        }
        if (!inside)
            return true;
    }
    return false;
}

// ---- Per-frame values ----------------------------------------------------------------------------------

void Mesh::TouchTextures() {
    for (DCArray<TextureInstance>& instances : mTextureInstances)
        for (TextureInstance& instance : instances)
            if (!instance.mbHidden && instance.GetTextureObject())
                instance.mhTexture.GetProtected();
}

void Mesh::SetToonOutlineScreenValues(Camera* camera) {
    Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
    if (!scene || !camera)
        return;
    const float s = std::clamp(scene->mFXCartoonSize, 0.0f, 1.0f);
    const float m = std::max(s, 0.5f);
    const float a = 10.0f * (1.0f - s + 0.01f);
    const float k = std::max(scene->mFXCartoonColorSize, 0.0f);
    const float b = k < 1.0f ? 10.0f * (1.0f - k + 0.01f) : 0.1f;
    const Vector3 p = mpAgent->GetWorldTransform().mTrans;
    const float w = camera->GetPixelScaleMin(p, 0.85f * m);
    int32_t width = 0, height = 0;
    RenderDevice::GetWindowSize(width, height);
    const float f = 1024.0f / float(std::max(width / 2, 1));
    // A zero world scale (a degenerate camera) gives faders of 0 rather than infinities.
    auto reciprocal = [](float v) { return v != 0.0f && std::isfinite(v) ? 1.0f / v : 0.0f; };
    float* out = K3EffectAEScreenSpaceInterface::GetFrameValues().mOutline;
    out[2] = reciprocal(a * w * f);
    out[3] = reciprocal(b * w * f);
    out[4] = 1.0f;
    const Transform& eye = camera->GetWorldTransform();
    const float zc = Vector3::Rotate(p - eye.mTrans, Conjugate(eye.mRot)).z;
    out[0] = std::max(zc - 1.5f, 0.01f);
    out[1] = out[0] + 3.0f;
}

// ---- Render --------------------------------------------------------------------------------------------

void Mesh::Render(RenderContext& context) {
    if (!mbDraw || !GameEngine::GetGameWindow() || !mpAgent || !context.mpLists || !context.mpCamera)
        return;
    PrepareToRender();
    if (mMeshInstanceList.IsEmpty() && !mBaseMeshInstance.mhD3DMesh.HasObject())
        return;
    Camera* camera = context.mpCamera;
    const Transform world = mpAgent->GetWorldTransform();

    Transform cullTransform = world;
    SkeletonInstance* skeleton = PoseFrameSkeleton(world, cullTransform);
    DrawFrame frame;
    frame.mpContext = &context;
    frame.mpCamera = camera;
    FillFramePlanes(frame, cullTransform);
    if (mbCulling && IsCulled(frame.mPlanes))
        return;

    if (mEffectQuality != EffectManager::GetQualityLevel()) {
        mChangeMask |= kDirtyEffect;
        mEffectQuality = EffectManager::GetQualityLevel();
    }
    ForEachMeshInstance([](MeshInstance& instance) {
        if (instance.mbVisible)
            instance.mhD3DMesh.Get(); // loads on demand and stamps the cache record
    });

    MeshDrawTempMark mark;
    if (skeleton)
        FillFrameBones(frame, skeleton);
    if (mbFXCartoon)
        SetToonOutlineScreenValues(camera);
    NoteMovementForLights(world);
    const bool lightsChanged = UpdateFrameLights(camera);

    const float z = camera->GetViewMatrix().TransformPoint(TransformPoint(world, mBoundingSphere.mCenter)).z;
    K3RenderInst templ;
    if (!FillFrameTemplate(camera, z, templ))
        return;
    frame.mpTemplate = &templ;
    TouchTextures();
    ForEachMeshInstance([this, &frame, z](MeshInstance& instance) { DrawMeshInstance(instance, frame, -z); });

    if (lightsChanged)
        for (LightGroupInstance& lights : mLightGroupInstances)
            lights.mbUpdateRequested = 0;
    ClearDirtyFlags();
}

// Binds the meshes to the driving skeleton and brings its pose to this frame. Culling then follows
// the root joint's displacement from its rest pose (the skeleton's node transforms are relative to
// its agent). Null without a skeleton.
SkeletonInstance* Mesh::PoseFrameSkeleton(const Transform& world, Transform& cullTransform) {
    SkeletonInstance* skeleton = FindSkeletonInstance();
    if (!skeleton)
        return nullptr;
    ForEachMeshInstance([this, skeleton](MeshInstance& instance) { BindSkeleton(instance, skeleton->GetSkeleton()); });
    // Software skinning reads one record per node of the driving skeleton; every node is there.
    if (mSkeletonNodes.GetSize() != skeleton->GetNodeCount()) {
        mSkeletonNodes.ClearElements();
        for (int32_t i = 0; i < skeleton->GetNodeCount(); ++i)
            mSkeletonNodes.Add(SkinNodeRecord{});
    }
    skeleton->Update(FrameClock::GetFrameNumber());
    static const Symbol kRootJoint("root");
    if (SklNodeData* root = skeleton->FindNode(kRootJoint))
        cullTransform = ComposeTransforms(world, skeleton->GetSkinningTransform(*root));
    return skeleton;
}

void Mesh::FillFramePlanes(DrawFrame& frame, const Transform& cullTransform) {
    const Camera::Plane* planes = frame.mpCamera->GetFrustumPlanes();
    for (int32_t i = 0; i < 6; ++i) {
        frame.mPlanes[i][0] = planes[i].mNormal.x;
        frame.mPlanes[i][1] = planes[i].mNormal.y;
        frame.mPlanes[i][2] = planes[i].mNormal.z;
        frame.mPlanes[i][3] = planes[i].mDistance;
    }
    TransformFrustumPlanes(frame.mPlanes, cullTransform);
}

// One record and matrix per node, then the identity for joints the skeleton lacks, from the
// temporary allocator (the caller holds its mark). Without the memory the meshes draw unposed.
void Mesh::FillFrameBones(DrawFrame& frame, SkeletonInstance* skeleton) {
    const int32_t n = std::max(skeleton->GetNodeCount(), 0);
    auto* records = static_cast<Transform*>(
        FastTempAllocator::Alloc(int32_t(sizeof(Transform)) * (n + 1), int32_t(alignof(Transform))));
    auto* matrices = static_cast<Matrix4*>(FastTempAllocator::Alloc(int32_t(sizeof(Matrix4)) * (n + 1), 16));
    if (records && matrices) {
        for (int32_t i = 0; i <= n; ++i) {
            new (records + i) Transform();
            new (matrices + i) Matrix4();
        }
        skeleton->ComputeSkinningTransforms(records, nullptr, n);
        for (int32_t i = 0; i < n; ++i)
            Matrix4::FromRotationTranslation(matrices[i], records[i].mRot, records[i].mTrans);
        frame.mpBoneRecords = records;
        frame.mpBoneMatrices = matrices;
        frame.mBoneCount = n;
    } else {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender,
                      "agent \"%s\": no temporary memory for %d bones; drawn unposed", mpAgent->GetName().c_str(), n);
    }
    frame.mpSkeleton = skeleton;
}

// A move (any turn, or a shift beyond the threshold) makes the lights of the groups it affects
// gather again and restarts the settling time; standing still runs the settling time down.
void Mesh::NoteMovementForLights(const Transform& world) {
    if (!mbNodeChanged) {
        mLightFade = std::max(mLightFade - FrameClock::GetFrameTime(), 0.0f);
        return;
    }
    const Quaternion& q = world.mRot;
    const Quaternion& last = mLastWorldTransform.mRot;
    const bool rotationChanged = q.x != last.x || q.y != last.y || q.z != last.z || q.w != last.w;
    const bool moved =
        rotationChanged || LengthSquared(world.mTrans - mLastWorldTransform.mTrans) > kLightMoveThreshold;
    if (moved) {
        for (LightGroupInstance& lights : mLightGroupInstances) {
            LightGroup* group = GetLightGroup(lights);
            if (rotationChanged || (group && group->HasPointLights())) {
                // Baked colours of the old place are stale: the next gather relights.
                if (lights.HasBakedLights())
                    lights.mbBakedLightsChanged = 1;
                lights.mbUpdateRequested = 1;
                lights.ClearLights();
            }
        }
        mLightFade = kLightSettleSeconds;
    }
    mLastWorldTransform = world;
    mbNodeChanged = false;
}

// Lights: gathered again when dirty or asked for; once the object has stood still long enough,
// lights that stay unchanged settle and are baked into the vertex colours. An instance that changed
// stays marked (mbUpdateRequested) until the end of Render. True when some instance changed.
bool Mesh::UpdateFrameLights(Camera* camera) {
    bool lightsChanged = (mChangeMask & kDirtyLights) != 0;
    bool relight = false;
    const bool fading = !mbAnyDeformable && mEffectQuality == kEffectQualityLow && mLightFade < kLightFadeDone;
    for (LightGroupInstance& lights : mLightGroupInstances) {
        if ((mChangeMask & kDirtyLights) || lights.mbUpdateRequested) {
            relight = GatherLights(lights, camera, mbAnyDeformable) || relight;
            lights.mbBakedLightsChanged = 0;
            lights.mbUpdateRequested = 1;
            lightsChanged = true;
        }
        if (fading && FadeLights(lights, FrameClock::GetFrameTime())) {
            relight = true;
            lights.mbUpdateRequested = 1;
            lightsChanged = true;
        }
    }
    if (relight)
        SoftwareVertexLighting();
    if (lightsChanged || mChangeMask != 0)
        PropagateDirtyBits();
    return lightsChanged;
}

// The instance every batch of the object copies: the object's matrices (with the fog its centre's
// view depth z reaches) and the screen-space values. False when the frame heap has no room.
bool Mesh::FillFrameTemplate(Camera* camera, float z, K3RenderInst& templ) {
    LinearHeap& heap = RenderDevice::GetFrameHeap();
    auto* matrices = heap.New<K3EffectMatricesInterface>();
    auto* screen = heap.New<K3EffectAEScreenSpaceInterface>();
    if (!matrices || !screen)
        return false;
    matrices->Fill(mpAgent, camera, mAxisScale, Transform(), mbCameraFacing, mCamFacingType.mCameraFacingType,
                   mObjectScale);
    Scene* scene = mpAgent->GetScene();
    const bool fogOn = mbFogOverride ? mbFogEnabled : (scene && scene->mbFogEnabled);
    const float fogStart = mbFogOverride ? mFogNearPlane : (scene ? scene->mFogNearPlane : 0.0f);
    if (fogOn && mBoundingSphere.mRadius - z >= fogStart)
        matrices->SetFog(mbFogOverride ? mFogColor : scene->mFogColor, fogStart,
                         mbFogOverride ? mFogFarPlane : scene->mFogFarPlane);
    float decode[2] = {matrices->mPositionScale, matrices->mPositionOffset};
    SetOutlineDecompression(decode);
    matrices->mPositionScale = decode[0];
    matrices->mPositionOffset = decode[1];
    matrices->UpdateKey();
    screen->UpdateKey();
    templ.mInterfaces[eInterfaceMatrices] = matrices;
    templ.mInterfaces[eInterfaceScreenSpace] = screen;
    return true;
}

void Mesh::DrawMeshInstance(MeshInstance& instance, const DrawFrame& frame, float depth) {
    if (!instance.mbVisible || instance.mhD3DMesh.IsNull() || !instance.mbBuilt)
        return;
    D3DMesh* mesh = instance.mhD3DMesh.Get();
    if (!mesh)
        return;
    const bool deformable = mesh->mFlags.Test(D3DMesh::eDeformable);
    const bool cpuSkin = deformable && !mesh->mFlags.Test(D3DMesh::eHasTriangleSetSkinning) && frame.mpSkeleton;
    MeshDrawTempMark mark;
    if (instance.mbVertexArraysDirty)
        CreateVertexArrays(instance, *mesh);

    K3RenderInst local = *frame.mpTemplate;
    const bool outline = mesh->mFlags.Test(D3DMesh::eToonRendering) && !PlatformViewServices::Get().IsGLES2Context();
    const bool wasCompressed = mbPositionsCompressed;
    if (outline) {
        UpdateToonOutlineSize(instance);
        if (!cpuSkin)
            UpdateStaticOutlineVertices(instance);
    }
    if (cpuSkin)
        UpdateSoftwareSkinning(instance, frame.mpBoneRecords, frame.mBoneCount);
    if (mbPositionsCompressed || wasCompressed) {
        // The deformation changed how positions are stored: this mesh's draws get their own decode.
        const auto* shared = static_cast<const K3EffectMatricesInterface*>(local.mInterfaces[eInterfaceMatrices]);
        auto* own = shared ? RenderDevice::GetFrameHeap().New<K3EffectMatricesInterface>(*shared) : nullptr;
        if (own) {
            float decode[2] = {1.0f, 0.0f};
            SetOutlineDecompression(decode);
            own->mPositionScale = decode[0];
            own->mPositionOffset = decode[1];
            own->UpdateKey();
            local.mInterfaces[eInterfaceMatrices] = own;
        }
    }

    DrawFrame meshFrame = frame;
    meshFrame.mpTemplate = &local;
    RenderContext& context = *frame.mpContext;
    const int32_t sets = std::min(instance.mTriangleSets.GetSize(), mesh->mTriangleSets.GetSize());
    int32_t drawIndex = 0;
    if ((context.mPass & kPassBitTransparent) && UsesAlphaPrepass()) {
        RenderContext prepass = context;
        prepass.mPass = kPassBitPrepass;
        const float prepassDepth = mesh->mFlags.Test(D3DMesh::eIsManualSort) ? 0.0f : depth;
        for (int32_t i = 0; i < sets; ++i) {
            const D3DMeshTriangleSet& set = mesh->mTriangleSets[i];
            if (set.mFlags.Test(D3DMeshTriangleSet::eFlagOverride3DAlpha))
                continue;
            DrawTriangleSet(meshFrame, prepass, instance, *mesh, drawIndex++, prepassDepth, set,
                            instance.mTriangleSets[i]);
        }
    }
    for (int32_t i = 0; i < sets; ++i)
        DrawTriangleSet(meshFrame, context, instance, *mesh, drawIndex++, depth, mesh->mTriangleSets[i],
                        instance.mTriangleSets[i]);
}

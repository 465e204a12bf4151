// The mesh render object's lights: each light-group instance is refilled from its group's ranked
// candidates (GatherLights), lights that stay unchanged count down and settle into the baked class
// (FadeLights), and the baked lights are evaluated once per vertex into each mesh instance's lit
// colour buffer (SoftwareVertexLighting).
//
// Memory: the candidate lists and the working entry arrays are process-wide scratch arrays whose
// storage lives on between calls, so a gather takes nothing from the engine heap once they have
// grown to the scene's light counts. Main thread only.
#include "render/RenderObject_Mesh.h"

#include "animation/SkeletonInstance.h"
#include "render/D3DMesh.h"
#include "render/EffectManager.h"
#include "render/K3IndexBuffer.h"
#include "render/K3VertexArray.h"
#include "render/K3VertexBuffer.h"
#include "render/LightGroup.h"
#include "render/LightInstance.h"
#include "render/SoftwareVertexLighting.h"
#include "render/VertexLightingBlock.h"
#include "scene/Agent.h"
#include "scene/Camera.h"

#include <algorithm>
#include <cmath>
#include <new>

using Mesh = RenderObject_Mesh;
using LightSlot = LightGroupInstance::LightSlot;
using SHLightEntry = LightGroupInstance::SHLightEntry;

namespace {

// A record that newly joins an instance waits this long before it may bake.
constexpr float kNewBakeCountdown = 2.0f;
// Below this a countdown, a weight or a colour correction counts as zero.
constexpr float kLightEpsilon = 0.000001f;
// The score the walk compares the first candidate with.
constexpr float kFirstPreviousScore = 100000.0f;
// Bounding spheres above this radius give every main light full weight.
constexpr float kWeightedRadiusLimit = 3.0f;
// Deformable meshes gather for a sphere this much larger.
constexpr float kDeformableRadiusScale = 1.1f;
// A tenth of the degrees per radian.
constexpr float kTenthDegreesPerRadian = 5.729578f;
constexpr float kMinDistanceRange = 0.001f;
constexpr float kNarrowInverseRange = 999.99994f;

// The scratch arrays of one gather; emptied at the start of each use.
struct MeshLightScratch {
    DCArray<LightCandidate> mRanked;
    DCArray<LightCandidate> mDirectional;
    DCArray<LightCandidate> mFurther;
    DCArray<SHLightEntry> mSHEntries;
    DCArray<SHLightEntry> mDirEntries;
};

MeshLightScratch& Scratch() {
    static MeshLightScratch sScratch;
    return sScratch;
}

// The share of a main light for a sphere (centre, radius): high where the light's falloff changes
// across the sphere or the light is close compared with the sphere's size.
float MainLightWeight(LightInstance& light, const Vector3& centre, float radius) {
    const float d = Length(centre - light.GetWorldPosition());
    const float m = light.mMinDistance;
    const float range = light.mMaxDistance - m;
    const float q = range > kMinDistanceRange ? 1.0f / range : kNarrowInverseRange;
    const float a = std::max(0.0f, 1.0f - q * std::max(0.0f, d + radius - m));
    const float b = std::max(0.0f, 1.0f - q * std::max(0.0f, std::max(d - radius, 0.0f) - m));
    const float angle = std::atan2(radius, d >= kLightEpsilon ? d : kLightEpsilon) * kTenthDegreesPerRadian;
    return std::min(1.0f, std::max(0.0f, 10.0f * std::fabs(a * a - b * b) + angle - 1.0f));
}

// The instance's existing record of the light, else a new one that has to count down.
SHLightEntry TakeOrMakeSH(LightGroupInstance& instance, LightInstance* light, bool directional) {
    SHLightEntry entry;
    const bool taken = directional ? instance.TakeSHDirLight(light, entry) : instance.TakeSHLight(light, entry);
    if (!taken)
        entry = SHLightEntry{light, kNewBakeCountdown, 0};
    return entry;
}

// One settling step of a record; true when it became baked.
bool FadeRecord(LightInstance* light, float step, float& countdown, uint8_t& lightClass) {
    if (!light || !(light->mColorCorrection < kLightEpsilon))
        return false;
    countdown = std::max(countdown - step, 0.0f);
    if (countdown < kLightEpsilon && lightClass == 0) {
        lightClass = 1;
        return true;
    }
    return false;
}

// A component of at least `count` scalars of the type, lying inside the vertex.
bool ComponentFits(const K3VertexBuffer& buffer, int32_t kind, int32_t type, uint32_t count, uint32_t bytes) {
    const K3VertexComponent& c = buffer.GetComponent(kind);
    return c.mType == type && c.mCount >= count && uint64_t(c.mOffset) + bytes <= uint64_t(buffer.GetVertSize());
}

// Locks every buffer given, unlocking (last first) on scope exit those it locked.
class MeshLightLocks {
public:
    ~MeshLightLocks() {
        for (int32_t i = mVertexCount - 1; i >= 0; --i)
            mpVertex[i]->Unlock();
        if (mpIndex)
            mpIndex->Unlock();
    }
    bool Lock(K3IndexBuffer* buffer) {
        if (!buffer->Lock())
            return false;
        mpIndex = buffer;
        return true;
    }
    bool Lock(K3VertexBuffer* buffer) {
        if (mVertexCount >= 4 || !buffer->Lock())
            return false;
        mpVertex[mVertexCount++] = buffer;
        return true;
    }

private:
    K3IndexBuffer* mpIndex = nullptr;
    K3VertexBuffer* mpVertex[4] = {};
    int32_t mVertexCount = 0;
};

} // namespace

// ---- Gathering -----------------------------------------------------------------------------------------

LightGroup* Mesh::GetLightGroup(LightGroupInstance& instance) {
    if (instance.mpLightGroup)
        return instance.mpLightGroup;
    LightGroup* group = LightGroup::Find(mpAgent ? mpAgent->GetScene() : nullptr, instance.mGroupName, false);
    instance.SetLightGroup(group);
    return group;
}

bool Mesh::GatherLights(LightGroupInstance& instance, Camera* camera, bool deformable) {
    const Transform world = mpAgent ? mpAgent->GetWorldTransform() : Transform();
    const Vector3 centre = TransformPoint(world, instance.mBoundingSphere.mCenter);
    const float radius = instance.mBoundingSphere.mRadius;
    const Vector3 viewer = camera ? camera->GetWorldTransform().mTrans : Vector3{};
    const bool bakedChanged = instance.mbBakedLightsChanged != 0;

    MeshLightScratch& scratch = Scratch();
    scratch.mRanked.ClearElements();
    scratch.mDirectional.ClearElements();
    scratch.mFurther.ClearElements();
    scratch.mSHEntries.ClearElements();
    scratch.mDirEntries.ClearElements();
    LightInstance* ambient = nullptr;
    if (LightGroup* group = GetLightGroup(instance))
        group->GatherLights(&instance, centre, viewer, instance.mMainLights[0].mpLight, scratch.mRanked,
                            scratch.mDirectional, scratch.mFurther,
                            deformable ? radius * kDeformableRadiusScale : radius, &ambient);

    // The main slots, best first; a light too weak for a slot goes to the harmonics instead.
    LightSlot slots[LightGroupInstance::kLightSlotCount];
    int32_t filled = 0;
    int32_t walked = 0;
    bool prevKey = true;
    float prevScore = kFirstPreviousScore;
    const DCArray<LightCandidate>& ranked = scratch.mRanked;
    while (walked < ranked.GetSize() && filled < LightGroupInstance::kLightSlotCount) {
        const LightCandidate& candidate = ranked[walked];
        const bool key = candidate.mbKeyLight != 0;
        const float s = candidate.mScore;
        float w = 1.0f;
        if (mEffectQuality != kEffectQualityHigh && radius <= kWeightedRadiusLimit &&
            !(key && filled == 0 && instance.mbFullWeightKeyLight))
            w = MainLightWeight(*candidate.mpLight, centre, radius);
        // The last slot fades out as the next candidate of the same kind catches up with it.
        if (filled == LightGroupInstance::kLightSlotCount - 1 && walked + 1 < ranked.GetSize() &&
            (ranked[walked + 1].mbKeyLight != 0) == key) {
            const float t = ranked[walked + 1].mScore;
            const float span = (prevKey == key ? prevScore : s + 0.1f) - t;
            if (span > 0.0f)
                w = std::min(w, (s - t) / span);
        }
        if (w > kLightEpsilon) {
            LightSlot& slot = slots[filled++];
            if (!instance.TakeMainLight(candidate.mpLight, slot))
                slot = LightSlot{candidate.mpLight, 0.0f, kNewBakeCountdown, 0};
            slot.mWeight = std::min(w, 1.0f);
        } else {
            scratch.mSHEntries.Add(TakeOrMakeSH(instance, candidate.mpLight, false));
        }
        ++walked;
        prevKey = key;
        prevScore = s;
    }
    for (int32_t i = walked; i < ranked.GetSize(); ++i)
        scratch.mSHEntries.Add(TakeOrMakeSH(instance, ranked[i].mpLight, false));
    for (const LightCandidate& candidate : scratch.mFurther)
        scratch.mSHEntries.Add(TakeOrMakeSH(instance, candidate.mpLight, false));
    for (const LightCandidate& candidate : scratch.mDirectional)
        scratch.mDirEntries.Add(TakeOrMakeSH(instance, candidate.mpLight, true));

    // What is left in the instance has stopped lighting the object.
    const bool result = instance.HasBakedLights() || bakedChanged;
    instance.StoreLights(slots, scratch.mSHEntries.Data(), scratch.mDirEntries.Data(), filled,
                         scratch.mSHEntries.GetSize(), scratch.mDirEntries.GetSize());
    instance.mpAmbientLight = ambient;
    return result;
}

bool Mesh::FadeLights(LightGroupInstance& instance, float step) {
    bool settled = false;
    for (LightSlot& slot : instance.mMainLights)
        settled = FadeRecord(slot.mpLight, step, slot.mBakeCountdown, slot.mLightClass) || settled;
    for (DCArray<SHLightEntry>* entries : {&instance.mSHLights, &instance.mSHDirLights})
        for (SHLightEntry& entry : *entries)
            settled = FadeRecord(entry.mpLight, step, entry.mBakeCountdown, entry.mLightClass) || settled;
    return settled;
}

// ---- CPU vertex lighting -------------------------------------------------------------------------------

bool Mesh::SoftwareVertexLighting() {
    bool baked = false;
    for (const LightGroupInstance& lights : mLightGroupInstances)
        baked = baked || lights.HasBakedLights();
    if (baked)
        ForEachMeshInstance([this](MeshInstance& instance) { RelightMeshInstance(instance); });
    if (mbSoftwareLit == baked) {
        SetDirtyFlags(kDirtyLights);
    } else {
        mbSoftwareLit = baked;
        SetDirtyFlags(kDirtyLights | kDirtyEffect);
    }
    return baked;
}

bool Mesh::EnsureSoftwareLitBuffer(MeshInstance& instance, int32_t vertexCount) {
    K3VertexBuffer*& lit = instance.mSoftwareLitVertexBuffer;
    if (lit && lit->GetNumVerts() == vertexCount)
        return true;
    // A mesh read again with another vertex count gets a buffer of its own size.
    delete instance.mVertexArrayLit;
    instance.mVertexArrayLit = nullptr;
    delete lit;
    lit = new (std::nothrow) K3VertexBuffer();
    if (!lit)
        return false;
    if (!lit->Create(vertexCount, 4, K3VertexBuffer::kColorStream, K3VertexBuffer::eUsageDynamic) ||
        lit->SetComponent(K3VertexBuffer::kColorStream, 0, 4, K3VertexComponent::eVTypeU8) == 0) {
        delete lit;
        lit = nullptr;
        return false;
    }
    if (instance.mVertexArray) {
        instance.mVertexArrayLit = new (std::nothrow) K3VertexArray(*instance.mVertexArray);
        if (instance.mVertexArrayLit)
            instance.mVertexArrayLit->SetVertexBuffer(lit);
    }
    return true;
}

void Mesh::RelightMeshInstance(MeshInstance& instance) {
    D3DMesh* mesh = instance.mhD3DMesh.Get();
    if (!mesh)
        return;
    K3IndexBuffer* indices = mesh->GetIndexBuffer();
    K3VertexBuffer* positions = mesh->GetStream(0);
    K3VertexBuffer* normals = mesh->GetStream(2);
    K3VertexBuffer* colors = mesh->GetStream(K3VertexBuffer::kColorStream);
    if (!indices || !positions || !normals || indices->GetIndexSize() != 2)
        return;
    // Streams the kernels cannot read (other scalar types, components past the vertex) are left alone.
    const bool normalsS8 = ComponentFits(*normals, 2, K3VertexComponent::eVTypeS8, 3, 3);
    if (!ComponentFits(*positions, 0, K3VertexComponent::eVTypeFloat, 3, 12) ||
        !(normalsS8 || ComponentFits(*normals, 2, K3VertexComponent::eVTypeFloat, 3, 12)))
        return;
    if (colors &&
        uint64_t(colors->GetComponent(K3VertexBuffer::kColorStream).mOffset) + 4 > uint64_t(colors->GetVertSize()))
        colors = nullptr;
    if (!EnsureSoftwareLitBuffer(instance, positions->GetNumVerts()))
        return;
    K3VertexBuffer* lit = instance.mSoftwareLitVertexBuffer;

    MeshLightLocks locks;
    if (!locks.Lock(indices) || !locks.Lock(positions) || !locks.Lock(normals) || (colors && !locks.Lock(colors)) ||
        !locks.Lock(lit))
        return;
    VertexLightingStreams streams;
    streams.mpIndices = reinterpret_cast<const uint16_t*>(indices->GetData());
    streams.mIndexCount = indices->GetNumIndices();
    streams.mVertexCount = std::min({positions->GetNumVerts(), normals->GetNumVerts(), lit->GetNumVerts()});
    streams.mpPositions = positions->GetData() + positions->GetComponent(0).mOffset;
    streams.mPositionStride = positions->GetVertSize();
    streams.mpNormals = normals->GetData() + normals->GetComponent(2).mOffset;
    streams.mNormalStride = normals->GetVertSize();
    streams.mbNormalsS8 = normalsS8;
    if (colors) {
        streams.mVertexCount = std::min(streams.mVertexCount, colors->GetNumVerts());
        streams.mpColors = colors->GetData() + colors->GetComponent(K3VertexBuffer::kColorStream).mOffset;
        streams.mColorStride = colors->GetVertSize();
    }
    streams.mpLit = lit->GetData();

    const Transform world = mpAgent ? mpAgent->GetWorldTransform() : Transform();
    const int32_t sets = std::min(instance.mTriangleSets.GetSize(), mesh->mTriangleSets.GetSize());
    for (int32_t i = 0; i < sets; ++i) {
        const D3DMeshTriangleSet& set = mesh->mTriangleSets[i];
        LightGroupInstance* lights = FindSetLightGroup(instance, set);
        if (!lights)
            continue;
        const Transform objectTransform = set.mFlags.Test(D3DMeshTriangleSet::eFlagHasLocalTransform)
                                              ? SkeletonInstance::Compose(world, set.mLocalTransform)
                                              : world;
        // Only the baked lights (class 1), without the ambient terms.
        K3EffectLightsInterface baked;
        baked.Fill(mpAgent, objectTransform, world, lights, Color{0.0f, 0.0f, 0.0f, 1.0f},
                   Color{1.0f, 1.0f, 1.0f, 1.0f}, false, 1.0f, 1.0f, 0.0f, false, 1, &set);
        VertexLightingBlock block;
        baked.FillVertexLightingBlock(block);
        ::RelightTriangleSet(streams, set.mStartIndex, set.mNumPrimitives, block);
        instance.mTriangleSets[i].mLightsParams.SetVertexColorScale(
            Color{kLitColorScale[0], kLitColorScale[1], kLitColorScale[2], kLitColorScale[3]});
    }
}

LightGroupInstance* Mesh::FindSetLightGroup(MeshInstance& instance, const D3DMeshTriangleSet& set) {
    const TextureInstance* diffuse = FindSetTexture(instance, set, eMeshTextureDiffuse);
    const int32_t group = diffuse ? diffuse->mLightGroupInstanceIndex : -1;
    return group >= 0 && group < mLightGroupInstances.GetSize() ? &mLightGroupInstances[group] : nullptr;
}

// The mesh render object's CPU deformation and toon outlines: gathers a mesh instance's inputs for
// the skinning kernels of SoftwareSkinning.h, and builds the outline vertices of static meshes.
//
// The deformation buffer (skinning target, or the outline of a static mesh) belongs to the render
// object: it hangs on the mesh instance as mSkinnedVertexBuffer and is deleted with it. Bone
// transforms come one per skeleton node, so a palette entry's transform is its bone's node.
#include "render/RenderObject_Mesh.h"

#include "animation/Animation.h"
#include "animation/K3VertexSampleData.h"
#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FastTempAllocator.h"
#include "core/FrameClock.h"
#include "core/IK3Allocator.h"
#include "render/D3DMesh.h"
#include "render/K3VertexBuffer.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

using MeshPositionSample = K3VertexBufferSample<K3PositionSampleData, K3HeapAllocator>;
using MeshNormalSample = K3VertexBufferSample<K3NormalSampleData, K3HeapAllocator>;

// The samples one vertex animation computes into this frame.
struct MeshAnimationSamples {
    ComputedValue<MeshPositionSample> mPositions;
    ComputedValue<MeshNormalSample> mNormals;
};

// Temporary memory for the samples, aligned for their floats (the scratch pieces of
// K3FastTempAllocator are not); freeing is the marks' business.
class MeshSampleTempAllocator final : public IK3Allocator {
public:
    void* Alloc(int size) override { return size < 0 ? nullptr : FastTempAllocator::Alloc(int32_t(size), 4); }
    void Free(void*) override {}
};

MeshSampleTempAllocator sMeshSampleTempAllocator;

// Restores both marks of the temporary allocator when it goes out of scope; blocks that had to come
// from the heap (temporary memory exhausted) are freed then.
class MeshSkinScratch {
public:
    MeshSkinScratch() : mMark(FastTempAllocator::GetMark()), mScratchMark(FastTempAllocator::GetScratchMark()) {}
    ~MeshSkinScratch() {
        if (mpHeap)
            EngineHeap::Free(mpHeap);
        FastTempAllocator::SetScratchMark(mScratchMark);
        FastTempAllocator::SetMark(mMark);
    }
    MeshSkinScratch(const MeshSkinScratch&) = delete;
    MeshSkinScratch& operator=(const MeshSkinScratch&) = delete;

    // One block per scratch may come from the heap.
    void* Alloc(size_t bytes) {
        if (bytes <= size_t(INT32_MAX))
            if (void* p = FastTempAllocator::Alloc(int32_t(bytes), 16))
                return p;
        if (mpHeap)
            return nullptr;
        mpHeap = EngineHeap::AllocAligned(bytes, 16);
        return mpHeap;
    }

private:
    int32_t mMark;
    int32_t mScratchMark;
    void* mpHeap = nullptr;
};

// A sample of n elements on temporary memory, or on the heap when that is exhausted; false (the
// sample empty) when neither gives memory.
template <class Sample>
bool PrepareSample(Sample& sample, int32_t n) {
    sample = Sample(&sMeshSampleTempAllocator);
    if (sample.GetData() && K3VertexSampleDataBase::Resize(sample.GetData(), n))
        return true;
    sample = Sample(GetK3SampleHeapAllocator());
    if (sample.GetData() && K3VertexSampleDataBase::Resize(sample.GetData(), n))
        return true;
    sample.SetData(nullptr);
    return false;
}

// Evaluates the mixer into the output; the contribution is 0 unless the mixer says otherwise.
template <class Sample>
void ComputeSample(AnimationMixerBase* mixer, ComputedValue<Sample>& out, int32_t n) {
    out.mContribution = 0.0f;
    if (!mixer || !PrepareSample(out.mValue, n))
        return;
    mixer->Compute(&out);
}

// The target of a mesh instance: made on first use as a main-memory buffer with the source's count
// and vertex size (at least the layout's), declaring what the kernels write.
K3VertexBuffer* MakeSkinTarget(const K3VertexBuffer& source, SkinLayout layout) {
    auto* target = new (std::nothrow) K3VertexBuffer();
    if (!target)
        return nullptr;
    const int32_t least = GetSkinTargetStride(layout);
    const int32_t size = source.GetVertSize() > least ? source.GetVertSize() : least;
    if (!target->Create(source.GetNumVerts(), size, source.GetStreamTag(), K3VertexBuffer::eUsageMemory)) {
        delete target;
        return nullptr;
    }
    if (layout == SkinLayout::eOutline) {
        target->SetComponent(0, 0, 3, K3VertexComponent::eVTypeS16);
        target->SetComponent(12, 6, 3, K3VertexComponent::eVTypeS16);
        target->SetComponent(2, 12, 3, K3VertexComponent::eVTypeS8);
        return target;
    }
    for (int32_t kind = 0; kind < K3VertexBuffer::kStreamKindCount; ++kind) {
        const K3VertexComponent& c = source.GetComponent(kind);
        if (kind != 3 && kind != 4 && c.mCount > 0) // weights and bone indices are not written
            target->SetComponent(kind, c.mOffset, c.mCount, c.mType);
    }
    return target;
}

inline int16_t SaturateOutlineS16(int32_t v) { return int16_t(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

} // namespace

bool RenderObject_Mesh::UpdateSoftwareSkinning(MeshInstance& instance, const Transform* boneTransforms,
                                               int32_t transformCount) {
    const int32_t frame = FrameClock::GetFrameNumber();
    if (instance.mLastSkinningFrame == frame)
        return false;
    instance.mLastSkinningFrame = frame;
    instance.mbPositionsAnimated = false;
    instance.mbNormalsAnimated = false;
    MeshSkinScratch scratch;

    D3DMesh* mesh = instance.mhD3DMesh.Get();
    K3VertexBuffer* source = mesh ? mesh->GetVertexBuffer(D3DMesh::kSlotSoftwareSkinning) : nullptr;
    if (!source || source->GetNumVerts() <= 0)
        return false;
    const SkinLayout layout = ChooseSkinLayout(*source, mesh->mFlags.Test(D3DMesh::eToonRendering));
    if (!instance.mSkinnedVertexBuffer)
        instance.mSkinnedVertexBuffer = MakeSkinTarget(*source, layout);
    QV_GUARD_CAT(instance.mSkinnedVertexBuffer, false, kConsoleLevelError, kConsoleCategoryRender,
                 "mesh \"%s\": no skinning target for %d vertices", mesh->mName.c_str(), source->GetNumVerts());

    SoftwareSkinningInput in;
    in.mpSource = source;
    in.mpTarget = instance.mSkinnedVertexBuffer;
    in.mLayout = layout;
    in.mpRuns = mesh->mSkinningData.Data();
    in.mRunCount = mesh->mSkinningData.GetSize();
    in.mpBones = mesh->mBoneData.Data();
    in.mBoneCount = mesh->mBoneData.GetSize();
    in.mpBoneMap = instance.mBoneMap.Data();
    in.mBoneMapCount = instance.mBoneMap.GetSize();
    in.mpNodes = mSkeletonNodes.Data();
    in.mNodeCount = mSkeletonNodes.GetSize();
    // Palette entry -> transform: the entry's bone's node (-1 when its map index is outside).
    const int32_t bones = mesh->mBoneData.GetSize();
    int32_t* transformMap = bones > 0 ? static_cast<int32_t*>(scratch.Alloc(size_t(bones) * sizeof(int32_t))) : nullptr;
    QV_GUARD_CAT(bones == 0 || transformMap, false, kConsoleLevelError, kConsoleCategoryRender,
                 "mesh \"%s\": no memory for %d bones", mesh->mName.c_str(), bones);
    for (int32_t i = 0; i < bones; ++i) {
        const uint32_t index = mesh->mBoneData[i].mTextureIndex;
        transformMap[i] = index < uint32_t(instance.mBoneMap.GetSize()) ? instance.mBoneMap[int32_t(index)] : -1;
    }
    in.mpTransformMap = transformMap;
    in.mTransformMapCount = bones;
    in.mpTransforms = boneTransforms;
    in.mTransformCount = boneTransforms ? transformCount : 0;
    in.mAnimatedVertexCount = mesh->mAnimatedVertexCount;
    in.mMeshMin = mesh->GetLowestCoordinate();
    in.mMeshMax = mesh->GetHighestCoordinate();

    // Samples of the vertex animations; without animated vertices they would have nothing to move.
    const int32_t animated = std::min(mesh->mAnimatedVertexCount, source->GetNumVerts());
    int32_t animationCount = 0;
    if (animated > 0)
        animationCount = std::min(instance.mVertexAnimationInstances.GetSize(), mesh->mVertexAnimations.GetSize());
    MeshAnimationSamples* samples = nullptr;
    SkinVertexAnimation* animations = nullptr;
    if (animationCount > 0) {
        samples = static_cast<MeshAnimationSamples*>(
            scratch.Alloc(size_t(animationCount) * (sizeof(MeshAnimationSamples) + sizeof(SkinVertexAnimation))));
        QV_GUARD_CAT(samples, false, kConsoleLevelError, kConsoleCategoryRender,
                     "mesh \"%s\": no memory for %d vertex animations", mesh->mName.c_str(), animationCount);
        animations = reinterpret_cast<SkinVertexAnimation*>(samples + animationCount);
        for (int32_t k = 0; k < animationCount; ++k) {
            MeshAnimationSamples* s = new (samples + k) MeshAnimationSamples();
            const VertexAnimationInstance& values = instance.mVertexAnimationInstances[k];
            const D3DMeshVertexAnimation& animation = mesh->mVertexAnimations[k];
            SkinVertexAnimation& a = *new (animations + k) SkinVertexAnimation();
            a.mStartIndex = animation.mStartIndex;
            a.mNumVertices = animation.mNumVertices;
            // Elements past the animated vertices would be skipped: the samples stop there, so a
            // damaged count asks for no more memory than the vertices hold.
            const int64_t room = animation.mStartIndex >= 0 ? int64_t(animated) - animation.mStartIndex : 0;
            const int32_t n =
                int32_t(std::clamp<int64_t>(std::min<int64_t>(animation.mNumVertices, room), 0, animated));
            if (values.mpPositionMixer) {
                ComputeSample(values.mpPositionMixer.Get(), s->mPositions, n);
                a.mpPositions = s->mPositions.mValue.GetElements();
                a.mPositionCount = s->mPositions.mValue.GetCount();
                a.mPositionContribution = s->mPositions.mContribution;
            }
            if (values.mpNormalMixer) {
                ComputeSample(values.mpNormalMixer.Get(), s->mNormals, n);
                a.mpNormals = s->mNormals.mValue.GetElements();
                a.mNormalCount = s->mNormals.mValue.GetCount();
                a.mNormalContribution = s->mNormals.mContribution;
            }
        }
        in.mpAnimations = animations;
        in.mAnimationCount = animationCount;
    }

    SoftwareSkinningInstance state;
    state.mLastFrame = int64_t(frame) - 1;
    state.mOutline = GetOutlineState();
    const bool deformed = ::UpdateSoftwareSkinning(in, state, frame);
    SetOutlineState(state.mOutline);
    instance.mbPositionsAnimated = state.mbPositionsAnimated;
    instance.mbNormalsAnimated = state.mbNormalsAnimated;

    // The samples go before the temporary marks are restored.
    for (int32_t k = 0; k < animationCount; ++k)
        samples[k].~MeshAnimationSamples();
    return deformed;
}

float RenderObject_Mesh::UpdateToonOutlineSize(MeshInstance& instance) {
    D3DMesh* mesh = instance.mhD3DMesh.Get();
    Agent* agent = GetAgent();
    Node* node = agent ? agent->GetNode() : nullptr;
    Scene* scene = agent ? agent->GetScene() : nullptr;
    Camera* camera = scene ? scene->GetCamera() : nullptr;
    if (!mesh || !node || !camera)
        return mToonOutlineScale;
    node->UpdateGlobalTransform();
    const BoundingBox& box = mesh->mBoundingBox;
    const Vector3 centre = (box.mMin + box.mMax) * 0.5f + node->GetGlobalTransform().mTrans;
    const float minimum = mesh->mToonMinZConstOutlineSize, maximum = mesh->mToonMaxZConstOutlineSize;
    const float pixelScale = minimum != 0.0f || maximum != 0.0f ? camera->GetPixelScaleClamped(centre, maximum, minimum)
                                                                : camera->GetPixelScale(centre);
    mToonOutlineScale = mesh->mToonOutlineSize * pixelScale * 5.0f * 0.006f;
    return mToonOutlineScale;
}

void RenderObject_Mesh::UpdateStaticOutlineVertices(MeshInstance& instance) {
    D3DMesh* mesh = instance.mhD3DMesh.Get();
    K3VertexBuffer* source = mesh ? mesh->GetVertexBuffer(D3DMesh::kSlotInterleaved) : nullptr;
    // Skinned meshes get their outline from the skinning kernels.
    if (!source || source->GetNumVerts() <= 0 || !mesh->mSkinningData.IsEmpty())
        return;
    QV_GUARD_VOID_CAT(source->GetVertSize() >= 13, kConsoleLevelError, kConsoleCategoryRender,
                      "mesh \"%s\": interleaved vertices of %d bytes hold no outline normal", mesh->mName.c_str(),
                      source->GetVertSize());

    // A size change counts from 1e-6 on, and then only when it is a tenth of the old size or more
    // (any change from 0); recorded changes always count. A missing buffer is built regardless.
    const float a = mToonOutlineScale, b = mToonOutlineCache[0];
    const float change = std::fabs(b - a);
    bool changed = change > 1e-6f && (b == 0.0f || change / b > 0.1f);
    for (int32_t i = 0; i < 3; ++i) {
        const Vector3 v = GetToonOutlineChange(i);
        changed = changed || v.x * v.x + v.y * v.y + v.z * v.z >= 1e-8f;
    }
    if (!changed && instance.mSkinnedVertexBuffer)
        return;

    const float low = mesh->GetLowestCoordinate(), high = mesh->GetHighestCoordinate();
    const float span = high - low;
    float scale = span != 0.0f && std::isfinite(span) ? 61440.0f / span : 0.0f;
    if (!std::isfinite(scale))
        scale = 0.0f;
    mCompressedPositionOffset = (low + high) * 0.5f;
    mCompressedPositionScale = scale;
    mbPositionsCompressed = true;
    mToonOutlineCache[0] = a;
    for (int32_t i = 0; i < 3; ++i)
        SetToonOutlineChange(i, Vector3{0.0f, 0.0f, 0.0f});

    // The inward step in units of 1/128 of a normal byte; NaN gives 0.
    const float product = a * scale;
    int32_t k = 0;
    if (product >= 2047.0f)
        k = 2047;
    else if (product <= -2047.0f)
        k = -2047;
    else if (product == product)
        k = int32_t(product);

    const int32_t count = source->GetNumVerts();
    if (!instance.mSkinnedVertexBuffer) {
        auto* outline = new (std::nothrow) K3VertexBuffer();
        if (!outline || !outline->Create(count, 6, source->GetStreamTag(), K3VertexBuffer::eUsageDynamic)) {
            delete outline;
            ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "mesh \"%s\": no outline buffer for %d vertices",
                          mesh->mName.c_str(), count);
            return;
        }
        outline->SetComponent(12, 0, 3, K3VertexComponent::eVTypeS16);
        instance.mSkinnedVertexBuffer = outline;
    }
    K3VertexBuffer* outline = instance.mSkinnedVertexBuffer;
    QV_GUARD_VOID_CAT(outline->GetNumVerts() >= count && outline->GetVertSize() >= 6, kConsoleLevelError,
                      kConsoleCategoryRender, "mesh \"%s\": outline buffer holds %d vertices, the mesh %d",
                      mesh->mName.c_str(), outline->GetNumVerts(), count);
    if (!source->Lock())
        return;
    if (!outline->Lock()) {
        source->Unlock();
        return;
    }
    const int32_t stride = source->GetVertSize(), outStride = outline->GetVertSize();
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* v = source->GetData() + size_t(i) * size_t(stride);
        uint8_t* o = outline->GetData() + size_t(i) * size_t(outStride);
        for (int c = 0; c < 3; ++c) {
            int16_t p;
            memcpy(&p, v + 2 * c, 2);
            const int16_t q = SaturateOutlineS16(int32_t(p) - ((k * int32_t(int8_t(v[10 + c]))) >> 7));
            memcpy(o + 2 * c, &q, 2);
        }
    }
    outline->Unlock();
    source->Unlock();
}

void RenderObject_Mesh::SetOutlineDecompression(float out[2]) {
    if (!mbPositionsCompressed)
        return;
    // A zero scale (no span) packs every position to 0: they all decompress to the centre.
    out[0] = mCompressedPositionScale != 0.0f ? 1.0f / mCompressedPositionScale : 0.0f;
    out[1] = mCompressedPositionOffset;
}

Vector3 RenderObject_Mesh::GetToonOutlineChange(int32_t index) const {
    if (index < 0 || index >= 3)
        return Vector3{};
    const float* v = mToonOutlineCache + 1 + 3 * index;
    return Vector3{v[0], v[1], v[2]};
}

void RenderObject_Mesh::SetToonOutlineChange(int32_t index, const Vector3& change) {
    if (index < 0 || index >= 3)
        return;
    float* v = mToonOutlineCache + 1 + 3 * index;
    v[0] = change.x;
    v[1] = change.y;
    v[2] = change.z;
}

SkinOutlineState RenderObject_Mesh::GetOutlineState() const {
    SkinOutlineState state;
    state.mOutlineCompressed = mbPositionsCompressed;
    state.mOutlineCentre = mCompressedPositionOffset;
    state.mOutlineScale = mCompressedPositionScale;
    state.mOutlineSize = mToonOutlineScale;
    return state;
}

void RenderObject_Mesh::SetOutlineState(const SkinOutlineState& state) {
    mbPositionsCompressed = state.mOutlineCompressed;
    mCompressedPositionOffset = state.mOutlineCentre;
    mCompressedPositionScale = state.mOutlineScale;
    mToonOutlineScale = state.mOutlineSize;
}

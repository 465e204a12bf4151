// The mesh serialiser: members, the checks of what they claim, then the buffer section (index
// buffer, then each flagged stream slot: members, then its data operation). Every failure reports
// one "Render" line naming the file, sets the stream's error flag, answers 0 and, when reading,
// deletes the buffers made or reused, so the load fails.
#include "render/D3DMesh.h"

#include "core/ConsoleGuards.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "render/D3DMeshDataScratch.h"
#include "render/K3IndexBuffer.h"
#include "render/K3VertexBuffer.h"
#include "render/MeshStreamCoding.h"
#include "render/PlatformViewServices.h"
#include "meta/resource/ObjectCache.h"

#include <algorithm>
#include <cstring>
#include <vector>

struct D3DMeshSerializer {
    D3DMesh& mMesh;
    MetaStream& mStream;

    const char* Name() const { return mStream.GetName().empty() ? mMesh.mName.c_str() : mStream.GetName().c_str(); }
    int32_t Fail(const char* what);
    const char* CheckRecords() const;
    const char* CheckRanges() const;
    const char* CheckVertexCounts() const;
    bool Predict(int32_t slot, std::vector<float>& angles) const;
    bool SerializeSlot(int32_t slot);
    void DeclareComponents();
    void ReuseBuffers();
    void ResetMembers();
    int32_t Run();
};

int32_t D3DMeshSerializer::Fail(const char* what) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "mesh \"%s\": %s", Name(), what);
    mStream.SetError();
    if (mStream.IsReading())
        mMesh.DeleteBuffers(); // nothing made for a failed load survives; a write keeps its buffers
    return eOpFailed;
}

// Indices between the records; nullptr when they hold.
const char* D3DMeshSerializer::CheckRecords() const {
    for (const D3DMeshTriangleSet& set : mMesh.mTriangleSets) {
        for (int32_t slot = 0; slot < D3DMesh::kTextureSlotCount; ++slot)
            if (set.mTxIndex[slot] < -1 || set.mTxIndex[slot] >= mMesh.mTextures[slot].GetSize())
                return "a triangle set names a texture outside its slot's list";
        if (set.mBonePaletteIndex < -1 || set.mBonePaletteIndex >= mMesh.mBonePalettes.GetSize())
            return "a triangle set names a bone palette outside the list";
        if (set.mStartIndex < 0)
            return "a triangle set starts at a negative index";
    }
    for (const D3DMeshSkinningEntry& entry : mMesh.mSkinningData) {
        if (entry.mBoneCount > uint32_t(D3DMeshSkinningEntry::kMaxBones))
            return "a skinning run has more than 3 bones";
        for (uint32_t b = 0; b < entry.mBoneCount; ++b)
            if (entry.mBoneIndex[int32_t(b)] >= mMesh.mBoneData.GetSize())
                return "a skinning run names a bone outside the bone list";
    }
    return nullptr;
}

// Triangle ranges inside the index count. A count below 1 is a set that draws nothing: no range.
const char* D3DMeshSerializer::CheckRanges() const {
    const int64_t count = mMesh.mpIndexBuffer ? mMesh.mpIndexBuffer->GetNumIndices() : 0;
    for (const D3DMeshTriangleSet& set : mMesh.mTriangleSets)
        if (set.mNumPrimitives >= 1 && int64_t(set.mStartIndex) + 3 * int64_t(set.mNumPrimitives) > count)
            return "a triangle set's range ends past the index count";
    return nullptr;
}

// Animated vertices within the position and normal streams; skinning runs covering exactly the
// software-skinning stream; the component a slot declares inside its vertex (else it could neither
// be drawn nor written back).
const char* D3DMeshSerializer::CheckVertexCounts() const {
    for (int32_t slot = 0; slot < D3DMesh::kSlotCount; ++slot) {
        const D3DMesh::SlotInfo& info = D3DMesh::GetSlotInfo(slot);
        const K3VertexBuffer* buffer = mMesh.mpVertexBuffers[slot];
        const K3VertexComponent declared{0, uint32_t(info.mComponentCount), info.mComponentType};
        if (buffer && info.mComponentKind >= 0 && declared.GetByteSize() > uint64_t(buffer->GetVertSize()))
            return "a vertex is too small for its stream's component";
    }
    if (mMesh.mAnimatedVertexCount > 0)
        for (int32_t slot : {D3DMesh::kSlotPosition, D3DMesh::kSlotNormal}) {
            K3VertexBuffer* buffer = mMesh.mpVertexBuffers[slot];
            if (buffer && buffer->GetNumVerts() < mMesh.mAnimatedVertexCount)
                return "animated vertex count exceeds the position or normal stream";
        }
    if (K3VertexBuffer* skinning = mMesh.mpVertexBuffers[D3DMesh::kSlotSoftwareSkinning]) {
        uint64_t sum = 0;
        for (const D3DMeshSkinningEntry& entry : mMesh.mSkinningData)
            sum += entry.mNumVerts;
        if (!mMesh.mSkinningData.IsEmpty() && sum != uint64_t(skinning->GetNumVerts()))
            return "skinning runs do not sum to the software-skinning vertex count";
    }
    return nullptr;
}

namespace {

// `components` floats of each vertex at offset 0 of a vertex buffer, as the prediction reads them: a
// main-memory buffer whose vertices hold just those floats is read in place, locked until the view
// goes; any other buffer is copied out packed.
class PackedFloatsView {
public:
    PackedFloatsView() = default;
    PackedFloatsView(const PackedFloatsView&) = delete;
    PackedFloatsView& operator=(const PackedFloatsView&) = delete;
    ~PackedFloatsView() {
        if (mpLocked)
            mpLocked->Unlock();
    }

    bool Read(K3VertexBuffer* buffer, int32_t components) {
        if (!buffer || buffer->GetVertSize() < components * 4 || !buffer->Lock(false))
            return false;
        const size_t count = size_t(buffer->GetNumVerts()) * size_t(components);
        mCount = count;
        if (buffer->GetUsage() == K3VertexBuffer::eUsageMemory && buffer->GetVertSize() == components * 4) {
            mpLocked = buffer; // stays locked, so its memory stays put while the view reads it
            mpValues = reinterpret_cast<const float*>(buffer->GetData());
            return true;
        }
        mPacked.resize(count);
        if (buffer->GetVertSize() == components * 4) {
            memcpy(mPacked.data(), buffer->GetData(), count * 4);
        } else {
            for (int32_t v = 0; v < buffer->GetNumVerts(); ++v)
                memcpy(&mPacked[size_t(v) * size_t(components)],
                       buffer->GetData() + size_t(v) * size_t(buffer->GetVertSize()), size_t(components) * 4);
        }
        buffer->Unlock();
        mpValues = mPacked.data();
        return true;
    }

    const float* Data() const { return mpValues; }
    size_t Size() const { return mCount; }

private:
    K3VertexBuffer* mpLocked = nullptr;
    const float* mpValues = nullptr;
    size_t mCount = 0;
    std::vector<float> mPacked;
};

// The 16-bit indices of an index buffer, locked until the view goes.
class LockedIndicesView {
public:
    LockedIndicesView() = default;
    LockedIndicesView(const LockedIndicesView&) = delete;
    LockedIndicesView& operator=(const LockedIndicesView&) = delete;
    ~LockedIndicesView() {
        if (mpLocked)
            mpLocked->Unlock();
    }

    bool Read(K3IndexBuffer* buffer) {
        if (buffer->GetNumIndices() <= 0)
            return true;
        if (!buffer->Lock())
            return false;
        mpLocked = buffer;
        mpIndices = reinterpret_cast<const uint16_t*>(buffer->GetData());
        mCount = buffer->GetNumIndices();
        return true;
    }

    const uint16_t* Data() const { return mpIndices; }
    int32_t Size() const { return mCount; }

private:
    K3IndexBuffer* mpLocked = nullptr;
    const uint16_t* mpIndices = nullptr;
    int32_t mCount = 0;
};

} // namespace

// The prediction a coded normal or tangent stream is decoded against; false when the streams it
// needs are missing.
bool D3DMeshSerializer::Predict(int32_t slot, std::vector<float>& angles) const {
    K3IndexBuffer* indexBuffer = mMesh.mpIndexBuffer;
    if (!indexBuffer || indexBuffer->GetIndexSize() != 2)
        return false;
    PackedFloatsView positions, normals, coordinates;
    if (!positions.Read(mMesh.mpVertexBuffers[D3DMesh::kSlotPosition], 3))
        return false;
    const bool tangent = slot == D3DMesh::kSlotTangent;
    if (tangent && (!normals.Read(mMesh.mpVertexBuffers[D3DMesh::kSlotNormal], 3) ||
                    !coordinates.Read(mMesh.mpVertexBuffers[D3DMesh::kSlotUV1], 2)))
        return false;
    LockedIndicesView indices;
    if (!indices.Read(indexBuffer))
        return false;
    std::vector<MeshTriangleRange> ranges;
    for (const D3DMeshTriangleSet& set : mMesh.mTriangleSets)
        ranges.push_back({set.mStartIndex, set.mNumPrimitives});
    MeshGeometry geometry;
    geometry.mpPositions = positions.Data();
    geometry.mVertexCount = int32_t(positions.Size() / 3);
    if (tangent) {
        geometry.mVertexCount =
            std::min({geometry.mVertexCount, int32_t(normals.Size() / 3), int32_t(coordinates.Size() / 2)});
        geometry.mpNormals = normals.Data();
        geometry.mpCoordinates = coordinates.Data();
    }
    geometry.mpIndices = indices.Data();
    geometry.mIndexCount = indices.Size();
    geometry.mpRanges = ranges.data();
    geometry.mRangeCount = int32_t(ranges.size());
    const int32_t wanted = mMesh.mpVertexBuffers[slot]->GetNumVerts();
    // A count the buffer could never hold (12 bytes a direction) fails before the angles are made.
    QV_GUARD_CAT(int64_t(wanted) * 12 <= int64_t(kMaxMeshBufferBytes), false, kConsoleLevelError,
                 kConsoleCategoryRender, "mesh \"%s\": %d coded directions are above the limit", mMesh.mName.c_str(),
                 wanted);
    angles.assign(size_t(std::max(wanted, geometry.mVertexCount)) * 2, 0.0f);
    if (tangent)
        PredictTangentAngles(geometry, angles.data());
    else
        PredictNormalAngles(geometry, angles.data());
    // Vertices past the prediction's count repeat its last angles.
    for (int32_t v = std::max(geometry.mVertexCount, 1); v < wanted; ++v) {
        angles[size_t(v) * 2] = angles[size_t(v - 1) * 2];
        angles[size_t(v) * 2 + 1] = angles[size_t(v - 1) * 2 + 1];
    }
    return true;
}

bool D3DMeshSerializer::SerializeSlot(int32_t slot) {
    K3VertexBuffer* buffer = mMesh.mpVertexBuffers[slot];
    const bool reading = mStream.IsReading();
    // A count below 1 animates no vertex: no samples are kept.
    const int32_t animated = reading ? std::max(mMesh.mAnimatedVertexCount, 0) : 0;
    switch (slot) {
    case D3DMesh::kSlotPosition:
    case D3DMesh::kSlotNormal: {
        // Checked before the samples are made: the count comes from the file.
        QV_GUARD_CAT(int64_t(animated) * 12 <= int64_t(kMaxMeshBufferBytes), false, kConsoleLevelError,
                     kConsoleCategoryRender, "mesh \"%s\": %d animated vertices are above the limit",
                     mMesh.mName.c_str(), animated);
        if (animated > buffer->GetNumVerts())
            return false;
        std::vector<float> samples(size_t(animated) * 3);
        bool ok;
        if (slot == D3DMesh::kSlotPosition) {
            ok = buffer->SerializePositionData(mStream, samples.data(), animated);
        } else {
            std::vector<float> angles;
            if (reading && buffer->IsCompressed() && !Predict(slot, angles))
                return false;
            ok = buffer->SerializeDirectionData(mStream, angles.data(), int32_t(angles.size() / 2), samples.data(),
                                                animated);
        }
        if (ok && animated > 0) {
            auto* shared = new D3DMeshVertexSamples(std::move(samples));
            (slot == D3DMesh::kSlotPosition ? mMesh.mpPositionSamples : mMesh.mpNormalSamples) = shared;
        }
        return ok;
    }
    case D3DMesh::kSlotTangent: {
        std::vector<float> angles;
        if (reading && buffer->IsCompressed() && !Predict(slot, angles))
            return false;
        return buffer->SerializeDirectionData(mStream, angles.data(), int32_t(angles.size() / 2));
    }
    case D3DMesh::kSlotBlendWeight:
        return buffer->SerializeWeightData(mStream);
    case D3DMesh::kSlotUV1:
    case D3DMesh::kSlotUV2:
    case D3DMesh::kSlotUV3:
    case D3DMesh::kSlotUV4:
        return buffer->SerializeCoordinateData(mStream);
    default:
        return buffer->SerializeData(mStream);
    }
}

// After reading: each slot's component, and the coordinate scales for 16-bit coordinates on
// OpenGL ES 1.1.
void D3DMeshSerializer::DeclareComponents() {
    for (int32_t slot = 0; slot < D3DMesh::kSlotCount; ++slot) {
        const D3DMesh::SlotInfo& info = D3DMesh::GetSlotInfo(slot);
        if (mMesh.mpVertexBuffers[slot] && info.mComponentKind >= 0)
            mMesh.mpVertexBuffers[slot]->SetComponent(info.mComponentKind, 0, uint32_t(info.mComponentCount),
                                                      info.mComponentType);
    }
    if (PlatformViewServices::Get().IsGLES2Context())
        return;
    constexpr float kS16Scale = 1.0f / 32768.0f;
    K3VertexBuffer* first = mMesh.GetStream(1);
    if (first && first->GetComponent(1).mType == K3VertexComponent::eVTypeS16)
        mMesh.mDiffuseScale = Vector2{mMesh.mDiffuseScale.x * kS16Scale, mMesh.mDiffuseScale.y * kS16Scale};
    K3VertexBuffer* second = mMesh.GetStream(9);
    if (second && second->GetComponent(9).mType == K3VertexComponent::eVTypeS16)
        mMesh.mLightMapScale = Vector2{mMesh.mLightMapScale.x * kS16Scale, mMesh.mLightMapScale.y * kS16Scale};
}

// Before reading: the described members as a new mesh has them, since the container members
// would otherwise keep what an earlier read of the same mesh put in them.
void D3DMeshSerializer::ResetMembers() {
    D3DMesh& mesh = mMesh;
    mesh.mName = String();
    mesh.mVersion = 0;
    mesh.mFlags.mFlags = int32_t(D3DMesh::eIsManualSort);
    mesh.mBoundingBox = BoundingBox{};
    mesh.mBoundingSphere = Sphere{};
    mesh.mTriangleSets.ClearElements();
    mesh.mVertexAnimations.ClearElements();
    mesh.mBonePalettes.ClearElements();
    mesh.mSkinningData.ClearElements();
    mesh.mBoneData.ClearElements();
    mesh.mTriangleStripState = 1;
    mesh.mAnimatedVertexCount = 0;
    for (DCArray<D3DMeshTexture>& textures : mesh.mTextures)
        textures.ClearElements();
    mesh.mToonOutlineSize = mesh.mToonMaxZConstOutlineSize = mesh.mToonMinZConstOutlineSize = 0.0f;
    mesh.mDiffuseScale = mesh.mLightMapScale = mesh.mShadowMapScale = mesh.mDetailScale = Vector2{1.0f, 1.0f};
    mesh.mToolAnimatedVertexEntries.ClearElements();
    mesh.mToolAnimatedVertexGroupEntries.clear();
    mesh.mToolProps = ToolProps{};
}

// Before reading the buffer section again: a buffer the file has a stream for is kept and emptied
// (its members and data are read into it); one it has none for is deleted, since its members would
// otherwise be read from data that is not there.
void D3DMeshSerializer::ReuseBuffers() {
    if (mMesh.mpIndexBuffer) {
        if (mMesh.mFlags.Test(D3DMesh::eHasIndexBuffer))
            mMesh.mpIndexBuffer->Release();
        else
            mMesh.SetIndexBuffer(nullptr);
    }
    for (int32_t slot = 0; slot < D3DMesh::kSlotCount; ++slot) {
        K3VertexBuffer* buffer = mMesh.mpVertexBuffers[slot];
        if (!buffer)
            continue;
        if (mMesh.mFlags.Test(D3DMesh::GetSlotInfo(slot).mFlag))
            buffer->Release();
        else
            mMesh.SetVertexBuffer(slot, nullptr);
    }
}

int32_t D3DMeshSerializer::Run() {
    D3DMesh& mesh = mMesh;
    const bool reading = mStream.IsReading();
    if (!reading) {
        mesh.mVersion = D3DMesh::kFileVersion;
        mesh.mFlags.Clear(D3DMesh::kBufferFlags);
        mesh.mFlags.Set(D3DMesh::eHasIndexBuffer, mesh.mpIndexBuffer != nullptr);
        for (int32_t slot = 0; slot < D3DMesh::kSlotCount; ++slot) {
            mesh.mFlags.Set(D3DMesh::GetSlotInfo(slot).mFlag, mesh.mpVertexBuffers[slot] != nullptr);
            if (mesh.mpVertexBuffers[slot] && mesh.mpVertexBuffers[slot]->IsCompressed())
                return Fail("cannot write a buffer that holds coded data");
        }
        if (mesh.mpIndexBuffer && mesh.mpIndexBuffer->IsCompressed())
            return Fail("cannot write a buffer that holds coded data");
    } else {
        ResetMembers();
        mesh.mpPositionSamples.Release();
        mesh.mpNormalSamples.Release();
    }
    GetDefaultMetaOperation(eMetaOpSerialize)(&mesh, GetD3DMeshDescription(), nullptr, &mStream);
    if (mStream.HasError())
        return Fail("members end past the data");
    if (reading)
        ReuseBuffers();
    const BoundingBox& box = mesh.mBoundingBox;
    mesh.mLowestCoordinate = std::min({box.mMin.x, box.mMin.y, box.mMin.z, -0.5f});
    mesh.mHighestCoordinate = std::max({box.mMax.x, box.mMax.y, box.mMax.z, 0.5f});
    if (mesh.mFlags.Test(D3DMesh::eHasBlendWeightStream))
        mesh.mFlags.Set(D3DMesh::eDeformable);
    if (reading)
        if (const char* fault = CheckRecords())
            return Fail(fault);

    D3DMeshDataScratch::Scope scratch;
    if (mesh.mFlags.Test(D3DMesh::eHasIndexBuffer)) {
        if (!mesh.mpIndexBuffer)
            mesh.mpIndexBuffer = new K3IndexBuffer();
        PerformMetaOperation(mesh.mpIndexBuffer, GetTypeDescription<K3IndexBuffer>(), nullptr, eMetaOpSerialize,
                             &mStream);
        if (mStream.HasError() || !mesh.mpIndexBuffer->SerializeData(mStream))
            return Fail("index buffer is damaged");
    }
    if (reading)
        if (const char* fault = CheckRanges())
            return Fail(fault);
    for (int32_t slot = 0; slot < D3DMesh::kSlotCount; ++slot) {
        const D3DMesh::SlotInfo& info = D3DMesh::GetSlotInfo(slot);
        if (!mesh.mFlags.Test(info.mFlag) && !mesh.mpVertexBuffers[slot])
            continue;
        if (!mesh.mpVertexBuffers[slot])
            mesh.mpVertexBuffers[slot] = new K3VertexBuffer();
        K3VertexBuffer* buffer = mesh.mpVertexBuffers[slot];
        PerformMetaOperation(buffer, GetTypeDescription<K3VertexBuffer>(), nullptr, eMetaOpSerialize, &mStream);
        if (mStream.HasError())
            return Fail("vertex buffer members end past the data");
        if (reading && info.mStreamKind >= 0)
            buffer->SetStreamTag(info.mStreamKind);
        if (!SerializeSlot(slot) || mStream.HasError())
            return Fail("vertex buffer is damaged");
    }
    if (!reading)
        return eOpDone;
    if (const char* fault = CheckVertexCounts())
        return Fail(fault);
    DeclareComponents();
    if (ObjectCache* cache = ObjectCache::Get())
        cache->UpdateLoadingProgress(false);
    mesh.BuildPropertySet();
    return eOpDone;
}

int32_t D3DMesh::MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    D3DMeshSerializer serializer{*static_cast<D3DMesh*>(object), *static_cast<MetaStream*>(userData)};
    return serializer.Run();
}

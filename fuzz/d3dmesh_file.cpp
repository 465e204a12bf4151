// Mesh files through the object cache. The input is served as "f.d3dmesh" from a memory directory
// and loaded by a handle, as the game loads meshes, on the null GL backend (mapped buffers backed by
// memory). A loaded mesh is copied, a render object builds an instance of it and skins it once,
// another one on a bare agent draws it once (build, batches, relight, list draw) and the kernel of
// CPU vertex lighting relights every triangle set of the file, and the engine writes it; a mesh without coded or
// stream-draw buffers must write and what the engine writes must read back, a mesh with them must refuse the write, or
// the run aborts. MakeD3dmeshFileSeeds lays seeds with the mesh file writer (plain and coded streams, skinning, vertex
// animations, textures, every stream variant); tests/render/D3dmeshFileFuzzReplayTest replays them and every
// truncation.
#include "tests/common/RenderFuzzWorld.h"

#include "core/FileInterface_MemBuffer.h"
#include "core/LinearHeap.h"
#include "core/FileMemory.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/GlApi.h"
#include "render/K3EffectMatricesInterface.h"
#include "render/K3IndexBuffer.h"
#include "render/K3RenderInst.h"
#include "render/K3RenderInstanceLists.h"
#include "render/K3Texture.h"
#include "render/K3VertexBuffer.h"
#include "render/MeshStreamCoding.h"
#include "render/MeshStreamEncoder.h"
#include "render/RenderDevice.h"
#include "render/RenderObject_Mesh.h"
#include "render/RenderWiring.h"
#include "render/SoftwareSkinning.h"
#include "render/SoftwareVertexLighting.h"
#include "render/VertexLightingBlock.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "scene/Agent.h"
#include "scene/Camera.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

std::vector<std::vector<uint8_t>> MakeD3dmeshFileSeeds();
std::vector<std::vector<uint8_t>> MakeD3dmeshOversizedSeeds();

namespace {

// Buffers the engine refuses to write: coded data, or storage renewed at every lock.
bool D3dmeshHoldsUnwritable(const D3DMesh& mesh) {
    if (const K3IndexBuffer* indices = mesh.GetIndexBuffer())
        if (indices->IsCompressed() || indices->GetUsage() == K3IndexBuffer::kUsageDynamic)
            return true;
    for (int32_t slot = 0; slot < D3DMesh::kSlotCount; ++slot)
        if (const K3VertexBuffer* buffer = mesh.GetVertexBuffer(slot))
            if (buffer->IsCompressed() || buffer->GetUsage() == K3VertexBuffer::eUsageDynamic)
                return true;
    return false;
}

// A render object's instance of the mesh, skinned once over a three-node skeleton (one node absent,
// one scaled); every mesh bone and palette entry maps onto it.
void D3dmeshSkinOnce(const Handle<D3DMesh>& handle) {
    RenderObject_Mesh* object = new RenderObject_Mesh(nullptr);
    if (!object)
        return;
    RenderObject_Mesh::MeshInstance& instance = object->GetBaseMeshInstance();
    instance.mhD3DMesh = handle;
    if (handle.Get()) {
        const D3DMesh* mesh = handle.Get();
        for (int32_t b = 0; b < std::min(mesh->mBoneData.GetSize(), 64); ++b) {
            instance.mBoneMap.Add(b % 3);
        }
        SkinNodeRecord nodes[3];
        nodes[1].mbAbsent = true;
        nodes[2].mScale = Vector3{1.5f, 1.0f, 0.5f};
        Transform transforms[3];
        for (int32_t n = 0; n < 3; ++n) {
            object->mSkeletonNodes.Add(nodes[n]);
            transforms[n].mRot = Quaternion{0.0f, std::sin(0.3f * float(n)), 0.0f, std::cos(0.3f * float(n))};
            transforms[n].mTrans = Vector3{0.25f * float(n), -0.5f, 1.0f};
        }
        object->UpdateSoftwareSkinning(instance, transforms, 3);
    }
    delete object;
}

// The three-value component of a stream kind in its locked buffer: pointer to vertex 0 and stride;
// null when the mesh lacks the stream, it does not lock or the component is not of that type or
// does not fit its vertex. A buffer that locked is left in `locked` for the caller to unlock.
const uint8_t* D3dmeshLockedStream(D3DMesh& mesh, int32_t kind, int32_t type, int32_t& stride, int32_t& count,
                                   K3VertexBuffer*& locked) {
    K3VertexBuffer* buffer = mesh.GetStream(kind);
    if (!buffer || !buffer->Lock())
        return nullptr;
    locked = buffer;
    const K3VertexComponent& component = buffer->GetComponent(kind);
    const int32_t size = type == K3VertexComponent::eVTypeFloat ? 12 : 3;
    if (component.mType != type || component.mCount < 3 || !buffer->GetData() ||
        int64_t(component.mOffset) + size > buffer->GetVertSize())
        return nullptr;
    stride = buffer->GetVertSize();
    count = std::min(count, buffer->GetNumVerts());
    return buffer->GetData() + component.mOffset;
}

// Every triangle set of the file relit on the CPU over the mesh's locked streams (two slot lights and
// an ambient term), its start and count taken as the file gives them.
void D3dmeshRelight(D3DMesh& mesh) {
    K3IndexBuffer* indices = mesh.GetIndexBuffer();
    if (!indices || indices->GetIndexSize() != 2 || !indices->Lock())
        return;
    VertexLightingStreams streams;
    streams.mpIndices = reinterpret_cast<const uint16_t*>(indices->GetData());
    streams.mIndexCount = indices->GetNumIndices();
    streams.mVertexCount = mesh.GetVertexCount();
    K3VertexBuffer* positions = nullptr;
    K3VertexBuffer* normals = nullptr;
    streams.mpPositions = D3dmeshLockedStream(mesh, 0, K3VertexComponent::eVTypeFloat, streams.mPositionStride,
                                              streams.mVertexCount, positions);
    streams.mpNormals = D3dmeshLockedStream(mesh, 2, K3VertexComponent::eVTypeFloat, streams.mNormalStride,
                                            streams.mVertexCount, normals);
    if (!streams.mpNormals && normals) {
        normals->Unlock();
        normals = nullptr;
        streams.mpNormals = D3dmeshLockedStream(mesh, 2, K3VertexComponent::eVTypeS8, streams.mNormalStride,
                                                streams.mVertexCount, normals);
        streams.mbNormalsS8 = true;
    }
    std::vector<uint8_t> lit(size_t(std::max(streams.mVertexCount, 0)) * 4);
    streams.mpLit = lit.data();
    VertexLightingBlock block;
    for (int32_t slot = 0; slot < 2; ++slot) {
        block.mMinDistance[slot] = 0.5f;
        block.mInvDistanceRange[slot] = 0.25f;
        block.mWrapA[slot] = 0.5f;
        block.mWrapB[slot] = 0.5f;
        block.mPositionX[slot] = slot ? -2.0f : 2.0f;
        block.mPositionY[slot] = 1.0f;
        block.mSlotColors[slot] = Color{1.0f, 0.8f, 0.6f, 1.0f};
    }
    block.mSH[0] = Color{0.2f, 0.2f, 0.2f, 0.0f};
    if (streams.mpPositions && streams.mpNormals && streams.mVertexCount > 0)
        for (const D3DMeshTriangleSet& set : mesh.mTriangleSets)
            RelightTriangleSet(streams, set.mStartIndex, set.mNumPrimitives, block);
    for (K3VertexBuffer* buffer : {positions, normals})
        if (buffer)
            buffer->Unlock();
    indices->Unlock();
}

// The mesh drawn once by a render object on an agent of no scene: the object builds its instance
// (vertex arrays over the device data, texture and light-group instances), adds its batches (ranges
// and strips from the file) to the lists, relights its instance, and the lists are sorted and drawn
// on the null backend; then the file's triangle sets are relit by the kernel over two fixed lights.
void D3dmeshDrawOnce(const Handle<D3DMesh>& handle, D3DMesh& mesh) {
    Ptr<Agent> agent = Agent::Create(String("fuzz_mesh"), nullptr);
    RenderObject_Mesh* object = agent ? new RenderObject_Mesh(nullptr) : nullptr;
    if (object) {
        object->mpAgent = agent.Get();
        object->GetBaseMeshInstance().mhD3DMesh = handle;
        object->PrepareToRender();
        Camera camera;
        K3RenderInstanceLists lists;
        RenderObjectInterface::RenderContext context;
        context.mpLists = &lists;
        context.mPass = 1 | 2 | 4 | 8;
        context.mpCamera = &camera;
        auto* matrices = RenderDevice::GetFrameHeap().New<K3EffectMatricesInterface>();
        if (matrices) {
            matrices->Fill(agent.Get(), &camera, Vector3{1.0f, 1.0f, 1.0f}, Transform(), false, 0, 1.0f);
            matrices->UpdateKey();
            K3RenderInst templ;
            templ.mInterfaces[eInterfaceMatrices] = matrices;
            RenderObject_Mesh::DrawFrame frame;
            frame.mpContext = &context;
            frame.mpCamera = &camera;
            frame.mpTemplate = &templ;
            object->DrawMeshInstance(object->GetBaseMeshInstance(), frame, 1.0f);
            object->RelightMeshInstance(object->GetBaseMeshInstance());
            constexpr uint32_t kAllLists = (1u << RenderInstanceLists::kListCount) - 1;
            lists.Sort(kAllLists);
            lists.DrawLists(kAllLists);
        }
        lists.Clear();
        RenderDevice::ResetFrameHeap();
        delete object;
    }
    Agent::Destroy(agent);
    D3dmeshRelight(mesh);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLoadServed<D3DMesh>("f.d3dmesh", data, size, [](const Handle<D3DMesh>& handle, D3DMesh& mesh) {
        {
            D3DMesh copy(mesh); // shares the samples, takes no buffers
        }
        D3dmeshSkinOnce(handle);
        D3dmeshDrawOnce(handle, mesh);
        // Plain meshes write, coded or stream-draw ones refuse.
        FuzzRewriteAndRead(mesh, GetD3DMeshDescription(), !D3dmeshHoldsUnwritable(mesh));
    });
    return 0;
}

namespace {

// A wavy grid of columns × rows vertices, two triangles a cell; unit normals and tangents.
struct D3dmeshGrid {
    std::vector<float> mPositions, mNormals, mTangents, mCoordinates;
    std::vector<uint16_t> mIndices;

    int32_t VertexCount() const { return int32_t(mPositions.size() / 3); }
    int32_t TriangleCount() const { return int32_t(mIndices.size() / 3); }
};

D3dmeshGrid D3dmeshMakeGrid(int32_t columns, int32_t rows) {
    D3dmeshGrid grid;
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            const float px = 0.5f * float(x), py = 0.5f * float(y);
            const float slopeX = 0.2f * std::cos(px + py), slopeY = slopeX;
            grid.mPositions.insert(grid.mPositions.end(), {px, py, 0.2f * std::sin(px + py)});
            const float n = std::sqrt(slopeX * slopeX + slopeY * slopeY + 1.0f);
            grid.mNormals.insert(grid.mNormals.end(), {-slopeX / n, -slopeY / n, 1.0f / n});
            const float t = std::sqrt(1.0f + slopeX * slopeX);
            grid.mTangents.insert(grid.mTangents.end(), {1.0f / t, 0.0f, slopeX / t});
            grid.mCoordinates.insert(grid.mCoordinates.end(),
                                     {float(x) / float(columns - 1), float(y) / float(rows - 1)});
        }
    }
    for (int32_t y = 0; y + 1 < rows; ++y) {
        for (int32_t x = 0; x + 1 < columns; ++x) {
            const uint16_t a = uint16_t(y * columns + x), b = uint16_t(a + 1), c = uint16_t(a + columns),
                           d = uint16_t(c + 1);
            grid.mIndices.insert(grid.mIndices.end(), {a, b, c, c, b, d});
        }
    }
    return grid;
}

// Name, bounds and one triangle set per range of triangles (the ranges cover the grid in order).
void D3dmeshFillMembers(D3DMesh& mesh, const D3dmeshGrid& grid, const std::vector<int32_t>& setTriangles) {
    mesh.mName = "f.d3dmesh";
    mesh.mBoundingBox.mMin = Vector3{0.0f, 0.0f, -0.2f};
    mesh.mBoundingBox.mMax = Vector3{2.0f, 1.5f, 0.2f};
    mesh.mBoundingSphere.mRadius = 1.5f;
    int32_t start = 0;
    for (int32_t triangles : setTriangles) {
        D3DMeshTriangleSet set;
        set.mStartIndex = start;
        set.mNumPrimitives = triangles;
        set.mNumTotalIndices = 3 * triangles;
        set.mMaxVertIndex = grid.VertexCount() - 1;
        set.mBoundingBox = mesh.mBoundingBox;
        mesh.mTriangleSets.Add(set);
        start += 3 * triangles;
    }
}

std::vector<int32_t> D3dmeshRanges(const D3DMesh& mesh) {
    std::vector<int32_t> ranges;
    for (const D3DMeshTriangleSet& set : mesh.mTriangleSets)
        ranges.insert(ranges.end(), {set.mStartIndex, set.mNumPrimitives});
    return ranges;
}

// Coded directions against the prediction the reader makes for the slot (tangents need normals
// and first coordinates).
MeshFileBuffer D3dmeshCodedTangents(const D3dmeshGrid& grid, const std::vector<int32_t>& ranges) {
    std::vector<MeshTriangleRange> triangleRanges;
    for (size_t i = 0; i + 1 < ranges.size(); i += 2)
        triangleRanges.push_back({ranges[i], ranges[i + 1]});
    MeshGeometry geometry;
    geometry.mpPositions = grid.mPositions.data();
    geometry.mpNormals = grid.mNormals.data();
    geometry.mpCoordinates = grid.mCoordinates.data();
    geometry.mVertexCount = grid.VertexCount();
    geometry.mpIndices = grid.mIndices.data();
    geometry.mIndexCount = int32_t(grid.mIndices.size());
    geometry.mpRanges = triangleRanges.data();
    geometry.mRangeCount = int32_t(triangleRanges.size());
    std::vector<float> angles(size_t(grid.VertexCount()) * 2);
    PredictTangentAngles(geometry, angles.data());
    MeshFileBuffer buffer =
        MakeRawVertexStream(grid.VertexCount(), 12, 2, K3VertexBuffer::kFlagCompressed,
                            EncodeMeshDirections(grid.mTangents.data(), angles.data(), grid.VertexCount()));
    buffer.mComponents[7] = K3VertexComponent{0, 3, K3VertexComponent::eVTypeFloat};
    return buffer;
}

void D3dmeshPutFloats(std::vector<uint8_t>& bytes, size_t at, const float* values, size_t count) {
    memcpy(bytes.data() + at, values, count * 4);
}

void D3dmeshPutDirection(std::vector<uint8_t>& bytes, size_t at, const float* direction) {
    for (int32_t c = 0; c < 3; ++c)
        bytes[at + size_t(c)] = uint8_t(int8_t(direction[c] * 127.0f));
}

// Bone weights of vertex v of a run of `bones` bones (the third is 1 - w0 - w1).
void D3dmeshWeights(int32_t v, uint32_t bones, float weights[2]) {
    weights[0] = bones == 1 ? 1.0f : 0.5f + 0.05f * float(v % 4);
    weights[1] = bones == 1 ? 0.0f : (bones == 2 ? 1.0f - weights[0] : 0.25f);
}

// A skinned grid: runs of one, two and three bones over the software-skinning stream (the normal or
// the tangent source layout), a bone palette, coded blend weights and plain blend indices.
std::vector<uint8_t> D3dmeshSkinnedFile(bool tangents) {
    const D3dmeshGrid grid = D3dmeshMakeGrid(4, 3);
    D3DMesh members;
    D3dmeshFillMembers(members, grid, {grid.TriangleCount()});
    members.mTriangleSets[0].mBonePaletteIndex = 0;
    const char* kBones[] = {"root", "spine", "head"};
    DCArray<D3DMeshPaletteEntry> palette;
    for (int32_t b = 0; b < 3; ++b) {
        D3DMeshBoneEntry bone;
        bone.mBoneName = Symbol(kBones[b]);
        bone.mTextureIndex = uint32_t(2 - b);
        members.mBoneData.Add(bone);
        D3DMeshPaletteEntry entry;
        entry.mBoneName = bone.mBoneName;
        palette.Add(entry);
    }
    members.mBonePalettes.Add(palette);
    const uint32_t kRunBones[] = {1, 2, 3};
    std::vector<uint32_t> vertexBones;
    for (uint32_t bones : kRunBones) {
        D3DMeshSkinningEntry run;
        run.mNumVerts = 4;
        run.mBoneCount = bones;
        for (int32_t b = 0; b < 3; ++b)
            run.mBoneIndex[b] = uint16_t((b + int32_t(bones)) % 3);
        members.mSkinningData.Add(run);
        vertexBones.insert(vertexBones.end(), 4, bones);
    }

    const int32_t count = grid.VertexCount();
    const int32_t stride = tangents ? 32 : 24, normalAt = tangents ? 16 : 12, weightAt = tangents ? 24 : 16;
    std::vector<uint8_t> source(size_t(count) * size_t(stride), 0);
    std::vector<float> weights;
    std::vector<uint8_t> blendIndices;
    for (int32_t v = 0; v < count; ++v) {
        const size_t at = size_t(v) * size_t(stride);
        float w[2];
        D3dmeshWeights(v, vertexBones[size_t(v)], w);
        D3dmeshPutFloats(source, at, &grid.mPositions[3 * size_t(v)], 3);
        D3dmeshPutDirection(source, at + size_t(normalAt), &grid.mNormals[3 * size_t(v)]);
        if (tangents)
            D3dmeshPutDirection(source, at + 20, &grid.mTangents[3 * size_t(v)]);
        D3dmeshPutFloats(source, at + size_t(weightAt), w, 2);
        weights.insert(weights.end(), {w[0], w[1]});
        blendIndices.insert(blendIndices.end(),
                            {uint8_t(v / 4), uint8_t((v / 4 + 1) % 3), uint8_t((v / 4 + 2) % 3), 0});
    }
    MeshFileBuffers buffers;
    buffers.mIndex = MakePlainIndexBuffer(grid.mIndices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream(grid.mPositions, 3, 1);
    buffers.mStreams[D3DMesh::kSlotNormal] = MakePlainFloatStream(grid.mNormals, 3, 2);
    MeshFileBuffer& blendWeights = buffers.mStreams[D3DMesh::kSlotBlendWeight];
    blendWeights =
        MakeRawVertexStream(count, 12, 4, K3VertexBuffer::kFlagCompressed, EncodeMeshWeights(weights.data(), count));
    blendWeights.mComponents[3] = K3VertexComponent{0, 3, K3VertexComponent::eVTypeFloat};
    MeshFileBuffer& indices = buffers.mStreams[D3DMesh::kSlotBlendIndex];
    indices = MakeRawVertexStream(count, 4, 5, 0, blendIndices);
    indices.mComponents[4] = K3VertexComponent{0, 4, K3VertexComponent::eVTypeU8};
    MeshFileBuffer& skinning = buffers.mStreams[D3DMesh::kSlotSoftwareSkinning];
    skinning = MakeRawVertexStream(count, stride, 13, 0, source);
    skinning.mUsage = K3VertexBuffer::eUsageMemory;
    skinning.mComponents[0] = K3VertexComponent{0, 3, K3VertexComponent::eVTypeFloat};
    skinning.mComponents[2] = K3VertexComponent{uint32_t(normalAt), 3, K3VertexComponent::eVTypeS8};
    skinning.mComponents[3] = K3VertexComponent{uint32_t(weightAt), 2, K3VertexComponent::eVTypeFloat};
    if (tangents)
        skinning.mComponents[7] = K3VertexComponent{20, 3, K3VertexComponent::eVTypeS8};
    return MakeMeshFileBytes(members, buffers);
}

// Vertex animations over the first six vertices (coded positions and normals feed the samples),
// with the authoring tables of their groups; a trailing set of -1 triangles, when asked, draws nothing.
std::vector<uint8_t> D3dmeshAnimatedFile(int32_t animatedVertices = 6, bool trailingEmptySet = false) {
    const D3dmeshGrid grid = D3dmeshMakeGrid(3, 3);
    D3DMesh members;
    std::vector<int32_t> sets = {grid.TriangleCount()};
    if (trailingEmptySet)
        sets.push_back(-1);
    D3dmeshFillMembers(members, grid, sets);
    members.mAnimatedVertexCount = animatedVertices;
    D3DMeshVertexAnimation smile;
    smile.mName = Symbol("smile");
    smile.mResourceGroupMembership[Symbol("face")] = 1.0f;
    smile.mNumVertices = 6;
    members.mVertexAnimations.Add(smile);
    D3DMeshVertexAnimation blink;
    blink.mName = Symbol("blink");
    blink.mResourceGroupMembership[Symbol("eyes")] = 0.5f;
    blink.mStartIndex = 2;
    blink.mNumVertices = 3;
    members.mVertexAnimations.Add(blink);
    D3DMeshAnimatedVertexEntry entry;
    entry.mGroupName = Symbol("face");
    entry.mSubGroupName = Symbol("mouth");
    for (int32_t v : {0, 1, 4})
        entry.mBufferIndices.Add(v);
    entry.mBufferOffset = 0;
    members.mToolAnimatedVertexEntries.Add(entry);
    D3DMeshAnimatedVertexGroupEntry group;
    group.mName = Symbol("face");
    group.mVertexOffset = 0;
    D3DMeshAnimatedVertexSubGroupEntry mouth;
    mouth.mName = Symbol("mouth");
    mouth.mVertexIndices.Add(1);
    mouth.mVertexOffset = 0;
    mouth.mNumVertices = 1;
    group.mSubEntries[mouth.mName] = mouth;
    members.mToolAnimatedVertexGroupEntries[group.mName] = group;

    MeshFileBuffers buffers;
    buffers.mIndex = MakeCodedIndexBuffer(grid.mIndices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakeCodedPositionStream(grid.mPositions);
    buffers.mStreams[D3DMesh::kSlotNormal] =
        MakeCodedNormalStream(grid.mNormals, grid.mPositions, grid.mIndices, D3dmeshRanges(members));
    return MakeMeshFileBytes(members, buffers);
}

// Two triangle sets naming textures in three slots; coded first coordinates, plain second ones and
// float colours (converted to bytes where the context needs it).
std::vector<uint8_t> D3dmeshTexturedFile() {
    const D3dmeshGrid grid = D3dmeshMakeGrid(3, 2);
    D3DMesh members;
    D3dmeshFillMembers(members, grid, {1, grid.TriangleCount() - 1});
    const char* kNames[] = {"crate.d3dtx", "crate_light.d3dtx", "crate_detail.d3dtx", "crate_bump.d3dtx"};
    const MeshTextureSlot kSlots[] = {eMeshTextureDiffuse, eMeshTextureLightMap, eMeshTextureDetail,
                                      eMeshTextureDiffuse};
    for (int32_t t = 0; t < 4; ++t) {
        D3DMeshTexture texture;
        texture.mName = Handle<K3Texture>(String(kNames[t]));
        texture.mFlags.Set(t == 1 ? D3DMeshTexture::eFlagHasLightmap : D3DMeshTexture::eFlagHasNonLightmap);
        texture.mBoundingBox = members.mBoundingBox;
        texture.mMaxObjAreaPerUVArea = 0.5f * float(t + 1);
        members.mTextures[kSlots[t]].Add(texture);
    }
    members.mTriangleSets[0].mTxIndex[eMeshTextureDiffuse] = 0;
    members.mTriangleSets[0].mTxIndex[eMeshTextureLightMap] = 0;
    members.mTriangleSets[1].mTxIndex[eMeshTextureDiffuse] = 1;
    members.mTriangleSets[1].mTxIndex[eMeshTextureDetail] = 0;
    std::vector<float> colours;
    for (int32_t v = 0; v < grid.VertexCount(); ++v)
        colours.insert(colours.end(), {0.1f * float(v), 0.5f, 1.0f - 0.1f * float(v), 1.0f});
    MeshFileBuffers buffers;
    buffers.mIndex = MakePlainIndexBuffer(grid.mIndices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream(grid.mPositions, 3, 1);
    buffers.mStreams[D3DMesh::kSlotUV1] = MakeCodedCoordinateStream(grid.mCoordinates);
    buffers.mStreams[D3DMesh::kSlotUV2] = MakePlainFloatStream(grid.mCoordinates, 2, 3);
    buffers.mStreams[D3DMesh::kSlotUV2].mComponents[1] = K3VertexComponent{};
    buffers.mStreams[D3DMesh::kSlotUV2].mComponents[9] = K3VertexComponent{0, 2, K3VertexComponent::eVTypeFloat};
    MeshFileBuffer& colour = buffers.mStreams[D3DMesh::kSlotColor];
    colour = MakePlainFloatStream(colours, 4, 6);
    colour.mComponents[K3VertexBuffer::kColorStream] = K3VertexComponent{0, 4, K3VertexComponent::eVTypeFloat};
    return MakeMeshFileBytes(members, buffers);
}

// The plain grid: plain indices, positions, normals and coordinates.
std::vector<uint8_t> D3dmeshPlainFile() {
    const D3dmeshGrid grid = D3dmeshMakeGrid(3, 3);
    D3DMesh members;
    D3dmeshFillMembers(members, grid, {grid.TriangleCount()});
    MeshFileBuffers buffers;
    buffers.mIndex = MakePlainIndexBuffer(grid.mIndices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream(grid.mPositions, 3, 1);
    buffers.mStreams[D3DMesh::kSlotNormal] = MakePlainFloatStream(grid.mNormals, 3, 2);
    buffers.mStreams[D3DMesh::kSlotUV1] = MakePlainFloatStream(grid.mCoordinates, 2, 3);
    return MakeMeshFileBytes(members, buffers);
}

// Every coded stream: indices, positions, normals, first coordinates and tangents, over two sets.
std::vector<uint8_t> D3dmeshCodedFile() {
    const D3dmeshGrid grid = D3dmeshMakeGrid(4, 3);
    D3DMesh members;
    D3dmeshFillMembers(members, grid, {4, grid.TriangleCount() - 4});
    const std::vector<int32_t> ranges = D3dmeshRanges(members);
    MeshFileBuffers buffers;
    buffers.mIndex = MakeCodedIndexBuffer(grid.mIndices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakeCodedPositionStream(grid.mPositions);
    buffers.mStreams[D3DMesh::kSlotNormal] =
        MakeCodedNormalStream(grid.mNormals, grid.mPositions, grid.mIndices, ranges);
    buffers.mStreams[D3DMesh::kSlotUV1] = MakeCodedCoordinateStream(grid.mCoordinates);
    buffers.mStreams[D3DMesh::kSlotTangent] = D3dmeshCodedTangents(grid, ranges);
    return MakeMeshFileBytes(members, buffers);
}

// The coded mesh with a normal buffer claiming 2^24 vertices (far more than its bytes and than a
// buffer may hold): its load must fail before the prediction makes angles for all of them.
std::vector<uint8_t> D3dmeshOversizedNormalsFile() {
    const D3dmeshGrid grid = D3dmeshMakeGrid(4, 3);
    D3DMesh members;
    D3dmeshFillMembers(members, grid, {grid.TriangleCount()});
    MeshFileBuffers buffers;
    buffers.mIndex = MakeCodedIndexBuffer(grid.mIndices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakeCodedPositionStream(grid.mPositions);
    buffers.mStreams[D3DMesh::kSlotNormal] =
        MakeCodedNormalStream(grid.mNormals, grid.mPositions, grid.mIndices, D3dmeshRanges(members));
    buffers.mStreams[D3DMesh::kSlotNormal].mCount = 1 << 24;
    return MakeMeshFileBytes(members, buffers);
}

// The engine's write of a mesh read from `bytes`, in the stream variant `magic`; empty on failure.
std::vector<uint8_t> D3dmeshInVariant(std::vector<uint8_t> bytes, uint32_t magic) {
    std::unique_ptr<ObjectCache> ownCache;
    if (!ObjectCache::Get())
        ownCache = std::make_unique<ObjectCache>();
    D3DMesh mesh;
    {
        FileInterface_MemBuffer file;
        file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
        MetaStream stream;
        if (!stream.OpenFile(&file, MetaStream::eModeRead) ||
            PerformMetaOperation(&mesh, GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream) == eOpFailed)
            return {};
    }
    FileMemory file;
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeWrite) || !stream.SetWriteMagic(magic) ||
        PerformMetaOperation(&mesh, GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream) == eOpFailed ||
        stream.Close() != 1)
        return {};
    return file.GetBytes();
}

} // namespace

// Loads that must fail before they allocate for a count from the file (not among the seeds, which
// all load): coded normals claiming 2^24 vertices, then 2^24 animated vertices.
std::vector<std::vector<uint8_t>> MakeD3dmeshOversizedSeeds() {
    InstallIntrinsicOperations();
    UseNullGlApi();
    return {D3dmeshOversizedNormalsFile(), D3dmeshAnimatedFile(1 << 24)};
}

// Plain and coded streams, a skinned mesh in both source layouts, vertex animations (and counts below
// one), a textured mesh, and the plain mesh in every stream variant (written by the engine after
// reading it).
std::vector<std::vector<uint8_t>> MakeD3dmeshFileSeeds() {
    InstallIntrinsicOperations();
    UseNullGlApi();
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(D3dmeshPlainFile());
    seeds.push_back(D3dmeshCodedFile());
    seeds.push_back(D3dmeshSkinnedFile(false));
    seeds.push_back(D3dmeshSkinnedFile(true));
    seeds.push_back(D3dmeshAnimatedFile());
    seeds.push_back(D3dmeshAnimatedFile(-1, true)); // counts below one mean none
    seeds.push_back(D3dmeshTexturedFile());
    const std::vector<uint8_t> plain = seeds.front();
    for (uint32_t magic : kMetaStreamMagics)
        seeds.push_back(D3dmeshInVariant(plain, magic));
    seeds.erase(std::remove_if(seeds.begin(), seeds.end(), [](const std::vector<uint8_t>& s) { return s.empty(); }),
                seeds.end());
    return seeds;
}

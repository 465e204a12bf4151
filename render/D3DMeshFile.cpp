/*
 * Builds a complete mesh file in memory from a mesh's members and separately supplied buffers. The
 * Make functions for single buffers turn plain arrays into records of counts, flags, component
 * tables and raw or coded bytes. MakeMeshFileBytes then sets the mesh flags from the records
 * present and writes the members, the index buffer and the streams in slot order. That order has
 * to agree with the flags, because they tell a reader which buffers follow.
 */
#include "render/D3DMeshFile.h"

#include "core/FileMemory.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "render/D3DMesh.h"
#include "render/K3IndexBuffer.h"
#include "render/MeshStreamCoding.h"
#include "render/MeshStreamEncoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Stores a member of a default-made buffer by its description, so the members go out through the
// buffer's own serialiser without the buffer owning any storage.
template <class T, class V>
void PokeMember(T& object, const char* name, const V& value) {
    // A name the description lacks is skipped silently and the member keeps its default. The copy
    // takes sizeof(V) bytes, so the value's type must have the member's own size or neighbouring
    // members are overwritten.
    MemberDescription* member = GetTypeDescription<T>()->GetMemberDescription(name);
    if (member)
        memcpy(reinterpret_cast<uint8_t*>(&object) + member->mOffset, &value, sizeof(V));
}

void WriteIndexBuffer(MetaStream& stream, const MeshFileBuffer& buffer) {
    K3IndexBuffer members;
    PokeMember(members, "mFormat", buffer.mType);
    PokeMember(members, "mNumIndicies", buffer.mCount);
    PokeMember(members, "mFlags", buffer.mFlags);
    PokeMember(members, "mUsage", buffer.mUsage);
    // The members go out before the data bytes, as the buffer section expects.
    PerformMetaOperation(&members, GetTypeDescription<K3IndexBuffer>(), nullptr, eMetaOpSerialize, &stream);
    stream.WriteBytes(buffer.mData.data(), uint32_t(buffer.mData.size()));
}

void WriteVertexBuffer(MetaStream& stream, const MeshFileBuffer& buffer) {
    K3VertexBuffer members;
    PokeMember(members, "mNumVerts", buffer.mCount);
    PokeMember(members, "mVertSize", buffer.mVertSize);
    PokeMember(members, "mType", buffer.mType);
    PokeMember(members, "mFlags", buffer.mFlags);
    PokeMember(members, "mUsage", buffer.mUsage);
    // Copies the entry of each kind, declared or not, so the written table is exactly the record's
    // and no default of the fresh buffer remains.
    for (int32_t kind = 0; kind < K3VertexBuffer::kStreamKindCount; ++kind) {
        const K3VertexComponent& component = buffer.mComponents[kind];
        members.SetComponent(kind, component.mOffset, component.mCount, component.mType);
    }
    PerformMetaOperation(&members, GetTypeDescription<K3VertexBuffer>(), nullptr, eMetaOpSerialize, &stream);
    stream.WriteBytes(buffer.mData.data(), uint32_t(buffer.mData.size()));
}

std::vector<uint8_t> FloatBytes(const std::vector<float>& values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty())
        memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// vertexSize is the size of a plain vertex, also when data is coded. Tag 3 with 8 bytes, for
// example, declares kind 1 at offset 0 with 8 / 4 = 2 floats.
MeshFileBuffer VertexStream(int32_t count, int32_t vertexSize, int32_t tag, uint32_t flags, std::vector<uint8_t> data) {
    MeshFileBuffer buffer = MakeRawVertexStream(count, vertexSize, tag, flags, std::move(data));
    // The component the reader declares for the tag's usual slot, so a read mesh writes back alike.
    constexpr int32_t kKindOfTag[] = {-1, 0, 2, 1, 3};
    // Guards the table index; a stream with another tag is left with no component declared.
    if (tag >= 1 && tag <= 4)
        buffer.mComponents[kKindOfTag[tag]] =
            K3VertexComponent{0, uint32_t(vertexSize / 4), K3VertexComponent::eVTypeFloat};
    return buffer;
}

} // namespace

// Stores the data as given and declares no component. The length is not compared with count times
// vertexSize, since coded data has a length of its own.
MeshFileBuffer MakeRawVertexStream(int32_t count, int32_t vertexSize, int32_t streamTag, uint32_t flags,
                                   std::vector<uint8_t> data) {
    MeshFileBuffer buffer;
    buffer.mbPresent = true;
    buffer.mCount = count;
    buffer.mVertSize = vertexSize;
    buffer.mType = streamTag;
    buffer.mFlags = flags;
    buffer.mData = std::move(data);
    return buffer;
}

std::vector<uint8_t> MakeMeshFileBytes(const D3DMesh& members, const MeshFileBuffers& buffers) {
    InstallIntrinsicOperations(); // tools may write before any engine start
    // Works on a copy, so the version and flag changes below don't reach the caller's mesh.
    D3DMesh mesh(members);
    mesh.mVersion = D3DMesh::kFileVersion;
    // Drops buffer bits inherited from the members; a stale one would announce a buffer that is
    // not written.
    mesh.mFlags.Clear(D3DMesh::kBufferFlags);
    mesh.mFlags.Set(D3DMesh::eHasIndexBuffer, buffers.mIndex.mbPresent);
    for (int32_t slot = 0; slot < D3DMesh::kSlotCount; ++slot)
        mesh.mFlags.Set(D3DMesh::GetSlotInfo(slot).mFlag, buffers.mStreams[slot].mbPresent);
    // Blend weights force the deformable bit on. Without them the bit stays as the members had it.
    if (mesh.mFlags.Test(D3DMesh::eHasBlendWeightStream))
        mesh.mFlags.Set(D3DMesh::eDeformable);

    FileMemory file;
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeWrite))
        return {};
    // Calls the default operation rather than the mesh's own, which recomputes the buffer bits
    // from the buffers held. This copy holds none, so the bits set above would be lost.
    GetDefaultMetaOperation(eMetaOpSerialize)(&mesh, GetD3DMeshDescription(), nullptr, &stream);
    if (buffers.mIndex.mbPresent)
        WriteIndexBuffer(stream, buffers.mIndex);
    // The array is indexed by slot, so this walk gives the same order as the flag loop above.
    for (const MeshFileBuffer& buffer : buffers.mStreams)
        if (buffer.mbPresent)
            WriteVertexBuffer(stream, buffer);
    // The error state is read before closing, and a failure of either kind yields an empty vector
    // instead of a partial file.
    const bool failed = stream.HasError();
    if (stream.Close() != 1 || failed)
        return {};
    return file.GetBytes();
}

MeshFileBuffer MakePlainIndexBuffer(const std::vector<uint16_t>& indices) {
    MeshFileBuffer buffer;
    buffer.mbPresent = true;
    buffer.mCount = int32_t(indices.size());
    buffer.mType = K3IndexBuffer::kFormat16;
    buffer.mData.resize(indices.size() * 2);
    for (size_t i = 0; i < indices.size(); ++i) {
        // Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
        buffer.mData[2 * i] = uint8_t(indices[i]);
        buffer.mData[2 * i + 1] = uint8_t(indices[i] >> 8);
    }
    return buffer;
}

MeshFileBuffer MakeCodedIndexBuffer(const std::vector<uint16_t>& indices) {
    MeshFileBuffer buffer = MakePlainIndexBuffer(indices);
    // Only the flag and the bytes change; mCount remains the number of indices, not the coded
    // length.
    buffer.mFlags = K3IndexBuffer::kFlagCompressed;
    buffer.mData = EncodeMeshIndices(indices.data(), int32_t(indices.size()));
    return buffer;
}

// components must not be 0, and values should hold whole vertices because all of them are copied.
// Twelve values with 3 components give 4 vertices of 12 bytes, 48 bytes in all.
MeshFileBuffer MakePlainFloatStream(const std::vector<float>& values, int32_t components, int32_t streamTag) {
    return VertexStream(int32_t(values.size()) / components, components * 4, streamTag, 0, FloatBytes(values));
}

MeshFileBuffer MakeCodedPositionStream(const std::vector<float>& positions) {
    const int32_t count = int32_t(positions.size() / 3);
    // Count and vertex size describe the plain positions, three 4-byte floats each, under tag 1.
    return VertexStream(count, 12, 1, K3VertexBuffer::kFlagCompressed, EncodeMeshPositions(positions.data(), count));
}

MeshFileBuffer MakeCodedCoordinateStream(const std::vector<float>& coordinates) {
    const int32_t count = int32_t(coordinates.size() / 2);
    // Two floats a vertex make 8 bytes, and tag 3 puts them under kind 1.
    return VertexStream(count, 8, 3, K3VertexBuffer::kFlagCompressed, EncodeMeshCoordinates(coordinates.data(), count));
}

namespace {

// Directions coded against a prediction (normals or tangents) over the geometry's triangle ranges.
MeshFileBuffer CodedDirectionStream(const std::vector<float>& directions, MeshGeometry geometry,
                                    const std::vector<int32_t>& ranges, bool tangents) {
    const int32_t count = int32_t(directions.size() / 3);
    std::vector<MeshTriangleRange> triangleRanges;
    // The flat list is read in pairs: {0, 12, 30, 6} becomes (0, 12) and (30, 6). An unpaired last
    // value is ignored.
    for (size_t i = 0; i + 1 < ranges.size(); i += 2)
        triangleRanges.push_back({ranges[i], ranges[i + 1]});
    // Set after the list is filled, since growing it could move its storage. The geometry is a
    // by-value copy, so the pointer to this local list doesn't reach the caller.
    geometry.mpRanges = triangleRanges.data();
    geometry.mRangeCount = int32_t(triangleRanges.size());
    // Two angles per vertex. The predictor works from the geometry's vertex count and the encoder
    // from the number of directions, so the larger sizes the array: 100 directions over 80
    // vertices give 200 floats, initially zero.
    std::vector<float> angles(size_t(std::max(count, geometry.mVertexCount)) * 2, 0.0f);
    if (tangents)
        PredictTangentAngles(geometry, angles.data());
    else
        PredictNormalAngles(geometry, angles.data());
    // Normals and tangents both carry tag 2, which first files the component under kind 2.
    MeshFileBuffer buffer = VertexStream(count, 12, 2, K3VertexBuffer::kFlagCompressed,
                                         EncodeMeshDirections(directions.data(), angles.data(), count));
    // Tangents are declared under the tangent kind, as the reader declares them: left under the
    // normal kind, the tangent buffer would also supply a vertex array's normals.
    if (tangents)
        std::swap(buffer.mComponents[2], buffer.mComponents[7]);
    return buffer;
}

} // namespace

MeshFileBuffer MakeCodedNormalStream(const std::vector<float>& normals, const std::vector<float>& positions,
                                     const std::vector<uint16_t>& indices, const std::vector<int32_t>& ranges) {
    MeshGeometry geometry;
    geometry.mpPositions = positions.data();
    // Counted from the positions, while the stream's own count comes from the normals. The
    // geometry borrows the caller's arrays for the length of this call.
    geometry.mVertexCount = int32_t(positions.size() / 3);
    geometry.mpIndices = indices.data();
    geometry.mIndexCount = int32_t(indices.size());
    return CodedDirectionStream(normals, geometry, ranges, false);
}

MeshFileBuffer MakeCodedTangentStream(const std::vector<float>& tangents, const std::vector<float>& positions,
                                      const std::vector<float>& normals, const std::vector<float>& coordinates,
                                      const std::vector<uint16_t>& indices, const std::vector<int32_t>& ranges) {
    MeshGeometry geometry;
    geometry.mpPositions = positions.data();
    geometry.mpNormals = normals.data();
    geometry.mpCoordinates = coordinates.data();
    // The shortest array sets the count, so each counted vertex has a position, a normal and a
    // coordinate pair. With 300, 300 and 180 floats that is min(100, 100, 90) = 90.
    geometry.mVertexCount = int32_t(std::min({positions.size() / 3, normals.size() / 3, coordinates.size() / 2}));
    geometry.mpIndices = indices.data();
    geometry.mIndexCount = int32_t(indices.size());
    return CodedDirectionStream(tangents, geometry, ranges, true);
}

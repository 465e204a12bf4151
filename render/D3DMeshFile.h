#pragma once
// A writer of whole "d3dmesh" files (fixtures, the demo's art, fuzz seeds, benchmarks). The mesh
// members go through the engine's own member serialiser; the buffer section is laid here, each
// buffer as its members and then bytes the caller chose: plain vertex data or a coded stream of
// MeshStreamEncoder.h. The engine itself writes plain buffers only.
#include "core/String.h"
#include "render/K3VertexBuffer.h"

#include <cstdint>
#include <vector>

class D3DMesh;

// One buffer of the section: the members as stored and the bytes after them.
struct MeshFileBuffer {
    bool mbPresent = false;
    int32_t mCount = 0;    // mNumVerts, or for the index buffer mNumIndicies
    int32_t mVertSize = 0; // vertex buffers only
    int32_t mType = 0;     // vertex buffers: the stream tag; the index buffer: mFormat
    uint32_t mFlags = 0;   // bit 0: coded data
    int32_t mUsage = 0;
    K3VertexBuffer::Components mComponents; // vertex buffers only
    std::vector<uint8_t> mData;
};

struct MeshFileBuffers {
    MeshFileBuffer mIndex;
    MeshFileBuffer mStreams[13]; // by D3DMesh::StreamSlot
};

// The whole stream (header, members of `members` with the flags naming the buffers given, the
// buffer section). `members` itself is not changed. Empty when the stream could not be written.
std::vector<uint8_t> MakeMeshFileBytes(const D3DMesh& members, const MeshFileBuffers& buffers);

// A vertex buffer of `count` vertices of `vertexSize` bytes given as they are stored, with no
// component declared: the caller declares the ones its bytes hold.
MeshFileBuffer MakeRawVertexStream(int32_t count, int32_t vertexSize, int32_t streamTag, uint32_t flags,
                                   std::vector<uint8_t> data);
// Buffers from values (vertex i's `components` floats at offset 0 of a packed array).
MeshFileBuffer MakePlainIndexBuffer(const std::vector<uint16_t>& indices);
MeshFileBuffer MakeCodedIndexBuffer(const std::vector<uint16_t>& indices);
MeshFileBuffer MakePlainFloatStream(const std::vector<float>& values, int32_t components, int32_t streamTag);
// Coded positions (3 floats a vertex), coordinates (2), weights (2 stored of 3).
MeshFileBuffer MakeCodedPositionStream(const std::vector<float>& positions);
MeshFileBuffer MakeCodedCoordinateStream(const std::vector<float>& coordinates);
// Coded normals against the normal prediction of these positions, indices and triangle ranges
// (pairs of start index and triangle count), as the reader will compute it.
MeshFileBuffer MakeCodedNormalStream(const std::vector<float>& normals, const std::vector<float>& positions,
                                     const std::vector<uint16_t>& indices, const std::vector<int32_t>& ranges);
// Coded tangents against the tangent prediction of these positions, normals and first texture
// coordinates; the reader predicts from its decoded streams, so give the values they decode to.
// The component is declared under the tangent kind (7), not the normal kind.
MeshFileBuffer MakeCodedTangentStream(const std::vector<float>& tangents, const std::vector<float>& positions,
                                      const std::vector<float>& normals, const std::vector<float>& coordinates,
                                      const std::vector<uint16_t>& indices, const std::vector<int32_t>& ranges);

#pragma once
// The coded index and vertex streams of a mesh and the direction predictions they are coded
// against, over plain memory (no GL). The bit streams read fields least significant bit first.
//
// Indices: after the first index, groups of a 4-bit delta width W, a 7-bit run R and R entries of a
// sign bit and a W-bit magnitude; each index is the previous one plus or minus the magnitude,
// modulo 2^16.
//
// Directions, texture coordinates and blend weights share a header (MeshStreamHeader) and a group
// layout: a range bit (1: an R-bit field dequantised between the header's range minimum and
// maximum; 0: a raw float), two component widths, a run, then one entry per following vertex whose
// component fields are symmetric deltas within the group's range:
// - directions: a bit choosing the base angles (1: the previous vertex's, 0: the prediction), then
//   the two angle deltas; the direction is formed from the angles;
// - coordinates: the two deltas, added to the previous vertex's (u, v);
// - weights: a repeat bit; when 0, the two deltas added to the previous vertex's two weights.
// Vertex 0 takes the header's raw values.
//
// Decoders never write past `count` elements, cut groups at the count still wanted and answer false
// when a field is wider than 32 bits, the stream ends early, or groups could never finish.
#include <cstdint>

class BitBuffer;
class MetaStream;

// The largest index or vertex buffer a mesh may hold.
inline constexpr uint32_t kMaxMeshBufferBytes = 64u << 20;

struct MeshStreamHeader {
    uint8_t mRangeBits = 0;
    uint8_t mWidthBits1 = 0;
    uint8_t mWidthBits2 = 0;
    uint8_t mRunBits = 0;
    float mRangeMin = 0.0f;
    float mRangeMax = 0.0f;
    float mFirst[2] = {0.0f, 0.0f};

    static constexpr uint32_t kByteSize = 20;
    // From / into the 20 stored bytes (four widths, four little-endian floats).
    void FromBytes(const uint8_t* bytes);
    void ToBytes(uint8_t* bytes) const;
    // Every width at most 32 bits.
    bool IsValid() const;
};

// A triangle range of a triangle set: mNumPrimitives triangles from index mStartIndex.
struct MeshTriangleRange {
    int32_t mStartIndex = 0;
    int32_t mNumPrimitives = 0;
};

// What the predictions read: packed positions and normals (3 floats per vertex), first texture
// coordinates (2 floats per vertex), 16-bit indices and the triangle ranges. Triangles reaching
// outside the indices or with an index at or past mVertexCount are skipped.
struct MeshGeometry {
    const float* mpPositions = nullptr;
    const float* mpNormals = nullptr;
    const float* mpCoordinates = nullptr;
    int32_t mVertexCount = 0;
    const uint16_t* mpIndices = nullptr;
    int32_t mIndexCount = 0;
    const MeshTriangleRange* mpRanges = nullptr;
    int32_t mRangeCount = 0;
};

bool DecodeMeshIndices(BitBuffer& bits, uint16_t first, uint16_t* out, int32_t count);
// `predictedAngles` holds (azimuth, inclination) for each of the count vertices.
bool DecodeMeshDirections(const MeshStreamHeader& header, BitBuffer& bits, const float* predictedAngles, uint8_t* out,
                          int32_t count, int32_t stride);
bool DecodeMeshCoordinates(const MeshStreamHeader& header, BitBuffer& bits, uint8_t* out, int32_t count,
                           int32_t stride);
// Writes the first two weights of each vertex; the third is left as it was.
bool DecodeMeshWeights(const MeshStreamHeader& header, BitBuffer& bits, uint8_t* out, int32_t count, int32_t stride);

// Per vertex (mVertexCount of them), the angles of the averaged face normal; a vertex in no
// triangle repeats the previous vertex's angles (vertex 0: (0, 0)). Needs positions and indices.
void PredictNormalAngles(const MeshGeometry& geometry, float* anglesOut);
// Per vertex, the angles of the summed texture-space tangent made orthogonal to the vertex normal.
// Needs positions, normals, coordinates and indices.
void PredictTangentAngles(const MeshGeometry& geometry, float* anglesOut);

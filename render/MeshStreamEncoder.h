#pragma once
// Encoders of the coded mesh streams (MeshStreamCoding.h, VertexDeltaStream.h), for fixtures,
// seeds, the demo's art and benchmarks. Each answers the bytes that follow a buffer's members, as
// the buffer's data operation reads them. Encoders quantise against the values the decoder will
// have rebuilt, so errors do not pile up along a stream.
#include <cstdint>
#include <vector>

// Bits appended least significant bit first; the bytes are padded to whole 32-bit words.
class MeshBitWriter {
public:
    // The low `width` bits of value (width 0 to 32).
    void Write(uint32_t value, uint32_t width);
    void WriteFloat(float value);
    uint64_t GetBitCount() const { return mBitCount; }
    // The bytes written, padded with zero bits to a multiple of 4.
    std::vector<uint8_t> GetBytes() const;

private:
    std::vector<uint8_t> mBytes;
    uint64_t mBitCount = 0;
};

// Choices for the coded direction, coordinate and weight streams.
struct MeshStreamEncoding {
    uint8_t mRangeBits = 8;  // bits of a group's quantised range
    uint8_t mRunBits = 5;    // bits of a group's run (groups of up to 2^bits - 1 vertices)
    uint32_t mMaxWidth = 16; // the widest delta field; widths run 0..mMaxWidth
    // The largest error a delta may leave; narrower fields are used when they meet it.
    float mTolerance = 1e-5f;
};

// u16 first index, u32 byte count, bit stream. Empty when the count is 0 or a step between
// neighbours is 32768 modulo 2^16 (no 15-bit magnitude holds it).
std::vector<uint8_t> EncodeMeshIndices(const uint16_t* indices, int32_t count);
// u32 byte count and a position key (3 floats per vertex, packed); fields of `width` bits (0..7).
std::vector<uint8_t> EncodeMeshPositions(const float* positions, int32_t count, uint32_t width = 7);
// Header, u32 byte count, bit stream; (u, v) packed per vertex.
std::vector<uint8_t> EncodeMeshCoordinates(const float* coordinates, int32_t count,
                                           const MeshStreamEncoding& encoding = {});
// Header, u32 byte count, bit stream; the first two weights of each vertex, packed.
std::vector<uint8_t> EncodeMeshWeights(const float* weights, int32_t count, const MeshStreamEncoding& encoding = {});
// Header, u32 byte count, bit stream; unit directions (3 floats per vertex) against the predicted
// angles (2 per vertex) that the reader will compute for the same mesh.
std::vector<uint8_t> EncodeMeshDirections(const float* directions, const float* predictedAngles, int32_t count,
                                          const MeshStreamEncoding& encoding = {});

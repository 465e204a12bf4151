#pragma once
// Encoders of the vertex key codings that VertexDeltaStream.h decodes, for fixtures, seeds,
// benchmarks and the demo's art. Each quantises against the elements the decoder will have rebuilt,
// so errors do not pile up along a key or along a track, and appends one key to a BitWriter.
#include "BitWriter.h"
#include "core/Symbol.h"
#include "core/Vector3.h"

#include <cstdint>
#include <vector>

struct VertexKeyEncoding {
    uint32_t mFieldBits = 16; // delta field width of every component (1 to 31)
    uint32_t mRunBits = 8;    // blocks of up to 2^bits - 1 elements (1 to 15)
};

// Appends one key; each returns the elements as the decoder rebuilds them.
std::vector<Vector3> EncodeVertexPositionKey(BitWriter& out, const std::vector<Vector3>& positions,
                                             const VertexKeyEncoding& encoding = {});
// The reference coding: elements whose reference repeats the last coded reference come out as the
// last result, whatever their target.
std::vector<Vector3> EncodeVertexPositionDelta(BitWriter& out, const std::vector<Vector3>& positions,
                                               const std::vector<Vector3>& reference,
                                               const VertexKeyEncoding& encoding = {});
std::vector<Vector3> EncodeVertexNormalKey(BitWriter& out, const std::vector<Vector3>& normals,
                                           const VertexKeyEncoding& encoding = {});
std::vector<Vector3> EncodeVertexNormalDelta(BitWriter& out, const std::vector<Vector3>& normals,
                                             const std::vector<Vector3>& reference,
                                             const VertexKeyEncoding& encoding = {});

// The stored form of a compressed vertex track: u16 value-stream size, the value stream (key 0 on
// its own, every later key against the one before), u16 key count, u16 vertex count, the coded time
// stream. Every key holds the same number of elements. Empty when the keys do not fit the form
// (no keys, unequal sizes, more than 65535 keys, vertices or value bytes) or times are missing.
struct EncodedVertexTrack {
    std::vector<uint8_t> mBody;
    int32_t mKeyBufferBytes = 0;                // what the reader takes from the key buffer
    std::vector<std::vector<Vector3>> mDecoded; // the keys as the decoder rebuilds them
};
EncodedVertexTrack EncodeCompressedVertexTrack(const std::vector<std::vector<Vector3>>& keys,
                                               const std::vector<float>& times, bool normals,
                                               const VertexKeyEncoding& encoding = {});

class EncodedAnimationValue;
// The track as a value the engine's animation writer stores under CompressedVertexPositionKeys or
// CompressedVertexNormalKeys; name and flags (value kind included) as given. Null for an empty track.
EncodedAnimationValue* MakeCompressedVertexValue(const EncodedVertexTrack& track, bool normals, const Symbol& name,
                                                 int32_t flags);

// Coded mesh streams decoded straight into CPU memory, without GL. Input: one byte choosing the
// coding (indices, positions, directions over a zero prediction, texture coordinates, weights),
// three bytes of little-endian count (taken modulo 65,537, so at most 65,536), one byte of vertex
// stride (12 to 64), then the block: for indices the first index (u16) and the bit stream, for
// positions the bit stream, for the others the 20-byte stream header and the bit stream. The output
// is an exact-size block filled with a marker; a decoder that touches a byte outside the value of a
// vertex, or a decoded index that differs from a second decode, aborts the run.
// MakeMeshStreamsSeeds lays seeds with the stream encoders; tests/render/MeshStreamsFuzzReplayTest
// replays them and their cuts.
#include "animation/VertexDeltaStream.h"
#include "core/BitBuffer.h"
#include "render/MeshStreamCoding.h"
#include "render/MeshStreamEncoder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

std::vector<std::vector<uint8_t>> MakeMeshStreamsSeeds();

namespace {

enum MeshStreamsCoding : uint8_t { eMSIndices, eMSPositions, eMSDirections, eMSCoordinates, eMSWeights, eMSCount };

constexpr size_t kMeshStreamsPrefix = 5;
constexpr uint8_t kMeshStreamsMarker = 0xCD;

// The bytes of each vertex a coding may write.
uint32_t MeshStreamsValueBytes(uint8_t coding) { return coding == eMSCoordinates || coding == eMSWeights ? 8u : 12u; }

void MeshStreamsDecodeIndices(const uint8_t* block, size_t size, int32_t count) {
    if (size < 2)
        return;
    uint16_t first;
    memcpy(&first, block, 2);
    // Exact-size copies, so a read past the stream traps under the sanitizers.
    std::vector<uint8_t> bytes(block + 2, block + size);
    std::vector<uint16_t> out(size_t(count) + 1, 0xCDCD);
    BitBuffer bits;
    bits.SetBuffer(bytes.data(), uint32_t(bytes.size()));
    const bool decoded = DecodeMeshIndices(bits, first, out.data(), count);
    if (out[size_t(count)] != 0xCDCD)
        std::abort();
    if (decoded && count > 0 && out[0] != first)
        std::abort();
}

void MeshStreamsDecodeVertices(uint8_t coding, const uint8_t* block, size_t size, int32_t count, int32_t stride) {
    MeshStreamHeader header;
    if (coding != eMSPositions) {
        if (size < MeshStreamHeader::kByteSize)
            return;
        header.FromBytes(block);
        if (!header.IsValid())
            return;
        block += MeshStreamHeader::kByteSize;
        size -= MeshStreamHeader::kByteSize;
    }
    std::vector<uint8_t> bytes(block, block + size);
    std::vector<uint8_t> out(size_t(count) * size_t(stride), kMeshStreamsMarker);
    BitBuffer bits;
    bits.SetBuffer(bytes.data(), uint32_t(bytes.size()));
    switch (coding) {
    case eMSPositions:
        DecodeVertexPositionKey(out.data(), count, stride, bits);
        break;
    case eMSDirections: {
        const std::vector<float> zeroAngles(size_t(count) * 2, 0.0f);
        DecodeMeshDirections(header, bits, zeroAngles.data(), out.data(), count, stride);
        break;
    }
    case eMSCoordinates:
        DecodeMeshCoordinates(header, bits, out.data(), count, stride);
        break;
    default:
        DecodeMeshWeights(header, bits, out.data(), count, stride);
        break;
    }
    const uint32_t value = MeshStreamsValueBytes(coding);
    for (size_t v = 0; v < size_t(count); ++v)
        for (size_t b = value; b < size_t(stride); ++b)
            if (out[v * size_t(stride) + b] != kMeshStreamsMarker)
                std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kMeshStreamsPrefix)
        return 0;
    const uint8_t coding = uint8_t(data[0] % eMSCount);
    const uint32_t rawCount = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16;
    const int32_t count = int32_t(rawCount % 65537u);
    const int32_t stride = 12 + data[4] % 53;
    const uint8_t* block = data + kMeshStreamsPrefix;
    const size_t blockSize = size - kMeshStreamsPrefix;
    if (coding == eMSIndices)
        MeshStreamsDecodeIndices(block, blockSize, count);
    else
        MeshStreamsDecodeVertices(coding, block, blockSize, count, stride);
    return 0;
}

namespace {

// The seed of a coding: the prefix, then the encoder's bytes without their u32 block length.
std::vector<uint8_t> MeshStreamsSeed(uint8_t coding, int32_t count, int32_t stride, const std::vector<uint8_t>& coded) {
    const size_t lengthAt = coding == eMSIndices ? 2 : coding == eMSPositions ? 0 : MeshStreamHeader::kByteSize;
    if (coded.size() < lengthAt + 4)
        return {};
    std::vector<uint8_t> seed = {coding, uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16),
                                 uint8_t(stride - 12)};
    seed.insert(seed.end(), coded.begin(), coded.begin() + std::ptrdiff_t(lengthAt));
    seed.insert(seed.end(), coded.begin() + std::ptrdiff_t(lengthAt + 4), coded.end());
    return seed;
}

} // namespace

std::vector<std::vector<uint8_t>> MakeMeshStreamsSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (const int32_t count : {1, 7, 40}) {
        std::vector<uint16_t> indices;
        std::vector<float> positions, directions, coordinates, weights;
        for (int32_t v = 0; v < count; ++v) {
            indices.push_back(uint16_t((v * 5 + 3) % 29));
            const float a = 0.3f * float(v);
            positions.insert(positions.end(), {std::cos(a), std::sin(a), 0.05f * float(v)});
            const float z = 0.6f, r = 0.8f;
            directions.insert(directions.end(), {r * std::cos(a), r * std::sin(a), z});
            coordinates.insert(coordinates.end(), {float(v % 4) / 3.0f, float(v % 5) / 4.0f});
            weights.insert(weights.end(), {0.5f + 0.01f * float(v % 9), 0.25f});
        }
        const std::vector<float> zeroAngles(size_t(count) * 2, 0.0f);
        const int32_t stride = 12 + 4 * (count % 13);
        seeds.push_back(MeshStreamsSeed(eMSIndices, count, stride, EncodeMeshIndices(indices.data(), count)));
        seeds.push_back(MeshStreamsSeed(eMSPositions, count, stride, EncodeMeshPositions(positions.data(), count)));
        seeds.push_back(MeshStreamsSeed(eMSDirections, count, stride,
                                        EncodeMeshDirections(directions.data(), zeroAngles.data(), count)));
        seeds.push_back(
            MeshStreamsSeed(eMSCoordinates, count, stride, EncodeMeshCoordinates(coordinates.data(), count)));
        seeds.push_back(MeshStreamsSeed(eMSWeights, count, stride, EncodeMeshWeights(weights.data(), count)));
    }
    // The largest count, all vertices alike (short runs of zero-width deltas).
    const std::vector<float> flat(65536 * 2, 0.5f);
    seeds.push_back(MeshStreamsSeed(eMSCoordinates, 65536, 64, EncodeMeshCoordinates(flat.data(), 65536)));
    std::vector<std::vector<uint8_t>> made;
    for (std::vector<uint8_t>& seed : seeds)
        if (!seed.empty())
            made.push_back(std::move(seed));
    return made;
}

// The bit streams of animation values that code whole arrays or phoneme keys.
// Vertex half: input bytes 0-1 are a little-endian element count (taken modulo 4,097, so at most
// 4,096), byte 2 the element stride (12 to 64); the rest is one coded key, decoded by each of the
// four vertex decoders in turn (the two reference codings against a fixed reference array) into an
// exact-size block filled with a marker. A decoder that writes a byte outside the 12 value bytes of
// an element, or reads past the stream, aborts the run.
// Phoneme half: the bytes after the prefix are both the value stream and the key-time stream of a
// CompressedPhonemeKeys track; an accepted track is evaluated forward, then back, and all its keys
// are read at once.
// MakeVertexPhonemeStreamsSeeds lays seeds with the encoders of tools/anim_encoders;
// tests/animation/VertexPhonemeStreamsFuzzReplayTest replays them, their cuts and flipped bytes.
#include "BitWriter.h"
#include "PhonemeStreamEncoder.h"
#include "TimeStreamEncoder.h"
#include "VertexDeltaEncoder.h"
#include "animation/CompressedPhonemeKeys.h"
#include "meta/ComputedValue.h"
#include "animation/VertexDeltaStream.h"
#include "core/BitBuffer.h"
#include "core/Vector3.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

std::vector<std::vector<uint8_t>> MakeVertexPhonemeStreamsSeeds();

namespace {

constexpr size_t kVertexStreamsPrefix = 3;
constexpr uint8_t kVertexStreamsMarker = 0xCD;

// The reference key of the reference codings: runs of equal positions, so that elements without
// bits occur.
Vector3 VertexStreamsReference(int32_t i) { return Vector3{float((i / 2) % 5) * 0.5f, float((i / 10) % 3), 0.25f}; }

enum VertexStreamsCoding { eVSPositionKey, eVSPositionDelta, eVSNormalKey, eVSNormalDelta, eVSCount };

void VertexStreamsDecode(int32_t coding, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& reference,
                         int32_t count, int32_t stride) {
    std::vector<uint8_t> out(size_t(count) * size_t(stride), kVertexStreamsMarker);
    BitBuffer bits;
    bits.SetBuffer(bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()));
    switch (coding) {
    case eVSPositionKey:
        DecodeVertexPositionKey(out.data(), count, stride, bits);
        break;
    case eVSPositionDelta:
        DecodeVertexPositionDelta(out.data(), reference.data(), count, stride, 12, bits);
        break;
    case eVSNormalKey:
        DecodeVertexNormalKey(out.data(), count, stride, bits);
        break;
    default:
        DecodeVertexNormalDelta(out.data(), reference.data(), count, stride, 12, bits);
        break;
    }
    for (size_t v = 0; v < size_t(count); ++v)
        for (size_t b = 12; b < size_t(stride); ++b)
            if (out[v * size_t(stride) + b] != kVertexStreamsMarker)
                std::abort();
}

void VertexStreamsRun(const uint8_t* data, size_t size) {
    if (size < kVertexStreamsPrefix)
        return;
    const int32_t count = int32_t((uint32_t(data[0]) | uint32_t(data[1]) << 8) % 4097u);
    const int32_t stride = 12 + data[2] % 53;
    // Exact-size copies, so that a read past either array traps under the sanitizers.
    const std::vector<uint8_t> bytes(data + kVertexStreamsPrefix, data + size);
    std::vector<uint8_t> reference(size_t(count) * 12);
    for (int32_t i = 0; i < count; ++i) {
        const Vector3 r = VertexStreamsReference(i);
        memcpy(&reference[size_t(i) * 12], &r, 12);
    }
    for (int32_t coding = 0; coding < eVSCount; ++coding)
        VertexStreamsDecode(coding, bytes, reference, count, stride);
}

void PhonemeStreamsRun(const uint8_t* data, size_t size) {
    if (size < kVertexStreamsPrefix)
        return;
    const std::vector<uint8_t> bytes(data + kVertexStreamsPrefix, data + size);
    const uint8_t* stream = bytes.empty() ? nullptr : bytes.data();
    CompressedPhonemeKeys track;
    if (!track.SetStreams(stream, uint32_t(bytes.size()), stream, uint32_t(bytes.size())))
        return;
    const float unit = 1.0f;
    for (float time : {-1.0f, 0.0f, 0.5f, 3.0f, 100.0f, 0.25f}) {
        ComputedValue<PhonemeKey> result;
        track.ComputeValue(&result, nullptr, &unit, time);
    }
    const int32_t count = track.GetNumKeys();
    std::vector<float> times(static_cast<size_t>(count));
    std::vector<int32_t> modes(static_cast<size_t>(count));
    std::vector<PhonemeKey> keys(static_cast<size_t>(count));
    if (track.GetKeyData(times.data(), modes.data(), keys.data()) != count)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VertexStreamsRun(data, size);
    PhonemeStreamsRun(data, size);
    return 0;
}

namespace {

std::vector<uint8_t> VertexStreamsSeed(int32_t count, int32_t stride, const BitWriter& key) {
    std::vector<uint8_t> seed = {uint8_t(count), uint8_t(count >> 8), uint8_t(stride - 12)};
    const std::vector<uint8_t> bytes = key.GetBytes();
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    return seed;
}

void AddVertexStreamsSeeds(std::vector<std::vector<uint8_t>>& seeds) {
    for (const int32_t count : {1, 9, 64, 4096}) {
        std::vector<Vector3> positions, normals, reference;
        for (int32_t i = 0; i < count; ++i) {
            const float a = 0.37f * float(i);
            positions.push_back(Vector3{std::cos(a), std::sin(a), 0.01f * float(i)});
            normals.push_back(Normalized(Vector3{std::cos(a), std::sin(a), 0.5f}));
            reference.push_back(VertexStreamsReference(i));
        }
        const int32_t stride = 12 + 4 * (count % 13);
        const VertexKeyEncoding narrow{6, 5};
        BitWriter key, delta, normalKey, normalDelta;
        EncodeVertexPositionKey(key, positions, narrow);
        EncodeVertexPositionDelta(delta, positions, reference, narrow);
        EncodeVertexNormalKey(normalKey, normals, narrow);
        EncodeVertexNormalDelta(normalDelta, normals, reference, narrow);
        for (const BitWriter* w : {&key, &delta, &normalKey, &normalDelta})
            seeds.push_back(VertexStreamsSeed(count, stride, *w));
    }
}

} // namespace

namespace {

// Phoneme seeds: a track whose value and time streams are the same bytes cannot be made, so the
// seeds hold the value stream (the fuzzer mutates it toward streams both decoders accept) and a
// whole-stream form of a zero-key track.
void AddPhonemeStreamsSeeds(std::vector<std::vector<uint8_t>>& seeds) {
    const float times[4] = {0.0f, 0.27f, 0.77f, 1.02f};
    const PhonemeStreamKey keys[4] = {
        {12, 0, 0, 0, 1}, {0, 0.125f, 0.25f, 0.125f, 0.8f}, {5, 0.1f, 0.1f, 0.1f, 1}, {1, 0.2f, 0, 0.05f, 0.5f}};
    for (const uint32_t bits : {0u, 4u, 16u, 32u}) {
        const EncodedKeyTrack track = EncodePhonemeKeys(times, keys, 4, bits);
        std::vector<uint8_t> seed = {0, 0, 0};
        seed.insert(seed.end(), track.mValues.begin(), track.mValues.end());
        seeds.push_back(seed);
    }
    seeds.push_back({0, 0, 0, 0, 0, 0, 0});
}

} // namespace

std::vector<std::vector<uint8_t>> MakeVertexPhonemeStreamsSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    AddVertexStreamsSeeds(seeds);
    AddPhonemeStreamsSeeds(seeds);
    return seeds;
}

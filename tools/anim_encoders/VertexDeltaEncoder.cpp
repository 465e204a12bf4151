/*
 * Encodes vertex positions and normals over time as bit-packed deltas. The first key is coded
 * against its own earlier elements, each later key against the decoded result of the key before.
 * All four key encoders go through WriteBlocks, which picks a range per block, and return the
 * vectors a decoder would reach. EncodeCompressedVertexTrack chains them through one bit stream
 * and adds counts and times, and MakeCompressedVertexValue wraps the result.
 */
#include "VertexDeltaEncoder.h"

#include "CodedByteCount.h"
#include "EncodedAnimationValue.h"
#include "TimeStreamEncoder.h"
#include "animation/CompressedVertexKeys.h"
#include "animation/Dequantize.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kRangeBits = 4; // the range is always stored raw; the field width is unused

// A block's chosen field widths and range, and how to quantise against it.
struct BlockCoder {
    uint32_t mBits;
    float mRange;
    SymmetricDequantizer mField;

    BlockCoder(uint32_t bits, float largestDelta) : mBits(bits) {
        // Slack of a few steps: the decoder's running values drift from the targets by up to one
        // step, which the deltas then have to make up.
        const float step = 2.0f * largestDelta / float(DequantizeFieldMask(bits));
        // With a largest delta of 1 and a mask of 255, a step is about 0.0078 and the range about
        // 1.031. The 1e-30 keeps the range above 0 for a block without movement, as Quantize
        // divides by it.
        mRange = largestDelta > 0.0f ? largestDelta + 4.0f * step + 1e-30f : 1e-30f;
        // Built from the same bits and range that go into the block header, so CodeDelta can
        // return the decoded value.
        mField = SymmetricDequantizer(bits, mRange);
    }
    // Maps -mRange to mRange onto 0 to the mask, clamped at both ends: with range 1 and mask 255,
    // a delta of 0.5 is 191.25, stored as 191. For wide fields the float mask may round above the
    // integer one, so the top case returns the integer mask itself.
    uint32_t Quantize(float delta) const {
        const float mask = float(DequantizeFieldMask(mBits));
        const float q = std::round((delta + mRange) / (2.0f * mRange) * mask);
        return q <= 0.0f ? 0u : (q >= mask ? DequantizeFieldMask(mBits) : uint32_t(q));
    }
};

void WriteHeader(BitWriter& out, int32_t components, const VertexKeyEncoding& e) {
    out.Write(kRangeBits, 4);
    for (int32_t c = 0; c < components; ++c)
        out.Write(5, 3); // widths up to 31
    // Stored in 4 bits and used again as the width of each block's run, so the two must agree.
    out.Write(e.mRunBits, 4);
    out.WriteFloat(0.0f);
    out.WriteFloat(1.0f);
}

void WriteBlockHeader(BitWriter& out, const BlockCoder& coder, int32_t components, uint32_t run,
                      const VertexKeyEncoding& e) {
    out.Write(0, 1); // raw range
    out.WriteFloat(coder.mRange);
    // The format has a width per component; this encoder gives them all the same one.
    for (int32_t c = 0; c < components; ++c)
        out.Write(coder.mBits, 5);
    out.Write(run, int(e.mRunBits));
}

// The longest run its field can hold. It has to be above 0, since WriteBlocks advances by the run.
uint32_t MaxRun(const VertexKeyEncoding& e) { return DequantizeFieldMask(e.mRunBits); }

float Component(const Vector3& v, int32_t c) { return c == 0 ? v.x : (c == 1 ? v.y : v.z); }

// Writes the blocks of a key. `ideal(i)` gives element i's ideal deltas (for the block range);
// `code(i, coder)` writes element i's bits and advances the caller's decoder state.
template <class Ideal, class Code>
void WriteBlocks(BitWriter& out, int32_t count, int32_t components, const VertexKeyEncoding& e, Ideal&& ideal,
                 Code&& code) {
    // Goes over each run twice, because the header with the range comes before the fields: first
    // to find the largest component of the ideal deltas, then to write. With runs of up to 255,
    // 600 elements make blocks of 255, 255 and 90.
    for (int32_t start = 0; start < count;) {
        const uint32_t run = std::min<uint32_t>(MaxRun(e), uint32_t(count - start));
        float largest = 0.0f;
        for (uint32_t i = 0; i < run; ++i) {
            const Vector3 d = ideal(start + int32_t(i));
            for (int32_t c = 0; c < components; ++c)
                largest = std::max(largest, std::fabs(Component(d, c)));
        }
        const BlockCoder coder(e.mFieldBits, largest);
        WriteBlockHeader(out, coder, components, run, e);
        for (uint32_t i = 0; i < run; ++i)
            code(start + int32_t(i), coder);
        start += int32_t(run);
    }
}

// Returns the delta as decoded, not as asked for. Callers add it to their running state, so the
// rounding error of one element is part of the next delta instead of piling up.
float CodeDelta(BitWriter& out, const BlockCoder& coder, float delta) {
    const uint32_t field = coder.Quantize(delta);
    out.Write(field, int(coder.mBits));
    return coder.mField(field);
}

} // namespace

// Codes each position as a step from p, the position decoded so far, which starts at the origin.
// An element is a single 1 bit if it equals p, otherwise a 0 bit and three deltas.
std::vector<Vector3> EncodeVertexPositionKey(BitWriter& out, const std::vector<Vector3>& positions,
                                             const VertexKeyEncoding& e) {
    const int32_t count = int32_t(positions.size());
    std::vector<Vector3> decoded(positions.size());
    WriteHeader(out, 3, e);
    Vector3 p{0.0f, 0.0f, 0.0f};
    WriteBlocks(
        out, count, 3, e,
        [&](int32_t i) { return i == 0 ? positions[0] : positions[size_t(i)] - positions[size_t(i) - 1]; },
        [&](int32_t i, const BlockCoder& coder) {
            const Vector3& target = positions[size_t(i)];
            // Compared with the decoded p and not with the previous target, so a repeated position
            // may still write deltas while p is off by rounding.
            if (target == p) {
                out.Write(1, 1);
            } else {
                out.Write(0, 1);
                p.x += CodeDelta(out, coder, target.x - p.x);
                p.y += CodeDelta(out, coder, target.y - p.y);
                p.z += CodeDelta(out, coder, target.z - p.z);
            }
            decoded[size_t(i)] = p;
        });
    return decoded;
}

// Codes each position as an offset from the same element of the reference. Elements whose
// reference nearly coincides with that of the last coded element write no bits and share its
// result; extra elements in the longer list are ignored.
std::vector<Vector3> EncodeVertexPositionDelta(BitWriter& out, const std::vector<Vector3>& positions,
                                               const std::vector<Vector3>& reference, const VertexKeyEncoding& e) {
    const int32_t count = int32_t(std::min(positions.size(), reference.size()));
    std::vector<Vector3> decoded(static_cast<size_t>(count));
    WriteHeader(out, 3, e);
    Vector3 lastReference{0.0f, 0.0f, 0.0f}, last{0.0f, 0.0f, 0.0f};
    // The block range also covers elements that end up writing nothing, which can only widen it.
    WriteBlocks(
        out, count, 3, e, [&](int32_t i) { return positions[size_t(i)] - reference[size_t(i)]; },
        [&](int32_t i, const BlockCoder& coder) {
            const Vector3& ref = reference[size_t(i)];
            const float dx = lastReference.x - ref.x, dy = lastReference.y - ref.y, dz = lastReference.z - ref.z;
            // Depends on the reference alone, which the decoder also has, so no flag bit is
            // needed. The limit is a distance of 1e-4: after a reference at x = 1, one at 1.00005
            // reuses the result and one at 1.1 is coded.
            if (std::fma(dz, dz, std::fma(dy, dy, dx * dx)) >= 1e-8f) {
                const Vector3& target = positions[size_t(i)];
                const float x = CodeDelta(out, coder, target.x - ref.x);
                const float y = CodeDelta(out, coder, target.y - ref.y);
                const float z = CodeDelta(out, coder, target.z - ref.z);
                last = Vector3{ref.x + x, ref.y + y, ref.z + z};
                // Moved only when an element is coded, so a chain of small steps is measured from
                // the last coded reference and cannot drift on unnoticed.
                lastReference = ref;
            }
            decoded[size_t(i)] = last;
        });
    return decoded;
}

// Codes each normal as two angles, each a step from the running decoded angle. There is no flag
// for repeats: every element writes both fields.
std::vector<Vector3> EncodeVertexNormalKey(BitWriter& out, const std::vector<Vector3>& normals,
                                           const VertexKeyEncoding& e) {
    const int32_t count = int32_t(normals.size());
    std::vector<Vector2> angles(normals.size());
    for (size_t i = 0; i < normals.size(); ++i)
        angles[i] = AnglesFromDirection(normals[i]);
    std::vector<Vector3> decoded(normals.size());
    WriteHeader(out, 2, e);
    float azimuth = 0.0f, inclination = 0.0f;
    WriteBlocks(
        out, count, 2, e,
        [&](int32_t i) {
            // The first element is measured from 0, where azimuth and inclination start.
            const Vector2 before = i == 0 ? Vector2{0.0f, 0.0f} : angles[size_t(i) - 1];
            // Running angles may trail the targets by a step; a margin of 0.01 covers it.
            const Vector2 a = angles[size_t(i)];
            const float dx = std::fabs(a.x - before.x) + 0.01f, dy = std::fabs(a.y - before.y) + 0.01f;
            return Vector3{dx, dy, 0.0f};
        },
        [&](int32_t i, const BlockCoder& coder) {
            azimuth += CodeDelta(out, coder, angles[size_t(i)].x - azimuth);
            inclination += CodeDelta(out, coder, angles[size_t(i)].y - inclination);
            decoded[size_t(i)] = DirectionFromAngles(azimuth, inclination);
        });
    return decoded;
}

// Codes each normal as an offset from its own reference and scales the sum back to unit length.
// Nothing carries over between elements, so each one writes three fields.
std::vector<Vector3> EncodeVertexNormalDelta(BitWriter& out, const std::vector<Vector3>& normals,
                                             const std::vector<Vector3>& reference, const VertexKeyEncoding& e) {
    const int32_t count = int32_t(std::min(normals.size(), reference.size()));
    std::vector<Vector3> decoded(static_cast<size_t>(count));
    WriteHeader(out, 3, e);
    WriteBlocks(
        out, count, 3, e, [&](int32_t i) { return normals[size_t(i)] - reference[size_t(i)]; },
        [&](int32_t i, const BlockCoder& coder) {
            const Vector3& ref = reference[size_t(i)];
            const Vector3& target = normals[size_t(i)];
            Vector3 n{ref.x + CodeDelta(out, coder, target.x - ref.x), 0.0f, 0.0f};
            n.y = ref.y + CodeDelta(out, coder, target.y - ref.y);
            n.z = ref.z + CodeDelta(out, coder, target.z - ref.z);
            const float s = std::fma(n.z, n.z, std::fma(n.y, n.y, n.x * n.x));
            // Brings the sum back to length 1, as the offsets are rounded: (0.6, 0, 0.6) has s =
            // 0.72 and becomes about (0.707, 0, 0.707). A sum close to zero is left alone, which
            // avoids dividing by 0. The scaled vector is what the next key takes as its reference.
            if (s - 1e-20f >= 0.0f) {
                const float scale = 1.0f / std::sqrt(s);
                n = Vector3{n.x * scale, n.y * scale, n.z * scale};
            }
            decoded[size_t(i)] = n;
        });
    return decoded;
}

EncodedVertexTrack EncodeCompressedVertexTrack(const std::vector<std::vector<Vector3>>& keys,
                                               const std::vector<float>& times, bool normals,
                                               const VertexKeyEncoding& e) {
    EncodedVertexTrack track;
    // Key and vertex counts are stored in 16 bits, hence the limits. A refused input gives a track
    // with an empty body, which MakeCompressedVertexValue turns into null.
    if (keys.empty() || keys.size() > 65535 || times.size() < keys.size() || keys[0].size() > 65535)
        return track;
    for (const std::vector<Vector3>& key : keys)
        if (key.size() != keys[0].size())
            return track;
    BitWriter bits;
    track.mDecoded.push_back(normals ? EncodeVertexNormalKey(bits, keys[0], e)
                                     : EncodeVertexPositionKey(bits, keys[0], e));
    for (size_t k = 1; k < keys.size(); ++k) {
        // Refers into mDecoded, which push_back may reallocate. That is fine here because the
        // encoder has returned its own vector before push_back runs. Using the decoded key instead
        // of keys[k - 1] keeps errors from adding up over the track.
        const std::vector<Vector3>& before = track.mDecoded.back();
        track.mDecoded.push_back(normals ? EncodeVertexNormalDelta(bits, keys[k], before, e)
                                         : EncodeVertexPositionDelta(bits, keys[k], before, e));
    }
    const std::vector<uint8_t> values = bits.GetBytes();
    const std::vector<uint8_t> timeBytes = EncodeKeyTimes(times.data(), int32_t(keys.size()));
    // The byte count of the values has to fit 16 bits as well. The body is still empty here, so
    // only the decoded keys need clearing.
    if (values.size() > 65535) {
        track.mDecoded.clear();
        return track;
    }
    // Low byte first: 600 is written as 0x58, 0x02.
    auto put16 = [&](uint32_t v) {
        track.mBody.push_back(uint8_t(v));
        track.mBody.push_back(uint8_t(v >> 8));
    };
    // The body holds the value byte count, the values, the key count, the vertex count and then
    // the coded time stream.
    put16(uint32_t(values.size()));
    track.mBody.insert(track.mBody.end(), values.begin(), values.end());
    put16(uint32_t(keys.size()));
    put16(uint32_t(keys[0].size()));
    if (!AppendCodedStream(track.mBody, timeBytes)) {
        // The body is already partly filled, so the whole track is reset to leave it empty.
        track = {};
        return track;
    }
    // Counts the two streams only, each rounded up to 4 bytes: 5 and 6 bytes give 16.
    track.mKeyBufferBytes = int32_t((values.size() + 3) & ~size_t(3)) + int32_t((timeBytes.size() + 3) & ~size_t(3));
    return track;
}

EncodedAnimationValue* MakeCompressedVertexValue(const EncodedVertexTrack& track, bool normals, const Symbol& name,
                                                 int32_t flags) {
    if (track.mBody.empty())
        return nullptr;
    // The flag has to match the one the track was encoded with, as nothing read from the track
    // here tells positions from normals.
    TypeDescription* stored =
        normals ? GetTypeDescription<CompressedVertexNormalKeys>() : GetTypeDescription<CompressedVertexPositionKeys>();
    TypeDescription* valueType =
        normals ? GetTypeDescription<K3NormalSample>() : GetTypeDescription<K3PositionSample>();
    auto* value = new EncodedAnimationValue(stored, valueType, track.mBody, track.mKeyBufferBytes);
    value->mName = name;
    value->mFlags = flags;
    return value;
}

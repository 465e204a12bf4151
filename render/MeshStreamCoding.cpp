#include "render/MeshStreamCoding.h"

#include "animation/Dequantize.h"
#include "core/BitBuffer.h"
#include "core/BitReader.h"
#include "core/ConsoleGuards.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "meta/MetaStream.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace {

void PutFloats(uint8_t* out, int32_t vertex, int32_t stride, const float* values, size_t count) {
    memcpy(out + int64_t(vertex) * stride, values, count * sizeof(float));
}

// One group header of the shared layout; false when a width is above 32 or the stream ran out.
struct GroupHeader {
    float mRange = 0.0f;
    uint32_t mWidth1 = 0;
    uint32_t mWidth2 = 0;
    uint32_t mRun = 0;
    SymmetricDequantizer mDequantize1, mDequantize2; // the component fields within the range
};

bool ReadGroupHeader(const MeshStreamHeader& header, BitReader& bits, GroupHeader& group) {
    group.mRange = bits.ReadBit() ? DequantizeRange(bits.ReadBits(header.mRangeBits), header.mRangeBits,
                                                    header.mRangeMin, header.mRangeMax)
                                  : bits.ReadFloat();
    group.mWidth1 = bits.ReadBits(header.mWidthBits1);
    group.mWidth2 = bits.ReadBits(header.mWidthBits2);
    group.mRun = bits.ReadBits(header.mRunBits);
    if (bits.HasOverrun() || group.mWidth1 > 32 || group.mWidth2 > 32)
        return false;
    group.mDequantize1 = SymmetricDequantizer(group.mWidth1, group.mRange);
    group.mDequantize2 = SymmetricDequantizer(group.mWidth2, group.mRange);
    return true;
}

// The shared frame: vertex 0 from the header, then groups until count vertices exist.
// `entry(vertex, value, group, read)` decodes one vertex of a group into `value` (two floats),
// taking its fields of at most 32 bits through read(width); vertex 0 comes with no group.
// `flagBits` is the bits an entry may take besides its two component fields: a group whose
// entries all fit inside the data is read without per-field checks.
template <class Entry>
QV_INLINE_INTO_FMA_CODE inline bool DecodeGroups(const MeshStreamHeader& header, BitReader& bits, int32_t count,
                                                 uint32_t flagBits, const Entry& entry) {
    if (!header.IsValid())
        return false;
    if (count <= 0)
        return true;
    if (count > 1 && header.mRunBits == 0)
        return false;
    auto checkedRead = [&bits](uint32_t width) QV_INLINE_INTO_FMA_CODE { return bits.ReadBits(width); };
    auto uncheckedRead = [&bits](uint32_t width) QV_INLINE_INTO_FMA_CODE { return bits.ReadUnchecked(width); };
    float value[2] = {header.mFirst[0], header.mFirst[1]};
    entry(0, value, static_cast<const GroupHeader*>(nullptr), checkedRead);
    int32_t done = 1;
    GroupHeader group;
    while (done < count) {
        if (!ReadGroupHeader(header, bits, group))
            return false;
        const uint32_t run = group.mRun < uint32_t(count - done) ? group.mRun : uint32_t(count - done);
        const uint64_t entryBits = uint64_t(flagBits) + group.mWidth1 + group.mWidth2;
        if (bits.CanReadUnchecked(run * entryBits)) {
            for (uint32_t i = 0; i < run; ++i, ++done)
                entry(done, value, &group, uncheckedRead);
            continue;
        }
        for (uint32_t i = 0; i < run; ++i, ++done) {
            entry(done, value, &group, checkedRead);
            if (bits.HasOverrun())
                return false;
        }
    }
    return true;
}

template <class Entry>
QV_FMA_CODE bool DecodeGroupsFma(const MeshStreamHeader& header, BitReader& bits, int32_t count, uint32_t flagBits,
                                 const Entry& entry) {
    return DecodeGroups(header, bits, count, flagBits, entry);
}

// DecodeGroups in the copy built for the processor. Entries are inlined into it and must keep the
// rule of QV_FMA_CODE.
template <class Entry>
bool DecodeGroupsForProcessor(const MeshStreamHeader& header, BitReader& bits, int32_t count, uint32_t flagBits,
                              const Entry& entry) {
    return HasHardwareFma() ? DecodeGroupsFma(header, bits, count, flagBits, entry)
                            : DecodeGroups(header, bits, count, flagBits, entry);
}

// The next index from an index entry (sign bit, then magnitude), modulo 2^16.
inline uint16_t IndexStep(uint32_t& value, uint32_t entry) {
    const uint32_t negative = entry & 1;
    value += ((entry >> 1) ^ (0u - negative)) + negative; // minus the magnitude when negative
    return uint16_t(value);
}

// A run of index entries of kEntryWidth bits, all inside the span of unchecked reads; several
// entries come from each 8-byte load.
template <uint32_t kEntryWidth>
void DecodeIndexRun(BitReader& bits, uint32_t run, uint32_t& valueInOut, uint16_t* out) {
    constexpr uint64_t kMask = (uint64_t(1) << kEntryWidth) - 1;
    constexpr uint32_t kPerLoad = 57 / kEntryWidth;
    uint32_t value = valueInOut;
    for (; run >= kPerLoad; run -= kPerLoad, out += kPerLoad) {
        const uint64_t word = bits.PeekWord();
        for (uint32_t i = 0; i < kPerLoad; ++i)
            out[i] = IndexStep(value, uint32_t((word >> (i * kEntryWidth)) & kMask));
        bits.Skip(kPerLoad * kEntryWidth);
    }
    const uint64_t word = run > 0 ? bits.PeekWord() : 0;
    for (uint32_t i = 0; i < run; ++i)
        out[i] = IndexStep(value, uint32_t((word >> (i * kEntryWidth)) & kMask));
    bits.Skip(run * kEntryWidth);
    valueInOut = value;
}

using IndexRunDecoder = void (*)(BitReader& bits, uint32_t run, uint32_t& value, uint16_t* out);

// By magnitude width (0 to 15).
template <size_t... kWidths>
constexpr auto MakeIndexRunDecoders(std::index_sequence<kWidths...>) {
    return std::array<IndexRunDecoder, sizeof...(kWidths)>{&DecodeIndexRun<uint32_t(kWidths) + 1>...};
}
constexpr auto kIndexRunDecoders = MakeIndexRunDecoders(std::make_index_sequence<16>());

Vector3 FaceNormal(const Vector3& a, const Vector3& b, const Vector3& c) { return Normalized(Cross(a - b, a - c)); }

// Calls visit(a, b, c) for every triangle of the ranges whose indices lie inside the geometry.
template <class Visit>
void ForEachTriangle(const MeshGeometry& geometry, Visit&& visit) {
    for (int32_t r = 0; r < geometry.mRangeCount; ++r) {
        const MeshTriangleRange& range = geometry.mpRanges[r];
        if (range.mStartIndex < 0 || range.mNumPrimitives <= 0)
            continue;
        int64_t end = int64_t(range.mStartIndex) + 3 * int64_t(range.mNumPrimitives);
        if (end > geometry.mIndexCount)
            end = geometry.mIndexCount;
        for (int64_t i = range.mStartIndex; i + 3 <= end; i += 3) {
            const int32_t a = geometry.mpIndices[i], b = geometry.mpIndices[i + 1], c = geometry.mpIndices[i + 2];
            if (a < geometry.mVertexCount && b < geometry.mVertexCount && c < geometry.mVertexCount)
                visit(a, b, c);
        }
    }
}

Vector3 Vec3At(const float* values, int32_t vertex) {
    return {values[3 * vertex], values[3 * vertex + 1], values[3 * vertex + 2]};
}

void StoreAngles(float* anglesOut, int32_t vertex, const Vector3& direction) {
    const Vector2 angles = AnglesFromDirection(direction);
    anglesOut[2 * vertex] = angles.x;
    anglesOut[2 * vertex + 1] = angles.y;
}

} // namespace

void MeshStreamHeader::FromBytes(const uint8_t* bytes) {
    mRangeBits = bytes[0];
    mWidthBits1 = bytes[1];
    mWidthBits2 = bytes[2];
    mRunBits = bytes[3];
    memcpy(&mRangeMin, bytes + 4, 4);
    memcpy(&mRangeMax, bytes + 8, 4);
    memcpy(mFirst, bytes + 12, 8);
}

void MeshStreamHeader::ToBytes(uint8_t* bytes) const {
    bytes[0] = mRangeBits;
    bytes[1] = mWidthBits1;
    bytes[2] = mWidthBits2;
    bytes[3] = mRunBits;
    memcpy(bytes + 4, &mRangeMin, 4);
    memcpy(bytes + 8, &mRangeMax, 4);
    memcpy(bytes + 12, mFirst, 8);
}

bool MeshStreamHeader::IsValid() const {
    return mRangeBits <= 32 && mWidthBits1 <= 32 && mWidthBits2 <= 32 && mRunBits <= 32;
}

bool ReadMeshCodedBlock(MetaStream& stream, std::unique_ptr<uint8_t[]>& block, uint32_t& byteCount, const char* what) {
    byteCount = 0;
    QV_GUARD_CAT(stream.ReadBytes(&byteCount, 4) == 4, false, kConsoleLevelError, kConsoleCategoryRender,
                 "%s: the coded block's size is missing", what);
    const uint32_t left = stream.GetBytesLeft();
    QV_GUARD_CAT(byteCount <= left && byteCount <= kMaxMeshBufferBytes, false, kConsoleLevelError,
                 kConsoleCategoryRender, "%s: a coded block of %u bytes runs past the data (%u bytes left)", what,
                 byteCount, left);
    block = std::make_unique_for_overwrite<uint8_t[]>(byteCount);
    return stream.ReadBytes(block.get(), byteCount) == byteCount;
}

bool DecodeMeshIndices(BitBuffer& buffer, uint16_t first, uint16_t* out, int32_t count) {
    if (count <= 0)
        return true;
    BitReader bits(buffer);
    uint32_t value = first; // stored modulo 2^16
    out[0] = first;
    int32_t done = 1;
    while (done < count) {
        const uint32_t width = bits.ReadBits(4);
        uint32_t run = bits.ReadBits(7);
        if (bits.HasOverrun())
            return false;
        if (run > uint32_t(count - done))
            run = uint32_t(count - done);
        const uint32_t entryWidth = width + 1; // the sign bit, then the magnitude
        if (bits.CanReadUnchecked(uint64_t(run) * entryWidth)) {
            kIndexRunDecoders[width](bits, run, value, out + done);
        } else {
            for (uint32_t i = 0; i < run; ++i)
                out[done + int32_t(i)] = IndexStep(value, bits.ReadBits(entryWidth));
        }
        done += int32_t(run);
        if (bits.HasOverrun())
            return false;
    }
    return true;
}

bool DecodeMeshDirections(const MeshStreamHeader& header, BitBuffer& buffer, const float* predictedAngles, uint8_t* out,
                          int32_t count, int32_t stride) {
    BitReader bits(buffer);
    const auto entry = [&](int32_t vertex, float* angles, const auto* group, auto& read) QV_INLINE_INTO_FMA_CODE {
        if (group) {
            if (!read(1)) {
                angles[0] = predictedAngles[2 * vertex];
                angles[1] = predictedAngles[2 * vertex + 1];
            }
            angles[0] += group->mDequantize1(read(group->mWidth1));
            angles[1] += group->mDequantize2(read(group->mWidth2));
        }
        const Vector3 direction = DirectionFromAngles(angles[0], angles[1]);
        const float xyz[3] = {direction.x, direction.y, direction.z};
        PutFloats(out, vertex, stride, xyz, 3);
    };
    return DecodeGroupsForProcessor(header, bits, count, 1, entry);
}

bool DecodeMeshCoordinates(const MeshStreamHeader& header, BitBuffer& buffer, uint8_t* out, int32_t count,
                           int32_t stride) {
    BitReader bits(buffer);
    const auto entry = [&](int32_t vertex, float* uv, const auto* group, auto& read) QV_INLINE_INTO_FMA_CODE {
        if (group) {
            uv[0] += group->mDequantize1(read(group->mWidth1));
            uv[1] += group->mDequantize2(read(group->mWidth2));
        }
        PutFloats(out, vertex, stride, uv, 2);
    };
    return DecodeGroupsForProcessor(header, bits, count, 0, entry);
}

bool DecodeMeshWeights(const MeshStreamHeader& header, BitBuffer& buffer, uint8_t* out, int32_t count, int32_t stride) {
    BitReader bits(buffer);
    const auto entry = [&](int32_t vertex, float* weights, const auto* group, auto& read) QV_INLINE_INTO_FMA_CODE {
        if (group && !read(1)) {
            weights[0] += group->mDequantize1(read(group->mWidth1));
            weights[1] += group->mDequantize2(read(group->mWidth2));
        }
        PutFloats(out, vertex, stride, weights, 2);
    };
    return DecodeGroupsForProcessor(header, bits, count, 1, entry);
}

void PredictNormalAngles(const MeshGeometry& geometry, float* anglesOut) {
    const int32_t count = geometry.mVertexCount;
    if (count <= 0)
        return;
    std::vector<Vector3> sums(size_t(count), Vector3{});
    std::vector<int32_t> faces(size_t(count), 0);
    ForEachTriangle(geometry, [&](int32_t a, int32_t b, int32_t c) {
        const float* p = geometry.mpPositions;
        const Vector3 normal = FaceNormal(Vec3At(p, a), Vec3At(p, b), Vec3At(p, c));
        for (int32_t v : {a, b, c}) {
            sums[size_t(v)] = sums[size_t(v)] + normal;
            ++faces[size_t(v)];
        }
    });
    for (int32_t v = 0; v < count; ++v) {
        if (faces[size_t(v)] > 0) {
            StoreAngles(anglesOut, v, Normalized(sums[size_t(v)] / float(faces[size_t(v)])));
        } else {
            anglesOut[2 * v] = v > 0 ? anglesOut[2 * v - 2] : 0.0f;
            anglesOut[2 * v + 1] = v > 0 ? anglesOut[2 * v - 1] : 0.0f;
        }
    }
}

void PredictTangentAngles(const MeshGeometry& geometry, float* anglesOut) {
    const int32_t count = geometry.mVertexCount;
    if (count <= 0)
        return;
    std::vector<Vector3> sums(size_t(count), Vector3{});
    ForEachTriangle(geometry, [&](int32_t a, int32_t b, int32_t c) {
        const float* p = geometry.mpPositions;
        const float* uv = geometry.mpCoordinates;
        const float du1 = uv[2 * b] - uv[2 * a], dv1 = uv[2 * b + 1] - uv[2 * a + 1];
        const float du2 = uv[2 * c] - uv[2 * a], dv2 = uv[2 * c + 1] - uv[2 * a + 1];
        const float det = du1 * dv2 - du2 * dv1;
        const float k = det == 0.0f ? 1.0f : 1.0f / det;
        const Vector3 pa = Vec3At(p, a);
        const Vector3 tangent = ((Vec3At(p, b) - pa) * dv2 - (Vec3At(p, c) - pa) * dv1) * k;
        for (int32_t v : {a, b, c})
            sums[size_t(v)] = sums[size_t(v)] + tangent;
    });
    for (int32_t v = 0; v < count; ++v) {
        const Vector3 normal = Vec3At(geometry.mpNormals, v);
        const Vector3& sum = sums[size_t(v)];
        StoreAngles(anglesOut, v, Normalized(sum - normal * Dot(normal, sum)));
    }
}

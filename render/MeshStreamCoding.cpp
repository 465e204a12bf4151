#include "render/MeshStreamCoding.h"

#include "animation/Dequantize.h"
#include "core/BitBuffer.h"
#include "core/BitReader.h"
#include "core/ConsoleGuards.h"
#include "core/DirectionAngles.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "meta/MetaStream.h"
#include "render/MeshCodedBlock.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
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

QV_INLINE_INTO_FMA_CODE inline bool ReadGroupHeader(const MeshStreamHeader& header, BitReader& bits,
                                                    GroupHeader& group) {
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
// entries all fit inside the data is read without per-field checks, and when an entry fits in one
// PeekWord, by `fastRun(first, run, value, group)`, which must decode as `entry` would.
template <class Entry, class FastRun>
QV_INLINE_INTO_FMA_CODE inline bool DecodeGroups(const MeshStreamHeader& header, BitReader& bits, int32_t count,
                                                 uint32_t flagBits, const Entry& entry, const FastRun& fastRun) {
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
        if (entryBits <= 57 && bits.CanReadUnchecked(run * entryBits)) {
            fastRun(done, run, value, &group);
            done += int32_t(run);
            continue;
        }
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

template <class Entry, class FastRun>
QV_FMA_CODE bool DecodeGroupsFma(const MeshStreamHeader& header, BitReader& bits, int32_t count, uint32_t flagBits,
                                 const Entry& entry, const FastRun& fastRun) {
    return DecodeGroups(header, bits, count, flagBits, entry, fastRun);
}

// DecodeGroups in the copy built for the processor. Entries are inlined into it and must keep the
// rule of QV_FMA_CODE.
template <class Entry, class FastRun>
bool DecodeGroupsForProcessor(const MeshStreamHeader& header, BitReader& bits, int32_t count, uint32_t flagBits,
                              const Entry& entry, const FastRun& fastRun) {
    return HasHardwareFma() ? DecodeGroupsFma(header, bits, count, flagBits, entry, fastRun)
                            : DecodeGroups(header, bits, count, flagBits, entry, fastRun);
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QV_MESH_STREAMS_AVX2 1

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// Where the eight entries of a block lie in its 16 bytes, for a first bit of 0 to 7: the bytes that
// gather entry i into 32-bit lane i, and its shift there.
struct IndexBlockLayout {
    alignas(32) uint8_t mGather[32];
    alignas(32) uint32_t mShifts[8];
};

template <uint32_t kEntryWidth>
constexpr std::array<IndexBlockLayout, 8> MakeIndexBlockLayouts() {
    std::array<IndexBlockLayout, 8> layouts{};
    for (uint32_t first = 0; first < 8; ++first) {
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t bit = first + i * kEntryWidth;
            for (uint32_t k = 0; k < 4; ++k) // bytes past the 16th hold no bit of the entry
                layouts[first].mGather[4 * i + k] = uint8_t(std::min<uint32_t>((bit >> 3) + k, 15));
            layouts[first].mShifts[i] = bit & 7;
        }
    }
    return layouts;
}

template <uint32_t kEntryWidth>
constexpr std::array<IndexBlockLayout, 8> kIndexBlockLayouts = MakeIndexBlockLayouts<kEntryWidth>();

// Blocks of eight entries of kEntryWidth (at most 15) bits: a block takes kEntryWidth whole bytes,
// so within every block of the run an entry starts at the same byte and bit, and one 16-byte load
// holds the block. The entries become 16-bit steps whose running sum modulo 2^16 is the indices.
// Every 16-byte load must lie inside the data.
template <uint32_t kEntryWidth>
__attribute__((target("avx2"))) void DecodeIndexBlocksAvx2(const uint8_t* data, uint32_t position, uint32_t blocks,
                                                           uint32_t& valueInOut, uint16_t* out) {
    const IndexBlockLayout& layout = kIndexBlockLayouts<kEntryWidth>[position & 7];
    const __m256i gatherBytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(layout.mGather));
    const __m256i shiftBits = _mm256_load_si256(reinterpret_cast<const __m256i*>(layout.mShifts));
    const __m256i entryMask = _mm256_set1_epi32((1 << kEntryWidth) - 1);
    const __m128i one = _mm_set1_epi16(1), lastLane = _mm_set1_epi16(0x0F0E);
    __m128i previous = _mm_set1_epi16(int16_t(uint16_t(valueInOut)));
    const uint8_t* at = data + (position >> 3);
    for (uint32_t b = 0; b < blocks; ++b, at += kEntryWidth, out += 8) {
        const __m256i block = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
        const __m256i entries32 =
            _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(block, gatherBytes), shiftBits), entryMask);
        const __m128i entries =
            _mm_packus_epi32(_mm256_castsi256_si128(entries32), _mm256_extracti128_si256(entries32, 1));
        const __m128i negative = _mm_and_si128(entries, one);
        __m128i step = _mm_add_epi16(
            _mm_xor_si128(_mm_srli_epi16(entries, 1), _mm_sub_epi16(_mm_setzero_si128(), negative)), negative);
        step = _mm_add_epi16(step, _mm_slli_si128(step, 2));
        step = _mm_add_epi16(step, _mm_slli_si128(step, 4));
        step = _mm_add_epi16(step, _mm_slli_si128(step, 8));
        const __m128i indices = _mm_add_epi16(step, previous);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), indices);
        previous = _mm_shuffle_epi8(indices, lastLane);
    }
    valueInOut = uint16_t(_mm_extract_epi16(previous, 0));
}

// DecodeIndexRun with the whole blocks that have a 16-byte load inside the data taken eight at a
// time.
template <uint32_t kEntryWidth>
__attribute__((target("avx2"))) void DecodeIndexRunAvx2(BitReader& bits, uint32_t run, uint32_t& value, uint16_t* out) {
    uint32_t blocks = run / 8;
    // A load from the block at bit p stays inside the data when p + 72 bits may be read unchecked.
    while (blocks > 0 && !bits.CanReadUnchecked(uint64_t(blocks - 1) * 8 * kEntryWidth + 72))
        --blocks;
    if (blocks > 0) {
        DecodeIndexBlocksAvx2<kEntryWidth>(bits.GetData(), bits.GetBitPosition(), blocks, value, out);
        bits.Skip(blocks * 8 * kEntryWidth);
    }
    DecodeIndexRun<kEntryWidth>(bits, run - blocks * 8, value, out + blocks * 8);
}

bool HasAvx2AndFma() { return HasAvx2() && HasHardwareFma(); }

// The dequantised fields of two coordinate entries from one load (see DecodeCoordinatePairsAvx2).
struct CoordinatePairDequantizer {
    __m256i mShifts, mMasks;
    __m256d mInverses;
    __m128 mScales, mOffsets;

    __attribute__((target("avx2,fma"), always_inline)) inline __m128 operator()(uint64_t loaded) const {
        // A field below 2^52 in the low mantissa bits of 2^52, less 2^52, is the field as a double.
        const __m256i twoTo52Bits = _mm256_set1_epi64x(0x4330000000000000);
        const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
        const __m256i word = _mm256_set1_epi64x(int64_t(loaded));
        const __m256i fields = _mm256_and_si256(_mm256_srlv_epi64(word, mShifts), mMasks);
        const __m256d values = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(fields, twoTo52Bits)), twoTo52);
        return _mm_fmadd_ps(mScales, _mm256_cvtpd_ps(_mm256_mul_pd(values, mInverses)), mOffsets);
    }
};

// A run of coordinate entries inside the span of unchecked reads, two entries from each load (so
// two entries take at most 57 bits). The four fields of a load are dequantised side by side with
// SymmetricDequantizer's operations per lane (the exact double of the field, the double product,
// the rounding to float, the fused multiply-add), then added to (u, v) vertex after vertex.
__attribute__((target("avx2,fma"))) void DecodeCoordinatePairsAvx2(const uint8_t* data, uint32_t position, uint32_t run,
                                                                   const GroupHeader& group, float* uv, uint8_t* out,
                                                                   int32_t stride) {
    const SymmetricDequantizer& d1 = group.mDequantize1;
    const SymmetricDequantizer& d2 = group.mDequantize2;
    const uint32_t entryBits = group.mWidth1 + group.mWidth2;
    const CoordinatePairDequantizer dequantize{
        _mm256_setr_epi64x(0, group.mWidth1, entryBits, entryBits + group.mWidth1),
        _mm256_setr_epi64x(d1.mMask, d2.mMask, d1.mMask, d2.mMask),
        _mm256_setr_pd(d1.mInverseMask, d2.mInverseMask, d1.mInverseMask, d2.mInverseMask),
        _mm_setr_ps(d1.mScale, d2.mScale, d1.mScale, d2.mScale),
        _mm_setr_ps(d1.mOffset, d2.mOffset, d1.mOffset, d2.mOffset)};
    __m128 value = _mm_setr_ps(uv[0], uv[1], 0.0f, 0.0f); // lanes 2 and 3 are not used
    uint32_t i = 0;
    for (; i + 1 < run; i += 2, position += 2 * entryBits) {
        const __m128 deltas = dequantize(BitReader::PeekWordAt(data, position));
        value = _mm_add_ps(value, deltas);
        _mm_storel_pi(reinterpret_cast<__m64*>(out), value);
        out += stride;
        value = _mm_add_ps(value, _mm_movehl_ps(deltas, deltas));
        _mm_storel_pi(reinterpret_cast<__m64*>(out), value);
        out += stride;
    }
    if (i < run) {
        value = _mm_add_ps(value, dequantize(BitReader::PeekWordAt(data, position)));
        _mm_storel_pi(reinterpret_cast<__m64*>(out), value);
    }
    uv[0] = _mm_cvtss_f32(value);
    uv[1] = _mm_cvtss_f32(_mm_shuffle_ps(value, value, 1));
}
#endif

using IndexRunDecoder = void (*)(BitReader& bits, uint32_t run, uint32_t& value, uint16_t* out);

// By magnitude width (0 to 15).
template <size_t... kWidths>
constexpr auto MakeIndexRunDecoders(std::index_sequence<kWidths...>) {
    return std::array<IndexRunDecoder, sizeof...(kWidths)>{&DecodeIndexRun<uint32_t(kWidths) + 1>...};
}
constexpr auto kIndexRunDecoders = MakeIndexRunDecoders(std::make_index_sequence<16>());

#ifdef QV_MESH_STREAMS_AVX2
// Entries of 16 bits do not fit eight to a 16-byte load at every bit offset.
template <size_t... kWidths>
constexpr auto MakeIndexRunDecodersAvx2(std::index_sequence<kWidths...>) {
    return std::array<IndexRunDecoder, sizeof...(kWidths) + 1>{&DecodeIndexRunAvx2<uint32_t(kWidths) + 1>...,
                                                               &DecodeIndexRun<16>};
}
constexpr auto kIndexRunDecodersAvx2 = MakeIndexRunDecodersAvx2(std::make_index_sequence<15>());

const std::array<IndexRunDecoder, 16>& IndexRunDecoders() {
    return HasAvx2() ? kIndexRunDecodersAvx2 : kIndexRunDecoders;
}
#else
const std::array<IndexRunDecoder, 16>& IndexRunDecoders() { return kIndexRunDecoders; }
#endif

// Normalized, inlined into the prediction loops (the same operations, so the same floats).
inline Vector3 UnitOrSame(const Vector3& v) {
    const float len2 = LengthSquared(v);
    if (len2 + -1e-20f < 0.0f)
        return v;
    return v * (1.0f / std::sqrt(len2));
}

Vector3 FaceNormal(const Vector3& a, const Vector3& b, const Vector3& c) { return UnitOrSame(Cross(a - b, a - c)); }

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
    const Vector2 angles = AnglesOfDirection(direction);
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
    const std::array<IndexRunDecoder, 16>& runDecoders = IndexRunDecoders();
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
            runDecoders[width](bits, run, value, out + done);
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
        const Vector3 direction = DirectionOfAngles(angles[0], angles[1]);
        const float xyz[3] = {direction.x, direction.y, direction.z};
        PutFloats(out, vertex, stride, xyz, 3);
    };
    const auto fastRun = [&](int32_t first, uint32_t run, float* angles,
                             const GroupHeader* group) QV_INLINE_INTO_FMA_CODE {
        const uint8_t* data = bits.GetData();
        uint32_t position = bits.GetBitPosition();
        const uint32_t shift2 = 1 + group->mWidth1, entryBits = shift2 + group->mWidth2;
        const SymmetricDequantizer dequantize1 = group->mDequantize1, dequantize2 = group->mDequantize2;
        const float* predicted = predictedAngles + 2 * int64_t(first);
        float a0 = angles[0], a1 = angles[1];
        const int32_t vertexStride = stride; // a local: the stores through `at` may alias anything
        uint8_t* at = out + int64_t(first) * vertexStride;
        for (uint32_t i = 0; i < run; ++i, predicted += 2, at += vertexStride, position += entryBits) {
            const uint64_t word = BitReader::PeekWordAt(data, position);
            if (!(word & 1)) {
                a0 = predicted[0];
                a1 = predicted[1];
            }
            a0 += dequantize1(uint32_t(word >> 1));
            a1 += dequantize2(uint32_t(word >> shift2));
            const Vector3 direction = DirectionOfAngles(a0, a1);
            memcpy(at, &direction, 12);
        }
        bits.Skip(run * entryBits);
        angles[0] = a0;
        angles[1] = a1;
    };
    return DecodeGroupsForProcessor(header, bits, count, 1, entry, fastRun);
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
    const auto fastRun = [&](int32_t first, uint32_t run, float* uv, const GroupHeader* group) QV_INLINE_INTO_FMA_CODE {
        const uint8_t* data = bits.GetData();
        uint32_t position = bits.GetBitPosition();
        const uint32_t shift2 = group->mWidth1, entryBits = shift2 + group->mWidth2;
#ifdef QV_MESH_STREAMS_AVX2
        if (2 * entryBits <= 57 && HasAvx2AndFma()) {
            DecodeCoordinatePairsAvx2(data, position, run, *group, uv, out + int64_t(first) * stride, stride);
            bits.Skip(run * entryBits);
            return;
        }
#endif
        const SymmetricDequantizer dequantize1 = group->mDequantize1, dequantize2 = group->mDequantize2;
        float u = uv[0], v = uv[1];
        const int32_t vertexStride = stride; // a local: the stores through `at` may alias anything
        uint8_t* at = out + int64_t(first) * vertexStride;
        for (uint32_t i = 0; i < run; ++i, at += vertexStride, position += entryBits) {
            const uint64_t word = BitReader::PeekWordAt(data, position);
            u += dequantize1(uint32_t(word));
            v += dequantize2(uint32_t(word >> shift2));
            memcpy(at, &u, 4);
            memcpy(at + 4, &v, 4);
        }
        bits.Skip(run * entryBits);
        uv[0] = u;
        uv[1] = v;
    };
    return DecodeGroupsForProcessor(header, bits, count, 0, entry, fastRun);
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
    const auto fastRun = [&](int32_t first, uint32_t run, float* weights,
                             const GroupHeader* group) QV_INLINE_INTO_FMA_CODE {
        const uint8_t* data = bits.GetData();
        uint32_t position = bits.GetBitPosition();
        const uint32_t shift2 = 1 + group->mWidth1, entryBits = shift2 + group->mWidth2;
        const SymmetricDequantizer dequantize1 = group->mDequantize1, dequantize2 = group->mDequantize2;
        float w0 = weights[0], w1 = weights[1];
        const int32_t vertexStride = stride; // a local: the stores through `at` may alias anything
        uint8_t* at = out + int64_t(first) * vertexStride;
        for (uint32_t i = 0; i < run; ++i, at += vertexStride) {
            const uint64_t word = BitReader::PeekWordAt(data, position);
            if (word & 1) {
                position += 1;
            } else {
                w0 += dequantize1(uint32_t(word >> 1));
                w1 += dequantize2(uint32_t(word >> shift2));
                position += entryBits;
            }
            memcpy(at, &w0, 4);
            memcpy(at + 4, &w1, 4);
        }
        bits.Skip(position - bits.GetBitPosition());
        weights[0] = w0;
        weights[1] = w1;
    };
    return DecodeGroupsForProcessor(header, bits, count, 1, entry, fastRun);
}

void PredictNormalAngles(const MeshGeometry& geometry, float* anglesOut) {
    const int32_t count = geometry.mVertexCount;
    if (count <= 0)
        return;
    struct NormalSum {
        Vector3 mSum;
        int32_t mFaces = 0;
    };
    std::vector<NormalSum> sums(static_cast<size_t>(count));
    const float* p = geometry.mpPositions;
    ForEachTriangle(geometry, [&](int32_t a, int32_t b, int32_t c) {
        const Vector3 normal = FaceNormal(Vec3At(p, a), Vec3At(p, b), Vec3At(p, c));
        for (int32_t v : {a, b, c}) {
            NormalSum& sum = sums[size_t(v)];
            sum.mSum = sum.mSum + normal;
            ++sum.mFaces;
        }
    });
    for (int32_t v = 0; v < count; ++v) {
        const NormalSum& sum = sums[size_t(v)];
        if (sum.mFaces > 0) {
            StoreAngles(anglesOut, v, UnitOrSame(sum.mSum / float(sum.mFaces)));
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
        StoreAngles(anglesOut, v, UnitOrSame(sum - normal * Dot(normal, sum)));
    }
}

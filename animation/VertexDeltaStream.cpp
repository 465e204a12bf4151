/*
 * Decodes vertex positions and normals from a bit stream into 12-byte elements placed at a
 * caller-given stride. A public decoder checks its strides, reads the key header, then runs the
 * FMA or the plain build of one shared body. That body loops over blocks: a block's range, field
 * widths and run length tell how to turn fields into deltas, which are added to a running value or
 * a reference element. Running values outlive a block but not a key. Position runs that surely fit
 * in the data use unchecked 8-byte loads; other runs, and normals, test for overrun before each
 * store.
 */
#include "animation/VertexDeltaStream.h"

#include "animation/Dequantize.h"
#include "core/BitBuffer.h"
#include "core/BitReader.h"

#include "core/Vector3.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Governs both the definition of PositionDeltaLoadedRunAvx2 and its call in PositionDelta, so the
// two must stay under the same condition. The code needs a 64-bit target because it moves 64-bit
// integers in and out of vector registers, and the GCC or Clang syntax for target attributes.
#define QV_VERTEX_DELTA_AVX2 1
#endif

#include <array>
#include <cmath>
#include <cstring>

namespace {

// Three packed floats. A smaller stride would make neighbouring elements overlap, so the public
// decoders refuse it.
constexpr int32_t kElementBytes = 12;

// Sizes of the fields in every block header, read once per key by ReadKeyHeader. The zero defaults
// matter for keys with fewer than three components: the unused width entry stays 0.
struct PositionKeyHeader {
    uint32_t mRangeBits = 0;
    // Widths of the width fields, not of the deltas. Each is a 3-bit number from 0 to 7, so a
    // block can state a delta width from 0 to 127 bits; that is why the fast paths must test the
    // widths.
    uint32_t mWidthBits[3] = {0, 0, 0};
    // From 0 to 15, so one block covers at most 32767 elements and longer keys need several
    // blocks.
    uint32_t mRunBits = 0;
    float mRangeMin = 0.0f;
    float mRangeMax = 0.0f;
};

// float(v) / float(mask) by field width (0 to 7) and value: the SymmetricDequantizer fraction of
// the fields position keys usually hold, looked up.
constexpr std::array<std::array<float, 128>, 8> kSmallFieldFractions = [] {
    // 128 columns hold the values of a 7-bit field, the widest one tabled. Narrower rows use only
    // their first 2^bits entries.
    std::array<std::array<float, 128>, 8> fractions{};
    // Width 0 is left out because it has no fraction to compute; row 0 keeps its zeros, which a
    // zero-width field then looks up.
    for (uint32_t bits = 1; bits < 8; ++bits)
        for (uint32_t value = 0; value < (1u << bits); ++value)
            fractions[bits][value] = float(value) / float(DequantizeFieldMask(bits));
    return fractions;
}();

// SymmetricDequantizer for fields of at most 7 bits, giving the same floats.
struct SmallFieldDequantizer {
    // The caller must make sure that bits is below 8, since it picks the table row unchecked.
    SmallFieldDequantizer(uint32_t bits, float range)
        : mpFractions(kSmallFieldFractions[bits].data()), mMask(DequantizeFieldMask(bits)) {
        // With no bits the delta must be 0. Leaving scale and offset at 0 gives that; setting them
        // as below would turn the zero fraction into -range.
        if (bits == 0)
            return;
        // Maps the fraction 0 to 1 onto -range to +range. With range 0.5 and 3 bits, value 0 gives
        // -0.5, value 7 gives +0.5, and the steps are 1/7 wide. Zero itself falls between values 3
        // and 4, so an exact zero delta needs width 0.
        mScale = 2.0f * range;
        mOffset = -range;
    }
    QV_INLINE_INTO_FMA_CODE float operator()(uint32_t value) const {
        // The caller passes the loaded word shifted but not trimmed, so the mask removes the bits
        // of later fields and also keeps the index inside the row.
        return std::fma(mScale, mpFractions[value & mMask], mOffset);
    }

    const float* mpFractions;
    uint32_t mMask;
    float mScale = 0.0f;
    float mOffset = 0.0f;
};

// A run whose elements all lie in the span of unchecked reads, each element from one 8-byte load
// (1 + the three widths at most 57 bits). Locals throughout: the stores through `out` may alias
// anything else.
template <class Dequantizer>
QV_INLINE_INTO_FMA_CODE inline void DecodeLoadedRun(BitReader& bits, const uint32_t* widths, float range, uint32_t run,
                                                    float* p, uint8_t* out, int32_t stride) {
    // Bit 0 of an entry is the repeat bit, so the first field starts at bit 1. Widths 5, 6 and 4
    // give shift1 = 6, shift2 = 12 and entryBits = 16.
    const uint32_t shift1 = 1 + widths[0];
    const uint32_t shift2 = shift1 + widths[1];
    const uint32_t entryBits = shift2 + widths[2];
    const Dequantizer d0(widths[0], range), d1(widths[1], range), d2(widths[2], range);
    const uint8_t* data = bits.GetData();
    const uint32_t start = bits.GetBitPosition();
    uint32_t position = start;
    float x = p[0], y = p[1], z = p[2];
    for (uint32_t i = 0; i < run; ++i, out += stride) {
        // A fresh load per element, because an entry's length depends on its repeat bit and the
        // next start is known only after this one is decoded.
        const uint64_t word = BitReader::PeekWordAt(data, position);
        // A set bit means no change: the entry is one bit long and the running value is stored
        // again.
        if (word & 1) {
            position += 1;
        } else {
            x += d0(uint32_t(word >> 1));
            y += d1(uint32_t(word >> shift1));
            z += d2(uint32_t(word >> shift2));
            position += entryBits;
        }
        // Byte copies, so neither out nor the stride has to be a multiple of 4.
        memcpy(out, &x, 4);
        memcpy(out + 4, &y, 4);
        memcpy(out + 8, &z, 4);
    }
    // The reader has not moved during the loop. It must be advanced by the bits really used, which
    // are fewer than run * entryBits when elements repeat.
    bits.Skip(position - start);
    // Hands the running value back, since the next block's deltas continue from it.
    p[0] = x, p[1] = y, p[2] = z;
}

// One run of elements from p onwards; false when the stream ran out. A run whose elements all fit
// in the data takes each element from one 8-byte load; other runs read field by field.
QV_INLINE_INTO_FMA_CODE inline bool DecodeRun(BitReader& bits, const uint32_t* widths, float range, uint32_t run,
                                              float* p, uint8_t* out, int32_t stride) {
    // Length of an entry that carries deltas, the longest an entry can be. A load starts at a
    // byte, so up to 7 of its 64 bits may precede the entry; 57 bits are left for it.
    const uint32_t entryBits = 1 + widths[0] + widths[1] + widths[2];
    // The test assumes that no element repeats, so it is an upper bound. A run near the end of the
    // data may fail it and still decode completely below.
    if (entryBits <= 57 && bits.CanReadUnchecked(uint64_t(run) * entryBits)) {
        // All three fields must be under 8 bits, because one dequantizer type serves the whole run
        // and the table has rows 0 to 7 only.
        if (widths[0] < 8 && widths[1] < 8 && widths[2] < 8)
            DecodeLoadedRun<SmallFieldDequantizer>(bits, widths, range, run, p, out, stride);
        else
            DecodeLoadedRun<SymmetricDequantizer>(bits, widths, range, run, p, out, stride);
        return true;
    }
    // Reached for entries over 57 bits or runs that might pass the end of the data. Here the
    // reader does the bookkeeping and reports an overrun itself.
    const SymmetricDequantizer dequantize[3] = {{widths[0], range}, {widths[1], range}, {widths[2], range}};
    for (uint32_t i = 0; i < run; ++i, out += stride) {
        if (!bits.ReadBit()) {
            for (int32_t c = 0; c < 3; ++c)
                p[c] += dequantize[c](bits.ReadBits(widths[c]));
        }
        // Tested after the entry's reads and before its store, so an element built from bits past
        // the end is never written. Elements stored earlier in the run remain.
        if (bits.HasOverrun())
            return false;
        memcpy(out, p, 3 * sizeof(float));
    }
    return true;
}

// The blocks after the header until count elements exist.
QV_INLINE_INTO_FMA_CODE inline bool DecodeBlocks(BitReader& bits, const PositionKeyHeader& header, uint8_t* out,
                                                 int32_t count, int32_t stride) {
    // Declared outside the loop because deltas accumulate over the whole key, not per block.
    float p[3] = {0.0f, 0.0f, 0.0f};
    int32_t done = 0;
    while (done < count) {
        // A set flag selects the compact range field; a clear one is followed by a full 32-bit
        // float.
        const float range = bits.ReadBit() ? DequantizeRange(bits.ReadBits(header.mRangeBits), header.mRangeBits,
                                                             header.mRangeMin, header.mRangeMax)
                                           : bits.ReadFloat();
        uint32_t widths[3];
        for (int32_t c = 0; c < 3; ++c)
            widths[c] = bits.ReadBits(header.mWidthBits[c]);
        // A run of 0 is legal and just leads to the next block header. The loop still ends, since
        // each header uses up at least its flag bit and the stream finally overruns.
        uint32_t run = bits.ReadBits(header.mRunBits);
        // Checked before any of the values are used, as a range, width or run from past the end
        // would mean nothing.
        if (bits.HasOverrun())
            return false;
        // With 100 elements wanted and 90 done, a run of 32 becomes 10. The loop condition keeps
        // count - done above 0, so the unsigned conversion cannot wrap.
        if (run > uint32_t(count - done))
            run = uint32_t(count - done);
        // The offset is computed in 64 bits because done * stride can exceed a 32-bit int for
        // large arrays.
        if (!DecodeRun(bits, widths, range, run, p, out + int64_t(done) * stride, stride))
            return false;
        done += int32_t(run);
    }
    return true;
}

// The header of any key: range-field width, `components` width-field widths, run-field width and
// the range limits. False when the stream ends inside it or the run width could never finish a key
// of count elements.
bool ReadKeyHeader(BitReader& bits, PositionKeyHeader& header, int32_t components, int32_t count) {
    // The order of these reads is the stream format. With three components the header takes 4 + 9
    // + 4 + 64 = 81 bits, with two it takes 78.
    header.mRangeBits = bits.ReadBits(4);
    for (int32_t c = 0; c < components; ++c)
        header.mWidthBits[c] = bits.ReadBits(3);
    header.mRunBits = bits.ReadBits(4);
    header.mRangeMin = bits.ReadFloat();
    header.mRangeMax = bits.ReadFloat();
    // A run width of 0 makes every run 0, so blocks would be read without ever producing an
    // element. With no elements wanted no block is read, and the width does not matter.
    return !bits.HasOverrun() && (count <= 0 || header.mRunBits != 0);
}

// One block header, its run cut to the `left` elements still to decode; false past the stream.
struct DeltaBlock {
    // Set together with mWidths for the components in use. DecodeDeltaBlocks and PositionDelta
    // reuse one DeltaBlock for all blocks of a key, so ReadDeltaBlock must overwrite both.
    SymmetricDequantizer mFields[3];
    uint32_t mWidths[3] = {0, 0, 0};
    uint32_t mRun = 0;
};
QV_INLINE_INTO_FMA_CODE inline bool ReadDeltaBlock(BitReader& bits, const PositionKeyHeader& header, int32_t components,
                                                   int32_t left, DeltaBlock& block) {
    const float range = bits.ReadBit() ? DequantizeRange(bits.ReadBits(header.mRangeBits), header.mRangeBits,
                                                         header.mRangeMin, header.mRangeMax)
                                       : bits.ReadFloat();
    // All components share the block's range; their widths alone give them different precision.
    for (int32_t c = 0; c < components; ++c) {
        block.mWidths[c] = bits.ReadBits(header.mWidthBits[c]);
        block.mFields[c] = SymmetricDequantizer(block.mWidths[c], range);
    }
    const uint32_t run = bits.ReadBits(header.mRunBits);
    // Cut here so that callers can add mRun to their count without passing the end. It needs left
    // above 0, which the callers' loop conditions ensure.
    block.mRun = run < uint32_t(left) ? run : uint32_t(left);
    return !bits.HasOverrun();
}

// Component c's delta; a width of 0 reads nothing and gives 0.
QV_INLINE_INTO_FMA_CODE inline float ReadDelta(BitReader& bits, const DeltaBlock& block, int32_t c) {
    return block.mWidths[c] ? block.mFields[c](bits.ReadBits(block.mWidths[c])) : 0.0f;
}

QV_INLINE_INTO_FMA_CODE inline Vector3 LoadElement(const uint8_t* at) {
    Vector3 v;
    // Copied by bytes because a stride such as 14 would put floats at unaligned addresses.
    memcpy(&v.x, at, 4);
    memcpy(&v.y, at + 4, 4);
    memcpy(&v.z, at + 8, 4);
    return v;
}
QV_INLINE_INTO_FMA_CODE inline void StoreElement(uint8_t* at, const Vector3& v) {
    memcpy(at, &v.x, 4);
    memcpy(at + 4, &v.y, 4);
    memcpy(at + 8, &v.z, 4);
}

// The blocks of a key against a reference; `element` turns (reference, block, bits) into the next
// element and answers whether it read anything.
template <class Element>
QV_INLINE_INTO_FMA_CODE inline bool DecodeDeltaBlocks(BitReader& bits, const PositionKeyHeader& header,
                                                      int32_t components, uint8_t* out, int32_t count, int32_t stride,
                                                      Element&& element) {
    int32_t done = 0;
    DeltaBlock block;
    while (done < count) {
        if (!ReadDeltaBlock(bits, header, components, count - done, block))
            return false;
        for (uint32_t i = 0; i < block.mRun; ++i, ++done) {
            // The callable gets the element's index and its block, holds the reader by capture,
            // and returns the value to store. State it must carry between elements lives in its
            // captures too.
            const Vector3 value = element(done, block);
            // The value is dropped if its fields ran past the end, so out keeps its old content
            // from this element on.
            if (bits.HasOverrun())
                return false;
            StoreElement(out + int64_t(done) * stride, value);
        }
    }
    return true;
}

// The running state of a position delta key: the last element read and its reference.
struct PositionDeltaState {
    // Both start at the origin. A key whose first references lie there yields (0, 0, 0) for them
    // without reading a bit.
    Vector3 mLastReference{0.0f, 0.0f, 0.0f};
    Vector3 mLast{0.0f, 0.0f, 0.0f};
};

// Element i of a position delta key: the last result again while the reference repeats the last
// coded one, else the reference plus the block's three deltas (read through `delta`).
template <class Delta>
QV_INLINE_INTO_FMA_CODE inline Vector3 PositionDeltaElement(PositionDeltaState& state, const Vector3& ref,
                                                            Delta&& delta) {
    const float dx = state.mLastReference.x - ref.x, dy = state.mLastReference.y - ref.y,
                dz = state.mLastReference.z - ref.z;
    // The limit is 1e-4 squared, which spares a square root. The distance is to the last coded
    // reference, not to the previous one, so small steps add up: after a coded x of 0, a reference
    // at 0.00006 repeats but one at 0.00012 reads deltas. The decision steers how many bits are
    // consumed, so any change to this arithmetic can put the rest of the key out of step.
    if (std::fma(dz, dz, std::fma(dy, dy, dx * dx)) < 1e-8f)
        return state.mLast;
    float d[3];
    delta(d);
    state.mLast = Vector3{ref.x + d[0], ref.y + d[1], ref.z + d[2]};
    // Moved only when deltas were read; updating it on repeats would change which later elements
    // count as coded.
    state.mLastReference = ref;
    return state.mLast;
}

// A block whose elements all lie in the span of unchecked reads: each element's three fields come
// from one 8-byte load (the widths sum to at most 57 bits), the position kept in a local.
QV_INLINE_INTO_FMA_CODE inline void PositionDeltaLoadedRun(BitReader& bits, const DeltaBlock& block,
                                                           PositionDeltaState& state, uint8_t* out,
                                                           const uint8_t* reference, int32_t stride,
                                                           int32_t referenceStride) {
    // Copies in locals: the stores through `out` may alias anything else. A width of 0 reads
    // nothing, and its dequantizer gives the +0 ReadDelta does.
    const SymmetricDequantizer d0 = block.mFields[0], d1 = block.mFields[1], d2 = block.mFields[2];
    // There is no repeat bit in this format, so the first field starts at bit 0, unlike in
    // DecodeLoadedRun.
    const uint32_t shift1 = block.mWidths[0], shift2 = shift1 + block.mWidths[1];
    const uint32_t entryBits = shift2 + block.mWidths[2];
    const uint32_t run = block.mRun;
    const uint8_t* data = bits.GetData();
    const uint32_t start = bits.GetBitPosition();
    uint32_t position = start;
    PositionDeltaState local = state;
    for (uint32_t i = 0; i < run; ++i, out += stride, reference += referenceStride) {
        const Vector3 value = PositionDeltaElement(local, LoadElement(reference), [&](float* d) {
            // Runs for coded elements only. A repeated element never calls it, so position stays
            // where it is.
            const uint64_t word = BitReader::PeekWordAt(data, position);
            d[0] = d0(uint32_t(word));
            d[1] = d1(uint32_t(word >> shift1));
            d[2] = d2(uint32_t(word >> shift2));
            position += entryBits;
        });
        StoreElement(out, value);
    }
    // The last reference and result must reach the next block, whose first element may repeat
    // them.
    state = local;
    bits.Skip(position - start);
}

#ifdef QV_VERTEX_DELTA_AVX2
// An element's 12 bytes as lanes (x, y, z, 0), and back; nothing outside the 12 bytes is touched.
__attribute__((target("avx2,fma"), always_inline)) inline __m128 LoadElementLanes(const uint8_t* at) {
    // Two loads of 8 and 4 bytes. A single 16-byte load would reach past the element, and at the
    // end of the array past the array.
    uint64_t xy;
    int32_t z;
    memcpy(&xy, at, 8);
    memcpy(&z, at + 8, 4);
    return _mm_movelh_ps(_mm_castsi128_ps(_mm_cvtsi64_si128(int64_t(xy))), _mm_castsi128_ps(_mm_cvtsi32_si128(z)));
}
__attribute__((target("avx2,fma"), always_inline)) inline void StoreElementLanes(uint8_t* at, __m128 v) {
    const uint64_t xy = uint64_t(_mm_cvtsi128_si64(_mm_castps_si128(v)));
    // Yields the raw bits of lane 2 as an integer, so z is stored without any conversion.
    const int32_t z = _mm_extract_ps(v, 2);
    memcpy(at, &xy, 8);
    memcpy(at + 8, &z, 4);
}

// PositionDeltaLoadedRun with the element as one vector: the three fields of its load dequantised
// side by side, each lane by SymmetricDequantizer's own operations (the exact double of the field,
// the double product, the rounding to float, the fused multiply-add), the repeat test by the same
// products and sums, so the same floats.
__attribute__((target("avx2,fma"))) void PositionDeltaLoadedRunAvx2(BitReader& bits, const DeltaBlock& block,
                                                                    PositionDeltaState& state, uint8_t* out,
                                                                    const uint8_t* reference, int32_t stride,
                                                                    int32_t referenceStride) {
    const SymmetricDequantizer* f = block.mFields;
    const uint32_t shift1 = block.mWidths[0], shift2 = shift1 + block.mWidths[1];
    const uint32_t entryBits = shift2 + block.mWidths[2];
    // Each lane shifts the same word by its own amount, bringing its field to bit 0. The fourth
    // lane has mask, scale and offset 0, so it contributes 0 throughout.
    const __m256i shifts = _mm256_setr_epi64x(0, shift1, shift2, 0);
    const __m256i masks = _mm256_setr_epi64x(f[0].mMask, f[1].mMask, f[2].mMask, 0);
    const __m256d inverses = _mm256_setr_pd(f[0].mInverseMask, f[1].mInverseMask, f[2].mInverseMask, 1.0);
    const __m128 scales = _mm_setr_ps(f[0].mScale, f[1].mScale, f[2].mScale, 0.0f);
    const __m128 offsets = _mm_setr_ps(f[0].mOffset, f[1].mOffset, f[2].mOffset, 0.0f);
    // A field below 2^52 in the low mantissa bits of 2^52, less 2^52, is the field as a double.
    const __m256i twoTo52Bits = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
    const uint32_t run = block.mRun;
    const uint8_t* data = bits.GetData();
    const uint32_t start = bits.GetBitPosition();
    uint32_t position = start;
    // The state is kept in vectors during the loop and unpacked once afterwards.
    __m128 lastReference = _mm_setr_ps(state.mLastReference.x, state.mLastReference.y, state.mLastReference.z, 0.0f);
    __m128 last = _mm_setr_ps(state.mLast.x, state.mLast.y, state.mLast.z, 0.0f);
    for (uint32_t i = 0; i < run; ++i, out += stride, reference += referenceStride) {
        const __m128 ref = LoadElementLanes(reference);
        const __m128 d = _mm_sub_ps(lastReference, ref);
        // Brings y and z down to lane 0, where the scalar multiply-adds below work.
        const __m128 dy = _mm_movehdup_ps(d), dz = _mm_movehl_ps(d, d);
        const __m128 near = _mm_fmadd_ss(dz, dz, _mm_fmadd_ss(dy, dy, _mm_mul_ss(d, d)));
        // Written as a negated less-than so that a NaN distance reads deltas, just as the
        // comparison in PositionDeltaElement does. Both forms must agree or they would consume
        // different numbers of bits.
        if (!(_mm_cvtss_f32(near) < 1e-8f)) {
            const __m256i word = _mm256_set1_epi64x(int64_t(BitReader::PeekWordAt(data, position)));
            const __m256i fields = _mm256_and_si256(_mm256_srlv_epi64(word, shifts), masks);
            // For a field of 5 the OR forms the double 2^52 + 5, and the subtraction leaves
            // exactly 5.
            const __m256d values = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(fields, twoTo52Bits)), twoTo52);
            const __m128 deltas = _mm_fmadd_ps(scales, _mm256_cvtpd_ps(_mm256_mul_pd(values, inverses)), offsets);
            last = _mm_add_ps(ref, deltas);
            lastReference = ref;
            position += entryBits;
        }
        // On a repeat, last still holds the earlier result, so the same store serves both cases.
        StoreElementLanes(out, last);
    }
    float lanes[4];
    _mm_storeu_ps(lanes, lastReference);
    state.mLastReference = Vector3{lanes[0], lanes[1], lanes[2]};
    _mm_storeu_ps(lanes, last);
    state.mLast = Vector3{lanes[0], lanes[1], lanes[2]};
    // Advances the reader by the coded elements' bits, as repeats used none.
    bits.Skip(position - start);
}
#endif

QV_INLINE_INTO_FMA_CODE inline bool PositionDelta(BitReader& bits, const PositionKeyHeader& header, uint8_t* out,
                                                  const uint8_t* reference, int32_t count, int32_t stride,
                                                  int32_t referenceStride) {
    PositionDeltaState state;
    int32_t done = 0;
    DeltaBlock block;
    while (done < count) {
        if (!ReadDeltaBlock(bits, header, 3, count - done, block))
            return false;
        const uint32_t* w = block.mWidths;
        // Summed in 64 bits so that the product with the run below is formed in 64 bits as well.
        const uint64_t entryBits = uint64_t(w[0]) + w[1] + w[2];
        // Each field is narrowed to 32 bits after its shift, hence the limit per width; the sum is
        // limited to what one load can hold at any bit offset. The reader check then covers the
        // worst case, a run without repeats.
        if (w[0] <= 32 && w[1] <= 32 && w[2] <= 32 && entryBits <= 57 &&
            bits.CanReadUnchecked(uint64_t(block.mRun) * entryBits)) {
            uint8_t* runOut = out + int64_t(done) * stride;
            const uint8_t* runReference = reference + int64_t(done) * referenceStride;
#ifdef QV_VERTEX_DELTA_AVX2
            // Asked at run time, because the build may target processors without these
            // instructions. Both branches give the same floats and leave the reader at the same
            // position.
            if (HasHardwareAvx2AndFma())
                PositionDeltaLoadedRunAvx2(bits, block, state, runOut, runReference, stride, referenceStride);
            else
#endif
                PositionDeltaLoadedRun(bits, block, state, runOut, runReference, stride, referenceStride);
            // The run needs no overrun test, since its bits were checked in advance, and mRun is
            // already cut to the elements left.
            done += int32_t(block.mRun);
            continue;
        }
        for (uint32_t i = 0; i < block.mRun; ++i, ++done) {
            // The reference is needed before any bit is read, because it decides whether the
            // element has fields at all.
            const Vector3 ref = LoadElement(reference + int64_t(done) * referenceStride);
            const Vector3 value = PositionDeltaElement(state, ref, [&](float* d) {
                for (int32_t c = 0; c < 3; ++c)
                    d[c] = ReadDelta(bits, block, c);
            });
            if (bits.HasOverrun())
                return false;
            StoreElement(out + int64_t(done) * stride, value);
        }
    }
    return true;
}

QV_INLINE_INTO_FMA_CODE inline bool NormalKey(BitReader& bits, const PositionKeyHeader& header, uint8_t* out,
                                              int32_t count, int32_t stride) {
    // Captured by reference, so the angles go on accumulating across elements and blocks of the
    // key.
    float azimuth = 0.0f, inclination = 0.0f;
    return DecodeDeltaBlocks(bits, header, 2, out, count, stride, [&](int32_t, const DeltaBlock& block) {
        // The two reads must stay in this order, as azimuth comes first in the stream.
        azimuth += ReadDelta(bits, block, 0);
        inclination += ReadDelta(bits, block, 1);
        return DirectionFromAngles(azimuth, inclination);
    });
}

QV_INLINE_INTO_FMA_CODE inline bool NormalDelta(BitReader& bits, const PositionKeyHeader& header, uint8_t* out,
                                                const uint8_t* reference, int32_t count, int32_t stride,
                                                int32_t referenceStride) {
    return DecodeDeltaBlocks(bits, header, 3, out, count, stride, [&](int32_t i, const DeltaBlock& block) {
        const Vector3 ref = LoadElement(reference + int64_t(i) * referenceStride);
        // Separate statements fix the read order x, y, z, which the stream depends on. Unlike
        // positions, every normal here has its fields, even if the reference did not change.
        const float x = ReadDelta(bits, block, 0);
        const float y = ReadDelta(bits, block, 1);
        const float z = ReadDelta(bits, block, 2);
        Vector3 n{ref.x + x, ref.y + y, ref.z + z};
        const float s = std::fma(n.z, n.z, std::fma(n.y, n.y, n.x * n.x));
        // Keeps a near-zero sum from being divided by its tiny length; such a vector is returned
        // unscaled. A NaN sum fails the test too and passes through.
        if (s - 1e-20f >= 0.0f) {
            const float scale = 1.0f / std::sqrt(s);
            n = Vector3{n.x * scale, n.y * scale, n.z * scale};
        }
        return n;
    });
}

// This wrapper and the three below hold an FMA build of the shared bodies. They may run only after
// HasHardwareFma has said yes. std::fma rounds once with or without the instruction, so the plain
// build follows the same arithmetic.
QV_FMA_CODE bool PositionDeltaFma(BitReader& bits, const PositionKeyHeader& header, uint8_t* out,
                                  const uint8_t* reference, int32_t count, int32_t stride, int32_t referenceStride) {
    return PositionDelta(bits, header, out, reference, count, stride, referenceStride);
}
QV_FMA_CODE bool NormalKeyFma(BitReader& bits, const PositionKeyHeader& header, uint8_t* out, int32_t count,
                              int32_t stride) {
    return NormalKey(bits, header, out, count, stride);
}
QV_FMA_CODE bool NormalDeltaFma(BitReader& bits, const PositionKeyHeader& header, uint8_t* out,
                                const uint8_t* reference, int32_t count, int32_t stride, int32_t referenceStride) {
    return NormalDelta(bits, header, out, reference, count, stride, referenceStride);
}

QV_FMA_CODE bool DecodeBlocksFma(BitReader& bits, const PositionKeyHeader& header, uint8_t* out, int32_t count,
                                 int32_t stride) {
    return DecodeBlocks(bits, header, out, count, stride);
}

} // namespace

bool DecodeVertexPositionKey(void* elements, int32_t count, int32_t stride, BitBuffer& buffer) {
    // Tested before a reader is made, so a refused call leaves the buffer alone. Negative strides
    // fail too. With no elements the stride is irrelevant, and the header is still read.
    if (count > 0 && stride < kElementBytes)
        return false;
    BitReader bits(buffer);
    PositionKeyHeader header;
    if (!ReadKeyHeader(bits, header, 3, count))
        return false;
    auto* out = static_cast<uint8_t*>(elements);
    // One choice for the whole key keeps the hardware question out of the element loops.
    return HasHardwareFma() ? DecodeBlocksFma(bits, header, out, count, stride)
                            : DecodeBlocks(bits, header, out, count, stride);
}

bool DecodeVertexPositionDelta(void* elements, const void* reference, int32_t count, int32_t stride,
                               int32_t referenceStride, BitBuffer& buffer) {
    // The reference array is walked with its own stride, so it must meet the same minimum.
    if (count > 0 && (stride < kElementBytes || referenceStride < kElementBytes))
        return false;
    BitReader bits(buffer);
    PositionKeyHeader header;
    if (!ReadKeyHeader(bits, header, 3, count))
        return false;
    auto* out = static_cast<uint8_t*>(elements);
    const auto* ref = static_cast<const uint8_t*>(reference);
    return HasHardwareFma() ? PositionDeltaFma(bits, header, out, ref, count, stride, referenceStride)
                            : PositionDelta(bits, header, out, ref, count, stride, referenceStride);
}

bool DecodeVertexNormalKey(void* elements, int32_t count, int32_t stride, BitBuffer& buffer) {
    if (count > 0 && stride < kElementBytes)
        return false;
    BitReader bits(buffer);
    PositionKeyHeader header;
    // Two components, for the two angles. Asking for three would take 3 more bits and misread all
    // that follows.
    if (!ReadKeyHeader(bits, header, 2, count))
        return false;
    auto* out = static_cast<uint8_t*>(elements);
    return HasHardwareFma() ? NormalKeyFma(bits, header, out, count, stride)
                            : NormalKey(bits, header, out, count, stride);
}

bool DecodeVertexNormalDelta(void* elements, const void* reference, int32_t count, int32_t stride,
                             int32_t referenceStride, BitBuffer& buffer) {
    if (count > 0 && (stride < kElementBytes || referenceStride < kElementBytes))
        return false;
    BitReader bits(buffer);
    PositionKeyHeader header;
    // Three components here, since deltas against a reference are in x, y and z and not in angles.
    if (!ReadKeyHeader(bits, header, 3, count))
        return false;
    auto* out = static_cast<uint8_t*>(elements);
    const auto* ref = static_cast<const uint8_t*>(reference);
    return HasHardwareFma() ? NormalDeltaFma(bits, header, out, ref, count, stride, referenceStride)
                            : NormalDelta(bits, header, out, ref, count, stride, referenceStride);
}

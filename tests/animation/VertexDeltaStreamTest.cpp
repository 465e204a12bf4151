// The four vertex key codings, first on streams laid field by field, then through the encoders.
#include "BitWriter.h"
#include "VertexDeltaEncoder.h"
#include "animation/Dequantize.h"
#include "animation/VertexDeltaStream.h"
#include "core/BitBuffer.h"
#include "core/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace vertex_delta_stream_test {

constexpr float kPi = 3.14159265358979f;

// Key header: range-field width, width-field widths, run-field width, range limits.
void Header(BitWriter& w, uint32_t rangeBits, std::initializer_list<uint32_t> widthBits, uint32_t runBits,
            float rangeMin, float rangeMax) {
    w.Write(rangeBits, 4);
    for (uint32_t bits : widthBits)
        w.Write(bits, 3);
    w.Write(runBits, 4);
    w.WriteFloat(rangeMin);
    w.WriteFloat(rangeMax);
}

// Block with a quantised range field.
void QuantisedBlock(BitWriter& w, uint32_t rangeField, uint32_t rangeBits, std::initializer_list<uint32_t> widths,
                    uint32_t widthBits, uint32_t run, uint32_t runBits) {
    w.Write(1, 1);
    w.Write(rangeField, int(rangeBits));
    for (uint32_t width : widths)
        w.Write(width, int(widthBits));
    w.Write(run, int(runBits));
}

// Block with a raw range.
void RawBlock(BitWriter& w, float range, std::initializer_list<uint32_t> widths, uint32_t widthBits, uint32_t run,
              uint32_t runBits) {
    w.Write(0, 1);
    w.WriteFloat(range);
    for (uint32_t width : widths)
        w.Write(width, int(widthBits));
    w.Write(run, int(runBits));
}

struct Stream {
    std::vector<uint8_t> mBytes;
    BitBuffer mBits;
    explicit Stream(const BitWriter& w) : mBytes(w.GetBytes()) {
        mBits.SetBuffer(mBytes.data(), uint32_t(mBytes.size()));
    }
};

std::vector<Vector3> Filled(size_t n, float value) { return std::vector<Vector3>(n, Vector3{value, value, value}); }

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance, int line) {
    EXPECT_NEAR(a.x, b.x, tolerance) << "line " << line;
    EXPECT_NEAR(a.y, b.y, tolerance) << "line " << line;
    EXPECT_NEAR(a.z, b.z, tolerance) << "line " << line;
}

TEST(VertexDeltaStreamTest, PositionKeyRangesRepeatsAndEmptyRuns) {
    BitWriter w;
    Header(w, 2, {2, 2, 2}, 3, 1.0f, 4.0f);
    // All-ones range field: the maximum range 4. x 2 bits, y none, z 1 bit; two elements.
    QuantisedBlock(w, 3, 2, {2, 0, 1}, 2, 2, 3);
    w.Write(0, 1), w.Write(3, 2), w.Write(0, 1); // +4, (y keeps), -4
    w.Write(1, 1);                               // repeat
    QuantisedBlock(w, 0, 2, {0, 0, 0}, 2, 0, 3); // an empty block
    // Range field 0: the minimum range 1.
    QuantisedBlock(w, 0, 2, {1, 1, 1}, 2, 1, 3);
    w.Write(0, 1), w.Write(1, 1), w.Write(0, 1), w.Write(1, 1); // +1, -1, +1
    const uint64_t end = w.GetBitCount();
    w.Write(0x5, 3); // what follows the key

    Stream s(w);
    std::vector<Vector3> out = Filled(3, 9.0f);
    ASSERT_TRUE(DecodeVertexPositionKey(out.data(), 3, 12, s.mBits));
    EXPECT_EQ(out[0], (Vector3{4, 0, -4}));
    EXPECT_EQ(out[1], (Vector3{4, 0, -4}));
    EXPECT_EQ(out[2], (Vector3{5, -1, -3}));
    EXPECT_EQ(s.mBits.GetBitPosition(), uint32_t(end));
}

TEST(VertexDeltaStreamTest, PositionKeyOfRepeatBitsOnlyIsAllZero) {
    BitWriter w;
    Header(w, 0, {3, 3, 3}, 4, 0.0f, 1.0f);
    RawBlock(w, 2.0f, {5, 5, 5}, 3, 4, 4);
    for (int i = 0; i < 4; ++i)
        w.Write(1, 1);
    Stream s(w);
    std::vector<Vector3> out = Filled(4, 7.0f);
    ASSERT_TRUE(DecodeVertexPositionKey(out.data(), 4, 12, s.mBits));
    for (const Vector3& v : out)
        EXPECT_EQ(v, Vector3{});
}

TEST(VertexDeltaStreamTest, PositionDeltaSharesRepeatedReferencesAndTheNearOriginRule) {
    const std::vector<Vector3> reference = {
        {0.0f, 0.0f, 0.00005f}, // within 1e-4 of the origin before anything was coded: (0, 0, 0), no bits
        {1, 2, 3},
        {1, 2, 3},    // same reference: same result, no bits
        {1, 2, 3.5f}, // z width 0 keeps the reference value
    };
    BitWriter w;
    Header(w, 0, {2, 2, 2}, 3, 0.0f, 1.0f);
    RawBlock(w, 0.5f, {1, 1, 1}, 2, 3, 3);
    w.Write(1, 1), w.Write(0, 1), w.Write(1, 1); // element 1: +0.5, -0.5, +0.5
    RawBlock(w, 0.25f, {1, 1, 0}, 2, 1, 3);
    w.Write(0, 1), w.Write(0, 1); // element 3: -0.25, -0.25, z none
    const uint64_t end = w.GetBitCount();

    Stream s(w);
    std::vector<Vector3> out = Filled(4, 9.0f);
    ASSERT_TRUE(DecodeVertexPositionDelta(out.data(), reference.data(), 4, 12, 12, s.mBits));
    EXPECT_EQ(out[0], Vector3{});
    EXPECT_EQ(out[1], (Vector3{1.5f, 1.5f, 3.5f}));
    EXPECT_EQ(out[2], (Vector3{1.5f, 1.5f, 3.5f}));
    EXPECT_EQ(out[3], (Vector3{0.75f, 1.75f, 3.5f}));
    EXPECT_EQ(s.mBits.GetBitPosition(), uint32_t(end));
}

TEST(VertexDeltaStreamTest, NormalKeyRunsTheAnglesAndNormalDeltaNormalises) {
    BitWriter w;
    Header(w, 0, {2, 2}, 2, 0.0f, 1.0f);
    RawBlock(w, kPi / 2, {1, 1}, 2, 2, 2);
    w.Write(1, 1), w.Write(1, 1); // azimuth pi/2, inclination pi/2: +y
    w.Write(0, 1), w.Write(1, 1); // azimuth 0, inclination pi: -z
    Stream s(w);
    std::vector<Vector3> out(2);
    ASSERT_TRUE(DecodeVertexNormalKey(out.data(), 2, 12, s.mBits));
    ExpectNear(out[0], Vector3{0, 1, 0}, 1e-6f, __LINE__);
    ExpectNear(out[1], Vector3{0, 0, -1}, 1e-6f, __LINE__);

    const std::vector<Vector3> reference = {{3, 0, 4}, {0, 0, 0}, {1e-11f, 0, 0}, {0, 2, 0}};
    BitWriter d;
    Header(d, 0, {2, 2, 2}, 3, 0.0f, 1.0f);
    RawBlock(d, 1.0f, {0, 0, 0}, 2, 3, 3); // no bits: the reference itself
    RawBlock(d, 1.0f, {0, 0, 1}, 2, 1, 3);
    d.Write(1, 1); // z + 1
    Stream ds(d);
    std::vector<Vector3> normals = Filled(4, 9.0f);
    ASSERT_TRUE(DecodeVertexNormalDelta(normals.data(), reference.data(), 4, 12, 12, ds.mBits));
    ExpectNear(normals[0], Vector3{0.6f, 0, 0.8f}, 1e-6f, __LINE__);
    EXPECT_EQ(normals[1], Vector3{});               // shorter than the guard: kept
    EXPECT_EQ(normals[2], (Vector3{1e-11f, 0, 0})); // likewise
    ExpectNear(normals[3], Vector3{0, 2 / std::sqrt(5.0f), 1 / std::sqrt(5.0f)}, 1e-6f, __LINE__);
}

// A position key of `count` elements in one block of `run`, each element (1, 1, 1) deltas.
BitWriter RunKey(uint32_t run, int32_t elements) {
    BitWriter w;
    Header(w, 0, {2, 2, 2}, 4, 0.0f, 1.0f);
    RawBlock(w, 1.0f, {1, 1, 1}, 2, run, 4);
    for (int32_t i = 0; i < elements; ++i)
        w.Write(0, 1), w.Write(1, 1), w.Write(1, 1), w.Write(1, 1);
    return w;
}

TEST(VertexDeltaStreamTest, StrideSixteenWritesTwelveBytesAndOverlongRunsStopAtTheCount) {
    Stream s(RunKey(5, 5)); // a run of 5 for a key of 2
    std::vector<uint8_t> out(16 * 3, 0xAB);
    ASSERT_TRUE(DecodeVertexPositionKey(out.data(), 2, 16, s.mBits));
    for (int32_t i = 0; i < 2; ++i) {
        Vector3 v;
        memcpy(&v, &out[size_t(16 * i)], 12);
        EXPECT_EQ(v, (Vector3{float(i + 1), float(i + 1), float(i + 1)}));
        for (int32_t b = 12; b < 16; ++b)
            EXPECT_EQ(out[size_t(16 * i + b)], 0xAB);
    }
    for (size_t b = 32; b < out.size(); ++b)
        EXPECT_EQ(out[b], 0xAB) << b;
    // The key ends after the elements it took.
    EXPECT_EQ(s.mBits.GetBitPosition(), 81u + 1 + 32 + 6 + 4 + 2 * 4);
}

TEST(VertexDeltaStreamTest, CutStreamsAndZeroRunWidthsFailWithoutWritingPastTheCount) {
    using Decoder = bool (*)(void*, const void*, int32_t, BitBuffer&);
    const Decoder decoders[] = {
        [](void* out, const void*, int32_t n, BitBuffer& b) { return DecodeVertexPositionKey(out, n, 12, b); },
        [](void* out, const void* r, int32_t n, BitBuffer& b) {
            return DecodeVertexPositionDelta(out, r, n, 12, 12, b);
        },
        [](void* out, const void*, int32_t n, BitBuffer& b) { return DecodeVertexNormalKey(out, n, 12, b); },
        [](void* out, const void* r, int32_t n, BitBuffer& b) { return DecodeVertexNormalDelta(out, r, n, 12, 12, b); },
    };
    const std::vector<Vector3> reference = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    const std::vector<uint8_t> full = RunKey(4, 4).GetBytes();
    for (const Decoder decode : decoders) {
        for (size_t cut = 0; cut < full.size(); ++cut) {
            // An exact-size heap copy, so that a read past the bytes is caught.
            std::vector<uint8_t> bytes(full.begin(), full.begin() + ptrdiff_t(cut));
            BitBuffer bits;
            bits.SetBuffer(bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()));
            std::vector<Vector3> out = Filled(5, 9.0f);
            decode(out.data(), reference.data(), 4, bits);
            EXPECT_EQ(out[4], (Vector3{9, 9, 9})) << cut;
        }
        BitWriter zero; // a run-field width of 0: no block could ever finish the key
        Header(zero, 0, {2, 2, 2}, 0, 0.0f, 1.0f);
        RawBlock(zero, 1.0f, {0, 0, 0}, 2, 0, 0);
        Stream s(zero);
        std::vector<Vector3> out = Filled(4, 9.0f);
        EXPECT_FALSE(decode(out.data(), reference.data(), 4, s.mBits));
    }
    // No bytes at all fails a key of one element; a header alone is a whole key of none.
    BitBuffer empty;
    Vector3 one{9, 9, 9};
    EXPECT_FALSE(DecodeVertexPositionKey(&one, 1, 12, empty));
    BitWriter header;
    Header(header, 0, {0, 0, 0}, 1, 0.0f, 0.0f);
    Stream s(header);
    EXPECT_TRUE(DecodeVertexPositionKey(&one, 0, 12, s.mBits));
    EXPECT_EQ(one, (Vector3{9, 9, 9}));
}

std::vector<Vector3> Wave(int32_t n, float phase) {
    std::vector<Vector3> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        // Away from the origin and never equal to the element before: every element of a reference
        // key carries its own bits.
        v[size_t(i)] = Vector3{1.0f + float(i % 7) * 0.25f, std::sin(0.3f * float(i) + phase), float(i / 7) * 0.25f};
    return v;
}

std::vector<Vector3> UnitNormals(int32_t n, float phase) {
    std::vector<Vector3> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[size_t(i)] = Normalized(Vector3{std::sin(0.2f * float(i) + phase), 0.5f, std::cos(0.1f * float(i))});
    return v;
}

TEST(VertexDeltaStreamTest, EncodedKeysDecodeToWhatTheEncoderRebuilt) {
    for (const int32_t n : {1, 7, 300}) {
        BitWriter w;
        const std::vector<Vector3> a = Wave(n, 0.0f), b = Wave(n, 0.5f);
        const std::vector<Vector3> na = UnitNormals(n, 0.0f), nb = UnitNormals(n, 0.4f);
        const std::vector<Vector3> keyA = EncodeVertexPositionKey(w, a);
        const std::vector<Vector3> keyB = EncodeVertexPositionDelta(w, b, keyA);
        const std::vector<Vector3> normalA = EncodeVertexNormalKey(w, na);
        const std::vector<Vector3> normalB = EncodeVertexNormalDelta(w, nb, normalA);
        Stream s(w);
        std::vector<Vector3> outA(static_cast<size_t>(n)), outB(static_cast<size_t>(n)), outNA(static_cast<size_t>(n)),
            outNB(static_cast<size_t>(n));
        ASSERT_TRUE(DecodeVertexPositionKey(outA.data(), n, 12, s.mBits));
        ASSERT_TRUE(DecodeVertexPositionDelta(outB.data(), keyA.data(), n, 12, 12, s.mBits));
        ASSERT_TRUE(DecodeVertexNormalKey(outNA.data(), n, 12, s.mBits));
        ASSERT_TRUE(DecodeVertexNormalDelta(outNB.data(), normalA.data(), n, 12, 12, s.mBits));
        EXPECT_EQ(s.mBits.GetBitPosition(), uint32_t(w.GetBitCount()));
        for (int32_t i = 0; i < n; ++i) {
            const size_t k = size_t(i);
            EXPECT_EQ(outA[k], keyA[k]);
            EXPECT_EQ(outB[k], keyB[k]);
            EXPECT_EQ(outNA[k], normalA[k]);
            EXPECT_EQ(outNB[k], normalB[k]);
            ExpectNear(outA[k], a[k], 1e-3f, __LINE__);
            ExpectNear(outB[k], b[k], 1e-3f, __LINE__);
            ExpectNear(outNA[k], na[k], 1e-3f, __LINE__);
            ExpectNear(outNB[k], nb[k], 1e-3f, __LINE__);
        }
    }
}

// A reference key with the three kinds of element the reference coding tells apart: new positions,
// exact repeats of the element before and positions within 1e-4 of it.
std::vector<Vector3> RepeatingReference(int32_t n) {
    std::vector<Vector3> v = Wave(n, 0.2f);
    for (int32_t i = 1; i < n; ++i) {
        if (i % 5 == 0)
            v[size_t(i)] = v[size_t(i) - 1];
        else if (i % 11 == 0)
            v[size_t(i)] = v[size_t(i) - 1] + Vector3{5e-5f, 0.0f, -2e-5f};
    }
    return v;
}

// Elements laid at a byte stride, the bytes between them holding `fill`.
std::vector<uint8_t> Strided(const std::vector<Vector3>& elements, int32_t stride, uint8_t fill) {
    std::vector<uint8_t> bytes(elements.size() * size_t(stride), fill);
    for (size_t i = 0; i < elements.size(); ++i)
        memcpy(&bytes[i * size_t(stride)], &elements[i], 12);
    return bytes;
}

TEST(VertexDeltaStreamTest, PositionDeltaOfEveryFieldWidthAndStrideDecodesToWhatTheEncoderRebuilt) {
    // Runs decode from whole-word loads while they lie well inside the stream and field by field
    // near its end; both must give the encoder's floats, whatever the widths and strides.
    const int32_t n = 700;
    const std::vector<Vector3> reference = RepeatingReference(n);
    const std::vector<Vector3> target = Wave(n, 1.1f);
    struct Case {
        uint32_t mFieldBits, mRunBits;
        int32_t mStride, mReferenceStride;
    };
    const Case cases[] = {{1, 8, 12, 12},  {2, 3, 12, 16},  {7, 8, 16, 12},  {8, 5, 12, 12},
                          {12, 8, 20, 24}, {16, 8, 12, 12}, {16, 2, 13, 12}, {19, 8, 12, 12},
                          {20, 8, 12, 12}, {24, 4, 12, 12}, {31, 8, 16, 16}};
    // The processor's vector and fused multiply-add loops where it has them, then the portable ones.
    struct AllowHardwareAgain {
        ~AllowHardwareAgain() { SetHardwareDecodersAllowed(true); }
    } allowAgain;
    for (const bool hardware : {true, false})
        for (const Case& c : cases) {
            SetHardwareDecodersAllowed(hardware);
            BitWriter w;
            const std::vector<Vector3> rebuilt =
                EncodeVertexPositionDelta(w, target, reference, VertexKeyEncoding{c.mFieldBits, c.mRunBits});
            Stream s(w);
            const std::vector<uint8_t> ref = Strided(reference, c.mReferenceStride, 0x5A);
            std::vector<uint8_t> out(size_t(n) * size_t(c.mStride), 0xAB);
            ASSERT_TRUE(DecodeVertexPositionDelta(out.data(), ref.data(), n, c.mStride, c.mReferenceStride, s.mBits))
                << c.mFieldBits;
            EXPECT_EQ(s.mBits.GetBitPosition(), uint32_t(w.GetBitCount())) << c.mFieldBits;
            int32_t mismatches = 0, touched = 0;
            for (int32_t i = 0; i < n; ++i) {
                Vector3 v;
                memcpy(&v, &out[size_t(i) * size_t(c.mStride)], 12);
                mismatches += memcmp(&v, &rebuilt[size_t(i)], 12) != 0;
                for (int32_t b = 12; b < c.mStride; ++b)
                    touched += out[size_t(i) * size_t(c.mStride) + size_t(b)] != 0xAB;
            }
            EXPECT_EQ(mismatches, 0) << c.mFieldBits << " bits, runs of " << c.mRunBits << " bits, hardware "
                                     << hardware;
            EXPECT_EQ(touched, 0) << c.mFieldBits;
        }
}

} // namespace vertex_delta_stream_test

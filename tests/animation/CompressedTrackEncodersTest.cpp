// The encoders of the compressed track forms (tools/anim_encoders), checked against bytes laid by
// hand, then against the engine's decoders.
#include "BitWriter.h"
#include "CodedByteCount.h"
#include "KeyStreamEncoder.h"
#include "TimeStreamEncoder.h"
#include "animation/CompressedTimeStream.h"
#include "animation/CompressedTracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace anim_encoders_test {

using Bytes = std::vector<uint8_t>;

TEST(AnimEncodersTest, BitWriterLaysFieldsLowBitFirst) {
    // The first byte is 101 with 11111 above it, 0xFD. Then 0xABCD goes low byte first, and the
    // last single bit starts a fourth byte whose upper bits stay 0: 3 + 5 + 16 + 1 = 25 bits.
    BitWriter bits;
    bits.Write(0b101, 3);
    bits.Write(0x1F, 5);
    bits.Write(0xABCD, 16);
    bits.Write(1, 1);
    bits.Write(0xFFFF, 0); // nothing
    EXPECT_EQ(bits.GetBytes(), (Bytes{0xFD, 0xCD, 0xAB, 0x01}));
    EXPECT_EQ(bits.GetBitCount(), 25u);

    BitWriter crossing; // a field over the boundary of two 32-bit words
    // Two of the four ones fall into bits 30 and 31, giving 0xC0 in byte 3, and the other two
    // start byte 4 as 0x03.
    crossing.Write(0, 30);
    crossing.Write(0xF, 4);
    EXPECT_EQ(crossing.GetBytes(), (Bytes{0, 0, 0, 0xC0, 0x03}));

    BitWriter whole;
    whole.WriteFloat(1.0f);
    // Sets three bits from position 1 in what is already written: the lowest byte of 1.0f goes
    // from 0x00 to 0x0E and the length stays 32 bits.
    whole.WriteAt(0x7, 3, 1);
    EXPECT_EQ(whole.GetBytes(), (Bytes{0x0E, 0x00, 0x80, 0x3F}));
}

TEST(AnimEncodersTest, CodedByteCountsUseThreeBytesFrom255) {
    // 255 in the first byte marks the long form, so the count 255 cannot use one byte itself: it
    // becomes the marker followed by 16 bits, low byte first. 256 gives 255, 0, 1.
    const struct {
        uint32_t mCount;
        Bytes mBytes;
    } cases[] = {
        {0, {0}}, {1, {1}}, {254, {254}}, {255, {255, 255, 0}}, {256, {255, 0, 1}}, {65535, {255, 255, 255}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodedByteCount(c.mCount), c.mBytes) << c.mCount;
    Bytes out;
    EXPECT_TRUE(AppendCodedStream(out, Bytes(3, 0xAA)));
    EXPECT_EQ(out, (Bytes{3, 0xAA, 0xAA, 0xAA}));
    // 65536 exceeds the 16 bits of the long form, and the refusal must leave the earlier content
    // of the output as it was.
    EXPECT_FALSE(AppendCodedStream(out, Bytes(65536, 0)));
    EXPECT_EQ(out.size(), 4u);
}

// The header takes 13 bits, so the relative bit is bit 13 and the run follows in 8 bits. With a
// step width of 0 the keys themselves take no bits. A run field cannot hold 256, so 0 stands for
// it, and 300 keys become 256 + 44.
TEST(AnimEncodersTest, FrameTimesAreOneRelativeBlockWithoutStepBits) {
    // Header: W 0, run field 8 bits (7), S 0, scale index 0; then relative 1, run 3.
    EXPECT_EQ(EncodeFrameTimes(3), (Bytes{0x38, 0xE0, 0x00}));
    // 300 keys: a block of 256 (run 0) and one of 44.
    EXPECT_EQ(EncodeFrameTimes(300), (Bytes{0x38, 0x20, 0x40, 0x16}));
}

TEST(AnimEncodersTest, TimeStreamWriterLaysBlocksInDecoderOrder) {
    // W 2, run field 2 bits, S 3, scale index 5 (limit 1.0): an absolute block of 2 keys with step
    // width 2 and scale field 7 (the whole limit), steps 3 and 1.
    TimeStreamWriter writer(2, 2, 3, 5);
    // Arguments in the order the fields are laid: relative bit, step width, run, scale field.
    writer.Block(false, 2, 2, 7);
    writer.Step(3);
    writer.Step(1);
    // Bits from 0: W 2, run field less one 1, S 3, index 5; relative 0, width 2, run 2, scale 7,
    // steps 3 and 1.
    EXPECT_EQ(writer.GetBytes(), (Bytes{0xCA, 0x94, 0xFE, 0x00}));
    CompressedTimeStream times;
    const Bytes bytes = writer.GetBytes();
    times.SetBytes(bytes.data(), uint32_t(bytes.size()));
    float decoded[2];
    times.GetTimes(decoded, 2);
    // Times start one frame before 0. A two-bit step of 3 is the whole limit, 1.0, and a step of 1
    // is a third of it; in an absolute block each is added to the time as it stands.
    const float first = -1.0f / 30.0f + 1.0f;
    EXPECT_NEAR(decoded[0], first + 0.000001f, 1e-6);
    EXPECT_NEAR(decoded[1], first + 1.0f / 3.0f + 0.000001f, 1e-6);
}

TEST(AnimEncodersTest, KeyStreamHeaderBytes) {
    KeyStreamHeader header;
    header.mKeyCount = 5;
    header.mWidthFieldWidths = {6, 6, 6, 6};
    header.mRangeFieldWidth = 0;
    header.mRangeIndex = 15;
    header.mRunBits = 8;
    header.mInitialMode = 1;
    header.mbPerBlockMode = false;
    // The fields take 14 + 4 * 3 + 4 + 4 + 3 + 2 + 1 = 40 bits, exactly five bytes. The run
    // field's width is stored less one, so 8 is written as 7.
    KeyStreamWriter writer(header);
    EXPECT_EQ(writer.GetBytes(), (Bytes{0x05, 0x80, 0x6D, 0xC3, 0x3F}));
}

TEST(AnimEncodersTest, EncodedKeyTimesLandOnTheTargets) {
    // Uneven on purpose: each seventh key is shifted by 0.01, less than the spacing of 0.0173, so
    // the times still rise. 600 keys also need more than one block of at most 256.
    std::vector<float> targets;
    for (int32_t k = 0; k < 600; ++k)
        targets.push_back(0.25f + float(k) * 0.0173f + (k % 7 == 0 ? 0.01f : 0.0f));
    const Bytes bytes = EncodeKeyTimes(targets.data(), int32_t(targets.size()));
    CompressedTimeStream times;
    times.SetBytes(bytes.data(), uint32_t(bytes.size()));
    EXPECT_TRUE(times.Validate(int32_t(targets.size())));
    std::vector<float> decoded(targets.size());
    times.GetTimes(decoded.data(), int32_t(decoded.size()));
    // The tolerance also covers the 0.000001 that GetTimes adds to what it decodes.
    for (size_t k = 0; k < targets.size(); ++k)
        EXPECT_NEAR(decoded[k], targets[k], 2e-5) << k;
}

TEST(AnimEncodersTest, EncodedKeysDecodeWithinTheirQuantisation) {
    const int32_t count = 300;
    std::vector<float> times;
    std::vector<int32_t> modes;
    std::vector<Quaternion> rotations;
    std::vector<Vector3> positions;
    std::vector<Transform> transforms;
    for (int32_t k = 0; k < count; ++k) {
        times.push_back(float(k) / 30.0f);
        // A hundred keys of one mode, a hundred of another, then a change at each key, so both
        // long runs and constant switching pass through the encoder.
        modes.push_back(k < 100 ? 2 : (k < 200 ? 3 : 1 + k % 4));
        Quaternion q;
        Quaternion::SetEuler(q, 0.02f * float(k), -0.013f * float(k), 0.5f + 0.007f * float(k));
        rotations.push_back(q);
        // A wave, a constant and a straight line: the three components need different field widths
        // within the same block.
        positions.push_back(Vector3{std::sin(0.1f * float(k)), 2.0f, -0.01f * float(k)});
        transforms.push_back(Transform{q, positions.back()});
    }
    // The encoded tracks passed in are temporaries and the track reads their bytes in place, so
    // the decoding is done inside this call. The tracks must not be used after it.
    auto check = [&](auto& track, const EncodedKeyTrack& encoded, auto compare) {
        ASSERT_TRUE(track.SetStreams(encoded.mValues.data(), uint32_t(encoded.mValues.size()), encoded.mTimes.data(),
                                     uint32_t(encoded.mTimes.size())));
        ASSERT_EQ(track.GetNumKeys(), count);
        std::vector<float> keyTimes(count);
        std::vector<int32_t> keyModes(count);
        std::vector<typename std::remove_reference_t<decltype(track)>::Value> values(count);
        track.DecodeKeys(keyTimes.data(), keyModes.data(), values.data());
        for (int32_t k = 0; k < count; ++k) {
            EXPECT_NEAR(keyTimes[k], times[size_t(k)], 1e-4) << k; // frame times add up in floats
            EXPECT_EQ(keyModes[k], modes[size_t(k)]) << k;
            compare(values[size_t(k)], k);
        }
    };
    // q and -q are the same rotation, so the sign of the dot product is dropped before it is
    // compared with 1.
    auto sameRotation = [](const Quaternion& a, const Quaternion& b) { return std::fabs(Dot(a, b)) > 1.0f - 1e-6f; };
    CompressedQuaternionKeys2 rotationTrack;
    check(rotationTrack, EncodeQuaternionKeys(times.data(), modes.data(), rotations.data(), count),
          [&](const Quaternion& q, int32_t k) { EXPECT_TRUE(sameRotation(q, rotations[size_t(k)])) << k; });
    CompressedVector3Keys2 positionTrack;
    check(positionTrack, EncodeVector3Keys(times.data(), modes.data(), positions.data(), count),
          [&](const Vector3& v, int32_t k) {
              EXPECT_NEAR(v.x, positions[size_t(k)].x, 1e-4) << k;
              EXPECT_NEAR(v.y, positions[size_t(k)].y, 1e-4) << k;
              EXPECT_NEAR(v.z, positions[size_t(k)].z, 1e-4) << k;
          });
    CompressedTransformKeys transformTrack;
    // The last argument asks for frame times; the targets k / 30 fit them, so the common time
    // check still applies.
    check(transformTrack, EncodeTransformKeys(times.data(), modes.data(), transforms.data(), count, 20, true),
          [&](const Transform& t, int32_t k) {
              EXPECT_TRUE(sameRotation(t.mRot, rotations[size_t(k)])) << k;
              EXPECT_NEAR(t.mTrans.x, positions[size_t(k)].x, 1e-4) << k;
              EXPECT_NEAR(t.mTrans.z, positions[size_t(k)].z, 1e-4) << k;
          });
    // 16384 is one more than the 14-bit key count can hold. The arrays have just 300 entries, so
    // the encoder must refuse before it reads its input.
    EXPECT_TRUE(EncodeQuaternionKeys(times.data(), modes.data(), rotations.data(), 16384).mValues.empty());
}

} // namespace anim_encoders_test

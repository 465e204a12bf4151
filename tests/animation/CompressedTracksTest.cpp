// Compressed rotation, position and transform tracks and their key-time streams: the stream rules
// on hand-laid bits, the evaluation edge cases of all three classes, files that carry them, and the
// load-time refusal of damaged streams. Fixtures come from tools/anim_encoders.
#include "BitWriter.h"
#include "common/TypeRegistrationForTests.h"
#include "CodedByteCount.h"
#include "EncodedAnimationValue.h"
#include "KeyStreamEncoder.h"
#include "TimeStreamEncoder.h"
#include "animation/Animation.h"
#include "animation/CompressedTimeStream.h"
#include "animation/CompressedTracks.h"
#include "animation/Dequantize.h"
#include "animation/Interpolation.h"
#include "common/ConsoleCapture.h"
#include "meta/ComputedValue.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>
#include <vector>

namespace compressed_tracks_test {

using Bytes = std::vector<uint8_t>;

// Tracks read their bytes in place: the streams are kept for the whole run.
template <class Track>
bool Load(Track& track, const EncodedKeyTrack& streams) {
    // A list does not move its elements when it grows, so the pointers handed to earlier tracks
    // stay valid.
    static std::list<EncodedKeyTrack> sKept;
    const EncodedKeyTrack& kept = sKept.emplace_back(streams);
    return track.SetStreams(kept.mValues.data(), uint32_t(kept.mValues.size()), kept.mTimes.data(),
                            uint32_t(kept.mTimes.size()));
}

// The track is not const: evaluating moves its decoder, and a time that falls exactly on a key can
// give another result depending on where the last call left it.
template <class Track>
ComputedValue<typename Track::Value> Eval(Track& track, float time, float contribution = 1.0f) {
    ComputedValue<typename Track::Value> result;
    track.ComputeValue(&result, nullptr, &contribution, time);
    return result;
}

// Key k's time as the decoder reaches it for frame times: -1/30 plus k + 1 steps of 1/30.
float FrameTime(int32_t k) {
    // Added up step by step and not multiplied, because the two round differently in floats and
    // the tests compare these times with ==.
    float t = -CompressedTimeStream::kFrameStep;
    for (int32_t i = 0; i <= k; ++i)
        t += CompressedTimeStream::kFrameStep;
    return t;
}

void ExpectVector(const Vector3& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-6) << what;
    EXPECT_NEAR(v.y, y, 1e-6) << what;
    EXPECT_NEAR(v.z, z, 1e-6) << what;
}

// A Vector3 stream laid by hand: header (count 3, width fields 2 bits, range field 4 bits, range
// index 5 = limit 1.0, run field 2 bits, knots, no block modes), one absolute block (widths 2, 0,
// 1; run 3; range field 15 = 1.0), keys (3, -, 1), (0, -, 0), (2, -, 1). By hand: deltas (1, 0, 1),
// (-1, 0, -1), (1/3, 0, 1), so keys (1, 0, 1), (0, 0, 0), (1/3, 0, 1).
EncodedKeyTrack GoldenVectorTrack() {
    BitWriter bits;
    // The header in stream order: key count, three width-field sizes, range field size, range
    // index, run field size less one, first mode, block mode flag.
    bits.Write(3, 14);
    for (int i = 0; i < 3; ++i)
        bits.Write(2, 3);
    bits.Write(4, 4);
    bits.Write(5, 4);
    bits.Write(1, 3);
    bits.Write(1, 2);
    bits.Write(0, 1);
    bits.Write(0, 1); // absolute
    bits.Write(2, 2);
    // Width 0 for y: no key carries bits for it, and its delta is 0.
    bits.Write(0, 2);
    bits.Write(1, 2);
    bits.Write(3, 2); // run
    bits.Write(15, 4);
    // The columns are x and z, as y takes no bits.
    const uint32_t keys[3][2] = {{3, 1}, {0, 0}, {2, 1}};
    // A two-bit field spreads -1 to 1 over four values: 0 is -1, 2 is 1/3, 3 is 1. The one-bit
    // field knows just -1 and 1. Each delta is added to the key before it, starting from zero.
    for (const auto& key : keys) {
        bits.Write(key[0], 2);
        bits.Write(key[1], 1);
    }
    return {bits.GetBytes(), EncodeFrameTimes(3)};
}

// ---- Bit streams and times ---------------------------------------------------------------------

TEST(CompressedTracksTest, DequantisersAtTheEnds) {
    // The three decoders disagree at width 0, whatever the value passed: the range form gives its
    // maximum, the other two give 0. At full width the mask has to be formed for 32 bits, where a
    // plain shift by 32 is undefined.
    const struct {
        uint32_t mValue, mBits;
        float mRange, mUnsigned, mSymmetric;
    } cases[] = {
        {0, 8, 0.0f, 0.0f, -2.0f},  // 0: min, 0, -r
        {255, 8, 1.0f, 2.0f, 2.0f}, // all ones: max, limit, +r
        {0xFFFFFFFF, 32, 1.0f, 2.0f, 2.0f},
        {5, 0, 1.0f, 0.0f, 0.0f}, // width 0: max, 0 (outside 1..32), 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DequantizeRange(c.mValue, c.mBits, 0.0f, 1.0f), c.mRange) << c.mBits;
        EXPECT_EQ(DequantizeUnsigned(c.mValue, c.mBits, 2.0f), c.mUnsigned) << c.mBits;
        EXPECT_EQ(DequantizeSymmetric(c.mValue, c.mBits, 2.0f), c.mSymmetric) << c.mBits;
    }
    // 127 of 255 is the nearest below the middle and gives -1/255, so a component that must not
    // move needs width 0 rather than a middle value.
    EXPECT_NE(DequantizeSymmetric(127, 8, 1.0f), 0.0f); // an odd mask has no exact 0
}

TEST(CompressedTracksTest, TimeStreamBlocks) {
    // Relative width 0: 0, 1/30, 2/30 without a step bit.
    CompressedTimeStream frames;
    const Bytes frameBytes = EncodeFrameTimes(3);
    frames.SetBytes(frameBytes.data(), uint32_t(frameBytes.size()));
    float times[300];
    frames.GetTimes(times, 3);
    // The times are compared exactly, which works because FrameTime repeats the decoder's
    // additions.
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(times[k], FrameTime(k) + 0.000001f) << k; // GetTimes reports 1e-6 later
    EXPECT_EQ(FrameTime(0), 0.0f);

    // Absolute width 0: every key at -1/30.
    TimeStreamWriter still(1, 4, 0, 0);
    // An absolute block of width 0 adds nothing, so the time does not leave its start, one frame
    // before 0.
    still.Block(false, 0, 3);
    CompressedTimeStream repeated;
    const Bytes stillBytes = still.GetBytes();
    repeated.SetBytes(stillBytes.data(), uint32_t(stillBytes.size()));
    repeated.GetTimes(times, 3);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(times[k], -CompressedTimeStream::kFrameStep + 0.000001f) << k;

    // Run 0: 256 keys, then the next block (absolute, width 0) holds the time.
    TimeStreamWriter runs(1, 8, 0, 0);
    runs.Block(true, 0, 0);
    runs.Block(false, 0, 10);
    CompressedTimeStream long_;
    const Bytes runBytes = runs.GetBytes();
    long_.SetBytes(runBytes.data(), uint32_t(runBytes.size()));
    // 260 keys take the whole first block and 4 of the 10 keys of the second.
    EXPECT_TRUE(long_.Validate(260));
    long_.GetTimes(times, 260);
    EXPECT_EQ(times[255], FrameTime(255) + 0.000001f);
    // Key 256 opens the absolute block and does not go on with the frame step of the block before
    // it.
    EXPECT_EQ(times[256], times[255]);
    EXPECT_EQ(times[259], times[255]);
    // The two blocks hold 256 + 10 = 266 keys, so a 267th would need a third block for which there
    // are no bits.
    EXPECT_FALSE(long_.Validate(267)); // the second block's run ends the bits
}

TEST(CompressedTracksTest, TimeStreamSeek) {
    // The rows form one sequence over a single stream and cannot be reordered: t2 yields interval
    // 1 when reached from before and interval 2 when the stream already stands there. Outside the
    // keys both returned times are the same, so a caller must not divide by their difference
    // without checking.
    CompressedTimeStream times;
    const Bytes bytes = EncodeFrameTimes(4);
    times.SetBytes(bytes.data(), uint32_t(bytes.size()));
    const float t1 = FrameTime(1), t2 = FrameTime(2), t3 = FrameTime(3);
    const struct {
        float mTime;
        int32_t mIndex;
        float mT0, mT1;
        const char* mpWhat;
    } steps[] = {
        {-0.5f, 0, 0.0f, 0.0f, "before the first key"},
        {t2, 1, t1, t2, "on a key, arriving from before: the interval ending there"},
        {(t2 + t3) * 0.5f, 2, t2, t3, "inside"},
        {t2, 2, t2, t3, "on a key, standing on its interval: the interval starting there"},
        {t1 * 0.5f, 0, 0.0f, t1, "earlier: decoded again from key 0"},
        {5.0f, 3, t3, t3, "past the last key"},
        {t3, 3, t3, t3, "on the last key, standing past it"},
        {0.0f, 0, 0.0f, 0.0f, "back to the first key"},
    };
    for (const auto& step : steps) {
        // Preset to times the stream does not hold, so an output left unwritten is noticed.
        float t0 = -1.0f, t1Out = -1.0f;
        EXPECT_EQ(times.Seek(4, step.mTime, t0, t1Out), step.mIndex) << step.mpWhat;
        EXPECT_EQ(t0, step.mT0) << step.mpWhat;
        EXPECT_EQ(t1Out, step.mT1) << step.mpWhat;
    }
}

// ---- Evaluation --------------------------------------------------------------------------------

TEST(CompressedTracksTest, HandDecodedGoldenStream) {
    CompressedVector3Keys2 track;
    ASSERT_TRUE(Load(track, GoldenVectorTrack()));
    ASSERT_EQ(track.GetNumKeys(), 3);
    Vector3 keys[3];
    int32_t modes[3];
    float times[3];
    track.DecodeKeys(times, modes, keys);
    ExpectVector(keys[0], 1.0f, 0.0f, 1.0f, "key 0");
    ExpectVector(keys[1], 0.0f, 0.0f, 0.0f, "key 1");
    ExpectVector(keys[2], 1.0f / 3.0f, 0.0f, 1.0f, "key 2");
    // Key 1's x is exactly 0, being 1 - 1, so key 2's x is the decoded delta itself and can be
    // compared with ==.
    EXPECT_EQ(keys[2].x, DequantizeSymmetric(2, 2, 1.0f));
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(modes[k], eTangentKnot);
        // DecodeKeys gives the plain key times, without the 0.000001 that GetTimes adds.
        EXPECT_EQ(times[k], FrameTime(k));
    }
    ExpectVector(Eval(track, -1.0f).mValue, 1.0f, 0.0f, 1.0f, "before");
    // Halfway between (1, 0, 1) and (0, 0, 0).
    ExpectVector(Eval(track, FrameTime(1) * 0.5f).mValue, 0.5f, 0.0f, 0.5f, "halfway, knots");
    // Far past the end the last key holds and the contribution stays full; running out of keys
    // does not fade a track.
    ExpectVector(Eval(track, 9.0f).mValue, 1.0f / 3.0f, 0.0f, 1.0f, "after");
    EXPECT_EQ(Eval(track, 9.0f).mContribution, 1.0f);
}

TEST(CompressedTracksTest, TracksWithoutKeys) {
    CompressedQuaternionKeys2 rotations;
    CompressedVector3Keys2 positions;
    CompressedTransformKeys transforms;
    const auto q = Eval(rotations, 1.0f);
    // The value is the identity here, unlike the all-zero quaternion of an empty CompressedKeys
    // track; the contribution of 0 is what keeps it out of a mix.
    EXPECT_EQ(q.mValue, Quaternion::Identity);
    EXPECT_EQ(q.mContribution, 0.0f);
    EXPECT_EQ(Eval(positions, 1.0f).mValue, Vector3{});
    const auto t = Eval(transforms, 1.0f);
    EXPECT_EQ(t.mValue, AnimatedValueTraits<Transform>::Zero());
    EXPECT_EQ(t.mContribution, 0.0f);
    EXPECT_EQ(t.mRotationContribution, 0.0f);
    transforms.mFlags |= kAnimValueAdditive;
    ComputedValue<Transform> additive;
    // A preset that differs from the default, so the check below proves that the additive value
    // was written and not merely left alone.
    additive.mAdditiveValue.mTrans = Vector3{5.0f, 5.0f, 5.0f};
    const float one = 1.0f;
    transforms.ComputeValue(&additive, nullptr, &one, 0.0f);
    EXPECT_EQ(additive.mAdditiveValue, AnimatedValueTraits<Transform>::Default());
    // Empty streams (what the engine's writer emits) read as a track without keys.
    EXPECT_TRUE(positions.SetStreams(nullptr, 0, nullptr, 0));
    EXPECT_EQ(positions.GetNumKeys(), 0);
}

// The edge list over all three classes: one key, the ends, knots, steps, smooth ends.
template <class Track, class Encode, class Make, class Near>
void CheckEdgeCases(Encode encode, Make make, Near near) {
    using T = typename Track::Value;
    using Traits = AnimatedValueTraits<T>;
    // The callers supply how to encode, how to make key i and how to compare. Results are compared
    // with the decoded keys and not with these values, because encoding has already rounded them.
    const float times[3] = {0.0f, 1.0f, 2.0f};
    const T values[3] = {make(0), make(1), make(2)};
    {
        // A smooth key normally takes neighbours into its curve. With a single key there are none,
        // and the key's value must hold at all times.
        const int32_t modes[1] = {eTangentSmooth};
        Track one;
        ASSERT_TRUE(Load(one, encode(times, modes, values, 1)));
        T key;
        one.DecodeKeys(nullptr, nullptr, &key);
        for (float t : {-1.0f, 0.0f, 0.5f, 3.0f})
            EXPECT_TRUE(near(Eval(one, t).mValue, key)) << "one key at " << t;
    }
    const struct {
        int32_t mModes[3];
        const char* mpWhat;
    } cases[] = {
        {{eTangentKnot, eTangentKnot, eTangentKnot}, "knots"},
        {{eTangentStepped, eTangentStepped, eTangentStepped}, "stepped"},
        {{eTangentSmooth, eTangentSmooth, eTangentSmooth}, "smooth"},
        {{eTangentFlat, eTangentKnot, eTangentFlat}, "flat and knot"},
    };
    for (const auto& c : cases) {
        Track track;
        ASSERT_TRUE(Load(track, encode(times, c.mModes, values, 3))) << c.mpWhat;
        T k[3];
        int32_t modes[3];
        float kt[3];
        track.DecodeKeys(kt, modes, k);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(modes[i], c.mModes[i]) << c.mpWhat;
        // Besides testing the start, this leaves the track before its first key, so the next check
        // reaches the last key from before.
        EXPECT_TRUE(near(Eval(track, -1.0f).mValue, k[0])) << c.mpWhat;
        // Arriving from before, the interval that ends at the key is used with fraction 1. With a
        // stepped key 1 that interval would still show key 1.
        if (c.mModes[1] == eTangentKnot) { // on the last key, arriving from before
            EXPECT_TRUE(near(Eval(track, kt[2]).mValue, k[2])) << c.mpWhat;
        }
        // Past the last key the fraction is the time past it, capped at 1: a smooth last key
        // reaches its value a second after its time.
        if (c.mModes[2] != eTangentSmooth) {
            EXPECT_TRUE(near(Eval(track, kt[2] + 0.001f).mValue, k[2])) << c.mpWhat;
        }
        // A full second past the end the fraction reaches its cap, so a smooth last key has
        // arrived at its value as well.
        EXPECT_TRUE(near(Eval(track, kt[2] + 1.0f).mValue, k[2])) << c.mpWhat;
        EXPECT_TRUE(near(Eval(track, 7.0f).mValue, k[2])) << c.mpWhat;
        Track fresh; // the fraction from the decoded key times, as the track takes it
        ASSERT_TRUE(Load(fresh, encode(times, c.mModes, values, 3)));
        // Encoded times are not exactly 0 and 1, so dividing by the nominal second would put the
        // expected value slightly off.
        const float u = (0.25f - kt[0]) / (kt[1] - kt[0]);
        const T got = Eval(fresh, 0.25f).mValue;
        T want;
        // The expected curve is built apart from the track. For positions the flat case has keys
        // (0, 0, -1) and (1, 2, -1), so its phantom point, the blend at 2, is (2, 4, -1).
        if (c.mModes[0] == eTangentKnot)
            want = Traits::Blend(k[0], k[1], u);
        else if (c.mModes[0] == eTangentStepped)
            want = k[0];
        else if (c.mModes[0] == eTangentSmooth) // a smooth first key is its own P0
            want = Traits::Cubic(k[0], k[0], k[1], k[2], u);
        else // flat: P0 is key 1; key 1 a knot: P3 the phantom beyond it
            want = Traits::Cubic(k[1], k[0], k[1], Traits::Blend(k[0], k[1], 2.0f), u);
        EXPECT_TRUE(near(got, want)) << c.mpWhat;
        if (c.mModes[0] == eTangentSmooth) { // the last interval: P3 is the smooth last key itself
            // The time lies in the interval from key 1 to key 2, about three quarters of the way
            // along it.
            const T last = Eval(fresh, 1.75f).mValue;
            EXPECT_TRUE(near(last, Traits::Cubic(k[0], k[1], k[2], k[2], (1.75f - kt[1]) / (kt[2] - kt[1]))))
                << c.mpWhat;
        }
    }
    // A stepped key holds up to and including the next key's time, approached from before.
    const int32_t stepped[3] = {eTangentStepped, eTangentStepped, eTangentStepped};
    Track holds;
    // Frame times are used here because the decoder reaches them exactly, so FrameTime(1) falls on
    // the key and not just beside it.
    const EncodedKeyTrack frames = encode(nullptr, stepped, values, 3, true);
    ASSERT_TRUE(Load(holds, frames));
    T k[3];
    holds.DecodeKeys(nullptr, nullptr, k);
    // These three times must run in this order. Standing in interval 0, the track treats key 1's
    // time as the end of that interval; asked after the third time, it would start interval 1 and
    // return key 1.
    EXPECT_TRUE(near(Eval(holds, FrameTime(0) + 0.01f).mValue, k[0]));
    EXPECT_TRUE(near(Eval(holds, FrameTime(1)).mValue, k[0]));
    EXPECT_TRUE(near(Eval(holds, FrameTime(1) + 0.001f).mValue, k[1]));
}

bool NearQuaternion(const Quaternion& a, const Quaternion& b) {
    // Compares component by component, so q and -q count as different: a track must also keep the
    // sign of its keys.
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f &&
           std::fabs(a.w - b.w) < 1e-5f;
}
bool NearVector(const Vector3& a, const Vector3& b) {
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

// The order of parameters is z, then x, the reverse of SetEuler, which takes x first.
Quaternion RotationAbout(float z, float x) {
    Quaternion q;
    Quaternion::SetEuler(q, x, 0.0f, z);
    return q;
}

TEST(CompressedTracksTest, EdgeCasesOfAllThreeClasses) {
    // The default argument lets one encoder be called with four or five arguments. It works
    // because the lambda's own type is passed on; as a function pointer the default would be lost.
    CheckEdgeCases<CompressedQuaternionKeys2>(
        [](const float* t, const int32_t* m, const Quaternion* v, int32_t n, bool frames = false) {
            return EncodeQuaternionKeys(t, m, v, n, 16, frames);
        },
        [](int32_t i) { return RotationAbout(0.7f * float(i), 0.2f * float(i * i)); }, NearQuaternion);
    // The keys' y values are 0, 2 and 8: the uneven steps make the cubic differ from a straight
    // blend, so a mixed-up mode cannot pass. The constant z covers a component that does not move.
    CheckEdgeCases<CompressedVector3Keys2>(
        [](const float* t, const int32_t* m, const Vector3* v, int32_t n, bool frames = false) {
            return EncodeVector3Keys(t, m, v, n, 16, frames);
        },
        [](int32_t i) {
            return Vector3{float(i), 2.0f * float(i * i), -1.0f};
        },
        NearVector);
    // Rotation and position both change between keys, so a mistake in either half of the transform
    // fails the comparison.
    CheckEdgeCases<CompressedTransformKeys>(
        [](const float* t, const int32_t* m, const Transform* v, int32_t n, bool frames = false) {
            return EncodeTransformKeys(t, m, v, n, 16, frames);
        },
        [](int32_t i) {
            return Transform{RotationAbout(0.5f * float(i), 0.0f), Vector3{1.0f, float(i), 0.0f}};
        },
        [](const Transform& a, const Transform& b) {
            return NearQuaternion(a.mRot, b.mRot) && NearVector(a.mTrans, b.mTrans);
        });
}

// Position stream of 3 keys, first block (run 1) +1 on x at range 1.0, then a block of 2 whose
// widths are all 0.
EncodedKeyTrack ZeroWidthBlocks(bool relative) {
    KeyStreamHeader header;
    header.mKeyCount = 3;
    header.mWidthFieldWidths = {2, 2, 2};
    header.mRangeFieldWidth = 1;
    header.mRangeIndex = 5; // 1.0
    header.mRunBits = 2;
    KeyStreamWriter writer(header);
    // Absolute block of run 1 with the one-bit range field at 1, the whole limit. Field 3 in two
    // bits is the top of that range, so x becomes 1.
    writer.Block(false, {2, 0, 0}, 1, 1, 0.0f, 0);
    writer.Key({3, 0, 0});
    writer.Block(relative, {0, 0, 0}, 2, 0, 0.0f, 0);
    // With all widths 0 a key adds no bits, but the call still counts towards the block's run.
    writer.Key({});
    writer.Key({});
    return {writer.GetBytes(), EncodeFrameTimes(3)};
}

TEST(CompressedTracksTest, BlocksOfZeroWidths) {
    // A relative block adds to the previous delta, so a change of 0 repeats the step and x runs 1,
    // 2, 3. An absolute one states the delta itself, so 0 stops x at 1.
    for (bool relative : {false, true}) {
        CompressedVector3Keys2 track;
        ASSERT_TRUE(Load(track, ZeroWidthBlocks(relative)));
        Vector3 keys[3];
        track.DecodeKeys(nullptr, nullptr, keys);
        for (int32_t k = 0; k < 3; ++k)
            ExpectVector(keys[k], relative ? float(k + 1) : 1.0f, 0.0f, 0.0f, relative ? "relative" : "absolute");
    }
}

TEST(CompressedTracksTest, ARotationTooShortBecomesTheIdentity) {
    // Raw ranges: key 0 adds +1 to x at range 1 ((1, 0, 0, 1) normalised), key 1 takes x and w back
    // by exactly the normalised length: all four components are 0.
    const float half = 1.0f / std::sqrt(2.0f);
    KeyStreamHeader header;
    header.mKeyCount = 2;
    header.mWidthFieldWidths = {2, 2, 2, 2};
    // With this index each block carries its range as a float of its own, which makes it possible
    // to hit the normalised length exactly.
    header.mRangeIndex = 15;
    header.mRunBits = 2;
    KeyStreamWriter writer(header);
    writer.Block(false, {2, 0, 0, 0}, 1, 0, 1.0f, 0);
    writer.Key({3});
    writer.Block(false, {2, 0, 0, 2}, 1, 0, half, 0);
    // Field 0 in two bits is minus the range, so x and w each lose half. y and z have width 0 and
    // were 0 already.
    writer.Key({0, 0, 0, 0});
    CompressedQuaternionKeys2 track;
    ASSERT_TRUE(Load(track, {writer.GetBytes(), EncodeFrameTimes(2)}));
    Quaternion keys[2];
    track.DecodeKeys(nullptr, nullptr, keys);
    EXPECT_NEAR(keys[0].x, half, 1e-7);
    EXPECT_NEAR(keys[0].w, half, 1e-7);
    // A zero-length quaternion cannot be normalised without dividing by zero, so the decoder puts
    // the identity in its place.
    EXPECT_EQ(keys[1], (Quaternion{0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST(CompressedTracksTest, AdditiveTracksScaleByTheContribution) {
    const float times[2] = {0.0f, 1.0f};
    const int32_t modes[2] = {eTangentKnot, eTangentKnot};
    // Both keys are equal, so the time within the interval does not matter and the contribution
    // alone changes the result.
    const Transform values[2] = {{RotationAbout(1.2f, 0.0f), Vector3{2.0f, 4.0f, 0.0f}},
                                 {RotationAbout(1.2f, 0.0f), Vector3{2.0f, 4.0f, 0.0f}}};
    CompressedTransformKeys track;
    ASSERT_TRUE(Load(track, EncodeTransformKeys(times, modes, values, 2)));
    track.mFlags |= kAnimValueAdditive;
    Transform keys[2];
    track.DecodeKeys(nullptr, nullptr, keys);
    const Transform& key = keys[0];
    const auto full = Eval(track, 0.5f, 1.0f);
    EXPECT_TRUE(NearQuaternion(full.mAdditiveValue.mRot, key.mRot));
    EXPECT_TRUE(NearVector(full.mAdditiveValue.mTrans, key.mTrans));
    EXPECT_EQ(full.mContribution, 0.0f);
    const auto half = Eval(track, 0.5f, 0.5f);
    // Rotations are scaled by turning part of the way from the identity, 1.2 radians becoming 0.6,
    // while the position is simply halved to about (1, 2, 0).
    Quaternion halfway;
    Quaternion::Slerp(halfway, Quaternion::Identity, key.mRot, 0.5f);
    EXPECT_TRUE(NearQuaternion(half.mAdditiveValue.mRot, halfway));
    EXPECT_TRUE(NearVector(half.mAdditiveValue.mTrans, key.mTrans * 0.5f));
    EXPECT_EQ(half.mContribution, 0.0f);
    EXPECT_EQ(half.mRotationContribution, 0.0f);
    // An additive track writes mAdditiveValue and leaves mValue as the caller had it.
    EXPECT_EQ(half.mValue, ComputedValue<Transform>().mValue); // untouched
}

TEST(CompressedTracksTest, EarlierTimesMatchAFreshTrackAndCopiesContinue) {
    std::vector<float> times;
    std::vector<int32_t> modes;
    std::vector<Quaternion> values;
    for (int32_t k = 0; k < 90; ++k) {
        times.push_back(float(k) / 30.0f);
        // A smooth key takes in neighbours outside the interval, so going back has to restore
        // these too and not just the two keys around the time.
        modes.push_back(k % 3 == 0 ? eTangentSmooth : eTangentKnot);
        values.push_back(RotationAbout(0.05f * float(k), 0.03f * float(k)));
    }
    const EncodedKeyTrack encoded = EncodeQuaternionKeys(times.data(), modes.data(), values.data(), 90);
    CompressedQuaternionKeys2 played;
    ASSERT_TRUE(Load(played, encoded));
    // Two evaluations per key interval, which leaves the decoder close to the last key.
    for (float t = 0.0f; t < 3.0f; t += 1.0f / 60.0f)
        Eval(played, t);
    CompressedQuaternionKeys2 copy(played); // continues from where the source stands
    // Mixes steps back with steps forward, so the track both restarts from key 0 and goes on from
    // where it stands.
    for (float t : {2.5f, 1.0f, 0.02f, 1.5f, 2.99f, 0.0f}) {
        CompressedQuaternionKeys2 fresh;
        ASSERT_TRUE(Load(fresh, encoded));
        // Exact equality is expected: decoding again repeats the same additions from key 0, so no
        // rounding depends on the path taken. A drift would show here.
        EXPECT_EQ(Eval(played, t).mValue, Eval(fresh, t).mValue) << t;
        EXPECT_EQ(Eval(copy, t).mValue, Eval(fresh, t).mValue) << t;
    }
}

// ---- Files -------------------------------------------------------------------------------------

Bytes WriteFile(std::vector<AnimationValueInterfaceBase*> values) {
    RegisterTypesForTests();
    Animation animation;
    animation.mLength = 2.0f;
    // Callers give up the bare heap pointers they pass and do not delete them afterwards.
    for (AnimationValueInterfaceBase* value : values)
        animation.AddValue(value);
    return animation.WriteFileBytes();
}

EncodedKeyTrack SomeTransformKeys(int32_t count) {
    // Built with frame times, which is why no time array is passed to the encoder below.
    std::vector<int32_t> modes(size_t(count), eTangentKnot);
    std::vector<Transform> values;
    for (int32_t k = 0; k < count; ++k)
        values.push_back({RotationAbout(0.1f * float(k), 0.0f), Vector3{1.0f, 0.0f, 0.01f * float(k)}});
    return EncodeTransformKeys(nullptr, modes.data(), values.data(), count, 16, true);
}

TEST(CompressedTracksTest, FilesCarryTheTracksBehindCodedByteCounts) {
    RegisterTypesForTests();
    EXPECT_TRUE(Animation::IsStoredValueClass(GetTypeDescription<CompressedQuaternionKeys2>()));
    EXPECT_TRUE(Animation::IsStoredValueClass(GetTypeDescription<CompressedVector3Keys2>()));
    EXPECT_TRUE(Animation::IsStoredValueClass(GetTypeDescription<CompressedTransformKeys>()));
    // 254 is the longest stream with a one-byte count, 255 the shortest with three, and 700 needs
    // the high byte: 255, 188, 2.
    for (size_t size : {size_t(254), size_t(255), size_t(700)}) {
        EncodedKeyTrack streams = SomeTransformKeys(10);
        // Ensures that the resize below only adds bytes; a longer stream would be cut at size 254
        // and lose keys.
        ASSERT_LE(streams.mValues.size(), size_t(254));
        streams.mValues.resize(size, 0); // bytes behind the keys are never read
        // The kind goes into the top byte of the flags, and GetValueKind returns it again after
        // loading.
        std::unique_ptr<EncodedAnimationValue> value(
            MakeCompressedTransformValue(streams, Symbol("lower"), int32_t(eValueKindNodeTransform) << 24));
        const Bytes& body = value->GetBody();
        EXPECT_EQ(Bytes(body.begin(), body.begin() + (size < 255 ? 1 : 3)), CodedByteCount(uint32_t(size))) << size;
        const Bytes file = WriteFile({value.release()});
        ASSERT_FALSE(file.empty());
        Animation animation;
        ASSERT_TRUE(animation.ReadFileBytes(file.data(), file.size(), "wave.anm")) << size;
        ASSERT_EQ(animation.GetValueCount(), 1);
        // A checked cast, so a file that came back as some other value class fails here instead of
        // being misread.
        auto* track = dynamic_cast<CompressedTransformKeys*>(animation.GetValue(0));
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->mName, Symbol("lower"));
        EXPECT_EQ(track->GetValueKind(), eValueKindNodeTransform);
        EXPECT_TRUE(animation.IsInValueBlock(track));
        // The same keys without padding or file, giving the values that the loaded track must
        // reproduce.
        CompressedTransformKeys direct;
        ASSERT_TRUE(Load(direct, SomeTransformKeys(10)));
        for (float t : {0.0f, 0.51f, 1.3f})
            EXPECT_EQ(Eval(*track, t).mValue, Eval(direct, t).mValue) << size;
    }
}

TEST(CompressedTracksTest, WritingEmitsEmptyStreamsAndKeepsTheTrack) {
    const Bytes file = WriteFile({MakeCompressedTransformValue(SomeTransformKeys(20), Symbol("a"), 0)});
    Animation animation;
    ASSERT_TRUE(animation.ReadFileBytes(file.data(), file.size(), "a.anm"));
    auto* track = static_cast<CompressedTransformKeys*>(animation.GetValue(0));
    // Taken before writing, to show that the write changes neither the keys nor the result in
    // memory.
    const Transform before = Eval(*track, 0.3f).mValue;
    const Bytes rewritten = animation.WriteFileBytes();
    ASSERT_FALSE(rewritten.empty());
    // Writing drops the keys from the file only: the track in memory keeps its 20, so the loaded
    // animation stays usable after a save but the saved file cannot replace the original.
    EXPECT_EQ(track->GetNumKeys(), 20);
    EXPECT_EQ(Eval(*track, 0.3f).mValue, before);
    Animation again;
    ASSERT_TRUE(again.ReadFileBytes(rewritten.data(), rewritten.size(), "b.anm"));
    auto* empty = static_cast<CompressedTransformKeys*>(again.GetValue(0));
    EXPECT_EQ(empty->GetNumKeys(), 0);
    EXPECT_EQ(Eval(*empty, 0.3f).mContribution, 0.0f);
}

TEST(CompressedTracksTest, DamagedStreamsFailTheLoad) {
    const EncodedKeyTrack good = SomeTransformKeys(30);
    EncodedKeyTrack shortValues = good;
    // The header still announces 30 keys, so the bits run out partway through them.
    shortValues.mValues.resize(good.mValues.size() / 2);
    EncodedKeyTrack shortTimes = good;
    shortTimes.mTimes.resize(2); // the header and part of one block of a 30-key stream
    KeyStreamHeader wide;
    wide.mKeyCount = 2;
    // Six-bit width fields are needed to express a width of 40 at all.
    wide.mWidthFieldWidths = {6, 6, 6};
    wide.mRangeIndex = 15;
    KeyStreamWriter wideWriter(wide);
    wideWriter.Block(false, {40, 0, 0}, 2, 0, 1.0f, 0);
    wideWriter.Key({0});
    wideWriter.Key({0});
    Bytes wideValues = wideWriter.GetBytes();
    // Two keys of 40 bits take 10 bytes. The 16 added zeros cover them, so the load must fail on
    // the width and not for want of data.
    wideValues.resize(wideValues.size() + 16, 0);
    TimeStreamWriter wideTimes(6, 8, 0, 7);
    wideTimes.Block(false, 33, 2, 0, 1.0f);
    wideTimes.Step(0);
    wideTimes.Step(0);
    Bytes wideTimeBytes = wideTimes.GetBytes();
    // Padded for the same reason: two steps of 33 bits take 9 bytes, and the refusal should come
    // from the step width.
    wideTimeBytes.resize(wideTimeBytes.size() + 16, 0);
    // In the last case the coded count 255, 0x60, 0xEA means 0xEA60 = 60000 bytes, with three
    // bytes behind it.
    const struct {
        const char* mpWhat;
        AnimationValueInterfaceBase* mpValue;
    } cases[] = {
        {"value stream cut short", MakeCompressedTransformValue(shortValues, Symbol("a"), 0)},
        {"time stream cut short", MakeCompressedTransformValue(shortTimes, Symbol("a"), 0)},
        {"a key field of 40 bits", MakeCompressedVector3Value({wideValues, EncodeFrameTimes(2)}, Symbol("a"), 0)},
        {"a step of 33 bits",
         MakeCompressedVector3Value({ZeroWidthBlocks(false).mValues, wideTimeBytes}, Symbol("a"), 0)},
        {"a byte count past the data",
         new EncodedAnimationValue(GetTypeDescription<CompressedQuaternionKeys2>(), GetTypeDescription<Quaternion>(),
                                   Bytes{255, 0x60, 0xEA, 1, 2, 3}, 0)},
    };
    for (const auto& c : cases) {
        const Bytes file = WriteFile({c.mpValue});
        ASSERT_FALSE(file.empty()) << c.mpWhat;
        // Set up after the file is written, so messages from writing are not counted with those of
        // the load.
        ConsoleCapture capture;
        Animation animation;
        EXPECT_FALSE(animation.ReadFileBytes(file.data(), file.size(), "bad.anm")) << c.mpWhat;
        // A single bad track fails the whole animation; no half-loaded value stays behind.
        EXPECT_EQ(animation.GetValueCount(), 0) << c.mpWhat;
        // One message per failed load, and it has to name the file so that the asset can be found.
        ASSERT_EQ(capture.Count(), 1u) << c.mpWhat;
        EXPECT_NE(capture.Last().mText.find("bad.anm"), std::string::npos) << c.mpWhat;
    }
}

TEST(CompressedTracksTest, DescriptionsReplaceThePlaceholders) {
    RegisterTypesForTests();
    InstallCompressedTrackTypes();
    const struct {
        const char* mpName;
        TypeDescription* mpDescription;
    } classes[] = {
        {"CompressedQuaternionKeys2", GetTypeDescription<CompressedQuaternionKeys2>()},
        {"CompressedVector3Keys2", GetTypeDescription<CompressedVector3Keys2>()},
        {"CompressedTransformKeys", GetTypeDescription<CompressedTransformKeys>()},
    };
    for (const auto& c : classes) {
        EXPECT_STREQ(c.mpDescription->mpName, c.mpName);
        // Looking the class up by name must give the very same description object as the C++ type
        // does, not merely an equal one, since stored classes are found by name.
        EXPECT_EQ(GetExternalTypeDescription(c.mpName), c.mpDescription) << c.mpName;
        EXPECT_TRUE(c.mpDescription->IsDerivedFrom(GetTypeDescription<AnimationValueInterfaceBase>()));
        // Making and deleting through the description shows that it has a working constructor and
        // destructor for the class.
        void* object = c.mpDescription->New();
        ASSERT_NE(object, nullptr);
        c.mpDescription->Delete(object);
    }
}

} // namespace compressed_tracks_test

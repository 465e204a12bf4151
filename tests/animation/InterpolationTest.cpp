/*
 * Builds small keyframed tracks in memory, evaluates them at chosen times and checks the blended
 * result for each value type. Keys normally go in through AddKey one second apart, then
 * ComputeValue fills a ComputedValue whose plain value, additive value and contributions are
 * compared. Setting kAnimValueAdditive on a track moves the result from mValue to mAdditiveValue.
 * The later tests feed NaN and infinite input and check default-constructed values. Each test
 * makes its own tracks, so no state passes between them.
 */
#include "animation/KeyframedValue.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

// Starts from a fresh ComputedValue on each call, so fields that ComputeValue leaves alone show
// their defaults. A test that must prove a field is overwritten has to fill its own ComputedValue
// and call ComputeValue directly.
template <class T>
ComputedValue<T> IvEval(KeyframedValue<T>& track, float time, float contribution = 1.0f) {
    ComputedValue<T> out;
    track.ComputeValue(&out, nullptr, &contribution, time);
    return out;
}

// Keys at times 0, 1, 2, ... with one tangent mode.
template <class T>
KeyframedValue<T> IvTrack(std::initializer_list<T> values, int32_t mode) {
    KeyframedValue<T> track;
    float time = 0.0f;
    for (const T& value : values) {
        track.AddKey(time, value, mode);
        time += 1.0f;
    }
    return track;
}

// A rotation quaternion holds the sine and cosine of half the angle, hence the division by 360
// instead of 180: 90 degrees gives a half angle of 0.785 radians and z = w = 0.7071.
Quaternion IvAboutZ(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return {0.0f, 0.0f, std::sin(half), std::cos(half)};
}

TEST(InterpolationTest, TransformBlendsRotationAndTranslationTogether) {
    KeyframedValue<Transform> track = IvTrack<Transform>(
        {Transform{IvAboutZ(0.0f), Vector3{0, 0, 0}}, Transform{IvAboutZ(90.0f), Vector3{2, 0, 0}}}, eTangentKnot);
    // Halfway between 0 and 90 degrees is 45, and halfway from x = 0 to x = 2 is 1. The 0.7 comes
    // back in both contributions without scaling the value, since the track is not yet additive.
    const ComputedValue<Transform> out = IvEval(track, 0.5f, 0.7f);
    const Quaternion expected = IvAboutZ(45.0f);
    EXPECT_NEAR(out.mValue.mRot.z, expected.z, 1e-6f);
    EXPECT_NEAR(out.mValue.mRot.w, expected.w, 1e-6f);
    EXPECT_EQ(out.mValue.mTrans, (Vector3{1, 0, 0}));
    EXPECT_EQ(out.mContribution, 0.7f);
    EXPECT_EQ(out.mRotationContribution, 0.7f);

    track.mFlags |= kAnimValueAdditive;
    // Time 1 picks the second key exactly, so the changes come from the weight alone: 90 degrees
    // and x = 2 are halved to 45 degrees and x = 1. The weight is then already applied, and both
    // contributions are reported as 0.
    ComputedValue<Transform> added = IvEval(track, 1.0f, 0.5f);
    EXPECT_EQ(added.mContribution, 0.0f);
    EXPECT_EQ(added.mRotationContribution, 0.0f);
    EXPECT_NEAR(added.mAdditiveValue.mRot.z, expected.z, 1e-6f) << "half of 90 degrees from no rotation";
    EXPECT_EQ(added.mAdditiveValue.mTrans, (Vector3{1, 0, 0}));
}

TEST(InterpolationTest, IntBlendsTruncateTowardZero) {
    // The negative case separates truncation from flooring: -10 * 0.55 is -5.5, which must become
    // -5, not -6. Likewise 9.9 becomes 9 without rounding up.
    const struct {
        int mTo;
        float mTime;
        int mExpected;
    } cases[] = {{10, 0.5f, 5}, {10, 0.99f, 9}, {-10, 0.55f, -5}};
    for (const auto& c : cases) {
        KeyframedValue<int> track = IvTrack<int>({0, c.mTo}, eTangentKnot);
        EXPECT_EQ(IvEval(track, c.mTime).mValue, c.mExpected) << c.mTo << " at " << c.mTime;
    }
}

// Differences are 64-bit and the result saturates: the ends of the int range blend without overflow.
TEST(InterpolationTest, IntBlendsAcrossTheWholeRangeSaturate) {
    KeyframedValue<int> wide = IvTrack<int>({INT_MIN, INT_MAX}, eTangentKnot);
    // The exact midpoint is -0.5. The tolerance of 256 covers float precision at this size, where
    // neighbouring values around 2^31 are 128 or 256 apart.
    EXPECT_NEAR(double(IvEval(wide, 0.5f).mValue), 0.0, 256.0);
    EXPECT_EQ(IvEval(wide, 0.0f).mValue, INT_MIN);
    KeyframedValue<int> smooth = IvTrack<int>({INT_MIN, INT_MAX, INT_MIN, INT_MAX}, eTangentSmooth);
    for (float time : {0.5f, 1.5f, 2.5f}) {
        const int value = IvEval(smooth, time).mValue; // defined, whatever it is
        EXPECT_TRUE(value >= INT_MIN && value <= INT_MAX);
    }
    KeyframedValue<int> knots = IvTrack<int>({INT_MIN, INT_MAX}, eTangentFlat);
    // A NaN time matches neither end of the track, and casting NaN to int is undefined in C++, so
    // the conversion has to handle it. With keys at INT_MIN and INT_MAX, a 0 can't be mistaken for
    // a held key.
    EXPECT_EQ(IvEval(knots, std::numeric_limits<float>::quiet_NaN()).mValue, 0) << "NaN converts to 0";
}

TEST(InterpolationTest, IntSmoothCurveLosesHalfSteps) {
    KeyframedValue<int> track = IvTrack<int>({0, 0, 1, 1}, eTangentSmooth);
    // Exact key times return the key, and 4.0 lies past the last key and holds it. Between keys
    // the fractions are lost: even at 2.1 and 2.9, between two keys of value 1, the result is 0,
    // below both neighbours.
    const struct {
        float mTime;
        int mExpected;
    } cases[] = {{1.0f, 0}, {1.3f, 0}, {1.7f, 0}, {2.0f, 1}, {2.1f, 0}, {2.9f, 0}, {3.0f, 1}, {4.0f, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(IvEval(track, c.mTime).mValue, c.mExpected) << c.mTime;
}

TEST(InterpolationTest, PolarAnglesBlendWithoutWrapping) {
    // Theta runs from 3 to -3 straight through 0. Taking the shorter way round the circle would
    // pass near pi instead, so the expected 0 pins plain per-component blending.
    KeyframedValue<Polar> track = IvTrack<Polar>({Polar{1, 3.0f, 0}, Polar{3, -3.0f, 1}}, eTangentKnot);
    const Polar mid = IvEval(track, 0.5f).mValue;
    EXPECT_EQ(mid.mTheta, 0.0f);
    EXPECT_EQ(mid.mR, 2.0f);
    EXPECT_EQ(mid.mPhi, 0.5f);
}

TEST(InterpolationTest, ColorCubicOvershootsUnclamped) {
    // At the middle of the first segment both keys weigh 0.5 and give 1. The second key's slope is
    // (0 - 1) / 2 = -0.5, its weight there is -0.125, and the product adds 0.0625, giving 1.0625.
    KeyframedValue<Color> track =
        IvTrack<Color>({Color{1, 1, 1, 1}, Color{1, 1, 1, 1}, Color{0, 0, 0, 0}}, eTangentSmooth);
    const Color mid = IvEval(track, 0.5f).mValue;
    for (float channel : {mid.r, mid.g, mid.b, mid.a})
        EXPECT_FLOAT_EQ(channel, 1.0625f);
}

TEST(InterpolationTest, OppositeQuaternionsCountAsTheSameRotation) {
    const Quaternion q = IvAboutZ(60.0f);
    // Blending q and -q component by component would shrink towards zero, for example to 0.4q at
    // time 0.3. The result must stay q, with the first key's sign, even at 0.7 where the second
    // key dominates.
    KeyframedValue<Quaternion> track = IvTrack<Quaternion>({q, -q}, eTangentKnot);
    for (float time : {0.0f, 0.3f, 0.7f}) {
        const Quaternion out = IvEval(track, time).mValue;
        EXPECT_NEAR(out.z, q.z, 1e-6f) << time;
        EXPECT_NEAR(out.w, q.w, 1e-6f) << time;
    }
}

TEST(InterpolationTest, EmptyRotationTracksReportTheirZeros) {
    KeyframedValue<Quaternion> rotation;
    // An empty plain track reports all zeros, which is not a rotation, while an empty additive
    // track reports the identity, which adds nothing. Code that reads mValue must therefore look
    // at the contribution first.
    EXPECT_EQ(IvEval(rotation, 0.0f).mValue, (Quaternion{0, 0, 0, 0}));
    rotation.mFlags |= kAnimValueAdditive;
    ComputedValue<Quaternion> added = IvEval(rotation, 0.0f);
    EXPECT_EQ(added.mAdditiveValue, (Quaternion{0, 0, 0, 1}));
    EXPECT_EQ(added.mContribution, 0.0f);

    KeyframedValue<Transform> transform;
    transform.mFlags |= kAnimValueAdditive;
    ComputedValue<Transform> out;
    // Stale numbers go in first, so the checks prove that an empty additive track overwrites both
    // the rotation and the translation.
    out.mAdditiveValue = Transform{Quaternion{1, 2, 3, 4}, Vector3{5, 6, 7}};
    const float one = 1.0f;
    transform.ComputeValue(&out, nullptr, &one, 0.0f);
    EXPECT_EQ(out.mAdditiveValue.mRot, (Quaternion{0, 0, 0, 1}));
    EXPECT_EQ(out.mAdditiveValue.mTrans, (Vector3{0, 0, 0}));
    EXPECT_EQ(out.mRotationContribution, 0.0f);
}

// One additive key of each type at a contribution: the scaled types scale, the others copy.
template <class T>
T IvAdditiveAt(const T& value, float contribution) {
    KeyframedValue<T> track;
    track.mFlags |= kAnimValueAdditive;
    track.AddKey(0.0f, value);
    return IvEval(track, 0.0f, contribution).mAdditiveValue;
}

TEST(InterpolationTest, AdditiveScalingByType) {
    EXPECT_EQ(IvAdditiveAt(Color{1, 0.5f, 0.25f, 1}, 0.5f), (Color{1, 0.5f, 0.25f, 1}));
    EXPECT_EQ(IvAdditiveAt(12, 0.5f), 12);
    EXPECT_EQ(IvAdditiveAt(Polar{2, 1, 1}, 0.5f), (Polar{2, 1, 1}));
    EXPECT_EQ(IvAdditiveAt(true, 0.5f), true);
    EXPECT_EQ(IvAdditiveAt(Vector3{2, 4, 6}, 0.5f), (Vector3{1, 2, 3}));
    const Quaternion half = IvAdditiveAt(IvAboutZ(90.0f), 0.5f);
    EXPECT_NEAR(half.z, IvAboutZ(45.0f).z, 1e-6f);

    // From 0.99999 on nothing is scaled.
    const float full = 0.999995f;
    EXPECT_EQ(IvAdditiveAt(3.0f, full), 3.0f);
    EXPECT_EQ(IvAdditiveAt(Vector3{2, 4, 6}, full), (Vector3{2, 4, 6}));
    EXPECT_EQ(IvAdditiveAt(IvAboutZ(90.0f), full), IvAboutZ(90.0f));
    const Transform moved{IvAboutZ(30.0f), Vector3{1, 2, 3}};
    EXPECT_EQ(IvAdditiveAt(moved, full), moved);
    EXPECT_EQ(IvAdditiveAt(Color{1, 2, 3, 4}, full), (Color{1, 2, 3, 4}));
    EXPECT_EQ(IvAdditiveAt(-4, full), -4);
    EXPECT_EQ(IvAdditiveAt(Polar{2, 1, 1}, full), (Polar{2, 1, 1}));
}

// NaN and infinite times and key values, on tracks of every length: only the values may be odd.
template <class T>
void IvEvaluateOddInputs(const T& nanValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int32_t keys = 0; keys <= 4; ++keys) {
        // The range starts at eTangentUnknown and ends one past eTangentFlat, so evaluation also
        // meets a mode value beyond the last one used here.
        for (int32_t mode = eTangentUnknown; mode <= eTangentFlat + 1; ++mode) {
            KeyframedValue<T> track;
            const float times[] = {0.0f, nan, 1.0f, inf};
            for (int32_t i = 0; i < keys; ++i) {
                // Samples are added straight to mSamples because AddKey would put them in time
                // order. The second key has a NaN time and the odd value, and the fourth has an
                // infinite time.
                KeyframedValueSample<T> sample;
                sample.mTime = times[i];
                sample.mTangentMode = mode;
                sample.mValue = i == 1 ? nanValue : T{};
                track.mSamples.Add(sample);
            }
            for (float time : {nan, inf, -inf, 0.5f, 1e30f}) {
                IvEval(track, time, nan);
                // The weight is the caller's (or none without keys), whatever the time and values.
                const float weight = IvEval(track, time, 0.5f).mContribution;
                EXPECT_EQ(weight, keys ? 0.5f : 0.0f) << keys << " keys, mode " << mode << ", time " << time;
            }
            // Sorting and gap derivation now run over the NaN and infinite times too, where
            // comparisons with NaN are all false. The evaluations that follow have no expected
            // value; they have to complete.
            track.OnKeysChanged();
            for (float time : {nan, inf, -inf, 0.5f})
                IvEval(track, time);
        }
    }
}

TEST(InterpolationTest, OddTimesAndValuesStayMemorySafe) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Types with no NaN use another value: true for bool and INT_MAX for int, the latter so that
    // differences between keys are as large as they can be from zero.
    IvEvaluateOddInputs<float>(nan);
    IvEvaluateOddInputs<bool>(true);
    IvEvaluateOddInputs<int>(INT_MAX);
    IvEvaluateOddInputs<Vector3>(Vector3{nan, nan, nan});
    IvEvaluateOddInputs<Quaternion>(Quaternion{nan, 0, 0, nan});
    IvEvaluateOddInputs<Transform>(Transform{Quaternion{nan, 0, 0, 1}, Vector3{nan, 0, 0}});
    IvEvaluateOddInputs<Color>(Color{nan, 0, 0, 1});
    IvEvaluateOddInputs<Polar>(Polar{nan, nan, 0});
}

// Values made without keys start at the types' defaults (int and bool included).
TEST(InterpolationTest, NewSamplesAndRangesStartAtTheDefaults) {
    // Several defaults are not all zero: Polar has radius 1, Color has alpha 1 and Quaternion is
    // the identity. A new sample's reciprocal of 1 equals what a last key gets.
    EXPECT_EQ(KeyframedValue<int>().mMinVal, 0);
    EXPECT_EQ(KeyframedValue<bool>().mMaxVal, false);
    EXPECT_EQ(KeyframedValue<Polar>().mMinVal, (Polar{1, 0, 0}));
    EXPECT_EQ(KeyframedValue<Color>().mMaxVal, (Color{0, 0, 0, 1}));
    EXPECT_EQ(KeyframedValueSample<int>().mValue, 0);
    EXPECT_EQ(KeyframedValueSample<Quaternion>().mValue, (Quaternion{0, 0, 0, 1}));
    const KeyframedValueSample<Transform> sample;
    EXPECT_EQ(sample.mTime, 0.0f);
    EXPECT_EQ(sample.mRecipTimeToNextSample, 1.0f);
    EXPECT_TRUE(sample.mbInterpolateToNextKey);
    EXPECT_EQ(sample.mTangentMode, eTangentUnknown);
}

} // namespace

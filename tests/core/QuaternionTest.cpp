/*
 * Checks quaternion construction, Euler conversion, interpolation and 32-bit packing. Most tests
 * build the expected rotation independently from an axis and an angle, or turn the unit axes and
 * compare where they land. Since q and -q are the same rotation, comparisons of components are
 * kept for cases where the sign is known. Random inputs come from fixed seeds, so a failure can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "MathTestUtil.h"
#include "core/Quaternion.h"

namespace {
constexpr float kPi = 3.14159265f;

// Uses half the angle, as a unit quaternion requires: a quarter turn about Y gives (0, 0.7071, 0,
// 0.7071). The axis is passed by value, so normalising it leaves the caller's vector alone. It
// must not be zero.
Quaternion AxisAngle(Vector3 axis, float angle) {
    axis.Normalize();
    const float s = std::sin(angle / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}

Quaternion Euler(float ax, float ay, float az) {
    Quaternion q;
    Quaternion::SetEuler(q, ax, ay, az);
    return q;
}
} // namespace

TEST(QuaternionTest, NewIsIdentityAndDegenerateNormalisesToIdentity) {
    EXPECT_EQ(Quaternion{}, Quaternion::Identity);
    EXPECT_EQ(Quaternion::Identity, (Quaternion{0, 0, 0, 1}));
    // Its length is about 1.7e-11, too short to give a direction, so the result is the identity
    // and not a scaled-up remainder.
    Quaternion tiny{1e-11f, -1e-11f, 0, 1e-11f};
    tiny.Normalize();
    EXPECT_EQ(tiny, Quaternion::Identity);
    Quaternion q{0, 0, 3, 4};
    q.Normalize();
    EXPECT_TRUE(QuatNear(q, {0, 0, 0.6f, 0.8f}, 1e-6f));
}

TEST(QuaternionTest, SetEulerTurnsXThenYThenZ) {
    EXPECT_TRUE(VectorNear(Vector3::Rotate(Vector3::UnitZ, Euler(0, kPi / 2, 0)), Vector3::UnitX, 1e-6f));
    // Rz·Ry·Rx about fixed axes.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    for (int i = 0; i < 20; ++i) {
        const float ax = angle(rng), ay = angle(rng), az = angle(rng);
        // The rightmost factor turns first, so X is applied before Y and Y before Z.
        const Quaternion expected =
            AxisAngle(Vector3::UnitZ, az) * AxisAngle(Vector3::UnitY, ay) * AxisAngle(Vector3::UnitX, ax);
        EXPECT_TRUE(SameRotation(Euler(ax, ay, az), expected, 1e-5f)) << ax << " " << ay << " " << az;
    }
}

TEST(QuaternionTest, GetEulerReadsRyRzRx) {
    std::mt19937 rng(11);
    // The middle angle az comes from an arcsine, so it can only be recovered within a quarter
    // turn. At 1.2 radians x·y + z·w is about 0.466, still below the 0.499 where the singular
    // branch begins.
    std::uniform_real_distribution<float> angle(-1.2f, 1.2f);
    for (int i = 0; i < 20; ++i) {
        const float ax = angle(rng), ay = angle(rng), az = angle(rng);
        const Quaternion q =
            AxisAngle(Vector3::UnitY, ay) * AxisAngle(Vector3::UnitZ, az) * AxisAngle(Vector3::UnitX, ax);
        float rx, ry, rz;
        Quaternion::GetEuler(q, rx, ry, rz);
        EXPECT_NEAR(rx, ax, 1e-4f);
        EXPECT_NEAR(ry, ay, 1e-4f);
        EXPECT_NEAR(rz, az, 1e-4f);
    }
    // A SetEuler round trip holds when ay or az is 0.
    float rx, ry, rz;
    // SetEuler builds Rz·Ry·Rx while GetEuler reads Ry·Rz·Rx. With ay at 0 both products shrink to
    // Rz·Rx, so the angles come back unchanged. With ay and az both nonzero they generally do not.
    Quaternion::GetEuler(Euler(0.4f, 0.0f, -0.9f), rx, ry, rz);
    EXPECT_NEAR(rx, 0.4f, 1e-5f);
    EXPECT_NEAR(ry, 0.0f, 1e-5f);
    EXPECT_NEAR(rz, -0.9f, 1e-5f);
}

TEST(QuaternionTest, GetEulerSingularBranches) {
    // test = x·y + z·w; 0.499 exactly is still the general branch.
    struct Case {
        Quaternion q;
        bool singular;
        float az;
    } cases[] = {
        {{0.499f, 1, 0, 0}, false, std::asin(2 * 0.499f)},
        {{0.4991f, 1, 0, 0}, true, 1.5707964f},
        {{-0.499f, 1, 0, 0}, false, std::asin(-2 * 0.499f)},
        {{-0.4991f, 1, 0, 0}, true, -1.5707964f},
    };
    // With y = 1 and z = w = 0 the tested sum is simply x, so each case sits just on or just past
    // the limit. These quaternions are not of unit length.
    for (const Case& c : cases) {
        // Starting at 7 exposes an output that GetEuler fails to write.
        float ax = 7, ay = 7, az = 7;
        Quaternion::GetEuler(c.q, ax, ay, az);
        EXPECT_FLOAT_EQ(az, c.az) << c.q.x;
        if (c.singular) {
            EXPECT_EQ(ax, 0.0f);
            // The whole turn about the vertical goes into ay and ax becomes 0. For x = 0.4991 and
            // w = 0 this is 2 · atan2(0.4991, 0) = pi, and the negative case gives pi as well.
            EXPECT_FLOAT_EQ(ay, (c.az > 0 ? 2.0f : -2.0f) * std::atan2(c.q.x, c.q.w));
        }
    }
}

TEST(QuaternionTest, SetDirection) {
    Quaternion q{0.1f, 0.2f, 0.3f, 0.4f};
    Quaternion::SetDirection(q, {0, 0, 2});
    EXPECT_EQ(q, (Quaternion{0.1f, 0.2f, 0.3f, 0.4f})); // not a unit direction

    // All are unit vectors, for instance 0.48² + 0.6² + 0.64² = 1, as SetDirection ignores others.
    // The last points straight up. Only the direction of the turned Z axis is checked, not the
    // roll about it.
    const Vector3 dirs[] = {{0, 0, 1}, {1, 0, 0}, {0.6f, 0.0f, -0.8f}, {0.48f, 0.6f, 0.64f}, {0, 1, 0}};
    for (const Vector3& d : dirs) {
        Quaternion::SetDirection(q, d);
        EXPECT_TRUE(VectorNear(Vector3::Rotate(Vector3::UnitZ, q), d, 1e-5f)) << d.x << "," << d.y << "," << d.z;
    }
}

TEST(QuaternionTest, SlerpTakesShorterArc) {
    const Quaternion a = AxisAngle(Vector3::UnitY, 0.0f);
    const Quaternion b = AxisAngle(Vector3::UnitY, kPi / 2);
    Quaternion r;
    Quaternion::Slerp(r, a, b, 0.5f);
    EXPECT_TRUE(QuatNear(r, AxisAngle(Vector3::UnitY, kPi / 4), 1e-6f));
    // This form takes the result as its third argument, while Quaternion::Slerp takes it first.
    QuaternionSlerp(a, -b, r, 0.25f); // the negated end is the same rotation
    EXPECT_TRUE(QuatNear(r, AxisAngle(Vector3::UnitY, kPi / 8), 1e-6f));
    Quaternion::Slerp(r, a, b, 2.0f); // t is not clamped
    EXPECT_TRUE(QuatNear(r, AxisAngle(Vector3::UnitY, kPi), 1e-6f));
}

TEST(QuaternionTest, SlerpOfOppositesAndNearlyEqualBlendsLinearly) {
    const Quaternion q = Normalized(Quaternion{0.2f, -0.4f, 0.5f, 0.7f});
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f, 1.7f}) {
        Quaternion r;
        // The dot product is -1, so one end is negated and both ends become q. The weights 1 - t
        // and t add up to 1, so every t gives q, even 1.7.
        Quaternion::Slerp(r, q, -q, t);
        EXPECT_TRUE(QuatNear(r, q, 1e-6f)) << t;
    }
    // Dot product 0.9999995: linear blend, not normalised.
    const Quaternion a{0, 0, 0, 1};
    const Quaternion b{0.001f, 0, 0, 0.9999995f};
    // Makes sure the pair really falls under the linear blend's limit. Otherwise the exact
    // comparison below would test the wrong branch.
    ASSERT_LT(1.0 - Dot(a, b), 1e-6);
    Quaternion r;
    Quaternion::Slerp(r, a, b, 0.5f);
    EXPECT_EQ(r, (Quaternion{0.5f * 0.001f, 0, 0, 0.5f + 0.5f * 0.9999995f}));
}

// Orthogonal rotations and the ends of the arc take shortcuts; each result is the arc formula's to
// the bit, signed zeros included.
TEST(QuaternionTest, SlerpShortcutsGiveTheArcFormulaBitForBit) {
    // Plain reference without shortcuts. It negates b when the dot product is negative and blends
    // linearly when the ends nearly coincide. Its order of operations matters, since the results
    // are compared bit for bit.
    const auto formula = [](const Quaternion& a, Quaternion b, float t) {
        float d = Dot(a, b);
        if (d < 0.0f) {
            d = -d;
            b = -b;
        }
        float wa = 1.0f - t, wb = t;
        if (1.0 - double(d) > double(1e-6f)) {
            const float theta = std::acos(d);
            const float inv = 1.0f / std::sin(theta);
            wa = std::sin((1.0f - t) * theta) * inv;
            wb = std::sin(t * theta) * inv;
        }
        return Quaternion{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
    };
    const Quaternion zero{0.0f, 0.0f, 0.0f, 0.0f};
    const Quaternion negativeZeros{-0.0f, 0.0f, -0.0f, 1.0f};
    const Quaternion turned = AxisAngle(Vector3::UnitY, 1.1f);
    const Quaternion across{1.0f, 0.0f, 0.0f, 0.0f}; // orthogonal to the identity
    struct Case {
        Quaternion a, b;
        float t;
    };
    // The zero quaternion has dot product 0 with anything, so it counts as orthogonal. From the
    // identity to across at t = 0.25 the weights are sin(67.5°) and sin(22.5°), giving (0.3827, 0,
    // 0, 0.9239). With negativeZeros and zero, t = 0 gives x = +0 while t = -0 gives x = -0, so a
    // shortcut may not treat the two alike.
    const Case cases[] = {
        {turned, zero, 0.0f},          {turned, zero, -0.0f},          {negativeZeros, zero, 0.0f},
        {negativeZeros, zero, -0.0f},  {negativeZeros, across, -0.0f}, {turned, zero, 0.5f},
        {Quaternion(), across, 0.0f},  {Quaternion(), across, 1.0f},   {Quaternion(), across, 0.25f},
        {Quaternion(), -across, 0.0f}, {turned, Quaternion(), 0.0f},   {turned, Quaternion(), 1.0f},
        {turned, Quaternion(), -0.0f}, {turned, Quaternion(), 0.3f},   {turned, zero, std::nanf("")},
    };
    for (const Case& c : cases) {
        Quaternion r;
        Quaternion::Slerp(r, c.a, c.b, c.t);
        const Quaternion expected = formula(c.a, c.b, c.t);
        // Compares bytes because == takes 0 and -0 as equal and never finds a NaN equal to itself.
        EXPECT_EQ(std::memcmp(&r, &expected, sizeof(r)), 0)
            << c.t << " " << r.x << "," << r.y << "," << r.z << "," << r.w;
    }
}

TEST(QuaternionTest, CubicInterpolateClampsAndHitsInnerKeys) {
    std::mt19937 rng(3);
    const Quaternion q0 = RandomUnitQuaternion(rng), q1 = RandomUnitQuaternion(rng);
    const Quaternion q2 = RandomUnitQuaternion(rng), q3 = RandomUnitQuaternion(rng);
    EXPECT_TRUE(SameRotation(QuaternionCubicInterpolate(q0, q1, q2, q3, 0), q1, 1e-5f));
    EXPECT_TRUE(SameRotation(QuaternionCubicInterpolate(q0, q1, q2, q3, 1), q2, 1e-5f));
    // Exact equality is fair here, as a clamped t runs the same calculation as the end value.
    EXPECT_EQ(QuaternionCubicInterpolate(q0, q1, q2, q3, -0.5f), QuaternionCubicInterpolate(q0, q1, q2, q3, 0));
    EXPECT_EQ(QuaternionCubicInterpolate(q0, q1, q2, q3, 3.0f), QuaternionCubicInterpolate(q0, q1, q2, q3, 1));
    const Quaternion mid = QuaternionCubicInterpolate(q0, q1, q2, q3, 0.5f);
    EXPECT_NEAR(Dot(mid, mid), 1.0f, 1e-5f);
}

TEST(QuaternionTest, CubicInterpolateOnEvenlySpacedKeysFollowsTheArc) {
    // Keys at 0, 30, 60, 90 degrees about one axis: the curve between q1 and q2 is the arc itself.
    const Vector3 axis{1, 2, -1};
    const float step = kPi / 6;
    const Quaternion q0 = AxisAngle(axis, 0), q1 = AxisAngle(axis, step);
    const Quaternion q2 = AxisAngle(axis, 2 * step), q3 = AxisAngle(axis, 3 * step);
    // The segment starts at q1, so t = 0.5 stands for 1.5 steps, or 45 degrees.
    for (float t : {0.25f, 0.5f, 0.75f})
        EXPECT_TRUE(SameRotation(QuaternionCubicInterpolate(q0, q1, q2, q3, t), AxisAngle(axis, (1 + t) * step), 2e-3f))
            << t;
    // Keys given with mixed signs describe the same curve.
    EXPECT_TRUE(SameRotation(QuaternionCubicInterpolate(-q0, q1, -q2, q3, 0.5f), AxisAngle(axis, 1.5f * step), 2e-3f));
}

TEST(QuaternionTest, Pack32IdentityAndTrivialCodes) {
    // The code holds an 18-bit axis index, 11 bits of m and 3 sign bits. 260100 is 510 · 510, the
    // index for u = 0 and v = 0. With m at 0 the index has no effect on the rotation.
    const uint32_t identityCode = 260100u << 14;
    Quaternion id = Quaternion::Identity;
    EXPECT_EQ(Quaternion::Pack32(id), identityCode);
    Quaternion negated{0, 0, 0, -1};
    EXPECT_EQ(Quaternion::Pack32(negated), identityCode);
    EXPECT_EQ(negated, (Quaternion{0, 0, 0, -1})); // keeps its sign
    Quaternion degenerate{0, 0, 0, 0};
    EXPECT_EQ(Quaternion::Pack32(degenerate), identityCode);

    // Every code with m = 0 is the identity, whatever the sign bits and index.
    for (uint32_t code : {0u, 7u, identityCode, 0xFFFFC007u, 0x12340005u})
        EXPECT_EQ(Quaternion::Unpack32(code), Quaternion::Identity) << code;
}

TEST(QuaternionTest, Pack32NormalisesItsArgument) {
    Quaternion q{0, 0, -3, -4};
    // Pack32 writes the normalised value back into its argument. The length is 5, and the signs
    // stay as they were.
    Quaternion::Pack32(q);
    EXPECT_TRUE(QuatNear(q, {0, 0, -0.6f, -0.8f}, 1e-6f));
}

TEST(QuaternionTest, Pack32FieldLayout) {
    // Vector part (0.48, -0.36, -0.5), w = sqrt(0.39) = 0.6245.
    Quaternion q{0.48f, -0.36f, -0.5f, std::sqrt(0.39f)};
    const uint32_t code = Quaternion::Pack32(q);
    // 6 is binary 110: bit 0 belongs to x, bit 1 to y and bit 2 to z.
    EXPECT_EQ(code & 7u, 6u);               // y and z negative
    EXPECT_EQ((code >> 3) & 0x7FFu, 1254u); // trunc(sqrt(1 - 0.6245) * 2047)
    // theta = atan(0.36/0.48) = 36.87 deg -> u = 208; phi = asin(0.5/0.781) = 39.81 deg
    // -> v = trunc(39.81/90 * (1020 - 416)) = 267.
    EXPECT_EQ(code >> 14, 302u * 302u + 267u);
}

TEST(QuaternionTest, Pack32RoundTripKeepsTheRotation) {
    std::mt19937 rng(5);
    for (int i = 0; i < 500; ++i) {
        Quaternion q = RandomUnitQuaternion(rng);
        // The axis is kept to 0.18 degrees where its x part dominates y; towards the y-z plane the
        // elevation has fewer steps (none at all on it).
        if (std::fabs(q.y) > std::fabs(q.x))
            std::swap(q.x, q.y);
        // Pack32 changes its argument, so a copy keeps q intact for the comparison.
        Quaternion packed = q;
        const Quaternion back = Quaternion::Unpack32(Quaternion::Pack32(packed));
        for (const Vector3& v : {Vector3::UnitX, Vector3::UnitY, Vector3::UnitZ})
            EXPECT_TRUE(VectorNear(Vector3::Rotate(v, back), Vector3::Rotate(v, q), 0.01f)) << i;
        EXPECT_NEAR(Dot(back, back), 1.0f, 1e-3f) << i;
    }
}

TEST(QuaternionTest, Unpack32OfAnyCodeIsFinite) {
    // Sweep all m values and a spread of indices, including those past the encoder's 261120.
    for (uint32_t m = 1; m < 2048; m += 31)
        for (uint32_t index = 0; index < (1u << 18); index += 997)
            for (uint32_t signs : {0u, 7u}) {
                // Puts the fields back at the positions Pack32 uses. The sweep starts at m = 1
                // because m = 0 always decodes to the identity.
                const Quaternion q = Quaternion::Unpack32((index << 14) | (m << 3) | signs);
                ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w))
                    << m << " " << index;
            }
    // All bits set gives the largest value in every field, with an index of 262143, beyond what
    // the encoder produces.
    const Quaternion top = Quaternion::Unpack32(0xFFFFFFFFu);
    EXPECT_TRUE(std::isfinite(top.x) && std::isfinite(top.y) && std::isfinite(top.z));
}

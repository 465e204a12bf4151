/*
 * Checks the vector constants, normalising, rotation by quaternion, the conversion between
 * directions and angle pairs, and the dequantising of bit codes. The larger tests walk a local
 * table of cases and stream a row's inputs into its failure message, so a failing row can be told
 * from its neighbours. Results of rotation and trigonometry are compared within a tolerance,
 * constants exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MathTestUtil.h"
#include "common/ConsoleCapture.h"
#include "core/Quaternion.h"
#include "core/Vector3.h"

TEST(VectorTest, NewValuesAndConstants) {
    EXPECT_EQ(Vector3{}, (Vector3{0, 0, 0}));
    EXPECT_EQ(Vector2{}, (Vector2{0, 0}));
    EXPECT_EQ(Vector3::UnitY, (Vector3{0, 1, 0}));
    EXPECT_EQ(Vector3::NegUnitX, (Vector3{-1, 0, 0}));
    EXPECT_EQ(Vector3::One, (Vector3{1, 1, 1}));
}

TEST(VectorTest, NormalizeLeavesTinyVectorsUnchanged) {
    struct Case {
        Vector3 in;
        Vector3 out;
    } cases[] = {
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, 0, 0}, {0, 0, 0}},
        {{1e-11f, 0, 0}, {1e-11f, 0, 0}}, // squared 1e-22: below the threshold
        {{0, 2e-10f, 0}, {0, 1, 0}},      // squared 4e-20: normalised
    };
    for (const Case& c : cases) {
        Vector3 v = c.in;
        v.Normalize();
        EXPECT_TRUE(VectorNear(v, c.out, 1e-6f)) << c.in.x << "," << c.in.y;
    }
}

// The product case chains the two single ones: Z goes to X about Y, then X goes to Y about Z. In
// the other order Z would stay put about Z and end at X.
TEST(VectorTest, RotateTurnsByUnitQuaternion) {
    const float h = std::sqrt(0.5f);
    // Components run x, y, z, w. Half of 90 degrees is 45, whose sine and cosine are both
    // sqrt(0.5), hence h twice.
    const Quaternion aboutY90{0, h, 0, h};
    const Quaternion aboutZ90{0, 0, h, h};
    EXPECT_TRUE(VectorNear(Vector3::Rotate(Vector3::UnitZ, aboutY90), Vector3::UnitX, 1e-6f));
    EXPECT_TRUE(VectorNear(Vector3::Rotate(Vector3::UnitX, aboutZ90), Vector3::UnitY, 1e-6f));
    // Right-hand factor of a product acts first.
    EXPECT_TRUE(VectorNear(Vector3::Rotate(Vector3::UnitZ, aboutZ90 * aboutY90), Vector3::UnitY, 1e-6f));
    EXPECT_TRUE(VectorNear(Vector3::Rotate({1, 2, 3}, Quaternion::Identity), {1, 2, 3}, 0));
}

TEST(VectorTest, AnglesFromDirectionInvertsDirectionFromAngles) {
    // Each pair is azimuth, then inclination. Azimuths stay within -pi to pi and inclinations
    // strictly between 0 and pi, where a direction has just one pair, so the round trip can be
    // compared directly.
    const float angles[][2] = {{0.3f, 0.5f}, {-2.0f, 1.2f}, {3.0f, 2.9f}, {-0.7f, 0.01f}};
    for (const auto& a : angles) {
        const Vector2 back = AnglesFromDirection(DirectionFromAngles(a[0], a[1]));
        EXPECT_NEAR(back.x, a[0], 1e-4f);
        EXPECT_NEAR(back.y, a[1], 1e-4f);
    }
}

// On the z axis x and y give no azimuth, and 0 is expected. A z of 2 has no arc cosine, so it must
// give the same inclination as 1.
TEST(VectorTest, AnglesFromDirectionEdges) {
    struct Case {
        Vector3 v;
        float azimuth, inclination;
    } cases[] = {
        {{0, 0, -1}, 0, 3.1415927f},         {{0, 0, 1}, 0, 0}, {{0, 0, 2}, 0, 0}, // z beyond 1
        {{0, 0, -1.5f}, 0, 3.1415927f},                                            // z beyond -1
        {{0, 1, 0}, 1.5707964f, 1.5707964f},
    };
    for (const Case& c : cases) {
        const Vector2 r = AnglesFromDirection(c.v);
        EXPECT_FLOAT_EQ(r.x, c.azimuth) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_FLOAT_EQ(r.y, c.inclination) << c.v.x << "," << c.v.y << "," << c.v.z;
    }
}

// The only test of this program that passes NaN: the report count is process-wide.
TEST(VectorTest, AnglesFromDirectionOfNaNReportsFirstFiftyOnly) {
    ConsoleCapture capture;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 60; ++i) {
        // Odd rounds put the NaN in x, even ones in z; both draw on the same limit of 50, and the
        // ten silent calls still return zeros.
        const Vector2 r = AnglesFromDirection(i % 2 ? Vector3{nan, 0, 0} : Vector3{1, 0, nan});
        EXPECT_EQ(r, (Vector2{0, 0}));
    }
    ASSERT_EQ(capture.Count(), 50u);
    EXPECT_EQ(capture.Last().mLevel, kConsoleLevelError);
    EXPECT_TRUE(capture.Contains("AnglesFromDirection"));
}

// With 10 bits the top code is 1023, so 512 between 0 and 1023 gives 512. 74 modulo 64 is 10 bits,
// and 64 modulo 64 is none, which gives the lower bound.
TEST(VectorTest, DequantizeBetween) {
    struct Case {
        uint64_t code;
        uint32_t bits;
        float a, b, expected;
    } cases[] = {
        {0, 10, -1, 1, -1},          {1023, 10, -1, 1, 1}, {1023, 10, 1, -1, 1}, // bounds in either order
        {0x400 | 1023, 10, 0, 1, 1},                                             // bits above n ignored
        {512, 10, 0, 1023, 512},     {5, 74, 0, 1023, 5},                        // n taken modulo 64: 10 bits
        {123, 0, 2, 4, 2},                                                       // no code range: the lower bound
        {123, 64, 2, 4, 2},          {1, 1, 3, 3, 3},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(DequantizeBetween(c.code, c.bits, c.a, c.b), c.expected) << c.code << "/" << c.bits;
}

/*
 * Checks the conversion between vectors and polar coordinates. Theta turns from +Z towards +X and
 * phi is the elevation. The two directions disagree on the sign of phi: FromVector3 negates it and
 * ToVector3 does not, so a round trip flips y.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"
#include "core/Polar.h"

TEST(PolarTest, FromVector3OfZeroHasUnitRadius) {
    const Polar p = Polar::FromVector3({0, 0, 0});
    EXPECT_EQ(p.mR, 1.0f);
    EXPECT_EQ(p.mTheta, 0.0f);
    // This also passes for -0, so the sign needs its own check.
    EXPECT_EQ(p.mPhi, 0.0f);
    EXPECT_TRUE(std::signbit(p.mPhi)); // -asin(0)
}

TEST(PolarTest, FromVector3) {
    struct Case {
        Vector3 v;
        Polar p;
    } cases[] = {
        {{0, 0, 2}, {2, 0, -0.0f}},
        {{3, 0, 0}, {3, 1.5707964f, -0.0f}},
        {{0, 0, -1}, {1, 3.1415927f, -0.0f}},
        {{0, 5, 0}, {5, 0, -1.5707964f}}, // elevation sign is negated
        {{0, -0.5f, 0}, {0.5f, 0, 1.5707964f}},
        {{1.1f, 1.1f, 0}, {1.5556349f, 1.5707964f, -0.7853982f}},
    };
    // For (1.1, 1.1, 0) the radius is 1.1 times the square root of 2, theta is a quarter turn and
    // phi is minus an eighth.
    for (const Case& c : cases) {
        const Polar p = Polar::FromVector3(c.v);
        EXPECT_FLOAT_EQ(p.mR, c.p.mR) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_NEAR(p.mTheta, c.p.mTheta, 1e-6f) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_NEAR(p.mPhi, c.p.mPhi, 1e-6f) << c.v.x << "," << c.v.y << "," << c.v.z;
    }
}

TEST(PolarTest, ToVector3) {
    struct Case {
        Polar p;
        Vector3 v;
    } cases[] = {
        {{2, 0, 0}, {0, 0, 2}},
        {{1, 1.5707964f, 0}, {1, 0, 0}},
        {{3, 0, 1.5707964f}, {0, 3, 0}},
        {{2, 0.5f, 0.3f},
         {2 * std::cos(0.3f) * std::sin(0.5f), 2 * std::sin(0.3f), 2 * std::cos(0.3f) * std::cos(0.5f)}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(VectorNear(Polar::ToVector3(c.p), c.v, 1e-5f)) << c.p.mR << "," << c.p.mTheta << "," << c.p.mPhi;
}

TEST(PolarTest, RoundTripNegatesY) {
    EXPECT_TRUE(VectorNear(Polar::ToVector3(Polar::FromVector3({1, 2, 3})), {1, -2, 3}, 1e-5f));
    EXPECT_TRUE(VectorNear(Polar::ToVector3(Polar::FromVector3({-4, -1, 0.5f})), {-4, 1, 0.5f}, 1e-5f));
}

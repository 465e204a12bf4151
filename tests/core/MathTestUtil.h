/*
 * Comparison helpers and a random rotation source for the math tests. The comparisons return an
 * AssertionResult, so a failing EXPECT_TRUE prints both values in full.
 */
#pragma once
#include <gtest/gtest.h>

#include <random>

#include "core/Quaternion.h"
#include "core/Vector3.h"

inline ::testing::AssertionResult VectorNear(const Vector3& a, const Vector3& b, float tol) {
    // The tolerance is absolute and applies to each component. A tolerance of 0 demands equal
    // values, and a NaN fails because its comparison is false.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

inline ::testing::AssertionResult QuatNear(const Quaternion& a, const Quaternion& b, float tol) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol &&
        std::fabs(a.w - b.w) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// Same rotation: q and -q are equal.
inline ::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b, float tol) {
    // The sign of the dot product tells which of b and -b lies nearer to a, so one comparison is
    // enough.
    return Dot(a, b) >= 0.0f ? QuatNear(a, b, tol) : QuatNear(a, -b, tol);
}

// A random unit quaternion from a fixed-seed generator.
inline Quaternion RandomUnitQuaternion(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Draws again while the squared length is below 0.01, a length under 0.1, so normalizing never
    // divides by a value near zero.
    Quaternion q;
    do
        q = {u(rng), u(rng), u(rng), u(rng)};
    while (Dot(q, q) < 0.01f);
    return Normalized(q);
}

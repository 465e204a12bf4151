#pragma once

#include "core/Vector3.h"

// Spherical coordinates: radius, turn about the y axis (from +z towards +x) and elevation.
// The two conversions use opposite signs for the elevation: FromVector3 then ToVector3 gives the
// vector back with y negated. Callers rely on both signs as they are.
struct Polar {
    float mR = 0.0f;
    float mTheta = 0.0f;
    float mPhi = 0.0f;

    // mR = |v| (1 for a vector of squared length below 1e-20), mTheta = atan2(x, z),
    // mPhi = -asin(y / mR).
    static Polar FromVector3(const Vector3& v);
    // (mR·cos φ·sin θ, mR·sin φ, mR·cos φ·cos θ).
    static Vector3 ToVector3(const Polar& p);

    friend constexpr bool operator==(const Polar&, const Polar&) = default;
};

static_assert(sizeof(Polar) == 12, "Polar is three packed floats");

#pragma once
#include <cmath>

#include "core/Vector2.h"
#include "core/Vector3.h"

// A unit direction and its (azimuth, inclination) about +z, inline for the mesh-stream decoders'
// loops. No product here feeds a sum, so code built with fused multiply-add gives the same floats.

[[gnu::always_inline]] inline Vector3 DirectionOfAngles(float azimuth, float inclination) {
    const float s = std::sin(inclination);
    return {std::cos(azimuth) * s, std::sin(azimuth) * s, std::cos(inclination)};
}

// A direction that is not a number goes to AnglesFromDirection, which reports it.
[[gnu::always_inline]] inline Vector2 AnglesOfDirection(const Vector3& v) {
    if (std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z)) [[unlikely]]
        return AnglesFromDirection(v);
    const float azimuth = (v.x == 0.0f && v.y == 0.0f) ? 0.0f : std::atan2(v.y, v.x);
    if (v.z >= 1.0f)
        return {azimuth, 0.0f};
    if (v.z <= -1.0f)
        return {azimuth, 3.1415927f};
    return {azimuth, std::acos(v.z)};
}

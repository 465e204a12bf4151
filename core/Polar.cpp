/*
 * Converts vectors to spherical coordinates with arc functions, and back with two quaternion
 * rotations.
 */
#include "core/Polar.h"

#include <cmath>

#include "core/Quaternion.h"

Polar Polar::FromVector3(const Vector3& v) {
    Polar p;
    // Radius 1 keeps the divisions below defined; the zero vector gets zero angles.
    p.mR = LengthSquared(v) < 1e-20f ? 1.0f : Length(v);
    p.mTheta = std::atan2(v.x / p.mR, v.z / p.mR);
    // Rounding can put |y| / |v| a little above 1, where asin has no value.
    float s = v.y / p.mR;
    s = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
    p.mPhi = -std::asin(s);
    return p;
}

namespace {
Quaternion AxisRotation(const Vector3& axis, float angle) {
    const float s = std::sin(angle / 2.0f);
    return Normalized(Quaternion{axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f)});
}
} // namespace

Vector3 Polar::ToVector3(const Polar& p) {
    const Quaternion turn = AxisRotation(Vector3::UnitY, p.mTheta);
    const Quaternion elevation = AxisRotation(Vector3::NegUnitX, p.mPhi);
    // Elevation comes first, while the vector lies along z; radius 2, turn π/2, elevation 0 gives
    // about (2, 0, 0).
    return Vector3::Rotate(Vector3::Rotate({0.0f, 0.0f, p.mR}, elevation), turn);
}

#pragma once
#include <cstdint>

#include "core/Vector3.h"

// A rotation as a quaternion, vector part first. A new Quaternion is (0, 0, 0, 1), the identity.
// A unit quaternion q turns a vector v into q·v·q*; in a product q1·q2 (Hamilton) applied to a
// vector, the right-hand factor acts first. Angles are radians.
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    static const Quaternion Identity;

    // Scales to unit length; when the squared length is below 1e-20 it becomes the identity.
    void Normalize();

    // Spherical interpolation along the shorter arc, nearly equal rotations blend linearly.
    // t is not clamped and the result is not normalised.
    static void Slerp(Quaternion& result, const Quaternion& a, const Quaternion& b, float t);

    // Rz(az)·Ry(ay)·Rx(ax): about x first, then y, then z, all fixed axes; normalised.
    static void SetEuler(Quaternion& q, float ax, float ay, float az);
    // Reads the angles of Ry(ay)·Rz(az)·Rx(ax), a different order from SetEuler: a round trip
    // returns the same angles only when ay or az is 0.
    static void GetEuler(const Quaternion& q, float& ax, float& ay, float& az);
    // Points +z along a unit direction (|dir| within 1e-6 of 1); any other direction leaves q as is.
    static void SetDirection(Quaternion& q, const Vector3& dir);

    // The 32-bit packed form of the animation files: sign bits, a quantised w and a quantised axis
    // direction. q is normalised in place (keeping its sign) before packing.
    static uint32_t Pack32(Quaternion& q);
    // Decodes a packed rotation; any 32-bit value decodes to finite components.
    static Quaternion Unpack32(uint32_t code);

    friend constexpr bool operator==(const Quaternion&, const Quaternion&) = default;
};

static_assert(sizeof(Quaternion) == 16, "Quaternion is four packed floats");

// Hamilton product.
constexpr Quaternion operator*(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
constexpr Quaternion operator+(const Quaternion& a, const Quaternion& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
constexpr Quaternion operator-(const Quaternion& a, const Quaternion& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
constexpr Quaternion operator-(const Quaternion& a) { return {-a.x, -a.y, -a.z, -a.w}; }
constexpr Quaternion operator*(const Quaternion& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
constexpr Quaternion operator*(float s, const Quaternion& a) { return a * s; }

constexpr float Dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
constexpr Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }
// The quaternion normalised; the identity when its squared length is below 1e-20.
Quaternion Normalized(Quaternion q);

// Quaternion::Slerp with the arguments in the other order.
void QuaternionSlerp(const Quaternion& a, const Quaternion& b, Quaternion& result, float t);

// The rotation between q1 and q2 at t (clamped to [0, 1]) on a uniform Catmull-Rom curve through
// the four keys; q1 at 0 and q2 at 1, up to sign. The result is normalised.
Quaternion QuaternionCubicInterpolate(const Quaternion& q0, const Quaternion& q1, const Quaternion& q2,
                                      const Quaternion& q3, float t);

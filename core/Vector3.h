#pragma once
#include <cstdint>

#include "core/Vector2.h"

struct Quaternion;

// A 3D vector of single-precision floats. A new Vector3 is (0, 0, 0). Up is +y, forward is +z.
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    static const Vector3 Zero;
    static const Vector3 UnitX;
    static const Vector3 NegUnitX;
    static const Vector3 UnitY; // up
    static const Vector3 NegUnitY;
    static const Vector3 UnitZ; // forward: a camera looks along its rotation applied to this
    static const Vector3 One;

    // q·v·q*. q is taken as given (not normalised): callers pass unit quaternions.
    static Vector3 Rotate(const Vector3& v, const Quaternion& q);

    // Scales to unit length; a vector whose squared length is below 1e-20 is left unchanged.
    void Normalize();

    Vector3& operator+=(const Vector3& b) {
        x += b.x, y += b.y, z += b.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& b) {
        x -= b.x, y -= b.y, z -= b.z;
        return *this;
    }
    Vector3& operator*=(float s) {
        x *= s, y *= s, z *= s;
        return *this;
    }
    friend constexpr bool operator==(const Vector3&, const Vector3&) = default;
};

static_assert(sizeof(Vector3) == 12, "Vector3 is three packed floats");

constexpr Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vector3 operator-(const Vector3& a) { return {-a.x, -a.y, -a.z}; }
constexpr Vector3 operator*(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vector3 operator*(float s, const Vector3& a) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vector3 operator/(const Vector3& a, float s) { return {a.x / s, a.y / s, a.z / s}; }

constexpr float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr float LengthSquared(const Vector3& a) { return Dot(a, a); }
float Length(const Vector3& a);
// The vector scaled to unit length, or unchanged when its squared length is below 1e-20.
Vector3 Normalized(Vector3 a);

// The unit vector (cos a · sin b, sin a · sin b, cos b) of an azimuth a and an inclination b.
Vector3 DirectionFromAngles(float azimuth, float inclination);

// The inverse of DirectionFromAngles, as (x = azimuth, y = inclination). The azimuth is 0 when
// v.x and v.y are both 0; v.z at or beyond ±1 gives 0 or pi. A NaN component gives (0, 0).
Vector2 AnglesFromDirection(const Vector3& v);

// Maps the low `bits` bits (taken modulo 64) of `code` linearly onto [min(a, b), max(a, b)],
// clamped into that range. Zero bits (no code range) give the lower bound.
float DequantizeBetween(uint64_t code, uint32_t bits, float a, float b);

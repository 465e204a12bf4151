// The packed rotation of the animation files, 32 bits:
//   bits 0-2   x, y, z of the (w >= 0) quaternion are negative
//   bits 3-13  m = trunc(sqrt(1 - w) * 2047)
//   bits 14-31 axis direction index (510 - u)^2 + v, u = azimuth in 0..510, v = elevation in
//              0..(1020 - 2u): a triangle of directions over one octant, at most 261120.
// Decoding must reproduce stored rotations bit for bit, so sine is the fixed polynomial below,
// not the library's.
#include <cmath>

#include "core/Quaternion.h"

namespace {
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr uint32_t kMaxAzimuthCode = 510;

// Float to unsigned by truncation, for values that rounding may push just outside [0, hi]
// (and NaN, which would otherwise be undefined to convert).
uint32_t TruncateInto(float v, uint32_t hi) {
    if (!(v > 0.0f))
        return 0;
    if (v >= static_cast<float>(hi))
        return hi;
    return static_cast<uint32_t>(v);
}

float Clamp01(float v) { return v > 1.0f ? 1.0f : v; }

float PolynomialSine(float a) {
    const float a2 = a * a;
    const float a3 = a2 * a;
    const float a5 = a3 * a2;
    const float a7 = a5 * a2;
    const float s = a - 0.16666657f * a3 + 0.008332208f * a5 - 0.00019516895f * a7;
    return s >= 1.0f ? 1.0f : s;
}
} // namespace

uint32_t Quaternion::Pack32(Quaternion& q) {
    q.Normalize();
    const Quaternion p = q.w < 0.0f ? -q : q;

    uint32_t code = 0;
    if (p.x < 0.0f)
        code |= 1u;
    if (p.y < 0.0f)
        code |= 2u;
    if (p.z < 0.0f)
        code |= 4u;
    code |= TruncateInto(std::sqrt(1.0f - Clamp01(p.w)) * 2047.0f, 2047) << 3;

    const float len2 = p.x * p.x + p.y * p.y + p.z * p.z;
    const float len = len2 < 1e-20f ? 1.0f : std::sqrt(len2);
    const float ax = std::fabs(p.x) / len, ay = std::fabs(p.y) / len, az = std::fabs(p.z) / len;
    const float theta = std::fabs(std::atan2(ay, ax)) * kDegreesPerRadian;
    const float phi = std::fabs(std::asin(Clamp01(az))) * kDegreesPerRadian;

    const uint32_t u = TruncateInto(theta / 90.0f * 510.0f, kMaxAzimuthCode);
    const uint32_t vMax = 1020 - 2 * u;
    const uint32_t v = TruncateInto(phi / 90.0f * static_cast<float>(vMax), vMax);
    const uint32_t index = (kMaxAzimuthCode - u) * (kMaxAzimuthCode - u) + v;
    return code | (index << 14);
}

Quaternion Quaternion::Unpack32(uint32_t code) {
    const uint32_t m = (code >> 3) & 0x7FFu;
    if (m == 0)
        return Quaternion{};

    const float d = static_cast<float>(m) / 2047.0f;
    const float w = 1.0f - d * d;
    const float e = std::sqrt(1.0f - w * w);

    // g = 510 - u and k - g^2 = v <= 2g for every 18-bit k, so phi stays within 0..90 degrees.
    const float k = static_cast<float>(code >> 14);
    const float g = std::floor(std::sqrt(k));
    const float phi = 2.0f * g >= 0.000001f ? (k - g * g) / (2.0f * g) * 90.0f * kRadiansPerDegree : 0.0f;
    const float theta = (510.0f - g) / 510.0f * 1.5707964f;

    const float sinTheta = PolynomialSine(theta), cosTheta = std::sqrt(1.0f - sinTheta * sinTheta);
    const float sinPhi = PolynomialSine(phi), cosPhi = std::sqrt(1.0f - sinPhi * sinPhi);
    const float sx = (code & 1u) ? -1.0f : 1.0f;
    const float sy = (code & 2u) ? -1.0f : 1.0f;
    const float sz = (code & 4u) ? -1.0f : 1.0f;
    return {sx * e * cosTheta * cosPhi, sy * e * sinTheta * cosPhi, sz * e * sinPhi, w};
}

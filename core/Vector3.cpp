/*
 * Holds the shared vector constants and the vector operations that need square roots, quaternions
 * or console reports. Conversions to and from angles are passed on to the functions of
 * DirectionAngles.h, with NaN directions filtered out first. A separate helper turns quantised
 * codes back into floats.
 */
#include "core/Vector3.h"

#include <atomic>
#include <cmath>

#include "core/ConsoleGuards.h"
#include "core/DirectionAngles.h"
#include "core/Quaternion.h"

const Vector3 Vector3::Zero{0.0f, 0.0f, 0.0f};
const Vector3 Vector3::UnitX{1.0f, 0.0f, 0.0f};
const Vector3 Vector3::NegUnitX{-1.0f, 0.0f, 0.0f};
const Vector3 Vector3::UnitY{0.0f, 1.0f, 0.0f};
const Vector3 Vector3::NegUnitY{0.0f, -1.0f, 0.0f};
const Vector3 Vector3::UnitZ{0.0f, 0.0f, 1.0f};
const Vector3 Vector3::One{1.0f, 1.0f, 1.0f};

Vector3 Vector3::Rotate(const Vector3& v, const Quaternion& q) {
    const Vector3 axis{q.x, q.y, q.z};
    // With t = 2(axis × v), v + w·t + axis × t equals q·v·q* for a unit q. A quarter turn about z,
    // q = (0, 0, 0.7071, 0.7071), takes (1, 0, 0) to t = (0, 1.4142, 0) and so to (0, 1, 0).
    const Vector3 t = Cross(axis, v) * 2.0f;
    return v + t * q.w + Cross(axis, t);
}

void Vector3::Normalize() {
    const float len2 = LengthSquared(*this);
    // Keeps a zero vector from being divided by its zero length. A NaN length fails this test and
    // is scaled, giving NaN.
    if (len2 + -1e-20f < 0.0f)
        return;
    *this *= 1.0f / std::sqrt(len2);
}

float Length(const Vector3& a) { return std::sqrt(LengthSquared(a)); }

Vector3 Normalized(Vector3 a) {
    a.Normalize();
    return a;
}

Vector3 DirectionFromAngles(float azimuth, float inclination) { return DirectionOfAngles(azimuth, inclination); }

namespace {
// Reported only for the first 50 of a run, so a script that feeds NaN every frame cannot flood the
// console.
std::atomic<int> sNaNDirectionReports{0};
constexpr int kMaxNaNDirectionReports = 50;
} // namespace

Vector2 AnglesFromDirection(const Vector3& v) {
    if (std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z)) {
        // The load stops the counter from growing once the limit is reached; the fetch_add settles
        // races between threads.
        if (sNaNDirectionReports.load(std::memory_order_relaxed) < kMaxNaNDirectionReports &&
            sNaNDirectionReports.fetch_add(1, std::memory_order_relaxed) < kMaxNaNDirectionReports)
            ConsoleReport(kConsoleLevelError, nullptr, "AnglesFromDirection: direction (%f, %f, %f) is not a number",
                          double(v.x), double(v.y), double(v.z));
        return {0.0f, 0.0f};
    }
    return AnglesOfDirection(v);
}

float DequantizeBetween(uint64_t code, uint32_t bits, float a, float b) {
    const float lo = a < b ? a : b;
    const float hi = a < b ? b : a;
    const uint64_t mask = (uint64_t{1} << (bits % 64)) - 1;
    // No code range: the quotient below would be 0/0.
    if (mask == 0)
        return lo;
    // With 8 bits, code 255 and the ends 1 and 0, this is 0 + 1 * 255 / 255 = 1.
    const float value = lo + ((hi - lo) * static_cast<float>(code & mask)) / static_cast<float>(mask);
    if (value < lo)
        return lo;
    if (value > hi)
        return hi;
    return value;
}

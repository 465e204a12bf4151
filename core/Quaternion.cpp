/*
 * Blends rotations and converts them to and from Euler angles. The cubic curve is a pyramid of six
 * sign-corrected blends, each normalised, while Slerp weights its two ends by sines and leaves the
 * length alone. SetDirection goes through SetEuler, which ends in Normalize. GetEuler expects a
 * unit quaternion.
 */
#include "core/Quaternion.h"

#include <cmath>

const Quaternion Quaternion::Identity{0.0f, 0.0f, 0.0f, 1.0f};

void Quaternion::Normalize() {
    const float len2 = Dot(*this, *this);
    // Without this branch a zero quaternion would divide by zero below and become NaN.
    if (len2 + -1e-20f < 0.0f) {
        x *= 0.0f, y *= 0.0f, z *= 0.0f;
        w = 1.0f;
        return;
    }
    const float k = 1.0f / std::sqrt(len2);
    x *= k, y *= k, z *= k, w *= k;
}

Quaternion Normalized(Quaternion q) {
    q.Normalize();
    return q;
}

namespace quaternion_slerp {

// Orthogonal rotations (d = 0) are common: a layer that contributes nothing mixes as the zero
// quaternion. Its angle and sine come from the same calls, once.
struct RightAngle {
    float theta;
    float sine;
};

const RightAngle& GetRightAngle() {
    static const RightAngle sAngle = [] {
        const float theta = std::acos(0.0f);
        return RightAngle{theta, std::sin(theta)};
    }();
    return sAngle;
}

} // namespace quaternion_slerp

void Quaternion::Slerp(Quaternion& result, const Quaternion& a, const Quaternion& b, float t) {
    float d = Dot(a, b);
    Quaternion to = b;
    // b and -b are the same rotation, so flipping the sign picks the shorter arc and keeps d at or
    // above 0.
    if (d < 0.0f) {
        d = -d;
        to = -to;
    }
    float wa, wb;
    // Near d = 1 the sine goes to 0 and its inverse blows up, so linear weights take over; they
    // also catch a d that rounding put above 1, where acos gives NaN. For d = 0.5 and t = 0.5,
    // theta is 1.047, sine 0.866 and both weights 0.5 / 0.866 = 0.577.
    if (1.0 - static_cast<double>(d) > static_cast<double>(1e-6f)) {
        float theta, sine;
        if (d == 0.0f) {
            const quaternion_slerp::RightAngle& right = quaternion_slerp::GetRightAngle();
            theta = right.theta;
            sine = right.sine;
        } else {
            theta = std::acos(d);
            sine = std::sin(theta);
        }
        const float inv = 1.0f / sine;
        // The ends of the arc need no sine: sin(theta) is known and sin(+-0) is +-0.
        const float angleA = (1.0f - t) * theta, angleB = t * theta;
        wa = (angleA == theta ? sine : std::sin(angleA)) * inv;
        wb = (angleB == 0.0f ? angleB : std::sin(angleB)) * inv;
    } else {
        wa = 1.0f - t;
        wb = t;
    }
    result = {wa * a.x + wb * to.x, wa * a.y + wb * to.y, wa * a.z + wb * to.z, wa * a.w + wb * to.w};
}

void QuaternionSlerp(const Quaternion& a, const Quaternion& b, Quaternion& result, float t) {
    Quaternion::Slerp(result, a, b, t);
}

namespace {
// s·a + f·(b − s·a), with s the sign that puts a on b's side; normalised.
Quaternion SignedBlend(const Quaternion& a, const Quaternion& b, float f) {
    const Quaternion sa = Dot(a, b) >= 0.0f ? a : -a;
    return Normalized(sa + f * (b - sa));
}
} // namespace

Quaternion QuaternionCubicInterpolate(const Quaternion& q0, const Quaternion& q1, const Quaternion& q2,
                                      const Quaternion& q3, float t) {
    // Barry-Goldman pyramid with knots -1, 0, 1, 2.
    if (t < 0.0f)
        t = 0.0f;
    if (t >= 1.0f)
        t = 1.0f;
    // Factors outside 0..1 extrapolate: a1 runs past q1 and a3 runs back before q2. At t = 0 the
    // factors are 1, 0, -1, 0.5, 0, 0, so a1, a2 and b1 are all q1 up to sign, and so is the
    // result.
    const Quaternion a1 = SignedBlend(q0, q1, t + 1.0f);
    const Quaternion a2 = SignedBlend(q1, q2, t);
    const Quaternion a3 = SignedBlend(q2, q3, t - 1.0f);
    const Quaternion b1 = SignedBlend(a1, a2, (t + 1.0f) / 2.0f);
    const Quaternion b2 = SignedBlend(a2, a3, t / 2.0f);
    return SignedBlend(b1, b2, t);
}

void Quaternion::SetEuler(Quaternion& q, float ax, float ay, float az) {
    const float sx = std::sin(ax / 2.0f), cx = std::cos(ax / 2.0f);
    const float sy = std::sin(ay / 2.0f), cy = std::cos(ay / 2.0f);
    const float sz = std::sin(az / 2.0f), cz = std::cos(az / 2.0f);
    q.x = sx * cy * cz - cx * sy * sz;
    q.y = cx * sy * cz + sx * cy * sz;
    q.z = cx * cy * sz - sx * sy * cz;
    q.w = cx * cy * cz + sx * sy * sz;
    q.Normalize();
}

void Quaternion::GetEuler(const Quaternion& q, float& ax, float& ay, float& az) {
    constexpr float kHalfPi = 1.5707964f;
    // For a unit q this is sin(az) / 2. Beyond 0.499, az is within about 3.6 degrees of a right
    // angle, where ax and ay turn about nearly the same axis, so ay takes the whole turn and ax is
    // 0. Below, asin's argument stays within 0.998.
    const float test = q.x * q.y + q.z * q.w;
    if (test > 0.499f) {
        ay = 2.0f * std::atan2(q.x, q.w);
        az = kHalfPi;
        ax = 0.0f;
        return;
    }
    if (test < -0.499f) {
        ay = -2.0f * std::atan2(q.x, q.w);
        az = -kHalfPi;
        ax = 0.0f;
        return;
    }
    ay = std::atan2(2.0f * q.y * q.w - 2.0f * q.x * q.z, 1.0f - 2.0f * q.y * q.y - 2.0f * q.z * q.z);
    az = std::asin(2.0f * test);
    ax = std::atan2(2.0f * q.x * q.w - 2.0f * q.y * q.z, 1.0f - 2.0f * q.x * q.x - 2.0f * q.z * q.z);
}

void Quaternion::SetDirection(Quaternion& q, const Vector3& dir) {
    const float n = Length(dir);
    // Written as a negated range so that a NaN length is rejected too.
    if (!(n >= 0.999999f && n <= 1.000001f))
        return;
    // |dir.y| may exceed 1 by the tolerance; asin would give NaN.
    const float y = dir.y > 1.0f ? 1.0f : (dir.y < -1.0f ? -1.0f : dir.y);
    // A positive turn about x takes +z towards -y, hence the minus: (0, 1, 0) gives ax = -pi/2.
    SetEuler(q, -std::asin(y), std::atan2(dir.x, dir.z), 0.0f);
}

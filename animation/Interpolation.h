#pragma once
// The value rules of the continuous animated types, which keyed, compressed and constant tracks put
// into their common evaluation:
//   Blend(a, b, f)            the two-key blend; f is not clamped. Blend(b, a, 2) is the phantom key
//                             beyond a, away from b (the mirror rule).
//   Cubic(p0, p1, p2, p3, u)  the uniform Catmull-Rom segment from p1 (u 0) to p2 (u 1), u clamped
//                             to [0, 1], followed by the type's after-step (rotations normalised).
//   ScaleAdditive(v, c)       an additive value scaled by a contribution below 0.99999; Color, int,
//                             Polar and bool stay unscaled.
//   Zero()                    what a track without keys reports; Default() what new keys start at.
// int arithmetic takes differences in 64 bits and converts floats to int saturating (NaN gives 0),
// so any input gives a defined value. NaN times and values give NaN results, never a fault.
#include "core/Color.h"
#include "core/FloatToInt.h"
#include "core/Polar.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector3.h"
#include "meta/ComputedValue.h"

#include <cstdint>

enum EnumeTangentModes : int32_t {
    eTangentUnknown = 0,
    eTangentStepped = 1,
    eTangentKnot = 2,
    eTangentSmooth = 3,
    eTangentFlat = 4,
};

// Contributions from this value on count as full: additive values stay unscaled.
constexpr float kFullContribution = 0.99999f;

// u clamped to [0, 1]; NaN stays NaN (its result is NaN, never an index).
inline float ClampUnit(float u) { return u <= 0.0f ? 0.0f : (u >= 1.0f ? 1.0f : u); }

// The Catmull-Rom cubic of four floats at u (already clamped).
inline float CatmullRom(float p0, float p1, float p2, float p3, float u) {
    const float a3 = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
    const float a2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float a1 = -0.5f * p0 + 0.5f * p2;
    return ((a3 * u + a2) * u + a1) * u + p1;
}

inline float LerpFloat(float a, float b, float f) { return a + (b - a) * f; }

template <class T>
struct AnimatedValueTraits;

template <>
struct AnimatedValueTraits<float> {
    static float Default() { return 0.0f; }
    static float Zero() { return 0.0f; }
    static float Blend(float a, float b, float f) { return LerpFloat(a, b, f); }
    static float Cubic(float p0, float p1, float p2, float p3, float u) {
        return CatmullRom(p0, p1, p2, p3, ClampUnit(u));
    }
    static float ScaleAdditive(float v, float c) { return v * c; }
};

template <>
struct AnimatedValueTraits<bool> {
    static bool Default() { return false; }
    static bool Zero() { return false; }
    static bool Blend(bool a, bool b, float f) { return f < 0.5f ? a : b; }
    // The coefficients from 0/1 values, each reduced to 0 or 1, then the cubic in float.
    static bool Cubic(bool p0, bool p1, bool p2, bool p3, float u) {
        const float f0 = p0, f1 = p1, f2 = p2, f3 = p3;
        const float a3 = (-0.5f * f0 + 1.5f * f1 - 1.5f * f2 + 0.5f * f3) != 0.0f;
        const float a2 = (f0 - 2.5f * f1 + 2.0f * f2 - 0.5f * f3) != 0.0f;
        const float a1 = (-0.5f * f0 + 0.5f * f2) != 0.0f;
        const float a0 = f1;
        u = ClampUnit(u);
        return ((a3 * u + a2) * u + a1) * u + a0 != 0.0f;
    }
    static bool ScaleAdditive(bool v, float) { return v; }
};

template <>
struct AnimatedValueTraits<int> {
    static int Default() { return 0; }
    static int Zero() { return 0; }
    static int Blend(int a, int b, float f) { return BlendIntTowards(a, b, f); }
    // Each coefficient truncated to int, then the cubic in float truncated once more.
    static int Cubic(int p0, int p1, int p2, int p3, float u) {
        const float f0 = float(p0), f1 = float(p1), f2 = float(p2), f3 = float(p3);
        const int32_t a3 = SaturatingTruncToInt32(-0.5f * f0 + 1.5f * f1 - 1.5f * f2 + 0.5f * f3);
        const int32_t a2 = SaturatingTruncToInt32(f0 - 2.5f * f1 + 2.0f * f2 - 0.5f * f3);
        const int32_t a1 = SaturatingTruncToInt32(-0.5f * f0 + 0.5f * f2);
        const int32_t a0 = p1;
        u = ClampUnit(u);
        return SaturatingTruncToInt32(((float(a3) * u + float(a2)) * u + float(a1)) * u + float(a0));
    }
    static int ScaleAdditive(int v, float) { return v; }
};

template <>
struct AnimatedValueTraits<Vector3> {
    static Vector3 Default() { return {}; }
    static Vector3 Zero() { return {}; }
    static Vector3 Blend(const Vector3& a, const Vector3& b, float f) {
        return {LerpFloat(a.x, b.x, f), LerpFloat(a.y, b.y, f), LerpFloat(a.z, b.z, f)};
    }
    static Vector3 Cubic(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float u) {
        u = ClampUnit(u);
        return {CatmullRom(p0.x, p1.x, p2.x, p3.x, u), CatmullRom(p0.y, p1.y, p2.y, p3.y, u),
                CatmullRom(p0.z, p1.z, p2.z, p3.z, u)};
    }
    static Vector3 ScaleAdditive(const Vector3& v, float c) { return v * c; }
};

template <>
struct AnimatedValueTraits<Color> {
    static Color Default() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    static Color Zero() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static Color Blend(const Color& a, const Color& b, float f) {
        return {LerpFloat(a.r, b.r, f), LerpFloat(a.g, b.g, f), LerpFloat(a.b, b.b, f), LerpFloat(a.a, b.a, f)};
    }
    // Channels are not clamped: the curve may overshoot.
    static Color Cubic(const Color& p0, const Color& p1, const Color& p2, const Color& p3, float u) {
        u = ClampUnit(u);
        return {CatmullRom(p0.r, p1.r, p2.r, p3.r, u), CatmullRom(p0.g, p1.g, p2.g, p3.g, u),
                CatmullRom(p0.b, p1.b, p2.b, p3.b, u), CatmullRom(p0.a, p1.a, p2.a, p3.a, u)};
    }
    static Color ScaleAdditive(const Color& v, float) { return v; }
};

template <>
struct AnimatedValueTraits<Polar> {
    static Polar Default() { return {1.0f, 0.0f, 0.0f}; }
    static Polar Zero() { return {0.0f, 0.0f, 0.0f}; }
    // Each coordinate on its own: angles are neither wrapped nor converted.
    static Polar Blend(const Polar& a, const Polar& b, float f) {
        return {LerpFloat(a.mR, b.mR, f), LerpFloat(a.mTheta, b.mTheta, f), LerpFloat(a.mPhi, b.mPhi, f)};
    }
    static Polar Cubic(const Polar& p0, const Polar& p1, const Polar& p2, const Polar& p3, float u) {
        u = ClampUnit(u);
        return {CatmullRom(p0.mR, p1.mR, p2.mR, p3.mR, u), CatmullRom(p0.mTheta, p1.mTheta, p2.mTheta, p3.mTheta, u),
                CatmullRom(p0.mPhi, p1.mPhi, p2.mPhi, p3.mPhi, u)};
    }
    static Polar ScaleAdditive(const Polar& v, float) { return v; }
};

template <>
struct AnimatedValueTraits<Quaternion> {
    static Quaternion Default() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    static Quaternion Zero() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static Quaternion Blend(const Quaternion& a, const Quaternion& b, float f) {
        Quaternion result;
        QuaternionSlerp(a, b, result, f);
        return result;
    }
    static Quaternion Cubic(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, const Quaternion& p3,
                            float u) {
        return Normalized(QuaternionCubicInterpolate(p0, p1, p2, p3, ClampUnit(u)));
    }
    // From no rotation toward v by c.
    static Quaternion ScaleAdditive(const Quaternion& v, float c) {
        Quaternion result;
        Quaternion::Slerp(result, Quaternion::Identity, v, c);
        return result;
    }
};

template <>
struct AnimatedValueTraits<Transform> {
    using Rotation = AnimatedValueTraits<Quaternion>;
    using Translation = AnimatedValueTraits<Vector3>;

    static Transform Default() { return {Rotation::Default(), Translation::Default()}; }
    static Transform Zero() { return {Rotation::Zero(), Translation::Zero()}; }
    static Transform Blend(const Transform& a, const Transform& b, float f) {
        return {Rotation::Blend(a.mRot, b.mRot, f), Translation::Blend(a.mTrans, b.mTrans, f)};
    }
    static Transform Cubic(const Transform& p0, const Transform& p1, const Transform& p2, const Transform& p3,
                           float u) {
        return {Rotation::Cubic(p0.mRot, p1.mRot, p2.mRot, p3.mRot, u),
                Translation::Cubic(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans, u)};
    }
    static Transform ScaleAdditive(const Transform& v, float c) {
        return {Rotation::ScaleAdditive(v.mRot, c), v.mTrans * c};
    }
};

// Writes an evaluated value into the caller's record: plain values with the contribution (a
// Transform's rotation contribution too), additive ones scaled (unscaled from kFullContribution on)
// with contribution 0. The other value field keeps what the caller put there.
template <class T>
inline void WriteComputedValue(ComputedValue<T>& result, const T& value, float contribution, bool additive) {
    float weight = contribution;
    if (additive) {
        result.mAdditiveValue =
            contribution < kFullContribution ? AnimatedValueTraits<T>::ScaleAdditive(value, contribution) : value;
        weight = 0.0f;
    } else {
        result.mValue = value;
    }
    result.mContribution = weight;
    if constexpr (requires { result.mRotationContribution; })
        result.mRotationContribution = weight;
}

// What a value without anything to evaluate writes: the zero (scaled by 0 when additive) with
// contribution 0.
template <class T>
inline void WriteComputedZero(ComputedValue<T>& result, bool additive) {
    using Traits = AnimatedValueTraits<T>;
    if (additive)
        result.mAdditiveValue = Traits::ScaleAdditive(Traits::Zero(), 0.0f);
    else
        result.mValue = Traits::Zero();
    result.mContribution = 0.0f;
    if constexpr (requires { result.mRotationContribution; })
        result.mRotationContribution = 0.0f;
}

#pragma once
// Four-lane float helpers of the pose code: one lane per bone of a pose block. Plain structs the
// compiler turns into vector operations; reciprocals are exact (1 / max(x, 1e-6)), unit rotations
// are normalised by 1 / sqrt(max(length², 1e-6)).
#include "animation/SkeletonPose.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// The pose loops are built twice where the compiler can: with fused multiply-add instructions and
// without; the loader picks the one the processor runs. Both compute the same fused results. Not
// under ThreadSanitizer: it instruments the loader's pick, which runs before it has started.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define QV_POSE_KERNEL __attribute__((target_clones("fma", "default")))
#else
#define QV_POSE_KERNEL
#endif

// A vector of four floats (the compiler's generic vector type: SIMD registers where there are any).
typedef float PoseFloat4 __attribute__((vector_size(16)));

struct Lanes4 {
    PoseFloat4 v;

    static Lanes4 Splat(float s) { return {PoseFloat4{s, s, s, s}}; }
    static Lanes4 Load(const float* p) {
        Lanes4 r{};
        std::memcpy(&r.v, p, sizeof(r.v));
        return r;
    }
    void Store(float* p) const { std::memcpy(p, &v, sizeof(v)); }
    float Sum() const { return (v[0] + v[1]) + (v[2] + v[3]); }
};

inline Lanes4 operator+(Lanes4 a, Lanes4 b) { return {a.v + b.v}; }
inline Lanes4 operator-(Lanes4 a, Lanes4 b) { return {a.v - b.v}; }
inline Lanes4 operator*(Lanes4 a, Lanes4 b) { return {a.v * b.v}; }
// a × b + c, fused.
inline Lanes4 MulAdd(Lanes4 a, Lanes4 b, Lanes4 c) {
    Lanes4 r{};
    for (int32_t i = 0; i < 4; ++i)
        r.v[i] = std::fmaf(a.v[i], b.v[i], c.v[i]);
    return r;
}
inline Lanes4 Max(Lanes4 a, Lanes4 b) {
    Lanes4 r{};
    for (int32_t i = 0; i < 4; ++i)
        r.v[i] = a.v[i] > b.v[i] ? a.v[i] : b.v[i];
    return r;
}
inline Lanes4 Min(Lanes4 a, Lanes4 b) {
    Lanes4 r{};
    for (int32_t i = 0; i < 4; ++i)
        r.v[i] = a.v[i] < b.v[i] ? a.v[i] : b.v[i];
    return r;
}
// 1 / max(x, 1e-6) per lane.
inline Lanes4 SafeRecip(Lanes4 x) { return {PoseFloat4{1.0f, 1.0f, 1.0f, 1.0f} / Max(x, Lanes4::Splat(1e-6f)).v}; }
// 1 / sqrt(max(x, 1e-6)) per lane.
inline Lanes4 SafeRecipSqrt(Lanes4 x) {
    const Lanes4 m = Max(x, Lanes4::Splat(1e-6f));
    Lanes4 root{};
    for (int32_t i = 0; i < 4; ++i)
        root.v[i] = std::sqrt(m.v[i]);
    return {PoseFloat4{1.0f, 1.0f, 1.0f, 1.0f} / root.v};
}
// Lane i is -1 where x < 0, else 1.
inline Lanes4 SignOf(Lanes4 x) {
    Lanes4 r{};
    for (int32_t i = 0; i < 4; ++i)
        r.v[i] = x.v[i] < 0.0f ? -1.0f : 1.0f;
    return r;
}

// A block's rows as lanes.
struct PoseLanes {
    Lanes4 t[3];
    Lanes4 q[4];

    static PoseLanes Load(const SkeletonPoseBlock& block) {
        PoseLanes p;
        for (int32_t r = 0; r < 3; ++r)
            p.t[r] = Lanes4::Load(block.mRows[r]);
        for (int32_t r = 0; r < 4; ++r)
            p.q[r] = Lanes4::Load(block.mRows[3 + r]);
        return p;
    }
    void Store(SkeletonPoseBlock& block) const {
        for (int32_t r = 0; r < 3; ++r)
            t[r].Store(block.mRows[r]);
        for (int32_t r = 0; r < 4; ++r)
            q[r].Store(block.mRows[3 + r]);
    }
};

inline Lanes4 QuatDot(const Lanes4* a, const Lanes4* b) {
    return MulAdd(a[0], b[0], MulAdd(a[1], b[1], MulAdd(a[2], b[2], a[3] * b[3])));
}
// q × 1 / sqrt(max(|q|², 1e-6)).
inline void NormalizeQuat(Lanes4* q) {
    const Lanes4 s = SafeRecipSqrt(QuatDot(q, q));
    for (int32_t r = 0; r < 4; ++r)
        q[r] = q[r] * s;
}
// out = a × b (Hamilton), per lane.
inline void QuatMul(const Lanes4* a, const Lanes4* b, Lanes4* out) {
    const Lanes4 x = MulAdd(a[3], b[0], MulAdd(a[0], b[3], MulAdd(a[1], b[2], Lanes4::Splat(0.0f) - a[2] * b[1])));
    const Lanes4 y = MulAdd(a[3], b[1], MulAdd(a[1], b[3], MulAdd(a[2], b[0], Lanes4::Splat(0.0f) - a[0] * b[2])));
    const Lanes4 z = MulAdd(a[3], b[2], MulAdd(a[2], b[3], MulAdd(a[0], b[1], Lanes4::Splat(0.0f) - a[1] * b[0])));
    const Lanes4 w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}
// v rotated by unit q: v + 2w(u × v) + 2u × (u × v), u = q's vector part.
inline void RotateVector(const Lanes4* q, const Lanes4* v, Lanes4* out) {
    const Lanes4 two = Lanes4::Splat(2.0f);
    const Lanes4 cx = (q[1] * v[2] - q[2] * v[1]) * two;
    const Lanes4 cy = (q[2] * v[0] - q[0] * v[2]) * two;
    const Lanes4 cz = (q[0] * v[1] - q[1] * v[0]) * two;
    out[0] = MulAdd(q[3], cx, v[0]) + (q[1] * cz - q[2] * cy);
    out[1] = MulAdd(q[3], cy, v[1]) + (q[2] * cx - q[0] * cz);
    out[2] = MulAdd(q[3], cz, v[2]) + (q[0] * cy - q[1] * cx);
}

#pragma once
// The small vector rules the walk boxes' derived data and queries share, written once so that every
// caller (the update, the queries, the reference checks) computes bit-identical values.
#include "core/Geometry.h"
#include "core/Vector3.h"

#include <cmath>
#include <utility>

// v / |v| when |v|^2 - 1e-20 >= 0, else v unchanged.
inline Vector3 WalkNormalize(const Vector3& v) {
    const float squared = LengthSquared(v);
    if (!(squared - 1e-20f >= 0.0f))
        return v;
    return v / std::sqrt(squared);
}

// The inset scale of a corner whose unit edge directions are a and b: 1 / sin(theta / 2) with
// theta = acos(a . b); the dot is clamped to [-1, 1] and a zero sine gives 0.
inline float WalkCornerScale(const Vector3& a, const Vector3& b) {
    float dot = Dot(a, b);
    dot = dot < -1.0f ? -1.0f : (dot > 1.0f ? 1.0f : dot);
    const float theta = std::acos(dot);
    const float sine = std::sin(theta * 0.5f);
    return sine == 0.0f ? 0.0f : 1.0f / sine;
}

// A corner moved inwards: position + direction x scale x radius.
inline Vector3 WalkInsetCorner(const Vector3& position, const Vector3& direction, float scale, float radius) {
    return position + direction * (scale * radius);
}

// The point of segment [a, b] nearest to segment [c, d].
inline Vector3 WalkSegmentsClosest(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
    Vector3 point;
    ClosestPointsOnSegments(a, b, c, d, point);
    return point;
}

// Inputs of one boundary corner: the vertex P, the triangle's edge being walked (its far end) and the
// triangle's other vertex, and the inset end points of the two boundary edges at P.
struct WalkBoundaryCorner {
    Vector3 mVertex;   // P
    Vector3 mEdgeFar;  // the other end of the connected edge
    Vector3 mOtherFar; // the triangle's third vertex (the far end of its other edge at P)
    Vector3 mA1, mB1, mA2, mB2;
    bool mbIsT1 = false;
    bool mbIsT2 = false;
    bool mbEndSlot = false;
};

// The corner's inset vector X - P, where X is where the two inset boundary lines meet.
inline Vector3 WalkBoundaryInset(const WalkBoundaryCorner& c) {
    Vector3 a1 = c.mA1, b1 = c.mB1, a2 = c.mA2, b2 = c.mB2;
    bool swap;
    if (c.mbIsT2) {
        swap = true;
    } else if (c.mbIsT1) {
        swap = false;
    } else {
        const Vector3& p = c.mVertex;
        const Vector3 rb = p + WalkNormalize(c.mEdgeFar - p) * 10000.0f;
        const Vector3 ro = p + WalkNormalize(c.mOtherFar - p) * 10000.0f;
        const Vector3 l1 = b1 + WalkNormalize(a1 - b1) * 10000.0f;
        const Vector3 pb = WalkSegmentsClosest(p, rb, b1, l1);
        const Vector3 po = WalkSegmentsClosest(p, ro, b1, l1);
        const Vector3& ref = c.mbEndSlot ? a1 : b1;
        if (LengthSquared(pb - p) < 0.001f)
            swap = c.mbEndSlot;
        else if (LengthSquared(po - p) <= 0.001f)
            swap = true;
        else
            swap = !(Length(ref - pb) > Length(ref - po));
    }
    if (swap) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const Vector3 x = WalkSegmentsClosest(b1, b1 + (a1 - b1) * 1000.0f, b2, b2 + (a2 - b2) * 1000.0f);
    return x - c.mVertex;
}

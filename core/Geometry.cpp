/*
 * Answers nearest-point, containment and overlap questions with dot and cross products and keeps
 * no state between calls. The segment functions compare a projection with the squared length,
 * which avoids square roots, and divide only once that length is known to be non-zero.
 * ClosestPointsOnSegments solves for the two lines first and falls back on projecting an end of
 * the second segment. The box tests compare both boxes along shared axes or in one box's frame.
 */
#include "core/Geometry.h"

#include <cmath>

#include "core/BoundingBox.h"
#include "core/Transform.h"

bool PointInTriangle(const Vector3& x, const Vector3& p, const Vector3& q, const Vector3& r) {
    // The normal follows the winding of P, Q, R, so reversing the order flips it together with the
    // edge products and either winding works. A point inside is on the inner side of all three
    // edges; a product of 0, on an edge's line, passes.
    const Vector3 m = Normalized(Cross(q - p, r - q));
    return Dot(Cross(q - p, x - p), m) >= 0.0f && Dot(Cross(r - q, x - q), m) >= 0.0f &&
           Dot(Cross(p - r, x - r), m) >= 0.0f;
}

float PointLineDistance(const Vector3& a, const Vector3& b, const Vector3& p) {
    const Vector3 ab = b - a;
    const float len2 = LengthSquared(ab);
    if (len2 == 0.0f)
        return Length(p - a);
    // The cross product's length is the length of ab times the distance wanted. With ab = (2,0,0)
    // and p 3 units to its side, 36 / 4 = 9 and the root is 3.
    return std::sqrt(LengthSquared(Cross(ab, a - p)) / len2);
}

Vector3 ClosestPointOnSegment(const Vector3& a, const Vector3& b, const Vector3& p) {
    const Vector3 ab = b - a;
    // h is the projection scaled by the segment's length, so it compares directly with len2. For a
    // = (0,0,0), b = (4,0,0), p = (1,5,0), h is 4 and len2 is 16, which gives the point a quarter
    // of the way along.
    const float h = Dot(p - a, ab);
    if (h < 0.0f)
        return a;
    const float len2 = LengthSquared(ab);
    // A zero-length segment has h = 0 and passes the test above, so it has to be caught before the
    // division.
    if (len2 == 0.0f)
        return a;
    if (h > len2)
        return b;
    return a + ab * (h / len2);
}

namespace {
// The point of segment p0–p1 (d1 = p1 − p0) nearest to i; p1 when the segment has zero length.
Vector3 ProjectOntoSegment(const Vector3& p0, const Vector3& p1, const Vector3& d1, const Vector3& i) {
    const float h = Dot(i - p0, d1);
    const float len2 = LengthSquared(d1);
    if (h >= len2)
        return p1;
    // Here len2 is greater than h, so a positive h also means a non-zero divisor.
    if (h > 0.0f)
        return p0 + d1 * (h / len2);
    return p0;
}
} // namespace

void ClosestPointsOnSegments(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1,
                             Vector3& point) {
    const Vector3 d1 = p1 - p0, d2 = q1 - q0, w = q0 - p0;
    const Vector3 n = Cross(d1, d2);
    const float nn = LengthSquared(n);
    // Parallel: no single nearest pair, so take the point nearest to Q0.
    if (nn == 0.0f) {
        point = ProjectOntoSegment(p0, p1, d1, q0);
        return;
    }
    const float f = 1.0f / nn;
    // s and u are the fractions along d1 and d2 where the common perpendicular meets the two
    // lines. For P from (0,0,0) to (4,0,0) and Q from (1,-1,2) to (1,1,2), nn is 64, s is 16/64 =
    // 0.25 and u is 32/64 = 0.5, so the point is (1,0,0).
    const float s = Dot(Cross(w, d2), n) * f;
    if (s >= 1.0f)
        point = p1;
    else
        point = s > 0.0f ? p0 + d1 * s : p0;
    const float u = Dot(Cross(w, d1), n) * f;
    // With u strictly inside Q the clamped s stands. Otherwise the end of Q on that side is
    // projected onto P and replaces the point set above.
    if (u > 0.0f && u < 1.0f)
        return;
    point = ProjectOntoSegment(p0, p1, d1, u >= 1.0f ? q1 : q0);
}

bool OrientedBoxesIntersect(const BoundingBox& a, const Transform& ta, const BoundingBox& b, const Transform& tb) {
    // Reject on spheres about the local origins first (not about the box centres).
    const float ra = std::sqrt(std::fmax(LengthSquared(a.mMin), LengthSquared(a.mMax)));
    const float rb = std::sqrt(std::fmax(LengthSquared(b.mMin), LengthSquared(b.mMax)));
    if (Length(ta.mTrans - tb.mTrans) >= ra + rb)
        return false;

    // Separating axes (Gottschalk, Lin, Manocha): A's axes, B's axes, then the nine cross products.
    // No epsilon is added to |R|: near-parallel edges give near-zero axes that never separate.
    const Vector3 ca = TransformPoint(ta, (a.mMin + a.mMax) * 0.5f);
    const Vector3 cb = TransformPoint(tb, (b.mMin + b.mMax) * 0.5f);
    const Vector3 d = cb - ca;
    const Vector3 ha = (a.mMax - a.mMin) * 0.5f, hb = (b.mMax - b.mMin) * 0.5f;
    const float ea[3] = {ha.x, ha.y, ha.z}, eb[3] = {hb.x, hb.y, hb.z};
    const Vector3 axesA[3] = {Vector3::Rotate(Vector3::UnitX, ta.mRot), Vector3::Rotate(Vector3::UnitY, ta.mRot),
                              Vector3::Rotate(Vector3::UnitZ, ta.mRot)};
    const Vector3 axesB[3] = {Vector3::Rotate(Vector3::UnitX, tb.mRot), Vector3::Rotate(Vector3::UnitY, tb.mRot),
                              Vector3::Rotate(Vector3::UnitZ, tb.mRot)};
    float r[3][3], absR[3][3], t[3];
    for (int i = 0; i < 3; ++i) {
        t[i] = Dot(d, axesA[i]);
        for (int j = 0; j < 3; ++j) {
            // r holds the cosines between the axes of A and B, and t the centre offset along A's
            // axes. With the half extents, they are all that the cross-product loop needs.
            r[i][j] = Dot(axesA[i], axesB[j]);
            absR[i][j] = std::fabs(r[i][j]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        // A's half extent plus B's extents projected on the same axis. With all half extents 1 and
        // B turned 45 degrees about z, the radius on A's x axis is 1 + 0.707 + 0.707 = 2.414, so
        // an offset of 2.5 separates the boxes.
        const float radius = ea[i] + eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
        if (std::fabs(t[i]) > radius)
            return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float radius = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j] + eb[j];
        if (std::fabs(Dot(d, axesB[j])) > radius)
            return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // The axis is A's axis i crossed with B's axis j. It is perpendicular to both, so
            // ea[i] and eb[j] add nothing to the radius. It is not normalised, but distance and
            // radius carry the same scale, so the comparison holds.
            const float dist = std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]);
            const float radius =
                ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j] + eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            if (dist > radius)
                return false;
        }
    }
    return true;
}

bool OrientedBoxContains(const BoundingBox& a, const Transform& ta, const BoundingBox& b, const Transform& tb) {
    // The conjugate of a unit quaternion is its inverse, so offset and rel place B's corners
    // directly in A's local frame, where a.Outcode can test them.
    const Quaternion toA = Conjugate(ta.mRot);
    const Vector3 offset = Vector3::Rotate(tb.mTrans - ta.mTrans, toA);
    const Quaternion rel = toA * tb.mRot;
    const Vector3 pMin = Vector3::Rotate(b.mMin, rel) + offset;
    const Vector3 pMax = Vector3::Rotate(b.mMax, rel) + offset;
    // The eight corners spanned by pMin and pMax are all inside exactly when both points are.
    return a.Outcode(pMin) == 0 && a.Outcode(pMax) == 0;
}

#include "core/BoundingBox.h"

#include "core/Geometry.h"

uint32_t BoundingBox::Outcode(const Vector3& p) const {
    uint32_t code = 0;
    if (p.x < mMin.x)
        code |= eOutsideMinX;
    else if (p.x > mMax.x)
        code |= eOutsideMaxX;
    if (p.y < mMin.y)
        code |= eOutsideMinY;
    else if (p.y > mMax.y)
        code |= eOutsideMaxY;
    if (p.z < mMin.z)
        code |= eOutsideMinZ;
    else if (p.z > mMax.z)
        code |= eOutsideMaxZ;
    return code;
}

namespace {
// One face of the box: the plane `axis` = `plane`, and the other two axes tested against the box.
struct Face {
    uint32_t mBit;
    int mAxis;
    bool mbMax;
};

// The order every face walk uses.
constexpr Face kFaces[] = {
    {BoundingBox::eOutsideMinX, 0, false}, {BoundingBox::eOutsideMaxX, 0, true},  {BoundingBox::eOutsideMinY, 1, false},
    {BoundingBox::eOutsideMaxY, 1, true},  {BoundingBox::eOutsideMinZ, 2, false}, {BoundingBox::eOutsideMaxZ, 2, true},
};

float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Parameter s where a + s·d meets the face's plane, and whether that point lies within the face's
// rectangle (inclusive).
bool MeetsFace(const BoundingBox& box, const Face& face, const Vector3& a, const Vector3& d, float& s) {
    const float plane = Axis(face.mbMax ? box.mMax : box.mMin, face.mAxis);
    s = (plane - Axis(a, face.mAxis)) * (1.0f / Axis(d, face.mAxis));
    for (int other = 0; other < 3; ++other) {
        if (other == face.mAxis)
            continue;
        const float c = Axis(a, other) + s * Axis(d, other);
        if (!(Axis(box.mMin, other) <= c && c <= Axis(box.mMax, other)))
            return false;
    }
    return true;
}
} // namespace

bool BoundingBox::SegmentCrossesFaces(const Vector3& a, const Vector3& b, uint32_t faces) const {
    const Vector3 d = b - a;
    float s;
    for (const Face& face : kFaces)
        if ((faces & face.mBit) && MeetsFace(*this, face, a, d, s))
            return true;
    return false;
}

bool BoundingBox::IntersectSegment(const Vector3& a, const Vector3& b, uint32_t faces, Vector3& point, float& t) const {
    const Vector3 d = b - a;
    float best = 2.0f; // no hit
    for (const Face& face : kFaces) {
        float s;
        if ((faces & face.mBit) && MeetsFace(*this, face, a, d, s) && s < best)
            best = s;
    }
    if (best == 2.0f)
        return false;
    point = a + d * best;
    t = best;
    return true;
}

bool BoundingBox::SegmentEntry(const Vector3& a, const Vector3& b, float& t, Vector3& point) const {
    const uint32_t ca = Outcode(a);
    if (ca == 0) {
        t = 0.0f;
        point = a;
        return true;
    }
    const uint32_t cb = Outcode(b);
    if (cb == 0) {
        t = 1.0f;
        point = b;
        return true;
    }
    if (ca & cb)
        return false;
    return IntersectSegment(a, b, ca ^ cb, point, t);
}

bool BoundingBox::IntersectsTriangle(const Vector3& p, const Vector3& q, const Vector3& r) const {
    // Voorhies' triangle-cube test, for any box: corners, then edges through faces, then the
    // box's space diagonals through the triangle.
    const uint32_t cp = Outcode(p), cq = Outcode(q), cr = Outcode(r);
    if (cp & cq & cr)
        return false;
    if (cp == 0 || cq == 0 || cr == 0)
        return true;
    if (SegmentCrossesFaces(p, q, cp ^ cq) || SegmentCrossesFaces(q, r, cq ^ cr) || SegmentCrossesFaces(r, p, cr ^ cp))
        return true;

    const Vector3 n = Normalized(Cross(q - p, r - p));
    const float k = Dot(n, p);
    const Vector3 diagonals[4][2] = {
        {{mMin.x, mMin.y, mMin.z}, {mMax.x, mMax.y, mMax.z}},
        {{mMin.x, mMin.y, mMax.z}, {mMax.x, mMax.y, mMin.z}},
        {{mMin.x, mMax.y, mMin.z}, {mMax.x, mMin.y, mMax.z}},
        {{mMin.x, mMax.y, mMax.z}, {mMax.x, mMin.y, mMin.z}},
    };
    for (const auto& diag : diagonals) {
        const float ep = Dot(n, diag[0]) - k;
        const float eq = Dot(n, diag[1]) - k;
        // An end lying in the plane is a crossing at that end, whichever way the triangle winds;
        // otherwise a triangle flat on a face would touch the box for one winding only.
        Vector3 x;
        if (ep == 0.0f)
            x = diag[0];
        else if (eq == 0.0f)
            x = diag[1];
        else if ((ep >= 0.0f) != (eq >= 0.0f))
            x = diag[0] + (diag[1] - diag[0]) * (ep / (ep - eq));
        else
            continue;
        if (PointInTriangle(x, p, q, r))
            return true;
    }
    return false;
}

// The queries over walk boxes: nearest points of triangles, the triangle under a point (through the
// triangle index), snapping and ray casting (scans in index order), and run-time changes.
#include "walk/WalkBoxes.h"

#include "core/BoundingBox.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "walk/WalkMath.h"
#include "walk/WalkTriangleIndex.h"

#include <cfloat>
#include <cmath>

namespace {

// ClosestPointOnTri compares this with the cross product of edge and offset along the unit normal,
// which equals edge length times the distance outside the edge. The slack in distance therefore
// shrinks as edges grow: on an edge of length 2, a point up to 5e-6 outside still counts as
// inside.
constexpr float kEdgeTolerance = -1e-5f;

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// The result has three meanings. With a null out it only tells whether the projection lies inside
// the inset triangle. With projectOnly, out gets the plane projection even when that lies outside,
// and the result still tells inside from outside. Otherwise out gets the nearest point of the
// inset triangle and the result is true either way. A bad index or a degenerate triangle gives
// false and leaves out untouched.
bool WalkBoxes::ClosestPointOnTri(int32_t t, const Vector3& point, Vector3* out, bool projectOnly, float radius) const {
    if (!IsTri(t) || mTris[t].mFlags.Test(eTriDegenerate))
        return false;
    const Tri& tri = mTris[t];
    const Vector3& n = GetTriNormal(t);
    // Subtracting the signed distance to the plane relies on n being a unit vector. With n (0, 1,
    // 0), a corner at y 2 and a point at y 5, the distance is 3 and the projection lands at y 2.
    const Vector3 projected = point - n * (Dot(n, point) - Dot(n, GetVertPos(t, 0)));
    Vector3 q[3];
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t offset = tri.mVertOffsets[k];
        const Vector3 direction = offset >= 0 && offset < mNormals.GetSize() ? mNormals[offset] : Vector3();
        q[k] = WalkInsetCorner(GetVertPos(t, k), direction, tri.mVertScales[k], radius);
        // An inset that is not a number (an infinite scale, even at radius 0) would fail every
        // outside test and so "contain" every point: the corner stays at its vertex.
        if (!IsFinite(q[k]))
            q[k] = GetVertPos(t, k);
    }
    bool outside = false, haveCandidate = false;
    Vector3 best;
    float bestDistance = 0.0f;
    for (int32_t k = 0; k < 3; ++k) {
        const Vector3& a = q[k];
        const Vector3& b = q[(k + 1) % 3];
        if (!(Dot(Cross(b - a, projected - a), n) < kEdgeTolerance))
            continue;
        outside = true;
        if (projectOnly || !out)
            continue;
        // A point beyond a corner can lie outside two edges at once, so each failing edge offers a
        // candidate and the nearest one is kept.
        const Vector3 candidate = ClosestPointOnSegment(a, b, projected);
        const float distance = Length(candidate - projected);
        if (!haveCandidate || distance < bestDistance)
            best = candidate, bestDistance = distance, haveCandidate = true;
    }
    if (!out)
        return !outside;
    if (projectOnly) {
        *out = projected;
        return !outside;
    }
    *out = haveCandidate ? best : projected;
    return true;
}

// Radius 0 tests the full triangle without insets. The strict comparison keeps the lower index on
// a tie. With floors at y 0 and y 3 above each other, a point at y 1 is 1 and 2 away and gets the
// lower floor.
int32_t WalkBoxes::FindTriangleByScan(const Vector3& point) const {
    if (!IsFinite(point))
        return -1;
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        Vector3 projected;
        if (!ClosestPointOnTri(t, point, &projected, true, 0.0f))
            continue;
        const float distance = Length(projected - point);
        if (best < 0 || distance < bestDistance)
            best = t, bestDistance = distance;
    }
    return best;
}

int32_t WalkBoxes::FindTriangle(const Vector3& point) const {
    if (!IsFinite(point))
        return -1;
    // There is no index before the first update or after Clear, so the scan answers then.
    return mpIndex ? mpIndex->Find(*this, point) : FindTriangleByScan(point);
}

bool WalkBoxes::IsPositionValid(const Vector3& point) const {
    const int32_t t = FindTriangle(point);
    return t >= 0 && !mTris[t].mFlags.Test(eTriDisabled);
}

bool WalkBoxes::PosOnWalkBoxes(const Vector3& point, Vector3* out, int32_t flags, float radius, float height) const {
    if (mTris.IsEmpty() || !IsFinite(point) || !std::isfinite(radius) || !std::isfinite(height))
        return false;
    // The cast starts height above the point, and RayCast subtracts height again, so its band is
    // centred on the point: for y 5 and height 2, floors from y 3 to y 7 qualify. The caller's
    // flags and radius do not take part in this mode.
    if (height != -1.0f)
        return RayCast(point + Vector3{0.0f, height, 0.0f}, Vector3{0.0f, -1.0f, 0.0f}, out, 0, 0.0f, height);
    // If no triangle offers a candidate, the caller gets its own point back together with false.
    Vector3 best = point;
    bool found = false;
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        if (IsBlocked(t) && !(flags & kAdmitBlocked))
            continue;
        const Vector3& n = GetTriNormal(t);
        // A vertical triangle has no single height under the point, and the division by n.y below
        // would fail.
        if (n.y == 0.0f)
            continue;
        // The point moves straight up or down onto the plane, keeping x and z. With n (0.6, 0.8,
        // 0), a corner at the origin and the point (4, 5, 0), the offset is 6.4 / 0.8 = 8, giving
        // y -3.
        const Vector3 projected{point.x, point.y - (Dot(n, point) - Dot(n, GetVertPos(t, 0))) / n.y, point.z};
        Vector3 q;
        if (!ClosestPointOnTri(t, projected, &q, false, radius))
            continue;
        const float distance = Length(q - projected);
        if (distance < 1e-5f) {
            if (out)
                *out = q;
            return true;
        }
        if (!found || distance < Length(projected - best))
            best = q, found = true;
    }
    if (out)
        *out = best;
    return false;
}

bool WalkBoxes::RayCast(const Vector3& origin, const Vector3& direction, Vector3* out, int32_t flags, float radius,
                        float height) const {
    if (mTris.IsEmpty() || !IsFinite(origin) || !IsFinite(direction) || !std::isfinite(radius) ||
        !std::isfinite(height))
        return false;
    Vector3 hit;
    Vector3 best;
    float bestDistance = 0.0f;
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        const Vector3& n = GetTriNormal(t);
        const float along = Dot(n, direction);
        // Dividing by along cancels the length of direction, so it need not be a unit vector. The
        // sign is not tested, so planes behind the origin are hit too. From y 7 going down to a
        // floor at y 2, the quotient is 5 / -1 = -5 and the hit lies 5 along the direction.
        if (along != 0.0f)
            hit = origin - direction * ((Dot(n, origin) - Dot(n, GetVertPos(t, 0))) / along);
        Vector3 q;
        ClosestPointOnTri(t, hit, &q, false, radius);
        float distance;
        // Without a height the miss is measured in all three axes. With one, only hits inside the
        // height band count, and their miss is measured horizontally.
        if (height == -1.0f)
            distance = Length(q - hit);
        else if (std::fabs(origin.y - height - hit.y) <= height)
            distance = std::sqrt((q.x - hit.x) * (q.x - hit.x) + (q.z - hit.z) * (q.z - hit.z));
        else
            distance = FLT_MAX;
        if (t == 0) {
            best = q, bestDistance = distance;
            continue;
        }
        if ((IsBlocked(t) && !(flags & kAdmitBlocked)) || distance == FLT_MAX)
            continue;
        if (distance < 1e-5f) {
            if (out)
                *out = q;
            return true;
        }
        // The nearest so far wins (the distance is kept with the point).
        if (distance < bestDistance)
            best = q, bestDistance = distance;
    }
    if (out)
        *out = best;
    return false;
}

Vector3 WalkBoxes::GetEdgeCrossingPoint(int32_t t, int32_t edge, const Vector3& from, const Vector3& to,
                                        float radius) const {
    const Vector3& v = GetVertPos(t, edge);
    const Vector3& w = GetVertPos(t, (edge + 1) % 3);
    const Vector3 d = w - v;
    const float squared = LengthSquared(d);
    // f is the share of the edge that the radius takes at each end: radius 1 on an edge of length
    // 4 gives 0.25. The guard avoids dividing by a length of zero.
    const float f = squared - 1e-20f >= 0.0f ? radius / std::sqrt(squared) : radius;
    return WalkSegmentsClosest(v + d * f, w - d * f, from, to);
}

// Only the disabled bit is cleared, so degenerate triangles stay blocked.
void WalkBoxes::EnableAll() {
    for (Tri& tri : mTris)
        tri.mFlags.Clear(eTriDisabled);
}

void WalkBoxes::SetTriEnabled(int32_t t, bool enabled) {
    if (IsTri(t))
        mTris[t].mFlags.Set(eTriDisabled, !enabled);
}

// Corners are brought into the box's frame by removing the translation first and then the
// rotation. The conjugate undoes the rotation only for a unit quaternion. A triangle that the box
// merely touches changes as a whole.
void WalkBoxes::SetAreaEnabled(const BoundingBox& box, const Transform& frame, bool enable) {
    const Quaternion inverse = Conjugate(frame.mRot);
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        Vector3 local[3];
        for (int32_t k = 0; k < 3; ++k)
            local[k] = Vector3::Rotate(GetVertPos(t, k) - frame.mTrans, inverse);
        if (box.IntersectsTriangle(local[0], local[1], local[2]))
            mTris[t].mFlags.Set(eTriDisabled, !enable);
    }
}

void WalkBoxes::SetVertexPos(int32_t vert, const Vector3& position) {
    if (vert < 0 || vert >= mVerts.GetSize() || !IsFinite(position))
        return;
    // The position is stored before the index is told, because MoveVertex receives only the vertex
    // number and must find the new position in this object.
    mVerts[vert].mPos = position;
    if (mpIndex)
        mpIndex->MoveVertex(*this, vert);
}

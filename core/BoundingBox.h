#pragma once
#include <cstdint>

#include "core/Vector3.h"

// An axis-aligned box. Every test against it is inclusive: a point on a face is inside.
struct BoundingBox {
    Vector3 mMin;
    Vector3 mMax;

    // Face bits of an outcode: set when a point lies strictly beyond that face. The "max" bit of
    // an axis is tested only when its "min" bit is clear, so at most one of the pair is set.
    enum : uint32_t {
        eOutsideMaxY = 0x1,
        eOutsideMinY = 0x2,
        eOutsideMinX = 0x4,
        eOutsideMaxX = 0x8,
        eOutsideMinZ = 0x10,
        eOutsideMaxZ = 0x20,
    };

    // The face bits of p; 0 means inside.
    uint32_t Outcode(const Vector3& p) const;

    // True when the triangle PQR touches the box.
    bool IntersectsTriangle(const Vector3& p, const Vector3& q, const Vector3& r) const;

    // True when segment a→b meets one of the faces in `faces` within the face's rectangle. Faces are
    // tried in the order minX, maxX, minY, maxY, minZ, maxZ. Callers pass the exclusive-or of the
    // end points' outcodes, so only planes the segment really crosses are tried.
    bool SegmentCrossesFaces(const Vector3& a, const Vector3& b, uint32_t faces) const;

    // The nearest meeting point of a→b with the faces in `faces` (same contract as
    // SegmentCrossesFaces): its parameter t along the segment and the point a + t·(b − a).
    // Returns false and leaves the outputs untouched when no face rectangle is met.
    bool IntersectSegment(const Vector3& a, const Vector3& b, uint32_t faces, Vector3& point, float& t) const;

    // Where a→b enters the box: t = 0 at a when a is inside, else t = 1 at b when b is inside,
    // else the first face crossing. False when the segment misses the box.
    bool SegmentEntry(const Vector3& a, const Vector3& b, float& t, Vector3& point) const;

    friend constexpr bool operator==(const BoundingBox&, const BoundingBox&) = default;
};

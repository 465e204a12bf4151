#pragma once

#include "core/Vector3.h"

struct BoundingBox;
struct Transform;

// Nearest-point and overlap tests between segments, triangles and oriented boxes. The box and
// sphere tests of one shape are members of BoundingBox and Sphere.

// True when x, a point of the triangle's plane, lies inside triangle PQR or on its edges.
bool PointInTriangle(const Vector3& x, const Vector3& p, const Vector3& q, const Vector3& r);

// Distance from p to the infinite line through a and b; |p − a| when a equals b.
float PointLineDistance(const Vector3& a, const Vector3& b, const Vector3& p);

// The point of segment a–b nearest to p; a for a segment of zero length.
Vector3 ClosestPointOnSegment(const Vector3& a, const Vector3& b, const Vector3& p);

// The point of segment P0–P1 nearest to segment Q0–Q1. For parallel segments (and a first segment
// of zero length) it is the point of P0–P1 nearest to Q0.
void ClosestPointsOnSegments(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1,
                             Vector3& point);

// True when two boxes, each given in the local frame of its transform, overlap; touching counts.
bool OrientedBoxesIntersect(const BoundingBox& a, const Transform& ta, const BoundingBox& b, const Transform& tb);

// True when box B lies inside box A, both in the local frames of their transforms. Only B's min and
// max corners are carried into A's frame, so the answer is exact only when B's rotation relative to
// A is the identity or turns by multiples of 90 degrees about the axes.
bool OrientedBoxContains(const BoundingBox& a, const Transform& ta, const BoundingBox& b, const Transform& tb);

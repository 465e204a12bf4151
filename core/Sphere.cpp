/*
 * Containment test and in-place merge of spheres; Merge asks Contains first, which settles nested
 * and empty spheres.
 */
#include "core/Sphere.h"

bool Sphere::Contains(const Sphere& inner) const {
    if (inner.mRadius == 0.0f)
        return true;
    return Length(mCenter - inner.mCenter) + inner.mRadius <= mRadius * 1.0001f;
}

void Sphere::Merge(const Sphere& other) {
    if (other.Contains(*this)) {
        *this = other;
        return;
    }
    if (Contains(other))
        return;
    const Vector3 offset = other.mCenter - mCenter;
    const float d = Length(offset);
    // d is above zero here, since with equal centres one sphere contains the other. Radii 1 and 1
    // at d = 4 give k = 0.5 and radius 3.
    const float k = (other.mRadius + d - mRadius) / 2.0f / d;
    mCenter += offset * k;
    mRadius = (other.mRadius + mRadius + d) / 2.0f;
}

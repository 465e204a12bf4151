#pragma once

#include "core/Vector3.h"

// A sphere; a radius of exactly 0 marks an empty sphere. Radii are never negative.
struct Sphere {
    Vector3 mCenter;
    float mRadius = 0.0f;

    // True when `inner` lies inside this sphere, with 0.01 % slack on this radius. An empty
    // sphere is inside anything.
    bool Contains(const Sphere& inner) const;
    // Grows this sphere in place to the smallest one that encloses both; an empty sphere takes
    // the other unchanged.
    void Merge(const Sphere& other);

    friend constexpr bool operator==(const Sphere&, const Sphere&) = default;
};

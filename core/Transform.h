#pragma once

#include "core/Quaternion.h"
#include "core/Vector3.h"

// A rotation then a translation: a local point p is at Rotate(p, mRot) + mTrans.
// A new Transform is the identity.
struct Transform {
    Quaternion mRot;
    Vector3 mTrans;

    friend constexpr bool operator==(const Transform&, const Transform&) = default;
};

// The world position of a point given in the transform's local frame.
inline Vector3 TransformPoint(const Transform& t, const Vector3& p) { return Vector3::Rotate(p, t.mRot) + t.mTrans; }

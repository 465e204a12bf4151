#pragma once

#include "core/Vector3.h"

struct Quaternion;

// An affine matrix in Matrix4's 64-byte row-major layout: a 3×3 part in rows 0-2 and a translation
// in row 3, points as row vectors. Its operations read and write only the first three floats of
// each row; the fourth float of each row is the skinning code's own (left as it was, or 0 in a
// returned matrix).
struct SkinningMatrix {
    float mData[16] = {};

    float& operator()(int row, int col) { return mData[4 * row + col]; }
    float operator()(int row, int col) const { return mData[4 * row + col]; }

    // Identity 3×3 part, zero translation.
    void Identity();
    // The rotation of q in the 3×3 part (as Matrix4::FromQuaternion), zero translation.
    void FromQuaternion(const Quaternion& q);
    // The affine product: applied to a point, a acts first, then b.
    static SkinningMatrix Multiply(const SkinningMatrix& a, const SkinningMatrix& b);
    // diag(scale) · rotation of q, translation t.
    static void Compose(SkinningMatrix& out, const Vector3& scale, const Quaternion& q, const Vector3& t);
};

static_assert(sizeof(SkinningMatrix) == 64, "SkinningMatrix shares Matrix4's layout");

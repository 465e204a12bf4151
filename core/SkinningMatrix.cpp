/*
 * Fills and multiplies affine transforms, with Compose building on the rotation that
 * FromQuaternion writes.
 */
#include "core/SkinningMatrix.h"

#include "core/Matrix4_local.h"
#include "core/Quaternion.h"

void SkinningMatrix::Identity() {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            (*this)(i, j) = i == j ? 1.0f : 0.0f;
}

void SkinningMatrix::FromQuaternion(const Quaternion& q) {
    WriteRotationRows(mData, q);
    (*this)(3, 0) = 0, (*this)(3, 1) = 0, (*this)(3, 2) = 0;
}

SkinningMatrix SkinningMatrix::Multiply(const SkinningMatrix& a, const SkinningMatrix& b) {
    SkinningMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
            // Row 3 has an implied fourth value of 1 and rows 0-2 have 0, so only row 3 picks up
            // b's translation.
            if (i == 3)
                r(i, j) += b(3, j);
        }
    return r;
}

void SkinningMatrix::Compose(SkinningMatrix& out, const Vector3& scale, const Quaternion& q, const Vector3& t) {
    out.FromQuaternion(q);
    const float s[3] = {scale.x, scale.y, scale.z};
    // Scaling whole rows makes the scale act before the rotation, since points are row vectors.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out(i, j) *= s[i];
    out(3, 0) = t.x, out(3, 1) = t.y, out(3, 2) = t.z;
}

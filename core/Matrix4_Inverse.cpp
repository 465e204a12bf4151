// General inverse by cofactors, from the 2×2 minors of rows 0-1 (s) and rows 2-3 (c): each 3×3
// cofactor is a sum of three products of an entry with a complementary 2×2 minor.
#include "core/Matrix4.h"

// The result is built in a separate r, so a caller may assign it back to m.
Matrix4 Matrix4::Inverse(const Matrix4& m) {
    const float a00 = m(0, 0), a01 = m(0, 1), a02 = m(0, 2), a03 = m(0, 3);
    const float a10 = m(1, 0), a11 = m(1, 1), a12 = m(1, 2), a13 = m(1, 3);
    const float a20 = m(2, 0), a21 = m(2, 1), a22 = m(2, 2), a23 = m(2, 3);
    const float a30 = m(3, 0), a31 = m(3, 1), a32 = m(3, 2), a33 = m(3, 3);

    // Both sets list the column pairs in the order 01, 02, 03, 12, 13, 23, so s(i) and c(5 - i)
    // cover complementary columns.
    const float s0 = a00 * a11 - a01 * a10, s1 = a00 * a12 - a02 * a10, s2 = a00 * a13 - a03 * a10;
    const float s3 = a01 * a12 - a02 * a11, s4 = a01 * a13 - a03 * a11, s5 = a02 * a13 - a03 * a12;
    const float c0 = a20 * a31 - a21 * a30, c1 = a20 * a32 - a22 * a30, c2 = a20 * a33 - a23 * a30;
    const float c3 = a21 * a32 - a22 * a31, c4 = a21 * a33 - a23 * a31, c5 = a22 * a33 - a23 * a32;

    // Expansion over row pairs: each s minor times its complementary c minor, with alternating
    // signs from the column order. For diag(2, 4, 5, 1), s0 = 8 and c5 = 5 give 40.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det == 0.0f)
        return Matrix4{};
    const float k = 1.0f / det;

    Matrix4 r;
    // Element (i, j) is the cofactor of m(j, i), already transposed. Columns 0-1 therefore use the
    // c minors and columns 2-3 the s minors. In the diagonal example this one is 4 · 5 / 40 = 0.5.
    r(0, 0) = (a11 * c5 - a12 * c4 + a13 * c3) * k;
    r(0, 1) = (-a01 * c5 + a02 * c4 - a03 * c3) * k;
    r(0, 2) = (a31 * s5 - a32 * s4 + a33 * s3) * k;
    r(0, 3) = (-a21 * s5 + a22 * s4 - a23 * s3) * k;
    r(1, 0) = (-a10 * c5 + a12 * c2 - a13 * c1) * k;
    r(1, 1) = (a00 * c5 - a02 * c2 + a03 * c1) * k;
    r(1, 2) = (-a30 * s5 + a32 * s2 - a33 * s1) * k;
    r(1, 3) = (a20 * s5 - a22 * s2 + a23 * s1) * k;
    r(2, 0) = (a10 * c4 - a11 * c2 + a13 * c0) * k;
    r(2, 1) = (-a00 * c4 + a01 * c2 - a03 * c0) * k;
    r(2, 2) = (a30 * s4 - a31 * s2 + a33 * s0) * k;
    r(2, 3) = (-a20 * s4 + a21 * s2 - a23 * s0) * k;
    r(3, 0) = (-a10 * c3 + a11 * c1 - a12 * c0) * k;
    r(3, 1) = (a00 * c3 - a01 * c1 + a02 * c0) * k;
    r(3, 2) = (-a30 * s3 + a31 * s1 - a32 * s0) * k;
    r(3, 3) = (a20 * s3 - a21 * s1 + a22 * s0) * k;
    return r;
}

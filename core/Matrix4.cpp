/*
 * Builds, combines and applies 4×4 transforms for row vectors. Each builder overwrites all of m:
 * the affine ones start from the identity, the projections from zero because their last column
 * differs. Compose runs through ComposeNonUniform and FromQuaternion to WriteRotationRows, so
 * these share one rotation convention.
 */
#include "core/Matrix4.h"

#include <cmath>

#include "core/Matrix4_local.h"
#include "core/Quaternion.h"

namespace {
void SetZero(Matrix4& m) {
    for (float& e : m.mData)
        e = 0.0f;
}
} // namespace

void Matrix4::Identity(Matrix4& m) { m = Matrix4{}; }

Matrix4 Matrix4::Multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j) + a(i, 3) * b(3, j);
    return r;
}

// Multiply finishes its result in a local before the assignment, so a and b may be the same
// matrix.
void Matrix4::MultiplyInPlace(Matrix4& a, const Matrix4& b) { a = Multiply(a, b); }

Matrix4 Matrix4::InverseOrthogonal(const Matrix4& m) {
    // The upper 3×3 is s·R, whose inverse is its transpose divided by s²; row 0 alone supplies s².
    // With scale 2, k is 0.25 and a diagonal 2 becomes 0.5.
    const float k = 1.0f / (m(0, 0) * m(0, 0) + m(0, 1) * m(0, 1) + m(0, 2) * m(0, 2));
    Matrix4 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r(i, j) = m(j, i) * k;
        r(i, 3) = 0.0f;
    }
    // The old translation goes through the new 3×3 and is negated: scale 2 with x translation 6
    // gives -0.25 · (6 · 2) = -3.
    for (int j = 0; j < 3; ++j)
        r(3, j) = -k * (m(3, 0) * m(j, 0) + m(3, 1) * m(j, 1) + m(3, 2) * m(j, 2));
    r(3, 3) = 1.0f;
    return r;
}

void Matrix4::Scaling(Matrix4& m, float sx, float sy, float sz) {
    m = Matrix4{};
    m(0, 0) = sx, m(1, 1) = sy, m(2, 2) = sz;
}

void Matrix4::Translation(Matrix4& m, const Vector3& t) {
    m = Matrix4{};
    m(3, 0) = t.x, m(3, 1) = t.y, m(3, 2) = t.z;
}

void Matrix4::FromQuaternion(Matrix4& m, const Quaternion& q) {
    // WriteRotationRows sets only nine floats; the identity supplies row 3 and column 3.
    m = Matrix4{};
    WriteRotationRows(m.mData, q);
}

void Matrix4::ComposeNonUniform(Matrix4& m, const Vector3& scale, const Quaternion& q, const Vector3& t) {
    FromQuaternion(m, q);
    const float s[3] = {scale.x, scale.y, scale.z};
    // Row i is the image of axis i, so scaling whole rows applies the scale before the rotation;
    // scaling columns would apply it afterwards.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m(i, j) *= s[i];
    m(3, 0) += t.x, m(3, 1) += t.y, m(3, 2) += t.z;
}

void Matrix4::Compose(Matrix4& m, const Quaternion& q, const Vector3& t, float s) {
    ComposeNonUniform(m, {s, s, s}, q, t);
}

void Matrix4::FromRotationTranslation(Matrix4& m, const Quaternion& q, const Vector3& t) {
    FromQuaternion(m, q);
    m(3, 0) += t.x, m(3, 1) += t.y, m(3, 2) += t.z;
}

void Matrix4::Orthographic(Matrix4& m, float l, float r, float b, float t, float n, float f) {
    SetZero(m);
    m(0, 0) = 2 / (r - l), m(1, 1) = 2 / (t - b), m(2, 2) = 2 / (f - n);
    m(3, 0) = -(l + r) / (r - l), m(3, 1) = -(b + t) / (t - b), m(3, 2) = -(n + f) / (f - n);
    m(3, 3) = 1;
}

void Matrix4::OrthographicRH(Matrix4& m, float l, float r, float b, float t, float n, float f) {
    SetZero(m);
    // The divisor n - f flips the z sign relative to Orthographic. With n = 1 and f = 3, z = -1
    // gives 1 - 2 = -1 and z = -3 gives 3 - 2 = 1.
    m(0, 0) = 2 / (r - l), m(1, 1) = 2 / (t - b), m(2, 2) = 2 / (n - f);
    m(3, 0) = -(l + r) / (r - l), m(3, 1) = -(b + t) / (t - b), m(3, 2) = (n + f) / (n - f);
    m(3, 3) = 1;
}

void Matrix4::Perspective(Matrix4& m, float width, float height, float n, float f) {
    SetZero(m);
    m(0, 0) = 2 * n / width, m(1, 1) = 2 * n / height;
    // The -1 makes w = -z, the distance in front of the camera. With n = 1 and f = 3, z = -3 gives
    // 6 - 3 = 3, and dividing by w = 3 gives depth 1.
    m(2, 2) = (n + f) / (n - f), m(2, 3) = -1;
    m(3, 2) = 2 * n * f / (n - f);
}

void Matrix4::PerspectiveFov(Matrix4& m, float fovY, float aspect, float n, float f) {
    SetZero(m);
    // fovY is the full vertical angle in radians. The result equals Perspective with height 2 · n
    // · tanHalf and width height · aspect.
    const float tanHalf = std::tan(fovY / 2);
    m(0, 0) = 1 / (tanHalf * aspect), m(1, 1) = 1 / tanHalf;
    m(2, 2) = (n + f) / (n - f), m(2, 3) = -1;
    m(3, 2) = 2 * n * f / (n - f);
}

void Matrix4::LookAt(Matrix4& m, const Vector3& eye, const Vector3& target, const Vector3& up) {
    const Vector3 z = Normalized(eye - target);
    const Vector3 x = Normalized(Cross(up, z));
    // z and x are perpendicular unit vectors, so y needs no normalising.
    const Vector3 y = Cross(z, x);
    m = Matrix4{};
    // The camera axes go into columns, so p · M takes the dot product of p with each axis; row 3
    // then brings eye to the origin.
    m(0, 0) = x.x, m(0, 1) = y.x, m(0, 2) = z.x;
    m(1, 0) = x.y, m(1, 1) = y.y, m(1, 2) = z.y;
    m(2, 0) = x.z, m(2, 1) = y.z, m(2, 2) = z.z;
    m(3, 0) = -Dot(x, eye), m(3, 1) = -Dot(y, eye), m(3, 2) = -Dot(z, eye);
}

Vector3 Matrix4::TransformPoint(const Vector3& p) const {
    const Matrix4& m = *this;
    return {p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
            p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
            p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2)};
}

void Matrix4::TransformPoint4(const Vector3& p, float out[4]) const {
    const Matrix4& m = *this;
    for (int j = 0; j < 4; ++j)
        out[j] = p.x * m(0, j) + p.y * m(1, j) + p.z * m(2, j) + m(3, j);
}

#pragma once

#include "core/Vector3.h"

struct Quaternion;

// A 4×4 matrix, row-major: element (r, c) is mData[4r + c]. Points are row vectors, p' = p · M:
// rows 0-2 hold the images of the x, y and z axes and row 3 the translation. A new Matrix4 is the
// identity. Projections map the visible depth range onto -1..+1.
struct Matrix4 {
    float mData[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& operator()(int row, int col) { return mData[4 * row + col]; }
    float operator()(int row, int col) const { return mData[4 * row + col]; }

    static void Identity(Matrix4& m);
    // a · b: applied to a point, a acts first, then b.
    static Matrix4 Multiply(const Matrix4& a, const Matrix4& b);
    // a = a · b.
    static void MultiplyInPlace(Matrix4& a, const Matrix4& b);
    // The general inverse; the identity when the determinant is exactly 0.
    static Matrix4 Inverse(const Matrix4& m);
    // The inverse of a rotation times one uniform scale, plus a translation. Any other matrix gives
    // a wrong result without notice.
    static Matrix4 InverseOrthogonal(const Matrix4& m);

    static void Scaling(Matrix4& m, float sx, float sy, float sz);
    static void Translation(Matrix4& m, const Vector3& t);
    // Turns a point exactly as Vector3::Rotate does.
    static void FromQuaternion(Matrix4& m, const Quaternion& q);
    // Scale, then rotate, then move: diag(s, s, s, 1) · rotation, translation in row 3.
    static void Compose(Matrix4& m, const Quaternion& q, const Vector3& t, float s);
    static void ComposeNonUniform(Matrix4& m, const Vector3& scale, const Quaternion& q, const Vector3& t);
    static void FromRotationTranslation(Matrix4& m, const Quaternion& q, const Vector3& t);

    // Looks along +z: z = n maps to depth -1, z = f to +1 (text and 2D overlays).
    static void Orthographic(Matrix4& m, float left, float right, float bottom, float top, float zNear, float zFar);
    // The camera projections look along -z: z = -n maps to depth -1, z = -f to +1.
    static void OrthographicRH(Matrix4& m, float left, float right, float bottom, float top, float zNear, float zFar);
    // width and height of the view at the near plane.
    static void Perspective(Matrix4& m, float width, float height, float zNear, float zFar);
    static void PerspectiveFov(Matrix4& m, float fovY, float aspect, float zNear, float zFar);
    // The view matrix of a camera at eye looking at target (along its -z). A degenerate up (parallel
    // to the view direction) leaves the x axis (0, 0, 0) rather than failing.
    static void LookAt(Matrix4& m, const Vector3& eye, const Vector3& target, const Vector3& up);

    // p · M with p = (x, y, z, 1), keeping x, y, z (no division by w).
    Vector3 TransformPoint(const Vector3& p) const;
    // p · M with p = (x, y, z, 1), all four results.
    void TransformPoint4(const Vector3& p, float out[4]) const;

    friend bool operator==(const Matrix4&, const Matrix4&) = default;
};

static_assert(sizeof(Matrix4) == 64, "Matrix4 is 16 packed floats");

inline Matrix4 operator*(const Matrix4& a, const Matrix4& b) { return Matrix4::Multiply(a, b); }

/*
 * Tests the 4x4 matrix and the skinning matrix against hand-worked points, quaternion rotation and
 * each other. Points act as row vectors: in a product the left factor applies first, and the
 * translation sits in row 3. Random inputs come from fixed seeds, so a failure repeats. Tolerances
 * are 0 where small whole numbers give exact results and grow where rounding does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "MathTestUtil.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/SkinningMatrix.h"

namespace {
::testing::AssertionResult MatrixNear(const Matrix4& a, const Matrix4& b, float tol) {
    // The test is written as a negated "within tolerance" so that a NaN entry counts as a
    // mismatch.
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a.mData[i] - b.mData[i]) <= tol))
            return ::testing::AssertionFailure() << "entry " << i << ": " << a.mData[i] << " vs " << b.mData[i];
    return ::testing::AssertionSuccess();
}

float MaxAbs(const Matrix4& m) {
    float r = 0;
    for (float e : m.mData)
        r = std::fmax(r, std::fabs(e));
    return r;
}

Matrix4 RandomMatrix(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-10.0f, 10.0f);
    Matrix4 m;
    for (float& e : m.mData)
        e = u(rng);
    return m;
}

// Clip-space depth of a point (x, y, z) after the division by w.
float ClipDepth(const Matrix4& m, const Vector3& p) {
    float c[4];
    m.TransformPoint4(p, c);
    return c[2] / c[3];
}
} // namespace

TEST(Matrix4Test, NewIsIdentity) {
    Matrix4 m;
    // Spoils one entry first, so the check proves that Identity really writes the matrix.
    m.mData[5] = 7;
    Matrix4::Identity(m);
    EXPECT_EQ(m, Matrix4{});
    EXPECT_EQ(Matrix4{}(2, 2), 1.0f);
    EXPECT_EQ(Matrix4{}(2, 3), 0.0f);
}

TEST(Matrix4Test, MultiplyAppliesLeftFactorFirst) {
    Matrix4 scale, move;
    Matrix4::Scaling(scale, 2, 3, 4);
    Matrix4::Translation(move, {1, 1, 1});
    // Scaling first turns (1, 1, 1) into (2, 3, 4) and the move gives (3, 4, 5). The other order
    // moves to (2, 2, 2) and scales that to (4, 6, 8).
    EXPECT_TRUE(VectorNear((scale * move).TransformPoint({1, 1, 1}), {3, 4, 5}, 0));
    EXPECT_TRUE(VectorNear((move * scale).TransformPoint({1, 1, 1}), {4, 6, 8}, 0));
    Matrix4 a = scale;
    Matrix4::MultiplyInPlace(a, move);
    EXPECT_EQ(a, Matrix4::Multiply(scale, move));
}

TEST(Matrix4Test, InverseOfRandomMatrices) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 200; ++i) {
        const Matrix4 m = RandomMatrix(rng);
        const Matrix4 inv = Matrix4::Inverse(m);
        // Float error grows with the condition number, estimated by |M|·|M^-1|.
        const float tol = 2e-5f * 16 * MaxAbs(m) * MaxAbs(inv);
        // Both orders are checked, since rounding can leave one product further from identity than
        // the other.
        EXPECT_TRUE(MatrixNear(m * inv, Matrix4{}, tol)) << "matrix " << i;
        EXPECT_TRUE(MatrixNear(inv * m, Matrix4{}, tol)) << "matrix " << i;
    }
}

TEST(Matrix4Test, InverseOfSingularMatrixIsIdentity) {
    Matrix4 zeroRow;
    for (int c = 0; c < 4; ++c)
        zeroRow(2, c) = 0;
    Matrix4 repeatedRow;
    // Rows 0 and 1 both become 1, 2, 3, 4, so the determinant is zero although no row is empty.
    for (int c = 0; c < 4; ++c)
        repeatedRow(1, c) = repeatedRow(0, c) = float(c + 1);
    Matrix4 zero;
    for (float& e : zero.mData)
        e = 0;
    // A matrix without an inverse yields the exact identity, so callers get no error signal and no
    // infinities.
    for (const Matrix4& m : {zeroRow, repeatedRow, zero})
        EXPECT_EQ(Matrix4::Inverse(m), Matrix4{});
}

TEST(Matrix4Test, InverseOrthogonalOfComposedMatrices) {
    std::mt19937 rng(99);
    // InverseOrthogonal also has to undo a uniform scale, including a negative one that mirrors.
    for (float s : {1.0f, 2.5f, -0.5f, 0.01f, 40.0f}) {
        const Quaternion q = RandomUnitQuaternion(rng);
        Matrix4 m;
        Matrix4::Compose(m, q, {3, -2, 7}, s);
        EXPECT_TRUE(MatrixNear(Matrix4::InverseOrthogonal(m) * m, Matrix4{}, 1e-4f)) << s;
        // The tolerance follows 1 / s²: at s = 0.01 it is 10, where the inverse holds a
        // translation of several hundred, and at s = 40 it is below 1e-6.
        EXPECT_TRUE(MatrixNear(Matrix4::InverseOrthogonal(m), Matrix4::Inverse(m), 1e-3f / (s * s))) << s;
    }
}

TEST(Matrix4Test, RotationMatchesVectorRotate) {
    std::mt19937 rng(17);
    for (int i = 0; i < 20; ++i) {
        const Quaternion q = RandomUnitQuaternion(rng);
        Matrix4 m;
        Matrix4::FromQuaternion(m, q);
        const Vector3 p{1.5f, -2.0f, 0.25f};
        EXPECT_TRUE(VectorNear(m.TransformPoint(p), Vector3::Rotate(p, q), 1e-5f));
        // A rotation leaves the last column at 0 and 1, so w passes through unchanged.
        EXPECT_EQ(m(0, 3), 0.0f);
        EXPECT_EQ(m(3, 3), 1.0f);
    }
}

TEST(Matrix4Test, ComposeScalesThenRotatesThenMoves) {
    std::mt19937 rng(23);
    const Quaternion q = RandomUnitQuaternion(rng);
    const Vector3 t{4, 5, -6}, p{1, 2, 3};
    Matrix4 m;
    Matrix4::Compose(m, q, t, 2.0f);
    EXPECT_TRUE(VectorNear(m.TransformPoint(p), Vector3::Rotate(p * 2.0f, q) + t, 1e-5f));
    // Uniform scale commutes with rotation, so this case is the one that shows scaling comes
    // first: (1, 2, 3) scaled by (1, 2, 3) is (1, 4, 9), which is then rotated. The matrix still
    // holds the previous result, so stale entries would show as well.
    Matrix4::ComposeNonUniform(m, {1, 2, 3}, q, t);
    EXPECT_TRUE(VectorNear(m.TransformPoint(p), Vector3::Rotate({1, 4, 9}, q) + t, 1e-5f));
    Matrix4::FromRotationTranslation(m, q, t);
    EXPECT_TRUE(VectorNear(m.TransformPoint(p), Vector3::Rotate(p, q) + t, 1e-5f));
}

TEST(Matrix4Test, ProjectionsMapDepthOntoMinusOneToOne) {
    const float n = 0.5f, f = 100.0f;
    Matrix4 ortho, orthoRH, persp, fov;
    Matrix4::Orthographic(ortho, -4, 4, -3, 3, n, f);
    Matrix4::OrthographicRH(orthoRH, -4, 4, -3, 3, n, f);
    Matrix4::Perspective(persp, 0.8f, 0.6f, n, f);
    Matrix4::PerspectiveFov(fov, 1.0f, 1.5f, n, f);
    // Orthographic looks along +z and takes the near and far distances as they are. The other
    // three look along -z, so their distances are negated.
    struct Case {
        const char* name;
        const Matrix4& m;
        float zNear, zFar; // the view-space z that must map to -1 and +1
    } cases[] = {
        {"Orthographic", ortho, n, f},
        {"OrthographicRH", orthoRH, -n, -f},
        {"Perspective", persp, -n, -f},
        {"PerspectiveFov", fov, -n, -f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ClipDepth(c.m, {0, 0, c.zNear}), -1.0f, 1e-5f) << c.name;
        // The far end gets a looser tolerance than the near end.
        EXPECT_NEAR(ClipDepth(c.m, {0, 0, c.zFar}), 1.0f, 1e-4f) << c.name;
    }
}

TEST(Matrix4Test, ProjectionsMapViewEdgesOntoClipEdges) {
    float c[4];
    Matrix4 m;
    // The box spans x from 10 to 30 and y from -5 to 15, so its centre is (20, 5) and both half
    // sizes are 10. The point (30, -5) therefore maps to (1, -1).
    Matrix4::Orthographic(m, 10, 30, -5, 15, 1, 2);
    m.TransformPoint4({30, -5, 1}, c);
    EXPECT_FLOAT_EQ(c[0], 1);
    EXPECT_FLOAT_EQ(c[1], -1);
    EXPECT_FLOAT_EQ(c[3], 1);
    // Here 0.8 and 0.6 are the full width and height of the near plane, so its corner lies at half
    // of each.
    Matrix4::Perspective(m, 0.8f, 0.6f, 0.5f, 100);
    m.TransformPoint4({0.4f, -0.3f, -0.5f}, c); // corner of the near plane
    EXPECT_FLOAT_EQ(c[0] / c[3], 1);
    EXPECT_FLOAT_EQ(c[1] / c[3], -1);
    const float fovY = 1.0f, aspect = 1.5f, z = -7.0f;
    Matrix4::PerspectiveFov(m, fovY, aspect, 0.5f, 100);
    // The field of view is the full vertical angle in radians. Half of it gives the half height at
    // depth 7, and the aspect ratio widens that to the half width.
    const float top = std::tan(fovY / 2) * -z;
    m.TransformPoint4({top * aspect, top, z}, c);
    EXPECT_NEAR(c[0] / c[3], 1, 1e-6f);
    EXPECT_NEAR(c[1] / c[3], 1, 1e-6f);
}

TEST(Matrix4Test, LookAt) {
    Matrix4 m;
    Matrix4::LookAt(m, {0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    // The eye becomes the origin and the view looks along -z, so a target 5 away lands at z = -5.
    EXPECT_TRUE(VectorNear(m.TransformPoint({0, 0, 0}), {0, 0, -5}, 0));
    EXPECT_TRUE(VectorNear(m.TransformPoint({0, 0, 5}), {0, 0, 0}, 0));

    // The target lands on the -z axis at its distance; up stays up.
    Matrix4::LookAt(m, {3, 4, -2}, {-1, 1, 6}, {0, 1, 0});
    // This is target minus eye: (-1 - 3, 1 - 4, 6 + 2).
    const float dist = Length(Vector3{-4, -3, 8});
    EXPECT_TRUE(VectorNear(m.TransformPoint({-1, 1, 6}), {0, 0, -dist}, 1e-5f));
    // The point one unit above the eye must stay on the positive y side.
    EXPECT_GT(m.TransformPoint(Vector3{3, 5, -2}).y, 0.0f);

    // Up along the viewing direction: the x axis stays (0, 0, 0).
    Matrix4::LookAt(m, {0, 5, 0}, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(m(0, 0), 0.0f);
    EXPECT_EQ(m(1, 0), 0.0f);
    EXPECT_EQ(m(2, 0), 0.0f);
    EXPECT_EQ(m(3, 0), 0.0f);
    // Even with the x axis collapsed, depth is still measured properly: the target stays 5 in
    // front.
    EXPECT_TRUE(VectorNear(m.TransformPoint({0, 0, 0}), {0, 0, -5}, 0));
}

TEST(SkinningMatrixTest, LeavesFourthColumnToCaller) {
    SkinningMatrix m;
    // Fills all entries with a marker, so any write to the last column would replace a 42 and be
    // noticed.
    for (float& e : m.mData)
        e = 42;
    m.Identity();
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(m(r, 3), 42.0f);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m(r, c), r == c ? 1.0f : 0.0f);
    }
    m.FromQuaternion(Normalized(Quaternion{1, 2, 3, 4}));
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(m(r, 3), 42.0f);
    EXPECT_EQ(m(3, 0), 0.0f);
}

TEST(SkinningMatrixTest, MatchesMatrix4) {
    std::mt19937 rng(41);
    const Quaternion qa = RandomUnitQuaternion(rng), qb = RandomUnitQuaternion(rng);
    const Vector3 sa{1, 2, 0.5f}, sb{3, 1, 1}, ta{1, -2, 3}, tb{0.5f, 4, -1};
    SkinningMatrix a, b;
    SkinningMatrix::Compose(a, sa, qa, ta);
    SkinningMatrix::Compose(b, sb, qb, tb);
    Matrix4 ma, mb;
    Matrix4::ComposeNonUniform(ma, sa, qa, ta);
    Matrix4::ComposeNonUniform(mb, sb, qb, tb);
    // The product must act as if the last column were 0, 0, 0, 1, because the full matrices it is
    // compared with have that column.
    const SkinningMatrix ab = SkinningMatrix::Multiply(a, b);
    const Matrix4 mab = ma * mb;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(a(r, c), ma(r, c), 1e-6f) << r << "," << c;
            EXPECT_NEAR(ab(r, c), mab(r, c), 1e-5f) << r << "," << c;
        }
}

/*
 * Checks the scene camera against a null render device and a 1024 × 768 window: its defaults,
 * projection, screen and pixel mappings, culling, post-effect keys, copying and reflection. The
 * tests of keys build an agent with a camera module and write to its property set, so a value
 * travels from key to callback to camera before a getter reads it. Projection and frustum planes
 * are cached behind stale flags, and a test must call the getter that rebuilds them before it can
 * expect a clear flag. The last fixture starts no engine, so the mappings and the window aspect
 * have no game window to read.
 */
#include "CameraFixture.h"

#include "core/BoundingBox.h"
#include "core/WeakPtr.h"
#include "meta/MemberDescription.h"
#include "meta/TypeDescription.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Tight enough for matrix terms and normalized screen positions near 1; world positions go through
// rotations and use the looser default of ExpectCameraVectorNear.
constexpr float kCameraTolerance = 1e-5f;

// Compares each component on its own, so a failure names the axis. A tolerance of 0 demands exact
// values, as the tests without a window do.
void ExpectCameraVectorNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The projection of a 60-degree, 0.1 to 100 camera on a 4:3 screen.
void ExpectPerspective60(const Matrix4& m) {
    // The vertical angle is 60 × 3/4 = 45 degrees, so m(1, 1) is 1 / tan(22.5°) = 2.4142136, and
    // m(0, 0) is that divided by the 4:3 aspect: 2.4142136 × 0.75 = 1.8106601.
    EXPECT_NEAR(m(0, 0), 1.8106601f, kCameraTolerance);
    EXPECT_NEAR(m(1, 1), 2.4142136f, kCameraTolerance);
    // Depth runs from -1 to 1: -(100 + 0.1) / (100 - 0.1) = -1.002002 here, and -2 × 100 × 0.1 /
    // 99.9 = -0.2002002 in m(3, 2).
    EXPECT_NEAR(m(2, 2), -1.002002f, kCameraTolerance);
    // The -1 sits in the last column of the third row because points multiply from the left as
    // rows; it makes w the negated view z.
    EXPECT_NEAR(m(2, 3), -1.0f, kCameraTolerance);
    EXPECT_NEAR(m(3, 2), -0.2002002f, kCameraTolerance);
    EXPECT_EQ(m(3, 3), 0.0f);
}

} // namespace

// Builds camera agents from property text, so a test can leave keys out or set them exactly as a
// scene's class set would.
class CameraTest : public CameraSceneTest {
protected:
    // A camera agent of the scene at the origin looking along +z, with the keys given.
    Camera* MakeCamera(const char* name, const std::string& keys = std::string()) {
        // The set's name comes from the agent's, for example "Cam_class.prop", so cameras with
        // different names in one test do not share a class set.
        const std::string className = std::string(name) + "_class.prop";
        Agent* agent = AddAgent(mpScene, name, MakeClassSet(className.c_str(), {Template(eModuleCamera)}, keys));
        // EXPECT rather than ASSERT, since gtest's fatal assertions can only be used in functions
        // that return void.
        EXPECT_NE(agent, nullptr);
        return CameraOf(agent);
    }
    // The field of view and clip planes are the ones ExpectPerspective60 is worked out for, and
    // culling is on so that the visibility tests reach the planes.
    Camera* MakeStandardCamera(const char* name = "Cam") {
        return MakeCamera(name, "Field of View | float | 60\nClip Plane - Near | float | 0.1\n"
                                "Clip Plane - Far | float | 100\nCull Objects | bool | true\n");
    }
};

TEST_F(CameraTest, KeysLeftOutStartAtTheChosenDefaults) {
    Camera* camera = MakeCamera("Bare");
    ASSERT_NE(camera, nullptr);
    // -1 marks a value that no key has set; a camera whose class set lacks these keys has no
    // usable field of view or clip planes yet.
    EXPECT_EQ(camera->GetHFOV(), -1.0f);
    EXPECT_EQ(camera->GetNearClip(), -1.0f);
    EXPECT_EQ(camera->GetFarClip(), -1.0f);
    // Culling off: the planes are still empty, and a true flag would hide everything.
    EXPECT_FALSE(camera->GetCullObjects());
    // The box surrounds the camera, yet what makes it visible is the culling flag being off, as no
    // planes have been built.
    EXPECT_TRUE(camera->IsBoxVisible(BoundingBox{{-1, -1, -1}, {1, 1, 1}}, Transform(), Vector3::One));
    EXPECT_FALSE(camera->mPostEffects.mFXLevelsActive);
    EXPECT_FALSE(camera->mPostEffects.mFXRadialBlurActive);
    EXPECT_FALSE(camera->IsMotionBlurEnabled());
    EXPECT_FALSE(camera->IsMovementThresholdEnabled());
    EXPECT_FALSE(camera->IsRotationThresholdEnabled());
    EXPECT_FALSE(camera->IsDelayMotionBlur());
    EXPECT_FALSE(camera->IsDOFEnabled());
    EXPECT_EQ(camera->GetRadialBlurIntensity(), 0.0f);
    EXPECT_EQ(camera->GetRadialBlurTintIntensity(), 0.0f);
    EXPECT_EQ(camera->GetMotionBlurIntensity(), 0.0f);
    EXPECT_EQ(camera->mPostEffects.mFXLevelsBlack, 0.0f);
    EXPECT_EQ(camera->GetRadialBlurScale(), 0.5f);
    EXPECT_EQ(camera->GetRadialBlurOuterRadius(), 1.0f);
    float far = 0, near = 0, farRamp = 0, nearRamp = 0;
    // The far values come before the near ones in the argument list. The expected vector follows
    // the same order: far 4, near 2, far ramp 4, near ramp 1.
    camera->GetDepthOfField(far, near, farRamp, nearRamp);
    EXPECT_EQ(std::vector<float>({far, near, farRamp, nearRamp}), std::vector<float>({4, 2, 4, 1}));
    EXPECT_EQ(camera->GetShadowFactor(), 1.0f);
}

// Runs both sources of the aspect ratio through one camera and expects the same matrix from each.
TEST_F(CameraTest, ProjectionOfTheForcedAspectAndOfTheWindowAgree) {
    Camera* camera = MakeStandardCamera();
    ASSERT_NE(camera, nullptr);
    struct Case {
        const char* mpName;
        bool mbLetterbox;
        int32_t mBufferWidth, mBufferHeight;
    };
    // The window branch reads the window's 4:3 shape, not the (square) back buffer.
    const Case cases[] = {{"forced 4:3", true, 1024, 768}, {"window 4:3", false, 800, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Device().SetLetterboxing(c.mbLetterbox);
        Device().SetBackBufferSize(c.mBufferWidth, c.mBufferHeight);
        // Without this the second case could pass on the matrix cached by the first, whatever the
        // device now says.
        Camera::InvalidateAllProjections();
        EXPECT_TRUE(camera->IsProjectionStale());
        // A square aspect would make m(0, 0) and m(1, 1) equal, so reading the 800 × 800 back
        // buffer in the window case would fail here.
        ExpectPerspective60(camera->GetProjectionMatrix());
        EXPECT_FALSE(camera->IsProjectionStale());
    }
}

TEST_F(CameraTest, ProjectionGoesStaleOnlyOnAChange) {
    Camera* camera = MakeStandardCamera();
    // Both getters rebuild their cache and clear its flag. Without these calls the checks for a
    // clear flag below would have nothing to stand on.
    camera->GetProjectionMatrix();
    camera->GetFrustumPlanes();
    // Writing the value already held must not cost a rebuild: 60 over 60 leaves both caches valid.
    WriteKey(camera->GetAgent(), "Field of View", 60.0f);
    EXPECT_FALSE(camera->IsProjectionStale());
    EXPECT_FALSE(camera->IsFrustumStale());
    // The frustum depends on the field of view as well, so one changed key has to mark both
    // caches.
    WriteKey(camera->GetAgent(), "Field of View", 70.0f);
    EXPECT_TRUE(camera->IsProjectionStale());
    EXPECT_TRUE(camera->IsFrustumStale());
    EXPECT_EQ(camera->GetHFOV(), 70.0f);

    // A device start marks every camera's projection stale.
    camera->GetProjectionMatrix();
    // A camera with no agent must be reached too, so the marking cannot depend on a scene binding.
    Camera other;
    other.GetProjectionMatrix();
    ASSERT_TRUE(Device().Initialize(nullptr));
    EXPECT_TRUE(camera->IsProjectionStale());
    EXPECT_TRUE(other.IsProjectionStale());
}

// A key whose stored type differs from the camera's member is ignored without conversion: neither
// an int for a float nor an int for a bool gets through, and the old value stays.
TEST_F(CameraTest, KeysOfTheWrongTypeAreSkipped) {
    Camera* camera = MakeStandardCamera();
    Agent* agent = camera->GetAgent();
    WriteKey(agent, "Field of View", String("90"));
    WriteKey(agent, "Clip Plane - Far", int32_t(5));
    WriteKey(agent, "Camera Push", int32_t(1));
    EXPECT_EQ(camera->GetHFOV(), 60.0f);
    EXPECT_EQ(camera->GetFarClip(), 100.0f);
    EXPECT_FALSE(camera->IsPushed());
    // The right type still reaches the camera afterwards.
    WriteKey(agent, "Field of View", 90.0f);
    EXPECT_EQ(camera->GetHFOV(), 90.0f);
}

TEST_F(CameraTest, OnAxisPointMapsToTheCentreAndBack) {
    Camera* camera = MakeStandardCamera();
    Agent* agent = camera->GetAgent();
    // Moved and turned: the mappings follow the node.
    Transform placed;
    placed.mTrans = {3, 2, -5};
    // A yaw of 0.7 radians together with an offset position makes a mapping that ignores either
    // part of the node's transform miss the centre.
    Quaternion::SetEuler(placed.mRot, 0.0f, 0.7f, 0.0f);
    agent->GetNode()->SetWorldTransform(placed);

    // The camera looks along its local +z, so turning that axis by the node's rotation gives the
    // world viewing direction.
    const Vector3 forward = Vector3::Rotate(Vector3::UnitZ, placed.mRot);
    const Vector3 onAxis = placed.mTrans + forward * 10.0f;
    const Vector3 screen = camera->WorldToScreen(onAxis);
    EXPECT_NEAR(screen.x, 0.5f, kCameraTolerance);
    EXPECT_NEAR(screen.y, 0.5f, kCameraTolerance);
    // The third component is the distance in world units along the viewing axis, not a normalized
    // depth. ScreenToWorld needs exactly this number to undo the mapping.
    EXPECT_NEAR(screen.z, 10.0f, 1e-4f);
    ExpectCameraVectorNear(camera->ScreenToWorld({screen.x, screen.y}, screen.z), onAxis);

    // Off the axis: local +x is the screen's left, local +y its top.
    const Vector3 up = Vector3::Rotate(Vector3::UnitY, placed.mRot);
    const Vector3 left = Vector3::Rotate(Vector3::UnitX, placed.mRot);
    // At depth 10 both offsets come to the same shift: 2 × 1.8106601 / 10 / 2 and 1.5 × 2.4142136
    // / 10 / 2 are each about 0.181, which puts the point near (0.319, 0.319).
    const Vector3 offAxis = onAxis + up * 1.5f + left * 2.0f;
    const Vector3 off = camera->WorldToScreen(offAxis);
    EXPECT_LT(off.x, 0.5f);
    EXPECT_LT(off.y, 0.5f);
    // The round trip also pins the amounts, which the two comparisons with 0.5 leave open.
    ExpectCameraVectorNear(camera->ScreenToWorld({off.x, off.y}, off.z), offAxis);
    // The window-relative mapping agrees while the whole screen is the viewport.
    ExpectCameraVectorNear(camera->GetScreenPos(offAxis), off);
}

TEST_F(CameraTest, PixelMappingsMeetAtTheCentre) {
    Camera* camera = MakeStandardCamera();
    // (512, 384) is half of 1024 × 768, so the ray through it is the viewing axis of a camera that
    // has not been turned.
    ExpectCameraVectorNear(camera->GetPixelRayDirection(512, 384), Vector3::UnitZ);
    // The last argument is the depth along the axis: the centre pixel at 7 lands on (0, 0, 7).
    ExpectCameraVectorNear(camera->PixelToWorld(512, 384, 0, 7.0f), {0, 0, 7});
    ExpectCameraVectorNear(camera->GetScreenRayDirection(512, 384), Vector3::UnitZ);
    // 0.25 × 1024 gives 256, while 2 × 768 = 1536 is past the bottom edge and is clamped to 768.
    const Vector2 pixel = camera->NormalizedToPixel(0.25f, 2.0f);
    EXPECT_EQ(pixel, (Vector2{256.0f, 768.0f}));
    // Left of the centre is local +x.
    EXPECT_GT(camera->GetPixelRayDirection(0, 384).x, 0.0f);
}

// Tests one camera at the origin against boxes and spheres on each side of its frustum, then
// repeats a hidden case with culling switched off.
TEST_F(CameraTest, BoxVisibility) {
    Camera* camera = MakeStandardCamera();
    const BoundingBox unit{{-1, -1, -1}, {1, 1, 1}};
    struct Case {
        const char* mpName;
        Vector3 mPosition;
        Vector3 mScale;
        bool mbVisible;
        bool mbSphereVisible; // a unit sphere at the box's place
    };
    // At depth 10 the view reaches about 10 / 1.81 = 5.5 units to each side and 10 / 2.41 = 4.1 up
    // and down, so an offset of 100 is far outside. Stretched by 200, the box at x = 100 spans
    // -100 to 300 and crosses the view, while the sphere keeps its radius of 1 and stays out.
    const Case cases[] = {
        {"ahead", {0, 0, 10}, {1, 1, 1}, true, true},
        {"behind the near plane", {0, 0, -3}, {1, 1, 1}, false, false},
        {"past the far plane", {0, 0, 150}, {1, 1, 1}, false, false},
        {"far to the side", {100, 0, 10}, {1, 1, 1}, false, false},
        {"far above", {0, 100, 10}, {1, 1, 1}, false, false},
        {"to the side but stretched into view", {100, 0, 10}, {200, 1, 1}, true, false},
        {"straddling the near plane", {0, 0, 0}, {1, 1, 1}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Transform placed;
        placed.mTrans = c.mPosition;
        // The scale is handed over separately from the placement, and the box's corners must grow
        // by it before they are tested against the planes.
        EXPECT_EQ(camera->IsBoxVisible(unit, placed, c.mScale), c.mbVisible);
        EXPECT_EQ(camera->IsSphereVisible(c.mPosition, 1.0f), c.mbSphereVisible);
    }
    // With culling off everything is visible.
    WriteKey(camera->GetAgent(), "Cull Objects", false);
    Transform behind;
    behind.mTrans = {0, 0, -3};
    EXPECT_TRUE(camera->IsBoxVisible(unit, behind, Vector3::One));
    EXPECT_TRUE(camera->IsSphereVisible(behind.mTrans, 1.0f));
}

TEST_F(CameraTest, FrustumFollowsTheNode) {
    Camera* camera = MakeStandardCamera();
    const BoundingBox unit{{-1, -1, -1}, {1, 1, 1}};
    Transform ahead;
    ahead.mTrans = {0, 0, 10};
    EXPECT_TRUE(camera->IsBoxVisible(unit, ahead, Vector3::One));
    // Turned round, the same box is behind the camera.
    Transform turned;
    // Half a turn about the vertical axis points the camera along -z, which puts the box at z = 10
    // behind it.
    Quaternion::SetEuler(turned.mRot, 0.0f, 3.14159265f, 0.0f);
    // Moving the node only marks the view and the frustum; the visibility query that follows has
    // to rebuild the planes before it answers.
    camera->SetWorldTransform(turned);
    EXPECT_TRUE(camera->IsFrustumStale());
    EXPECT_TRUE(camera->IsViewStale());
    EXPECT_FALSE(camera->IsBoxVisible(unit, ahead, Vector3::One));
    // Turning in place must leave the camera's position where it was.
    ExpectCameraVectorNear(camera->GetWorldTransform().mTrans, Vector3::Zero);
    // The view matrix looks down its -z: a point ahead of the camera has negative view z.
    EXPECT_LT(camera->GetViewMatrix().TransformPoint({0, 0, -10}).z, 0.0f);
}

// Enabling the bounds without setting them uses their defaults, in which y grows downwards as it
// does on a screen.
TEST_F(CameraTest, DefaultExplicitBoundsPutYZeroOnTop) {
    Camera camera;
    camera.SetNearClip(1.0f);
    camera.SetFarClip(10.0f);
    camera.SetExplicitBoundsEnabled(true);
    const Matrix4& projection = camera.GetProjectionMatrix();
    float top[4], bottom[4];
    // The z of -5 lies between the clip planes at 1 and 10 in view space, which looks down -z.
    projection.TransformPoint4({0.5f, 0.0f, -5.0f}, top);
    projection.TransformPoint4({0.5f, 1.0f, -5.0f}, bottom);
    // Dividing by w gives normalized device coordinates, where +1 is the top: y = 0 lands at +1
    // and y = 1 at -1.
    EXPECT_NEAR(top[1] / top[3], 1.0f, kCameraTolerance);
    EXPECT_NEAR(bottom[1] / bottom[3], -1.0f, kCameraTolerance);
}

// Checks that a fitted camera encloses a sphere with bounds equal to the radius, down to a
// smallest bound.
TEST_F(CameraTest, FitOrthographicToSphere) {
    struct Case {
        float mRadius;
        float mBound;
        float mFar;
    };
    // A radius of 0.001 is raised to a bound of 0.005, which keeps the box from collapsing. The
    // far plane is 50 for both small spheres and 60 for the radius of 10.
    const Case cases[] = {{0.001f, 0.005f, 50.0f}, {10.0f, 10.0f, 60.0f}, {2.0f, 2.0f, 50.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mRadius);
        Camera camera;
        const Vector3 center{1, 2, 3};
        EXPECT_TRUE(camera.FitOrthographicToSphere(center, c.mRadius, Vector3::UnitZ));
        float left, right, top, bottom;
        camera.GetExplicitBounds(left, right, top, bottom);
        EXPECT_FLOAT_EQ(right, c.mBound);
        EXPECT_FLOAT_EQ(left, -c.mBound);
        // Top is the negative bound and bottom the positive one, the same downward y as in the
        // default bounds.
        EXPECT_FLOAT_EQ(top, -c.mBound);
        EXPECT_FLOAT_EQ(bottom, c.mBound);
        EXPECT_FLOAT_EQ(camera.GetNearClip(), 0.1f);
        EXPECT_FLOAT_EQ(camera.GetFarClip(), c.mFar);
        EXPECT_TRUE(camera.IsExplicitBoundsEnabled());
        // The camera stands back from the centre against the viewing direction by 1.1 times the
        // bound, not the raw radius. For radius 10 that is 11 units, from (1, 2, 3) to (1, 2, -8).
        ExpectCameraVectorNear(camera.GetWorldTransform().mTrans, center - Vector3::UnitZ * (1.1f * c.mBound));
    }
}

// Intensities are clamped to 0 to 2, the scale only from below, and the radii to 0 to 1 with the
// inner below the outer.
TEST_F(CameraTest, RadialBlurKeysClampAndKeepTheRadiiOrdered) {
    Camera* camera = MakeStandardCamera();
    Agent* agent = camera->GetAgent();
    struct Case {
        const char* mpKey;
        float mValue;
        // A pointer to the getter lets one loop check four different settings through their keys.
        float (Camera::*mGetter)() const;
        float mExpected;
    };
    // In order: each step starts from the values the previous ones left.
    const Case cases[] = {
        {"FX Radial Blur Intensity", -3.0f, &Camera::GetRadialBlurIntensity, 0.0f},
        {"FX Radial Blur Intensity", 5.0f, &Camera::GetRadialBlurIntensity, 2.0f},
        {"FX Radial Blur Intensity", 1.25f, &Camera::GetRadialBlurIntensity, 1.25f},
        {"FX Radial Blur Tint Intensity", 2.5f, &Camera::GetRadialBlurTintIntensity, 2.0f},
        {"FX Radial Blur Scale", -1.0f, &Camera::GetRadialBlurScale, 0.0f},
        {"FX Radial Blur Scale", 3.0f, &Camera::GetRadialBlurScale, 3.0f},
        {"FX Radial Blur Out Radius", 0.5f, &Camera::GetRadialBlurOuterRadius, 0.5f},
        {"FX Radial Blur In Radius", 0.8f, &Camera::GetRadialBlurInnerRadius, 0.0f}, // over the outer
        {"FX Radial Blur In Radius", 0.3f, &Camera::GetRadialBlurInnerRadius, 0.3f},
        {"FX Radial Blur Out Radius", 0.2f, &Camera::GetRadialBlurOuterRadius, 0.5f}, // under the inner
        {"FX Radial Blur Out Radius", 1.5f, &Camera::GetRadialBlurOuterRadius, 1.0f},
        {"FX Radial Blur In Radius", 1.5f, &Camera::GetRadialBlurInnerRadius, 0.3f}, // 1 is not below 1
        {"FX Radial Blur In Radius", -1.0f, &Camera::GetRadialBlurInnerRadius, 0.0f},
    };
    // A radius that would break the order is refused and the previous one stays. Inner 0.8 against
    // outer 0.5 leaves 0, outer 0.2 against inner 0.3 leaves 0.5, and inner 1.5 is clamped to 1,
    // which is not below outer 1, so 0.3 remains. Reordering the rows changes these results.
    for (const Case& c : cases) {
        // Keys repeat in the table, so the value is part of the trace to tell the rows apart.
        SCOPED_TRACE(std::string(c.mpKey) + " " + std::to_string(c.mValue));
        WriteKey(agent, c.mpKey, c.mValue);
        EXPECT_FLOAT_EQ((camera->*c.mGetter)(), c.mExpected);
    }
}

TEST_F(CameraTest, PushKeyAndColourEffectReachTheScene) {
    Camera* camera = MakeStandardCamera();
    Agent* agent = camera->GetAgent();
    // Pushing comes first, because the colour keys below reach the scene only while this camera is
    // its view camera.
    WriteKey(agent, "Camera Push", true);
    EXPECT_TRUE(camera->IsPushed());
    EXPECT_EQ(mpScene->GetCamera(), camera);
    // The scene's view camera owns the colour effect: its keys are forwarded.
    EXPECT_TRUE(camera->IsSceneFXOwner());
    WriteKey(agent, "FX Color Enabled", true);
    WriteKey(agent, "FX Color Opacity", 0.25f);
    EXPECT_TRUE(mpScene->mbCameraFXColorActive);
    EXPECT_EQ(mpScene->mCameraFXColorOpacity, 0.25f);

    // Clearing the key takes the camera off again, so the scene must stop naming it as its view
    // camera.
    WriteKey(agent, "Camera Push", false);
    EXPECT_FALSE(camera->IsPushed());
    EXPECT_NE(mpScene->GetCamera(), camera);
}

// Clearing goes through the agent's property set instead of only the camera's flag, so the key and
// the camera cannot disagree.
TEST_F(CameraTest, DelayedMotionBlurClearsThroughItsKey) {
    Camera* camera = MakeStandardCamera();
    WriteKey(camera->GetAgent(), "FX Delay Motion Blur", true);
    EXPECT_TRUE(camera->IsDelayMotionBlur());
    camera->ClearDelayMotionBlur();
    // The flag follows the key through a queued callback, which has to run before the camera is
    // asked.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(camera->IsDelayMotionBlur());
    // Starts as true, so a false afterwards proves the key was found and read. The key itself
    // remains in the set.
    bool stored = true;
    EXPECT_TRUE(camera->GetAgent()->GetProps()->GetKeyValue(Symbol("FX Delay Motion Blur"), stored));
    EXPECT_FALSE(stored);
}

// A copy carries values but no identity: no agent, scene, node, push or place in the camera list.
TEST_F(CameraTest, CopyTakesSettingsOnly) {
    Camera* camera = MakeStandardCamera();
    WriteKey(camera->GetAgent(), "FX Radial Blur Intensity", 1.5f);
    // Counted before the copy exists, as the reference for both the copy's lifetime and its end.
    const int32_t listed = Camera::GetList().GetCount();
    {
        Camera copy(*camera);
        EXPECT_EQ(copy.GetHFOV(), 60.0f);
        EXPECT_EQ(copy.GetFarClip(), 100.0f);
        EXPECT_TRUE(copy.GetCullObjects());
        EXPECT_EQ(copy.GetRadialBlurIntensity(), 1.5f);
        EXPECT_EQ(copy.GetAgent(), nullptr);
        EXPECT_EQ(copy.GetScene(), nullptr);
        EXPECT_EQ(copy.GetNode(), nullptr);
        EXPECT_FALSE(copy.IsPushed());
        EXPECT_EQ(Camera::GetList().GetCount(), listed);
        WeakPtr<Camera> toCopy(&copy);
        WeakPtr<Camera> toOriginal(camera);
        // Each camera needs its own slot. With a shared one, the copy's destruction would also
        // clear weak pointers to the original.
        EXPECT_NE(toCopy.GetSlot(), toOriginal.GetSlot());
        EXPECT_EQ(toOriginal.Get(), camera);
    }
    // The copy's end leaves the original whole: still listed, still bound.
    EXPECT_EQ(Camera::GetList().GetCount(), listed);
    EXPECT_NE(camera->GetNode(), nullptr);
    // The original's key callbacks must survive the copy's destructor, so a new value still has to
    // arrive.
    WriteKey(camera->GetAgent(), "Field of View", 45.0f);
    EXPECT_EQ(camera->GetHFOV(), 45.0f);
}

TEST_F(CameraTest, DescriptionListsTheReflectedMembers) {
    TypeDescription* description = GetTypeDescription<Camera>();
    std::vector<std::string> names;
    // Members hang on a linked list, and the comparison below covers their order as well as their
    // names. A member added, dropped or moved needs the same change in the expected list.
    for (MemberDescription* member = description->mpFirstMember; member; member = member->mpNext)
        names.push_back(member->mpName);
    const std::vector<std::string> expected = {"mpAgent",
                                               "mHFOV",
                                               "mNearClip",
                                               "mFarClip",
                                               "mDOFNear",
                                               "mDOFFar",
                                               "mDOFNearRamp",
                                               "mDOFFarRamp",
                                               "mbDOFEnabled",
                                               "mFXColorActive",
                                               "mFXColor",
                                               "mFXColorOpacity",
                                               "mFXLevelsActive",
                                               "mFXLevelsBlack",
                                               "mFXLevelsWhite",
                                               "mFXLevelsIntensity",
                                               "mFXRadialBlurActive",
                                               "mFXRadialBlurInnerRadius",
                                               "mFXRadialBlurOuterRadius",
                                               "mFXRadialBlurIntensity",
                                               "mFXRadialBlurTint",
                                               "mFXRadialBlurTintIntensity",
                                               "mFXRadialBlurScale"};
    EXPECT_EQ(names, expected);
}

// ---- Without a game window ----------------------------------------------------------------------------

// No engine: no game window. The render folder's device is letterboxed 4:3 unless a case says not.
class CameraWithoutWindowTest : public ::testing::Test {
protected:
    // Fails early if an engine from another test still has a window, since the cases below would
    // then take the ordinary paths.
    void SetUp() override {
        GetNullRenderDevice().ResetScreen();
        ASSERT_EQ(GameEngine::GetGameWindow(), nullptr);
    }
    void TearDown() override { GetNullRenderDevice().ResetScreen(); }
    RenderFolderServices mRender;
};

TEST_F(CameraWithoutWindowTest, MappingsGiveTheirNeutralValues) {
    // Installs the render services for this test's scope only, so nothing remains installed for
    // the next one.
    ScopedServiceGroup<RenderServices> render(mRender);
    Camera camera;
    camera.SetFieldOfView(60.0f);
    camera.SetNearClip(0.1f);
    camera.SetFarClip(100.0f);
    // With no window size to divide by, positions come back as zero and directions as +z, exactly
    // and without any computed error.
    ExpectCameraVectorNear(camera.GetScreenPos({0, 0, 10}), Vector3::Zero, 0.0f);
    ExpectCameraVectorNear(camera.PixelToWorld(10, 10, Camera::kPixelAbsolute, 5.0f), Vector3::Zero, 0.0f);
    ExpectCameraVectorNear(camera.GetPixelRayDirection(10, 10), Vector3::UnitZ, 0.0f);
    EXPECT_EQ(camera.ScreenToViewport({10.0f, 20.0f}), Vector2());
    float horizontal = 0.0f, vertical = 0.0f;
    camera.GetFieldOfView(horizontal, vertical);
    EXPECT_EQ(horizontal, 0.0f);
    EXPECT_EQ(vertical, 0.0f);
    // The forced aspect needs no window.
    ExpectPerspective60(camera.GetProjectionMatrix());
}

TEST_F(CameraWithoutWindowTest, WindowProjectionKeepsItsLastMatrixAndStaysStale) {
    RenderFolderServices render;
    ScopedServiceGroup<RenderServices> scope(render);
    // Without letterboxing the aspect has to come from the window, and there is none, so no new
    // matrix can be made.
    GetNullRenderDevice().SetLetterboxing(false);
    Camera camera;
    Matrix4 kept;
    // Three different factors make the matrix recognisable: neither an identity nor a perspective
    // could be mistaken for it.
    Matrix4::Scaling(kept, 2.0f, 3.0f, 4.0f);
    camera.InitWithProjection(kept);
    EXPECT_FALSE(camera.IsProjectionStale());
    // Marks the projection stale, so the next getter call tries to rebuild it.
    camera.SetFieldOfView(60.0f);
    EXPECT_TRUE(camera.IsProjectionStale());
    EXPECT_EQ(camera.GetProjectionMatrix(), kept);
    // The flag stays set after the failed rebuild, so the kept matrix is not taken for a current
    // one and a later call tries again.
    EXPECT_TRUE(camera.IsProjectionStale());
}

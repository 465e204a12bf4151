// The camera's derived values: world transform, view and projection matrices, frustum planes and
// visibility tests, and the mappings between world points and the screen.
#include "scene/Camera.h"

#include "core/BoundingBox.h"
#include "core/FloatToInt.h"
#include "core/Quaternion.h"
#include "core/Rect.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/RenderDeviceInterface.h"
#include "engine/RenderServices.h"
#include "scene/Agent.h"

#include <cmath>

namespace {

// Authored fields of view are horizontal for a 4:3 screen; this many degrees per radian.
constexpr float kAuthoredAspect = 1.3333334f;
constexpr float kRadiansPerDegree = 0.017453292f;
// Smallest half-size of a fitted view; it keeps a zero or negative radius from collapsing the
// bounds to nothing.
constexpr float kMinFitRadius = 0.005f;

// What the mappings need of the screen, read once per call.
struct ScreenFacts {
    GameWindow* mpWindow = nullptr;
    bool mbForced = false; // the device letterboxes to a forced aspect
    float mAspect = 0.0f;  // the device's aspect (meaningful while forced)
    Rect mViewport;        // the device's viewport; the window's rectangle without a device
    Rect mWindow;

    // The rectangle of the mappings that follow the letterbox: the viewport while forced, else
    // the window's.
    const Rect& Chosen() const { return mbForced ? mViewport : mWindow; }
};

ScreenFacts ReadScreen() {
    ScreenFacts facts;
    facts.mpWindow = GameEngine::GetGameWindow();
    // Without a window mWindow keeps its default value, so callers that use it test mpWindow or
    // IsEmpty first.
    if (facts.mpWindow)
        facts.mpWindow->GetRect(facts.mWindow);
    RenderDeviceInterface& device = RenderServices::Get().GetRenderDevice();
    facts.mbForced = device.IsLetterboxing();
    facts.mAspect = device.GetAspectRatio();
    facts.mViewport = device.GetViewportRect();
    return facts;
}

float Width(const Rect& rect) { return float(rect.right - rect.left); }
float Height(const Rect& rect) { return float(rect.bottom - rect.top); }
bool IsEmpty(const Rect& rect) { return rect.right == rect.left || rect.bottom == rect.top; }

// Divides the angle itself by the aspect, not its tangent: 60 degrees authored gives 45 vertical,
// or 0.785 radians. The projection, frustum and screen mappings all start from this value and must
// keep agreeing.
float VerticalFov(float hfovDegrees) { return hfovDegrees / kAuthoredAspect * kRadiansPerDegree; }

// The camera-space depth, in pixels, at which a rectangle this many pixels high spans the vertical
// field of view.
float FocalLength(float height, float hfovDegrees) { return height * 0.5f / std::tan(VerticalFov(hfovDegrees) * 0.5f); }

// The camera-space point of a world point under the camera transform.
Vector3 ToCameraSpace(const Transform& camera, const Vector3& world) {
    // Undoes the camera transform in reverse order: translation first, then the rotation. The
    // conjugate is the inverse only for a unit quaternion.
    return Vector3::Rotate(world - camera.mTrans, Conjugate(camera.mRot));
}

// Rotation by angle about a unit axis, normalised (with the 1e-20 guard).
Quaternion AxisAngle(const Vector3& axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    Quaternion q{axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
    q.Normalize();
    return q;
}

// Zero counts as positive, so GetPixelScaleClamped moves a depth of exactly 0 to plus the minimum.
float Sign(float value) { return value < 0.0f ? -1.0f : 1.0f; }

int32_t ClampInt(int32_t value, int32_t lower, int32_t upper) {
    return value < lower ? lower : (value > upper ? upper : value);
}

} // namespace

// ---- World transform and matrices -------------------------------------------------------------------

const Transform& Camera::GetWorldTransform() {
    if (mbWorldDirty) {
        // Without an agent node the stored transform is already the true one, and only the flag
        // needs clearing.
        if (mpAgent && mpAgent->GetNode())
            mWorldTransform = mpAgent->GetWorldTransform();
        mbWorldDirty = false;
    }
    return mWorldTransform;
}

const Transform& Camera::GetMappingTransform() {
    // Asks the agent on each call instead of using the camera's cache, and leaves mbWorldDirty as
    // it is.
    if (mpAgent && mpAgent->GetNode())
        return mpAgent->GetWorldTransform();
    return GetWorldTransform();
}

void Camera::SetWorldTransform(const Transform& transform) {
    if (mpAgent && mpAgent->GetNode()) {
        // No flag is set on this path: the camera's caches go stale through the node's notice to
        // its listener.
        mpAgent->GetNode()->SetWorldTransform(transform);
        return;
    }
    mWorldTransform = transform;
    // The projection does not depend on the placement, so it stays valid.
    mbFrustumDirty = mbViewDirty = true;
}

void Camera::LookAt(const Vector3& target) {
    if (mpAgent && mpAgent->GetNode()) {
        mpAgent->GetNode()->LookAt(target);
        return;
    }
    Vector3 direction = target - mWorldTransform.mTrans;
    // A target practically at the camera position has no direction, and normalising it would
    // divide by almost zero; the vector is then passed on as it is.
    if (LengthSquared(direction) - 1e-20f >= 0.0f)
        direction.Normalize();
    Quaternion::SetDirection(mWorldTransform.mRot, direction);
    mbFrustumDirty = mbViewDirty = true;
}

void Camera::InitWithProjection(const Matrix4& projection) {
    mWorldTransform = Transform();
    mViewMatrix = Matrix4();
    mProjectionMatrix = projection;
    // With the flags cleared, the getters return the matrices stored here. A setter that marks the
    // projection stale makes the next GetProjectionMatrix replace the given one with its own.
    mbWorldDirty = mbFrustumDirty = mbViewDirty = mbProjectionDirty = false;
}

void Camera::GetFieldOfView(float& horizontal, float& vertical) {
    const ScreenFacts screen = ReadScreen();
    // The window is required here even while the aspect is forced, unlike in GetProjectionMatrix,
    // which can build from the forced aspect alone.
    if (!screen.mpWindow)
        return;
    vertical = VerticalFov(mHFOV);
    float aspect = screen.mAspect;
    if (!screen.mbForced)
        aspect = Height(screen.mWindow) != 0.0f ? Width(screen.mWindow) / Height(screen.mWindow) : 0.0f;
    // The angle is scaled linearly by the aspect. An authored 60 degrees gives 45 vertical, so 60
    // horizontal at 4:3 and 80 at 16:9.
    horizontal = vertical * aspect;
}

const Matrix4& Camera::GetViewMatrix() {
    if (mbViewDirty) {
        const Transform& world = GetWorldTransform();
        const Vector3 forward = Vector3::Rotate(Vector3::UnitZ, world.mRot);
        const Vector3 up = Vector3::Rotate(Vector3::UnitY, world.mRot);
        // LookAt takes a point to look at, so the target is one unit ahead of the camera along its
        // rotated +z axis.
        Matrix4::LookAt(mViewMatrix, world.mTrans, world.mTrans + forward, up);
        mbViewDirty = false;
    }
    return mViewMatrix;
}

const Matrix4& Camera::GetProjectionMatrix() {
    if (!mbProjectionDirty)
        return mProjectionMatrix;
    if (mbExplicitBounds) {
        // mBottom goes in before mTop because y grows from mTop to mBottom:
        // FitOrthographicToSphere stores -r in mTop and +r in mBottom. RebuildFrustum pairs them
        // the same way.
        Matrix4::OrthographicRH(mProjectionMatrix, mLeft, mRight, mBottom, mTop, mNearClip, mFarClip);
        mbProjectionDirty = false;
        return mProjectionMatrix;
    }
    const float vertical = VerticalFov(mHFOV);
    const ScreenFacts screen = ReadScreen();
    if (screen.mbForced) {
        Matrix4::PerspectiveFov(mProjectionMatrix, vertical, screen.mAspect, mNearClip, mFarClip);
        mbProjectionDirty = false;
    } else if (screen.mpWindow && !IsEmpty(screen.mWindow)) {
        // Size of the view rectangle on the near plane. With near 0.1 and 45 degrees vertical the
        // height is 2 * 0.1 * 0.414 = 0.083, and at 16:9 the width is 0.147.
        const float height = 2.0f * mNearClip * std::tan(vertical * 0.5f);
        const float width = height * Width(screen.mWindow) / Height(screen.mWindow);
        Matrix4::Perspective(mProjectionMatrix, width, height, mNearClip, mFarClip);
        mbProjectionDirty = false;
    }
    // Otherwise there is no screen shape to build from: the last matrix stays, still stale.
    return mProjectionMatrix;
}

// ---- Frustum and visibility -------------------------------------------------------------------------

const Camera::Plane* Camera::GetFrustumPlanes() {
    if (mbFrustumDirty)
        RebuildFrustum();
    return mFrustum;
}

void Camera::RebuildFrustum() {
    // The planes are built in camera space, looking along +z with normals pointing inward, and
    // moved to world space at the end. Near keeps z >= mNearClip and far keeps z <= mFarClip.
    Plane local[kFrustumPlaneCount];
    local[eNearPlane] = {Vector3::UnitZ, -mNearClip};
    local[eFarPlane] = {-Vector3::UnitZ, mFarClip};
    if (mbExplicitBounds) {
        // Camera +x lies to the left on screen, so the left plane limits positive x. Each bound is
        // used as a distance from the view axis, its sign dropped: left -5 and right 5 keep x from
        // -5 to 5.
        local[eLeftPlane] = {Vector3::NegUnitX, std::fabs(mLeft)};
        local[eRightPlane] = {Vector3::UnitX, std::fabs(mRight)};
        local[eTopPlane] = {Vector3::NegUnitY, std::fabs(mBottom)};
        local[eBottomPlane] = {Vector3::UnitY, std::fabs(mTop)};
    } else {
        // Must start at 0, since GetFieldOfView leaves them untouched without a window.
        float horizontal = 0.0f, vertical = 0.0f;
        GetFieldOfView(horizontal, vertical);
        const float alpha = horizontal * 0.5f, beta = vertical * 0.5f;
        // The side planes pass through the camera, hence distance 0; each starts as an axis plane
        // and is tilted by half the field of view. At a half angle of 45 degrees the left normal
        // is (-0.707, 0, 0.707): the point (1, 0, 2) gives 0.707 and is inside, (3, 0, 2) gives
        // -0.707 and is outside.
        local[eLeftPlane] = {Vector3::Rotate(Vector3::NegUnitX, AxisAngle(Vector3::UnitY, alpha)), 0.0f};
        local[eRightPlane] = {Vector3::Rotate(Vector3::UnitX, AxisAngle(Vector3::UnitY, -alpha)), 0.0f};
        local[eTopPlane] = {Vector3::Rotate(Vector3::NegUnitY, AxisAngle(Vector3::NegUnitX, beta)), 0.0f};
        local[eBottomPlane] = {Vector3::Rotate(Vector3::UnitY, AxisAngle(Vector3::NegUnitX, -beta)), 0.0f};
    }
    const Transform& world = GetWorldTransform();
    for (int32_t i = 0; i < kFrustumPlaneCount; ++i) {
        const Vector3 normal = Vector3::Rotate(local[i].mNormal, world.mRot);
        // Moves the plane with the camera: the distance loses the camera position's share along
        // the normal. With near 0.1 and an unrotated camera at z = 10 it becomes -0.1 - 10 =
        // -10.1, so a point at z = 10.1 lies exactly on the plane.
        mFrustum[i] = {normal, local[i].mDistance - Dot(normal, world.mTrans)};
    }
    mbFrustumDirty = false;
}

bool Camera::IsBoxVisible(const BoundingBox& box, const Transform& transform, const Vector3& scale) {
    if (!mbCullObjects)
        return true;
    const Plane* planes = GetFrustumPlanes();
    Matrix4 m;
    // The first three rows of the matrix are the box's scaled and rotated axes in world space, the
    // fourth its origin.
    Matrix4::ComposeNonUniform(m, scale, transform.mRot, transform.mTrans);
    // Corner = origin + a·X + b·Y + c·Z with each of a, b, c picking the box's min or max.
    const Vector3 ax{m(0, 0), m(0, 1), m(0, 2)}, ay{m(1, 0), m(1, 1), m(1, 2)}, az{m(2, 0), m(2, 1), m(2, 2)};
    const Vector3 origin{m(3, 0), m(3, 1), m(3, 2)};
    const Vector3 xs[2] = {ax * box.mMin.x, ax * box.mMax.x};
    const Vector3 ys[2] = {ay * box.mMin.y, ay * box.mMax.y};
    const Vector3 zs[2] = {az * box.mMin.z, az * box.mMax.z};
    Vector3 corners[8];
    // The low three bits of i pick min or max for x, y and z: i = 5 (binary 101) takes max x, min
    // y, max z.
    for (int32_t i = 0; i < 8; ++i)
        corners[i] = origin + xs[i & 1] + ys[(i >> 1) & 1] + zs[(i >> 2) & 1];
    // The box is rejected only when all eight corners fail the same plane. One that is outside the
    // frustum but fails no single plane entirely still counts as visible, so the test can keep too
    // much.
    for (int32_t p = 0; p < kFrustumPlaneCount; ++p) {
        const Plane& plane = planes[p];
        bool anyInside = false;
        for (const Vector3& corner : corners) {
            // Strict, so a box that merely touches a plane from outside is hidden, whereas the
            // sphere and point tests keep a touching one.
            if (Dot(plane.mNormal, corner) + plane.mDistance > 0.0f) {
                anyInside = true;
                break;
            }
        }
        if (!anyInside)
            return false;
    }
    return true;
}

bool Camera::IsSphereVisible(const Vector3& center, float radius) {
    if (!mbCullObjects)
        return true;
    const Plane* planes = GetFrustumPlanes();
    for (int32_t p = 0; p < kFrustumPlaneCount; ++p) {
        // Comparing with the radius needs unit normals, which RebuildFrustum provides by only
        // rotating unit axes.
        if (Dot(planes[p].mNormal, center) + planes[p].mDistance < -radius)
            return false;
    }
    return true;
}

bool Camera::IsPointVisible(const Vector3& point) {
    const Plane* planes = GetFrustumPlanes();
    for (int32_t p = 0; p < kFrustumPlaneCount; ++p) {
        if (Dot(planes[p].mNormal, point) + planes[p].mDistance < 0.0f)
            return false;
    }
    return true;
}

void Camera::SetExplicitBounds(float left, float right, float top, float bottom) {
    mLeft = left;
    mRight = right;
    mTop = top;
    mBottom = bottom;
    // The view matrix does not use the bounds and stays valid.
    mbFrustumDirty = mbProjectionDirty = true;
}

void Camera::GetExplicitBounds(float& left, float& right, float& top, float& bottom) const {
    left = mLeft;
    right = mRight;
    top = mTop;
    bottom = mBottom;
}

void Camera::SetExplicitBoundsEnabled(bool enabled) {
    // Setting the same state again keeps the caches, so repeated calls cost no rebuild.
    if (mbExplicitBounds == enabled)
        return;
    mbExplicitBounds = enabled;
    mbFrustumDirty = mbProjectionDirty = true;
}

bool Camera::FitOrthographicToSphere(const Vector3& center, float radius, const Vector3& direction) {
    const float r = radius >= kMinFitRadius ? radius : kMinFitRadius;
    mbExplicitBounds = true;
    mLeft = -r;
    mRight = r;
    mTop = -r;
    mBottom = r;
    mNearClip = 0.1f;
    // The 50 unit floor holds until r passes about 8.33. For radius 10 the far distance is 60 and
    // the camera stands 11 back, so the sphere spans depths 1 to 21 when the camera faces along
    // the direction.
    mFarClip = 6.0f * r > 50.0f ? 6.0f * r : 50.0f;
    mbFrustumDirty = mbProjectionDirty = true;
    Transform transform;
    // The current rotation is kept: the direction only places the camera and does not turn it. It
    // is not normalised either, so its length scales the 1.1 radii.
    transform.mRot = GetWorldTransform().mRot;
    transform.mTrans = center - direction * (1.1f * r);
    // Moves the agent's root node when there is one, so fitting a bound camera moves its agent as
    // well.
    SetWorldTransform(transform);
    return true;
}

// ---- Screen mappings --------------------------------------------------------------------------------

Vector3 Camera::GetScreenPos(const Vector3& world) {
    const ScreenFacts screen = ReadScreen();
    if (!screen.mpWindow)
        return Vector3();
    return ProjectToRect(world, screen.Chosen());
}

// Uses the device's viewport whether or not the aspect is forced, and needs no window, unlike
// GetScreenPos.
Vector3 Camera::WorldToScreen(const Vector3& world) { return ProjectToRect(world, ReadScreen().mViewport); }

Vector3 Camera::ProjectToRect(const Vector3& world, const Rect& rect) {
    const Vector3 c = ToCameraSpace(GetMappingTransform(), world);
    // Avoids a division by zero for a point in the camera's own plane by placing it just behind.
    const float depth = c.z == 0.0f ? -1e-6f : c.z;
    // An empty rectangle has no centre to map to: the depth alone.
    if (IsEmpty(rect))
        return {0.0f, 0.0f, depth};
    const float w = Width(rect), h = Height(rect);
    const float focal = FocalLength(h, mHFOV);
    // The minus signs turn camera +x to screen left and +y to screen top. At 1280x720 and 60
    // degrees authored, focal is 360 / 0.414 = 869, so camera point (1, 0, 5) lands at x = 0.5 -
    // 869 / (5 * 1280) = 0.364. A point behind the camera is not rejected but comes out mirrored,
    // so callers must check the sign of the returned depth.
    return {0.5f - c.x * focal / (depth * w), 0.5f - c.y * focal / (depth * h), depth};
}

Vector3 Camera::ScreenToWorld(const Vector2& screen, float depth) {
    const Rect rect = ReadScreen().mViewport;
    const Transform& camera = GetMappingTransform();
    Vector3 c{0.0f, 0.0f, depth};
    if (!IsEmpty(rect)) {
        const float w = Width(rect), h = Height(rect);
        const float focal = FocalLength(h, mHFOV);
        // Solves ProjectToRect's formula for x and y, so both must keep the same rectangle and
        // focal length. Screen x 0.364 at depth 5 in that 1280x720 example gives back about 1. An
        // empty rectangle skips this and yields the point straight ahead.
        c.x = (0.5f - screen.x) * w * depth / focal;
        c.y = (0.5f - screen.y) * h * depth / focal;
    }
    return camera.mTrans + Vector3::Rotate(c, camera.mRot);
}

Vector3 Camera::PixelToWorld(int32_t x, int32_t y, int32_t flags, float depth) {
    const ScreenFacts screen = ReadScreen();
    if (!screen.mpWindow)
        return Vector3();
    const Rect& rect = screen.Chosen();
    if (IsEmpty(rect))
        return Vector3::UnitZ;
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (flags & kPixelAbsolute) {
        // The clamp includes the far edge, so x may equal w. With the rectangle's left at 100 and
        // a width of 1280, absolute x 740 becomes 640, the centre. Pixels passed without the flag
        // are not clamped and may lie outside.
        x = ClampInt(x - rect.left, 0, w);
        y = ClampInt(y - rect.top, 0, h);
    }
    const float focal = FocalLength(float(h), mHFOV);
    // The offset from the centre in pixels, times depth / focal, gives camera units at that depth.
    const Vector3 c{(float(w) * 0.5f - float(x)) * depth / focal, (float(h) * 0.5f - float(y)) * depth / focal, depth};
    const Transform& camera = GetWorldTransform();
    return camera.mTrans + Vector3::Rotate(c, camera.mRot);
}

Vector2 Camera::ScreenToViewport(const Vector2& pixel) {
    const ScreenFacts screen = ReadScreen();
    if (!screen.mpWindow)
        return Vector2();
    // Subtracts the viewport's corner even when no aspect is forced, and does not clamp: a pixel
    // left of or above it gives negative values.
    return {pixel.x - float(screen.mViewport.left), pixel.y - float(screen.mViewport.top)};
}

Vector3 Camera::GetPixelRayDirection(int32_t x, int32_t y) {
    const ScreenFacts screen = ReadScreen();
    if (!screen.mpWindow)
        return Vector3::UnitZ;
    const Rect& rect = screen.Chosen();
    if (IsEmpty(rect))
        return Vector3::UnitZ;
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    // Only a letterboxed picture pins the pixel to its edge; otherwise a pixel outside the window
    // gives a ray outside the view.
    if (screen.mbForced) {
        x = ClampInt(x, 0, w);
        y = ClampInt(y, 0, h);
    }
    const float focal = FocalLength(float(h), mHFOV);
    // At depth focal one pixel is one camera unit, so the pixel offsets serve directly as x and y.
    // Only the rotation is applied afterwards, since a direction has no position.
    const Vector3 c{float(w) * 0.5f - float(x), float(h) * 0.5f - float(y), focal};
    const Vector3 direction = Vector3::Rotate(c, GetWorldTransform().mRot);
    return direction / Length(direction);
}

Vector3 Camera::GetScreenRayDirection(int32_t x, int32_t y) {
    const Vector2 pixel = ScreenToViewport({float(x), float(y)});
    return GetPixelRayDirection(SaturatingTruncToInt32(pixel.x), SaturatingTruncToInt32(pixel.y));
}

Vector2 Camera::NormalizedToPixel(float nx, float ny) {
    const Rect rect = ReadScreen().mViewport;
    // Written as a negated comparison so that NaN also becomes 0.
    nx = !(nx >= 0.0f) ? 0.0f : (nx > 1.0f ? 1.0f : nx);
    ny = !(ny >= 0.0f) ? 0.0f : (ny > 1.0f ? 1.0f : ny);
    return {nx * Width(rect), ny * Height(rect)};
}

float Camera::PixelScaleAtDepth(float depth) {
    float horizontal = 0.0f, vertical = 0.0f;
    GetFieldOfView(horizontal, vertical);
    // depth * tan(half the horizontal angle) is half the view's width at that depth. With 80
    // degrees horizontal and depth 10 the result is 10 * 0.839 * 0.2 = 1.68. Without a window the
    // angles stay 0, and so does the scale.
    return depth * std::tan(horizontal * 0.5f) * 0.2f;
}

float Camera::GetPixelScale(const Vector3& world) {
    // The depth keeps its sign, so a point behind the camera gives a negative scale.
    return PixelScaleAtDepth(ToCameraSpace(GetWorldTransform(), world).z);
}

float Camera::GetPixelScaleMin(const Vector3& world, float minimum) {
    // The absolute depth is used, so a point behind the camera scales like one equally far in
    // front, and a positive minimum keeps the scale from shrinking to 0 near the camera.
    const float depth = std::fabs(ToCameraSpace(GetMappingTransform(), world).z);
    return PixelScaleAtDepth(depth > minimum ? depth : minimum);
}

float Camera::GetPixelScaleClamped(const Vector3& world, float maximum, float minimum) {
    float depth = ToCameraSpace(GetWorldTransform(), world).z;
    // Taken before clamping, so a point behind the camera stays behind: depth -200 with maximum 50
    // becomes -50.
    const float sign = Sign(depth);
    if (std::fabs(depth) > maximum && maximum != 0.0f)
        depth = sign * maximum;
    // Applied after the maximum, so the minimum wins if the two conflict. A limit of 0 switches
    // that limit off.
    if (std::fabs(depth) < minimum && minimum != 0.0f)
        depth = sign * minimum;
    return PixelScaleAtDepth(depth);
}

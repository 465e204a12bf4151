#pragma once
// The camera module of an agent (template "module_camera.prop"), and the cameras the renderer
// makes for itself (no agent; it sets their transform and projection directly).
//
// A camera turns the world transform of its agent's root node into a view matrix, its field of
// view and clip distances (or explicit orthographic bounds) into a projection, keeps the six
// world-space frustum planes, maps between world points and screen positions, and carries its
// share of the post effects. Everything derived is cached behind dirty flags: the node tells the
// camera when its world transform goes stale (NodeListener), the setters mark what they touch, and
// each getter rebuilds only its own cache.
//
// Screen positions are viewport fractions: 0..1 across the rectangle, (0.5, 0.5) at its centre, y
// downward. The rectangle is the render device's viewport while it forces an aspect (letterbox),
// else the game window's. Main thread only.
#include "core/Color.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Matrix4.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "core/WeakPointerID.h"
#include "core/WeakPtr.h"
#include "meta/PropertySet.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"
#include "scene/Node.h"
#include "scene/PostEffectSettings.h"

#include <cstdint>

class Agent;
class Scene;
struct BoundingBox;
struct Rect;

// What a copy of a camera carries: its settings, and the transform and bounds set on it directly.
struct CameraSettings {
    float mHFOV = -1.0f;
    float mNearClip = -1.0f;
    float mFarClip = -1.0f;
    float mDOFNear = 2.0f;
    float mDOFFar = 4.0f;
    float mDOFNearRamp = 1.0f;
    float mDOFFarRamp = 4.0f;
    bool mbDOFEnabled = false;
    PostEffectSettings mPostEffects;
    bool mbMotionBlurEnabled = false;
    float mMotionBlurIntensity = 0.0f;
    // Off by default: with no keys applied the planes are zero and would hide everything.
    bool mbCullObjects = false;
    Transform mWorldTransform;
    bool mbExplicitBounds = false;
    float mLeft = 0.0f;
    float mRight = 1.0f;
    float mTop = 0.0f;
    float mBottom = 1.0f;
    bool mbMovementThresholdEnabled = false;
    float mMovementThreshold = 0.0f;
    bool mbRotationThresholdEnabled = false;
    float mRotationThreshold = 0.0f;
    bool mbDelayMotionBlur = false;
    float mShadowFactor = 1.0f;
};

class Camera : public WeakPointerID, public NodeListener, public ListNode<Camera, 0>, private CameraSettings {
public:
    using List = LinkedList<Camera, 0>;

    // A world-space plane; a point p is inside when Dot(mNormal, p) + mDistance >= 0.
    struct Plane {
        Vector3 mNormal;
        float mDistance = 0.0f;
    };
    // Order of GetFrustumPlanes.
    enum FrustumPlaneIndex : int32_t { eNearPlane, eLeftPlane, eRightPlane, eTopPlane, eBottomPlane, eFarPlane };
    static constexpr int32_t kFrustumPlaneCount = 6;

    // Flag bit of PixelToWorld: the pixel is absolute; it is made relative to the rectangle's
    // top-left corner and clamped into it.
    static constexpr int32_t kPixelAbsolute = 0x1;

    // Every live camera made by the constructor, in order of construction (copies are not listed).
    static List& GetList();
    // Marks frustum and projection stale on every listed camera (the screen's size or aspect
    // changed; the render device calls it when it starts).
    static void InvalidateAllProjections();

    // The defaults; appended to the global list.
    Camera();
    // The settings only: no agent, scene, stack place, scene-effect ownership, node registration,
    // key callbacks or list place, a weak-pointer slot of its own, and every cache stale.
    Camera(const Camera& other) : WeakPointerID(), NodeListener(), ListNode<Camera, 0>(), CameraSettings(other) {}
    Camera& operator=(const Camera&) = delete;
    // Off its scene's camera stack, its key callbacks removed, out of the list, off its node.
    ~Camera() override;

    // The module set-up: for an agent whose set is or derives from the template, a camera bound to
    // it and hung on its root node under the empty name.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);

    // Detaches from any node; stores the agent (null unbinds); everything stale. With an agent:
    // listens to its root node, takes its scene, binds the camera keys on its set and applies their
    // current values at once (a key of the wrong type is skipped).
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent; }
    Scene* GetScene() const;
    bool IsPushed() const { return mbPushed; }

    // With owner true and a scene, hands the colour-effect values to the scene first; then stores the
    // flag. While it is set, the colour keys are forwarded to the scene as they change.
    void SetSceneFXOwner(Scene* scene, bool owner);
    bool IsSceneFXOwner() const { return mbSceneFXOwner; }

    void NodeInvalidated() override;

    // ---- Transform and matrices ----
    // The agent node's world transform (cached), or the one set directly without an agent.
    const Transform& GetWorldTransform();
    // With an agent, moves its root node; without one, sets the cached transform.
    void SetWorldTransform(const Transform& transform);
    // Turns +z toward the world point (the root node's LookAt with an agent).
    void LookAt(const Vector3& target);
    // Identity transform and view, the given projection, nothing stale (2D and text passes).
    void InitWithProjection(const Matrix4& projection);

    // Horizontal and vertical field of view in radians. Without a game window the outputs keep what
    // the caller put there (callers start them at 0).
    void GetFieldOfView(float& horizontal, float& vertical);
    const Matrix4& GetViewMatrix();
    // Without a forced aspect the window's shape is used; with neither a forced aspect nor a game
    // window the last matrix is kept (and stays stale).
    const Matrix4& GetProjectionMatrix();
    // kFrustumPlaneCount planes, in FrustumPlaneIndex order.
    const Plane* GetFrustumPlanes();

    // False when the box (local corners, placed by the transform after a per-axis scale) lies wholly
    // outside one frustum plane; always true while "Cull Objects" is off.
    bool IsBoxVisible(const BoundingBox& box, const Transform& transform, const Vector3& scale);
    // The same test for a world-space sphere: false when it lies wholly outside one plane.
    bool IsSphereVisible(const Vector3& center, float radius);
    // Inclusive point test against all six planes (ignores the cull flag).
    bool IsPointVisible(const Vector3& point);

    // Orthographic bounds (view units) used instead of the field of view while explicit bounds are on.
    void SetExplicitBounds(float left, float right, float top, float bottom);
    void SetExplicitBoundsEnabled(bool enabled);
    void GetExplicitBounds(float& left, float& right, float& top, float& bottom) const;
    bool IsExplicitBoundsEnabled() const { return mbExplicitBounds; }
    // Explicit bounds of ±max(radius, 0.005) around a camera 1.1 radii back from the centre along
    // the direction; near 0.1, far max(50, 6 radii). Always true.
    bool FitOrthographicToSphere(const Vector3& center, float radius, const Vector3& direction);

    // ---- Screen mappings (see the file comment) ----
    // (sx, sy, depth) of a world point; the letterbox viewport when the aspect is forced, else the
    // window; (0, 0, 0) without a game window.
    Vector3 GetScreenPos(const Vector3& world);
    Vector3 WorldToScreen(const Vector3& world);
    // The world point at the screen position and view depth.
    Vector3 ScreenToWorld(const Vector2& screen, float depth);
    // The world point at a pixel and depth; flags kPixelAbsolute. (0, 0, 0) without a game window,
    // (0, 0, 1) for an empty rectangle.
    Vector3 PixelToWorld(int32_t x, int32_t y, int32_t flags, float depth);
    // The pixel relative to the viewport's top-left corner; (0, 0) without a game window.
    Vector2 ScreenToViewport(const Vector2& pixel);
    // Unit world direction through a pixel relative to the rectangle; (0, 0, 1) without a game
    // window or for an empty rectangle.
    Vector3 GetPixelRayDirection(int32_t x, int32_t y);
    // The same for an absolute pixel.
    Vector3 GetScreenRayDirection(int32_t x, int32_t y);
    // (nx·W, ny·H) of the viewport, nx and ny clamped to [0, 1].
    Vector2 NormalizedToPixel(float nx, float ny);
    // World size of about one fifth of the half-width at the point's depth.
    float GetPixelScale(const Vector3& world);
    float GetPixelScaleMin(const Vector3& world, float minimum);
    float GetPixelScaleClamped(const Vector3& world, float maximum, float minimum);

    // ---- Key setters (also called directly by the renderer and scripts) ----
    void SetFieldOfView(float degrees);
    void SetNearClip(float distance);
    void SetFarClip(float distance);
    void SetPushed(bool pushed);
    void SetCullObjects(bool cull) { mbCullObjects = cull; }
    void SetDOFEnabled(bool enabled) { mbDOFEnabled = enabled; }
    void SetDOFNear(float value) { mDOFNear = value; }
    void SetDOFFar(float value) { mDOFFar = value; }
    void SetDOFNearRamp(float value) { mDOFNearRamp = value; }
    void SetDOFFarRamp(float value) { mDOFFarRamp = value; }
    void SetFXColorActive(bool active);
    void SetFXColor(Color& color);
    void SetFXColorOpacity(float opacity);
    void SetFXLevelsActive(bool active) { mPostEffects.mFXLevelsActive = active; }
    void SetFXLevelsBlack(float value) { mPostEffects.mFXLevelsBlack = value; }
    void SetFXLevelsWhite(float value) { mPostEffects.mFXLevelsWhite = value; }
    void SetFXLevelsIntensity(float value) { mPostEffects.mFXLevelsIntensity = value; }
    void SetFXLevelsSaturationR(float value) { mPostEffects.mFXLevelsSaturationR = value; }
    void SetFXLevelsSaturationG(float value) { mPostEffects.mFXLevelsSaturationG = value; }
    void SetFXLevelsSaturationB(float value) { mPostEffects.mFXLevelsSaturationB = value; }
    void SetFXLevelsSaturationRGB(float value) { mPostEffects.mFXLevelsSaturationRGB = value; }
    void SetRadialBlurActive(bool active) { mPostEffects.mFXRadialBlurActive = active; }
    // Clamped to [0, 2].
    void SetRadialBlurIntensity(float value);
    // Clamped to [0, 1]; taken only while strictly below the outer radius.
    void SetRadialBlurInnerRadius(float value);
    // Clamped to [0, 1]; taken only while strictly above the inner radius.
    void SetRadialBlurOuterRadius(float value);
    void SetRadialBlurTint(Color& color) { mPostEffects.mFXRadialBlurTint = color; }
    // Clamped to [0, 2].
    void SetRadialBlurTintIntensity(float value);
    // Negative becomes 0.
    void SetRadialBlurScale(float value);
    void SetMotionBlurEnabled(bool enabled) { mbMotionBlurEnabled = enabled; }
    void SetMotionBlurIntensity(float value) { mMotionBlurIntensity = value; }
    void SetMotionBlurMovementThresholdEnabled(const bool& enabled) { mbMovementThresholdEnabled = enabled; }
    void SetMotionBlurMovementThreshold(float value) { mMovementThreshold = value; }
    void SetMotionBlurRotationThresholdEnabled(const bool& enabled) { mbRotationThresholdEnabled = enabled; }
    void SetMotionBlurRotationThreshold(float value) { mRotationThreshold = value; }
    void SetDelayMotionBlur(bool delay) { mbDelayMotionBlur = delay; }
    // When the delay flag is set, writes false under "FX Delay Motion Blur" on the agent's set
    // (whose callback clears the flag); without an agent clears the flag itself.
    void ClearDelayMotionBlur();

    // ---- Readers ----
    float GetHFOV() const { return mHFOV; }
    float GetNearClip() const { return mNearClip; }
    float GetFarClip() const { return mFarClip; }
    bool GetCullObjects() const { return mbCullObjects; }
    void GetDepthOfField(float& far, float& near, float& farRamp, float& nearRamp) const;
    bool IsDOFEnabled() const { return mbDOFEnabled; }
    float GetRadialBlurInnerRadius() const { return mPostEffects.mFXRadialBlurInnerRadius; }
    float GetRadialBlurOuterRadius() const { return mPostEffects.mFXRadialBlurOuterRadius; }
    float GetRadialBlurIntensity() const { return mPostEffects.mFXRadialBlurIntensity; }
    const Color& GetRadialBlurTint() const { return mPostEffects.mFXRadialBlurTint; }
    float GetRadialBlurTintIntensity() const { return mPostEffects.mFXRadialBlurTintIntensity; }
    float GetRadialBlurScale() const { return mPostEffects.mFXRadialBlurScale; }
    bool IsMotionBlurEnabled() const { return mbMotionBlurEnabled; }
    float GetMotionBlurIntensity() const { return mMotionBlurIntensity; }
    bool IsMovementThresholdEnabled() const { return mbMovementThresholdEnabled; }
    float GetMovementThreshold() const { return mMovementThreshold; }
    bool IsRotationThresholdEnabled() const { return mbRotationThresholdEnabled; }
    float GetRotationThreshold() const { return mRotationThreshold; }
    bool IsDelayMotionBlur() const { return mbDelayMotionBlur; }
    // Set and read only by the renderer's shadow passes.
    float GetShadowFactor() const { return mShadowFactor; }
    void SetShadowFactor(float factor) { mShadowFactor = factor; }
    // Which caches are stale (tests and diagnostics).
    bool IsProjectionStale() const { return mbProjectionDirty; }
    bool IsFrustumStale() const { return mbFrustumDirty; }
    bool IsViewStale() const { return mbViewDirty; }

    // The values a scene's render preparation and the after-effect passes read directly.
    Agent* mpAgent = nullptr;
    using CameraSettings::mbDOFEnabled;
    using CameraSettings::mbMotionBlurEnabled;
    using CameraSettings::mDOFFar;
    using CameraSettings::mDOFFarRamp;
    using CameraSettings::mDOFNear;
    using CameraSettings::mDOFNearRamp;
    using CameraSettings::mFarClip;
    using CameraSettings::mHFOV;
    using CameraSettings::mMotionBlurIntensity;
    using CameraSettings::mNearClip;
    using CameraSettings::mPostEffects;

private:
    void MarkAllStale();
    void RebuildFrustum();
    // The world transform the agent-bound mappings use: the node's current one with an agent.
    const Transform& GetMappingTransform();
    // (sx, sy, depth) within the rectangle; a depth of exactly 0 counts as -1e-6.
    Vector3 ProjectToRect(const Vector3& world, const Rect& rect);
    float PixelScaleAtDepth(float depth);

    WeakPtr<Scene> mScene;
    bool mbPushed = false;
    bool mbSceneFXOwner = false;
    bool mbInList = false;
    Plane mFrustum[kFrustumPlaneCount];
    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
    bool mbWorldDirty = false;
    bool mbFrustumDirty = true;
    bool mbViewDirty = true;
    bool mbProjectionDirty = true;
};

QV_TYPE_NAME(Camera, "Camera");
QV_DECLARE_TYPE_DESCRIPTION(Camera);

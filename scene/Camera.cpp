// Camera lifetime, binding, property keys, effect setters and the type description. The matrices,
// frustum and screen mappings are in Camera_View.cpp.
#include "scene/Camera.h"

#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

namespace {

const Symbol kDelayMotionBlurKey("FX Delay Motion Blur");

template <class T>
void Bind(PropertySet& set, Camera* camera, const char* key, void (Camera::*method)(T)) {
    set.AddKeyCallback(Symbol(key), new MethodOptimizedImpl<Camera, void(T)>(camera, method));
}

// The camera's keys, in the order CallAllCallbacks applies them.
void BindCameraKeys(PropertySet& set, Camera* camera) {
    Bind(set, camera, "Field of View", &Camera::SetFieldOfView);
    Bind(set, camera, "Clip Plane - Near", &Camera::SetNearClip);
    Bind(set, camera, "Clip Plane - Far", &Camera::SetFarClip);
    Bind(set, camera, "Camera Push", &Camera::SetPushed);
    Bind(set, camera, "Cull Objects", &Camera::SetCullObjects);
    Bind(set, camera, "Depth Of Field Enabled", &Camera::SetDOFEnabled);
    Bind(set, camera, "Depth Of Field - Near", &Camera::SetDOFNear);
    Bind(set, camera, "Depth Of Field - Far", &Camera::SetDOFFar);
    Bind(set, camera, "Depth Of Field Fall Off - Near", &Camera::SetDOFNearRamp);
    Bind(set, camera, "Depth Of Field Fall Off - Far", &Camera::SetDOFFarRamp);
    Bind(set, camera, "FX Color Enabled", &Camera::SetFXColorActive);
    Bind(set, camera, "FX Color Tint", &Camera::SetFXColor);
    Bind(set, camera, "FX Color Opacity", &Camera::SetFXColorOpacity);
    Bind(set, camera, "FX Levels Enabled", &Camera::SetFXLevelsActive);
    Bind(set, camera, "FX Levels Black Point", &Camera::SetFXLevelsBlack);
    Bind(set, camera, "FX Levels White Point", &Camera::SetFXLevelsWhite);
    Bind(set, camera, "FX Levels Intensity", &Camera::SetFXLevelsIntensity);
    Bind(set, camera, "FX Levels Saturation R", &Camera::SetFXLevelsSaturationR);
    Bind(set, camera, "FX Levels Saturation G", &Camera::SetFXLevelsSaturationG);
    Bind(set, camera, "FX Levels Saturation B", &Camera::SetFXLevelsSaturationB);
    Bind(set, camera, "FX Levels Saturation RGB", &Camera::SetFXLevelsSaturationRGB);
    Bind(set, camera, "FX Radial Blur Enabled", &Camera::SetRadialBlurActive);
    Bind(set, camera, "FX Radial Blur Intensity", &Camera::SetRadialBlurIntensity);
    Bind(set, camera, "FX Radial Blur In Radius", &Camera::SetRadialBlurInnerRadius);
    Bind(set, camera, "FX Radial Blur Out Radius", &Camera::SetRadialBlurOuterRadius);
    Bind(set, camera, "FX Radial Blur Tint", &Camera::SetRadialBlurTint);
    Bind(set, camera, "FX Radial Blur Tint Intensity", &Camera::SetRadialBlurTintIntensity);
    Bind(set, camera, "FX Radial Blur Scale", &Camera::SetRadialBlurScale);
    Bind(set, camera, "FX Motion Blur Enabled", &Camera::SetMotionBlurEnabled);
    Bind(set, camera, "FX Motion Blur Intensity", &Camera::SetMotionBlurIntensity);
    Bind(set, camera, "FX Motion Blur Movement Threshold Enabled", &Camera::SetMotionBlurMovementThresholdEnabled);
    Bind(set, camera, "FX Motion Blur Movement Threshold", &Camera::SetMotionBlurMovementThreshold);
    Bind(set, camera, "FX Motion Blur Rotation Threshold Enabled", &Camera::SetMotionBlurRotationThresholdEnabled);
    Bind(set, camera, "FX Motion Blur Rotation Threshold", &Camera::SetMotionBlurRotationThreshold);
    Bind(set, camera, "FX Delay Motion Blur", &Camera::SetDelayMotionBlur);
}

// Below the lower bound (or NaN) gives the lower bound, then at or above the upper the upper.
float Clamp(float value, float lower, float upper) {
    if (!(value >= lower))
        value = lower;
    if (value >= upper)
        value = upper;
    return value;
}

template <class T>
bool Update(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

// ---- Lifetime -------------------------------------------------------------------------------------

Camera::List& Camera::GetList() {
    static List sList;
    return sList;
}

void Camera::InvalidateAllProjections() {
    List& list = GetList();
    for (Camera* camera = list.GetFirst(); camera; camera = list.GetNext(camera)) {
        camera->mbFrustumDirty = true;
        camera->mbProjectionDirty = true;
    }
}

Camera::Camera() {
    GetList().PushBack(this);
    mbInList = true;
}

Camera::Camera(const Camera& other)
    : WeakPointerID(), NodeListener(), ListNode<Camera, 0>(), mHFOV(other.mHFOV), mNearClip(other.mNearClip),
      mFarClip(other.mFarClip), mDOFNear(other.mDOFNear), mDOFFar(other.mDOFFar), mDOFNearRamp(other.mDOFNearRamp),
      mDOFFarRamp(other.mDOFFarRamp), mbDOFEnabled(other.mbDOFEnabled), mFXColorActive(other.mFXColorActive),
      mFXColor(other.mFXColor), mFXColorOpacity(other.mFXColorOpacity), mFXLevelsActive(other.mFXLevelsActive),
      mFXLevelsBlack(other.mFXLevelsBlack), mFXLevelsWhite(other.mFXLevelsWhite),
      mFXLevelsIntensity(other.mFXLevelsIntensity), mFXLevelsSaturationR(other.mFXLevelsSaturationR),
      mFXLevelsSaturationG(other.mFXLevelsSaturationG), mFXLevelsSaturationB(other.mFXLevelsSaturationB),
      mFXLevelsSaturationRGB(other.mFXLevelsSaturationRGB), mFXRadialBlurActive(other.mFXRadialBlurActive),
      mFXRadialBlurInnerRadius(other.mFXRadialBlurInnerRadius),
      mFXRadialBlurOuterRadius(other.mFXRadialBlurOuterRadius), mFXRadialBlurIntensity(other.mFXRadialBlurIntensity),
      mFXRadialBlurTint(other.mFXRadialBlurTint), mFXRadialBlurTintIntensity(other.mFXRadialBlurTintIntensity),
      mFXRadialBlurScale(other.mFXRadialBlurScale), mbMotionBlurEnabled(other.mbMotionBlurEnabled),
      mMotionBlurIntensity(other.mMotionBlurIntensity), mbCullObjects(other.mbCullObjects),
      mWorldTransform(other.mWorldTransform), mbExplicitBounds(other.mbExplicitBounds), mLeft(other.mLeft),
      mRight(other.mRight), mTop(other.mTop), mBottom(other.mBottom),
      mbMovementThresholdEnabled(other.mbMovementThresholdEnabled), mMovementThreshold(other.mMovementThreshold),
      mbRotationThresholdEnabled(other.mbRotationThresholdEnabled), mRotationThreshold(other.mRotationThreshold),
      mbDelayMotionBlur(other.mbDelayMotionBlur), mShadowFactor(other.mShadowFactor) {}

Camera::~Camera() {
    if (Agent* agent = mpAgent) {
        if (mbPushed) {
            mbPushed = false;
            if (Scene* scene = mScene.Get())
                scene->PopCamera(this);
        }
        if (PropertySet* set = agent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    if (mbInList)
        GetList().Remove(this);
    mScene = nullptr;
    mpAgent = nullptr;
}

void Camera::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    // Hung on the node before it is bound: applying the keys may run scripts, and the node owns it.
    Camera* camera = agent->GetNode()->AddObjData<Camera>(new Camera(), Symbol());
    if (camera)
        camera->SetAgent(agent);
}

void Camera::SetAgent(Agent* agent) {
    Detach();
    if (mpAgent && mpAgent != agent) {
        if (PropertySet* set = mpAgent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    mpAgent = agent;
    MarkAllStale();
    if (!agent) {
        mScene = nullptr;
        return;
    }
    if (Node* node = agent->GetNode())
        node->AddListener(this);
    mScene = agent->GetScene();
    if (PropertySet* set = agent->GetProps()) {
        set->RemoveAllCallbacks(this);
        BindCameraKeys(*set, this);
        set->CallAllCallbacks(this);
    }
    SetSceneFXOwner(GetScene(), mbSceneFXOwner);
}

Scene* Camera::GetScene() const { return mScene.Get(); }

void Camera::SetSceneFXOwner(Scene* scene, bool owner) {
    if (owner && scene) {
        scene->SetCameraFXColorActive(mFXColorActive);
        scene->SetCameraFXColorOpacity(mFXColorOpacity);
        scene->SetCameraFXColor(mFXColor);
    }
    mbSceneFXOwner = owner;
}

void Camera::NodeInvalidated() {
    mbWorldDirty = true;
    mbFrustumDirty = true;
    mbViewDirty = true;
}

void Camera::MarkAllStale() {
    mbWorldDirty = true;
    mbFrustumDirty = true;
    mbViewDirty = true;
    mbProjectionDirty = true;
}

// ---- Key setters -------------------------------------------------------------------------------------

void Camera::SetFieldOfView(float degrees) {
    if (Update(mHFOV, degrees))
        mbFrustumDirty = mbProjectionDirty = true;
}

void Camera::SetNearClip(float distance) {
    if (Update(mNearClip, distance))
        mbFrustumDirty = mbProjectionDirty = true;
}

void Camera::SetFarClip(float distance) {
    if (Update(mFarClip, distance))
        mbFrustumDirty = mbProjectionDirty = true;
}

void Camera::SetPushed(bool pushed) {
    if (!Update(mbPushed, pushed))
        return;
    Scene* scene = GetScene();
    if (!scene)
        return;
    if (pushed)
        scene->PushCamera(this);
    else
        scene->PopCamera(this);
}

void Camera::SetFXColorActive(bool active) {
    if (Update(mFXColorActive, active) && mbSceneFXOwner) {
        if (Scene* scene = GetScene())
            scene->SetCameraFXColorActive(active);
    }
}

void Camera::SetFXColor(Color& color) {
    if (Update(mFXColor, color) && mbSceneFXOwner) {
        if (Scene* scene = GetScene())
            scene->SetCameraFXColor(color);
    }
}

void Camera::SetFXColorOpacity(float opacity) {
    if (Update(mFXColorOpacity, opacity) && mbSceneFXOwner) {
        if (Scene* scene = GetScene())
            scene->SetCameraFXColorOpacity(opacity);
    }
}

void Camera::SetRadialBlurIntensity(float value) { mFXRadialBlurIntensity = Clamp(value, 0.0f, 2.0f); }

void Camera::SetRadialBlurInnerRadius(float value) {
    value = Clamp(value, 0.0f, 1.0f);
    if (value < mFXRadialBlurOuterRadius)
        mFXRadialBlurInnerRadius = value;
}

void Camera::SetRadialBlurOuterRadius(float value) {
    value = Clamp(value, 0.0f, 1.0f);
    if (value > mFXRadialBlurInnerRadius)
        mFXRadialBlurOuterRadius = value;
}

void Camera::SetRadialBlurTintIntensity(float value) { mFXRadialBlurTintIntensity = Clamp(value, 0.0f, 2.0f); }

void Camera::SetRadialBlurScale(float value) { mFXRadialBlurScale = value < 0.0f ? 0.0f : value; }

void Camera::ClearDelayMotionBlur() {
    if (!mbDelayMotionBlur)
        return;
    PropertySet* set = mpAgent ? mpAgent->GetProps() : nullptr;
    if (!set) {
        mbDelayMotionBlur = false;
        return;
    }
    set->SetKeyValue<bool>(kDelayMotionBlurKey, false);
}

void Camera::GetDepthOfField(float& far, float& near, float& farRamp, float& nearRamp) const {
    far = mDOFFar;
    near = mDOFNear;
    farRamp = mDOFFarRamp;
    nearRamp = mDOFNearRamp;
}

// ---- Type description ------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<Camera>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Camera> builder(sDescription);
    static MemberDescription sAgent, sFOV, sNear, sFar, sDOFNear, sDOFFar, sDOFNearRamp, sDOFFarRamp, sDOFEnabled,
        sColorActive, sColor, sColorOpacity, sLevelsActive, sLevelsBlack, sLevelsWhite, sLevelsIntensity, sBlurActive,
        sBlurInner, sBlurOuter, sBlurIntensity, sBlurTint, sBlurTintIntensity, sBlurScale;
    // The agent is a plain pointer: described like a Ptr, never serialised.
    builder.AddMember<Ptr<PtrBase>>(sAgent, "mpAgent", QV_META_OFFSETOF(Camera, mpAgent), kMemberNotSerialized);
    QV_META_MEMBER(builder, sFOV, Camera, mHFOV);
    QV_META_MEMBER(builder, sNear, Camera, mNearClip);
    QV_META_MEMBER(builder, sFar, Camera, mFarClip);
    QV_META_MEMBER(builder, sDOFNear, Camera, mDOFNear);
    QV_META_MEMBER(builder, sDOFFar, Camera, mDOFFar);
    QV_META_MEMBER(builder, sDOFNearRamp, Camera, mDOFNearRamp);
    QV_META_MEMBER(builder, sDOFFarRamp, Camera, mDOFFarRamp);
    QV_META_MEMBER(builder, sDOFEnabled, Camera, mbDOFEnabled);
    QV_META_MEMBER(builder, sColorActive, Camera, mFXColorActive);
    QV_META_MEMBER(builder, sColor, Camera, mFXColor);
    QV_META_MEMBER(builder, sColorOpacity, Camera, mFXColorOpacity);
    QV_META_MEMBER(builder, sLevelsActive, Camera, mFXLevelsActive);
    QV_META_MEMBER(builder, sLevelsBlack, Camera, mFXLevelsBlack);
    QV_META_MEMBER(builder, sLevelsWhite, Camera, mFXLevelsWhite);
    QV_META_MEMBER(builder, sLevelsIntensity, Camera, mFXLevelsIntensity);
    QV_META_MEMBER(builder, sBlurActive, Camera, mFXRadialBlurActive);
    QV_META_MEMBER(builder, sBlurInner, Camera, mFXRadialBlurInnerRadius);
    QV_META_MEMBER(builder, sBlurOuter, Camera, mFXRadialBlurOuterRadius);
    QV_META_MEMBER(builder, sBlurIntensity, Camera, mFXRadialBlurIntensity);
    QV_META_MEMBER(builder, sBlurTint, Camera, mFXRadialBlurTint);
    QV_META_MEMBER(builder, sBlurTintIntensity, Camera, mFXRadialBlurTintIntensity);
    QV_META_MEMBER(builder, sBlurScale, Camera, mFXRadialBlurScale);
    return builder.Get();
}

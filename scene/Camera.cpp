// Camera lifetime, binding, property keys, effect setters and the type description. The matrices,
// frustum and screen mappings are in Camera_View.cpp.
#include "scene/Camera.h"

#include "core/String.h"
#include "core/Symbol.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertyKeyBinding.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

namespace {

// ClearDelayMotionBlur writes this key, and BindCameraKeys binds the same text to
// SetDelayMotionBlur. The two spellings must stay equal, or the write would miss the bound setter.
const Symbol kDelayMotionBlurKey("FX Delay Motion Blur");

// The camera's keys, in the order CallAllCallbacks applies them.
void BindCameraKeys(PropertySet& set, Camera* camera) {
    // Each binding names the camera as its owner, so RemoveAllCallbacks(this) in SetAgent and the
    // destructor takes the whole group off in one call. A key added here needs no clean-up of its
    // own.
    BindKeyCallback(set, Symbol("Field of View"), camera, &Camera::SetFieldOfView);
    BindKeyCallback(set, Symbol("Clip Plane - Near"), camera, &Camera::SetNearClip);
    BindKeyCallback(set, Symbol("Clip Plane - Far"), camera, &Camera::SetFarClip);
    // Bound after the field of view and the clip planes, so the scene is handed a camera that
    // already has these from the set. The effect keys below are applied only after the push.
    BindKeyCallback(set, Symbol("Camera Push"), camera, &Camera::SetPushed);
    BindKeyCallback(set, Symbol("Cull Objects"), camera, &Camera::SetCullObjects);
    BindKeyCallback(set, Symbol("Depth Of Field Enabled"), camera, &Camera::SetDOFEnabled);
    BindKeyCallback(set, Symbol("Depth Of Field - Near"), camera, &Camera::SetDOFNear);
    BindKeyCallback(set, Symbol("Depth Of Field - Far"), camera, &Camera::SetDOFFar);
    BindKeyCallback(set, Symbol("Depth Of Field Fall Off - Near"), camera, &Camera::SetDOFNearRamp);
    BindKeyCallback(set, Symbol("Depth Of Field Fall Off - Far"), camera, &Camera::SetDOFFarRamp);
    BindKeyCallback(set, Symbol("FX Color Enabled"), camera, &Camera::SetFXColorActive);
    BindKeyCallback(set, Symbol("FX Color Tint"), camera, &Camera::SetFXColor);
    BindKeyCallback(set, Symbol("FX Color Opacity"), camera, &Camera::SetFXColorOpacity);
    BindKeyCallback(set, Symbol("FX Levels Enabled"), camera, &Camera::SetFXLevelsActive);
    BindKeyCallback(set, Symbol("FX Levels Black Point"), camera, &Camera::SetFXLevelsBlack);
    BindKeyCallback(set, Symbol("FX Levels White Point"), camera, &Camera::SetFXLevelsWhite);
    BindKeyCallback(set, Symbol("FX Levels Intensity"), camera, &Camera::SetFXLevelsIntensity);
    BindKeyCallback(set, Symbol("FX Levels Saturation R"), camera, &Camera::SetFXLevelsSaturationR);
    BindKeyCallback(set, Symbol("FX Levels Saturation G"), camera, &Camera::SetFXLevelsSaturationG);
    BindKeyCallback(set, Symbol("FX Levels Saturation B"), camera, &Camera::SetFXLevelsSaturationB);
    BindKeyCallback(set, Symbol("FX Levels Saturation RGB"), camera, &Camera::SetFXLevelsSaturationRGB);
    BindKeyCallback(set, Symbol("FX Radial Blur Enabled"), camera, &Camera::SetRadialBlurActive);
    BindKeyCallback(set, Symbol("FX Radial Blur Intensity"), camera, &Camera::SetRadialBlurIntensity);
    BindKeyCallback(set, Symbol("FX Radial Blur In Radius"), camera, &Camera::SetRadialBlurInnerRadius);
    BindKeyCallback(set, Symbol("FX Radial Blur Out Radius"), camera, &Camera::SetRadialBlurOuterRadius);
    BindKeyCallback(set, Symbol("FX Radial Blur Tint"), camera, &Camera::SetRadialBlurTint);
    BindKeyCallback(set, Symbol("FX Radial Blur Tint Intensity"), camera, &Camera::SetRadialBlurTintIntensity);
    BindKeyCallback(set, Symbol("FX Radial Blur Scale"), camera, &Camera::SetRadialBlurScale);
    BindKeyCallback(set, Symbol("FX Motion Blur Enabled"), camera, &Camera::SetMotionBlurEnabled);
    BindKeyCallback(set, Symbol("FX Motion Blur Intensity"), camera, &Camera::SetMotionBlurIntensity);
    BindKeyCallback(set, Symbol("FX Motion Blur Movement Threshold Enabled"), camera,
                    &Camera::SetMotionBlurMovementThresholdEnabled);
    BindKeyCallback(set, Symbol("FX Motion Blur Movement Threshold"), camera, &Camera::SetMotionBlurMovementThreshold);
    BindKeyCallback(set, Symbol("FX Motion Blur Rotation Threshold Enabled"), camera,
                    &Camera::SetMotionBlurRotationThresholdEnabled);
    BindKeyCallback(set, Symbol("FX Motion Blur Rotation Threshold"), camera, &Camera::SetMotionBlurRotationThreshold);
    BindKeyCallback(set, Symbol("FX Delay Motion Blur"), camera, &Camera::SetDelayMotionBlur);
}

// Below the lower bound (or NaN) gives the lower bound, then at or above the upper the upper.
float Clamp(float value, float lower, float upper) {
    // Written as a negated test because every comparison with NaN is false: a plain value < lower
    // would let NaN through. With bounds 0 and 2, NaN and -1 both give 0, and 2.5 gives 2.
    if (!(value >= lower))
        value = lower;
    if (value >= upper)
        value = upper;
    return value;
}

// Stores the value and tells whether it differed, so setters can skip stale marks and scene calls
// when a key is applied again unchanged. A float NaN never equals itself and so counts as a change
// each time.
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
    // Made on the first call, so a camera constructed during static initialisation already finds a
    // usable list.
    static List sList;
    return sList;
}

// Only sets flags and computes no matrix here. The world and view flags stay as they are, since
// they follow the node and not the projection.
void Camera::InvalidateAllProjections() {
    List& list = GetList();
    for (Camera* camera = list.GetFirst(); camera; camera = list.GetNext(camera)) {
        camera->mbFrustumDirty = true;
        camera->mbProjectionDirty = true;
    }
}

Camera::Camera() {
    // A camera is listed from construction on, whether or not it has an agent yet, so
    // InvalidateAllProjections reaches unbound cameras too.
    GetList().PushBack(this);
    mbInList = true;
}

// The agent is a plain pointer that is read here, so it must still be valid when a bound camera
// dies.
Camera::~Camera() {
    if (Agent* agent = mpAgent) {
        if (mbPushed) {
            // Cleared before the pop, so a SetPushed(false) that arrives during it finds no change
            // and cannot pop a second time.
            mbPushed = false;
            if (Scene* scene = mScene.Get())
                scene->PopCamera(this);
        }
        // The set may live on after the camera; a callback left in it would call a destroyed
        // object at the next change of its key.
        if (PropertySet* set = agent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    if (mbInList)
        GetList().Remove(this);
    mScene = nullptr;
    mpAgent = nullptr;
}

void Camera::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    // The order matters: the agent must be known to be non-null before its node is asked for. An
    // agent that fails any of the three tests simply gets no camera.
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    // Hung on the node before it is bound: applying the keys may run scripts, and the node owns it.
    Camera* camera = agent->GetNode()->AddObjData<Camera>(new Camera(), Symbol());
    // The pointer is not used after this call, because binding may end with the camera destroyed.
    if (camera)
        camera->SetAgent(agent);
}

// Moves the camera to another agent: the ties to the old one go first, then the pointer changes,
// then the new node, scene and keys are taken up. A null agent leaves the camera unbound, without
// a scene and with everything marked stale.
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
    // Taken before the keys are applied: SetPushed needs the scene, and without one it would
    // record the flag but push nothing.
    mScene = agent->GetScene();
    if (PropertySet* set = agent->GetProps()) {
        // The block above leaves the callbacks alone when the same agent is bound again. Clearing
        // them here keeps one callback per key instead of two.
        set->RemoveAllCallbacks(this);
        BindCameraKeys(*set, this);
        // Applying the keys may push this camera, and a camera-change script may then destroy the
        // agent, and this camera with its node.
        WeakPtr<Camera> alive(this);
        set->CallAllCallbacks(this);
        if (!alive.Get())
            return;
    }
    // Passes the flag's own value back in. An owner thereby sends its colour settings to the new
    // scene, including those the keys left unchanged and the setters therefore did not send; for
    // any other camera this changes nothing.
    SetSceneFXOwner(GetScene(), mbSceneFXOwner);
}

Scene* Camera::GetScene() const { return mScene.Get(); }

// Gaining ownership sends all three colour values at once, since changes made while not the owner
// were only stored. Giving it up sends nothing. The flag is kept even without a scene, and
// SetAgent sends the values once there is one.
void Camera::SetSceneFXOwner(Scene* scene, bool owner) {
    if (owner && scene) {
        scene->SetCameraFXColorActive(mPostEffects.mFXColorActive);
        scene->SetCameraFXColorOpacity(mPostEffects.mFXColorOpacity);
        scene->SetCameraFXColor(mPostEffects.mFXColor);
    }
    mbSceneFXOwner = owner;
}

// A moved node changes where the camera stands and looks, but not its lens, so the projection flag
// is left alone.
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
    // The field of view shapes the frustum and projection only; the world and view results stay
    // valid. Setting 60 twice marks them stale once.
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
    // A repeated value stops here, so applying the key again with true does not push the camera
    // twice.
    if (!Update(mbPushed, pushed))
        return;
    Scene* scene = GetScene();
    if (!scene)
        return;
    // The flag is already stored and no member is touched after either call, because a
    // camera-change script may destroy this camera.
    if (pushed)
        scene->PushCamera(this);
    else
        scene->PopCamera(this);
}

void Camera::SetFXColorActive(bool active) {
    // Update must stand first: a camera that does not own the scene's effects still has to store
    // the value, for SetSceneFXOwner to send later. The other two colour setters work alike.
    if (Update(mPostEffects.mFXColorActive, active) && mbSceneFXOwner) {
        if (Scene* scene = GetScene())
            scene->SetCameraFXColorActive(active);
    }
}

void Camera::SetFXColor(Color& color) {
    if (Update(mPostEffects.mFXColor, color) && mbSceneFXOwner) {
        if (Scene* scene = GetScene())
            scene->SetCameraFXColor(color);
    }
}

void Camera::SetFXColorOpacity(float opacity) {
    if (Update(mPostEffects.mFXColorOpacity, opacity) && mbSceneFXOwner) {
        if (Scene* scene = GetScene())
            scene->SetCameraFXColorOpacity(opacity);
    }
}

void Camera::SetRadialBlurIntensity(float value) { mPostEffects.mFXRadialBlurIntensity = Clamp(value, 0.0f, 2.0f); }

void Camera::SetRadialBlurInnerRadius(float value) {
    value = Clamp(value, 0.0f, 1.0f);
    // Together with the outer setter this keeps inner strictly below outer. With outer at 0.5, 0.4
    // is stored, while 0.5 and 0.6 are dropped and the old radius stays.
    if (value < mPostEffects.mFXRadialBlurOuterRadius)
        mPostEffects.mFXRadialBlurInnerRadius = value;
}

void Camera::SetRadialBlurOuterRadius(float value) {
    value = Clamp(value, 0.0f, 1.0f);
    // The mirror of the inner test, made after clamping. With inner at 0.3, 1.4 is stored as 1.0
    // and 0.2 is dropped.
    if (value > mPostEffects.mFXRadialBlurInnerRadius)
        mPostEffects.mFXRadialBlurOuterRadius = value;
}

void Camera::SetRadialBlurTintIntensity(float value) {
    mPostEffects.mFXRadialBlurTintIntensity = Clamp(value, 0.0f, 2.0f);
}

// Bounded below only: -1 becomes 0, while 3 stays 3.
void Camera::SetRadialBlurScale(float value) { mPostEffects.mFXRadialBlurScale = value < 0.0f ? 0.0f : value; }

void Camera::ClearDelayMotionBlur() {
    // Avoids writing the key, and so running its callbacks, when there is nothing to clear.
    if (!mbDelayMotionBlur)
        return;
    PropertySet* set = mpAgent ? mpAgent->GetProps() : nullptr;
    // Without a set there is no key to keep in step, so the field is cleared directly.
    if (!set) {
        mbDelayMotionBlur = false;
        return;
    }
    // The field is left to the key's callback. Clearing only the field would leave the key true,
    // and the next CallAllCallbacks would switch the effect on again.
    set->SetKeyValue<bool>(kDelayMotionBlurKey, false);
}

// Far comes before near in both pairs. All four are floats, so swapped arguments would compile
// unnoticed.
void Camera::GetDepthOfField(float& far, float& near, float& farRamp, float& nearRamp) const {
    far = mDOFFar;
    near = mDOFNear;
    farRamp = mDOFFarRamp;
    nearRamp = mDOFNearRamp;
}

// ---- Type description ------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<Camera>::Get() {
    static TypeDescription sDescription;
    // The description is filled by the first call only; going on would add every member a second
    // time.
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
    // These fields sit inside mPostEffects but are described as members of the camera itself. The
    // motion blur settings and the levels saturations are not described here; they reach the
    // camera through its keys.
    QV_META_PART_MEMBER(builder, sColorActive, Camera, mPostEffects, mFXColorActive);
    QV_META_PART_MEMBER(builder, sColor, Camera, mPostEffects, mFXColor);
    QV_META_PART_MEMBER(builder, sColorOpacity, Camera, mPostEffects, mFXColorOpacity);
    QV_META_PART_MEMBER(builder, sLevelsActive, Camera, mPostEffects, mFXLevelsActive);
    QV_META_PART_MEMBER(builder, sLevelsBlack, Camera, mPostEffects, mFXLevelsBlack);
    QV_META_PART_MEMBER(builder, sLevelsWhite, Camera, mPostEffects, mFXLevelsWhite);
    QV_META_PART_MEMBER(builder, sLevelsIntensity, Camera, mPostEffects, mFXLevelsIntensity);
    QV_META_PART_MEMBER(builder, sBlurActive, Camera, mPostEffects, mFXRadialBlurActive);
    QV_META_PART_MEMBER(builder, sBlurInner, Camera, mPostEffects, mFXRadialBlurInnerRadius);
    QV_META_PART_MEMBER(builder, sBlurOuter, Camera, mPostEffects, mFXRadialBlurOuterRadius);
    QV_META_PART_MEMBER(builder, sBlurIntensity, Camera, mPostEffects, mFXRadialBlurIntensity);
    QV_META_PART_MEMBER(builder, sBlurTint, Camera, mPostEffects, mFXRadialBlurTint);
    QV_META_PART_MEMBER(builder, sBlurTintIntensity, Camera, mPostEffects, mFXRadialBlurTintIntensity);
    QV_META_PART_MEMBER(builder, sBlurScale, Camera, mPostEffects, mFXRadialBlurScale);
    return builder.Get();
}

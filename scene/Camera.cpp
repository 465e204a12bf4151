#include "scene/Camera.h"

#include "core/Symbol.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "scene/AgentModules.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

namespace {

const Symbol kCameraPushKey("Camera Push");

} // namespace

Camera::Camera(const Camera& other)
    : WeakPointerID(other), mFXColorActive(other.mFXColorActive), mFXColor(other.mFXColor),
      mFXColorOpacity(other.mFXColorOpacity), mFXLevelsActive(other.mFXLevelsActive),
      mFXLevelsBlack(other.mFXLevelsBlack), mFXLevelsWhite(other.mFXLevelsWhite),
      mFXLevelsIntensity(other.mFXLevelsIntensity), mFXLevelsSaturationR(other.mFXLevelsSaturationR),
      mFXLevelsSaturationG(other.mFXLevelsSaturationG), mFXLevelsSaturationB(other.mFXLevelsSaturationB),
      mFXLevelsSaturationRGB(other.mFXLevelsSaturationRGB), mFXRadialBlurActive(other.mFXRadialBlurActive),
      mFXRadialBlurInnerRadius(other.mFXRadialBlurInnerRadius),
      mFXRadialBlurOuterRadius(other.mFXRadialBlurOuterRadius), mFXRadialBlurIntensity(other.mFXRadialBlurIntensity),
      mFXRadialBlurTint(other.mFXRadialBlurTint), mFXRadialBlurTintIntensity(other.mFXRadialBlurTintIntensity),
      mFXRadialBlurScale(other.mFXRadialBlurScale), mbMotionBlurEnabled(other.mbMotionBlurEnabled),
      mMotionBlurIntensity(other.mMotionBlurIntensity) {}

Camera::~Camera() {
    if (mbPushed) {
        mbPushed = false;
        if (Scene* scene = mScene.Get())
            scene->PopCamera(this);
    }
}

void Camera::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!AgentDerivesFromTemplate(agent, moduleTemplate) || !agent->GetNode())
        return;
    Camera* camera = agent->GetNode()->AddObjData<Camera>(new Camera(), Symbol());
    if (!camera)
        return;
    camera->SetAgent(agent);
    bool push = false;
    agent->GetProps()->GetKeyValue(kCameraPushKey, push, true);
    Scene* scene = camera->GetScene();
    if (push && scene) {
        camera->mbPushed = true;
        scene->PushCamera(camera);
    }
}

void Camera::SetAgent(Agent* agent) {
    mpAgent = agent;
    mScene = agent ? agent->GetScene() : nullptr;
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

TypeDescription* TypeDescriptionGetter<Camera>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Camera> builder(sDescription);
    static MemberDescription sColorActive, sColor, sColorOpacity, sLevelsActive, sLevelsBlack, sLevelsWhite,
        sLevelsIntensity, sBlurActive, sBlurInner, sBlurOuter, sBlurIntensity, sBlurTint, sBlurTintIntensity,
        sBlurScale;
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

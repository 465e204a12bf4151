#pragma once
// The camera module of an agent (template "module_camera.prop"), as far as the scene needs it so
// far: which agent and scene it belongs to, whether it sits on its scene's camera stack, and its
// share of the post effects (colour tint, levels, radial blur, motion blur), all off or zero until
// something sets them. View and projection come with the full camera.
#include "core/Color.h"
#include "core/TypeDescriptionFwd.h"
#include "core/WeakPointerID.h"
#include "core/WeakPtr.h"
#include "meta/PropertySet.h"
#include "meta/TypeName.h"
#include "resource/Handle.h"

class Agent;
class Scene;

class Camera : public WeakPointerID {
public:
    Camera() = default;
    // A copy carries the effect values only: no agent, scene, stack place or effect ownership.
    Camera(const Camera& other);
    Camera& operator=(const Camera&) = delete;
    // When pushed, leaves its scene's camera stack first.
    ~Camera() override;

    // The module set-up: for an agent whose set is or derives from the template, a camera bound to
    // it, hung on its root node under the empty name; pushed on the scene's camera stack when the
    // agent's "Camera Push" key is true.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);

    // Stores the agent and its scene; null unbinds.
    void SetAgent(Agent* agent);
    // With owner true, hands the colour-effect values to the scene first; then stores the flag.
    void SetSceneFXOwner(Scene* scene, bool owner);

    Agent* GetAgent() const { return mpAgent; }
    Scene* GetScene() const;
    bool IsPushed() const { return mbPushed; }
    bool IsSceneFXOwner() const { return mbSceneFXOwner; }

    Agent* mpAgent = nullptr;
    bool mFXColorActive = false;
    Color mFXColor;
    float mFXColorOpacity = 0.0f;
    bool mFXLevelsActive = false;
    float mFXLevelsBlack = 0.0f;
    float mFXLevelsWhite = 0.0f;
    float mFXLevelsIntensity = 0.0f;
    float mFXLevelsSaturationR = 0.0f;
    float mFXLevelsSaturationG = 0.0f;
    float mFXLevelsSaturationB = 0.0f;
    float mFXLevelsSaturationRGB = 0.0f;
    bool mFXRadialBlurActive = false;
    float mFXRadialBlurInnerRadius = 0.0f;
    float mFXRadialBlurOuterRadius = 1.0f;
    float mFXRadialBlurIntensity = 0.0f;
    Color mFXRadialBlurTint;
    float mFXRadialBlurTintIntensity = 0.0f;
    float mFXRadialBlurScale = 0.0f;
    bool mbMotionBlurEnabled = false;
    float mMotionBlurIntensity = 0.0f;

private:
    WeakPtr<Scene> mScene;
    bool mbPushed = false;
    bool mbSceneFXOwner = false;
};

QV_TYPE_NAME(Camera, "Camera");
QV_DECLARE_TYPE_DESCRIPTION(Camera);

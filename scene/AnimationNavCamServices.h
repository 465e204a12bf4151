#pragma once
// What the navigation camera (scene folder) asks of animation, chores and walking: its own animation
// and values, its internal controller, the agent's animation manager and mover, and the camera
// animation a key names. The scene folder owns and calls the group; the animation folder, which
// comes after it, provides it (and chores and walking will fill their parts when they land). Least behaviour:
// nothing animates (no animations, values or controllers are made; evaluations contribute nothing).
// Objects cross the group opaquely: only their provider looks inside. Main thread only.
#include "core/ServiceGroup.h"
#include "core/Transform.h"

#include <cstdint>

class AnimOrChore;
class Agent;
class Animation;
class AnimationValueInterfaceBase;
class ObjOwner;
class PlaybackController;
class PropertySet;
class String;
class Symbol;

// One evaluation of a Transform value: its value, its additive part and its contribution.
struct NavCamTransformSample {
    Transform mValue;
    Transform mAdditive;
    float mContribution = 0.0f;
};

// One evaluation of a float value.
struct NavCamFloatSample {
    float mValue = 0.0f;
    float mAdditive = 0.0f;
    float mContribution = 0.0f;
};

class AnimationNavCamServices : public ServiceGroup<AnimationNavCamServices> {
public:
    static constexpr const char* kGroupName = "AnimationNavCamServices";
    static constexpr const char* kProvider = "animation";
    // The manager flag that brings a skeleton's pose up to date.
    static constexpr int32_t kPoseSkeleton = 1;

    // --- Animations (counted; the last release deletes one with its values) ---
    // A new empty animation of length 0, counted once for the caller.
    virtual Animation* CreateAnimation() { return nullptr; }
    virtual void ModifyAnimationRefCount(Animation* animation, int32_t delta) {}
    virtual float GetAnimationLength(Animation* animation) { return 0.0f; }

    // --- The camera's own values (owned by their animation) ---
    // A constant Transform at identity, of that name and value kind.
    virtual AnimationValueInterfaceBase* AddConstantTransformValue(Animation* animation, const Symbol& name,
                                                                   int32_t kind) {
        return nullptr;
    }
    // A float with a contribution of its own (given here), of that name and value kind.
    virtual AnimationValueInterfaceBase* AddContributionFloatValue(Animation* animation, const Symbol& name,
                                                                   int32_t kind, float contribution) {
        return nullptr;
    }
    virtual void SetTransformValue(AnimationValueInterfaceBase* value, const Transform& transform) {}
    virtual void SetFloatValue(AnimationValueInterfaceBase* value, float number) {}
    virtual void SetValueContribution(AnimationValueInterfaceBase* value, float contribution) {}

    // --- Values of a camera animation ---
    // The first Transform (or float) value of that name, of any kind; null when there is none.
    virtual AnimationValueInterfaceBase* FindTransformValue(Animation* animation, const Symbol& name) {
        return nullptr;
    }
    virtual AnimationValueInterfaceBase* FindFloatValue(Animation* animation, const Symbol& name) { return nullptr; }
    // Evaluates a value at the time with the weight; the least answer contributes nothing.
    virtual void ComputeTransform(AnimationValueInterfaceBase* value, PlaybackController* controller, float weight,
                                  float time, NavCamTransformSample& out) {
        out = NavCamTransformSample();
    }
    virtual void ComputeFloat(AnimationValueInterfaceBase* value, PlaybackController* controller, float weight,
                              float time, NavCamFloatSample& out) {
        out = NavCamFloatSample();
    }
    // One sample of a search over the animation: the controller is set to the time, then the value is
    // evaluated there with the controller's effective contribution as weight; its value part (not the
    // additive one) is the answer. One call per sample, since searches take hundreds a frame.
    virtual void SampleTransformAt(PlaybackController* controller, AnimationValueInterfaceBase* value, float time,
                                   Transform& out) {
        out = Transform();
    }

    // --- The camera animation a key names ---
    // A locked copy of the pair for the camera to keep (its resource stays loaded while the camera
    // plays it); null when the pair is empty. The caller owns it and lets it go with ReleasePair.
    virtual AnimOrChore* HoldPair(const AnimOrChore& pair) { return nullptr; }
    // Deletes a held pair (its locks go with it); null does nothing.
    virtual void ReleasePair(AnimOrChore* pair) {}
    // The animation of a held pair, not counted. An animation resource lives while the pair holds
    // it; for a chore, the chore agent instance made for the chore agent named like the camera
    // agent (else "default", else the first) is hung on the owner under the empty name and played
    // by the controller, and its animation lives while that instance does. Null when the pair
    // gives no animation.
    virtual Animation* TakeAnimation(const AnimOrChore& held, ObjOwner& owner, Agent* agent, const String& agentName,
                                     PlaybackController* controller) {
        return nullptr;
    }
    // Deletes the chore agent instance that TakeAnimation hung on the owner, if any.
    virtual void DeleteChoreInstance(ObjOwner& owner) {}

    // --- The internal controller ---
    // A new controller held once by the caller: named, priority -1000, length 1, looping, stopped.
    virtual PlaybackController* CreateController(const Symbol& name) { return nullptr; }
    // Kills the controller and lets the caller's reference go.
    virtual void ReleaseController(PlaybackController* controller) {}
    virtual void PlayController(PlaybackController* controller) {}
    virtual void StopController(PlaybackController* controller) {}
    // Clamps, or wraps while looping.
    virtual void SetControllerTime(PlaybackController* controller, float time) {}
    virtual void SetControllerLength(PlaybackController* controller, float length) {}
    virtual float GetControllerLength(PlaybackController* controller) { return 0.0f; }
    virtual float GetControllerDrivingTime(PlaybackController* controller) { return 0.0f; }
    virtual float GetControllerContribution(PlaybackController* controller) { return 0.0f; }
    virtual bool IsControllerActive(PlaybackController* controller) { return false; }

    // --- The agent's animation manager and mover (object data of its root node, empty name) ---
    // Makes both when absent and binds them to the agent (whose root node the node is).
    virtual void EnsureAgentAnimation(ObjOwner& rootNode, Agent* agent) {}
    // Plays the animation under the controller on every target; the controller's end takes it off.
    virtual void ApplyAnimation(ObjOwner& rootNode, PlaybackController* controller, Animation* animation) {}
    // The manager's update with the flags, then the mover's with a step of 0 (each when present).
    virtual void UpdateAgentPose(ObjOwner& rootNode, int32_t managerFlags) {}
};

/*
 * Lets the navigation camera work with animations while it holds only pointers to this folder's
 * types. Calls run from building (create an animation, add values, set them) through reading (find
 * a value, then compute or sample it at a time) to running (create a controller, play it, apply
 * the animation to a node, update the pose). There are no data members, so what persists lives in
 * the objects passed in, and the caller must pair creates and holds with their releases.
 */
#pragma once
#include "scene/AnimationNavCamServices.h"

// The animation folder's side of the navigation camera's group: animations, values, pairs and
// controllers of this folder, the agent's animation manager, its mover through the mover seam, and
// a chore's agent instance through the chore folder's group (ChoreServices).
class AnimationNavCamProvider : public AnimationNavCamServices {
public:
    Animation* CreateAnimation() override;
    void ModifyAnimationRefCount(Animation* animation, int32_t delta) override;
    float GetAnimationLength(Animation* animation) override;

    AnimationValueInterfaceBase* AddConstantTransformValue(Animation* animation, const Symbol& name,
                                                           int32_t kind) override;
    AnimationValueInterfaceBase* AddContributionFloatValue(Animation* animation, const Symbol& name, int32_t kind,
                                                           float contribution) override;
    // The setters change a value already listed in an animation; it need not be added again.
    void SetTransformValue(AnimationValueInterfaceBase* value, const Transform& transform) override;
    void SetFloatValue(AnimationValueInterfaceBase* value, float number) override;
    void SetValueContribution(AnimationValueInterfaceBase* value, float contribution) override;

    AnimationValueInterfaceBase* FindTransformValue(Animation* animation, const Symbol& name) override;
    AnimationValueInterfaceBase* FindFloatValue(Animation* animation, const Symbol& name) override;
    // Unlike SampleTransformAt, the Compute calls do not set the controller's time; they only pass
    // the given time to the value.
    void ComputeTransform(AnimationValueInterfaceBase* value, PlaybackController* controller, float weight, float time,
                          NavCamTransformSample& out) override;
    void ComputeFloat(AnimationValueInterfaceBase* value, PlaybackController* controller, float weight, float time,
                      NavCamFloatSample& out) override;
    void SampleTransformAt(PlaybackController* controller, AnimationValueInterfaceBase* value, float time,
                           Transform& out) override;

    // The pointer is the caller's to use until ReleaseController.
    PlaybackController* CreateController(const Symbol& name) override;
    void ReleaseController(PlaybackController* controller) override;
    void PlayController(PlaybackController* controller) override;
    void StopController(PlaybackController* controller) override;
    void SetControllerTime(PlaybackController* controller, float time) override;
    void SetControllerLength(PlaybackController* controller, float length) override;
    float GetControllerLength(PlaybackController* controller) override;
    float GetControllerDrivingTime(PlaybackController* controller) override;
    float GetControllerContribution(PlaybackController* controller) override;
    bool IsControllerActive(PlaybackController* controller) override;

    // Test the result for null before passing it to TakeAnimation, which takes the pair by
    // reference.
    AnimOrChore* HoldPair(const AnimOrChore& pair) override;
    void ReleasePair(AnimOrChore* pair) override;
    Animation* TakeAnimation(const AnimOrChore& held, ObjOwner& owner, Agent* agent, const String& agentName,
                             PlaybackController* controller) override;
    void DeleteChoreInstance(ObjOwner& owner) override;

    // Does nothing unless the agent's node is rootNode itself.
    void EnsureAgentAnimation(ObjOwner& rootNode, Agent* agent) override;
    void ApplyAnimation(ObjOwner& rootNode, PlaybackController* controller, Animation* animation) override;
    void UpdateAgentPose(ObjOwner& rootNode, int32_t managerFlags) override;
};

/*
 * Gives the navigation camera its animations, controllers and agent poses by forwarding to this
 * folder's classes and to the chore and walk groups. A camera animation starts empty, gains
 * constant or contribution values and has them rewritten in place by the setters, while the Find,
 * Compute and Sample calls read values back. Animations and controllers are created with one
 * reference, which the caller gives back through the matching call. EnsureAgentAnimation belongs
 * before ApplyAnimation and UpdateAgentPose, which do nothing on a node without a manager. The
 * class keeps no state of its own.
 */
#include "animation/AnimationNavCamProvider.h"

#include "animation/AnimOrChore.h"
#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/WalkMoverServices.h"
#include "animation/PlaybackController.h"
#include "core/ObjOwner.h"
#include "engine/ChoreServices.h"
#include "scene/Agent.h"
#include "scene/Node.h"

namespace {

// Every value these entries are handed was made or found by them, so its type is known.
template <class Value>
Value* As(AnimationValueInterfaceBase* value, TypeDescription* type) {
    // The description names the value type, not the concrete class: a keyed Transform track
    // matches as well as a SingleValue<Transform>. The setters therefore test IsConstant or a flag
    // before they rely on this cast.
    return value && value->GetValueDescription() == type ? static_cast<Value*>(value) : nullptr;
}

// Can be null; both users test for that and then do nothing.
AnimationManager* ManagerOf(ObjOwner& rootNode) { return rootNode.GetObjData<AnimationManager>(Symbol(), false); }

} // namespace

Animation* AnimationNavCamProvider::CreateAnimation() {
    Animation* animation = new Animation();
    // This reference belongs to the caller, who gives it back with ModifyAnimationRefCount and a
    // delta of -1.
    animation->mRefCount = 1;
    return animation;
}

void AnimationNavCamProvider::ModifyAnimationRefCount(Animation* animation, int32_t delta) {
    // Uses the Ptr hook instead of changing mRefCount directly, so counts made here take the same
    // path as those of Ptr holders.
    if (animation)
        PtrReferenceHook<Animation>::Apply(animation, delta);
}

float AnimationNavCamProvider::GetAnimationLength(Animation* animation) {
    return animation ? animation->mLength : 0.0f;
}

AnimationValueInterfaceBase* AnimationNavCamProvider::AddConstantTransformValue(Animation* animation,
                                                                                const Symbol& name, int32_t kind) {
    if (!animation)
        return nullptr;
    auto* value = new SingleValue<Transform>(name);
    // The kind goes into the flag word before AddValue, so the animation lists a value that
    // already names its target.
    value->SetValueKind(kind);
    animation->AddValue(value);
    return value;
}

AnimationValueInterfaceBase* AnimationNavCamProvider::AddContributionFloatValue(Animation* animation,
                                                                                const Symbol& name, int32_t kind,
                                                                                float contribution) {
    if (!animation)
        return nullptr;
    auto* value = new SingleContributionValue<float>(name);
    // Only the contribution is given here; the number itself comes later through SetFloatValue.
    value->mContribution = contribution;
    value->SetValueKind(kind);
    animation->AddValue(value);
    return value;
}

void AnimationNavCamProvider::SetTransformValue(AnimationValueInterfaceBase* value, const Transform& transform) {
    // Keyed tracks share the Transform description, so the constant test has to come before the
    // cast. Other values stay unchanged and the caller is not told.
    if (value && value->IsConstant()) {
        if (auto* single = As<SingleValue<Transform>>(value, GetTypeDescription<Transform>()))
            single->mValue = transform;
    }
}

void AnimationNavCamProvider::SetFloatValue(AnimationValueInterfaceBase* value, float number) {
    // Here the transient-target flag, not IsConstant, marks the values that may be written.
    if (value && (value->mFlags & kAnimValueTransientTarget)) {
        if (auto* single = As<SingleContributionValue<float>>(value, GetTypeDescription<float>()))
            single->mValue = number;
    }
}

void AnimationNavCamProvider::SetValueContribution(AnimationValueInterfaceBase* value, float contribution) {
    if (value && (value->mFlags & kAnimValueTransientTarget)) {
        if (auto* single = As<SingleContributionValue<float>>(value, GetTypeDescription<float>()))
            single->mContribution = contribution;
    }
}

AnimationValueInterfaceBase* AnimationNavCamProvider::FindTransformValue(Animation* animation, const Symbol& name) {
    return animation ? animation->FindValue(name, GetTypeDescription<Transform>(), 0) : nullptr;
}

AnimationValueInterfaceBase* AnimationNavCamProvider::FindFloatValue(Animation* animation, const Symbol& name) {
    return animation ? animation->FindValue(name, GetTypeDescription<float>(), 0) : nullptr;
}

void AnimationNavCamProvider::ComputeTransform(AnimationValueInterfaceBase* value, PlaybackController* controller,
                                               float weight, float time, NavCamTransformSample& out) {
    // ComputeValue writes through a void pointer, so the value type must match the result record
    // before the call. On a mismatch out is reset, leaving nothing from an earlier sample.
    if (!value || value->GetValueDescription() != GetTypeDescription<Transform>()) {
        out = NavCamTransformSample();
        return;
    }
    AnimatedValueOutput<Transform> result;
    value->ComputeValue(&result, controller, &weight, time);
    // The parts are handed out separately because a value fills one side only. By the ComputeValue
    // contract, weight 0.5 gives an ordinary value unscaled with contribution 0.5, but an additive
    // one already halved in mAdditive with contribution 0.
    out.mValue = result.mValue;
    out.mAdditive = result.mAdditiveValue;
    out.mContribution = result.mContribution;
}

void AnimationNavCamProvider::ComputeFloat(AnimationValueInterfaceBase* value, PlaybackController* controller,
                                           float weight, float time, NavCamFloatSample& out) {
    if (!value || value->GetValueDescription() != GetTypeDescription<float>()) {
        out = NavCamFloatSample();
        return;
    }
    AnimatedValueOutput<float> result;
    value->ComputeValue(&result, controller, &weight, time);
    out.mValue = result.mValue;
    out.mAdditive = result.mAdditiveValue;
    out.mContribution = result.mContribution;
}

void AnimationNavCamProvider::SampleTransformAt(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                                float time, Transform& out) {
    // The controller is moved even when value is null, and its time is not put back afterwards.
    if (controller)
        controller->SetTime(time);
    // Transform values reach here only from FindTransformValue, which checked the type.
    if (!value) {
        out = Transform();
        return;
    }
    AnimatedValueOutput<Transform> result;
    // Read after SetTime, so the weight belongs to the sampled time. Without a controller the
    // value counts in full.
    const float weight = controller ? controller->GetEffectiveContribution() : 1.0f;
    value->ComputeValue(&result, controller, &weight, time);
    out = result.mValue;
}

PlaybackController* AnimationNavCamProvider::CreateController(const Symbol& name) {
    PlaybackController* controller = new PlaybackController();
    if (!controller)
        return nullptr;
    // The caller's reference, given back by ReleaseController.
    controller->mRefCount = 1;
    controller->SetName(name);
    controller->SetPriority(-1000);
    // Holds until the caller sets another length with SetControllerLength.
    controller->SetLength(1.0f);
    controller->mFlags |= PlaybackController::eLooping;
    controller->Stop();
    return controller;
}

void AnimationNavCamProvider::ReleaseController(PlaybackController* controller) {
    if (!controller)
        return;
    // Kill runs while the caller's reference still counts. After the decrement the caller must
    // drop its pointer.
    controller->Kill();
    --controller->mRefCount; // deleted by the frame's purge once nobody holds it
}

void AnimationNavCamProvider::PlayController(PlaybackController* controller) {
    if (controller)
        controller->Play();
}

void AnimationNavCamProvider::StopController(PlaybackController* controller) {
    if (controller)
        controller->Stop();
}

void AnimationNavCamProvider::SetControllerTime(PlaybackController* controller, float time) {
    if (controller)
        controller->SetTime(time);
}

void AnimationNavCamProvider::SetControllerLength(PlaybackController* controller, float length) {
    if (controller)
        controller->SetLength(length);
}

float AnimationNavCamProvider::GetControllerLength(PlaybackController* controller) {
    return controller ? controller->GetLength() : 0.0f;
}

float AnimationNavCamProvider::GetControllerDrivingTime(PlaybackController* controller) {
    return controller ? controller->GetDrivingTime() : 0.0f;
}

float AnimationNavCamProvider::GetControllerContribution(PlaybackController* controller) {
    // A missing controller counts as 0 here, whereas SampleTransformAt takes 1 in that case.
    return controller ? controller->GetEffectiveContribution() : 0.0f;
}

bool AnimationNavCamProvider::IsControllerActive(PlaybackController* controller) {
    return controller && controller->IsActiveInHierarchy();
}

AnimOrChore* AnimationNavCamProvider::HoldPair(const AnimOrChore& pair) {
    auto* held = new AnimOrChore(pair);
    // Emptiness is judged on the copy, before Lock, so an empty pair is never locked and the
    // caller gets null. Any other result is the caller's until ReleasePair.
    if (held->IsEmpty()) {
        delete held;
        return nullptr;
    }
    held->Lock();
    return held;
}

// Null is accepted, since HoldPair can answer it.
void AnimationNavCamProvider::ReleasePair(AnimOrChore* pair) { delete pair; }

Animation* AnimationNavCamProvider::TakeAnimation(const AnimOrChore& held, ObjOwner& owner, Agent* agent,
                                                  const String& agentName, PlaybackController* controller) {
    // An animation in the pair wins, and the owner, agent, name and controller then go unused;
    // they matter only on the chore path.
    if (Animation* animation = held.GetAnimation())
        return animation;
    // The handle must resolve to an object before the chore group is asked to make an animation
    // from it.
    if (!GetTypedHandleObject(held.mhChore))
        return nullptr;
    return ChoreServices::Get().CreateChoreAgentAnimation(held.mhChore, owner, agent, agentName, controller);
}

void AnimationNavCamProvider::DeleteChoreInstance(ObjOwner& owner) {
    ChoreServices::Get().DeleteChoreAgentInstance(owner);
}

// The root node is the agent's; the node's object data hold the manager and the mover.
void AnimationNavCamProvider::EnsureAgentAnimation(ObjOwner& rootNode, Agent* agent) {
    // An agent on another node would get its manager there, where ManagerOf, searching rootNode,
    // would not look for it.
    if (!agent || agent->GetNode() != &rootNode)
        return;
    AnimationManager::GetForAgent(agent, true);
    WalkMoverServices::Get().AttachMover(agent, nullptr);
}

void AnimationNavCamProvider::ApplyAnimation(ObjOwner& rootNode, PlaybackController* controller, Animation* animation) {
    // Without a manager the animation is dropped silently. The controller is neither played nor
    // released here.
    if (AnimationManager* manager = ManagerOf(rootNode))
        manager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
}

void AnimationNavCamProvider::UpdateAgentPose(ObjOwner& rootNode, int32_t managerFlags) {
    AnimationManager* manager = ManagerOf(rootNode);
    if (!manager)
        return;
    // The manager updates first, then the mover. The agent comes from the manager, so the caller
    // needs to name only the root node.
    manager->Update(uint32_t(managerFlags));
    WalkMoverServices::Get().UpdateMover(manager->mpAgent.Get());
}

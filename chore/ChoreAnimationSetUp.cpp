// eMetaOpAddToChoreInst of Animation: an animation played by a chore resource hands its values to the chore
// agent instance. The single-bone transforms of one animation travel together as one skeleton-pose
// value named "SkeletonPose", owned by the mixer entry that ends up holding it.
#include "animation/AnimationManager.h"
#include "animation/SkeletonPose.h"
#include "animation/SkeletonPoseValue.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "meta/MetaOperation.h"

#include <vector>

namespace {

void SetUpAnimation(Animation& animation, const ChoreSetUpContext& context) {
    ChoreAgentInst* agentInst = context.mpAgentInst;
    PlaybackController* controller = context.mpController;
    const bool noPose = (controller->mFlags & PlaybackController::eNoPose) != 0;
    const bool noMover = context.mpResource && context.mpResource->mFlags.Test(ChoreResource::kFlagNoAgentTransform);
    SkeletonPoseCompoundValue* compound = nullptr;
    for (int32_t i = 0; i < animation.GetValueCount(); ++i) {
        AnimationValueInterfaceBase* value = animation.GetValue(i);
        if (noPose && value->IsConstant())
            continue;
        const int32_t kind = value->GetValueKind();
        if (noMover && kind == eValueKindMoverTransform)
            continue;
        if (kind != eValueKindNodeTransform || value->GetMixer()) {
            agentInst->AddAnimatedValue(context, value);
            continue;
        }
        if (!compound) {
            compound = new SkeletonPoseCompoundValue();
            compound->mName = Symbol("SkeletonPose");
            compound->mFlags = kAnimValueHolderOwned;
            compound->SetValueKind(eValueKindSkeletonPose);
        }
        // A bone value the pose cannot take (not homogeneous) still reaches the agent on its own.
        if (!compound->AddValue(value, 1.0f))
            agentInst->AddAnimatedValue(context, value);
    }
    if (!compound)
        return;
    if (compound->GetEntryCount() == 0 || !agentInst->AddAnimatedValue(context, compound))
        delete compound; // nothing took it (kept values belong to their animation)
}

} // namespace

// A voice controller applies the animation alone; otherwise the agent's animation manager adds the
// related animations of its animation set.
int32_t AnimationSetUpForChoreAgent(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* animation = static_cast<Animation*>(object);
    auto* context = static_cast<ChoreSetUpContext*>(userData);
    if (!animation || !context || !context->mpAgentInst || !context->mpController)
        return eOpDone;
    Ptr<PlaybackController> controller(context->mpController);
    if (animation->mpHandleObjectInfo)
        controller->AddLockedResource(animation->mpHandleObjectInfo);
    Agent* agent = context->mpAgentInst->GetAgent();
    AnimationManager* manager = nullptr;
    if (!(controller->mFlags & PlaybackController::eVoice) && agent)
        manager = AnimationManager::GetForAgent(agent, true);
    // Only a cached animation has relatives, and only when the manager names an animation set.
    if (!manager || !animation->mpHandleObjectInfo || manager->mAnimationSet.empty()) {
        SetUpAnimation(*animation, *context);
        return eOpDone;
    }
    std::vector<Animation*> animations;
    manager->CollectAnimationSet(controller.Get(), animation, animations);
    for (Animation* each : animations)
        SetUpAnimation(*each, *context);
    return eOpDone;
}

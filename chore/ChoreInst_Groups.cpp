// The resource-group filter of chore agent instances: a resource that names resource groups acts
// only on the bones, added nodes and vertex animations that belong to them, with the summed group
// weight. Weights are computed once, when a value is bound.
#include "chore/ChoreInst.h"

#include "animation/AnimationMixer.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "chore/Chore.h"
#include "animation/RenderMeshServices.h"
#include "engine/GameEngine.h"
#include "scene/Agent.h"

namespace {

bool IsMeshKind(int32_t kind) { return kind >= 0x40 && kind <= 0x60; }

// Over the included groups (name, w): the member's weight for the group, when it has one, × w.
float SumMembership(const Map<String, float>& membership, const Map<String, float>& include) {
    float sum = 0.0f;
    for (const auto& [group, weight] : include) {
        auto found = membership.find(group);
        if (found != membership.end())
            sum += found->second * weight;
    }
    return sum;
}

} // namespace

bool ChoreAgentInst::FilterByGroups(const ChoreSetUpContext& context, AnimationValueInterfaceBase* value,
                                    const float*& weight) {
    const Map<String, float>& include = context.mpResource->mResourceGroupInclude;
    const int32_t kind = value->GetValueKind();
    Agent* agent = mpAgent.Get();

    // One sum: nothing at or below 0 (or not a number), the shared 1.0 at or above 1, else a record.
    auto single = [&](float sum) {
        if (!(sum > 0.0f))
            return false;
        if (sum >= 1.0f) {
            weight = GetAnimationMixerUnitWeights();
            return true;
        }
        auto* record = new ChoreGroupWeight();
        if (!record)
            return false;
        record->mWeight = sum;
        mGroupWeights.PushBack(record);
        weight = record->mpWeights;
        return true;
    };

    if (IsMeshKind(kind)) {
        float sum = 0.0f;
        return agent && RenderMeshServices::Get().SumVertexAnimationGroupWeights(agent, value->mName, include, sum) &&
               single(sum);
    }
    Skeleton* skeleton = GetSkeleton();
    if (skeleton && kind == eValueKindNodeTransform) {
        const int32_t index = skeleton->FindEntryIndex(value->mName);
        if (index >= 0)
            return single(SumMembership(skeleton->mEntries[index].mResourceGroupMembership, include));
        SkeletonInstance* instance = mpSkeletonInstance.Get();
        SklNodeData* added = instance ? instance->GetAddedNode(value->mName, false) : nullptr;
        return added && single(SumMembership(added->mResourceGroupMembership, include));
    }
    if (skeleton && kind == eValueKindSkeletonPose) {
        const int32_t count = skeleton->GetEntryCount();
        bool any = false;
        bool all = count <= kAnimationMixerUnitWeightCount;
        auto* record = new ChoreGroupWeight();
        if (!record || !record->AllocateBones(count)) {
            delete record;
            return false;
        }
        for (int32_t bone = 0; bone < count; ++bone) {
            float sum = SumMembership(skeleton->mEntries[bone].mResourceGroupMembership, include);
            sum = sum > 0.0f ? (sum < 1.0f ? sum : 1.0f) : 0.0f;
            record->mpWeights[bone] = sum;
            any = any || sum > 0.0f;
            all = all && sum >= 1.0f;
        }
        if (!any || all) {
            delete record;
            if (any)
                weight = GetAnimationMixerUnitWeights();
            return any;
        }
        mGroupWeights.PushBack(record);
        weight = record->mpWeights;
        return true;
    }
    ChoreAgent* choreAgent = mpChoreAgent.Get();
    if (GameEngine::GetChoreFilterIncludesNonskeleton() ||
        (choreAgent && choreAgent->mFlags.Test(ChoreAgent::kFlagGroupFilterNonskeleton))) {
        weight = GetAnimationMixerUnitWeights();
        return true;
    }
    return false;
}

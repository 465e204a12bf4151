/*
 * Hooks the skeleton code into the scene and meta layers: agents reach it through one installed
 * provider object, and meta receives a getter filed under a type name.
 */
#include "animation/SkeletonWiring.h"

#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "meta/HandleReflection.h"
#include "meta/RegisteredTypes.h"
#include "scene/Agent.h"
#include "scene/AnimationSkeletonServices.h"

namespace {

class AnimationSkeletonProvider final : public AnimationSkeletonServices {
public:
    void SetUpSkeletonModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) override {
        SkeletonInstance::SetUpModule(agent, moduleTemplate);
    }
    Node* FindSkeletonNode(Agent* agent, const Symbol& name) override {
        // A null agent, a missing node or an absent SkeletonInstance each end in a null result, so
        // callers must check it.
        Node* node = agent ? agent->GetNode() : nullptr;
        SkeletonInstance* skeleton = node ? node->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
        return skeleton ? skeleton->FindNodeOrAdded(name) : nullptr;
    }
};

// Install is handed this object's address, so it has static storage.
AnimationSkeletonProvider gSkeletonServices;

TypeDescription* GetFloatRangeDescription() { return GetTypeDescription<TRange<float>>(); }

} // namespace

void InstallSkeletonServices() { AnimationSkeletonServices::Install(&gSkeletonServices); }

void InstallSkeletonTypes() { SetExternalTypeGetter("TRange<float>", &GetFloatRangeDescription); }

void RegisterSkeletonTypes() {
    // The calls are made for their registering effect; the returned descriptions are dropped.
    GetTypeDescription<Skeleton>();
    GetTypeDescription<Handle<Skeleton>>();
    GetTypeDescription<SkeletonInstance>();
    GetTypeDescription<SklNodeData>();
}

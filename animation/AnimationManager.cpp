/*
 * Connects playing animations to the agent they drive. ApplyAnimation sorts an animation's values
 * by kind to the skeleton, the mover, the mesh, the style service or a property mixer, all under
 * one controller. Each frame Update advances the skeleton and mesh and writes the mixed property
 * values into the agent's runtime and transient sets. When a controller ends, OnControllerEnd
 * takes its contributions out again. Property records sit in two trees keyed by the name's
 * checksum and last as long as the manager, and a global list lets UpdateAll reach each manager.
 */
#include "animation/AnimationManager.h"

#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/RenderMeshServices.h"
#include "animation/WalkMoverServices.h"
#include "animation/SkeletonInstance.h"
#include "engine/ChoreServices.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleGuards.h"
#include "core/IntrusiveSet.h"
#include "core/TempBuffer.h"
#include "meta/ComputedValue.h"
#include "meta/ContainerReflection.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/RelativeName.h"
#include "scene/Agent.h"
#include "scene/Node.h"

#include <cinttypes>
#include <cstring>

// The controllers' set is described as a container of counted pointers.
QV_TYPE_NAME(Ptr<PlaybackController>, "Ptr<PlaybackController>");

namespace {

using EndCallback = MethodOptimizedImpl<AnimationManager, void(PlaybackController*)>;

// Managers link themselves in on construction and out on destruction; the list owns none of them.
LinkedList<AnimationManager, 0> sManagers;

// Enumeration keys (flag 0x200) keep their own type: their mixers work on the underlying number.
constexpr uint32_t kTypeEnumLike = 0x200;

// Compares the top four flag bits as one number: 0x10000000 gives 1 and matches, 0x30000000 gives
// 3 and does not. The unsigned cast keeps the shift from dragging in the sign bit.
bool IsTextureKind(const AnimationValueInterfaceBase* value) { return (uint32_t(value->mFlags) >> 28) == 1; }

bool IsVertexKind(int32_t kind) { return kind >= 0x40 && kind <= 0x60; }

// eMetaOpEquivalence of the type; a type without one counts every value as changed.
bool Equivalent(TypeDescription* type, const void* value, const void* other) {
    // No current value means there is nothing to be equal to, so the caller goes on to write.
    if (!other)
        return false;
    MetaOperation equivalence = type->GetOperation(eMetaOpEquivalence);
    if (!equivalence)
        return false;
    MetaEquivalenceData data;
    data.mpOther = other;
    equivalence(const_cast<void*>(value), type, nullptr, &data);
    return data.mbEqual;
}

// The result belongs to the caller; the property record that stores it deletes it. Null means the
// type has no such operation or the operation made nothing.
ComputedValueBase* CreateComputedValue(TypeDescription* type) {
    MetaOperation create = type->GetOperation(eMetaOpCreateComputedValue);
    if (!create)
        return nullptr;
    MetaCreateComputedValueData data;
    create(nullptr, type, nullptr, &data);
    return data.mpResult;
}

// The key (own, else made at the end of the write chain) takes the value, with the set's change
// notification.
void WriteKey(PropertySet* target, const Symbol& key, const void* value, TypeDescription* type) {
    // The lookup may redirect owner to another set in the chain, and SetValue must be given the
    // set that holds the key, not the one the search began with.
    PropertySet* owner = target;
    PropertySet::KeyInfo* info = target->FindOwnKey(key);
    if (!info)
        info = target->FindKeyInfo(key, &owner, PropertySet::eFindWrite);
    if (info)
        info->SetValue(owner, value, type);
}

} // namespace

// ---- Records -------------------------------------------------------------------------------------

AnimationManager::AnimatedPropertyValue::AnimatedPropertyValue(const Symbol& name, AnimationMixerBase* mixer)
    : mName(name), mpMixer(mixer) {}

// The computed value is a bare pointer owned by the record, so it has to be deleted by hand.
AnimationManager::AnimatedPropertyValue::~AnimatedPropertyValue() { delete mpComputed; }

class AnimationManager::PropertyValueTree
    : public IntrusiveSet<AnimatedPropertyValue, TagPropertyValueTree, PropertyValueKey, true> {};

// A walk over the tree (records unlink themselves, so the tree keeps no count).
int32_t AnimationManager::GetPropertyValueCount(bool transient) const {
    return int32_t((transient ? mTransientPropertyValues.Get() : mRuntimePropertyValues.Get()).size());
}

void AnimationManager::DestroyTree(PropertyValueTree& tree) {
    tree.clear_and_dispose([](AnimatedPropertyValue* record) { delete record; });
}

// ---- Life ----------------------------------------------------------------------------------------

LinkedList<AnimationManager, 0>& AnimationManager::GetList() { return sManagers; }

AnimationManager::AnimationManager() { sManagers.PushBack(this); }

// The copy joins the list as a node of its own and shares the controllers, but starts with empty
// property trees and registers no end callback. Its controllers therefore leave its set through
// ReleaseControllers.
AnimationManager::AnimationManager(const AnimationManager& other)
    : ListNode<AnimationManager, 0>(), mpAgent(other.mpAgent), mAnimationSet(other.mAnimationSet),
      mpControllers(other.mpControllers) {
    sManagers.PushBack(this);
}

AnimationManager::~AnimationManager() {
    sManagers.Remove(this);
    // Comes before the trees are destroyed, because the end callbacks walk the records to remove
    // the controller's entries.
    ReleaseControllers();
    DestroyTree(mRuntimePropertyValues.Get());
    DestroyTree(mTransientPropertyValues.Get());
}

// Killing a controller runs its end callbacks, ours among them, which erase it from the set. One
// whose end does not reach this manager (a copy's, or one whose callback went) is let go directly,
// so that the walk always ends.
void AnimationManager::ReleaseControllers() {
    while (!mpControllers.empty()) {
        // A counted copy, not a reference: the end callback may erase the set's entry while Kill
        // is still running, and the controller is used again afterwards.
        Ptr<PlaybackController> controller = *mpControllers.begin();
        controller->Stop();
        controller->Kill();
        // Someone else may still hold the controller; any callback left behind would later call
        // into a destroyed manager.
        controller->mEndCallbacks.RemoveForObject(this);
        mpControllers.erase(controller);
    }
}

// Returns null without an agent or node, or when none exists and create is false. The agent link
// is set again on each successful call, which also fills it in for a manager just created.
AnimationManager* AnimationManager::GetForAgent(Agent* agent, bool create) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return nullptr;
    AnimationManager* manager = node->GetObjData<AnimationManager>(Symbol(), create);
    if (manager)
        manager->mpAgent = agent;
    return manager;
}

// ---- Applying ------------------------------------------------------------------------------------

void AnimationManager::ApplyAnimation(PlaybackController* controller, Animation* animation, uint32_t flags) {
    Agent* agent = mpAgent.Get();
    if (!controller || !animation || !agent)
        return;
    // A scene the controller already has is left alone.
    if (!controller->GetScene())
        controller->SetScene(agent->GetScene());

    // Will hold the given animation first, then its variants from the animation set; all of them
    // play under the same controller.
    std::vector<Animation*> animations;
    CollectAnimationSet(controller, animation, animations);

    // Node transforms and whole poses go to the agent's skeleton instance; without one they are dropped.
    Node* agentNode = agent->GetNode();
    // Looked up without creating one, so applying an animation does not give an agent a skeleton.
    SkeletonInstance* skeleton = agentNode ? agentNode->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
    if (!skeleton)
        flags &= ~uint32_t(eAnimTargetSkeleton);
    // The mover is attached just when the caller asked for it. As with the skeleton and mesh, a
    // failure clears the flag bit, so the loop below needs to test nothing but flags.
    if ((flags & eAnimTargetMover) && !WalkMoverServices::Get().AttachMover(agent, controller))
        flags &= ~uint32_t(eAnimTargetMover);
    RenderObject_Mesh* mesh = RenderMeshServices::Get().FindMesh(agent);
    if (!mesh)
        flags &= ~uint32_t(eAnimTargetMesh);

    for (Animation* each : animations) {
        // Repeating this for each animation is harmless, since a set holds the controller once.
        mpControllers.insert(Ptr<PlaybackController>(controller));
        if (each->mpHandleObjectInfo)
            controller->AddLockedResource(each->mpHandleObjectInfo);
        for (int32_t i = 0; i < each->GetValueCount(); ++i) {
            AnimationValueInterfaceBase* value = each->GetValue(i);
            const int32_t kind = value->GetValueKind();
            // These tests are not exclusive: one value can go to several targets, for example a
            // property value that is also a style idle.
            if ((flags & eAnimTargetSkeleton) && (kind == eValueKindNodeTransform || kind == eValueKindSkeletonPose))
                skeleton->AddValue(controller, value);
            if ((flags & eAnimTargetMover) && kind == eValueKindMoverTransform)
                WalkMoverServices::Get().AddMoverValue(agent, controller, value);
            if (flags & eAnimTargetMesh) {
                // Texture values are known by their flag bits and vertex values by their kind. The
                // texture test comes first, so a value that fits both is treated as a texture.
                if (IsTextureKind(value))
                    RenderMeshServices::Get().AddTextureValue(mesh, controller, value);
                else if (IsVertexKind(kind))
                    RenderMeshServices::Get().AddVertexValue(mesh, controller, value);
            }
            // Style idles go to the agent's style whatever the flags; their keys mix as any other.
            if (value->mFlags & kAnimValueStyleIdle)
                ChoreServices::Get().OnStyleValueApplied(agent, controller, value);
            if ((flags & eAnimTargetProperties) && kind == eValueKindProperty)
                AddPropertyValue(controller, value, mesh);
        }
    }
    // One callback covers all the animations gathered above, as they share the controller. It is
    // added after the values are placed.
    controller->mEndCallbacks.Add(new EndCallback(this, &AnimationManager::OnControllerEnd));
}

void AnimationManager::WarnMissingSet(const char* what) {
    // One flag serves both kinds of missing set, so after the first warning the manager stays
    // silent about the other kind too.
    if (mbWarnedMissingSet)
        return;
    mbWarnedMissingSet = true;
    Agent* agent = mpAgent.Get();
    ConsoleReport(kConsoleLevelWarning, nullptr, "agent \"%s\": no %s property set, animated keys dropped",
                  agent ? agent->GetName().c_str() : "", what);
}

// Finds or makes the record for the value's key and adds the value to its mixer. A key unknown to
// the agent's properties is dropped without a message, whereas a missing set is reported once.
void AnimationManager::AddPropertyValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                        RenderObject_Mesh* mesh) {
    Agent* agent = mpAgent.Get();
    const Symbol key = value->mName;
    PropertySet* props = agent->GetProps();
    if (!props) {
        WarnMissingSet("agent");
        return;
    }
    if (!props->ExistKey(key, true)) {
        if (!mesh)
            return;
        // The mesh's instances bring keys of their own.
        RenderMeshServices::Get().BuildMeshInstances(mesh);
        if (!props->ExistKey(key, true))
            return;
    }
    const bool transient = (value->mFlags & kAnimValueTransientTarget) != 0;
    // The transient set is a member of the agent and cannot be null; the runtime set comes through
    // a handle and can be.
    PropertySet* target = transient ? &agent->mAgentTransientProps : agent->mhRuntimeProps.Get();
    if (!target) {
        WarnMissingSet("runtime");
        return;
    }
    // Gives the target set a key of its own, so that WriteKey finds it there and does not go up
    // the chain to a set others may share.
    target->CreateLocalKey(key);

    PropertyValueTree& tree = transient ? mTransientPropertyValues.Get() : mRuntimePropertyValues.Get();
    auto found = tree.find(key.mCrc64);
    AnimatedPropertyValue* record = found == tree.end() ? nullptr : &*found;
    if (!record) {
        // The first value to arrive fixes the mixer's type for this key. A type without a mixer is
        // dropped before a record is made, so the tree holds no record that lacks one.
        AnimationMixerBase* mixer = CreateAnimationMixer(value->GetValueDescription());
        if (!mixer)
            return;
        mixer->mName = key;
        record = new AnimatedPropertyValue(key, mixer);
        // The tree now holds the record, which lives until DestroyTree deletes it.
        tree.insert(*record);
    }
    // A value of another type than the key's mixer is refused by the mixer (one line).
    if (record->mpMixer->AddEntry(controller, value, GetAnimationMixerUnitWeights()))
        record->mpMixer->mFlags |= kAnimValueForceApply;
}

// Gathers the animation and its counterparts under other name prefixes. Prefixes whose counterpart
// cannot be named or loaded are skipped silently, so a set may list more prefixes than there are
// resources.
void AnimationManager::CollectAnimationSet(PlaybackController* controller, Animation* animation,
                                           std::vector<Animation*>& animations) {
    animations.emplace_back(animation);
    HandleObjectInfo* record = animation->mpHandleObjectInfo;
    if (!record || mAnimationSet.empty())
        return;
    const String& name = record->GetObjectName();
    // Everything from the first underscore on is kept and the front replaced: "hero_walk_fast.anm"
    // with the prefix "guard" becomes "guard_walk_fast.anm". A name without an underscore is kept
    // whole behind the prefix, so "wave.anm" becomes "guardwave.anm".
    const char* underscore = std::strchr(name.c_str(), '_');
    const String tail(underscore ? underscore : name.c_str());
    for (const String& prefix : mAnimationSet) {
        const String candidate = prefix + tail;
        // The prefix leads back to the starting animation, which is already in the list.
        if (Symbol(candidate.c_str()) == animation->mName)
            continue;
        String normalized;
        if (!NormalizeRelativeName(candidate, normalized, "animation set"))
            continue;
        Handle<Animation> handle(normalized);
        Animation* variant = handle.Get();
        if (!variant)
            continue;
        // Two prefixes can lead to the same object; without this test its values would be added
        // twice under one controller and weigh double.
        bool known = false;
        for (Animation* held : animations)
            known = known || held == variant;
        if (known)
            continue;
        // The local handle ends with this pass and the list keeps a bare pointer, so the
        // controller takes the record first.
        controller->AddLockedResource(handle.GetHandleObjectInfo());
        animations.emplace_back(variant);
    }
}

// ---- The frame -----------------------------------------------------------------------------------

void AnimationManager::UpdateAll(uint32_t flags) {
    // The next link is read after Update returns, so an update must not destroy the manager it is
    // running on.
    for (AnimationManager* manager = sManagers.GetFirst(); manager; manager = sManagers.GetNext(manager))
        manager->Update(flags);
}

void AnimationManager::Update(uint32_t flags) {
    Agent* agent = mpAgent.Get();
    if (!agent)
        return;
    Node* node = agent->GetNode();
    // Hiding an agent stops its skeleton update, but the mesh and property steps below still run.
    if ((flags & eAnimTargetSkeleton) && !agent->mbHidden && node) {
        if (SkeletonInstance* skeleton = node->GetObjData<SkeletonInstance>(Symbol(), false))
            skeleton->Update();
    }
    if (flags & eAnimTargetMesh) {
        if (RenderObject_Mesh* mesh = RenderMeshServices::Get().FindMesh(agent))
            RenderMeshServices::Get().UpdateAnimation(mesh);
    }
    if (!(flags & eAnimTargetProperties) ||
        (mRuntimePropertyValues.Get().empty() && mTransientPropertyValues.Get().empty()))
        return;
    // Needed even when just transient keys are animated, because the runtime set supplies the base
    // values for both passes.
    PropertySet* runtime = agent->mhRuntimeProps.Get();
    if (!runtime) {
        WarnMissingSet("runtime");
        return;
    }
    // The runtime pass has to come first: the transient pass reads its base from the runtime set
    // and so builds on the values written this frame.
    ApplyPropertyValues(runtime, runtime, mRuntimePropertyValues.Get());
    ApplyPropertyValues(&agent->mAgentTransientProps, runtime, mTransientPropertyValues.Get());
}

// The mixed value is laid over the lookup set's current value and written into the target set when
// it differs there (or the mixer asks for a write).
void AnimationManager::ApplyPropertyValues(PropertySet* target, PropertySet* lookup, PropertyValueTree& tree) {
    const float* unit = GetAnimationMixerUnitWeights();
    for (AnimatedPropertyValue& record : tree) {
        // A key that is gone or has no stored value is skipped for this frame; its record stays
        // and is tried again next time.
        PropertySet::KeyInfo* info = lookup->FindKeyInfo(record.mName, nullptr, PropertySet::eFindRead);
        if (!info || !info->mValue.GetAddress())
            continue;
        AnimationMixerBase* mixer = record.mpMixer.Get();
        TypeDescription* keyType = info->mValue.GetType();
        TypeDescription* mixerType = mixer->GetValueDescription();
        // Types must match exactly unless the stored type is enumeration-like, in which case the
        // mixer's number type may differ from it. The record's mbWarned is shared with the warning
        // further down, so each key reports at most one problem.
        if (!keyType || (keyType != mixerType && !(keyType->mFlags & kTypeEnumLike))) {
            if (!record.mbWarned)
                ConsoleReport(kConsoleLevelWarning, nullptr,
                              "animated key %016" PRIx64 ": stored type differs, not written", record.mName.mCrc64);
            record.mbWarned = true;
            continue;
        }
        TypeDescription* working = keyType;
        // The computed value is reused from frame to frame and rebuilt when the key's type
        // changes. The type is remembered even if creation gave null, so a type that cannot be
        // computed is not tried again each frame.
        if (record.mpComputedType != working) {
            delete record.mpComputed;
            record.mpComputed = CreateComputedValue(working);
            record.mpComputedType = working;
        }
        ComputedValueBase* computed = record.mpComputed;
        if (!computed) {
            if (!record.mbWarned)
                ConsoleReport(kConsoleLevelWarning, nullptr,
                              "animated key %016" PRIx64 ": type \"%s\" cannot be computed", record.mName.mCrc64,
                              working->mpName ? working->mpName : "");
            record.mbWarned = true;
            continue;
        }
        // The mixer writes the value with every contribution above 0; only then is it read.
        mixer->ComputeValue(computed->GetValuePtr(), nullptr, unit, 0.0f);
        const float weight = computed->GetWeight();
        const void* current = info->mValue.GetAddress();
        // At full weight nothing of the base value remains, so the mixed value is written directly
        // and no copy is needed.
        if (weight >= 1.0f) {
            ApplyKey(target, record, working, computed->GetValuePtrConst());
        } else {
            // The lookup's value, moved toward the mixed one by the weight, in a copy of its own.
            TempBuffer copy(working->mSize, 8);
            if (!copy.Get())
                continue;
            // The buffer is raw memory: the value must be constructed in it before blending and
            // destroyed before the buffer goes, or types that own memory would leak.
            working->CopyConstruct(copy.Get(), current);
            // At weight 0 the mixed value may not have been written, so it is not read; the target
            // then receives the base value unchanged.
            if (weight > 0.0f)
                computed->BlendInto(copy.Get(), weight);
            ApplyKey(target, record, working, copy.Get());
            working->Destroy(copy.Get());
        }
    }
}

// Writes when the mixer asks for a write or the value differs from the target's current one.
void AnimationManager::ApplyKey(PropertySet* target, AnimatedPropertyValue& record, TypeDescription* type,
                                const void* result) {
    AnimationMixerBase* mixer = record.mpMixer.Get();
    // The force mark is tested first and skips the comparison. Otherwise an equal value is not
    // written, which spares the set's listeners a notification each frame.
    if (!(mixer->mFlags & kAnimValueForceApply) && Equivalent(type, result, target->GetKeyValuePtr(record.mName, true)))
        return;
    WriteKey(target, record.mName, result, type);
    // Cleared only once the value has gone to WriteKey, so a key skipped earlier in the frame
    // keeps its request for the next one.
    mixer->mFlags &= ~int32_t(kAnimValueForceApply);
}

// ---- Controllers ---------------------------------------------------------------------------------

Ptr<PlaybackController> AnimationManager::FindController(const Symbol& name) const {
    // The first match in set order wins, and the counted result keeps the controller alive for the
    // caller even if it ends meanwhile.
    for (const Ptr<PlaybackController>& controller : mpControllers) {
        if (controller->GetName() == name)
            return controller;
    }
    return Ptr<PlaybackController>();
}

void AnimationManager::OnControllerEnd(PlaybackController* controller) {
    // The set may have been holding the controller, and it is still used below, so the caller must
    // keep a reference of its own during this call.
    mpControllers.erase(Ptr<PlaybackController>(controller));
    Agent* agent = mpAgent.Get();
    // The agent may already be gone; the mixers below still have to let go of the controller's
    // entries.
    if (agent) {
        ChoreServices::Get().OnStyleControllerEnded(agent, controller);
        if (RenderObject_Mesh* mesh = RenderMeshServices::Get().FindMesh(agent))
            RenderMeshServices::Get().RemoveController(mesh, controller);
        Node* node = agent->GetNode();
        if (SkeletonInstance* skeleton = node ? node->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr)
            skeleton->RemoveValues(controller);
    }
    // Only the entries are removed: records and their mixers stay in the tree and are used again
    // when the key is next animated.
    for (AnimatedPropertyValue& record : mRuntimePropertyValues.Get())
        record.mpMixer->RemoveValues(controller);
    for (AnimatedPropertyValue& record : mTransientPropertyValues.Get()) {
        record.mpMixer->RemoveValues(controller);
        // The runtime value shows again once nothing drives the transient key.
        if (agent && record.mpMixer->GetEntryCount() == 0)
            agent->mAgentTransientProps.RemoveKey(record.mName, true);
    }
    const EndCallback probe(this, &AnimationManager::OnControllerEnd);
    controller->mEndCallbacks.Remove(&probe);
}

// The record stays valid as long as the manager, since ending a controller does not delete
// records. Null means the key has not been animated in that tree.
const AnimationManager::AnimatedPropertyValue* AnimationManager::FindPropertyValue(const Symbol& key,
                                                                                   bool transient) const {
    const PropertyValueTree& tree = transient ? mTransientPropertyValues.Get() : mRuntimePropertyValues.Get();
    auto found = tree.find(key.mCrc64);
    return found == tree.end() ? nullptr : &*found;
}

// ---- Description ---------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<AnimationManager>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<AnimationManager> builder(sDescription);
    static MemberDescription sAgent, sControllers;
    // The agent is described through the general pointer type PtrBase. Both members can be
    // inspected through the description but are kept out of streams.
    builder.AddMember<Ptr<PtrBase>>(sAgent, "mpAgent", QV_META_OFFSETOF(AnimationManager, mpAgent),
                                    kMemberNotSerialized);
    builder.AddMember<Set<Ptr<PlaybackController>>>(
        sControllers, "mpControllers", QV_META_OFFSETOF(AnimationManager, mpControllers), kMemberNotSerialized);
    return builder.Get();
}

// Chore agent instances: the resource controllers and their control tracks, the binding of played
// values into the per-agent mixers, activation (attachments, walk reset) and the end.
#include "chore/ChoreInst.h"

#include "animation/AnimationMixer.h"
#include "animation/BlockingValue.h"
#include "animation/SkeletonInstance.h"
#include "chore/Chore.h"
#include "chore/PlatformMovieServices.h"
#include "chore/Procedural_LookAt.h"
#include "chore/WalkAnimatorServices.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FixedSizePool.h"
#include "core/StdAllocator.h"
#include "meta/ComputedValue.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"

#include <cstring>
#include <new>

namespace {

using AgentEndCallback = MethodOptimizedImpl<ChoreAgentInst, void(PlaybackController*)>;
using AgentActivationCallback = MethodOptimizedImpl<ChoreAgentInst, void(PlaybackController*)>;

// These three names are reserved for control tracks. FindControlTracks picks them out of a
// resource's control animation, and AddAnimatedValue refuses a value that carries one, so a played
// object cannot mix a value under them.
const Symbol kTimeName("time");
const Symbol kContributionName("contribution");
const Symbol kAdditiveName("additive");
const Symbol kAbsoluteNodeName("absoluteNode");

// Camera layers of agent instances are told apart by owner numbers above the base layer's 0.
int32_t gNextCameraLayerOwner = 1;

FixedSizePool* RecordPool() { return SizedPool<32>::Get(); }

// The agent transform of a chore with a blocking track, wrapped so that the track is laid over it
// at the resource controller's time; the mixer entry deletes the wrap.
AnimationValueInterfaceBase* WrapBlockingValue(AnimationValueInterfaceBase* value,
                                               AnimationValueInterfaceBase* placement,
                                               PlaybackController* resourceController) {
    auto* wrapped = new BlockingValue();
    wrapped->Init(value, placement, resourceController);
    wrapped->mFlags |= kAnimValueHolderOwned;
    return wrapped;
}

// Returns null when there is no pool or the size exceeds a pool element. The class operators that
// call this are noexcept, so a null result makes the whole new-expression null and skips the
// constructor; creators of records have to test for it.
void* AllocRecord(size_t size, const char* tag) {
    FixedSizePool* pool = RecordPool();
    return pool && size <= size_t(pool->GetElementSize()) ? pool->Alloc(size, tag) : nullptr;
}

void FreeRecord(void* block) {
    if (block && RecordPool())
        RecordPool()->Free(block);
}

float EvaluateTrack(AnimationValueInterfaceBase* track, float time, const float* unitWeights) {
    ComputedValue<float> out;
    track->ComputeValue(&out, nullptr, unitWeights, time);
    return out.mValue;
}

// The first value of each name (any kind); the placement: "absoluteNode" of kind 7 and type Transform.
struct ControlTracks {
    AnimationValueInterfaceBase* mpTime = nullptr;
    AnimationValueInterfaceBase* mpContribution = nullptr;
    AnimationValueInterfaceBase* mpAdditive = nullptr;
    AnimationValueInterfaceBase* mpPlacement = nullptr;
};

void FindControlTracks(const Animation& control, ControlTracks& out) {
    TypeDescription* transformType = GetTypeDescription<Transform>();
    // A second value of a control name still enters its branch and is ignored there, so the lowest
    // index wins. An "absoluteNode" of another kind or type does not end the search; a later one
    // that fits is still taken. The pointers stay owned by the control animation.
    for (int32_t i = 0; i < control.GetValueCount(); ++i) {
        AnimationValueInterfaceBase* value = control.GetValue(i);
        const Symbol& name = value->mName;
        if (name == kTimeName) {
            if (!out.mpTime)
                out.mpTime = value;
        } else if (name == kContributionName) {
            if (!out.mpContribution)
                out.mpContribution = value;
        } else if (name == kAdditiveName) {
            if (!out.mpAdditive)
                out.mpAdditive = value;
        } else if (name == kAbsoluteNodeName && !out.mpPlacement && value->GetValueKind() == eValueKindBlocking &&
                   value->GetValueDescription() == transformType) {
            out.mpPlacement = value;
        }
    }
}

// False without a track (or a record for it).
bool AddTrack(LinkedList<ChoreSyncValue, 0>& list, PlaybackController* controller, AnimationValueInterfaceBase* track) {
    // The result matters for the time track: on false, SetUpResources lets the controller follow
    // its parent instead.
    auto* record = track ? new ChoreSyncValue(controller, track) : nullptr;
    if (record)
        list.PushBack(record);
    return record != nullptr;
}

// Hands the value to the mixer through a holder slot that never lets it go: the mixer's entry now
// holds it (and deletes it when it carries kAnimValueHolderOwned).
void AddToMixer(AnimationValueInterfaceBase* mixer, PlaybackController* controller, AnimationValueInterfaceBase* value,
                const float* weight) {
    // The Ptr is built in raw storage so that its destructor never runs and leaving this function
    // cannot drop the value. The slot itself lives on the stack, so its address must not be kept
    // past the AddValue call.
    alignas(Ptr<AnimationValueInterfaceBase>) unsigned char storage[sizeof(Ptr<AnimationValueInterfaceBase>)];
    auto* slot = ::new (storage) Ptr<AnimationValueInterfaceBase>(value);
    mixer->AddValue(controller, slot, weight);
}

} // namespace

// ---- Records ---------------------------------------------------------------------------------------

static_assert(sizeof(ChoreSyncValue) <= 32, "a block of the shared 32-byte pool");
// AllocRecord answers null for a size above the pool's element size, so a record that outgrew its
// block would fail at every creation. These asserts turn that into a build error.
static_assert(sizeof(ChoreGroupWeight) <= 32, "a block of the shared 32-byte pool");
static_assert(sizeof(ChoreResourceRecord) <= 32, "a block of the shared 32-byte pool");

void* ChoreSyncValue::operator new(size_t size) noexcept { return AllocRecord(size, "SyncValue"); }
void ChoreSyncValue::operator delete(void* block) noexcept { FreeRecord(block); }
void* ChoreResourceRecord::operator new(size_t size) noexcept { return AllocRecord(size, "ChoreResource"); }
void ChoreResourceRecord::operator delete(void* block) noexcept { FreeRecord(block); }
void* ChoreGroupWeight::operator new(size_t size) noexcept { return AllocRecord(size, "ResourceGroupEntry"); }
void ChoreGroupWeight::operator delete(void* block) noexcept { FreeRecord(block); }

// The array is freed only when AllocateBones has repointed mpWeights; a single weight lives inside
// the record. This also lets a record be deleted after AllocateBones failed, as the pointer is
// then still at mWeight.
ChoreGroupWeight::~ChoreGroupWeight() {
    if (mpWeights != &mWeight)
        EngineHeap::Free(mpWeights);
}

bool ChoreGroupWeight::AllocateBones(int32_t count) {
    // Rounds up to whole groups of four: 5 bones give (5 + 3) & ~3 = 8 floats, the last three
    // staying 0, while 8 bones stay at 8. Call it once per record, since a second array would
    // replace the first without freeing it.
    const int32_t rounded = (count + 3) & ~3;
    auto* weights = static_cast<float*>(EngineHeap::AllocAligned(size_t(rounded) * sizeof(float), 32));
    if (!weights)
        return false;
    std::memset(weights, 0, size_t(rounded) * sizeof(float));
    mpWeights = weights;
    return true;
}

// ---- Agent instances -------------------------------------------------------------------------------

ChoreAgentInst::ChoreAgentInst() = default;

ChoreAgentInst::~ChoreAgentInst() {
    // Goes first so that both callbacks are off the controller before anything else is torn down;
    // otherwise a later end or activation change would call into a dead instance.
    SetController(nullptr);
    EndResources(); // none left unless the instance goes before its chore's end
    FreeTracks();
    while (ChoreGroupWeight* weight = mGroupWeights.GetFirst()) {
        mGroupWeights.Remove(weight);
        delete weight;
    }
    mpSkeletonInstance.Reset();
    mpAgent.Release();
    mpChoreAgent.Release();
    mMixers.ClearValues();
}

Chore* ChoreAgentInst::GetChore() const {
    return mpOwner ? mpOwner->GetChore() : static_cast<Chore*>(mhOwnChore.GetHandleObjectPointer());
}

// The weak pointer goes null when the skeleton instance dies, so the answer can change from one
// call to the next and callers must test it.
Skeleton* ChoreAgentInst::GetSkeleton() const {
    SkeletonInstance* instance = mpSkeletonInstance.Get();
    return instance ? instance->GetSkeleton() : nullptr;
}

PlaybackController* ChoreAgentInst::GetResourceController(int32_t index) const {
    // Walks the list, so the cost grows with the index. An index past the end runs the record to
    // null, and a negative one skips the loop and fails the index == 0 test; both answer null.
    ChoreResourceRecord* record = mResources.GetFirst();
    for (; record && index > 0; --index)
        record = mResources.GetNext(record);
    return record && index == 0 ? record->mpController.Get() : nullptr;
}

// The owner or the instance's own chore must be set before this call, because the camera layer
// takes its name from GetChore. A null agent is stored like any other, and the instance then has
// no layer and no skeleton.
void ChoreAgentInst::SetAgent(ChoreAgent* choreAgent, Agent* agent) {
    mpChoreAgent = choreAgent;
    mpAgent = agent;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return;
    if (node->GetObjData<SceneInstData>(Symbol(), false) && agent->GetScene()) {
        Chore* chore = GetChore();
        mCameraLayerName = chore ? chore->mName : String();
        // Two instances of one chore share the layer name, so the number is what separates their
        // layers. It is kept with the name because OnControllerEnd needs both to remove the layer.
        mCameraLayerOwner = gNextCameraLayerOwner++;
        if (gNextCameraLayerOwner <= 0)
            gNextCameraLayerOwner = 1;
        agent->GetScene()->AddCameraLayer(mCameraLayerName, mCameraLayerOwner);
    }
    mpSkeletonInstance = node->GetObjData<SkeletonInstance>(Symbol(), false);
}

// Needs the chore agent from SetAgent, but not a bound agent: without one the resources still get
// their controllers and tracks.
void ChoreAgentInst::SetUpResources(PlaybackController* choreController) {
    Chore* chore = GetChore();
    ChoreAgent* choreAgent = mpChoreAgent.Get();
    if (!chore || !choreAgent || !choreController)
        return;
    for (int32_t i = 0; i < choreAgent->GetNumResources(); ++i) {
        ChoreResource* resource = chore->GetResource(choreAgent->GetResourceIndex(i));
        // Disabled resources leave no record, so an index for GetResourceController is not an
        // index into the chore agent's resources. With resource 1 of 0, 1, 2 disabled, controller
        // 1 belongs to resource 2.
        if (!resource || !resource->mbEnabled)
            continue;
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mFlags |= PlaybackController::eNotAdvanced;
        controller->SetParent(choreController);
        controller->SetLength(resource->mResLength);
        controller->SetPriority(resource->mPriority);
        if (resource->mbNoPose)
            controller->mFlags |= PlaybackController::eNoPose;
        else
            controller->mFlags &= ~uint32_t(PlaybackController::eNoPose);
        controller->SetName(Symbol::FromString(resource->mResName));
        if (resource->mFlags.Test(ChoreResource::kFlagMusic))
            controller->mFlags |= PlaybackController::eMusic;

        Animation& control = resource->mControlAnimation;
        ControlTracks tracks;
        FindControlTracks(control, tracks);
        // The resource's time has one source: its time track, through ApplySyncValues, or the
        // parent controller. The fallback also covers a track whose record could not be allocated.
        if (!AddTrack(mTimeTracks, controller.Get(), tracks.mpTime))
            controller->SyncTimeToParent();
        AddTrack(mContributionTracks, controller.Get(), tracks.mpContribution);
        AddTrack(mAdditiveTracks, controller.Get(), tracks.mpAdditive);

        // One context serves both operations below. It is a local, so a handler may use it during
        // the call but must not keep its address.
        ChoreSetUpContext context;
        context.mpAgentInst = this;
        context.mpResource = resource;
        context.mpController = controller.Get();
        context.mpTimeTrack = tracks.mpTime;
        context.mpPlacementTrack = tracks.mpPlacement;

        // An agent resource plays no object of its own; its values come from the control animation
        // alone, through the second operation.
        if (!resource->mbIsAgentResource) {
            void* object = resource->mhObject.GetHandleObjectPointer();
            TypeDescription* type = resource->mhObject.GetTypeDescription();
            if (object && type) {
                TypeDescription::CastToConcrete(object, type);
                PerformMetaOperation(object, type, nullptr, eMetaOpAddToChoreInst, &context);
            }
        }
        // The control animation is played like an object too. AddAnimatedValue turns away its
        // control tracks and blocking values, and what is left is mixed on the agent as ordinary
        // values.
        PerformMetaOperation(&control, GetTypeDescription<Animation>(), nullptr, eMetaOpAddToChoreInst, &context);
        if (auto* record = new ChoreResourceRecord(controller.Get()))
            mResources.PushBack(record);
    }
}

// Every track is read at the time passed in, that of the chore controller, not at the resource's
// own time. A time track that holds or rewinds a resource therefore does not disturb the
// resource's contribution fade.
void ChoreAgentInst::ApplySyncValues(float time) {
    const float* unit = GetAnimationMixerUnitWeights();
    for (ChoreSyncValue* each = mTimeTracks.GetFirst(); each; each = mTimeTracks.GetNext(each))
        each->mpController->SetTimePercent(EvaluateTrack(each->mpTrack, time, unit));
    for (ChoreSyncValue* each = mContributionTracks.GetFirst(); each; each = mContributionTracks.GetNext(each))
        each->mpController->SetContribution(EvaluateTrack(each->mpTrack, time, unit));
    // The track is inverted: a value of 0.25 sets an additive mix of 0.75, and a value of 1 sets
    // it to 0.
    for (ChoreSyncValue* each = mAdditiveTracks.GetFirst(); each; each = mAdditiveTracks.GetNext(each))
        each->mpController->SetAdditiveMix(1.0f - EvaluateTrack(each->mpTrack, time, unit));
}

void ChoreAgentInst::SetController(PlaybackController* controller) {
    if (PlaybackController* old = mpController.Get()) {
        // These stack objects serve as keys for Remove: they name the same instance and methods as
        // the callbacks added below, so the two pairs must be changed together. Removal comes
        // before Release, which may drop the last reference to the old controller.
        const AgentActivationCallback activation(this, &ChoreAgentInst::OnActivationChanged);
        const AgentEndCallback end(this, &ChoreAgentInst::OnControllerEnd);
        old->mActivationCallbacks.Remove(&activation);
        old->mEndCallbacks.Remove(&end);
        mpController.Release();
    }
    if (!controller)
        return;
    mpController = controller;
    controller->mEndCallbacks.Add(new AgentEndCallback(this, &ChoreAgentInst::OnControllerEnd));
    controller->mActivationCallbacks.Add(new AgentActivationCallback(this, &ChoreAgentInst::OnActivationChanged));
    // Gives the resources their time and weights at once instead of at the next frame's update. It
    // reaches only tracks that already exist, so SetUpResources has to run before this for it to
    // have an effect.
    ApplySyncValues(controller->GetDrivingTime());
}

bool ChoreAgentInst::AddAnimatedValue(const ChoreSetUpContext& context, AnimationValueInterfaceBase* value) {
    if (!value || !context.mpController)
        return false;
    const int32_t kind = value->GetValueKind();
    ChoreAgent* choreAgent = mpChoreAgent.Get();
    // With this flag the chore agent refuses mover transforms, so the chore does not move the
    // agent while its other values still play.
    if (choreAgent && choreAgent->mFlags.Test(ChoreAgent::kFlagNoAgentTransform) && kind == eValueKindMoverTransform)
        return false;
    const Symbol& name = value->mName;
    // Blocking values are never mixed by themselves; the placement track takes effect only through
    // the wrap made further down.
    if (name == kTimeName || name == kContributionName || name == kAdditiveName || kind == eValueKindBlocking)
        return false;

    static const Symbol kMovieName("Movie name");
    static const Symbol kMoviePlaying("Movie playing");
    Agent* agent = mpAgent.Get();
    // The movie gets the root controller, not the resource's, so it follows the outermost chore.
    // This happens ahead of the group filter, and the value then continues to a mixer like any
    // other.
    if ((name == kMovieName || name == kMoviePlaying) && agent) {
        Ptr<PlaybackController> root = context.mpController->GetRoot();
        PlatformMovieServices::Get().SetMovieController(agent, root.Get());
    }

    const float* weight = GetAnimationMixerUnitWeights();
    if (context.mpResource && !context.mpResource->mResourceGroupInclude.empty() &&
        !FilterByGroups(context, value, weight))
        return false;

    TypeDescription* valueType = value->GetValueDescription();
    // Name, type and kind must all match, so two values of one name but different kinds get
    // separate mixers.
    AnimationValueInterfaceBase* mixer = mMixers.FindValue(name, valueType, kind);
    if (!mixer) {
        AnimationMixerBase* made = CreateAnimationMixer(valueType);
        if (!made)
            return false;
        // The mixers' animation owns its mixers, whatever the first value says of its own owner.
        made->mFlags = value->mFlags & ~int32_t(kAnimValueHolderOwned | kAnimValueNotOwned);
        made->mName = name;
        mMixers.AddValue(made);
        mixer = made;
    }
    // Wrapping waits until no return of false can follow. On false the caller keeps its value, and
    // a wrap made earlier would have no mixer entry to delete it.
    if (kind == eValueKindMoverTransform && name == kAbsoluteNodeName && context.mpPlacementTrack)
        value = WrapBlockingValue(value, context.mpPlacementTrack, context.mpController);
    AddToMixer(mixer, context.mpController, value, weight);
    return true;
}

void ChoreAgentInst::OnActivationChanged(PlaybackController* controller) {
    if (!controller)
        return;
    // Activity is taken from the whole hierarchy: a chore that is active itself but sits under an
    // inactive parent counts as inactive, and its resources are switched off with it.
    const bool active = controller->IsActiveInHierarchy();
    for (ChoreResourceRecord* each = mResources.GetFirst(); each; each = mResources.GetNext(each))
        each->mpController->SetActive(active);
    if (!mpAgent)
        return;
    // The motion reference is reset only when some resource drives "absoluteNode", that is, when
    // this chore moves the agent.
    if (active && mMixers.FindValue(kAbsoluteNodeName))
        WalkAnimatorServices::Get().ResetMotionReference(mpAgent.Get());
    AttachOnActivation(active);
}

// Attachments act on the agent's own node; a target's bone counts when its skeleton has one.
void ChoreAgentInst::AttachOnActivation(bool active) {
    ChoreAgent* choreAgent = mpChoreAgent.Get();
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!choreAgent || !node || !choreAgent->mAttachment.mbDoAttach)
        return;
    const ChoreAgent::Attachment& attachment = choreAgent->mAttachment;
    if (!active) {
        if (!attachment.mbLeaveAttachedWhenComplete)
            node->Detach(true);
        return;
    }
    if (attachment.mAttachTo.EqualsIgnoreCase(String("nothing"))) {
        node->Detach(true);
        return;
    }
    // The attachment names a chore agent, which may have been bound to a differently named agent
    // of the world, so the owner translates it. An instance without an owner has no such map and
    // uses the name as it stands.
    const String targetName = mpOwner ? mpOwner->GetBoundAgentName(attachment.mAttachTo) : attachment.mAttachTo;
    Agent* target = Agent::FindAgent(Symbol::FromString(targetName));
    Node* parent = target ? target->GetNode() : nullptr;
    if (!parent)
        return;
    Ptr<Node> bone;
    if (!attachment.mAttachToNode.empty()) {
        if (SkeletonInstance* skeleton = parent->GetObjData<SkeletonInstance>(Symbol(), false))
            bone = skeleton->FindNode(Symbol::FromString(attachment.mAttachToNode));
    }
    // A bone name that is empty or not found leaves the target agent's own node as the parent.
    if (bone)
        parent = bone.Get();
    // The stored offset is relative to the new parent, so it is written only after a successful
    // attach, and not at all when the world position is to be kept.
    if (!node->AttachTo(parent, attachment.mbAttachPreserveWorldPos) || attachment.mbAttachPreserveWorldPos)
        return;
    node->mLocalXform.mTrans = attachment.mAttachPos;
    node->Invalidate();
    node->mLocalXform.mRot = attachment.mAttachQuat;
    node->Invalidate();
}

void ChoreAgentInst::OnControllerEnd(PlaybackController* controller) {
    // SetController(nullptr) below clears mpController, so a repeated call for the same controller
    // stops here.
    if (!controller || controller != mpController.Get())
        return;
    EndResources();
    SetController(nullptr);
    Agent* agent = mpAgent.Get();
    // Needs the agent's scene, so it comes before the agent is released. Zeroing the number marks
    // the layer as gone. The mixers and group weights outlive the end and go with the destructor.
    if (mCameraLayerOwner && agent && agent->GetScene()) {
        agent->GetScene()->RemoveCameraLayer(mCameraLayerName, mCameraLayerOwner);
        mCameraLayerOwner = 0;
    }
    mpAgent.Release();
    FreeTracks();
}

void ChoreAgentInst::FreeTracks() {
    for (LinkedList<ChoreSyncValue, 0>* list : {&mTimeTracks, &mContributionTracks, &mAdditiveTracks}) {
        while (ChoreSyncValue* each = list->GetFirst()) {
            list->Remove(each);
            // Drops the record's count on the resource controller; the track itself belongs to the
            // control animation and is left alone.
            delete each;
        }
    }
}

// Each resource ends with the chore; its end may run callbacks of its own (a nested chore's).
void ChoreAgentInst::EndResources() {
    while (ChoreResourceRecord* record = mResources.GetFirst()) {
        mResources.Remove(record);
        // The record is unlinked and deleted before End runs, so callbacks that come back here
        // find a consistent list, and the loop starts again from its head each time. The local Ptr
        // keeps the controller alive during End, as the record's reference is already gone.
        Ptr<PlaybackController> resource = record->mpController;
        delete record;
        resource->End();
    }
}

int32_t ChoreAgentInst::ForceLookAtConstraint(const Symbol& valueName, int32_t constraint) {
    // Looks up by name alone, whatever the type or kind, and a value that is not a mixer yields 0.
    AnimationValueInterfaceBase* value = mMixers.FindValue(valueName);
    AnimationMixerBase* mixer = value ? value->GetMixer() : nullptr;
    if (!mixer)
        return 0;
    TypeDescription* lookAtType = ::GetTypeDescription<Procedural_LookAt_Value>();
    int32_t told = 0;
    for (const LinkedList<AnimationMixerValueInfo, 0>* list :
         {&mixer->GetActiveEntries(), &mixer->GetInactiveEntries()}) {
        for (AnimationMixerValueInfo* entry = list->GetFirst(); entry; entry = list->GetNext(entry)) {
            // The exact type match is what makes the cast below valid. A look-at held inside
            // another value is not recognised and does not count.
            if (!entry->mpValue || entry->mpValue->GetTypeDescription() != lookAtType)
                continue;
            if (Procedural_LookAt* owner = static_cast<Procedural_LookAt_Value*>(entry->mpValue)->mpOwner) {
                owner->mForcedConstraint = constraint;
                ++told;
            }
        }
    }
    return told;
}

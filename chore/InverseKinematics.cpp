/*
 * Ties IK modules to an agent's skeleton instance. Set-up fills the settings from property
 * callbacks, builds one value per bent bone and a solver chain, passes the values on to the
 * chore's mix and joins the instance's list. Around a solve, PrepareSolve moves the chain's
 * target, ReadSolverResults copies bone transforms into the values and raises their weight to 1,
 * and ClearSolverWeights lowers it to 0 again. A value mixed at weight 0 flags the instance for a
 * solve. Values have to leave the mix before they are cleared, so destruction and rebinding both
 * start with that.
 */
#include "chore/InverseKinematics.h"

#include "animation/AnimationMixer.h"
#include "animation/IKSolver.h"
#include "animation/PlaybackController.h"
#include "animation/Skeleton.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "meta/ComputedValue.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/PropertySet.h"
#include "meta/SymbolReflection.h"
#include "scene/Agent.h"
#include "scene/Node.h"

namespace {

const float kUnitContribution = 1.0f;

Vector3 Scale(const Vector3& a, const Vector3& b) { return Vector3{a.x * b.x, a.y * b.y, a.z * b.z}; }

// a ÷ b per component; a component divided by 0 stays.
Vector3 Unscale(const Vector3& a, const Vector3& b) {
    return Vector3{b.x != 0.0f ? a.x / b.x : a.x, b.y != 0.0f ? a.y / b.y : a.y, b.z != 0.0f ? a.z / b.z : a.z};
}

// Takes the controller's entries out of the mixer and of every mixer nested in it (a chore agent's
// pose mixer hangs below the instance's).
void RemoveFromMix(AnimationMixerBase* mixer, PlaybackController* controller, int32_t depth) {
    // The top mixer is depth 0, so at most nine levels are searched; the limit also ends the walk
    // if mixers ever contain each other.
    if (!mixer || depth > 8)
        return;
    mixer->RemoveValues(controller);
    for (const auto* list : {&mixer->GetActiveEntries(), &mixer->GetInactiveEntries()})
        for (AnimationMixerValueInfo* entry = list->GetFirst(); entry; entry = list->GetNext(entry))
            if (entry->mpValue)
                RemoveFromMix(entry->mpValue->GetMixer(), controller, depth + 1);
}

// Values about to be destroyed leave the instance's mix; then the instance drops the controller's
// modules.
void LeaveInstance(SkeletonInstance* instance, PlaybackController* controller, bool hasValues) {
    if (!instance || !controller)
        return;
    // Runs before the caller's ClearValues, since mixer entries left behind would refer to deleted
    // values. With no values there is nothing to look for.
    if (hasValues)
        RemoveFromMix(instance->GetPoseMixer(), controller, 0);
    instance->OnIKControllerEnd(controller);
}

} // namespace

// ---- IKAnimatedValue -----------------------------------------------------------------------------

IKAnimatedValue::IKAnimatedValue(InverseKinematicsBase* owner, const Symbol& boneName)
    : AnimationValueInterfaceBase(boneName), mpOwner(owner) {
    SetValueKind(eValueKindNodeTransform);
    mFlags |= kAnimValueHomogeneous;
}

TypeDescription* IKAnimatedValue::GetValueDescription() { return ::GetTypeDescription<Transform>(); }

void IKAnimatedValue::ComputeValue(void* result, PlaybackController*, const float* contribution, float) {
    auto& out = *static_cast<ComputedValue<Transform>*>(result);
    // A null contribution counts as 1. With mWeight 1 and contribution 0.25 the result weighs 0.25
    // and the mix scale is 0; with mWeight 0 it weighs 0 and the mix scale is 1, so an unsolved
    // transform adds nothing.
    const float weight = mWeight * (contribution ? *contribution : 1.0f);
    out.mValue = mTransform;
    out.mContribution = weight;
    out.mRotationContribution = weight;
    out.mMixScale = 1.0f - mWeight;
    if (mWeight == 0.0f && mpOwner)
        if (SkeletonInstance* instance = mpOwner->GetSkeletonInstance())
            instance->SetSolverPending(true);
}

// ---- InverseKinematicsBase -----------------------------------------------------------------------

InverseKinematicsBase::InverseKinematicsBase(const InverseKinematicsBase& other)
    : SkeletonInstance::IKRecord(other), mTargetNode(other.mTargetNode), mChainLength(other.mChainLength),
      mpSkeletonInstance(other.mpSkeletonInstance), mpController(other.mpController),
      mpPropertySet(other.mpPropertySet), mLastTime(other.mLastTime) {
    // The values move with their bindings: re-pointed here, the source keeps none.
    mAnimation.MoveFrom(const_cast<InverseKinematicsBase&>(other).mAnimation);
    // ComputeValue reaches the instance through mpOwner, which is not counted, so a value still
    // naming the source would dangle once the source is destroyed. The source, now without values,
    // skips the mixer walk in its destructor.
    for (int32_t i = 0; i < mAnimation.GetValueCount(); ++i)
        if (IKAnimatedValue* value = GetIKValue(i))
            value->mpOwner = this;
}

// The instance and controller are let go last because LeaveInstance needs both. Derived parts are
// already gone here, so a virtual call such as ResetChain resolves to the base version;
// InverseKinematics clears its entries in its own destructor.
InverseKinematicsBase::~InverseKinematicsBase() {
    LeaveInstance(mpSkeletonInstance.Get(), mpController.Get(), mAnimation.GetValueCount() > 0);
    mAnimation.ClearValues();
    DeleteChain();
    DropFromPropertySet();
    mpController = nullptr;
    mpSkeletonInstance = nullptr;
}

IKAnimatedValue* InverseKinematicsBase::GetIKValue(int32_t index) const {
    if (index < 0 || index >= mAnimation.GetValueCount())
        return nullptr;
    return dynamic_cast<IKAnimatedValue*>(mAnimation.GetValue(index));
}

void InverseKinematicsBase::DeleteChain() {
    delete mpChain;
    mpChain = nullptr;
}

void InverseKinematicsBase::DropFromPropertySet() {
    if (mpPropertySet)
        mpPropertySet->RemoveAllCallbacks(static_cast<InverseKinematicsBase*>(this));
    mpPropertySet = nullptr;
}

void InverseKinematicsBase::SetUpForChoreAgent(const ChoreSetUpContext& context) {
    // Rebinding may release the module's own reference to this same controller, so a local one
    // keeps it alive through the whole set-up.
    Ptr<PlaybackController> hold(context.mpController);
    // A module serves one binding: an earlier one leaves the instance's mix and list first.
    LeaveInstance(mpSkeletonInstance.Get(), mpController.Get(), mAnimation.GetValueCount() > 0);
    mAnimation.ClearValues();
    DeleteChain();
    Agent* agent = context.mpAgentInst ? context.mpAgentInst->GetAgent() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    SkeletonInstance* instance = node ? node->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
    if (!instance || !context.mpController)
        return;
    mpSkeletonInstance = instance;
    mpController = context.mpController;
    DropFromPropertySet();
    mpPropertySet = context.mpResource ? &context.mpResource->mResourceProperties : nullptr;
    // Removes what this module may still have in the new set, so that registering below cannot
    // double a callback.
    if (mpPropertySet)
        mpPropertySet->RemoveAllCallbacks(static_cast<InverseKinematicsBase*>(this));
    // Fills the settings and creates the values, so it has to come before the operation that
    // passes mAnimation on to the chore instance. It needs the instance set above to find bones
    // and the solver.
    RegisterPropertyCallbacks();
    ChoreSetUpContext animationContext = context;
    PerformMetaOperation(&mAnimation, ::GetTypeDescription<Animation>(), nullptr, eMetaOpAddToChoreInst,
                         &animationContext);
    instance->AddIKNode(this);
}

int32_t InverseKinematicsBase::MetaSetUpForChoreAgent(void* object, TypeDescription*, MemberDescription*,
                                                      void* userData) {
    auto* module = static_cast<InverseKinematicsBase*>(object);
    auto* context = static_cast<ChoreSetUpContext*>(userData);
    if (module && context)
        module->SetUpForChoreAgent(*context);
    return eOpDone;
}

void InverseKinematicsBase::BuildValuesAndChain(bool matchRotation,
                                                void (*visit)(InverseKinematicsBase&, SklNodeData&)) {
    SkeletonInstance* instance = mpSkeletonInstance.Get();
    if (!instance)
        return;
    SklNodeData* node = instance->FindNode(mTargetNode);
    for (int32_t i = 0; node && i < instance->GetNodeCount(); ++i) {
        // With a path of target, parent, grandparent and root and a chain length of 2, visit sees
        // four bones while the first two get values.
        if (visit)
            visit(*this, *node);
        if (i < mChainLength)
            mAnimation.AddValue(new IKAnimatedValue(this, node->mName));
        Node* parent = node->GetParent();
        node = parent ? instance->FindNode(parent->mName) : nullptr;
    }
    DeleteChain();
    if (IKSolver* solver = instance->GetSolver())
        mpChain = solver->CreateChain(mTargetNode, mChainLength, matchRotation);
}

void InverseKinematicsBase::PrepareSolve() {
    if (!mpChain || !mpController)
        return;
    Update();
    const float time = mpController->GetDrivingTime();
    // Time that runs backwards, say from 1.9 to 0.1 when playback loops, resets the chain, as what
    // it held came from a later moment.
    if (time < mLastTime)
        mpChain->Reset();
    mLastTime = time;
}

void InverseKinematicsBase::ReadSolverResults() {
    SkeletonInstance* instance = mpSkeletonInstance.Get();
    IKSolver* solver = instance && instance->HasSolver() ? instance->GetSolver() : nullptr;
    if (!solver || !mpChain)
        return;
    for (int32_t i = 0; i < mAnimation.GetValueCount(); ++i) {
        IKAnimatedValue* value = GetIKValue(i);
        // A bone without a result keeps its old transform and weight; if that weight is 0 it goes
        // on asking for a solve.
        if (!value || !solver->GetNodeResult(value->mName, value->mTransform))
            continue;
        value->mWeight = 1.0f;
        // The node holds q(s × t): back into animation units.
        if (const SklNodeData* node = instance->FindNode(value->mName)) {
            const Vector3 unscaled = Unscale(value->mTransform.mTrans, node->mHomogeneousScale);
            value->mTransform.mTrans = Vector3::Rotate(unscaled, Conjugate(node->mHomogeneousRotation));
        }
    }
}

void InverseKinematicsBase::ClearSolverWeights() {
    for (int32_t i = 0; i < mAnimation.GetValueCount(); ++i)
        if (IKAnimatedValue* value = GetIKValue(i))
            value->mWeight = 0.0f;
}

void InverseKinematicsBase::MarkChainNodes() {
    SkeletonInstance* instance = mpSkeletonInstance.Get();
    if (!instance)
        return;
    for (int32_t i = 0; i < mAnimation.GetValueCount(); ++i)
        if (SklNodeData* node = instance->FindNode(mAnimation.GetValue(i)->mName))
            node->mNodeFlags |= SklNodeData::eSolverDriven;
}

// The values and mpChain stay in place until the destructor or the next set-up clears them;
// without a controller PrepareSolve returns early.
void InverseKinematicsBase::Detach() {
    ResetChain();
    DropFromPropertySet();
    mpSkeletonInstance = nullptr;
    mpController = nullptr; // may free the controller
}

// ---- InverseKinematics ---------------------------------------------------------------------------

InverseKinematics::InverseKinematics(const InverseKinematics& other)
    : InverseKinematicsBase(other), mhTargetAnimation(other.mhTargetAnimation), mbMatchRotation(other.mbMatchRotation),
      mChain(other.mChain) {}

InverseKinematics::~InverseKinematics() {
    // The entries borrow tracks from the target animation, so they go before its handle.
    mChain.clear();
    mhTargetAnimation.Clear();
}

void InverseKinematics::ResetChain() { mChain.clear(); }

void InverseKinematics::RegisterPropertyCallbacks() {
    if (PropertySet* set = mpPropertySet) {
        set->AddKeyCallback(TargetNodeKey(), new MethodOptimizedImpl<InverseKinematicsBase, void(Symbol)>(
                                                 this, &InverseKinematicsBase::OnTargetNode));
        set->AddKeyCallback(ChainLengthKey(), new MethodOptimizedImpl<InverseKinematicsBase, void(int32_t)>(
                                                  this, &InverseKinematicsBase::OnChainLength));
        set->AddKeyCallback(MatchRotationKey(), new MethodOptimizedImpl<InverseKinematics, void(bool)>(
                                                    this, &InverseKinematics::OnMatchRotation));
        // Delivers the current key values to the callbacks before BuildChain reads them. Later
        // changes store the new setting, but the chain keeps its shape until the next set-up.
        set->CallAllCallbacks(static_cast<InverseKinematicsBase*>(this));
    }
    BuildChain();
}

void InverseKinematics::BuildChain() {
    ResetChain();
    SkeletonInstance* instance = mpSkeletonInstance.Get();
    if (mhTargetAnimation.IsNull() || !mhTargetAnimation.Get() || !instance)
        return;
    // Records the bones up to the root, not just the bent ones, because ComputeTarget needs the
    // whole path. The lambda captures nothing so that it converts to a plain function pointer, and
    // the downcast holds as this object passes itself.
    BuildValuesAndChain(mbMatchRotation, [](InverseKinematicsBase& base, SklNodeData& node) {
        auto& self = static_cast<InverseKinematics&>(base);
        IKChainEntry entry;
        entry.mpNode = &node;
        if (Animation* target = self.mhTargetAnimation.Get())
            entry.mpValue = target->FindValue(node.mName, ::GetTypeDescription<Transform>(), eValueKindNodeTransform);
        SkeletonInstance* owner = self.GetSkeletonInstance();
        Skeleton* skeleton = owner ? owner->GetSkeleton() : nullptr;
        const int32_t index = skeleton ? skeleton->FindEntryIndex(node.mName) : -1;
        if (index >= 0) {
            entry.mRestRotation = skeleton->mEntries[index].mLocalQuat;
            entry.mRestPosition = skeleton->mEntries[index].mLocalPos;
        }
        self.mChain.push_back(entry);
    });
}

Transform InverseKinematics::ComputeTarget(float time) const {
    Quaternion r;
    Vector3 t{0.0f, 0.0f, 0.0f};
    // Entries run from target to root, so counting down composes parents before children. With
    // three entries the order is 2, 1, 0, and the test comes before the decrement, so the body
    // does not see a wrapped index.
    for (size_t i = mChain.size(); i-- > 0;) {
        const IKChainEntry& entry = mChain[i];
        Transform local{entry.mRestRotation, entry.mRestPosition};
        if (entry.mpValue && entry.mpNode) {
            ComputedValue<Transform> sample;
            sample.mValue = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
            sample.mAdditiveValue = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
            entry.mpValue->ComputeValue(&sample, nullptr, &kUnitContribution, time);
            const Transform& v = sample.mValue;
            const Transform& a = sample.mAdditiveValue;
            // The additive offset is turned by the track's rotation, added, then scaled and
            // rotated by the node's homogeneous factors. With scale (2, 2, 2), no rotations and no
            // additive part, a track position of (0, 3, 0) becomes (0, 6, 0).
            local.mRot = v.mRot * a.mRot;
            local.mTrans =
                Vector3::Rotate(Scale(entry.mpNode->mHomogeneousScale, v.mTrans + Vector3::Rotate(a.mTrans, v.mRot)),
                                entry.mpNode->mHomogeneousRotation);
        }
        // Position before rotation: the bone's offset lies in its parent's frame, so r must not
        // contain this bone's own rotation yet. Unrotated offsets (0, 1, 0) and (0, 2, 0) add up
        // to (0, 3, 0).
        t = t + Vector3::Rotate(local.mTrans, r);
        r = r * local.mRot;
    }
    return Transform{r, t};
}

void InverseKinematics::Update() {
    if (mpChain && mpController)
        mpChain->SetTarget(ComputeTarget(mpController->GetDrivingTime()));
}

float InverseKinematics::GetLength() const {
    const Animation* target = mhTargetAnimation.IsNull() ? nullptr : mhTargetAnimation.Get();
    return target ? target->mLength : 1.0f;
}

// ---- InverseKinematicsAttach ---------------------------------------------------------------------

void InverseKinematicsAttach::RegisterPropertyCallbacks() {
    if (PropertySet* set = mpPropertySet) {
        set->AddKeyCallback(TargetNodeKey(), new MethodOptimizedImpl<InverseKinematicsBase, void(Symbol)>(
                                                 this, &InverseKinematicsBase::OnTargetNode));
        set->AddKeyCallback(ChainLengthKey(), new MethodOptimizedImpl<InverseKinematicsBase, void(int32_t)>(
                                                  this, &InverseKinematicsBase::OnChainLength));
        set->AddKeyCallback(AttachAgentKey(), new MethodOptimizedImpl<InverseKinematicsAttach, void(Symbol)>(
                                                  this, &InverseKinematicsAttach::OnAttachAgent));
        set->AddKeyCallback(AttachNodeKey(), new MethodOptimizedImpl<InverseKinematicsAttach, void(Symbol)>(
                                                 this, &InverseKinematicsAttach::OnAttachNode));
        // The settings arrive here and BuildChain follows. The attach names are used anew in each
        // Update, so changing them takes effect without a new set-up, unlike the target bone and
        // chain length.
        set->CallAllCallbacks(static_cast<InverseKinematicsBase*>(this));
    }
    BuildChain();
}

void InverseKinematicsAttach::BuildChain() { BuildValuesAndChain(false, nullptr); }

Node* InverseKinematicsAttach::FindAttachNode() const {
    SkeletonInstance* instance = mpSkeletonInstance.Get();
    // Groups as (default name and an instance) ? own agent : lookup by name, so without an
    // instance even "default" is looked up as an agent's name.
    Agent* agent = mAttachAgent == DefaultName() && instance ? instance->GetAgent() : Agent::FindAgent(mAttachAgent);
    if (!agent)
        return nullptr;
    if (mAttachNode == DefaultName())
        return agent->GetNode();
    return agent->FindNode(mAttachNode).Get(); // the agent's tree keeps the node
}

void InverseKinematicsAttach::Update() {
    SkeletonInstance* instance = mpSkeletonInstance.Get();
    Node* node = FindAttachNode();
    Node* root = instance ? instance->GetRootNode() : nullptr;
    if (!node || !root || !mpChain)
        return;
    const Transform g = node->GetGlobalTransform();
    const Transform s = root->GetGlobalTransform();
    // Brings the node into the root's space; the conjugate serves as the inverse of a unit
    // rotation. A node at (3, 0, 0) and a root at (1, 0, 0) give (2, 0, 0), or (-2, 0, 0) if the
    // root is turned 180 degrees about y.
    const Quaternion inverse = Conjugate(s.mRot);
    mpChain->SetTarget(Transform{inverse * g.mRot, Vector3::Rotate(g.mTrans - s.mTrans, inverse)});
}

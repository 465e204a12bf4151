/*
 * Turns a bone, or a node inserted above it, toward a target agent or the camera, within limits
 * given in degrees. SetUpForChoreAgent reads the settings from the chore resource's property set
 * through key callbacks, stores the host agent in data kept on the playback controller, and hands
 * the value to the agent instance. During playback ComputeValue fetches that data from its
 * controller and calls Solve, which measures the target's direction in the host node's frame,
 * constrains the angles and returns the rotation. Without such data Solve returns a default
 * Transform.
 */
#include "chore/Procedural_LookAt.h"

#include "animation/PlaybackController.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "animation/SkeletonPose.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/Callbacks/FunctionImpl.h"
#include "core/ObjOwner.h"
#include "meta/ContainerReflection.h"
#include "meta/PropertyKeyBinding.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Scene.h"

#include <cmath>

namespace {

constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kNoDistance = 99999.0f;
// Appended to the host bone's name: a bone "Head" gets the node "Head:procedural look", so the two
// can be told apart.
constexpr const char* kPrivateNodeSuffix = ":procedural look";

const Symbol kUsePrivateNodeKey("Use Private Node");
const Symbol kTargetAgentKey("Target Agent");
const Symbol kTargetAgentNodeKey("Target Agent Node");
const Symbol kTargetOffsetKey("Target Agent Node Offset");
const Symbol kHostAgentNodeKey("Host Agent Node");
const Symbol kConstraintsKey("Constraints");

SkeletonInstance* SkeletonInstanceOf(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
}

// The controller's end callback: its look-at instance data die here, and their count on it with
// them. The record stays on the controller with no object (records live as long as their owner).
void DeleteInstanceDataAtEnd(PlaybackController* controller) {
    ObjData* record =
        controller ? controller->FindObjData(GetTypeDescription<Procedural_LookAt_InstanceData>(), Symbol()) : nullptr;
    if (!record || !record->mpObject)
        return;
    auto* data = static_cast<Procedural_LookAt_InstanceData*>(record->mpObject);
    // The record is emptied before the delete, so a lookup made while the data are destroyed finds
    // no dying object. HoldInstanceData can fill the same record again.
    record->mpObject = nullptr;
    delete data; // the callback call keeps its own count on the controller until it returns
}

// The controller's instance data, made on first demand (in the record an earlier end emptied, if
// any); the set-up that makes them takes the counted hold and hangs the end callback that lets it go.
Procedural_LookAt_InstanceData* HoldInstanceData(PlaybackController* controller) {
    if (!controller)
        return nullptr;
    ObjData* record = controller->FindObjData(GetTypeDescription<Procedural_LookAt_InstanceData>(), Symbol());
    auto* data = record ? static_cast<Procedural_LookAt_InstanceData*>(record->mpObject) : nullptr;
    if (!data) {
        data = new Procedural_LookAt_InstanceData();
        if (record)
            record->mpObject = data;
        else if (!controller->AddObjData(data, Symbol()))
            return nullptr; // deleted by AddObjData
    }
    // Data that already hold the controller skip this, so repeated set-ups take one count. The
    // hold keeps the controller alive until the end callback deletes the data.
    if (!data->mpController) {
        data->mpController = controller;
        // The probe is there for the comparison: a controller that still lists this callback does
        // not get a second one.
        const FunctionImpl probe(&DeleteInstanceDataAtEnd);
        if (!controller->mEndCallbacks.Contains(&probe))
            controller->mEndCallbacks.Add(new FunctionImpl(&DeleteInstanceDataAtEnd));
    }
    return data;
}

float Sign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

// One axis of one constraint: an angle inside [min, max] is taken whole and ends the search; one
// outside is clamped when it lies nearer than the best so far. Equal limits leave the axis alone.
bool ConstrainAxis(float angle, float min, float max, float& result, float& best) {
    // A best of 0 means an earlier constraint already contained the angle, so later ones cannot
    // replace it. A NaN angle is refused, which leaves the caller's result as it was.
    if (!(best > 0.0f) || min == max || std::isnan(angle))
        return false;
    if (min <= angle && angle <= max) {
        result = angle;
        best = 0.0f;
        return true;
    }
    // With an angle of 50, limits -30 to 30 give distance 20 and result 30; a following 60 to 80
    // is 10 away and replaces it with 60. On equal distance the earlier constraint stays.
    const float distance = angle < min ? min - angle : angle - max;
    if (!(distance < best))
        return false;
    result = angle < min ? min : max;
    best = distance;
    return true;
}

// The world transform a node would have with the given local rotation; the node is left as it was.
Transform WorldWithLocalRotation(Node& node, const Quaternion& rotation) {
    const Quaternion saved = node.mLocalXform.mRot;
    node.mLocalXform.mRot = rotation;
    // Needed after both changes of the local rotation: here it makes the world transform reflect
    // the trial rotation, and below it keeps the trial result from staying behind in the node.
    node.Invalidate();
    const Transform world = node.GetGlobalTransform();
    node.mLocalXform.mRot = saved;
    node.Invalidate();
    return world;
}

Vector3 Apply(const Transform& transform, const Vector3& point) {
    return Vector3::Rotate(point, transform.mRot) + transform.mTrans;
}

} // namespace

// ---- Procedural_LookAt_Value ---------------------------------------------------------------------

TypeDescription* Procedural_LookAt_Value::GetValueDescription() {
    if (GetValueKind() == eValueKindNodeTransform)
        return ::GetTypeDescription<Transform>();
    return ::GetTypeDescription<SkeletonPose>();
}

void Procedural_LookAt_Value::ComputeValue(void* result, PlaybackController* controller, const float* contribution,
                                           float) {
    if (!result)
        return;
    Procedural_LookAt_InstanceData* data =
        controller ? controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false) : nullptr;
    const Transform turn = mpOwner ? mpOwner->Solve(data) : Transform();
    if (GetValueKind() == eValueKindNodeTransform) {
        auto& out = *static_cast<ComputedValue<Transform>*>(result);
        out.mValue = turn;
        // The zero contribution gives the translation in turn no weight; the weight goes to the
        // rotation. A missing contribution counts as 1.
        out.mContribution = 0.0f;
        out.mRotationContribution = contribution ? *contribution : 1.0f;
        return;
    }
    auto& pose = *static_cast<SkeletonPose*>(result);
    // The bone index is valid for one skeleton, so it is looked up again when a pose of another
    // skeleton arrives.
    if (pose.mpSkeleton != mpCachedSkeleton) {
        mpCachedSkeleton = pose.mpSkeleton;
        mCachedBoneIndex = mpCachedSkeleton ? mpCachedSkeleton->FindEntryIndex(mBoneName) : -1;
    }
    const int32_t bone = mCachedBoneIndex;
    // For a pose, contribution is an array with one weight per bone, not a single number. Without
    // it, or with a weight of 1e-5 or less, the bone is left as it was.
    if (contribution && bone >= 0 && bone < pose.mBoneCount && contribution[bone] > 1e-5f) {
        pose.SetBone(bone, turn);
        if (pose.mpContribution)
            pose.mpContribution[bone] = contribution[bone];
    }
    pose.mCoverage = 2;
}

// ---- Procedural_LookAt ---------------------------------------------------------------------------

Procedural_LookAt::Procedural_LookAt() {
    mLength = 1.0f;
    mpValue = new Procedural_LookAt_Value();
    mpValue->mpOwner = this;
    AddValue(mpValue);
}

Procedural_LookAt::Procedural_LookAt(const Procedural_LookAt& other)
    : Animation(), mHostNode(other.mHostNode), mTargetAgent(other.mTargetAgent), mTargetNode(other.mTargetNode),
      mbUsePrivateNode(other.mbUsePrivateNode), mTargetOffset(other.mTargetOffset), mBaseRotation(other.mBaseRotation),
      mConstraints(other.mConstraints), mForcedConstraint(other.mForcedConstraint) {
    auto& source = const_cast<Procedural_LookAt&>(other);
    // MoveFrom brings the source's values into this list before AdoptValue searches it, so the
    // order matters. mpPropertySet is not copied, since the key callbacks are bound to the source
    // object; this module binds its own during set-up.
    MoveFrom(source);
    source.mpValue = nullptr;
    AdoptValue();
}

Procedural_LookAt::~Procedural_LookAt() {
    // The callbacks are bound to this module's address; left in the set, a later call would reach
    // a destroyed object.
    if (mpPropertySet)
        mpPropertySet->RemoveAllCallbacks(this);
    mpValue = nullptr;
}

void Procedural_LookAt::AdoptValue() {
    mpValue = nullptr;
    TypeDescription* type = ::GetTypeDescription<Procedural_LookAt_Value>();
    // The first value of the look-at type wins. When a read or a move brought none, a fresh one is
    // added, so mpValue is set afterwards.
    for (int32_t i = 0; i < GetValueCount() && !mpValue; ++i) {
        AnimationValueInterfaceBase* value = GetValue(i);
        if (value->GetTypeDescription() == type)
            mpValue = static_cast<Procedural_LookAt_Value*>(value);
    }
    if (!mpValue) {
        mpValue = new Procedural_LookAt_Value();
        AddValue(mpValue);
    }
    mpValue->mpOwner = this;
}

const Symbol& Procedural_LookAt::NameSymbol(const String& name, String& cachedName, Symbol& cached,
                                            const char* suffix) const {
    // The Symbol is rebuilt when the name differs from the remembered one. The suffix takes no
    // part in that test, so a cache pair must be used with one suffix throughout.
    if (cached.IsEmpty() || !(cachedName == name)) {
        cachedName = name;
        String text = name;
        if (suffix)
            text += suffix;
        cached = Symbol(text.c_str());
    }
    return cached;
}

Symbol Procedural_LookAt::GetPrivateNodeName() const {
    return NameSymbol(mHostNode, mCachedPrivate, mPrivateSymbol, kPrivateNodeSuffix);
}

void Procedural_LookAt::BindKeys(PropertySet* set) {
    BindKeyCallback<Procedural_LookAt, const bool&>(*set, kUsePrivateNodeKey, this,
                                                    &Procedural_LookAt::SetUsePrivateNode);
    BindKeyCallback<Procedural_LookAt, const String&>(*set, kTargetAgentKey, this, &Procedural_LookAt::SetTargetAgent);
    BindKeyCallback<Procedural_LookAt, const String&>(*set, kTargetAgentNodeKey, this,
                                                      &Procedural_LookAt::SetTargetNode);
    BindKeyCallback<Procedural_LookAt, const Vector3&>(*set, kTargetOffsetKey, this,
                                                       &Procedural_LookAt::SetTargetOffset);
    BindKeyCallback<Procedural_LookAt, const String&>(*set, kHostAgentNodeKey, this, &Procedural_LookAt::SetHostNode);
    BindKeyCallback<Procedural_LookAt, const DCArray<Constraint>&>(*set, kConstraintsKey, this,
                                                                   &Procedural_LookAt::SetConstraints);
}

bool Procedural_LookAt::SetUpForChoreAgent(const ChoreSetUpContext& context) {
    if (mpValue)
        mpValue->mpOwner = this;
    PropertySet* set = context.mpResource ? &context.mpResource->mResourceProperties : nullptr;
    // A set-up with the same set keeps its bindings, which avoids duplicates; for another set the
    // old callbacks go first. The set belongs to the chore resource.
    if (set != mpPropertySet) {
        if (mpPropertySet)
            mpPropertySet->RemoveAllCallbacks(this);
        mpPropertySet = set;
        if (set)
            BindKeys(set);
    }
    Agent* agent = context.mpAgentInst ? context.mpAgentInst->GetAgent() : nullptr;
    Procedural_LookAt_InstanceData* data = HoldInstanceData(context.mpController);
    if (data)
        data->mpHostAgent = agent;
    // Fires the callbacks with the set's present values. This has to precede the next steps:
    // InsertPrivateNode needs mHostNode, and AddAnimatedValue should get a value whose name and
    // kind SetHostNode has settled.
    if (mpPropertySet)
        mpPropertySet->CallAllCallbacks(this);
    InsertPrivateNode(data);
    if (mpValue && context.mpAgentInst)
        context.mpAgentInst->AddAnimatedValue(context, mpValue);
    return true;
}

// ---- Key callbacks ---------------------------------------------------------------------------------

void Procedural_LookAt::SetUsePrivateNode(const bool& use) { mbUsePrivateNode = use; }

void Procedural_LookAt::SetTargetAgent(const String& name) { mTargetAgent = name; }

void Procedural_LookAt::SetTargetNode(const String& name) { mTargetNode = name; }

void Procedural_LookAt::SetTargetOffset(const Vector3& offset) { mTargetOffset = offset; }

// The value's name and kind follow the private-node switch as it stands now.
void Procedural_LookAt::SetHostNode(const String& name) {
    mHostNode = name;
    if (!mpValue)
        return;
    // With the switch on, the value drives a node transform under the private node's name; off, it
    // is a skeleton pose value that writes the one bone named in mBoneName.
    if (mbUsePrivateNode) {
        mpValue->mName = GetPrivateNodeName();
        mpValue->mBoneName = Symbol();
        mpValue->SetValueKind(eValueKindNodeTransform);
        mpValue->mFlags &= ~int32_t(kAnimValueHomogeneous);
    } else {
        mpValue->mName = Symbol("SkeletonPose");
        mpValue->mBoneName = Symbol(name.c_str());
        mpValue->SetValueKind(eValueKindSkeletonPose);
        mpValue->mFlags |= kAnimValueHomogeneous;
        // The cached index was found for the previous bone name; clearing the skeleton forces a
        // new lookup on the next pose.
        mpValue->mpCachedSkeleton = nullptr;
    }
}

void Procedural_LookAt::SetConstraints(const DCArray<Constraint>& constraints) {
    if (&constraints != &mConstraints)
        mConstraints = constraints;
}

// ---- Nodes -------------------------------------------------------------------------------------------

SklNodeData* Procedural_LookAt::FindHostNode(Procedural_LookAt_InstanceData* data) {
    Agent* host = data ? data->mpHostAgent.Get() : nullptr;
    SkeletonInstance* instance = SkeletonInstanceOf(host);
    if (!instance)
        return nullptr;
    if (!mbUsePrivateNode)
        return instance->FindNode(NameSymbol(mHostNode, mCachedHost, mHostSymbol, nullptr));
    SklNodeData* added = instance->GetAddedNode(GetPrivateNodeName(), true);
    // A private node without a child does not have the host bone below it, so the insertion is run
    // from here as well.
    if (added && !added->GetFirstChild())
        InsertPrivateNode(data);
    return added;
}

void Procedural_LookAt::InsertPrivateNode(Procedural_LookAt_InstanceData* data) {
    Agent* host = data ? data->mpHostAgent.Get() : nullptr;
    SkeletonInstance* instance = SkeletonInstanceOf(host);
    Skeleton* skeleton = instance ? instance->GetSkeleton() : nullptr;
    if (!skeleton || mHostNode.empty())
        return;
    const Symbol boneName(mHostNode.c_str());
    const int32_t entry = skeleton->FindEntryIndex(boneName);
    SklNodeData* bone = instance->FindNode(boneName);
    if (entry < 0 || entry >= skeleton->mEntries.GetSize() || !bone)
        return;
    SklNodeData* added = instance->GetAddedNode(GetPrivateNodeName(), true);
    if (!added)
        return;
    added->mNodeFlags &= ~int32_t(SklNodeData::eBlendFromReference);
    // A node that has a parent is already linked. Linking again would find the added node as the
    // bone's parent and attach it to itself.
    if (!added->GetParent()) {
        // Read before the bone moves, since attaching the bone changes its parent. The chain
        // parent, bone becomes parent, added, bone.
        Node* parent = bone->GetParent();
        bone->AttachTo(added, false);
        if (parent)
            added->AttachTo(parent, false);
        added->mResourceGroupMembership = skeleton->mEntries[entry].mResourceGroupMembership;
        instance->SortAddedNodes();
    }
    mBaseRotation = Quaternion();
}

// ---- Solving -------------------------------------------------------------------------------------

Vector3 Procedural_LookAt::TargetPoint(Agent* target) const {
    // The caller has to pass an agent that has a node. The offset is in the target's own space and
    // turns with it: (0, 0, 1) lies one unit along the target's z axis.
    Vector3 point = Apply(target->GetNode()->GetGlobalTransform(), mTargetOffset);
    if (mTargetNode.empty())
        return point;
    SkeletonInstance* instance = SkeletonInstanceOf(target);
    if (!instance)
        return point;
    const Symbol name(mTargetNode.c_str());
    SklNodeData* node = instance->GetAddedNode(name, false);
    if (!node)
        node = instance->FindNode(name);
    return node ? Apply(node->GetGlobalTransform(), mTargetOffset) : point;
}

void Procedural_LookAt::ConstrainAngles(const Vector3& d, float& horizontal, float& vertical) const {
    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    // A target straight above or below has no heading; NAN becomes 1 in the next step and thus 0
    // degrees.
    float c = flat > 0.0f ? d.z / flat : NAN;
    if (c > 1.0f || std::isnan(c))
        c = 1.0f;
    if (c < -1.0f)
        c = -1.0f;
    const float hdeg = Sign(d.x) * std::acos(c) * kDegreesPerRadian;
    const float length = Length(d);
    // A target at the node itself has no elevation. This NAN is carried on into vdeg, where
    // ConstrainAxis refuses it and vertical stays 0 before offsets.
    float sine = length > 0.0f ? d.y / length : NAN;
    if (!std::isnan(sine))
        sine = sine > 1.0f ? 1.0f : (sine < -1.0f ? -1.0f : sine);
    const float vdeg = std::asin(sine) * kDegreesPerRadian;

    horizontal = 0.0f;
    vertical = 0.0f;
    float bestH = kNoDistance, bestV = kNoDistance;
    const Constraint* chosen = nullptr;
    for (int32_t i = 0; i < mConstraints.GetSize(); ++i) {
        // A forced index restricts the search to one constraint. An index outside the list skips
        // them all, and both angles stay 0, as with an empty list.
        if (mForcedConstraint != kAnyConstraint && i != mForcedConstraint)
            continue;
        const Constraint& each = mConstraints[i];
        if (ConstrainAxis(hdeg, each.mMinLeftRight, each.mMaxLeftRight, horizontal, bestH))
            chosen = &each;
        if (ConstrainAxis(vdeg, each.mMinUp, each.mMaxUp, vertical, bestV))
            chosen = &each;
    }
    // chosen is the last constraint that improved either axis, and its offsets go on both. They
    // come after the limits and may pass them: 50 degrees held at 30 with an offset of 5 gives 35.
    if (chosen) {
        horizontal += chosen->mLeftRightFixedOffsset;
        vertical += chosen->mUpDownFixedOffsset;
    }
}

Transform Procedural_LookAt::Solve(Procedural_LookAt_InstanceData* data) {
    Agent* host = data ? data->mpHostAgent.Get() : nullptr;
    if (!host)
        return Transform();
    Node* hostNode = FindHostNode(data);
    Vector3 position;
    if (hostNode) {
        // The result carries the skeleton node's reference translation; without such a node the
        // agent's own node takes its place with its current local translation.
        position = static_cast<SklNodeData*>(hostNode)->mReferenceTranslation;
    } else {
        hostNode = host->GetNode();
        if (!hostNode)
            return Transform();
        position = hostNode->mLocalXform.mTrans;
    }
    Agent* target = nullptr;
    if (mTargetAgent == kCameraTargetName) {
        Scene* scene = Scene::GetFirstVisibleScene();
        Camera* camera = scene ? scene->GetCamera() : nullptr;
        target = camera ? camera->GetAgent() : nullptr;
    } else {
        target = Agent::FindAgent(NameSymbol(mTargetAgent, mCachedTarget, mTargetSymbol, nullptr));
    }
    if (!target || !target->GetNode())
        return Transform();
    const Vector3 point = TargetPoint(target);
    const Transform world = WorldWithLocalRotation(*hostNode, mBaseRotation);
    // The conjugate undoes the node's world rotation, which brings the direction into the frame
    // the constraints use: z ahead, x sideways, y up.
    const Vector3 direction = Vector3::Rotate(point - world.mTrans, Conjugate(world.mRot));
    float horizontal = 0.0f, vertical = 0.0f;
    ConstrainAngles(direction, horizontal, vertical);
    Quaternion rotation;
    // The angles return to radians here, 35 degrees becoming 0.611. vertical counts upward and
    // goes in negated.
    Quaternion::SetEuler(rotation, -vertical * kRadiansPerDegree, horizontal * kRadiansPerDegree, 0.0f);
    return Transform{rotation, position};
}

/*
 * Turns the Transform values that animations play on an agent into its node's local transform.
 * AddValue sorts the values into mixers, and an update samples them in a fixed order: relative
 * motion into the base, the absolute blend into the base, then the overlay over a copy. The base
 * and the last written result carry over between updates. Updates do nothing without a bound agent
 * that has a node, and a controller needs AddController besides AddValue, as that call hooks its
 * end.
 */
#include "walk/Mover.h"

#include "animation/AnimationMixer.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/FrameClock.h"
#include "meta/ContainerReflection.h"
#include "meta/MemberDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "walk/WalkAnimator.h"

namespace {

using EndCallback = MethodOptimizedImpl<Mover, void(PlaybackController*)>;

LinkedList<Mover, 0> sMovers;

const Symbol kAbsoluteNode("absoluteNode");
const Symbol kRelativeNode("relativeNode");
const Quaternion kIdentity;

bool SameRotation(const Quaternion& a, const Quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The limit is on the squared distance, so points closer than 0.0001 units match: 0.00005 apart
// gives 2.5e-9 and passes, 0.0002 gives 4e-8 and does not.
bool Near(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z < 1e-8f;
}

// Vector3::Rotate's arithmetic, in line: every mover runs it twice a frame.
inline Vector3 RotateInline(const Vector3& v, const Quaternion& q) {
    // Needs a unit quaternion. A quarter turn about y, q = (0, 0.7071, 0, 0.7071), on v = (0, 0,
    // 1) gives t = (1.4142, 0, 0), and the sum (0, 0, 1) + (1, 0, 0) + (0, 0, -1) is (1, 0, 0).
    const Vector3 axis{q.x, q.y, q.z};
    const Vector3 t = Cross(axis, v) * 2.0f;
    return v + t * q.w + Cross(axis, t);
}

// The layer's additive part on top of a transform: its translation turned by the rotation so far.
inline void ApplyAdditive(Transform& target, const Transform& additive) {
    // The translation comes first because it needs the rotation from before the additive turn is
    // multiplied in.
    target.mTrans = target.mTrans + RotateInline(additive.mTrans, target.mRot);
    target.mRot = target.mRot * additive.mRot;
}

// The layer's value at full weight; its contribution is read from the record.
inline void ComputeLayer(AnimationMixerBase& layer, ComputedValue<Transform>& out) {
    const float one = 1.0f;
    layer.ComputeValue(&out, nullptr, &one, 0.0f);
}

AnimationMixerBase* MakeLayer() { return CreateAnimationMixer(GetTypeDescription<Transform>()); }

} // namespace

LinkedList<Mover, 0>& Mover::GetList() { return sMovers; }

Mover::Mover() { sMovers.PushBack(this); }

// The list node starts fresh instead of being copied, so the copy has its own links when it joins
// the list.
Mover::Mover(const Mover& other)
    : ListNode<Mover, 0>(), mFlags(other.mFlags), mpAgent(other.mpAgent), mLastWritten(other.mLastWritten),
      mBase(other.mBase) {
    sMovers.PushBack(this);
}

Mover::~Mover() {
    // RemoveController erases the entry it is given, so begin() moves on until the set is empty.
    // This runs while the layers still exist, and it unhooks the end callbacks that point at this
    // mover.
    while (!mControllers.empty())
        RemoveController(mControllers.begin()->Get());
    mpAbsolute.Release();
    mpOverlay.Release();
    mpRelative.Release();
    sMovers.Remove(this);
}

Mover* Mover::GetForAgent(Agent* agent, bool create) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<Mover>(Symbol(), create) : nullptr;
}

void Mover::SetAgent(Agent* agent) {
    if (mpAgent.Get() == agent)
        return;
    mpAgent = agent;
    Node* node = agent ? agent->GetNode() : nullptr;
    const bool camera = node && node->GetObjData<Camera>(Symbol(), false);
    mFlags = camera ? (mFlags | eHasCamera) : (mFlags & ~uint32_t(eHasCamera));
    WalkAnimator* walkAnimator = node ? node->GetObjData<WalkAnimator>(Symbol(), false) : nullptr;
    if (walkAnimator && walkAnimator->GetForwardAnimation())
        mFlags |= eHasWalkAnimator;
}

void Mover::AddController(PlaybackController* controller) {
    if (!controller || mControllers.count(Ptr<PlaybackController>(controller)))
        return;
    controller->mEndCallbacks.Add(new EndCallback(this, &Mover::RemoveController));
    mControllers.insert(Ptr<PlaybackController>(controller));
}

void Mover::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    if (!value || value->GetValueDescription() != GetTypeDescription<Transform>())
        return;
    if (value->mName == kRelativeNode) {
        if (!mpRelative) {
            mpRelative = MakeLayer();
            if (mpRelative)
                mpRelative->mFlags |= kAnimValueSkipPausedRoots;
        }
        if (mpRelative)
            mpRelative->AddEntry(controller, value, GetAnimationMixerUnitWeights());
        return;
    }
    if (value->mName != kAbsoluteNode)
        return;
    if (!mpAbsolute)
        mpAbsolute = MakeLayer();
    if (!mpOverlay)
        mpOverlay = MakeLayer();
    Ptr<AnimationMixerBase>& layer = (value->mFlags & kAnimValueTransientTarget) ? mpOverlay : mpAbsolute;
    if (layer)
        layer->AddEntry(controller, value, GetAnimationMixerUnitWeights());
}

// The end callback; the set's count on the controller goes last.
void Mover::RemoveController(PlaybackController* controller) {
    // Keeps the controller alive past the erase and serves as its key. The pointer must not be
    // null, as it is dereferenced below.
    const Ptr<PlaybackController> held(controller);
    for (AnimationMixerBase* layer : {mpAbsolute.Get(), mpOverlay.Get(), mpRelative.Get()}) {
        if (layer)
            layer->RemoveValues(controller);
    }
    // Needed when the call does not come from the controller's end: the later end would otherwise
    // call into a mover that has let go of it, or is gone.
    controller->mEndCallbacks.RemoveForObject(this);
    mControllers.erase(held);
}

void Mover::UpdateAll(float step) {
    for (Mover* mover = sMovers.GetFirst(); mover; mover = sMovers.GetNext(mover))
        mover->Update(step);
}

void Mover::Update(float step) {
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    if ((mFlags & eDisabled) || !node)
        return;
    if (step != 0.0f) {
        Scene* scene = agent->GetScene();
        step *= FrameClock::GetTimeScale() * (scene ? scene->GetTimeScale() : 1.0f);
        if (step == 0.0f)
            return;
        if (mpRelative)
            ApplyRelative(step, node->mLocalXform.mRot);
    }
    ApplyLayers(node);
}

// The relative layer is a velocity in the agent's own axes: its translation (with the additive part
// turned by the layer's rotation) is turned by the node's rotation and integrated over the step.
void Mover::ApplyRelative(float step, const Quaternion& localRot) {
    if (!mpRelative)
        return;
    ComputedValue<Transform> layer;
    ComputeLayer(*mpRelative, layer);
    const float c = layer.mContribution;
    Quaternion rotation;
    // Slerping from identity scales the layer's turn by its weight: 90 degrees at 0.5 turns the
    // additive translation by 45. The turn itself does not enter the base.
    QuaternionSlerp(kIdentity, layer.mValue.mRot, rotation, c);
    const Vector3 velocity = layer.mValue.mTrans * c + Vector3::Rotate(layer.mAdditiveValue.mTrans, rotation);
    mBase.mTrans = mBase.mTrans + Vector3::Rotate(velocity, localRot) * step;
}

void Mover::ApplyLayers(Node* node) {
    const Transform& local = node->mLocalXform;
    if (!SameRotation(local.mRot, mLastWritten.mRot) || !Near(local.mTrans, mLastWritten.mTrans))
        mBase = local; // moved by someone else: start from there

    if (mpAbsolute) {
        ComputedValue<Transform> layer;
        ComputeLayer(*mpAbsolute, layer);
        const float c = layer.mContribution;
        // The base persists, so a partial weight closes in over several updates: from 0 toward 10
        // at 0.5 it goes to 5, then 7.5.
        mBase.mTrans = mBase.mTrans + (layer.mValue.mTrans - mBase.mTrans) * c;
        const Quaternion from = mBase.mRot;
        QuaternionSlerp(from, layer.mValue.mRot, mBase.mRot, c);
        ApplyAdditive(mBase, layer.mAdditiveValue);
    }
    // A copy keeps the overlay out of the base: base 10 under an overlay of 20 at weight 0.5
    // writes 15, and the base is still 10 once the overlay is gone.
    Transform result = mBase;
    if (mpOverlay) {
        ComputedValue<Transform> layer;
        ComputeLayer(*mpOverlay, layer);
        result.mTrans = result.mTrans + (layer.mValue.mTrans - result.mTrans) * layer.mContribution;
        const Quaternion from = result.mRot;
        QuaternionSlerp(from, layer.mValue.mRot, result.mRot, layer.mRotationContribution);
        ApplyAdditive(result, layer.mAdditiveValue);
    }
    if (!SameRotation(local.mRot, result.mRot) || !Near(local.mTrans, result.mTrans)) {
        node->mLocalXform = result;
        node->Invalidate();
    }
    // Stored even when the node was not written, so tiny steps add up in the base instead of being
    // lost: at 0.00004 per update the node is written on the third, at 0.00012.
    mLastWritten = result;
}

TypeDescription* TypeDescriptionGetter<Mover>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Mover> builder(sDescription);
    static MemberDescription sAgent;
    builder.AddMember<Ptr<PtrBase>>(sAgent, "mpAgent", QV_META_OFFSETOF(Mover, mpAgent), kMemberNotSerialized);
    return builder.Get();
}

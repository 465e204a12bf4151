/*
 * Evaluates a wrapped transform value, then moves the result by the additive transform of a second
 * track sampled at the parent controller's driving time. Init or the copy constructor binds the
 * borrowed values and, through Register, puts an end handler on the controller; ComputeValue reads
 * them until OnControllerEnd or the destructor clears them. Register and Unregister must stay
 * paired, because the handler is bound to this object's address.
 */
#include "animation/BlockingValue.h"

#include "animation/AnimationMixer.h"
#include "animation/AnimationValueReflection.h"
#include "animation/PlaybackController.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/Transform.h"
#include "meta/ComputedValue.h"
#include "meta/IntrinsicTypes.h"

using BlockingEndHandler = MethodOptimizedImpl<BlockingValue, void(PlaybackController*)>;

BlockingValue::BlockingValue(const BlockingValue& other)
    : AnimationValueInterfaceBase(other), mpValue(other.mpValue), mpBlockingTrack(other.mpBlockingTrack),
      mpParentController(other.mpParentController) {
    Register(other.mpController.Get());
}

BlockingValue::~BlockingValue() {
    // The handler goes first: a controller that outlives this object would otherwise call a method
    // on a destroyed object when it ends.
    Unregister();
    mpParentController = nullptr;
    mpValue = nullptr;
    mpBlockingTrack = nullptr;
}

void BlockingValue::Register(PlaybackController* controller) {
    mpController = controller;
    if (controller)
        controller->mEndCallbacks.Add(new BlockingEndHandler(this, &BlockingValue::OnControllerEnd));
}

void BlockingValue::Unregister() {
    if (!mpController)
        return;
    // No pointer to the added handler is kept, so a temporary one bound to the same object and
    // method identifies it for removal.
    const BlockingEndHandler handler(this, &BlockingValue::OnControllerEnd);
    mpController->mEndCallbacks.Remove(&handler);
    mpController = nullptr; // may free the controller: nothing of it is used after this
}

void BlockingValue::Init(AnimationValueInterfaceBase* value, AnimationValueInterfaceBase* blockingTrack,
                         PlaybackController* controller) {
    // A second Init must leave no handler behind on the controller bound before.
    Unregister();
    mpValue = value;
    mpBlockingTrack = blockingTrack;
    mpParentController = controller ? controller->GetParent() : nullptr;
    Register(controller);
    if (value) {
        mName = value->mName;
        mFlags |= value->mFlags & ~int32_t(kAnimValueHolderOwned | kAnimValueNeedsResort);
    }
}

void BlockingValue::OnControllerEnd(PlaybackController*) {
    mpValue = nullptr;
    mpBlockingTrack = nullptr;
    mpParentController = nullptr;
    Unregister();
}

TypeDescription* BlockingValue::GetValueDescription() { return ::GetTypeDescription<Transform>(); }

TypeDescription* BlockingValue::GetTypeDescription() { return ::GetTypeDescription<BlockingValue>(); }

void BlockingValue::ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) {
    if (!mpValue)
        return;
    auto& out = *static_cast<ComputedValue<Transform>*>(result);
    mpValue->ComputeValue(result, controller, contribution, time);
    // Returning here keeps the wrapped value's result as it stands, since the call above has
    // already written it.
    if (!mpBlockingTrack || (mpBlockingTrack->mFlags & kAnimValueEmpty) || mpBlockingTrack->IsEmpty() ||
        !mpParentController)
        return;
    ComputedValue<Transform> placement;
    // The additive part starts as the identity, so a blocking track that writes no additive result
    // leaves the output unmoved.
    placement.mValue = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    placement.mAdditiveValue = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    placement.mContribution = 0.0f;
    placement.mRotationContribution = 0.0f;
    placement.mMixScale = 1.0f;
    mpBlockingTrack->ComputeValue(&placement, mpParentController.Get(), GetAnimationMixerUnitWeights(),
                                  mpParentController->mDrivingTime);
    const Transform& a = placement.mAdditiveValue;
    // With a half turn about z and an additive translation of (5, 0, 0), an output translation of
    // (1, 0, 0) turns to (-1, 0, 0) and ends at (4, 0, 0).
    out.mValue.mTrans = Vector3::Rotate(out.mValue.mTrans, a.mRot) + a.mTrans;
    out.mValue.mRot = a.mRot * out.mValue.mRot;
}

TypeDescription* TypeDescriptionGetter<BlockingValue>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<BlockingValue> builder(sDescription);
    builder.SetFunctions(&kAnimationValueFunctionTable<BlockingValue, &CastAnimationValueToConcrete>);
    static MemberDescription sBase;
    builder.AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    return builder.Get();
}

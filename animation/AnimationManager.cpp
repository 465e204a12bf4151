#include "animation/AnimationManager.h"

#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescriptionBuilder.h"

namespace {

LinkedList<AnimationManager, 0> sManagers;

Transform Compose(const AnimatedValueOutput<Transform>& out) {
    const Transform& base = out.mValue;
    const Transform& add = out.mAdditiveValue;
    return {base.mRot * add.mRot, base.mTrans + Vector3::Rotate(add.mTrans, base.mRot)};
}

} // namespace

LinkedList<AnimationManager, 0>& AnimationManager::GetList() { return sManagers; }

AnimationManager::AnimationManager() { sManagers.PushBack(this); }

AnimationManager::~AnimationManager() {
    sManagers.Remove(this);
    while (!mBindings.empty())
        RemoveAnimation(mBindings.back().mpAnimation.Get());
}

void AnimationManager::ApplyAnimation(PlaybackController* controller, Animation* animation, uint32_t kindMask) {
    if (!controller || !animation)
        return;
    for (Binding& binding : mBindings) {
        if (binding.mpController == controller && binding.mpAnimation.Get() == animation) {
            binding.mKindMask = kindMask;
            return;
        }
    }
    ++controller->mRefCount;
    mBindings.push_back(Binding{controller, animation, kindMask});
}

void AnimationManager::RemoveAnimation(Animation* animation) {
    for (size_t i = mBindings.size(); i-- > 0;) {
        if (mBindings[i].mpAnimation.Get() != animation)
            continue;
        // The controller goes by the frame's purge once nobody else holds it.
        --mBindings[i].mpController->mRefCount;
        mBindings.erase(mBindings.begin() + ptrdiff_t(i));
    }
}

void AnimationManager::Update(int32_t flags) {
    if (flags == 0)
        return;
    // A key written here may run callbacks that unbind: each binding is copied (and so held) first.
    for (size_t i = 0; i < mBindings.size(); ++i) {
        const Binding binding = mBindings[i];
        if (binding.mpController->IsActiveInHierarchy())
            ApplyBinding(binding);
    }
}

void AnimationManager::ApplyBinding(const Binding& binding) {
    PlaybackController* controller = binding.mpController;
    Animation* animation = binding.mpAnimation.Get();
    const float weight = controller->GetEffectiveContribution();
    const float time = controller->GetDrivingTime();
    for (int32_t i = 0; i < animation->GetValueCount(); ++i) {
        AnimationValueInterfaceBase* value = animation->GetValue(i);
        const int32_t kind = value->GetValueKind();
        if (kind <= 0 || kind >= 32 || !(binding.mKindMask & (1u << kind)))
            continue;
        if (kind == eValueKindMoverTransform &&
            value->GetValueDescription() == GetTypeDescription<Transform>() && mSink.mpSetWorldTransform) {
            AnimatedValueOutput<Transform> out;
            value->ComputeValue(&out, controller, &weight, time);
            if (out.mContribution <= 0.0f)
                continue;
            Transform world = Compose(out);
            if (out.mContribution < 1.0f && mSink.mpGetWorldTransform) {
                const Transform from = mSink.mpGetWorldTransform(mSink.mpContext);
                Quaternion rot;
                Quaternion::Slerp(rot, from.mRot, world.mRot, out.mContribution);
                world = {Normalized(rot), from.mTrans + (world.mTrans - from.mTrans) * out.mContribution};
            }
            mSink.mpSetWorldTransform(mSink.mpContext, world);
        } else if (kind == eValueKindProperty &&
                   value->GetValueDescription() == GetTypeDescription<float>() && mSink.mpGetProperties) {
            AnimatedValueOutput<float> out;
            value->ComputeValue(&out, controller, &weight, time);
            PropertySet* props = mSink.mpGetProperties(mSink.mpContext);
            if (!props || (out.mContribution <= 0.0f && out.mAdditiveValue == 0.0f))
                continue;
            float current = 0.0f;
            props->GetKeyValue(value->mName, current, true);
            const float mixed = out.mAdditiveValue + current + (out.mValue - current) * out.mContribution;
            if (mixed != current)
                props->SetKeyValue(value->mName, mixed);
        }
    }
}

void AnimationManager::UpdateAll(int32_t flags) {
    for (AnimationManager* m = sManagers.GetFirst(); m; m = sManagers.GetNext(m))
        m->Update(flags);
}

TypeDescription* TypeDescriptionGetter<AnimationManager>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<AnimationManager> builder(sDescription);
    return builder.Get();
}

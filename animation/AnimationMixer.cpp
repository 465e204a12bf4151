#include "animation/AnimationMixer.h"

#include "animation/PlaybackController.h"
#include "core/String.h"
#include "core/Vector3.h"
#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"

AnimationMixerBase::~AnimationMixerBase() {
    for (const Entry& entry : mEntries) {
        if (entry.mpController)
            --entry.mpController->mRefCount;
    }
}

bool AnimationMixerBase::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    if (!value)
        return false;
    for (const Entry& entry : mEntries) {
        if (entry.mpController == controller && entry.mpValue == value)
            return true;
    }
    mEntries.push_back(Entry{controller, value});
    if (controller)
        ++controller->mRefCount;
    return true;
}

void AnimationMixerBase::RemoveValues(PlaybackController* controller) {
    for (size_t i = 0; i < mEntries.size();) {
        if (mEntries[i].mpController != controller) {
            ++i;
            continue;
        }
        mEntries.erase(mEntries.begin() + std::ptrdiff_t(i));
        if (controller)
            --controller->mRefCount;
    }
}

void AnimationMixerBase::GetTimeAndWeight(const PlaybackController* controller, float& time, float& weight) {
    time = controller ? controller->GetDrivingTime() : 0.0f;
    weight = controller ? controller->GetEffectiveContribution() : 1.0f;
}

AnimationMixerBase* CreateAnimationMixer(TypeDescription* valueType) {
    if (!valueType)
        return nullptr;
    if (valueType == GetTypeDescription<float>())
        return new AnimationMixer<float>();
    if (valueType == GetTypeDescription<bool>())
        return new AnimationMixer<bool>();
    if (valueType == GetTypeDescription<String>())
        return new AnimationMixer<String>();
    if (valueType == GetTypeDescription<Vector3>())
        return new AnimationMixer<Vector3>();
    return nullptr;
}

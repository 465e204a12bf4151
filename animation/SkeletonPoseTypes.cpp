/*
 * Makes the pose value classes known to the type system in two steps. The first hands over getter
 * addresses without calling them; the second calls the getters and passes four of the descriptions
 * on as classes that animations can store.
 */
#include "animation/SkeletonPoseTypes.h"

#include "animation/Animation.h"
#include "animation/CompressedSkeletonPoseKeys.h"
#include "animation/ConstantValues.h"
#include "animation/SkeletonPose.h"
#include "animation/SkeletonPoseValue.h"
#include "meta/RegisteredTypes.h"

void InstallSkeletonPoseTypes() {
    SetExternalTypeGetter("CompressedSkeletonPoseKeys", &TypeDescriptionGetter<CompressedSkeletonPoseKeys>::Get);
    SetExternalTypeGetter("SingleQuaternionValue", &TypeDescriptionGetter<SingleQuaternionValue>::Get);
    SetExternalTypeGetter("SingleVector3Value", &TypeDescriptionGetter<SingleVector3Value>::Get);
    SetExternalTypeGetter("SkeletonPoseValue", &TypeDescriptionGetter<SkeletonPoseValue>::Get);
}

void RegisterSkeletonPoseTypes() {
    // These two are described but not registered for storage: the compound's description is marked
    // as not serialized.
    GetTypeDescription<SkeletonPose>();
    GetTypeDescription<SkeletonPoseCompoundValue>();
    Animation::RegisterStoredValueClass(GetTypeDescription<SkeletonPoseValue>());
    Animation::RegisterStoredValueClass(GetTypeDescription<CompressedSkeletonPoseKeys>());
    Animation::RegisterStoredValueClass(GetTypeDescription<SingleQuaternionValue>());
    Animation::RegisterStoredValueClass(GetTypeDescription<SingleVector3Value>());
    InstallSkeletonPoseMixerOperation();
}

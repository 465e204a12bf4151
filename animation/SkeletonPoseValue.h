#pragma once
// Values that pose a whole skeleton (value type SkeletonPose, kind 8):
// - SkeletonPoseValue: keyed whole poses, one transform and one tangent mode per bone and sample;
//   read from animation files through its description (load fails unless every sample holds
//   exactly one transform and one mode per bone).
// - SkeletonPoseCompoundValue: single-bone Transform values of one animation and controller,
//   bundled so that the pose mixer treats them as one entry. Owns the values flagged
//   kAnimValueHolderOwned; others stay with their owners.
// Both resolve bone names against the pose's skeleton on first use and again whenever the pose
// belongs to another skeleton. Bones the skeleton lacks are skipped.
#include "animation/AnimationValueInterface.h"
#include "animation/SkeletonPose.h"
#include "core/DCArray.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

class Skeleton;

class SkeletonPoseValue : public AnimationValueInterfaceBase {
public:
    struct BoneEntry {
        Symbol mName;
        uint32_t mFlags = 0;
        int32_t mBoneIndex = -1; // in the resolved skeleton; not stored
    };
    struct Sample {
        float mTime = 0.0f;
        float mRecipTimeToNextSample = 0.0f; // as stored; never derived from the times
        DCArray<Transform> mValues;          // one per bone entry
        DCArray<int> mTangents;              // one tangent mode per bone entry
    };

    SkeletonPoseValue() = default;
    SkeletonPoseValue(const SkeletonPoseValue&) = default;
    SkeletonPoseValue& operator=(const SkeletonPoseValue&) = default;
    ~SkeletonPoseValue() override = default;

    TypeDescription* GetValueDescription() override { return ::GetTypeDescription<SkeletonPose>(); }
    // Bone names whose entry lacks 0x200.
    void CollectNames(Set<Symbol>* names) override;
    // The description's reading; false also when a sample's arrays do not match the bone count.
    bool Serialize(AnimationLoadContext* context) override;
    // result: SkeletonPose*; contribution: per pose bone.
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    // Every sample has one transform and one mode per bone.
    bool HasMatchingSamples() const;
    bool Matches(const Sample& sample) const {
        return sample.mValues.GetSize() == mBones.GetSize() && sample.mTangents.GetSize() == mBones.GetSize();
    }
    // The pose of the bones at a time (entry order), before writing; out holds mBones.GetSize().
    void Evaluate(float time, Transform* out) const;
    // Looks the bone names up again when skeleton differs from the resolved one.
    void ResolveBones(Skeleton* skeleton);

    DCArray<BoneEntry> mBones;
    DCArray<Sample> mSamples;
    Skeleton* mpResolvedSkeleton = nullptr;
};

class SkeletonPoseCompoundValue : public AnimationValueInterfaceBase {
public:
    struct Entry {
        AnimationValueInterfaceBase* mpValue = nullptr; // kind 3, value type Transform
        float mWeight = 1.0f;
        int32_t mBoneIndex = -1;
        bool mbOwned = false; // the value had kAnimValueHolderOwned when added: deleted with the compound
    };

    SkeletonPoseCompoundValue() = default;
    // Copies both arrays (the values are shared, not duplicated) and the resolved skeleton; the copy
    // owns none of the values.
    SkeletonPoseCompoundValue(const SkeletonPoseCompoundValue& other);
    SkeletonPoseCompoundValue& operator=(const SkeletonPoseCompoundValue&) = delete;
    // Deletes the values that had kAnimValueHolderOwned when added; others may go first.
    ~SkeletonPoseCompoundValue() override;

    TypeDescription* GetValueDescription() override { return ::GetTypeDescription<SkeletonPose>(); }
    void CollectNames(Set<Symbol>* names) override;
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    // False (refused) for a value without 0x200, or when the compound is not homogeneous (one
    // console line). True without storing for a weight of 1e-5 or less or a name already held.
    // Otherwise the value joins the additive or absolute entries.
    bool AddValue(AnimationValueInterfaceBase* value, float weight);
    using AnimationValueInterfaceBase::AddValue;
    void ResolveBones(Skeleton* skeleton);
    int32_t GetEntryCount() const { return mAbsolute.GetSize() + mAdditive.GetSize(); }

    DCArray<Entry> mAbsolute;
    DCArray<Entry> mAdditive;
    Skeleton* mpResolvedSkeleton = nullptr;

private:
    bool mbOwnsValues = true;
};

QV_TYPE_NAME(SkeletonPoseValue, "SkeletonPoseValue");
QV_TYPE_NAME(SkeletonPoseValue::BoneEntry, "SkeletonPoseValue::BoneEntry");
QV_TYPE_NAME(SkeletonPoseValue::Sample, "SkeletonPoseValue::Sample");
QV_TYPE_NAME(SkeletonPoseCompoundValue, "SkeletonPoseCompoundValue");
QV_DECLARE_TYPE_DESCRIPTION(SkeletonPoseValue);
QV_DECLARE_TYPE_DESCRIPTION(SkeletonPoseValue::BoneEntry);
QV_DECLARE_TYPE_DESCRIPTION(SkeletonPoseValue::Sample);
QV_DECLARE_TYPE_DESCRIPTION(SkeletonPoseCompoundValue);

// The slerp of the pose code: Quaternion::Slerp from the identity to q by c.
Quaternion SlerpFromIdentity(const Quaternion& q, float c);

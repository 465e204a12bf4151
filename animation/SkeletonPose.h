#pragma once
// A skeleton's pose as one record, and the mixer that blends whole poses.
//
// SkeletonPose is a structure of arrays, four bones per block: block b / 4, lane b % 4 holds bone b.
// Each block has 7 rows of 4 floats (translation x, y, z, rotation x, y, z, w). Per-bone arrays
// (weights, contributions, additive pass) have mBoneCount floats. The record does not own its
// buffers: its owner gives it one (Attach) or takes one from the frame temporary allocator
// (AttachTemporary) and gives that back by restoring the allocator's mark.
//
// mCoverage: 0 no bone set, 1 every bone at full contribution, 2 some. mAdditivePassState: 1 all of
// mpAdditivePass is 1, 2 partial, 0 nothing passes.
//
// AnimationMixer<SkeletonPose> computes into a SkeletonPose (the result pointer) with a per-bone
// contribution array (the contribution pointer, mBoneCount floats; null reads as all 1). Values
// that feed it (SkeletonPoseValue, SkeletonPoseCompoundValue, CompressedSkeletonPoseKeys) follow
// the same call. Main thread only.
#include "animation/AnimationMixer.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "meta/TypeName.h"

#include <cstddef>
#include <cstdint>

class Skeleton;
class SkeletonPoseCompoundValue;

// Four bones: rows 0-2 translation x, y, z; rows 3-6 rotation x, y, z, w; one lane per bone.
struct alignas(16) SkeletonPoseBlock {
    enum Row : int32_t { eTx = 0, eTy = 1, eTz = 2, eQx = 3, eQy = 4, eQz = 5, eQw = 6, eRowCount = 7 };
    float mRows[eRowCount][4];

    Transform Get(int32_t lane) const {
        return {{mRows[eQx][lane], mRows[eQy][lane], mRows[eQz][lane], mRows[eQw][lane]},
                {mRows[eTx][lane], mRows[eTy][lane], mRows[eTz][lane]}};
    }
    void Set(int32_t lane, const Transform& value) {
        mRows[eTx][lane] = value.mTrans.x;
        mRows[eTy][lane] = value.mTrans.y;
        mRows[eTz][lane] = value.mTrans.z;
        mRows[eQx][lane] = value.mRot.x;
        mRows[eQy][lane] = value.mRot.y;
        mRows[eQz][lane] = value.mRot.z;
        mRows[eQw][lane] = value.mRot.w;
    }
    // Every lane: zero translation, identity rotation.
    void SetIdentity();
};
static_assert(sizeof(SkeletonPoseBlock) == 112, "seven rows of four floats");

class SkeletonPose {
public:
    // The most bones a pose holds (the shared weight table's length).
    static constexpr int32_t kMaxBones = kAnimationMixerUnitWeightCount;

    // The bone count raised to a multiple of 4.
    static int32_t RoundBoneCount(int32_t boneCount) { return (boneCount + 3) & ~3; }
    // Bytes a pose of that many bones needs (absolute blocks, contributions; with the additive part
    // also additive blocks and pass), every part 32-byte aligned.
    static size_t GetBufferSize(int32_t boneCount, bool withAdditive);

    // Lays the pose over buffer (32-byte aligned, GetBufferSize bytes) for the skeleton's entry
    // count and resets it (unless told not to: the caller then writes every part it reads). False
    // (pose left empty) for a null buffer or more than kMaxBones bones. A null skeleton gives a pose
    // of 0 bones.
    bool Attach(Skeleton* skeleton, void* buffer, bool withAdditive, bool reset = true);
    // Attach over a piece of the frame temporary allocator; false when it has no room. The caller
    // keeps the allocator's mark from before and restores it when done with the pose.
    bool AttachTemporary(Skeleton* skeleton, bool withAdditive);
    // Absolute pose identity, contributions 0, additive identity, pass 1, coverage 0, pass state 1,
    // weights the shared table of 1.0.
    void Reset();
    // Forgets the buffers: 0 bones.
    void Clear();

    int32_t GetBlockCount() const { return mBoneCount >> 2; }
    bool HasAdditive() const { return mpAdditive != nullptr; }

    // Bone b of the absolute or additive pose; b within [0, mBoneCount) (not checked).
    Transform GetBone(int32_t bone) const { return mpAbsolute[bone >> 2].Get(bone & 3); }
    void SetBone(int32_t bone, const Transform& value) { mpAbsolute[bone >> 2].Set(bone & 3, value); }
    Transform GetAdditiveBone(int32_t bone) const { return mpAdditive[bone >> 2].Get(bone & 3); }
    void SetAdditiveBone(int32_t bone, const Transform& value) { mpAdditive[bone >> 2].Set(bone & 3, value); }

    // mCoverage from a sum of written contributions: 1 when it reaches mBoneCount - 1e-6, 2 when it
    // is above 1e-6, else unchanged.
    void UpdateCoverage(float contributionSum);

    SkeletonPoseBlock* mpAbsolute = nullptr;
    SkeletonPoseBlock* mpAdditive = nullptr;
    const float* mpBoneWeights = nullptr;
    float* mpContribution = nullptr;
    float* mpAdditivePass = nullptr;
    int32_t mBoneCount = 0;
    int32_t mCoverage = 0;
    int32_t mAdditivePassState = 1;
    Skeleton* mpSkeleton = nullptr;
};

QV_TYPE_NAME(SkeletonPose, "SkeletonPose");
QV_DECLARE_TYPE_DESCRIPTION(SkeletonPose);

// The pose mixer: entries blended by priority layers (highest first), additive layers at or above
// the lowest additive priority, four bones at a time. A single-bone Transform value added to it
// joins a compound of its controller (made on demand, owned by its entry).
template <>
class AnimationMixer<SkeletonPose> final : public AnimationMixerBase {
public:
    AnimationMixer() = default;
    AnimationMixer(const AnimationMixer&) = default;
    ~AnimationMixer() override = default;

    TypeDescription* GetValueDescription() override { return ::GetTypeDescription<SkeletonPose>(); }
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }
    void CollectNames(Set<Symbol>* names) override;
    // A Transform value goes into this controller's compound of the same additive flag (weight: one
    // float, null reads as 1); any other value becomes an entry whose weight is a per-bone table of
    // at least the pose's bone count (null: all 1).
    void AddValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase>* value,
                  const float* weight) override;
    // result: SkeletonPose*; contribution: per-bone array of mBoneCount floats (null: all 1).
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;

    // The compound of the controller with that additive flag, or null.
    SkeletonPoseCompoundValue* FindCompound(PlaybackController* controller, bool additive);

protected:
    float ReadContribution(const void* result) const override;

private:
    void ComputeLayers(SkeletonPose& out, const float* contribution, int32_t count);
};

using SkeletonPoseMixer = AnimationMixer<SkeletonPose>;

// Installs eMetaOpCreateAnimMixer on SkeletonPose's description.
void InstallSkeletonPoseMixerOperation();

/*
 * Blends skeleton poses in structure-of-arrays form, four bones to a block, inside one buffer that
 * the caller supplies or the temporary allocator provides. Attach carves that buffer into arrays,
 * so its size must come from GetBufferSize with the same bone count and additive choice. Blending
 * starts from the state Reset writes, and UpdateCoverage then condenses the summed contributions
 * into the state that the mixer's ReadContribution reports. On the mixer side, single-bone
 * transform values are gathered into one compound per controller and additive mode, while
 * whole-pose values become entries directly.
 */
#include "animation/SkeletonPose.h"

#include "animation/AnimationValueReflection.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonPoseValue.h"
#include "core/FastTempAllocator.h"
#include "meta/TypeDescriptionBuilder.h"

#include <cstring>

// ---- Blocks ---------------------------------------------------------------------------------------

void SkeletonPoseBlock::SetIdentity() {
    // The second index is the bone's lane within the block. Only the quaternion's w row is one, so
    // each lane holds the identity rotation and zeros elsewhere.
    for (int32_t r = 0; r < eRowCount; ++r)
        for (int32_t l = 0; l < 4; ++l)
            mRows[r][l] = r == eQw ? 1.0f : 0.0f;
}

// ---- Pose -----------------------------------------------------------------------------------------

namespace {

// Rounds up to a multiple of 32: 40 becomes 64, and 64 stays 64.
size_t Align32(size_t n) { return (n + 31) & ~size_t(31); }

} // namespace

size_t SkeletonPose::GetBufferSize(int32_t boneCount, bool withAdditive) {
    // A negative count is treated as an empty skeleton.
    const size_t bones = size_t(RoundBoneCount(boneCount < 0 ? 0 : boneCount));
    const size_t blocks = Align32(bones / 4 * sizeof(SkeletonPoseBlock));
    // Padded so that the array behind it starts on a 32-byte boundary again: 20 floats take 80
    // bytes and reserve 96.
    const size_t floats = Align32(bones * sizeof(float));
    return withAdditive ? 2 * (blocks + floats) : blocks + floats;
}

bool SkeletonPose::Attach(Skeleton* skeleton, void* buffer, bool withAdditive, bool reset) {
    // Clearing first means a refused attach leaves an empty pose, not the previous buffer's
    // pointers.
    Clear();
    const int32_t count = skeleton ? skeleton->GetEntryCount() : 0;
    if (!buffer || count > kMaxBones)
        return false;
    const int32_t bones = RoundBoneCount(count);
    const size_t blocks = Align32(size_t(bones) / 4 * sizeof(SkeletonPoseBlock));
    const size_t floats = Align32(size_t(bones) * sizeof(float));
    char* at = static_cast<char*>(buffer);
    // Order in the buffer: absolute blocks, contributions, then with additive the additive blocks
    // and their pass weights. The offsets must stay in step with GetBufferSize.
    mpAbsolute = reinterpret_cast<SkeletonPoseBlock*>(at);
    mpContribution = reinterpret_cast<float*>(at + blocks);
    if (withAdditive) {
        mpAdditive = reinterpret_cast<SkeletonPoseBlock*>(at + blocks + floats);
        mpAdditivePass = reinterpret_cast<float*>(at + 2 * blocks + floats);
    }
    mBoneCount = bones;
    mpSkeleton = skeleton;
    mpBoneWeights = GetAnimationMixerUnitWeights();
    // Without a reset, whatever the buffer already holds is kept.
    if (reset)
        Reset();
    return true;
}

bool SkeletonPose::AttachTemporary(Skeleton* skeleton, bool withAdditive) {
    const int32_t count = skeleton ? skeleton->GetEntryCount() : 0;
    // Tested before allocating, so an oversized skeleton takes no temporary memory.
    if (count > kMaxBones) {
        Clear();
        return false;
    }
    void* buffer = FastTempAllocator::Alloc(int32_t(GetBufferSize(count, withAdditive)), 32);
    return Attach(skeleton, buffer, withAdditive);
}

void SkeletonPose::Reset() {
    static const SkeletonPoseBlock kIdentity = [] {
        SkeletonPoseBlock block;
        block.SetIdentity();
        return block;
    }();
    const int32_t blocks = GetBlockCount();
    for (int32_t b = 0; b < blocks; ++b)
        mpAbsolute[b] = kIdentity;
    // Zero contribution marks every bone as not yet blended, although its block already reads as
    // identity.
    std::memset(mpContribution, 0, size_t(mBoneCount) * sizeof(float));
    if (mpAdditive) {
        for (int32_t b = 0; b < blocks; ++b)
            mpAdditive[b] = kIdentity;
        // The additive pass weight starts at one, not zero, matching the pass state set below.
        for (int32_t i = 0; i < mBoneCount; ++i)
            mpAdditivePass[i] = 1.0f;
    }
    mpBoneWeights = GetAnimationMixerUnitWeights();
    mCoverage = 0;
    mAdditivePassState = 1;
}

void SkeletonPose::Clear() { *this = SkeletonPose(); }

// Compares against the rounded bone count, so padding lanes count too. With 8 bones a sum of 8
// gives 1 (full) and a sum of 3 gives 2 (partial); a sum near zero leaves the earlier state alone.
void SkeletonPose::UpdateCoverage(float contributionSum) {
    if (contributionSum >= float(mBoneCount) - 1e-6f)
        mCoverage = 1;
    else if (contributionSum > 1e-6f)
        mCoverage = 2;
}

TypeDescription* TypeDescriptionGetter<SkeletonPose>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SkeletonPose> builder(sDescription, kTypeNotSerialized);
    return builder.Get();
}

// ---- The mixer: entries ---------------------------------------------------------------------------

template <>
struct TypeName<AnimationMixer<SkeletonPose>> {
    static const char* Get() { return "AnimationMixer<SkeletonPose>"; }
};

TypeDescription* AnimationMixer<SkeletonPose>::GetTypeDescription() {
    using Mixer = AnimationMixer<SkeletonPose>;
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Mixer> builder(sDescription, kTypeNotSerialized);
    builder.SetFunctions(&kAnimationValueFunctionTable<Mixer, &CastAnimationValueToConcrete>);
    static MemberDescription sBase;
    builder.template AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    return builder.Get();
}

void AnimationMixer<SkeletonPose>::CollectNames(Set<Symbol>* names) {
    // Inactive entries are walked as well, so a value's names are reported even while it is not
    // contributing.
    for (const LinkedList<AnimationMixerValueInfo, 0>* list : {&GetActiveEntries(), &GetInactiveEntries()})
        for (AnimationMixerValueInfo* entry = list->GetFirst(); entry; entry = list->GetNext(entry))
            if (entry->mpValue)
                entry->mpValue->CollectNames(names);
}

SkeletonPoseCompoundValue* AnimationMixer<SkeletonPose>::FindCompound(PlaybackController* controller, bool additive) {
    for (const LinkedList<AnimationMixerValueInfo, 0>* list : {&GetActiveEntries(), &GetInactiveEntries()}) {
        for (AnimationMixerValueInfo* entry = list->GetFirst(); entry; entry = list->GetNext(entry)) {
            if (entry->mpController != controller || !entry->mpValue)
                continue;
            auto* compound = dynamic_cast<SkeletonPoseCompoundValue*>(entry->mpValue);
            // Additive and absolute values of one controller never share a compound, since the
            // flag applies to the compound as a whole.
            if (compound && ((compound->mFlags & kAnimValueAdditive) != 0) == additive)
                return compound;
        }
    }
    return nullptr;
}

void AnimationMixer<SkeletonPose>::AddValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase>* slot,
                                            const float* weight) {
    AnimationValueInterfaceBase* value = slot ? slot->Get() : nullptr;
    if (!value)
        return;
    // Anything but a single transform is listed as its own entry and keeps the weight pointer.
    if (value->GetValueDescription() != ::GetTypeDescription<Transform>()) {
        AddEntry(controller, value, weight);
        return;
    }
    const bool additive = (value->mFlags & kAnimValueAdditive) != 0;
    // Read once here: the compound receives the number, not the pointer.
    const float w = weight ? *weight : 1.0f;
    if (SkeletonPoseCompoundValue* compound = FindCompound(controller, additive)) {
        compound->AddValue(value, w);
        return;
    }
    auto* compound = new SkeletonPoseCompoundValue();
    compound->mName = mName;
    compound->mFlags = (value->mFlags & kAnimValueAdditive) | kAnimValueHolderOwned;
    compound->SetValueKind(eValueKindSkeletonPose);
    // The value's weight is applied inside the compound, so the compound's own entry is added with
    // unit weights.
    compound->AddValue(value, w);
    if (!AddEntry(controller, compound, GetAnimationMixerUnitWeights()))
        delete compound;
}

float AnimationMixer<SkeletonPose>::ReadContribution(const void* result) const {
    const auto& pose = *static_cast<const SkeletonPose*>(result);
    // A coarse figure: partial coverage reports 0.5 whether one bone or nearly all of them were
    // driven.
    return pose.mCoverage == 1 ? 1.0f : (pose.mCoverage == 2 ? 0.5f : 0.0f);
}

void InstallSkeletonPoseMixerOperation() {
    InstallValueTypeOperation<SkeletonPose, eMetaOpCreateAnimMixer,
                              &CreateAnimMixerOperation<AnimationMixer<SkeletonPose>>>();
}

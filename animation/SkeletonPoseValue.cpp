/*
 * Fills a SkeletonPose from two kinds of source: sampled transforms for a list of named bones, and
 * a compound of separate single-bone values. In both, ComputeValue first turns bone names into
 * skeleton indices, cached while the skeleton pointer stays the same, then writes the bones it
 * finds. Absolute bones go in with a contribution that is summed into the pose's coverage;
 * additive bones go to the additive part and stay out of that sum. Loading samples or storing a
 * new compound entry drops the cached indices. The getters at the end describe these types to the
 * meta system.
 */
#include "animation/SkeletonPoseValue.h"

#include "animation/AnimationMixer.h"
#include "animation/AnimationValueReflection.h"
#include "animation/Interpolation.h"
#include "animation/Skeleton.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/DebugString.h"
#include "meta/ComputedValue.h"
#include "meta/ContainerReflection.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"

// Scales a rotation the way a factor scales a translation: c of 0 gives the identity, 1 gives q,
// values between give part of the turn.
Quaternion SlerpFromIdentity(const Quaternion& q, float c) {
    Quaternion result;
    Quaternion::Slerp(result, Quaternion::Identity, q, c);
    return result;
}

namespace {

// `from` mirrored about `about`: the key a spline end takes when no neighbour is asked for.
Transform Reflect(const Transform& from, const Transform& about) {
    Transform r;
    QuaternionSlerp(from.mRot, about.mRot, r.mRot, 2.0f);
    // Goes twice the distance between the keys: from at 1 and about at 3 give 1 + 2 * 2 = 5.
    r.mTrans = {from.mTrans.x + 2.0f * (about.mTrans.x - from.mTrans.x),
                from.mTrans.y + 2.0f * (about.mTrans.y - from.mTrans.y),
                from.mTrans.z + 2.0f * (about.mTrans.z - from.mTrans.z)};
    return r;
}

// Bone i between samples lo and hi = lo + 1 at fraction u.
Transform EvaluateBone(const DCArray<SkeletonPoseValue::Sample>& samples, int32_t lo, int32_t hi, int32_t i, float u) {
    const Transform& a = samples[lo].mValues[i];
    const Transform& b = samples[hi].mValues[i];
    const int ml = samples[lo].mTangents[i];
    const int mh = samples[hi].mTangents[i];
    // Two knot keys blend directly, without neighbours. A lower knot beside another mode goes on
    // to the cubic with a reflected neighbour.
    if (ml == eTangentKnot && mh == eTangentKnot) {
        Transform r;
        QuaternionSlerp(a.mRot, b.mRot, r.mRot, u);
        r.mTrans = {a.mTrans.x + (b.mTrans.x - a.mTrans.x) * u, a.mTrans.y + (b.mTrans.y - a.mTrans.y) * u,
                    a.mTrans.z + (b.mTrans.z - a.mTrans.z) * u};
        return r;
    }
    // Only the lower key's stepped mode holds the value; a stepped upper key gets a reflected
    // neighbour, like a knot.
    if (ml == eTangentStepped)
        return a;
    // The cubic needs a key on either side of a and b. Flat takes the opposite key; smooth takes
    // the real neighbour sample (hi - 2 is the one before lo), or the end key itself where there
    // is none. The value count is tested because ComputeValue checks only lo and hi, so a
    // neighbour may hold fewer bones.
    Transform before, after;
    if (ml == eTangentFlat)
        before = b;
    else if (ml == eTangentSmooth)
        before = hi >= 2 && i < samples[hi - 2].mValues.GetSize() ? samples[hi - 2].mValues[i] : a;
    else
        before = Reflect(b, a);
    if (mh == eTangentFlat)
        after = a;
    else if (mh == eTangentSmooth)
        after = hi + 1 < samples.GetSize() && i < samples[hi + 1].mValues.GetSize() ? samples[hi + 1].mValues[i] : b;
    else
        after = Reflect(a, b);
    const float v = ClampUnit(u);
    Transform r;
    r.mRot = QuaternionCubicInterpolate(before.mRot, a.mRot, b.mRot, after.mRot, v);
    r.mTrans = AnimatedValueTraits<Vector3>::Cubic(before.mTrans, a.mTrans, b.mTrans, after.mTrans, v);
    return r;
}

// An additive value is scaled by c here and leaves contribution and sum alone; it is dropped when
// the pose has no additive part. An absolute value is stored unscaled with c beside it, for the
// mixer to weigh later. With c = 0.25, a translation of 8 is stored as 2 when additive, as 8 when
// absolute.
void WriteBone(SkeletonPose& pose, int32_t index, const Transform& value, float c, bool additive, float& sum) {
    if (additive) {
        if (pose.mpAdditive)
            pose.SetAdditiveBone(index, {SlerpFromIdentity(value.mRot, c),
                                         {value.mTrans.x * c, value.mTrans.y * c, value.mTrans.z * c}});
        return;
    }
    pose.SetBone(index, value);
    pose.mpContribution[index] = c;
    sum += c;
}

} // namespace

// ---- SkeletonPoseValue ----------------------------------------------------------------------------

void SkeletonPoseValue::CollectNames(Set<Symbol>* names) {
    if (!names)
        return;
    for (const BoneEntry& bone : mBones)
        if (!(bone.mFlags & kAnimValueHomogeneous))
            names->insert(bone.mName);
}

// True for a value without samples, so callers test for an empty list themselves.
bool SkeletonPoseValue::HasMatchingSamples() const {
    for (const Sample& sample : mSamples)
        if (!Matches(sample))
            return false;
    return true;
}

bool SkeletonPoseValue::Serialize(AnimationLoadContext* context) {
    const bool ok = AnimationValueInterfaceBase::Serialize(context);
    if (context && context->mpStream && context->mpStream->IsWriting())
        return ok;
    // Indices and skeleton pointer are reset together. A null skeleton then equals the cached
    // pointer and ResolveBones returns at once, which is right because the indices are already -1.
    for (BoneEntry& bone : mBones)
        bone.mBoneIndex = -1;
    mpResolvedSkeleton = nullptr;
    return ok && HasMatchingSamples();
}

// The cache is keyed on the skeleton pointer alone, so code that changes mBones must also reset
// mpResolvedSkeleton, as Serialize does.
void SkeletonPoseValue::ResolveBones(Skeleton* skeleton) {
    if (skeleton == mpResolvedSkeleton)
        return;
    for (BoneEntry& bone : mBones)
        bone.mBoneIndex = skeleton ? skeleton->FindEntryIndex(bone.mName) : -1;
    mpResolvedSkeleton = skeleton;
}

// Writes in mBones order, not skeleton order, so out needs room for mBones.GetSize() transforms.
// With no samples, or one that does not match, out is left untouched.
void SkeletonPoseValue::Evaluate(float time, Transform* out) const {
    const int32_t count = mSamples.GetSize();
    if (count == 0 || !HasMatchingSamples())
        return;
    const int32_t bones = mBones.GetSize();
    // Times outside the samples hold the nearest end. What remains satisfies first time <= time <
    // last time, which the search below relies on.
    if (count == 1 || time < mSamples[0].mTime || time >= mSamples[count - 1].mTime) {
        const Sample& s = count == 1 || time < mSamples[0].mTime ? mSamples[0] : mSamples[count - 1];
        for (int32_t i = 0; i < bones; ++i)
            out[i] = s.mValues[i];
        return;
    }
    // Keeps time of lo <= time < time of hi, given ascending sample times. For times 0, 1, 2, 3
    // and time 1.5: mid 1 moves lo to 1, mid 2 moves hi to 2, and u is 0.5 if the stored
    // reciprocal is 1.
    int32_t lo = 0, hi = count - 1;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (time >= mSamples[mid].mTime)
            lo = mid;
        else
            hi = mid;
    }
    const float u = (time - mSamples[lo].mTime) * mSamples[lo].mRecipTimeToNextSample;
    for (int32_t i = 0; i < bones; ++i)
        out[i] = EvaluateBone(mSamples, lo, hi, i, u);
}

void SkeletonPoseValue::ComputeValue(void* result, PlaybackController*, const float* contribution, float time) {
    if (mFlags & kAnimValueNeedsResort)
        Prepare();
    const int32_t count = mSamples.GetSize();
    if (!result || count == 0)
        return;
    SkeletonPose& pose = *static_cast<SkeletonPose*>(result);
    ResolveBones(pose.mpSkeleton);
    // Indexed by skeleton bone, not by position in mBones.
    const float* c = contribution ? contribution : GetAnimationMixerUnitWeights();
    const bool additive = (mFlags & kAnimValueAdditive) != 0;
    const int32_t bones = mBones.GetSize();
    // Equal lo and hi mean one sample is read without interpolation. The starting zeros already
    // cover a single sample and a time before the first.
    int32_t lo = 0, hi = 0;
    float u = 0.0f;
    if (count > 1 && time >= mSamples[0].mTime) {
        if (time >= mSamples[count - 1].mTime) {
            lo = hi = count - 1;
        } else {
            hi = count - 1;
            while (hi - lo > 1) {
                const int32_t mid = (lo + hi) / 2;
                if (time >= mSamples[mid].mTime)
                    lo = mid;
                else
                    hi = mid;
            }
            u = (time - mSamples[lo].mTime) * mSamples[lo].mRecipTimeToNextSample;
        }
    }
    // Loads check every sample; a value built by hand is checked where it is read.
    if (!Matches(mSamples[lo]) || !Matches(mSamples[hi]))
        return;
    float sum = 0.0f;
    for (int32_t i = 0; i < bones; ++i) {
        const int32_t index = mBones[i].mBoneIndex;
        // A skipped bone keeps the transform and contribution the pose already had.
        if (index < 0 || index >= pose.mBoneCount)
            continue;
        const Transform value = lo == hi ? mSamples[lo].mValues[i] : EvaluateBone(mSamples, lo, hi, i, u);
        WriteBone(pose, index, value, c[index], additive, sum);
    }
    // Coverage 0 keeps an additive pose from being counted in a mixer layer; its additive part is
    // composed separately. For an absolute value in a 4-bone pose, contributions summing to 4 give
    // coverage 1, and a sum of 3 gives 2.
    if (additive)
        pose.mCoverage = 0;
    else
        pose.UpdateCoverage(sum);
}

// ---- SkeletonPoseCompoundValue --------------------------------------------------------------------

SkeletonPoseCompoundValue::SkeletonPoseCompoundValue(const SkeletonPoseCompoundValue& other)
    : AnimationValueInterfaceBase(other), mAbsolute(other.mAbsolute), mAdditive(other.mAdditive),
      mpResolvedSkeleton(other.mpResolvedSkeleton), mbOwnsValues(false) {}

// Copies share the value pointers but never delete them, so a copy must not be used after the
// original has freed its owned values.
SkeletonPoseCompoundValue::~SkeletonPoseCompoundValue() {
    if (!mbOwnsValues)
        return;
    for (DCArray<Entry>* list : {&mAbsolute, &mAdditive})
        for (Entry& entry : *list)
            if (entry.mbOwned)
                delete entry.mpValue;
}

void SkeletonPoseCompoundValue::CollectNames(Set<Symbol>* names) {
    for (DCArray<Entry>* list : {&mAbsolute, &mAdditive})
        for (Entry& entry : *list)
            if (entry.mpValue)
                entry.mpValue->CollectNames(names);
}

// False means the value was refused: null, or not matching in its homogeneous flag. True does not
// mean it was stored, since a negligible weight or an already present name also answers true
// without adding an entry.
bool SkeletonPoseCompoundValue::AddValue(AnimationValueInterfaceBase* value, float weight) {
    if (!value || !(value->mFlags & kAnimValueHomogeneous))
        return false;
    if (GetEntryCount() == 0) {
        mFlags |= kAnimValueHomogeneous;
    } else if (!(mFlags & kAnimValueHomogeneous)) {
        ConsoleReport(kConsoleLevelWarning, "Animation",
                      "Animation %s: Attempt to mix homogenous and non homogenous data in skeleton for bone %s",
                      mName.AsString().c_str(), value->mName.AsString().c_str());
        return false;
    }
    if (weight <= 0.00001f)
        return true;
    // The first value for a name wins across both lists, so an additive value is not stored beside
    // an absolute one for the same bone.
    for (DCArray<Entry>* list : {&mAbsolute, &mAdditive})
        for (Entry& entry : *list)
            if (entry.mpValue && entry.mpValue->mName == value->mName)
                return true;
    Entry entry;
    entry.mpValue = value;
    entry.mWeight = weight;
    // Ownership is recorded at this moment; the destructor goes by the entry, not by the value's
    // later flags.
    entry.mbOwned = (value->mFlags & kAnimValueHolderOwned) != 0;
    if (value->mFlags & kAnimValueAdditive) {
        mAdditive.Add(entry);
        // One additive entry marks the whole compound, and the mixer reads this flag when deciding
        // whether to compose the pose's additive part.
        mFlags |= kAnimValueAdditive;
    } else {
        mAbsolute.Add(entry);
    }
    mpResolvedSkeleton = nullptr;
    for (DCArray<Entry>* list : {&mAbsolute, &mAdditive})
        for (Entry& e : *list)
            e.mBoneIndex = -1;
    return true;
}

void SkeletonPoseCompoundValue::ResolveBones(Skeleton* skeleton) {
    // A null skeleton never counts as cached: the loop runs and sets every index to -1, so
    // ComputeValue writes no bone.
    if (skeleton == mpResolvedSkeleton && skeleton)
        return;
    for (DCArray<Entry>* list : {&mAbsolute, &mAdditive})
        for (Entry& entry : *list)
            entry.mBoneIndex = skeleton && entry.mpValue ? skeleton->FindEntryIndex(entry.mpValue->mName) : -1;
    mpResolvedSkeleton = skeleton;
}

void SkeletonPoseCompoundValue::ComputeValue(void* result, PlaybackController* controller, const float* contribution,
                                             float time) {
    if (!result)
        return;
    SkeletonPose& pose = *static_cast<SkeletonPose*>(result);
    ResolveBones(pose.mpSkeleton);
    const float* c = contribution ? contribution : GetAnimationMixerUnitWeights();
    float sum = 0.0f;
    for (int32_t pass = 0; pass < 2; ++pass) {
        const bool additive = pass == 1;
        for (Entry& entry : additive ? mAdditive : mAbsolute) {
            const int32_t index = entry.mBoneIndex;
            // Passing this test also means mpValue is not null, because ResolveBones gives an
            // entry without a value -1. The negated comparison rejects a NaN contribution too.
            if (index < 0 || index >= pose.mBoneCount || !(c[index] > 0.00001f))
                continue;
            ComputedValue<Transform> record;
            // The value receives a single float rather than a per-bone array: a contribution of
            // 0.5 and an entry weight of 0.5 pass 0.25.
            const float weight = c[index] * entry.mWeight;
            entry.mpValue->ComputeValue(&record, controller, &weight, time);
            if (additive) {
                if (pose.mpAdditive)
                    pose.SetAdditiveBone(index, record.mAdditiveValue);
                continue;
            }
            pose.SetBone(index, record.mValue);
            // The pose has one contribution per bone while the record has two, so the larger
            // counts: 0 and 0.6 give 0.6.
            const float written = record.mContribution > record.mRotationContribution ? record.mContribution
                                                                                      : record.mRotationContribution;
            pose.mpContribution[index] = written;
            sum += written;
        }
    }
    // With nothing absolute written the sum is 0 and mCoverage keeps the value it had on entry, so
    // the pose should be reset beforehand.
    pose.UpdateCoverage(sum);
}

// ---- Descriptions ---------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<SkeletonPoseValue::BoneEntry>::Get() {
    using Bone = SkeletonPoseValue::BoneEntry;
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Bone> builder(sDescription);
    // mBoneIndex is not described: it depends on the skeleton, and ResolveBones finds it again
    // from mName.
    static MemberDescription sName, sFlags;
    QV_META_MEMBER(builder, sName, Bone, mName);
    QV_META_MEMBER(builder, sFlags, Bone, mFlags);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<SkeletonPoseValue::Sample>::Get() {
    using Sample = SkeletonPoseValue::Sample;
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Sample> builder(sDescription);
    static MemberDescription sTime, sRecip, sValues, sTangents;
    QV_META_MEMBER(builder, sTime, Sample, mTime);
    // The reciprocal is described along with the time, and evaluation multiplies by it instead of
    // dividing by the sample distance.
    QV_META_MEMBER(builder, sRecip, Sample, mRecipTimeToNextSample);
    QV_META_MEMBER(builder, sValues, Sample, mValues);
    QV_META_MEMBER(builder, sTangents, Sample, mTangents);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<SkeletonPoseValue>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SkeletonPoseValue> builder(sDescription);
    builder.SetFunctions(&kAnimationValueFunctionTable<SkeletonPoseValue, &CastAnimationValueToConcrete>);
    static MemberDescription sBase, sBones, sSamples;
    builder.AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    QV_META_MEMBER(builder, sBones, SkeletonPoseValue, mBones);
    QV_META_MEMBER(builder, sSamples, SkeletonPoseValue, mSamples);
    return builder.Get();
}

TypeDescription* SkeletonPoseValue::GetTypeDescription() { return ::GetTypeDescription<SkeletonPoseValue>(); }

TypeDescription* TypeDescriptionGetter<SkeletonPoseCompoundValue>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // Only the base class is described; the entry lists, which hold pointers to live values, are
    // left out.
    TypeDescriptionBuilder<SkeletonPoseCompoundValue> builder(sDescription, kTypeNotSerialized);
    builder.SetFunctions(&kAnimationValueFunctionTable<SkeletonPoseCompoundValue, &CastAnimationValueToConcrete>);
    static MemberDescription sBase;
    builder.AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    return builder.Get();
}

TypeDescription* SkeletonPoseCompoundValue::GetTypeDescription() {
    return ::GetTypeDescription<SkeletonPoseCompoundValue>();
}

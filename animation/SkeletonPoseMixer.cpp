// The pose mixer's blend. Entries run in active order (highest priority first); runs of one
// priority form layers. Entries at or above the lowest additive priority are in the additive phase:
// their poses carry an additive part that composes into the output's additive pose, and their
// additive mix lowers how much of the lower layers' additive values still passes. Below it (the
// plain phase) only absolute poses blend. Each layer's entries combine by their per-bone
// contributions; layers then stack from the lowest up, each moving the pose toward itself by its
// contribution over the largest. A fully covering layer in the plain phase hides the layers below.
//
// Scratch (per-bone arrays, entry and layer poses) comes from the frame temporary allocator and is
// given back before returning; without it a buffer kept by the mixer code serves (main thread).
#include "animation/SkeletonPose.h"
#include "animation/SkeletonPose_local.h"
#include "core/Assert.h"
#include "core/FastTempAllocator.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

int32_t StateOfSum(float sum, int32_t bones) {
    if (sum >= float(bones) - 1e-6f)
        return 1;
    return sum > 1e-6f ? 2 : 0;
}

// One bump region for a computation: the frame temporary allocator, else a kept heap buffer.
class PoseScratch {
public:
    explicit PoseScratch(size_t bytes) : mMark(FastTempAllocator::GetMark()) {
        mpBase = static_cast<char*>(FastTempAllocator::Alloc(int32_t(bytes), 32));
        if (!mpBase) {
            static std::unique_ptr<char[]> sFallback;
            static size_t sFallbackSize = 0;
            if (sFallbackSize < bytes + 32) {
                sFallback.reset(new (std::nothrow) char[bytes + 32]);
                sFallbackSize = sFallback ? bytes + 32 : 0;
            }
            char* raw = sFallback.get();
            mpBase = raw ? reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + 31) & ~uintptr_t(31)) : nullptr;
            mbTemporary = false;
        }
    }
    ~PoseScratch() {
        if (mbTemporary)
            FastTempAllocator::SetMark(mMark);
    }
    PoseScratch(const PoseScratch&) = delete;
    PoseScratch& operator=(const PoseScratch&) = delete;

    bool IsValid() const { return mpBase != nullptr; }
    void* Take(size_t bytes) {
        void* at = mpBase + mUsed;
        mUsed += (bytes + 31) & ~size_t(31);
        return at;
    }

private:
    int32_t mMark;
    char* mpBase = nullptr;
    size_t mUsed = 0;
    bool mbTemporary = true;
};

size_t Rounded(size_t n) { return (n + 31) & ~size_t(31); }

const float* EntryWeights(const AnimationMixerValueInfo* entry) {
    return entry->mpWeight ? entry->mpWeight : GetAnimationMixerUnitWeights();
}

// c[b] = p[b] × mixer contribution × w[b].
QV_POSE_KERNEL void EntryContributions(const AnimationMixerValueInfo* entry, const float* p, int32_t bones, float* c) {
    const float* w = EntryWeights(entry);
    const Lanes4 mix = Lanes4::Splat(entry->GetMixerContribution());
    for (int32_t b = 0; b < bones; b += 4)
        (Lanes4::Load(p + b) * mix * Lanes4::Load(w + b)).Store(c + b);
}

// pass[b] ← 1 + (source[b] × additive mix − 1) × (mixer contribution × w[b]); answers the sum.
QV_POSE_KERNEL float AdditiveFactor(const AnimationMixerValueInfo* entry, const float* source, int32_t bones,
                                    float* out) {
    const float* w = EntryWeights(entry);
    const Lanes4 mix = Lanes4::Splat(entry->GetAdditiveMix());
    const Lanes4 contribution = Lanes4::Splat(entry->GetMixerContribution());
    const Lanes4 one = Lanes4::Splat(1.0f);
    Lanes4 sum = Lanes4::Splat(0.0f);
    for (int32_t b = 0; b < bones; b += 4) {
        const Lanes4 f = MulAdd(MulAdd(Lanes4::Load(source + b), mix, Lanes4::Splat(-1.0f)),
                                contribution * Lanes4::Load(w + b), one);
        f.Store(out + b);
        sum = sum + f;
    }
    return sum.Sum();
}

// The entry's additive pose composed onto the output's: when something is held back (pass state
// not 1) the entry's translation is scaled by the pass and its rotation moved from the identity
// toward itself by the pass first. first: the output's additive pose is replaced, not composed.
QV_POSE_KERNEL void ComposeAdditive(SkeletonPose& out, const SkeletonPose& entry, const float* pass, int32_t passState,
                                    bool first) {
    const int32_t blocks = out.GetBlockCount();
    for (int32_t k = 0; k < blocks; ++k) {
        PoseLanes e = PoseLanes::Load(entry.mpAdditive[k]);
        if (passState != 1) {
            const Lanes4 s = Lanes4::Load(pass + 4 * k);
            for (int32_t r = 0; r < 3; ++r)
                e.t[r] = e.t[r] * s;
            const Lanes4 iw = SignOf(e.q[3]);
            for (int32_t r = 0; r < 3; ++r)
                e.q[r] = e.q[r] * s;
            e.q[3] = MulAdd(e.q[3] - iw, s, iw);
            NormalizeQuat(e.q);
        }
        if (first) {
            e.Store(out.mpAdditive[k]);
            continue;
        }
        PoseLanes o = PoseLanes::Load(out.mpAdditive[k]);
        Lanes4 moved[3];
        RotateVector(o.q, e.t, moved);
        for (int32_t r = 0; r < 3; ++r)
            o.t[r] = o.t[r] + moved[r];
        Lanes4 q[4];
        QuatMul(o.q, e.q, q);
        for (int32_t r = 0; r < 4; ++r)
            o.q[r] = q[r];
        o.Store(out.mpAdditive[k]);
    }
}

// A layer's entry poses combined by their per-bone contributions into layer (absolute only).
QV_POSE_KERNEL void CombineLayer(SkeletonPose* entries, int32_t count, SkeletonPose& layer) {
    const int32_t blocks = layer.GetBlockCount();
    bool full = true;
    for (int32_t i = 0; i < count; ++i)
        full = full && entries[i].mCoverage == 1;
    layer.mCoverage = full ? 1 : 2;
    if (count == 1) {
        std::memcpy(layer.mpAbsolute, entries[0].mpAbsolute, size_t(blocks) * sizeof(SkeletonPoseBlock));
        std::memcpy(layer.mpContribution, entries[0].mpContribution, size_t(layer.mBoneCount) * sizeof(float));
        return;
    }
    const Lanes4 zero = Lanes4::Splat(0.0f);
    for (int32_t k = 0; k < blocks; ++k) {
        Lanes4 sum = zero, largest = zero;
        for (int32_t i = 0; i < count; ++i) {
            const Lanes4 c = Lanes4::Load(entries[i].mpContribution + 4 * k);
            sum = sum + c;
            largest = Max(largest, c);
        }
        const Lanes4 inverse = SafeRecip(sum);
        PoseLanes acc{{zero, zero, zero}, {zero, zero, zero, zero}};
        for (int32_t i = 0; i < count; ++i) {
            const PoseLanes e = PoseLanes::Load(entries[i].mpAbsolute[k]);
            const Lanes4 f = Lanes4::Load(entries[i].mpContribution + 4 * k) * inverse;
            for (int32_t r = 0; r < 3; ++r)
                acc.t[r] = MulAdd(e.t[r], f, acc.t[r]);
            const Lanes4 signed_f = f * SignOf(QuatDot(e.q, acc.q));
            for (int32_t r = 0; r < 4; ++r)
                acc.q[r] = MulAdd(e.q[r], signed_f, acc.q[r]);
        }
        // A bone no entry reached keeps the identity rather than a zero rotation.
        const Lanes4 length = QuatDot(acc.q, acc.q);
        Lanes4 lift{};
        for (int32_t l = 0; l < 4; ++l)
            lift.v[l] = length.v[l] > 1e-12f ? 0.0f : 1.0f;
        acc.q[3] = acc.q[3] + lift;
        NormalizeQuat(acc.q);
        acc.Store(layer.mpAbsolute[k]);
        largest.Store(layer.mpContribution + 4 * k);
    }
}

// The output moved toward a higher layer by that layer's contribution over the output's.
QV_POSE_KERNEL void StackLayer(SkeletonPose& out, const SkeletonPose& layer) {
    const int32_t blocks = out.GetBlockCount();
    for (int32_t k = 0; k < blocks; ++k) {
        PoseLanes o = PoseLanes::Load(out.mpAbsolute[k]);
        const PoseLanes l = PoseLanes::Load(layer.mpAbsolute[k]);
        const Lanes4 b =
            Lanes4::Load(layer.mpContribution + 4 * k) * SafeRecip(Lanes4::Load(out.mpContribution + 4 * k));
        for (int32_t r = 0; r < 3; ++r)
            o.t[r] = MulAdd(l.t[r] - o.t[r], b, o.t[r]);
        const Lanes4 sign = SignOf(QuatDot(o.q, l.q));
        for (int32_t r = 0; r < 4; ++r) {
            const Lanes4 q = o.q[r] * sign;
            o.q[r] = MulAdd(l.q[r] - q, b, q);
        }
        NormalizeQuat(o.q);
        o.Store(out.mpAbsolute[k]);
    }
}

// One layered blend: the entries in active order, a pose per entry and per layer, and the
// additive pass state, all in one scratch region. Run walks the runs of equal priority; Finish
// stacks the layers and publishes the additive pass.
class LayerBlend {
public:
    // Sizes of the scratch region a blend of `count` entries over `bones` bones takes.
    static size_t ScratchBytes(int32_t bones, int32_t count) {
        const size_t floats = Rounded(size_t(bones) * sizeof(float));
        const size_t records = Rounded(size_t(count) * (2 * sizeof(SkeletonPose) + sizeof(void*)));
        return records + 5 * floats +
               size_t(count) * (SkeletonPose::GetBufferSize(bones, true) + SkeletonPose::GetBufferSize(bones, false));
    }

    LayerBlend(SkeletonPose& out, const float* p, int32_t count, PoseScratch& scratch)
        : mOut(out), mpP(p), mBones(out.mBoneCount), mCount(count) {
        const size_t floats = Rounded(size_t(mBones) * sizeof(float));
        const size_t fullPose = SkeletonPose::GetBufferSize(mBones, true);
        const size_t plainPose = SkeletonPose::GetBufferSize(mBones, false);
        mpEntries = static_cast<AnimationMixerValueInfo**>(scratch.Take(size_t(count) * sizeof(void*)));
        mpEntryPoses = static_cast<SkeletonPose*>(scratch.Take(size_t(count) * sizeof(SkeletonPose)));
        mpLayerPoses = static_cast<SkeletonPose*>(scratch.Take(size_t(count) * sizeof(SkeletonPose)));
        mpC = static_cast<float*>(scratch.Take(floats));
        mpPass = static_cast<float*>(scratch.Take(floats));
        mpFactor = static_cast<float*>(scratch.Take(floats));
        mpE = static_cast<float*>(scratch.Take(floats));
        for (int32_t i = 0; i < count; ++i) {
            new (&mpEntryPoses[i]) SkeletonPose();
            new (&mpLayerPoses[i]) SkeletonPose();
            mpEntryPoses[i].Attach(out.mpSkeleton, scratch.Take(fullPose), true, false);
            mpLayerPoses[i].Attach(out.mpSkeleton, scratch.Take(plainPose), false, false);
        }
        for (int32_t b = 0; b < mBones; ++b)
            mpPass[b] = mpFactor[b] = 1.0f;
        mOut.mCoverage = 0;
        for (int32_t b = 0; b < mBones; ++b)
            mOut.mpContribution[b] = 0.0f;
    }

    // The active entries, paused roots left out when asked; exactly `count` of them.
    void GatherEntries(const LinkedList<AnimationMixerValueInfo, 0>& active, bool skipPaused) {
        int32_t n = 0;
        for (AnimationMixerValueInfo* entry = active.GetFirst(); entry; entry = active.GetNext(entry))
            if (!(skipPaused && entry->IsRootPaused()))
                mpEntries[n++] = entry;
        QV_ASSERT(n == mCount);
    }

    void Run(int32_t lowestAdditive) {
        mbAdditivePhase = mpEntries[0]->GetPriority() >= lowestAdditive;
        mbHadAdditivePhase = mbAdditivePhase;
        for (int32_t i = 0; i < mCount;) {
            const int32_t counted = ComputeRun(i);
            // Priority change (or end): the additive pass, then the finished layer.
            if (mbAdditivePhase)
                CloseAdditivePass();
            bool stop = counted > 0 && FinishLayer(counted);
            if (i < mCount && mbAdditivePhase && mpEntries[i]->GetPriority() < lowestAdditive) {
                mbAdditivePhase = false;
                stop = stop || mOut.mCoverage == 1;
            }
            if (stop)
                break;
        }
    }

    // The layers stacked from the lowest up, then the additive pass handed on.
    void Finish() {
        if (mLayers > 0) {
            std::memcpy(mOut.mpAbsolute, mpLayerPoses[mLayers - 1].mpAbsolute,
                        size_t(mOut.GetBlockCount()) * sizeof(SkeletonPoseBlock));
            for (int32_t k = mLayers - 2; k >= 0; --k)
                StackLayer(mOut, mpLayerPoses[k]);
        }
        if (mbHadAdditivePhase && mOut.mpAdditivePass) {
            float sum = 0.0f;
            for (int32_t b = 0; b < mBones; ++b)
                sum += (mOut.mpAdditivePass[b] = mpPass[b] * mpFactor[b]);
            mOut.mAdditivePassState = StateOfSum(sum, mBones);
        }
    }

private:
    // The entries of one priority from index i on, each into its pose; i ends past the run. Answers
    // how many poses cover something (they come first).
    int32_t ComputeRun(int32_t& i) {
        const int32_t priority = mpEntries[i]->GetPriority();
        int32_t counted = 0;
        for (; i < mCount && mpEntries[i]->GetPriority() == priority; ++i) {
            SkeletonPose& pose = mpEntryPoses[counted];
            ComputeEntry(mpEntries[i], pose);
            if (pose.mCoverage != 0)
                ++counted;
        }
        return counted;
    }

    void ComputeEntry(AnimationMixerValueInfo* entry, SkeletonPose& pose) {
        if (!mbAdditivePhase) {
            pose.mpAdditive = nullptr;
            pose.mpAdditivePass = nullptr;
        }
        pose.Reset();
        pose.mpBoneWeights = EntryWeights(entry);
        EntryContributions(entry, mpP, mBones, mpC);
        entry->mpValue->ComputeValue(&pose, entry->mpController, mpC, entry->GetDrivingTime());
        if (mbAdditivePhase && mOut.mpAdditive &&
            ((entry->mpValue->mFlags & kAnimValueAdditive) || entry->GetAdditiveMix() != 1.0f))
            ComposeEntryAdditive(entry, pose);
    }

    // The entry's additive part onto the output's; its factor joins the run's (the smaller wins).
    void ComposeEntryAdditive(AnimationMixerValueInfo* entry, const SkeletonPose& pose) {
        float sum = AdditiveFactor(entry, pose.mpAdditivePass, mBones, mpE);
        if (!mbFirstAdditive) {
            sum = 0.0f;
            for (int32_t b = 0; b < mBones; ++b)
                sum += (mpFactor[b] = mpFactor[b] < mpE[b] ? mpFactor[b] : mpE[b]);
        } else {
            std::memcpy(mpFactor, mpE, size_t(mBones) * sizeof(float));
        }
        ComposeAdditive(mOut, pose, mpPass, mPassState, mbFirstAdditive);
        mbFirstAdditive = false;
        mFactorState = StateOfSum(sum, mBones);
    }

    // The run's factor lowers what passes of the lower layers' additive values.
    void CloseAdditivePass() {
        if (mFactorState == 0) {
            for (int32_t b = 0; b < mBones; ++b)
                mpPass[b] = 0.0f;
            mPassState = 0;
        } else if (mFactorState == 2) {
            float sum = 0.0f;
            for (int32_t b = 0; b < mBones; ++b)
                sum += (mpPass[b] *= mpFactor[b]);
            mPassState = StateOfSum(sum, mBones);
        }
        for (int32_t b = 0; b < mBones; ++b)
            mpFactor[b] = 1.0f;
        mFactorState = 1;
    }

    // The run's covering poses combined into the next layer; true when nothing below can show.
    bool FinishLayer(int32_t counted) {
        SkeletonPose& layer = mpLayerPoses[mLayers++];
        CombineLayer(mpEntryPoses, counted, layer);
        if (layer.mCoverage == 1) {
            mOut.mCoverage = 1;
            std::memcpy(mOut.mpContribution, layer.mpContribution, size_t(mBones) * sizeof(float));
            return !mbAdditivePhase || mPassState == 0;
        }
        if (mOut.mCoverage != 1)
            mOut.mCoverage = 2;
        for (int32_t b = 0; b < mBones; ++b)
            if (layer.mpContribution[b] > mOut.mpContribution[b])
                mOut.mpContribution[b] = layer.mpContribution[b];
        return false;
    }

    SkeletonPose& mOut;
    const float* mpP;
    int32_t mBones;
    int32_t mCount;
    AnimationMixerValueInfo** mpEntries = nullptr;
    SkeletonPose* mpEntryPoses = nullptr;
    SkeletonPose* mpLayerPoses = nullptr;
    float* mpC = nullptr;      // an entry's contributions
    float* mpPass = nullptr;   // what still passes of the lower layers' additive values
    float* mpFactor = nullptr; // the current run's additive factor
    float* mpE = nullptr;      // one entry's additive factor
    bool mbAdditivePhase = false;
    bool mbHadAdditivePhase = false;
    bool mbFirstAdditive = true;
    int32_t mPassState = 1;
    int32_t mFactorState = 1;
    int32_t mLayers = 0;
};

} // namespace

void AnimationMixer<SkeletonPose>::ComputeValue(void* result, PlaybackController*, const float* contribution, float) {
    if (!result)
        return;
    if (mFlags & kAnimValueNeedsResort)
        Resolve();
    SkeletonPose& out = *static_cast<SkeletonPose*>(result);
    const int32_t bones = out.mBoneCount;
    const float* p = contribution ? contribution : GetAnimationMixerUnitWeights();
    const bool skipPaused = (mFlags & kAnimValueSkipPausedRoots) != 0;
    const LinkedList<AnimationMixerValueInfo, 0>& active = GetActiveEntries();
    int32_t count = 0;
    for (AnimationMixerValueInfo* e = active.GetFirst(); e; e = active.GetNext(e))
        count += !(skipPaused && e->IsRootPaused());
    if (count == 0)
        return;

    const size_t floats = Rounded(size_t(bones) * sizeof(float));
    if (count == 1) {
        AnimationMixerValueInfo* entry = active.GetFirst();
        while (skipPaused && entry->IsRootPaused())
            entry = active.GetNext(entry);
        PoseScratch scratch(floats);
        if (!scratch.IsValid())
            return;
        auto* c = static_cast<float*>(scratch.Take(floats));
        EntryContributions(entry, p, bones, c);
        out.mpBoneWeights = EntryWeights(entry);
        entry->mpValue->ComputeValue(&out, entry->mpController, c, entry->GetDrivingTime());
        if (out.mpAdditivePass && (out.mAdditivePassState != 1 || entry->GetAdditiveMix() != 1.0f))
            out.mAdditivePassState =
                StateOfSum(AdditiveFactor(entry, out.mpAdditivePass, bones, out.mpAdditivePass), bones);
        return;
    }
    ComputeLayers(out, p, count);
}

void AnimationMixer<SkeletonPose>::ComputeLayers(SkeletonPose& out, const float* p, int32_t count) {
    PoseScratch scratch(LayerBlend::ScratchBytes(out.mBoneCount, count));
    if (!scratch.IsValid())
        return;
    LayerBlend blend(out, p, count, scratch);
    blend.GatherEntries(GetActiveEntries(), (mFlags & kAnimValueSkipPausedRoots) != 0);
    blend.Run(GetLowestAdditivePriority());
    blend.Finish();
}

// The transform blend: the layer walk of the other types with translations weighed by
// mContribution and rotations by mRotationContribution. Additive entries (layers at or above the
// lowest additive priority) compose into one additive transform A, each scaled by how much still
// passes the layers above it; the result's mMixScale says how much of lower additive values passes
// this mixer. Scratch: 2n records, on the stack for up to eight entries, else as for the other types
// (temporary buffer or engine heap).
#include "animation/AnimationMixer.h"

#include "animation/AnimationMixer_local.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

namespace {

using namespace mixer_detail;
using Record = ComputedValue<Transform>;

constexpr float kWeightThreshold = 0.00001f;
constexpr float kCoverThreshold = 0.99999f;
constexpr float kPassThreshold = 0.00001f;
const Quaternion kIdentity{0.0f, 0.0f, 0.0f, 1.0f};

// The layer record of k entries: rotations weighed by rotation weight over Sr (each flipped onto the
// side of the running sum), translations by translation weight over St, weights the entries' maxima.
Record CombineLayer(const Record* entries, int32_t k, float St, float Sr) {
    const float invT = GuardedReciprocal(St), invR = GuardedReciprocal(Sr);
    Record layer;
    layer.mValue.mRot = {0.0f, 0.0f, 0.0f, 0.0f};
    layer.mValue.mTrans = {0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < k; ++i) {
        Quaternion q = entries[i].mValue.mRot * (entries[i].mRotationContribution * invR);
        if (i > 0 && Dot(q, layer.mValue.mRot) < 0.0f)
            q = -q;
        layer.mValue.mRot = layer.mValue.mRot + q;
        layer.mValue.mTrans = layer.mValue.mTrans + entries[i].mValue.mTrans * (entries[i].mContribution * invT);
        layer.mContribution = std::max(layer.mContribution, entries[i].mContribution);
        layer.mRotationContribution = std::max(layer.mRotationContribution, entries[i].mRotationContribution);
    }
    return layer;
}

// Lays the finished layers over each other from the lowest (last) up to the highest.
Transform CombineLayers(const Record* layers, int32_t count, float Wt, float Wr) {
    Transform x = layers[count - 1].mValue;
    x.mRot = NormalizedOrIdentity(x.mRot);
    const float invT = GuardedReciprocal(Wt), invR = GuardedReciprocal(Wr);
    for (int32_t j = count - 2; j >= 0; --j) {
        const Record& layer = layers[j];
        x.mTrans = x.mTrans + (layer.mValue.mTrans - x.mTrans) * (layer.mContribution * invT);
        if (Dot(x.mRot, layer.mValue.mRot) < 0.0f)
            x.mRot = -x.mRot;
        x.mRot = NormalizedOrIdentity(x.mRot + (layer.mValue.mRot - x.mRot) * (layer.mRotationContribution * invR));
    }
    return x;
}

// The additive part of a record scaled by pass: translation times pass, rotation moved from the
// identity (with the sign of its w) toward itself by pass, normalised.
Transform ScaleAdditive(const Transform& additive, float pass) {
    const Quaternion from = additive.mRot.w < 0.0f ? -kIdentity : kIdentity;
    return {NormalizedOrIdentity(from + (additive.mRot - from) * pass), additive.mTrans * pass};
}

struct TransformWalk {
    AnimationMixerBase& mixer;
    Record* layers;
    Record* current;
    int32_t L = 0, k = 0;
    float St = 0.0f, Sr = 0.0f, e = 1.0f, pass = 1.0f;
    float Wt = 0.0f, Wr = 0.0f;
    Transform A{kIdentity, {0.0f, 0.0f, 0.0f}};

    // Closes the current layer; answers whether it covers fully.
    bool CloseLayer() {
        if (k == 0)
            return false;
        const Record& layer = *::new (layers + L++) Record(CombineLayer(current, k, St, Sr));
        Wt = std::max(Wt, layer.mContribution);
        Wr = std::max(Wr, layer.mRotationContribution);
        return layer.mContribution > kCoverThreshold && layer.mRotationContribution > kCoverThreshold;
    }
    void StartLayer() {
        k = 0;
        St = Sr = 0.0f;
        e = 1.0f;
    }
    void AddAdditive(const Transform& additive) {
        const Transform scaled = ScaleAdditive(additive, pass);
        A.mTrans = A.mTrans + Vector3::Rotate(scaled.mTrans, A.mRot);
        A.mRot = A.mRot * scaled.mRot;
    }
};

// The walk below for a lone entry under every additive priority (a mover's layer): its record is
// the only layer, the result's additive part the identity and its mix scale 1.
void ComputeLoneLayer(AnimationMixerValueInfo& entry, bool skipPaused, Record& result, float C) {
    result.mMixScale = 1.0f;
    result.mAdditiveValue = Transform{kIdentity, {0.0f, 0.0f, 0.0f}};
    if (skipPaused && entry.IsRootPaused())
        return;
    float contribution = C * entry.GetMixerContribution() * entry.GetWeight();
    Record record;
    entry.mpValue->ComputeValue(&record, entry.mpController, &contribution, entry.GetDrivingTime());
    const Record layer = CombineLayer(&record, 1, 0.0f + record.mContribution, 0.0f + record.mRotationContribution);
    const float Wt = std::max(0.0f, layer.mContribution), Wr = std::max(0.0f, layer.mRotationContribution);
    result.mValue = CombineLayers(&layer, 1, Wt, Wr);
    result.mContribution = Wt;
    result.mRotationContribution = Wr;
}

} // namespace

void AnimationMixerBlend<Transform>::Compute(AnimationMixerBase& mixer, ComputedValue<Transform>& result, float C) {
    if (mixer.mFlags & kAnimValueNeedsResort)
        mixer.Resolve();
    const LinkedList<AnimationMixerValueInfo, 0>& active = mixer.GetActiveEntries();
    const int32_t n = active.GetCount();
    result.mContribution = result.mRotationContribution = 0.0f;
    if (n == 0)
        return;
    const bool skipPaused = (mixer.mFlags & kAnimValueSkipPausedRoots) != 0;
    const int32_t lowestAdditive = mixer.GetLowestAdditivePriority();
    AnimationMixerValueInfo* entry = active.GetFirst();
    if (n == 1 && entry->GetPriority() < lowestAdditive) {
        ComputeLoneLayer(*entry, skipPaused, result, C);
        return;
    }
    // Up to eight entries (a full pose layer set) keep their records on the stack.
    constexpr int32_t kLocalEntries = 8;
    alignas(16) unsigned char local[2 * kLocalEntries * sizeof(Record)];
    std::optional<ScratchRecords<Record>> scratch;
    Record* records = reinterpret_cast<Record*>(local);
    if (n > kLocalEntries) {
        scratch.emplace(2 * n);
        records = scratch->Get();
    }
    if (!records) // not even the heap: nothing mixes
        return;
    TransformWalk walk{mixer, records, records + n};
    int32_t P = entry->GetPriority();
    bool additivePhase = P >= lowestAdditive;
    bool stopped = false;

    for (; entry; entry = active.GetNext(entry)) {
        const int32_t priority = entry->GetPriority();
        if (priority != P) {
            if (additivePhase) {
                walk.pass *= walk.e;
                walk.e = 1.0f;
                if (walk.CloseLayer() && walk.pass < kPassThreshold) {
                    stopped = true;
                    break;
                }
                additivePhase = priority >= lowestAdditive;
            } else if (walk.CloseLayer()) {
                stopped = true;
                break;
            }
            walk.StartLayer();
            P = priority;
        }
        if (skipPaused && entry->IsRootPaused())
            continue;
        float contribution = C * entry->GetMixerContribution() * entry->GetWeight();
        Record& record = ResetRecord(walk.current + walk.k);
        entry->mpValue->ComputeValue(&record, entry->mpController, &contribution, entry->GetDrivingTime());
        if (additivePhase) {
            walk.e = std::min(walk.e, 1.0f + contribution * (record.mMixScale * entry->GetAdditiveMix() - 1.0f));
            if (walk.pass > kPassThreshold)
                walk.AddAdditive(record.mAdditiveValue);
            if (!(record.mContribution > kWeightThreshold || record.mRotationContribution > kWeightThreshold))
                continue;
        }
        ++walk.k;
        walk.St += record.mContribution;
        walk.Sr += record.mRotationContribution;
    }
    if (!stopped) {
        walk.CloseLayer();
        if (!additivePhase)
            walk.e = 1.0f;
    }
    if (walk.L > 0)
        result.mValue = CombineLayers(walk.layers, walk.L, walk.Wt, walk.Wr);
    result.mContribution = walk.Wt;
    result.mRotationContribution = walk.Wr;
    result.mMixScale = walk.e * walk.pass;
    result.mAdditiveValue = walk.A;
}

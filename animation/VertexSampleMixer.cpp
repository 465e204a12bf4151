// The blend of the vertex mixers: entries of one priority are averaged by their weights into a
// layer, and layers are laid over each other from the lowest priority up, each in proportion to its
// weight relative to the heaviest layer. Entries at or above the lowest additive priority also add
// their additive arrays, scaled by what the layers above let through.
//
// Per-entry records and layer arrays live in the frame temporary buffer under one mark taken per
// blend; only the output's arrays reach the heap. The additive result shares heap blocks only
// (temporary ones are cloned to the heap), so it stays valid after the mark is restored.
#include "animation/AnimationMixer.h"
#include "animation/AnimationValueReflection.h"
#include "animation/K3VertexSampleData.h"
#include "core/FastTempAllocator.h"
#include "core/TempBuffer.h"
#include "meta/TypeDescriptionBuilder.h"

#include <algorithm>
#include <new>

namespace {

// Contributions up to this are dropped, and additive arrays are no longer gathered once mPass has
// fallen to it.
constexpr float kKeepThreshold = 1e-5f;
// A layer heavier than this hides what lies below, so the walk may end there.
constexpr float kOpaqueThreshold = 0.99999f;

// Caps the result at 1e6. Zero and negative inputs take that branch as well, so there is no
// division by zero.
float GuardedReciprocal(float x) { return x <= 1e-6f ? 1e6f : 1.0f / x; }

template <class Sample>
void ReleaseRecord(ComputedValue<Sample>& record) {
    // Drops both arrays but leaves the record constructed, so its slot can be filled again for the
    // next layer.
    record.mValue.SetData(nullptr);
    record.mAdditiveValue.SetData(nullptr);
}

// The additive accumulator keeps heap blocks only.
template <class Sample>
void AccumulateAdditive(Sample& accumulator, const Sample& source, float pass) {
    // An empty source must not create an accumulator, as the output would then report an additive
    // array.
    if (!source.GetData() || source.GetCount() <= 0)
        return;
    // The first array at full pass, when it is not a heap block, is copied: sharing it would leave
    // the result pointing into memory that is reclaimed at the end of the blend.
    if (pass > 0.999999f && !accumulator.GetData() && source.GetData()->mpAllocator != GetK3SampleHeapAllocator()) {
        accumulator.CopyInto(source);
        return;
    }
    accumulator.AccumulateInto(source, pass);
}

template <class Sample>
class VertexBlend {
public:
    using Record = ComputedValue<Sample>;

    // Needs raw room for 2 * n records. The first half takes finished layers, the second the
    // entries of the layer being built; n slots suffice for each, because a layer holds at least
    // one entry.
    VertexBlend(AnimationMixerBase& mixer, Record& out, float contribution, Record* records, int32_t n)
        : mMixer(mixer), mOut(out), mC(contribution), mpFinished(records), mpBuilding(records + n), mN(n) {
        for (int32_t i = 0; i < 2 * n; ++i)
            ::new (&records[i]) Record();
    }
    ~VertexBlend() {
        // Both halves are one array starting at mpFinished, so this loop ends the records of
        // mpBuilding too.
        for (int32_t i = 0; i < 2 * mN; ++i)
            mpFinished[i].~Record();
    }

    void Run(bool normals);

private:
    // Closes the layer being built into the next finished slot; answers its weight.
    float CloseLayer();
    bool OnPriorityChange(int32_t priority, bool& additivePhase);
    void Evaluate(AnimationMixerValueInfo& entry, float w, bool additivePhase);

    AnimationMixerBase& mMixer;
    Record& mOut;
    float mC;
    Record* mpFinished;
    Record* mpBuilding;
    int32_t mN;
    // mW is the heaviest layer so far and mS the sum of contributions in the open layer. mE is the
    // smallest let-through among the current priority's entries, and mPass the product of those of
    // the priorities above.
    float mW = 0.0f, mPass = 1.0f, mE = 1.0f, mS = 0.0f;
    // mK counts finished layers, mF the entries kept in the open one.
    int32_t mK = 0, mF = 0;
    Sample mAdditive;
};

template <class Sample>
float VertexBlend<Sample>::CloseLayer() {
    // Makes the shares sum to 1. Contributions 0.6 and 0.2 give mS = 0.8 and r = 1.25, hence
    // shares 0.75 and 0.25.
    const float r = GuardedReciprocal(mS);
    Record& layer = mpFinished[mK++];
    float weight = 0.0f;
    for (int32_t i = 0; i < mF; ++i) {
        layer.mValue.AccumulateIntoTemp(mpBuilding[i].mValue, r * mpBuilding[i].mContribution);
        // The layer weighs as much as its heaviest entry, 0.6 in that case, not the sum.
        weight = std::max(weight, mpBuilding[i].mContribution);
        ReleaseRecord(mpBuilding[i]);
    }
    layer.mContribution = weight;
    layer.mMixScale = 1.0f;
    mW = std::max(mW, weight);
    mF = 0;
    mS = 0.0f;
    return weight;
}

// Answers false when the walk stops at this priority.
template <class Sample>
bool VertexBlend<Sample>::OnPriorityChange(int32_t priority, bool& additivePhase) {
    // Folded in only now, so that entries of equal priority do not dampen each other's additive
    // arrays.
    if (additivePhase)
        mPass *= mE;
    if (mF >= 1) {
        const float weight = CloseLayer();
        // An opaque layer ends the walk for plain values. In the additive phase, lower entries may
        // still add their arrays, so mPass must be used up as well.
        if (weight > kOpaqueThreshold && (!additivePhase || mPass < kKeepThreshold))
            return false;
    }
    mF = 0;
    mS = 0.0f;
    if (priority < mMixer.GetLowestAdditivePriority()) {
        additivePhase = false;
        mE = 1.0f;
    } else {
        mE = 1.0f;
    }
    return true;
}

template <class Sample>
void VertexBlend<Sample>::Evaluate(AnimationMixerValueInfo& entry, float w, bool additivePhase) {
    Record& record = mpBuilding[mF];
    record.mValue.CreateData(GetK3SampleTempAllocator());
    // Gives the entry an array of the output's element count to fill, since all records of a blend
    // are combined element by element.
    if (K3VertexSampleDataBase* block = record.mValue.GetData())
        K3VertexSampleDataBase::Resize(block, mOut.mValue.GetOrCreateData() ? mOut.mValue.GetCount() : 0);
    record.mAdditiveValue.SetData(nullptr);
    record.mContribution = 0.0f;
    record.mMixScale = 1.0f;
    entry.mpValue->ComputeValue(&record, entry.mpController, &w, entry.GetDrivingTime());
    if (additivePhase) {
        // A weight of 0 lets everything through. With w = 0.5, a mix scale of 1 and an additive
        // mix of 0.4 the entry lets 1 + 0.5 * (0.4 - 1) = 0.7 through.
        mE = std::min(mE, 1.0f + w * (record.mMixScale * entry.GetAdditiveMix() - 1.0f));
        // Additive values report weight 0, so their arrays are taken before the record may go.
        if (mPass > kKeepThreshold)
            AccumulateAdditive(mAdditive, record.mAdditiveValue, mPass);
    }
    if (record.mContribution > kKeepThreshold) {
        mS += record.mContribution;
        ++mF;
    } else {
        // mF is not advanced, so the next entry reuses this slot.
        ReleaseRecord(record);
    }
}

template <class Sample>
void VertexBlend<Sample>::Run(bool normals) {
    const LinkedList<AnimationMixerValueInfo, 0>& active = mMixer.GetActiveEntries();
    // Requires at least one active entry; BlendVertexSamples returns earlier when there is none.
    int32_t priority = active.GetFirst()->GetPriority();
    bool additivePhase = priority >= mMixer.GetLowestAdditivePriority();
    bool stopped = false;
    for (AnimationMixerValueInfo* entry = active.GetFirst(); entry; entry = active.GetNext(entry)) {
        // Handled before the paused test below, so a paused entry still closes the layer of the
        // priority before it.
        if (entry->GetPriority() != priority) {
            priority = entry->GetPriority();
            if (!OnPriorityChange(priority, additivePhase)) {
                stopped = true;
                break;
            }
        }
        const float w = mC * entry->GetMixerContribution() * entry->GetWeight();
        if ((mMixer.mFlags & kAnimValueSkipPausedRoots) && entry->IsRootPaused())
            continue;
        Evaluate(*entry, w, additivePhase);
    }
    // No priority change follows the last layer, so it is closed here. After a stop it has been
    // closed already.
    if (!stopped && mF >= 1 && mS > 0.0f)
        CloseLayer();
    if (!additivePhase)
        mE = 1.0f;
    if (mK >= 1 && mW > 0.0f) {
        const float q = GuardedReciprocal(mW);
        // The walk fills slots from the top priority down, so the last slot is the base and the
        // loop goes back up to slot 0.
        mOut.mValue.CopyInto(mpFinished[mK - 1].mValue);
        // Weights 0.25 over 0.5 give q = 2, so the upper layer is mixed in by one half, while the
        // output reports 0.5 as its weight.
        for (int32_t i = mK - 2; i >= 0; --i)
            mOut.mValue.LerpInto(mpFinished[i].mValue, q * mpFinished[i].mContribution);
        // Averaging unit vectors shortens them, so normals are brought back to unit length once,
        // after the last layer.
        if (normals)
            K3VertexSampleDataBase::Normalize(mOut.mValue.GetWritableData());
    }
    mOut.mContribution = mW;
    // When the walk reaches its end, the last priority's mE has not been folded into mPass yet.
    mOut.mMixScale = mE * mPass;
    mOut.mAdditiveValue.AssignData(mAdditive);
}

template <class Sample>
void BlendVertexSamples(AnimationMixerBase& mixer, ComputedValue<Sample>& out, float contribution, bool normals) {
    // Must come before the count and the walk, which rely on the resolved list.
    if (mixer.mFlags & kAnimValueNeedsResort)
        mixer.Resolve();
    const int32_t n = mixer.GetActiveCount();
    if (n == 0) {
        // Reports no weight; the other members of out are left alone.
        out.mContribution = 0.0f;
        return;
    }
    const int32_t mark = FastTempAllocator::GetMark();
    const int32_t scratchMark = FastTempAllocator::GetScratchMark();
    {
        // The inner scope ends the blend and its records before the marks are restored, while
        // their temporary memory is still valid.
        TempBuffer records(int32_t(sizeof(ComputedValue<Sample>)) * 2 * n, 16);
        if (records.Get()) {
            VertexBlend<Sample> blend(mixer, out, contribution, static_cast<ComputedValue<Sample>*>(records.Get()), n);
            blend.Run(normals);
        }
    }
    FastTempAllocator::SetScratchMark(scratchMark);
    FastTempAllocator::SetMark(mark);
}

} // namespace

template <class T>
struct TypeName<AnimationMixer<T>> {
    static const char* Get() { return ComposeTemplateTypeName<AnimationMixer<T>, T>("AnimationMixer"); }
};

namespace {

template <class T>
TypeDescription* BuildVertexMixerDescription(TypeDescription& description) {
    using Mixer = AnimationMixer<T>;
    // Later calls return the finished description, so the builder runs once for each description.
    if (description.IsInitialized())
        return &description;
    TypeDescriptionBuilder<Mixer> builder(description, kTypeNotSerialized);
    builder.SetFunctions(&kAnimationValueFunctionTable<Mixer, &CastAnimationValueToConcrete>);
    static MemberDescription sBase;
    builder.template AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    return builder.Get();
}

} // namespace

TypeDescription* AnimationMixerBlend<K3PositionSample>::GetValueDescription() {
    return ::GetTypeDescription<K3PositionSample>();
}
TypeDescription* AnimationMixerBlend<K3PositionSample>::GetMixerDescription() {
    // Static, so the returned pointer stays valid after the call.
    static TypeDescription sDescription;
    return BuildVertexMixerDescription<K3PositionSample>(sDescription);
}
void AnimationMixerBlend<K3PositionSample>::Compute(AnimationMixerBase& mixer, ComputedValue<K3PositionSample>& result,
                                                    float contribution) {
    // Positions are plain averages and must not be scaled to unit length, hence false.
    BlendVertexSamples(mixer, result, contribution, false);
}

TypeDescription* AnimationMixerBlend<K3NormalSample>::GetValueDescription() {
    return ::GetTypeDescription<K3NormalSample>();
}
TypeDescription* AnimationMixerBlend<K3NormalSample>::GetMixerDescription() {
    static TypeDescription sDescription;
    return BuildVertexMixerDescription<K3NormalSample>(sDescription);
}
void AnimationMixerBlend<K3NormalSample>::Compute(AnimationMixerBase& mixer, ComputedValue<K3NormalSample>& result,
                                                  float contribution) {
    // Differs from the position mixer in this flag alone, which requests unit length for the
    // result.
    BlendVertexSamples(mixer, result, contribution, true);
}

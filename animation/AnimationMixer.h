#pragma once
// The mixer of one animated target: an animated value that holds one entry per (controller, value,
// weight) and, when computed, blends its entries by controller priority, contribution and additive
// mix. Mixers nest: a mixer may be the value of another mixer's entry (its parent).
//
// Entries sit in two lists: active (value not empty, controller mixer contribution at least 1e-5,
// sorted by controller priority, highest first, equal priorities in the order they became active;
// entries added between two computations become active newest first) and inactive.
// Anything that can change that order (an added or removed entry, a controller's contribution
// crossing 1e-5, its priority, its additive mix crossing 1, a change in a nested mixer) only sets
// kAnimValueNeedsResort on the mixer and its parents; the next computation re-sorts (Resolve).
//
// Ownership: an entry counts its controller (mRefCount) and deletes its value only when the value
// has kAnimValueHolderOwned. Holders count a mixer through Ptr<AnimationMixerBase>; the last
// release deletes it. An entry without controller computes at time 0 with contribution 1 and
// priority 0. Main thread only.
#include "animation/AnimationValueInterface.h"
#include "animation/PlaybackController.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Ptr.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/ComputedValue.h"
#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"

#include <cstddef>
#include <cstdint>
#include <new>

class AnimOrChore;
class AnimationMixerBase;
struct PhonemeKey;
class K3HeapAllocator;
struct K3PositionSampleData;
struct K3NormalSampleData;
template <class D, class A>
class K3VertexBufferSample;
using K3PositionSample = K3VertexBufferSample<K3PositionSampleData, K3HeapAllocator>;
using K3NormalSample = K3VertexBufferSample<K3NormalSampleData, K3HeapAllocator>;

// 512 weights of 1.0 for callers without a weight of their own (per-bone tables included).
const float* GetAnimationMixerUnitWeights();
constexpr int32_t kAnimationMixerUnitWeightCount = 512;

// One (controller, value, weight) of a mixer. It sits in its mixer's active or inactive list and in
// its controller's mixer entries, which tell it what changed so that it marks its mixer chain.
class AnimationMixerValueInfo final : public ControllerMixerEntry, public ListNode<AnimationMixerValueInfo, 0> {
public:
    // Counts the controller and joins its mixer entries; joins no mixer list.
    AnimationMixerValueInfo(AnimationMixerBase* mixer, PlaybackController* controller,
                            AnimationValueInterfaceBase* value, const float* weight);
    AnimationMixerValueInfo(const AnimationMixerValueInfo&) = delete;
    AnimationMixerValueInfo& operator=(const AnimationMixerValueInfo&) = delete;
    // Leaves the controller's entries, releases the value and drops the controller count. The
    // mixer list it sits in is the mixer's business.
    ~AnimationMixerValueInfo();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    void OnContributionChanged(float oldValue, float newValue) override;
    void OnAdditiveMixChanged(float oldValue, float newValue) override;
    void OnPriorityChanged() override;

    // A nested mixer loses its parent link; a value that had kAnimValueHolderOwned when it was
    // added is deleted. Other values are not touched, so they may go before their entries.
    void ReleaseValue();

    // Readings with the no-controller defaults.
    int32_t GetPriority() const { return mpController ? mpController->mPriority : 0; }
    float GetMixerContribution() const { return mpController ? mpController->mMixerContribution : 1.0f; }
    float GetAdditiveMix() const { return mpController ? mpController->mAdditiveMix : 1.0f; }
    float GetDrivingTime() const { return mpController ? mpController->mDrivingTime : 0.0f; }
    float GetWeight() const { return mpWeight ? *mpWeight : 1.0f; }
    // Whether the root of the controller's parent chain is paused.
    bool IsRootPaused() const;

    AnimationMixerBase* mpMixer;
    PlaybackController* mpController;
    AnimationValueInterfaceBase* mpValue;
    const float* mpWeight; // owned by whoever added the value; null reads as 1

private:
    enum : uint32_t { eValueIsMixer = 0x1, eValueOwned = 0x2 };
    uint32_t mValueTraits = 0; // what the value was when added
};

class AnimationMixerBase : public AnimationValueInterfaceBase {
public:
    static constexpr int32_t kNoAdditivePriority = 9999999;

    AnimationMixerBase() = default;
    // A copy takes the name and the flags that are not about entries; it has no entries and no
    // parent (the entries stay with the source).
    AnimationMixerBase(const AnimationMixerBase& other);
    AnimationMixerBase& operator=(const AnimationMixerBase&) = delete;
    // Deletes every entry, active then inactive.
    ~AnimationMixerBase() override;

    // Mixers come from the pool "AnimationMixerBase" (every AnimationMixer<T> has the base's size);
    // a larger derived class takes the engine heap.
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void operator delete(void* block, size_t size) noexcept;

    AnimationMixerBase* GetMixer() override { return this; }
    // AddEntry with the slot's value.
    void AddValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase>* value,
                  const float* weight) override;
    // Deletes every entry of the controller (active, then inactive); answers whether any went.
    bool RemoveValues(PlaybackController* controller) override;

    // Adds an inactive entry and marks the mixer chain for a re-sort. Refused (false) for a null
    // value, a value of another value description (one console line), or the mixer itself or one
    // of its parents (a cycle). A value that is a mixer gets this mixer as its parent.
    bool AddEntry(PlaybackController* controller, AnimationValueInterfaceBase* value, const float* weight = nullptr);
    // The first entry of the controller (active, then inactive) whose value's additive flag, after
    // its own pending re-sort, equals additive; null if none.
    AnimationMixerValueInfo* FindEntry(PlaybackController* controller, bool additive);
    // The deferred re-sort: rebuilds both lists, the lowest additive priority, kAnimValueAdditive
    // and kAnimValueEmpty; clears kAnimValueNeedsResort.
    void Resolve();
    // Sets kAnimValueNeedsResort on this mixer and every parent.
    void MarkNeedsResort();

    // Evaluates with contribution 1 at time 0 into a ComputedValue of the mixer's value type that
    // the caller prepared; answers the result's contribution (the larger one for Transform).
    float Compute(void* result);

    int32_t GetActiveCount() const { return mActive.GetCount(); }
    int32_t GetInactiveCount() const { return mInactive.GetCount(); }
    int32_t GetEntryCount() const { return mActive.GetCount() + mInactive.GetCount(); }
    const LinkedList<AnimationMixerValueInfo, 0>& GetActiveEntries() const { return mActive; }
    const LinkedList<AnimationMixerValueInfo, 0>& GetInactiveEntries() const { return mInactive; }
    AnimationMixerBase* GetParentMixer() const { return mpParentMixer; }
    int32_t GetLowestAdditivePriority() const { return mLowestAdditivePriority; }

    int32_t mRefCount = 0;

protected:
    // The result's contribution of the mixer's value type (both weights' larger for Transform).
    virtual float ReadContribution(const void* result) const = 0;

private:
    friend class AnimationMixerValueInfo;

    void InsertActive(AnimationMixerValueInfo* entry);
    void DeleteEntry(LinkedList<AnimationMixerValueInfo, 0>& list, AnimationMixerValueInfo* entry);
    void DestroyBody();

    LinkedList<AnimationMixerValueInfo, 0> mInactive;
    LinkedList<AnimationMixerValueInfo, 0> mActive;
    AnimationMixerBase* mpParentMixer = nullptr;
    int32_t mLowestAdditivePriority = kNoAdditivePriority;
};

// By hand, not PtrCounted: a second base would outgrow the mixer pool's 88-byte element.
QV_PTR_HOOK_BY_HAND(AnimationMixerBase);
template <>
struct PtrReferenceHook<AnimationMixerBase> : PtrCountAndDelete<AnimationMixerBase> {};

// How a value type blends. The reflected value types have their blends in AnimationMixer.cpp; any
// other type (vertex samples) takes the straight rule: the last entry of the highest active layer
// computes straight into the caller's record, which the caller prepared (a sample sized).
template <class T>
struct AnimationMixerBlend {
    static constexpr bool kHasDescription = false;
    static TypeDescription* GetValueDescription() { return nullptr; }
    static TypeDescription* GetMixerDescription();
    static void Compute(AnimationMixerBase& mixer, ComputedValue<T>& result, float contribution);
};

#define QV_DECLARE_ANIMATION_MIXER_BLEND(T)                                                                            \
    template <>                                                                                                        \
    struct AnimationMixerBlend<T> {                                                                                    \
        static constexpr bool kHasDescription = true;                                                                  \
        static TypeDescription* GetValueDescription();                                                                 \
        static TypeDescription* GetMixerDescription();                                                                 \
        static void Compute(AnimationMixerBase& mixer, ComputedValue<T>& result, float contribution);                  \
    }
QV_DECLARE_ANIMATION_MIXER_BLEND(float);
QV_DECLARE_ANIMATION_MIXER_BLEND(int);
QV_DECLARE_ANIMATION_MIXER_BLEND(bool);
QV_DECLARE_ANIMATION_MIXER_BLEND(Vector3);
QV_DECLARE_ANIMATION_MIXER_BLEND(Quaternion);
QV_DECLARE_ANIMATION_MIXER_BLEND(Transform);
QV_DECLARE_ANIMATION_MIXER_BLEND(Color);
QV_DECLARE_ANIMATION_MIXER_BLEND(Polar);
QV_DECLARE_ANIMATION_MIXER_BLEND(String);
QV_DECLARE_ANIMATION_MIXER_BLEND(AnimOrChore);
QV_DECLARE_ANIMATION_MIXER_BLEND(PhonemeKey);
// Vertex arrays: weighted averages inside a layer, layers laid over each other (VertexSampleMixer.cpp).
QV_DECLARE_ANIMATION_MIXER_BLEND(K3PositionSample);
QV_DECLARE_ANIMATION_MIXER_BLEND(K3NormalSample);
#undef QV_DECLARE_ANIMATION_MIXER_BLEND

// The mixer of values of T. ComputeValue reads only the pointed contribution (1 when null); every
// entry computes with its own controller at that controller's driving time. With no active entry
// only the result's contribution is written (0; both of them for Transform).
template <class T>
class AnimationMixer final : public AnimationMixerBase {
public:
    AnimationMixer() = default;
    AnimationMixer(const AnimationMixer&) = default;
    ~AnimationMixer() override = default;

    TypeDescription* GetValueDescription() override { return AnimationMixerBlend<T>::GetValueDescription(); }
    void ComputeValue(void* result, PlaybackController*, const float* contribution, float) override {
        AnimationMixerBlend<T>::Compute(*this, *static_cast<ComputedValue<T>*>(result),
                                        contribution ? *contribution : 1.0f);
    }
    TypeDescription* GetTypeDescription() override { return AnimationMixerBlend<T>::GetMixerDescription(); }
    void* GetObjectPointer() override { return this; }

protected:
    float ReadContribution(const void* result) const override {
        const auto& record = *static_cast<const ComputedValue<T>*>(result);
        if constexpr (requires { record.mRotationContribution; })
            return record.mContribution > record.mRotationContribution ? record.mContribution
                                                                       : record.mRotationContribution;
        else
            return record.mContribution;
    }
};

template <class T>
TypeDescription* AnimationMixerBlend<T>::GetMixerDescription() {
    return ::GetTypeDescription<AnimationValueInterfaceBase>();
}

template <class T>
void AnimationMixerBlend<T>::Compute(AnimationMixerBase& mixer, ComputedValue<T>& result, float contribution) {
    if (mixer.mFlags & kAnimValueNeedsResort)
        mixer.Resolve();
    result.mContribution = 0.0f;
    const LinkedList<AnimationMixerValueInfo, 0>& active = mixer.GetActiveEntries();
    AnimationMixerValueInfo* chosen = nullptr;
    for (AnimationMixerValueInfo* entry = active.GetFirst(); entry; entry = active.GetNext(entry)) {
        if (chosen && entry->GetPriority() != chosen->GetPriority())
            break;
        if (!(mixer.mFlags & kAnimValueSkipPausedRoots) || !entry->IsRootPaused())
            chosen = entry;
    }
    if (!chosen)
        return;
    const float e = contribution * (chosen->GetMixerContribution() * chosen->GetWeight());
    chosen->mpValue->ComputeValue(&result, chosen->mpController, &e, chosen->GetDrivingTime());
}

// The request of the create-animation-mixer operation (7) on a value type: flag 0 asks for a new
// empty mixer in mpResult; any other flag stores null. Callers preset mpResult to null: a type
// without the operation leaves it so.
struct MetaCreateAnimMixerData {
    int32_t mFlag = 0;
    AnimationMixerBase* mpResult = nullptr;
};

// eMetaOpCreateAnimMixer answering a new empty `Mixer` for flag 0, null for any other flag; 1 either way.
template <class Mixer>
int32_t CreateAnimMixerOperation(void*, TypeDescription*, MemberDescription*, void* userData) {
    auto* request = static_cast<MetaCreateAnimMixerData*>(userData);
    if (request)
        request->mpResult = request->mFlag == 0 ? new Mixer() : nullptr;
    return 1;
}

// A new empty mixer for a value type through its eMetaOpCreateAnimMixer; null for a null type or a type that
// cannot be mixed. The caller names it, sets its flags and holds it.
AnimationMixerBase* CreateAnimationMixer(TypeDescription* valueType);

// Installs eMetaOpCreateAnimMixer on Vector3, Quaternion, Transform, float, int, bool, String, Color,
// AnimOrChore, PhonemeKey and Polar, in that order (the type registration's batch).
void InstallAnimMixerOperationBatch();

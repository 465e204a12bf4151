/*
 * Keeps the type-independent part of a mixer: which entries it holds, which of them count, and who
 * owns their values. Entries start on the inactive list, and a change that could alter their
 * standing just sets kAnimValueNeedsResort on the mixer and its parents. Resolve then deals the
 * entries out again, sorting the active ones by falling priority and refreshing the empty and
 * additive flags. Since a mixer is itself a value, mixers nest: inner flags feed the parent's
 * Resolve, and the parent link must be undone whichever side dies first. The end of the code
 * creates mixers by value type and describes their types.
 */
#include "animation/AnimationMixer.h"

#include "animation/AnimOrChore.h"
#include "animation/AnimationValueReflection.h"
#include "core/Assert.h"
#include "core/ConsoleGuards.h"
#include "core/FixedSizePool.h"
#include "core/PoolTable.h"
#include "animation/PhonemeKey.h"
#include "core/String.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"
#include "script/ScriptEnum.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <new>

// The pools hand out blocks of a fixed size, so a field added to either class needs the matching
// pool constant changed as well.
static_assert(sizeof(AnimationMixerValueInfo) == kPoolElementSizeAnimationMixerValueInfo, "pool element size");
static_assert(sizeof(AnimationMixerBase) == kPoolElementSizeAnimationMixerBase, "pool element size");
static_assert(sizeof(AnimationMixer<Transform>) == sizeof(AnimationMixerBase), "mixers add no fields");

namespace {

// A contribution of exactly this size is active; zero and negative ones are not.
constexpr float kActiveThreshold = 0.00001f;

// Not a number counts as below the threshold.
bool IsActiveContribution(float x) { return x >= kActiveThreshold; }

struct UnitWeights {
    float mWeights[kAnimationMixerUnitWeightCount];
    UnitWeights() {
        for (float& weight : mWeights)
            weight = 1.0f;
    }
};

} // namespace

// The array is filled on the first call and shared by all callers, who may read up to
// kAnimationMixerUnitWeightCount ones from it.
const float* GetAnimationMixerUnitWeights() {
    static const UnitWeights sWeights;
    return sWeights.mWeights;
}

// ---- AnimationMixerValueInfo ---------------------------------------------------------------------

AnimationMixerValueInfo::AnimationMixerValueInfo(AnimationMixerBase* mixer, PlaybackController* controller,
                                                 AnimationValueInterfaceBase* value, const float* weight)
    : mpMixer(mixer), mpController(controller), mpValue(value), mpWeight(weight) {
    if (value && value->GetMixer())
        mValueTraits |= eValueIsMixer;
    // Ownership is fixed here: ReleaseValue goes by this trait, so changing the value's flag later
    // does not change who deletes it.
    if (value && (value->mFlags & kAnimValueHolderOwned))
        mValueTraits |= eValueOwned;
    if (mpController) {
        ++mpController->mRefCount;
        mpController->AddMixerEntry(this);
    }
}

AnimationMixerValueInfo::~AnimationMixerValueInfo() {
    // The entry unregisters before its value is released, and its count on the controller is given
    // up last because RemoveMixerEntry still needs the controller.
    if (mpController)
        mpController->RemoveMixerEntry(this);
    ReleaseValue();
    if (mpController)
        --mpController->mRefCount;
}

void* AnimationMixerValueInfo::operator new(size_t size) noexcept {
    return PoolTable::Get(ePoolAnimationMixerValueInfo).Alloc(size, "AnimationMixerValueInfo");
}

void AnimationMixerValueInfo::operator delete(void* block) noexcept {
    // Entries destroyed after the pool table has gone leave their block alone, as no pool is left
    // to take it back.
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolAnimationMixerValueInfo).Free(block);
}

// Order among active entries depends on priority alone, so only crossing the threshold matters:
// 0.2 to 0.7 marks nothing, 0.2 to 0 does.
void AnimationMixerValueInfo::OnContributionChanged(float oldValue, float newValue) {
    if (IsActiveContribution(oldValue) != IsActiveContribution(newValue))
        mpMixer->MarkNeedsResort();
}

// Resolve asks only whether the mix is below 1, so 0.3 to 0.6 changes nothing, while 0.6 to 1 may
// end the mixer's additive state.
void AnimationMixerValueInfo::OnAdditiveMixChanged(float oldValue, float newValue) {
    if ((oldValue < 1.0f) != (newValue < 1.0f))
        mpMixer->MarkNeedsResort();
}

void AnimationMixerValueInfo::OnPriorityChanged() { mpMixer->MarkNeedsResort(); }

void AnimationMixerValueInfo::ReleaseValue() {
    AnimationValueInterfaceBase* value = mpValue;
    mpValue = nullptr;
    if (!value)
        return;
    // The parent link is cut before the delete; otherwise the inner mixer's DestroyBody would walk
    // back into this mixer's lists. An inner mixer that has since been given to another parent
    // keeps that link.
    if (mValueTraits & eValueIsMixer) {
        AnimationMixerBase* inner = value->GetMixer();
        if (inner->mpParentMixer == mpMixer)
            inner->mpParentMixer = nullptr;
    }
    if (mValueTraits & eValueOwned)
        delete value;
}

// Only the topmost controller's pause flag counts; one set on a child is not seen here. Without a
// controller the answer is false.
bool AnimationMixerValueInfo::IsRootPaused() const {
    const PlaybackController* root = mpController;
    if (!root)
        return false;
    while (root->GetParent())
        root = root->GetParent();
    return (root->mFlags & PlaybackController::ePaused) != 0;
}

// ---- AnimationMixerBase: life --------------------------------------------------------------------

AnimationMixerBase::AnimationMixerBase(const AnimationMixerBase& other) : AnimationValueInterfaceBase(other) {
    // Entries are not copied, so the copy starts empty, with nothing to sort and nothing additive;
    // the other flags carry over.
    mFlags = (other.mFlags & ~int32_t(kAnimValueNeedsResort | kAnimValueAdditive)) | kAnimValueEmpty;
}

AnimationMixerBase::~AnimationMixerBase() { DestroyBody(); }

void* AnimationMixerBase::operator new(size_t size) noexcept {
    if (size > size_t(kPoolElementSizeAnimationMixerBase))
        return ::operator new(size, std::nothrow);
    return PoolTable::Get(ePoolAnimationMixerBase).Alloc(size, "AnimationMixer");
}

void AnimationMixerBase::operator delete(void* block, size_t size) noexcept {
    if (!block)
        return;
    // This size test must mirror the one in operator new, since it alone tells a heap block from a
    // pool block.
    if (size > size_t(kPoolElementSizeAnimationMixerBase))
        ::operator delete(block);
    else if (PoolTable::IsAlive())
        PoolTable::Get(ePoolAnimationMixerBase).Free(block);
}

// A parent's entries holding this mixer go first, so that no entry is left pointing at it.
void AnimationMixerBase::DestroyBody() {
    if (AnimationMixerBase* parent = mpParentMixer) {
        mpParentMixer = nullptr;
        for (LinkedList<AnimationMixerValueInfo, 0>* list : {&parent->mActive, &parent->mInactive}) {
            for (AnimationMixerValueInfo* entry = list->GetFirst(); entry;) {
                AnimationMixerValueInfo* next = list->GetNext(entry);
                if (entry->mpValue == this) {
                    // With the value cleared, the entry's destructor skips ReleaseValue's work; an
                    // owned mixer, already being destroyed, would otherwise be deleted a second
                    // time.
                    entry->mpValue = nullptr;
                    parent->DeleteEntry(*list, entry);
                }
                entry = next;
            }
        }
        // The parent's flags and lowest additive priority may still rest on the entries just
        // deleted.
        parent->MarkNeedsResort();
    }
    while (AnimationMixerValueInfo* entry = mActive.GetFirst())
        DeleteEntry(mActive, entry);
    while (AnimationMixerValueInfo* entry = mInactive.GetFirst())
        DeleteEntry(mInactive, entry);
}

void AnimationMixerBase::DeleteEntry(LinkedList<AnimationMixerValueInfo, 0>& list, AnimationMixerValueInfo* entry) {
    // An entry sits in one list of the mixer it was made for.
    QV_ASSERT(entry->mpMixer == this && (&list == &mActive || &list == &mInactive));
    // Remove stays outside the assertion so that the entry is unlinked even where assertions are
    // compiled out.
    const bool listed = list.Remove(entry);
    QV_ASSERT(listed);
    delete entry;
}

// ---- AnimationMixerBase: entries -----------------------------------------------------------------

void AnimationMixerBase::AddValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase>* value,
                                  const float* weight) {
    if (value)
        AddEntry(controller, value->Get(), weight);
}

// On false the mixer has taken nothing, and even a holder-owned value stays with the caller. On
// true the entry keeps the weight pointer itself, not a copy, so the weight must outlive the
// entry.
bool AnimationMixerBase::AddEntry(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                  const float* weight) {
    if (!value)
        return false;
    // Refuses a value that is this mixer or one of its ancestors. If A holds B, adding A to B
    // fails because the walk from B reaches A; such a ring would make MarkNeedsResort loop
    // forever.
    for (AnimationMixerBase* mixer = this; mixer; mixer = mixer->mpParentMixer) {
        if (mixer == value)
            return false;
    }
    TypeDescription* valueType = value->GetValueDescription();
    // A script enumeration is its text (its one member): ScriptEnum's mixer is the String mixer, which
    // switches ScriptEnum tracks as it switches texts.
    const bool enumText =
        valueType == ::GetTypeDescription<ScriptEnum>() && GetValueDescription() == ::GetTypeDescription<String>();
    if (valueType != GetValueDescription() && !enumText) {
        ConsoleReport(kConsoleLevelWarning, nullptr,
                      "mixer %016" PRIx64 ": value %016" PRIx64 " of another type refused", mName.mCrc64,
                      value->mName.mCrc64);
        return false;
    }
    auto* entry = new AnimationMixerValueInfo(this, controller, value, weight);
    // Even a fully weighted entry waits here until Resolve. Pushing to the front means that of A
    // and then B, added before one pass with equal priority, B ends up first.
    mInactive.PushFront(entry);
    MarkNeedsResort();
    if (AnimationMixerBase* inner = value->GetMixer())
        inner->mpParentMixer = this;
    return true;
}

// A null controller matches the entries made without one. Inactive entries have no part in the
// flags or the lowest additive priority, so removing them needs no re-sort.
bool AnimationMixerBase::RemoveValues(PlaybackController* controller) {
    bool removedActive = false, removed = false;
    for (LinkedList<AnimationMixerValueInfo, 0>* list : {&mActive, &mInactive}) {
        for (AnimationMixerValueInfo* entry = list->GetFirst(); entry;) {
            AnimationMixerValueInfo* next = list->GetNext(entry);
            if (entry->mpController == controller) {
                DeleteEntry(*list, entry);
                removed = true;
                removedActive |= list == &mActive;
            }
            entry = next;
        }
    }
    if (removedActive)
        MarkNeedsResort();
    return removed;
}

// The active list is searched first, so an active match wins over an inactive one.
AnimationMixerValueInfo* AnimationMixerBase::FindEntry(PlaybackController* controller, bool additive) {
    for (LinkedList<AnimationMixerValueInfo, 0>* list : {&mActive, &mInactive}) {
        for (AnimationMixerValueInfo* entry = list->GetFirst(); entry; entry = list->GetNext(entry)) {
            if (entry->mpController != controller || !entry->mpValue)
                continue;
            // A nested mixer's additive flag is settled by its re-sort, so a pending one is
            // prepared before the flag is read.
            if (entry->mpValue->mFlags & kAnimValueNeedsResort)
                entry->mpValue->Prepare();
            if (((entry->mpValue->mFlags & kAnimValueAdditive) != 0) == additive)
                return entry;
        }
    }
    return nullptr;
}

// The mark climbs to the outermost mixer because each parent sorts by its inner mixer's empty and
// additive flags.
void AnimationMixerBase::MarkNeedsResort() {
    for (AnimationMixerBase* mixer = this; mixer; mixer = mixer->mpParentMixer)
        mixer->mFlags |= kAnimValueNeedsResort;
}

// ---- AnimationMixerBase: the re-sort -------------------------------------------------------------

void AnimationMixerBase::InsertActive(AnimationMixerValueInfo* entry) {
    // The comparison is strict, so equals keep their order of arrival: a new 3 put into 5, 3, 1
    // lands between the old 3 and the 1.
    const int32_t priority = entry->GetPriority();
    for (AnimationMixerValueInfo* other = mActive.GetFirst(); other; other = mActive.GetNext(other)) {
        if (other->GetPriority() < priority) {
            mActive.InsertBefore(other, entry);
            return;
        }
    }
    mActive.PushBack(entry);
}

// The former active entries keep their relative order ahead of the former inactive ones, so equal
// priorities stay in the order they first became active.
void AnimationMixerBase::Resolve() {
    // Cleared before the pass, so a mark set while values are being prepared survives it.
    mFlags &= ~int32_t(kAnimValueNeedsResort);
    LinkedList<AnimationMixerValueInfo, 0> pending;
    while (AnimationMixerValueInfo* entry = mActive.GetFirst()) {
        mActive.Remove(entry);
        pending.PushBack(entry);
    }
    while (AnimationMixerValueInfo* entry = mInactive.GetFirst()) {
        mInactive.Remove(entry);
        pending.PushBack(entry);
    }
    int32_t lowest = kNoAdditivePriority;
    bool additive = false;
    while (AnimationMixerValueInfo* entry = pending.GetFirst()) {
        pending.Remove(entry);
        QV_ASSERT(entry->mpMixer == this);
        AnimationValueInterfaceBase* value = entry->mpValue;
        // An inner mixer must be brought up to date first, because its empty and additive flags
        // are read just below.
        if (value && (value->mFlags & kAnimValueNeedsResort))
            value->Prepare();
        if (!value || (value->mFlags & kAnimValueEmpty) || !IsActiveContribution(entry->GetMixerContribution())) {
            mInactive.PushFront(entry);
            continue;
        }
        InsertActive(entry);
        // With active priorities 10, 5 and 2, no additive values and mixes of 1, 0.5 and 1, the
        // lowest additive priority becomes 5. Inactive entries never get this far.
        if ((value->mFlags & kAnimValueAdditive) || entry->GetAdditiveMix() < 1.0f) {
            lowest = std::min(lowest, entry->GetPriority());
            additive = true;
        }
    }
    mLowestAdditivePriority = lowest;
    mFlags = additive ? (mFlags | kAnimValueAdditive) : (mFlags & ~int32_t(kAnimValueAdditive));
    mFlags = mActive.IsEmpty() ? (mFlags | kAnimValueEmpty) : (mFlags & ~int32_t(kAnimValueEmpty));
}

// Evaluates at a weight of 1 and reads the contribution back out of the result, which must
// therefore be memory laid out as ComputeValue writes it.
float AnimationMixerBase::Compute(void* result) {
    const float one = 1.0f;
    ComputeValue(result, nullptr, &one, 0.0f);
    return ReadContribution(result);
}

// ---- Creation ------------------------------------------------------------------------------------

AnimationMixerBase* CreateAnimationMixer(TypeDescription* valueType) {
    // A null type, or one without the operation installed, gives null, so callers must check.
    MetaOperation operation = valueType ? valueType->GetOperation(eMetaOpCreateAnimMixer) : nullptr;
    if (!operation)
        return nullptr;
    MetaCreateAnimMixerData request;
    operation(nullptr, valueType, nullptr, &request);
    return request.mpResult;
}

// Must run before mixers for these types are requested, as CreateAnimationMixer finds them through
// the operation installed here.
void InstallAnimMixerOperationBatch() {
    ForEachBatchValueType([](auto tag) {
        using T = typename decltype(tag)::Type;
        InstallValueTypeOperation<T, eMetaOpCreateAnimMixer, &CreateAnimMixerOperation<AnimationMixer<T>>>();
    });
}

// ---- Descriptions --------------------------------------------------------------------------------

template <class T>
struct TypeName<AnimationMixer<T>> {
    static const char* Get() { return ComposeTemplateTypeName<AnimationMixer<T>, T>("AnimationMixer"); }
};

namespace {

// Each T has its own static description, filled on the first call and returned unchanged
// afterwards, so the pointer stays valid for its users.
template <class T>
TypeDescription* BuildMixerDescription() {
    using Mixer = AnimationMixer<T>;
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Mixer> builder(sDescription, kTypeNotSerialized);
    builder.SetFunctions(&kAnimationValueFunctionTable<Mixer, &CastAnimationValueToConcrete>);
    static MemberDescription sBase;
    builder.template AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    return builder.Get();
}

} // namespace

// A value type with its own blend needs a line in this list, which defines both description
// functions for it. ScriptEnum has none because the String mixer takes its values.
#define QV_DEFINE_ANIMATION_MIXER_DESCRIPTIONS(T)                                                                      \
    TypeDescription* AnimationMixerBlend<T>::GetValueDescription() { return ::GetTypeDescription<T>(); }               \
    TypeDescription* AnimationMixerBlend<T>::GetMixerDescription() { return BuildMixerDescription<T>(); }
QV_DEFINE_ANIMATION_MIXER_DESCRIPTIONS(float)
QV_DEFINE_ANIMATION_MIXER_DESCRIPTIONS(int)
QV_DEFINE_ANIMATION_MIXER_DESCRIPTIONS(bool)
QV_DEFINE_ANIMATION_MIXER_DESCRIPTIONS(Vector3)
QV_DEFINE_ANIMATION_MIXER_DESCRIPTIONS(Quaternion)
QV_DEFINE_ANIMATION_MIXER_DESCRIPTIONS(Transform)
QV_DEFINE_ANIMATION_MIXER_DESCRIPTIONS(Color)
QV_DEFINE_ANIMATION_MIXER_DESCRIPTIONS(Polar)
QV_DEFINE_ANIMATION_MIXER_DESCRIPTIONS(String)
QV_DEFINE_ANIMATION_MIXER_DESCRIPTIONS(AnimOrChore)
QV_DEFINE_ANIMATION_MIXER_DESCRIPTIONS(PhonemeKey)
#undef QV_DEFINE_ANIMATION_MIXER_DESCRIPTIONS

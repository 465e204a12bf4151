#pragma once
// The mixer of a handle-typed target (AnimationMixer<Handle<T>>): handles cannot be blended, so the
// mixer selects one. Entries walk in the active order (priority descending); entries of one
// priority form a layer. A layer keeps the entries whose computed contribution exceeds 1e-5; its
// handle is the last kept entry's, its weight the largest kept contribution. The result is:
//   mValue          the handle of the highest-priority layer that kept any entry (untouched when no
//                   layer kept one), even when a lower layer weighs more
//   mContribution   the largest layer weight the walk saw (0 with no active entry, when nothing
//                   else is written)
//   mMixScale       what still passes to lower additive values: the product of the additive
//                   layers' factors 1 + w × (mix scale × additive mix − 1)
//   mAdditiveValue  null
// The walk stops below a layer weighing more than 0.99999 (in the additive phase only when nothing
// passes any more, below 1e-5): lower entries are not evaluated. With kAnimValueSkipPausedRoots,
// an entry whose root controller is paused is neither evaluated nor counted.
//
// The selection keeps no state between calls and allocates nothing: it holds one evaluation record
// and two handles. Mixers come from the mixer pool (they add no field to AnimationMixerBase).
#include "animation/AnimationMixer.h"
#include "animation/AnimationValueReflection.h"
#include "meta/ComputedValue.h"
#include "meta/HandleReflection.h"
#include "meta/MetaOperation.h"
#include "meta/RegisterAllTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>

template <class X>
void SelectAnimatedHandle(AnimationMixerBase& mixer, ComputedValue<Handle<X>>& result, float contribution);

template <class X>
TypeDescription* BuildHandleMixerDescription();

template <class X>
struct AnimationMixerBlend<Handle<X>> {
    static constexpr bool kHasDescription = true;
    static TypeDescription* GetValueDescription() { return ::GetTypeDescription<Handle<X>>(); }
    static TypeDescription* GetMixerDescription() { return BuildHandleMixerDescription<X>(); }
    static void Compute(AnimationMixerBase& mixer, ComputedValue<Handle<X>>& result, float contribution) {
        SelectAnimatedHandle<X>(mixer, result, contribution);
    }
};

template <class X>
struct TypeName<AnimationMixer<Handle<X>>> {
    static const char* Get() { return ComposeTemplateTypeName<AnimationMixer<Handle<X>>, Handle<X>>("AnimationMixer"); }
};

// ---- eMetaOpCreateAnimMixer on the animatable handles ---------------------------------------------------------
// Meta's start-up batch asks this folder (AnimationServices::InstallHandleMixer) for eMetaOpCreateAnimMixer on
// each animatable Handle<T> description; the operation comes from a factory row kept by the handle
// type's canonical name. The rows of the targets this folder and the folders before it can name are
// built in; a folder after this one adds its targets with RegisterAnimatableHandleTarget<T>() from
// its install call, before the type registration.

// Adds (or replaces) the row of a handle type name. False for a null name or a full table.
bool AddAnimatedHandleMixerFactory(const char* handleTypeName, MetaOperation createMixer);
// eMetaOpCreateAnimMixer on the description from its row (an eMetaOpCreateAnimMixer already there stays). False, with
// an "Animation" line, for a description without a row.
bool InstallAnimatedHandleMixer(TypeDescription* handleDescription);

// A target owned after meta: gives meta's start-up batch T's and Handle<T>'s getters
// (SetAnimatableHandleTargetGetters) and this table the row of Handle<T>.
template <class X>
void RegisterAnimatableHandleTarget() {
    SetAnimatableHandleTargetGetters(TypeName<X>::Get(), &::GetTypeDescription<X>, &::GetTypeDescription<Handle<X>>);
    AddAnimatedHandleMixerFactory(TypeName<Handle<X>>::Get(), &CreateAnimMixerOperation<AnimationMixer<Handle<X>>>);
}

// ---- The selection ---------------------------------------------------------------------------------

template <class X>
void SelectAnimatedHandle(AnimationMixerBase& mixer, ComputedValue<Handle<X>>& result, float contribution) {
    constexpr float kKeep = 1e-5f;
    constexpr float kOpaque = 0.99999f;
    if (mixer.mFlags & kAnimValueNeedsResort)
        mixer.Resolve();
    const LinkedList<AnimationMixerValueInfo, 0>& active = mixer.GetActiveEntries();
    AnimationMixerValueInfo* entry = active.GetFirst();
    if (!entry) {
        result.mContribution = 0.0f;
        return;
    }
    const int32_t lowestAdditive = mixer.GetLowestAdditivePriority();
    const bool skipPaused = (mixer.mFlags & kAnimValueSkipPausedRoots) != 0;

    // Entries are evaluated into the record not holding the current layer's last kept handle, so a
    // kept handle never needs copying out.
    ComputedValue<Handle<X>> records[2];
    int32_t current = 0;      // the record the next entry is evaluated into
    int32_t layerRecord = -1; // the record holding the current layer's last kept handle, or none
    Handle<X> winner;         // the first finished layer's handle
    float layerWeight = 0.0f, largest = 0.0f, pass = 1.0f, factor = 1.0f;
    int32_t finished = 0, kept = 0;
    int32_t priority = entry->GetPriority();
    bool additive = priority >= lowestAdditive;

    for (; entry; entry = active.GetNext(entry)) {
        const int32_t entryPriority = entry->GetPriority();
        if (entryPriority != priority) {
            if (additive)
                pass *= factor;
            if (kept >= 1) {
                if (finished++ == 0)
                    winner = records[layerRecord].mValue;
                largest = layerWeight > largest ? layerWeight : largest;
                if (layerWeight > kOpaque && (!additive || pass < kKeep))
                    break;
            }
            if (additive && entryPriority < lowestAdditive)
                additive = false;
            priority = entryPriority;
            kept = 0;
            layerWeight = 0.0f;
            factor = 1.0f;
        }
        const float w = contribution * (entry->GetMixerContribution() * entry->GetWeight());
        if (skipPaused && entry->IsRootPaused())
            continue;
        ComputedValue<Handle<X>>& record = records[current];
        if (!record.mValue.IsNull())
            record.mValue.Clear();
        if (!record.mAdditiveValue.IsNull())
            record.mAdditiveValue.Clear();
        record.mContribution = 0.0f;
        record.mMixScale = 1.0f;
        entry->mpValue->ComputeValue(&record, entry->mpController, &w, entry->GetDrivingTime());
        if (record.mContribution > kKeep) {
            layerRecord = current;
            current ^= 1;
            layerWeight = record.mContribution > layerWeight ? record.mContribution : layerWeight;
            ++kept;
        }
        if (additive) {
            const float e = 1.0f + w * (record.mMixScale * entry->GetAdditiveMix() - 1.0f);
            factor = e < factor ? e : factor;
        }
    }
    if (!entry && kept >= 1) {
        if (finished++ == 0)
            winner = records[layerRecord].mValue;
        largest = layerWeight > largest ? layerWeight : largest;
    }
    if (finished >= 1 && largest > 0.0f)
        result.mValue = winner;
    result.mContribution = largest;
    result.mMixScale = (additive ? factor : 1.0f) * pass;
    result.mAdditiveValue.Clear();
}

template <class X>
TypeDescription* BuildHandleMixerDescription() {
    using Mixer = AnimationMixer<Handle<X>>;
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Mixer> builder(sDescription, kTypeNotSerialized);
    builder.SetFunctions(&kAnimationValueFunctionTable<Mixer, &CastAnimationValueToConcrete>);
    static MemberDescription sBase;
    builder.template AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    return builder.Get();
}

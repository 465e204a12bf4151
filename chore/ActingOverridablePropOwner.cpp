/*
 * Holds an owner's overrides in a property set of its own and links that set to the level above.
 * Until something needs the set, an owner has only the parent handle; EnsureOverridableValues is
 * the path by which setters, range getters, default keys and reading obtain the set, and it links
 * the stored parent on the way. The handle and the set's parent list have to change together, so
 * re-parenting, copying and writing clear the list and rebuild it. Pointers to the set do not
 * outlive a copy from an owner that has none.
 */
#include "chore/ActingOverridablePropOwner.h"

#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"

namespace acting_keys {
// Sets are searched by these names, so a changed spelling would leave keys in existing data
// unfound.
const Symbol kPriority("Priority");
const Symbol kFadeTime("Fade Time");
const Symbol kPreDelay("Pre-Delay");
const Symbol kPostDelay("Post-Delay");
const Symbol kScaleRange("Scale Range");
const Symbol kBlending("Blending");
const Symbol kContributionRange("Contribution Range");
const Symbol kResourceGroups("Resource Groups");
} // namespace acting_keys

ActingOverridablePropOwner::ActingOverridablePropOwner(const Handle<PropertySet>& parent)
    : mhOverridableParent(parent) {}

ActingOverridablePropOwner::ActingOverridablePropOwner(const ActingOverridablePropOwner& other)
    : mhOverridableParent(other.mhOverridableParent) {
    if (!other.mpOverridableValues)
        return;
    mpOverridableValues = new PropertySet();
    if (mpOverridableValues)
        mpOverridableValues->CopyKeysFrom(other.mpOverridableValues, false, true, Handle<PropertySet>());
}

ActingOverridablePropOwner& ActingOverridablePropOwner::operator=(const ActingOverridablePropOwner& other) {
    // CopyOverridesFrom accepts the same object twice but keeps only a single parent, so
    // self-assignment of an owner whose set has two parents would lose both.
    if (this != &other)
        CopyOverridesFrom(other, *this, Handle<PropertySet>());
    return *this;
}

ActingOverridablePropOwner::~ActingOverridablePropOwner() { DestroyOverridableValues(); }

void ActingOverridablePropOwner::DestroyOverridableValues() {
    delete mpOverridableValues;
    mpOverridableValues = nullptr;
}

// The parent is linked unless the set is it, or has it among its ancestors already.
void ActingOverridablePropOwner::LinkParent() {
    if (!mpOverridableValues || mhOverridableParent.IsNull())
        return;
    if (!mpOverridableValues->IsMyParent(mhOverridableParent, true))
        mpOverridableValues->AddParent(mhOverridableParent, false);
}

PropertySet* ActingOverridablePropOwner::EnsureOverridableValues() {
    if (!mpOverridableValues)
        mpOverridableValues = new PropertySet();
    LinkParent();
    return mpOverridableValues;
}

void ActingOverridablePropOwner::SetOverridableParent(const Handle<PropertySet>& parent) {
    // LinkParent only adds, so the old parent has to go first or the set would end with two.
    // Without a set only the handle changes, and EnsureOverridableValues links it later.
    if (mpOverridableValues)
        mpOverridableValues->ClearParents();
    mhOverridableParent = parent;
    LinkParent();
}

Handle<PropertySet> ActingOverridablePropOwner::GetOverridableValuesHandle() {
    // An owner with no overrides gets an empty set here so that children have a parent to name;
    // MetaSerialize still stores such an owner as having none.
    PropertySet* set = EnsureOverridableValues();
    return set ? set->GetHandle() : Handle<PropertySet>();
}

void ActingOverridablePropOwner::CopyOverridesFrom(const ActingOverridablePropOwner& source,
                                                   ActingOverridablePropOwner& destination,
                                                   const Handle<PropertySet>& newParent) {
    // The parents to keep: the new one when it loads, else the destination's current direct ones.
    DCArray<Handle<PropertySet>> kept;
    if (!newParent.IsNull() && newParent.HasObject()) {
        kept.Add(newParent);
    } else if (destination.mpOverridableValues) {
        // Copies of the handles are taken because this list is cleared further down. With one
        // parent P, kept has size 1 and P is linked again; with two parents it has size 2 and the
        // destination ends without any.
        for (const Handle<PropertySet>& parent : destination.mpOverridableValues->GetParentList())
            kept.Add(parent);
    } else if (!destination.mhOverridableParent.IsNull()) {
        kept.Add(destination.mhOverridableParent);
    }
    if (source.mpOverridableValues) {
        PropertySet* set = destination.EnsureOverridableValues();
        // Clearing the source's own set would wipe the keys before they are copied, so a copy onto
        // itself changes only the parent.
        if (set && set != source.mpOverridableValues) {
            set->Clear();
            set->CopyKeysFrom(source.mpOverridableValues, false, true, Handle<PropertySet>());
            set->ClearParents();
        }
    } else {
        destination.DestroyOverridableValues();
    }
    // A handle left here would be linked again by the next EnsureOverridableValues, even when kept
    // has zero or two entries and no parent is wanted.
    destination.mhOverridableParent = Handle<PropertySet>();
    if (kept.GetSize() == 1)
        destination.SetOverridableParent(kept[0]);
    else if (destination.mpOverridableValues)
        destination.mpOverridableValues->ClearParents();
}

void ActingOverridablePropOwner::CreateDefaultKeys() {
    PropertySet* set = EnsureOverridableValues();
    if (!set)
        return;
    // The types have to match what the setters store and what GetRange checks: with another type
    // under Scale Range, GetRange would answer null.
    set->AddKey(acting_keys::kPriority, ::GetTypeDescription<int32_t>());
    set->AddKey(acting_keys::kFadeTime, ::GetTypeDescription<float>());
    set->AddKey(acting_keys::kPreDelay, ::GetTypeDescription<float>());
    set->AddKey(acting_keys::kPostDelay, ::GetTypeDescription<float>());
    set->AddKey(acting_keys::kScaleRange, ::GetTypeDescription<TRange<float>>());
    set->AddKey(acting_keys::kBlending, ::GetTypeDescription<TangentModeValue>());
    set->AddKey(acting_keys::kContributionRange, ::GetTypeDescription<TRange<float>>());
    set->AddKey(acting_keys::kResourceGroups, ::GetTypeDescription<ResourceGroups>());
}

void ActingOverridablePropOwner::SetPriority(int32_t priority) {
    if (PropertySet* set = EnsureOverridableValues())
        set->SetKeyValue(acting_keys::kPriority, priority, true);
}

void ActingOverridablePropOwner::SetFadeTime(float seconds) {
    if (PropertySet* set = EnsureOverridableValues())
        set->SetKeyValue(acting_keys::kFadeTime, seconds, true);
}

void ActingOverridablePropOwner::SetPreDelay(float seconds) {
    if (PropertySet* set = EnsureOverridableValues())
        set->SetKeyValue(acting_keys::kPreDelay, seconds, true);
}

void ActingOverridablePropOwner::SetPostDelay(float seconds) {
    if (PropertySet* set = EnsureOverridableValues())
        set->SetKeyValue(acting_keys::kPostDelay, seconds, true);
}

void ActingOverridablePropOwner::SetBlending(int32_t tangentMode) {
    TangentModeValue value;
    value.mVal = tangentMode;
    if (PropertySet* set = EnsureOverridableValues())
        set->SetKeyValue(acting_keys::kBlending, value, true);
}

TRange<float>* ActingOverridablePropOwner::GetRange(const Symbol& key) {
    PropertySet* set = EnsureOverridableValues();
    if (!set)
        return nullptr;
    // The lookup includes the parents, so a range found above is returned from there and nothing
    // is added here. Only when no level has the key does this owner get a default range.
    if (!set->ExistKey(key, true))
        set->SetKeyValue(key, TRange<float>(), true);
    if (set->GetKeyType(key) != ::GetTypeDescription<TRange<float>>())
        return nullptr;
    return static_cast<TRange<float>*>(set->GetKeyValuePtr(key, true));
}

TRange<float>* ActingOverridablePropOwner::GetScaleRange() { return GetRange(acting_keys::kScaleRange); }

TRange<float>* ActingOverridablePropOwner::GetContributionRange() { return GetRange(acting_keys::kContributionRange); }

// Stored: the marker, the flags member, then the set unless bit 0 says there is none. Without the
// marker (found by a peek, which also works inside a transformed stream's block window) the data is
// the older form: the set alone. A failed stream fails the operation.
int32_t ActingOverridablePropOwner::MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* owner = static_cast<ActingOverridablePropOwner*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!owner || !stream)
        return eOpFailed;
    const bool writing = stream->IsWriting();
    // Worked out afresh from the set, where one without keys of its own counts as none. When the
    // marker is found in reading, the stored flags then replace this result.
    owner->mSerializationFlags.mFlags = 0;
    if (!owner->mpOverridableValues || owner->mpOverridableValues->GetNumKeys(false) == 0)
        owner->mSerializationFlags.Set(kNoOverrides);
    bool marker = true;
    if (writing) {
        uint32_t value = kMarker;
        stream->WriteBytes(&value, 4);
    } else {
        uint32_t value = 0;
        if (!stream->PeekBytes(&value, 4)) {
            stream->SetError();
            return eOpFailed;
        }
        marker = value == kMarker;
        if (marker)
            stream->ReadBytes(&value, 4);
    }
    if (marker) {
        TypeRegistry::DefaultSerialize(owner, ::GetTypeDescription<ActingOverridablePropOwner>(), nullptr, stream);
        if (owner->mSerializationFlags.Test(kNoOverrides))
            return stream->HasError() ? eOpFailed : eOpDone;
    }
    // A writer gets here only with a set holding at least one key, as otherwise bit 0 led to the
    // return above. The parents are taken off so that the set is stored without them, and are put
    // back below whatever the result.
    if (writing)
        owner->mpOverridableValues->ClearParents();
    else if (!owner->EnsureOverridableValues())
        return eOpFailed;
    const int32_t result = PerformMetaOperation(owner->mpOverridableValues, ::GetTypeDescription<PropertySet>(),
                                                nullptr, eMetaOpSerialize, stream);
    // The temporary handle avoids passing SetOverridableParent a reference to the very member it
    // assigns.
    if (writing)
        owner->SetOverridableParent(Handle<PropertySet>(owner->mhOverridableParent));
    else
        owner->LinkParent();
    return result == eOpFailed || stream->HasError() ? eOpFailed : eOpDone;
}

ActingOverridablePropOwner* ActingOverridablePropOwner::FromObject(void* object, TypeDescription* description) {
    if (!object || !description)
        return nullptr;
    // With several bases the owner part need not start at the object's address (ActingPalette also
    // derives from UID::Owner), so a plain cast of the void pointer could be wrong.
    void* base = description->CastToBase(object, ::GetTypeDescription<ActingOverridablePropOwner>());
    return static_cast<ActingOverridablePropOwner*>(base);
}

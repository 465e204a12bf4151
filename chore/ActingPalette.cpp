/*
 * Implements a palette that owns a list of resources and keeps each resource's override set a
 * child of the palette's own, so that a key missing in a resource is looked up in the palette
 * next. Adding, copying and reading hold that link through AddResource and ReparentResources. A
 * step that may replace the palette's set, such as CopyOverridesFrom, has to come before the
 * handle for the resources is fetched. The palette deletes its resources explicitly when they are
 * removed or replaced and when it is destroyed.
 */
#include "chore/ActingPalette.h"

#include "chore/ActingResource.h"
#include "core/ConsoleBase.h"
#include "engine/GameEngine.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeRegistry.h"

void ActingResource::CopyFrom(const ActingResource& source, ActingResource& destination,
                              const Handle<PropertySet>& newParent) {
    CopyOverridesFrom(source, destination, newParent);
    // Copying a resource onto itself still applies newParent above; only this member is left
    // alone.
    if (&source != &destination)
        destination.mResource = source.mResource;
}

namespace {

const Symbol kFirstDelayMin("Default min delay for first talking gesture");
const Symbol kFirstDelayMax("Default max delay for first talking gesture");

} // namespace

ActingPalette::ActingPalette() {
    // Without a preferences set the delay range keeps its member default.
    if (PropertySet* prefs = GameEngine::GetPreferencesSet()) {
        prefs->GetKeyValue(kFirstDelayMin, mFirstActionDelayRange.min, true);
        prefs->GetKeyValue(kFirstDelayMax, mFirstActionDelayRange.max, true);
    }
}

ActingPalette::ActingPalette(int32_t groupMembershipUID) : ActingPalette() { mGroupMembershipUID = groupMembershipUID; }

ActingPalette::ActingPalette(const ActingPalette& other)
    : ActingOverridablePropOwner(other), UID::Owner(other), mName(other.mName), mActiveDuring(other.mActiveDuring),
      mTimeBetweenActions(other.mTimeBetweenActions), mFirstActionDelayRange(other.mFirstActionDelayRange),
      mSpilloutBufPreRange(other.mSpilloutBufPreRange), mSpilloutBufPostRange(other.mSpilloutBufPostRange),
      mGroupMembershipUID(other.mGroupMembershipUID), mFlags(other.mFlags),
      mFirstActionEndRel(other.mFirstActionEndRel), mOverrunAllowed(other.mOverrunAllowed),
      mDisableAct(other.mDisableAct), mJunket(other.mJunket) {
    // Each palette owns its resources: the copy's are duplicates under the copy's own set.
    for (const Ptr<ActingResource>& resource : other.mResourcePtrs) {
        // The base copy constructor takes over the parent handle too, so a duplicate still names
        // the source palette's set until ReparentResources below moves it.
        auto* copy = new ActingResource(*resource);
        mResourcePtrs.Add(Ptr<ActingResource>(copy));
    }
    if (GetOverridableValues() || mResourcePtrs.GetSize() > 0)
        ReparentResources();
}

// This body runs before the base destructor deletes the palette's set, so the resources go while
// their parent still exists.
ActingPalette::~ActingPalette() { DeleteResources(); }

TypeDescription* ActingPalette::GetTypeDescription() const { return ::GetTypeDescription<ActingPalette>(); }

void ActingPalette::DeleteResources() {
    for (int32_t i = mResourcePtrs.GetSize() - 1; i >= 0; --i) {
        ActingResource* resource = mResourcePtrs[i];
        mResourcePtrs[i] = nullptr;
        delete resource;
    }
    mResourcePtrs.ClearElements();
}

void ActingPalette::ReparentResources() {
    // Stops here so that a palette without resources is not given an empty set by
    // GetOverridableValuesHandle.
    if (mResourcePtrs.GetSize() == 0)
        return;
    const Handle<PropertySet> parent = GetOverridableValuesHandle();
    for (const Ptr<ActingResource>& resource : mResourcePtrs)
        resource->SetOverridableParent(parent);
}

ActingResource* ActingPalette::AddResource(const String& name) {
    auto* resource = new ActingResource(GetOverridableValuesHandle());
    mResourcePtrs.Add(Ptr<ActingResource>(resource));
    resource->mResource.SetFromName(name);
    return resource;
}

void ActingPalette::RemoveResource(const String& name) {
    for (int32_t i = 0; i < mResourcePtrs.GetSize();) {
        ActingResource* resource = mResourcePtrs[i];
        if (!resource->mResource.GetName().EqualsIgnoreCase(name)) {
            ++i;
            continue;
        }
        // The index stays put, as the next element moves into this slot. Removing "a" from a, b, A
        // takes both matches: the first at index 0, the second at index 1, leaving b.
        mResourcePtrs.RemoveElement(i);
        delete resource;
    }
}

void ActingPalette::CopyFrom(const ActingPalette& source, ActingPalette& destination, UID::Generator& generator,
                             const Handle<PropertySet>& newParent) {
    // Going on would delete the source's own resources before they are copied.
    if (&source == &destination)
        return;
    CopyOverridesFrom(source, destination, newParent);
    destination.miUniqueID = generator.GetNextUniqueID(true);
    destination.mName = source.mName;
    destination.mTimeBetweenActions = source.mTimeBetweenActions;
    destination.mFirstActionDelayRange = source.mFirstActionDelayRange;
    destination.mActiveDuring = source.mActiveDuring;
    destination.mGroupMembershipUID = source.mGroupMembershipUID;
    destination.mSpilloutBufPreRange = source.mSpilloutBufPreRange;
    destination.mSpilloutBufPostRange = source.mSpilloutBufPostRange;
    destination.mFirstActionEndRel = source.mFirstActionEndRel;
    destination.DeleteResources();
    // Fetched only now because CopyOverridesFrom deletes the destination's set when the source has
    // none; this call then makes a new one, linked to the parent that was kept, if any.
    const Handle<PropertySet> parent = destination.GetOverridableValuesHandle();
    for (const Ptr<ActingResource>& resource : source.mResourcePtrs) {
        ActingResource* copy = destination.AddResource(resource->mResource.GetName());
        ActingResource::CopyFrom(*resource, *copy, parent);
    }
}

// Members, then a raw u32 count and each resource directly. Every resource is re-parented to the
// palette's set. A failed stream fails the operation (reading stops at the first failed resource).
int32_t ActingPalette::MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* palette = static_cast<ActingPalette*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream)
        return eOpFailed;
    TypeDescription* description = ::GetTypeDescription<ActingPalette>();
    TypeDescription* resourceType = ::GetTypeDescription<ActingResource>();
    if (stream->IsWriting())
        palette->mFlags.Set(0x1);
    TypeRegistry::DefaultSerialize(palette, description, nullptr, stream);
    // Reading may replace the flags by the stored ones, so the bit is set again and is on after
    // either direction.
    palette->mFlags.Set(0x1);
    // When reading, this size is overwritten by the stored count, which is checked against the
    // bytes left before any resource is created: with 40 bytes left, 10 resources pass and 11 set
    // the error.
    uint32_t count = uint32_t(palette->mResourcePtrs.GetSize());
    stream->SerializeUInt32(count);
    if (stream->IsWriting()) {
        for (const Ptr<ActingResource>& resource : palette->mResourcePtrs)
            PerformMetaOperation(resource.Get(), resourceType, nullptr, eMetaOpSerialize, stream);
    } else if (count > stream->GetBytesLeft() / 4) {
        stream->SetError(); // every resource takes at least four bytes
    } else {
        for (uint32_t i = 0; i < count && !stream->HasError(); ++i) {
            // The resource joins the list before it is read, so one whose read fails is still
            // owned and later deleted by the palette.
            ActingResource* resource = palette->AddResource(String());
            PerformMetaOperation(resource, resourceType, nullptr, eMetaOpSerialize, stream);
        }
    }
    // Clears any parents a resource's set brought along from the data and leaves the palette's set
    // as the only one.
    palette->ReparentResources();
    return stream->HasError() ? eOpFailed : eOpDone;
}

int32_t ActingPalette::MetaLoadDependentResources(void* object, TypeDescription*, MemberDescription*, void*) {
    auto* palette = static_cast<ActingPalette*>(object);
    if (!object)
        return eOpFailed;
    bool ok = true;
    TypeDescription* pairType = ::GetTypeDescription<AnimOrChore>();
    for (const Ptr<ActingResource>& resource : palette->mResourcePtrs) {
        AnimOrChore& pair = resource->mResource;
        const int32_t result = PerformMetaOperation(&pair, pairType, nullptr, eMetaOpLoadDependentResources, nullptr);
        if (result == eOpFailed) {
            String name;
            if (PerformMetaOperation(&pair, pairType, nullptr, eMetaOpGetObjectName, &name) != eOpFailed)
                ConsolePrintf("\"%s\": Failed to load all dependant resources.\n", name.c_str());
        }
        // A failure does not end the loop, so the remaining resources are still loaded. Any result
        // but eOpDone makes the answer eOpFailed, while an empty palette gives eOpDone.
        ok = ok && result == eOpDone;
    }
    return ok ? eOpDone : eOpFailed;
}

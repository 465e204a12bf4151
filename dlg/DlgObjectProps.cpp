/*
 * Holds up to three optional property sets, made on demand, with a flag bit for each one present.
 * Slot maps a kind to its pointer, and creation and removal go through it so that pointer and bit
 * change together. Serialization writes the flags first and then the sets they announce, and
 * reading rebuilds the sets from those flags. The owner class adds one step after a read, when it
 * applies the group parents to the new sets.
 */
#include "dlg/DlgObjectProps.h"

#include "meta/ValueTypeReflection.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"

namespace {

// Reading and writing both walk this order and the sets carry no kind in the stream, so changing
// it would load stored sets into the wrong slots.
constexpr int32_t kKinds[] = {DlgObjectProps::eUserProps, DlgObjectProps::eProductionProps,
                              DlgObjectProps::eThirdProps};
constexpr uint32_t kKnownBits = 0x1 | 0x2 | 0x4;

} // namespace

DlgObjectProps::DlgObjectProps(const DlgObjectProps& other) { *this = other; }

DlgObjectProps& DlgObjectProps::operator=(const DlgObjectProps& other) {
    // Without this test, RemoveAll would delete the very sets that are to be copied.
    if (this == &other)
        return *this;
    RemoveAll();
    mFlags = other.mFlags;
    // Bits outside the known ones are carried over, while the known ones come back only as
    // GetOrCreateProps makes each set. Source flags of 0x9, for example, become 0x8 here.
    mFlags.Clear(kKnownBits);
    for (int32_t kind : kKinds) {
        PropertySet* source = other.GetProps(kind);
        if (!source)
            continue;
        if (PropertySet* copy = GetOrCreateProps(kind))
            copy->CopyKeysFrom(source, false, true, Handle<PropertySet>());
    }
    return *this;
}

// Returns the address of the pointer so that callers can fill or clear it. An unknown kind gives
// null, which each caller checks before use.
PropertySet** DlgObjectProps::Slot(int32_t kind) {
    switch (kind) {
    case eUserProps:
        return &mpUserProps;
    case eProductionProps:
        return &mpProductionProps;
    case eThirdProps:
        return &mpThirdProps;
    default:
        return nullptr;
    }
}

bool DlgObjectProps::HasProps(int32_t kind) const {
    // The kind is compared first, so a value that combines several bits is refused and not tested
    // as a mask.
    return (kind == eUserProps || kind == eProductionProps || kind == eThirdProps) && mFlags.Test(uint32_t(kind));
}

PropertySet* DlgObjectProps::GetProps(int32_t kind) const {
    // The const_cast only lets Slot be shared; the pointer is read and not changed.
    PropertySet** slot = const_cast<DlgObjectProps*>(this)->Slot(kind);
    return slot ? *slot : nullptr;
}

PropertySet* DlgObjectProps::GetOrCreateProps(int32_t kind) {
    PropertySet** slot = Slot(kind);
    if (!slot)
        return nullptr;
    if (!*slot) {
        *slot = new PropertySet();
        if (!*slot)
            return nullptr;
    }
    mFlags.Set(uint32_t(kind));
    return *slot;
}

void DlgObjectProps::RemoveProps(int32_t kind) {
    PropertySet** slot = Slot(kind);
    if (!slot)
        return;
    // Deleting null does nothing, so removing an absent set is allowed and still clears its bit.
    delete *slot;
    *slot = nullptr;
    mFlags.Clear(uint32_t(kind));
}

void DlgObjectProps::RemoveAll() {
    for (int32_t kind : kKinds)
        RemoveProps(kind);
}

int32_t DlgObjectProps::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                      void* userData) {
    auto* props = static_cast<DlgObjectProps*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!props || !stream)
        return eOpFailed;
    TypeDescription* setType = GetTypeDescription<PropertySet>();
    if (stream->IsReading()) {
        if (TypeRegistry::DefaultSerialize(object, description, member, userData) == eOpFailed || stream->HasError())
            return eOpFailed;
        // The flags just read tell what follows in the stream, not what this object holds. They
        // are kept aside, and the known bits are set again one by one as the sets are made.
        const Flags stored = props->mFlags;
        props->mFlags.Clear(kKnownBits);
        for (int32_t kind : kKinds) {
            if (!stored.Test(uint32_t(kind))) {
                props->RemoveProps(kind);
                continue;
            }
            // The old set goes first so that its keys cannot mix with those read. A failure
            // further on leaves the kinds already handled replaced; nothing is rolled back.
            props->RemoveProps(kind);
            PropertySet* set = props->GetOrCreateProps(kind);
            if (!set || PerformMetaOperation(set, setType, nullptr, eMetaOpSerialize, stream) == eOpFailed ||
                stream->HasError())
                return eOpFailed;
        }
        return eOpDone;
    }
    // Sets without keys of their own are left out of this write only.
    const Flags flags = props->mFlags;
    // The bits must be cleared before the default serialization, which writes mFlags. With user
    // and production sets present but the latter without keys, only the user bit and one set are
    // written, and both bits are back afterwards.
    for (int32_t kind : kKinds) {
        PropertySet* set = props->GetProps(kind);
        if (set && set->GetNumKeys(false) == 0)
            props->mFlags.Clear(uint32_t(kind));
    }
    bool ok = TypeRegistry::DefaultSerialize(object, description, member, userData) != eOpFailed;
    for (int32_t kind : kKinds) {
        PropertySet* set = props->GetProps(kind);
        if (ok && set && props->mFlags.Test(uint32_t(kind)))
            ok = PerformMetaOperation(set, setType, nullptr, eMetaOpSerialize, stream) != eOpFailed;
    }
    // Reached after a failed write too, so the object keeps its true flags either way.
    props->mFlags = flags;
    return ok && !stream->HasError() ? eOpDone : eOpFailed;
}

TypeDescription* TypeDescriptionGetter<DlgObjectProps>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgObjectProps> builder(sDescription);
    static MemberDescription sFlags;
    QV_META_MEMBER(builder, sFlags, DlgObjectProps, mFlags);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &DlgObjectProps::MetaSerialize);
    return builder.Get();
}

void DlgObjectPropsOwner::ApplyAllGroupParents() {
    // Only these two kinds are given group parents; eThirdProps is left out.
    ApplyGroupParents(DlgObjectProps::eUserProps);
    ApplyGroupParents(DlgObjectProps::eProductionProps);
}

int32_t DlgObjectPropsOwner::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                           void* userData) {
    auto* owner = static_cast<DlgObjectPropsOwner*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!owner || !stream)
        return eOpFailed;
    if (TypeRegistry::DefaultSerialize(object, description, member, userData) == eOpFailed || stream->HasError())
        return eOpFailed;
    // Reading has replaced the sets with new ones, so the parents have to be applied again.
    // Writing leaves the sets in place.
    if (stream->IsReading())
        owner->ApplyAllGroupParents();
    return eOpDone;
}

namespace {

// The owner part is never made alone: its description offers no creation.
constexpr TypeFunctionTable MakeOwnerFunctions() {
    // Works on a copy, so the general table for the type keeps its creation entries.
    TypeFunctionTable table = kTypeFunctionTable<DlgObjectPropsOwner>;
    table.mpNew = nullptr;
    table.mpConstruct = nullptr;
    return table;
}
constexpr TypeFunctionTable kOwnerFunctions = MakeOwnerFunctions();

} // namespace

TypeDescription* TypeDescriptionGetter<DlgObjectPropsOwner>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgObjectPropsOwner> builder(sDescription);
    builder.SetFunctions(&kOwnerFunctions);
    static MemberDescription sProps;
    QV_META_MEMBER(builder, sProps, DlgObjectPropsOwner, mDlgObjectProps);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &DlgObjectPropsOwner::MetaSerialize);
    return builder.Get();
}

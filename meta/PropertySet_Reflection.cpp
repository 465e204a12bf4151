// Descriptions of PropertySet and the types it is built from.
#include "meta/PropertySet.h"
#include "meta/PropertySetKeys.h"

#include "core/CRC32.h"
#include "core/String.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/TypeVersionRecord.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/HandleObjectInfo.h"

#include <new>

// Builds the descriptions through which generic code creates, copies, saves and checksums property
// sets and their parts. Each Get fills a static description on the first call and returns the same
// one afterwards. Version, flags and parents are ordinary serialized members, while the key tree
// is described but left out of member serialization, because PropertySet::MetaSerialize writes the
// keys in a section of their own. Checksums pass from the tree to its keys and on to the operation
// of each value's type.
QV_TYPE_NAME(PropertySet::KeyInfo, "PropertySet::KeyInfo");
QV_TYPE_NAME(PropertyValue, "PropertyValue");
QV_TYPE_NAME(PropertySet::KeyMap, "IntrusiveSet<Symbol,PropertySet::KeyInfo,TagPropertyKeyInfoSet,less<Symbol>>");
QV_TYPE_NAME(List<Handle<PropertySet>>, "List<Handle<PropertySet>>");

namespace {

using ParentList = List<Handle<PropertySet>>;
using KeyMap = PropertySet::KeyMap;

// ---- PropertySet's function table ----

void* SetNew() { return new PropertySet(); }
// SetNew pairs with SetDelete. SetConstruct and SetCopyConstruct pair with SetDestroy, which runs
// the destructor and leaves the memory to its owner.
void SetDelete(void* object) { delete static_cast<PropertySet*>(object); }
void SetConstruct(void* memory) { PropertySet::ConstructEmbedded(memory); }
// An empty set with the source's own keys and its parents (no reference set).
void SetCopyConstruct(void* memory, const void* source) {
    PropertySet* set = PropertySet::ConstructEmbedded(memory);
    // CopyKeysFrom takes a non-const source, hence the const_cast.
    set->CopyKeysFrom(const_cast<PropertySet*>(static_cast<const PropertySet*>(source)), false, true,
                      Handle<PropertySet>());
}
void SetDestroy(void* object) { static_cast<PropertySet*>(object)->~PropertySet(); }

// Entries are positional and must follow the order of TypeFunctionTable. IsReadableValueType
// requires the new and delete entries, without which a set could not be read as the value of a
// key.
constexpr TypeFunctionTable kSetFunctions = {&SetNew,           &SetDelete,  &SetConstruct,
                                             &SetCopyConstruct, &SetDestroy, nullptr};

// Reports success without storing the name it is given.
int32_t SetObjectName(void*, TypeDescription*, MemberDescription*, void*) { return eOpDone; }

// ---- The key tree: a copy is empty; destruction unlinks the keys (their owner frees them) ----

void* KeyMapNew() { return new KeyMap(); }
void KeyMapDelete(void* object) {
    auto* map = static_cast<KeyMap*>(object);
    // clear only unlinks the KeyInfo objects; PropertySet::ClearKeys is what deletes them, through
    // clear_and_dispose.
    map->clear();
    delete map;
}
void KeyMapConstruct(void* memory) { new (memory) KeyMap(); }
// The source is ignored because its nodes are linked into its own tree and cannot be shared with a
// second one. SetCopyConstruct copies keys through CopyKeysFrom instead.
void KeyMapCopyConstruct(void* memory, const void*) { new (memory) KeyMap(); }
void KeyMapDestroy(void* object) {
    auto* map = static_cast<KeyMap*>(object);
    map->clear();
    map->~KeyMap();
}

constexpr TypeFunctionTable kKeyMapFunctions = {&KeyMapNew,           &KeyMapDelete,  &KeyMapConstruct,
                                                &KeyMapCopyConstruct, &KeyMapDestroy, nullptr};

// Only the value is passed on; the key's name and flags are not. A key without a value answers
// eOpNotApplicable, which KeyMapChecksum does not count as a failure.
int32_t KeyInfoChecksum(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* key = static_cast<PropertySet::KeyInfo*>(object);
    if (!key->mValue.GetType())
        return eOpNotApplicable;
    return PerformMetaOperation(key->mValue.GetAddress(), key->mValue.GetType(), nullptr, eMetaOpStateChecksum,
                                userData);
}

int32_t KeyMapChecksum(void* object, TypeDescription*, MemberDescription*, void* userData) {
    bool ok = true;
    // The call stands before "&& ok", so the remaining keys are still visited after one fails. The
    // null descriptions are fine, since KeyInfoChecksum does not use them.
    for (PropertySet::KeyInfo& key : *static_cast<KeyMap*>(object))
        ok = KeyInfoChecksum(&key, nullptr, nullptr, userData) != eOpFailed && ok;
    return ok ? eOpDone : eOpFailed;
}

// ---- The parent list ----

// u32 count, then each parent's resource name. Reading points each name at the cache record of a
// PropertySet of that name without loading it; a count beyond what the bytes left can hold (four
// per name) sets the error flag.
int32_t ParentListSerialize(void* object, TypeDescription* description, MemberDescription*, void* userData) {
    ParentList& parents = *static_cast<ParentList*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    if (stream.IsWriting()) {
        stream.AddVersionInfo(*GetTypeVersionRecord(description));
        uint32_t count = uint32_t(parents.size());
        stream.SerializeUInt32(count);
        for (const Handle<PropertySet>& parent : parents) {
            // A copy, because SerializeString also reads into its argument and so needs a String
            // it can change.
            String name = parent.GetObjectName();
            stream.SerializeString(name);
        }
        return eOpDone;
    }
    uint32_t count = 0;
    stream.SerializeUInt32(count);
    // With 40 bytes left, a count of 10 passes and 11 is refused before any entry is made.
    if (stream.HasError() || count > stream.GetBytesLeft() / 4) {
        stream.SetError();
        return eOpFailed;
    }
    for (uint32_t i = 0; i < count && !stream.HasError(); ++i) {
        String name;
        stream.SerializeString(name);
        if (stream.HasError())
            break;
        // The entry is added before the name is tested, so an empty name still takes its place as
        // an empty handle and later parents keep their positions.
        parents.emplace_back();
        if (!name.empty())
            parents.back().SetObject(name);
    }
    return stream.HasError() ? eOpFailed : eOpDone;
}

int32_t ParentListChecksum(void* object, TypeDescription*, MemberDescription*, void* userData) {
    bool ok = true;
    // As in KeyMapChecksum, a failed parent does not keep the later ones from being visited.
    for (Handle<PropertySet>& parent : *static_cast<ParentList*>(object))
        ok = HandleBase::MetaCRC32(&parent, nullptr, nullptr, userData) != eOpFailed && ok;
    return ok ? eOpDone : eOpFailed;
}

} // namespace

TypeDescription* TypeDescriptionGetter<PropertySet>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<PropertySet> builder(sDescription);
    builder.SetExtension("prop").SetFunctions(&kSetFunctions);
    // Static, as are the operation nodes below, because the description goes on referring to them
    // after Get returns.
    static MemberDescription sVersion, sFlags, sParents, sKeys;
    // The order of these members is their order in the stream, so changing it changes the file
    // format. The version read here decides whether the key section holds names as symbols or as
    // text.
    QV_META_MEMBER(builder, sVersion, PropertySet, mPropVersion);
    QV_META_MEMBER(builder, sFlags, PropertySet, mPropertyFlags);
    QV_META_MEMBER(builder, sParents, PropertySet, mParentList);
    // The key tree sits at the start of its room.
    builder.template AddMember<PropertySet::KeyMap>(sKeys, "mKeyMap", QV_META_OFFSETOF(PropertySet, mKeyMap),
                                                    kMemberNotSerialized);
    static OperationNode sAttach, sSerialize, sName, sLoad, sReport;
    // MetaSerialize and MetaLoad take the place of the defaults but still call them: the first
    // adds the key section after the members, the second wraps the load in a batch that delays
    // parent links.
    builder.InstallOperation(sAttach, eMetaOpSetHandleObjectInfo, &PropertySet::MetaSetHandleObjectInfo)
        .InstallOperation(sSerialize, eMetaOpSerialize, &PropertySet::MetaSerialize)
        .InstallOperation(sName, eMetaOpSetObjectName, &SetObjectName)
        .InstallOperation(sLoad, eMetaOpLoad, &PropertySet::MetaLoad)
        .InstallOperation(sReport, eMetaOpReportHandles, &PropertySet::MetaReportHandles);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<PropertySet::KeyInfo>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using KeyInfo = PropertySet::KeyInfo;
    TypeDescriptionBuilder<KeyInfo> builder(sDescription);
    static MemberDescription sName, sFlags, sValue;
    QV_META_MEMBER(builder, sName, KeyInfo, mKeyName);
    // Flags such as eKeyChangeMark are working state and stay out of streams.
    QV_META_MEMBER(builder, sFlags, KeyInfo, mFlags, kMemberNotSerialized);
    QV_META_MEMBER(builder, sValue, KeyInfo, mValue);
    static OperationNode sChecksum;
    builder.InstallOperation(sChecksum, eMetaOpStateChecksum, &KeyInfoChecksum);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<PropertyValue>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // No members or operations are added: the key section serializes a value through the type it
    // holds, not through PropertyValue.
    TypeDescriptionBuilder<PropertyValue> builder(sDescription);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<PropertySet::KeyMap>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // Not serialized as a type either, yet the checksum operation installed below still reaches
    // the keys.
    TypeDescriptionBuilder<PropertySet::KeyMap> builder(sDescription, kTypeNotSerialized);
    builder.SetFunctions(&kKeyMapFunctions);
    static OperationNode sChecksum;
    builder.InstallOperation(sChecksum, eMetaOpStateChecksum, &KeyMapChecksum);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<List<Handle<PropertySet>>>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ParentList> builder(sDescription);
    static OperationNode sSerialize, sChecksum;
    // The list has no described members, so these two operations handle it as a whole.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &ParentListSerialize)
        .InstallOperation(sChecksum, eMetaOpStateChecksum, &ParentListChecksum);
    return builder.Get();
}

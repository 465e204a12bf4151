/*
 * Describes script-defined enumerations to the type system as values that are nothing but a
 * String. A plain ScriptEnum description comes first; further types are built at run time, borrow
 * its function table and get the same five operations. These work on different types because the
 * text sits at offset 0 in all of them. Equivalence and text conversion are handled here, while
 * the animation mixer and computed value operations are passed on to String.
 */
#include "script/ScriptEnum.h"

#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescription.h"
#include "core/DCArray.h"
#include "meta/MemberDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeName.h"
#include "meta/TypeRegistry.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Also used on objects of the run-time types, which is valid only while their layout matches
// ScriptEnum.
String& TextOf(void* object) { return static_cast<ScriptEnum*>(object)->mCurValue; }

// The return code says only whether a comparison took place; its outcome is in mbEqual.
int32_t Equivalence(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* data = static_cast<MetaEquivalenceData*>(userData);
    if (!object || !data || !data->mpOther)
        return eOpFailed;
    data->mbEqual = TextOf(object) == static_cast<const ScriptEnum*>(data->mpOther)->mCurValue;
    return eOpDone;
}

int32_t ToText(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    *static_cast<String*>(userData) = TextOf(object);
    return eOpDone;
}

// The text is stored as given, without consulting the member's list of values.
int32_t FromText(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    TextOf(object) = *static_cast<const String*>(userData);
    return eOpDone;
}

// The String operation of the id over "mCurValue" (the value starts with it).
template <int32_t kId>
int32_t AsString(void* object, TypeDescription*, MemberDescription* member, void* userData) {
    // String's operation gets String's own description along with the unchanged object pointer.
    // The id is a template argument because an operation's signature does not carry it.
    TypeDescription* text = GetTypeDescription<String>();
    MetaOperation operation = text->GetOperation(kId);
    return operation ? operation(object, text, member, userData) : eOpNotApplicable;
}

// The nodes are handed over by address, so they must live as long as the description and cannot be
// shared between two types.
void InstallOn(TypeDescription* type, OperationNode (&nodes)[5]) {
    const std::pair<int32_t, MetaOperation> operations[5] = {
        {eMetaOpEquivalence, &Equivalence},
        {eMetaOpToString, &ToText},
        {eMetaOpFromString, &FromText},
        {eMetaOpCreateAnimMixer, &AsString<eMetaOpCreateAnimMixer>},
        {eMetaOpCreateComputedValue, &AsString<eMetaOpCreateComputedValue>},
    };
    type->mFlags |= kTypeScriptText;
    for (int i = 0; i < 5; ++i) {
        nodes[i].mId = operations[i].first;
        nodes[i].mpFunction = operations[i].second;
        type->InstallOperation(&nodes[i]);
    }
}

} // namespace

TypeDescription* TypeDescriptionGetter<ScriptEnum>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ScriptEnum> builder(sDescription);
    static MemberDescription sCurValue;
    QV_META_MEMBER(builder, sCurValue, ScriptEnum, mCurValue);
    return builder.Get();
}

void InstallScriptEnumOperations(TypeDescription* type) {
    static OperationNode sOwnNodes[5];
    InstallOn(GetTypeDescription<ScriptEnum>(), sOwnNodes);
    if (!type || type == GetTypeDescription<ScriptEnum>())
        return;
    // Nodes belong to their description for good; each script-defined type gets its own. They are
    // kept here, since the registry's shutdown frees a run-time description but not its nodes.
    static std::vector<std::unique_ptr<OperationNode[]>> sNodeBlocks;
    // Growing the vector moves only the owning pointers; the node arrays stay put, so addresses
    // installed earlier remain valid.
    sNodeBlocks.emplace_back(new OperationNode[5]);
    InstallOn(type, *reinterpret_cast<OperationNode(*)[5]>(sNodeBlocks.back().get()));
}

namespace {

// The size + 1 takes the terminating NUL along. An enum entry needs its own copy because the
// source String belongs to the caller's array.
char* HeapCopy(const String& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

TypeDescription* DeclareScriptEnumType(const String& name, const DCArray<String>& values) {
    const String typeName = CleanTypeName((String("ScriptEnum:") + name).c_str());
    // Checked before anything is allocated, and on the cleaned name, so two names that clean to
    // the same text count as one type.
    if (FindTypeDescription(Symbol(typeName.c_str())))
        return nullptr;
    TypeDescription* plain = GetTypeDescription<ScriptEnum>();
    // A run-time description: the registry's shutdown frees it with its member and values.
    auto* type = new TypeDescription();
    type->Initialize(typeName.c_str());
    type->mpFunctions = plain->mpFunctions;
    type->mFlags |= kScriptEnumTypeFlags;
    type->mSize = int32_t(sizeof(ScriptEnum));
    type->mpExtension = "";
    auto* member = new MemberDescription();
    member->mpName = "mCurValue";
    // Must agree with where mCurValue lies in ScriptEnum, since the operations cast the object
    // directly.
    member->mOffset = 0;
    member->mFlags = kMemberTypeResolved | kMemberHeapAllocated | kMemberEnumList;
    member->mpTypeDescription = GetTypeDescription<String>();
    type->LinkMember(member);
    // Pushed at the head from the last: the list reads in the given order.
    for (int32_t i = values.GetSize() - 1; i >= 0; --i) {
        // For the values A, B, C the entries are added as C, B, A, and the list then reads A, B,
        // C. An empty array still declares the type, with no values listed.
        auto* entry = new EnumDescription();
        entry->mFlags = EnumDescription::kHeapAllocated;
        member->AddEnumValue(*entry, HeapCopy(values[i]), kScriptEnumValueTag);
    }
    InstallScriptEnumOperations(type);
    return type;
}

// The registry's defaults for types without an operation of their own: serialisation (the layout of
// every resource body), state checksums, typed collection, conversion, equivalence and the
// once-per-type reports of missing comparison and arithmetic.
#include "core/CRC32.h"
#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "meta/EnumBase.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/TypeVersionRecord.h"
#include "meta/detail/TypeNamePool.h"
#include "meta/resource/ObjectCache.h"
#include "meta/MetaOperations_local.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace {

// One entry per serialised member; a null member ends the plan. Lives in the type-name pool.
struct SerializePlanEntry {
    // The serialise operation of the member's type, or DefaultSerialize when it has none, so a
    // filled entry can be called without a check.
    MetaOperation mpFunction;
    MemberDescription* mpMember;
};
static_assert(sizeof(SerializePlanEntry) == 16);

// Member and type can each opt out, and a member without a type description is left out too. Both
// passes of GetSerializePlan ask this, which keeps the count and the filled entries in step.
bool IsSerialized(MemberDescription* member, TypeDescription* memberType) {
    return memberType && !(member->mFlags & kMemberNotSerialized) && !(memberType->mFlags & kTypeNotSerialized);
}

// Null for a type without serialised members (it then has nothing to write).
SerializePlanEntry* GetSerializePlan(TypeDescription* description) {
    if (description->mpSerializePlan)
        return static_cast<SerializePlanEntry*>(description->mpSerializePlan);
    size_t count = 0;
    for (MemberDescription* part = description->mpFirstMember; part; part = part->mpNext)
        count += IsSerialized(part, part->GetMemberTypeDescription()) ? 1 : 0;
    // Nothing is cached for an empty type, so its members are counted again on each call.
    if (count == 0)
        return nullptr;
    // The extra entry stays zeroed, and its null member stops the loop in DefaultSerialize: three
    // serialised members take 4 entries, 64 bytes.
    auto* plan = static_cast<SerializePlanEntry*>(AllocFromTypeNamePool(sizeof(SerializePlanEntry) * (count + 1), 8));
    if (!plan)
        return nullptr;
    memset(plan, 0, sizeof(SerializePlanEntry) * (count + 1));
    size_t index = 0;
    for (MemberDescription* part = description->mpFirstMember; part; part = part->mpNext) {
        TypeDescription* partType = part->GetMemberTypeDescription();
        if (!IsSerialized(part, partType))
            continue;
        // Looked up once, here. A finished plan does not notice an operation installed later, so a
        // member type needs its operation before the enclosing type is first serialised.
        MetaOperation function = partType->GetOperation(eMetaOpSerialize);
        plan[index++] = {function ? function : &TypeRegistry::DefaultSerialize, part};
    }
    description->mpSerializePlan = plan;
    return plan;
}

// Reports a missing operation once per type name; later calls stay silent.
void ReportMissingOnce(std::unordered_set<String>& reported, const char* operationName, TypeDescription* description) {
    char text[1024];
    String name = description->GetTypeName();
    snprintf(text, sizeof(text), "Need to implement %s for \"%s\"", operationName, name.c_str());
    // insert answers false for a text already in the set. The key is the whole message, cut at
    // 1023 characters.
    if (!reported.insert(String(text)).second)
        return;
    ConsoleReport(kConsoleLevelError, nullptr, "%s", text);
}

bool AppendCollected(MetaCollectTypedData* data, void* object) { return data->mObjects.Append(object); }

} // namespace

int32_t TypeRegistry::DefaultSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                       void* userData) {
    // Every object read is a tick of the object cache's loading progress.
    if (ObjectCache* cache = ObjectCache::Get())
        cache->UpdateLoadingProgress(false);
    if ((description->mFlags & kTypeNotSerialized) || (member && (member->mFlags & kMemberNotSerialized)))
        return eOpNotApplicable;
    auto* stream = static_cast<MetaStream*>(userData);
    // The version info goes in before the members; nested types that fall back to this function
    // add theirs as the walk reaches them.
    if (stream->IsWriting())
        stream->AddVersionInfo(*GetTypeVersionRecord(description));
    const bool reading = stream->IsReading();
    // Only reading a file without size blocks turns them off. Writing does not ask, so written
    // data has a block around each member whose flags allow one.
    const bool blocksOff = reading && !stream->FileHasSizeBlocks();
    SerializePlanEntry* plan = GetSerializePlan(description);
    for (SerializePlanEntry* entry = plan; entry && entry->mpMember; ++entry) {
        if (reading && stream->HasError())
            break; // every further read would deliver zeros only
        MemberDescription* part = entry->mpMember;
        TypeDescription* partType = part->GetMemberTypeDescription();
        void* partObject = static_cast<char*>(object) + part->mOffset;
        bool blocked = !blocksOff && !(partType->mFlags & kTypeNoSizeBlock) && !(part->mFlags & kMemberNoSizeBlock);
        if (blocked)
            stream->BeginBlock();
        // The answer is ignored; a read error is noticed through HasError before the next member.
        entry->mpFunction(partObject, partType, part, stream);
        if (blocked)
            stream->EndBlock();
    }
    return eOpDone;
}

int32_t TypeRegistry::DefaultStateChecksum(void* object, TypeDescription* description, MemberDescription* member,
                                           void* userData) {
    // A skipped type or member answers eOpDone, because leaving it out must not make the enclosing
    // checksum fail.
    if ((description->mFlags & kTypeNoStateChecksum) || (member && (member->mFlags & kMemberNoStateChecksum)))
        return eOpDone;
    auto* data = static_cast<MetaStateChecksumData*>(userData);
    if (data->mbVerbose)
        ConsoleSetLevel(kConsoleLevelError, nullptr);
    bool allAnswered = true;
    for (MemberDescription* part = description->mpFirstMember; part; part = part->mpNext) {
        TypeDescription* partType = part->GetMemberTypeDescription();
        if (!partType || (partType->mFlags & kTypeNoStateChecksum) || (part->mFlags & kMemberNoStateChecksum))
            continue;
        // All members work on the same data object, so the checksum runs on from one to the next
        // and the order of the member list is part of the result.
        MetaOperation operation = partType->GetOperation(eMetaOpStateChecksum);
        if (!operation)
            operation = &TypeRegistry::DefaultStateChecksum;
        // A failure lowers the final answer but does not end the loop; the remaining members still
        // enter the checksum.
        if (operation(static_cast<char*>(object) + part->mOffset, partType, part, data) == eOpFailed)
            allAnswered = false;
    }
    return allAnswered ? eOpDone : eOpFailed;
}

int32_t TypeRegistry::DefaultCollectTyped(void* object, TypeDescription* description, MemberDescription* member,
                                          void* userData) {
    auto* data = static_cast<MetaCollectTypedData*>(userData);
    // An exact match is collected whole and its members are not searched, so a wanted type nested
    // in another object of that type is not collected separately.
    if (description == data->mpWanted)
        return AppendCollected(data, object) ? eOpDone : eOpFailed;
    if ((data->mFlags & kCollectTypedDerived) && description->IsDerivedFrom(data->mpWanted)) {
        // What is collected is the address of the wanted base part; with multiple inheritance it
        // can differ from the start of the object.
        void* base = description->CastToBase(object, data->mpWanted);
        return AppendCollected(data, base) ? eOpDone : eOpFailed;
    }
    return description->PerformOperationOnMembers(object, member, eMetaOpCollectTyped, &DefaultCollectTyped, userData)
               ? eOpDone
               : eOpFailed;
}

int32_t TypeRegistry::DefaultNewDlgObjIDs(void* object, TypeDescription* description, MemberDescription* member,
                                          void* userData) {
    return description->PerformOperationOnMembers(object, member, eMetaOpNewDlgObjIDs, &DefaultNewDlgObjIDs, userData)
               ? eOpDone
               : eOpFailed;
}

int32_t TypeRegistry::ConvertContainer(void* object, TypeDescription* description, MemberDescription*, void* userData) {
    auto* data = static_cast<MetaConvertFromData*>(userData);
    TypeDescription* source = data->mpSourceDescription;
    if (!object || !data->mpSource || !source)
        return eOpFailed;
    int32_t containerAnswer = MetaConvertContainers(object, description, data->mpSource, source);
    // Only when one side is no container are the scalar pairs below tried; a container failure is
    // final.
    if (containerAnswer != eOpNotApplicable)
        return containerAnswer;
    TypeDescription* intType = GetTypeDescription<int>();
    if (description == intType && source->IsDerivedFrom(GetTypeDescription<EnumBase>())) {
        memcpy(object, data->mpSource, sizeof(int32_t)); // the enum's value leads its object
        return eOpDone;
    }
    if (description == GetTypeDescription<short>() && source == intType) {
        // Narrowing keeps the low 16 bits: 70000 becomes 4464.
        int32_t value;
        memcpy(&value, data->mpSource, sizeof(value));
        *static_cast<int16_t*>(object) = int16_t(value);
        return eOpDone;
    }
    if (description == intType && source == intType) {
        memcpy(object, data->mpSource, sizeof(int32_t));
        return eOpDone;
    }
    return eOpFailed;
}

int32_t TypeRegistry::DefaultEquivalence(void* object, TypeDescription* description, MemberDescription*,
                                         void* userData) {
    auto* data = static_cast<MetaEquivalenceData*>(userData);
    // Raw bytes are compared, so padding and pointer values count, and 0.0 differs from -0.0. A
    // null on either side gives false. The size is tested first because a negative one would
    // become a huge count once cast to size_t.
    data->mbEqual = object && data->mpOther && description->mSize >= 0 &&
                    memcmp(object, data->mpOther, size_t(description->mSize)) == 0;
    return eOpFailed; // callers read the flag
}

int32_t TypeRegistry::DefaultComparison(void*, TypeDescription* description, MemberDescription*, void*) {
    // Static, so a type is reported once per run. The comparison data is left untouched, and only
    // eOpFailed tells the caller that no flags were set.
    static std::unordered_set<String> sReported;
    ReportMissingOnce(sReported, "MetaOperation_Comparison", description);
    return eOpFailed;
}

int32_t TypeRegistry::DefaultArithmetic(void*, TypeDescription* description, MemberDescription*, void*) {
    static std::unordered_set<String> sReported;
    ReportMissingOnce(sReported, "MetaOperation_Arithmetic", description);
    return eOpFailed;
}

int32_t TypeRegistry::DefaultGetLength(void*, TypeDescription*, MemberDescription*, void* userData) {
    // The zero is written although the answer is eOpFailed, so a caller that reads the length
    // anyway finds a defined value.
    if (userData)
        *static_cast<float*>(userData) = 0.0f;
    return eOpFailed;
}

int32_t TypeRegistry::DefaultGetObjectName(void*, TypeDescription*, MemberDescription*, void* userData) {
    if (userData)
        *static_cast<String*>(userData) = "K3 Object";
    return eOpFailed;
}

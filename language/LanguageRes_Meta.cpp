// The descriptions of the newer language types (records, variants, proxies, databases) and the
// record's operations as a resource of the object cache. Playing a record in a chore (add-to-chore-instance)
// is LanguageRes_Playback.cpp.
#include "animation/Animation.h"
#include "chore/Chore.h"
#include "core/ConsoleGuards.h"
#include "language/LanguageDB.h"
#include "language/LanguageLookupMap.h"
#include "language/LanguageRes.h"
#include "language/Language_local.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/ObjectStreamBytes.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/UIDReflection.h"
#include "meta/ValueTypeReflection.h"
#include "script/ScriptValueTypes.h"
#include "script/vm/VmApi.h"

#include <new>

namespace {

// A null object stays null, so callers can test the result after the cast.
LanguageRes* Record(void* object) { return static_cast<LanguageRes*>(object); }

// Records live only inside databases: the object cache points at them in place and never frees one.
void NoDelete(void*) {}
// Builds the record in memory the caller supplies; nothing is allocated for the record itself.
void ConstructRecord(void* memory) { ::new (memory) LanguageRes(); }
void CopyRecord(void* memory, const void* source) {
    ::new (memory) LanguageRes(*static_cast<const LanguageRes*>(source));
}
// Runs the destructor without freeing the memory, so the cache record and the dialog locks are
// still let go.
void DestroyRecord(void* object) { Record(object)->~LanguageRes(); }
// The delete slot holds NoDelete because a record found through the cache still belongs to its
// database, and freeing it there would leave the database with a dead entry.
constexpr TypeFunctionTable kRecordFunctions = {nullptr,     &NoDelete,      &ConstructRecord,
                                                &CopyRecord, &DestroyRecord, nullptr};

// The stream's own error state is tested as well, so a default pass that reports success on a
// broken stream still counts as failed.
int32_t FailOnStreamError(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    const int32_t result = TypeRegistry::DefaultSerialize(object, description, member, userData);
    if (result == eOpFailed || !userData || static_cast<MetaStream*>(userData)->HasError())
        return eOpFailed;
    return eOpDone;
}

// The object passed in supplies only its id. The record is looked up again with aliases followed,
// because the length also needs the current selector of the database that holds it. A line that is
// not found answers done with a length of 0; only a null argument fails.
int32_t RecordLength(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    float& length = *static_cast<float*>(userData);
    length = 0.0f;
    LanguageDB* database = nullptr;
    LanguageRes* record = LanguageDB::FindLanguageRes(Record(object)->mID, &database, true);
    if (record && database)
        length = record->GetLength(database->GetCurrentLocalizeInfo());
    return eOpDone;
}

// Prepares only the chore resource and does not look at the record; a null resource is accepted
// and still answers done.
int32_t RecordAddToChore(void*, TypeDescription*, MemberDescription*, void* userData) {
    if (auto* resource = static_cast<ChoreResource*>(userData))
        resource->EnsureTimeAndContribution();
    return eOpDone;
}

int32_t RecordLoadDependents(void* object, TypeDescription*, MemberDescription*, void*) {
    LanguageRes* record = Record(object);
    if (!record)
        return eOpDone;
    // An aliased record borrows its sound and animation, so the target's are fetched instead. For
    // a record 10 with alias 20, record 20 is asked, and its stored handles take precedence over
    // names such as "20.anm". A target that is not found leaves nothing to load and is no failure.
    if (record->mIDAlias != 0) {
        record = LanguageDB::FindLanguageRes(record->mIDAlias, nullptr, true);
        if (!record)
            return eOpDone;
    }
    // The name is empty here only for a record flagged as having no animation.
    Handle<Animation> animation = record->GetAnimation();
    // The result is ignored: the call is made for its effect of fetching the object, and a missing
    // animation is not an error.
    if (!animation.GetObjectName().empty())
        animation.HasObject();
    // A voice named after the id has already been probed inside GetVoiceData, which returns an
    // empty name when there is no such sound. A stored handle comes back unprobed, so the call
    // below is what fetches it.
    Handle<SoundData> voice = record->GetVoiceData(true);
    if (!voice.GetObjectName().empty())
        voice.HasObject();
    return eOpDone;
}

// The record of the name's id wherever it lives; null, with a level-0 line, when no database holds
// it or the name carries no id.
LanguageRes* FindNamedRecord(const String& name) {
    // A name without leading digits still parses, as id 0; only a number beyond 32 bits skips the
    // search.
    uint32_t id = 0;
    // Aliases are not followed, because the name stands for this very record and the cache must
    // point at it rather than at the line it borrows from.
    LanguageRes* record =
        LanguageRes::ParseResourceName(name, id) ? LanguageDB::FindLanguageRes(id, nullptr, false) : nullptr;
    if (!record)
        ConsoleReport(kConsoleLevelError, nullptr, "language line \"%s\": no database holds it", name.c_str());
    return record;
}

// Nothing is read from a file: the request receives a pointer to the record inside its database.
// The operation answers done even when no record is found, so callers must read mbOk for the
// outcome.
int32_t RecordLoad(void*, TypeDescription*, MemberDescription*, void* userData) {
    auto* request = static_cast<MetaLoadRequest*>(userData);
    if (!request)
        return eOpFailed;
    request->mpObject = FindNamedRecord(request->mName);
    request->mbOk = request->mpObject != nullptr;
    // No stream bytes stand behind the record, so its size in memory is given instead, and 0 on
    // failure.
    request->mBytesConsumed = request->mbOk ? uint32_t(sizeof(LanguageRes)) : 0u;
    return eOpDone;
}

// Uses the same search as the load, so both agree on which names exist, and asking about a missing
// line also writes the error report.
int32_t RecordExists(void*, TypeDescription*, MemberDescription*, void* userData) {
    if (auto* data = static_cast<MetaResourceExistsData*>(userData))
        data->mbResult = FindNamedRecord(data->mName) != nullptr;
    return eOpDone;
}

// A null userData is passed on and makes the record let go of its cache record.
int32_t RecordSetInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (object)
        Record(object)->SetResourceInfo(static_cast<HandleObjectInfo*>(userData));
    return eOpDone;
}

// Forwards to the record, which remembers the dialogs it locked so that RecordUnlock can give back
// exactly those.
int32_t RecordLock(void* object, TypeDescription*, MemberDescription*, void*) {
    if (object)
        Record(object)->Lock();
    return eOpDone;
}

int32_t RecordUnlock(void* object, TypeDescription*, MemberDescription*, void*) {
    if (object)
        Record(object)->Unlock();
    return eOpDone;
}

// An id that no database holds gives an empty string and still answers done; only a null argument
// fails.
int32_t ProxyToString(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    *static_cast<String*>(userData) = static_cast<LanguageResProxy*>(object)->GetText(true);
    return eOpDone;
}

// False means that nothing was put on the Lua stack. A line that is not found still pushes an
// empty string and returns true.
bool PushProxyText(lua_State* L, void* value, TypeDescription*) {
    if (!value)
        return false;
    const String& text = static_cast<LanguageResProxy*>(value)->GetText(true);
    // The length is passed explicitly, so a zero byte in the text does not cut it short.
    lua_pushlstring(L, text.c_str(), text.size());
    return true;
}

void AddFlagNames(MemberDescription& member) {
    // The array size, the list of names and the loop's start index belong together; a new name
    // needs all three changed.
    static EnumDescription sNames[6];
    static const char* const kNames[] = {"Synthesized", "Lipsync ignore text", "Hide Subtitles",
                                         "Is Voiced",   "Is Silent",           "No Anim"};
    member.mFlags |= kMemberEnumList;
    // The index is also the bit number, so the names must stay in the order of the flag bits:
    // index 5, "No Anim", gets 32 and index 0, "Synthesized", gets 1. Bit 0x40 has no name here.
    for (int32_t i = 5; i >= 0; --i)
        member.AddEnumValue(sNames[i], kNames[i], int32_t(1u << i));
}

// Shared by the installed serialize operation and the two byte methods below, so a database is
// read and written the same way through each.
int32_t SerializeDatabase(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    return FailOnStreamError(object, description, member, userData);
}

} // namespace

TypeDescription* TypeDescriptionGetter<LanguageResLocal>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LanguageResLocal> builder(sDescription);
    // Static like the description they are added to, so that both last equally long.
    static MemberDescription sPrefix, sText, sInfo;
    QV_META_MEMBER(builder, sPrefix, LanguageResLocal, mPrefix);
    QV_META_MEMBER(builder, sText, LanguageResLocal, mText);
    QV_META_MEMBER(builder, sInfo, LanguageResLocal, mLocalInfo);
    return builder.Get();
}

// The start-up registration reaches the record type; its database and lookup-map types come along,
// so that names with their extensions find them.
TypeDescription* GetLanguageResDescription() {
    static TypeDescription sDescription;
    // Later calls return here, so the members and operations are added only once.
    if (sDescription.IsInitialized())
        return &sDescription;
    ::GetTypeDescription<LanguageDB>();
    ::GetTypeDescription<LanguageLookupMap>();
    TypeDescriptionBuilder<LanguageRes> builder(sDescription);
    // The function table has to be set for this type, since it carries the delete function that
    // leaves records in place.
    builder.SetExtension(LanguageRes::kExtension).SetFunctions(&kRecordFunctions);
    // The cache record handle and the locked dialogs are not described: they belong to the running
    // game and have no place in stored data.
    static MemberDescription sID, sAlias, sAnimation, sVoice, sLocal, sOverride, sResolved, sFlags;
    QV_META_MEMBER(builder, sID, LanguageRes, mID);
    QV_META_MEMBER(builder, sAlias, LanguageRes, mIDAlias);
    QV_META_MEMBER(builder, sAnimation, LanguageRes, mhAnimation);
    QV_META_MEMBER(builder, sVoice, LanguageRes, mhVoiceData);
    QV_META_MEMBER(builder, sLocal, LanguageRes, mLocalData);
    QV_META_MEMBER(builder, sOverride, LanguageRes, mLengthOverride);
    QV_META_MEMBER(builder, sResolved, LanguageRes, mResolvedLocalData);
    AddFlagNames(QV_META_MEMBER(builder, sFlags, LanguageRes, mFlags));
    static OperationNode sScriptLock, sScriptUnlock, sLength, sAddToChore, sAddToChoreInst, sDependents, sLoad, sExists,
        sInfo, sLock, sUnlock, s53;
    // The script lock and unlock operations only answer done. The dialog graphs are locked by the
    // separate lock and unlock operations further down the chain.
    builder.InstallOperation(sScriptLock, eMetaOpScriptLock, &MetaOperation_AnswerDone)
        .InstallOperation(sScriptUnlock, eMetaOpScriptUnlock, &MetaOperation_AnswerDone)
        .InstallOperation(sLength, eMetaOpGetLength, &RecordLength)
        .InstallOperation(sAddToChore, eMetaOpAddToChore, &RecordAddToChore)
        .InstallOperation(sAddToChoreInst, eMetaOpAddToChoreInst, &LanguageResAddToChoreInst)
        .InstallOperation(sDependents, eMetaOpLoadDependentResources, &RecordLoadDependents)
        .InstallOperation(sLoad, eMetaOpLoad, &RecordLoad)
        .InstallOperation(sExists, eMetaOpResourceExists, &RecordExists)
        .InstallOperation(sInfo, eMetaOpSetHandleObjectInfo, &RecordSetInfo)
        .InstallOperation(sLock, eMetaOpLock, &RecordLock)
        .InstallOperation(sUnlock, eMetaOpUnlock, &RecordUnlock)
        .InstallOperation(s53, eMetaOpReserved53, &MetaOperation_AnswerNotApplicable);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<LanguageResProxy>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LanguageResProxy> builder(sDescription);
    static MemberDescription sID;
    // The id is all a proxy stores; its text is looked up when the string operation asks for it.
    QV_META_MEMBER(builder, sID, LanguageResProxy, mID);
    static OperationNode sToString;
    builder.InstallOperation(sToString, eMetaOpToString, &ProxyToString);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<LanguageDB>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LanguageDB> builder(sDescription);
    builder.SetExtension(LanguageDB::kExtension);
    static MemberDescription sOwner, sGenerator, sRecords, sRegistry, sFlags, sProject, sRanges;
    // The two base classes are described as well, so their state is handled along with the
    // database's own members.
    QV_META_BASE(builder, sOwner, LanguageDB, UID::Owner);
    QV_META_BASE(builder, sGenerator, LanguageDB, UID::Generator);
    QV_META_MEMBER(builder, sRecords, LanguageDB, mLanguageResources);
    QV_META_MEMBER(builder, sRegistry, LanguageDB, mRegistry);
    QV_META_MEMBER(builder, sFlags, LanguageDB, mFlags);
    QV_META_MEMBER(builder, sProject, LanguageDB, mProjectID);
    QV_META_MEMBER(builder, sRanges, LanguageDB, mExpandedIDRanges);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeDatabase);
    return builder.Get();
}

std::vector<uint8_t> LanguageDB::WriteFileBytes() {
    return WriteObjectStreamBytes(this, ::GetTypeDescription<LanguageDB>(), &SerializeDatabase);
}

bool LanguageDB::ReadFileBytes(const uint8_t* data, size_t size, const char* name) {
    // The flags and id ranges are reset beside Clear, so values from before the read do not
    // survive in them.
    Clear();
    mFlags = Flags();
    mExpandedIDRanges.ClearElements();
    const bool ok =
        ReadObjectStreamBytes(this, ::GetTypeDescription<LanguageDB>(), &SerializeDatabase, data, size, name);
    // A refused stream may have filled part of the database, so it is cleared again before false
    // is returned.
    if (!ok) {
        Clear();
        mExpandedIDRanges.ClearElements();
    }
    return ok;
}

// Only the getters are handed over here, not finished descriptions; each getter builds its
// description the first time it is called.
void InstallNewerLanguageTypes() {
    SetExternalTypeGetter("LanguageRes", &GetLanguageResDescription);
    SetExternalTypeGetter("LanguageResProxy", &::GetTypeDescription<LanguageResProxy>);
}

void InstallLanguageScriptValueTypes() {
    ScriptValueTypeOps ops;
    // Only the push function is set; the other operations keep their defaults. Scripts thus
    // receive the line's text as a string, looked up at the moment of the push.
    ops.mpPush = &PushProxyText;
    RegisterScriptValueType("LanguageResProxy", ops);
}

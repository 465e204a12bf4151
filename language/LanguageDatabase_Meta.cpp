// The descriptions of the older language types and the record's operations as a resource of the
// object cache. Playing a record in a chore (add-to-chore-instance) is LanguageRes_Playback.cpp.
#include "animation/Animation.h"
#include "core/ConsoleGuards.h"
#include "language/LanguageDatabase.h"
#include "language/Language_local.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/ObjectStreamBytes.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"

#include <new>

namespace {

LanguageResource* Record(void* object) { return static_cast<LanguageResource*>(object); }

// Records exist only inside a database's map: the type makes none and frees none.
void NoDelete(void*) {}
// Placement new: the caller supplies the memory, and nothing is allocated for the record itself.
void ConstructRecord(void* memory) { ::new (memory) LanguageResource(); }
void CopyRecord(void* memory, const void* source) {
    ::new (memory) LanguageResource(*static_cast<const LanguageResource*>(source));
}
// Runs the destructor only, which detaches the cache record; the memory stays with whoever
// supplied it.
void DestroyRecord(void* object) { Record(object)->~LanguageResource(); }
constexpr TypeFunctionTable kRecordFunctions = {nullptr,     &NoDelete,      &ConstructRecord,
                                                &CopyRecord, &DestroyRecord, nullptr};

// A handler may report success while the stream has recorded an error, so both are checked. A
// missing stream counts as failure.
bool ReadWell(int32_t result, void* userData) {
    return result != eOpFailed && userData && !static_cast<MetaStream*>(userData)->HasError();
}

// OnRead comes after the default read because it builds the resource name from the mId just
// loaded: id 42 becomes "42.langres".
int32_t SerializeRecord(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    const int32_t result = TypeRegistry::DefaultSerialize(object, description, member, userData);
    if (object && static_cast<MetaStream*>(userData)->IsReading())
        Record(object)->OnRead();
    return ReadWell(result, userData) ? eOpDone : eOpFailed;
}

// The database's name is not a described member, so on reading it is taken from the file name of
// the stream.
int32_t SerializeDatabase(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    const int32_t result = TypeRegistry::DefaultSerialize(object, description, member, userData);
    auto* stream = static_cast<MetaStream*>(userData);
    if (object && stream && stream->IsReading())
        static_cast<LanguageDatabase*>(object)->SetName(stream->GetName().GetFileName());
    return ReadWell(result, userData) ? eOpDone : eOpFailed;
}

// Only the id is stored, so the text is fetched again afterwards. The empty handle makes
// RefreshFrom fall back to the current database; a record that cannot be found there does not fail
// the serialisation.
int32_t SerializeProxy(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    const int32_t result = TypeRegistry::DefaultSerialize(object, description, member, userData);
    if (object)
        static_cast<LanguageResourceProxy*>(object)->RefreshFrom(Handle<LanguageDatabase>());
    return ReadWell(result, userData) ? eOpDone : eOpFailed;
}

// Writes the length through userData, which must point at a float; a null record or target answers
// eOpFailed.
int32_t RecordLength(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    *static_cast<float*>(userData) = Record(object)->GetLength();
    return eOpDone;
}

// The current database's record of the name's id. quiet: no line when nothing is current.
LanguageResource* FindNamedRecord(const String& name, bool& current) {
    // The out flag separates the two reasons for a null result: no current database at all, or a
    // current one without that record.
    LanguageDatabase* database = LanguageDatabase::GetCurrentDatabase();
    current = database != nullptr;
    int32_t id = 0;
    // An out-of-range number ends here, while a name with no digits parses as 0 and goes on to
    // look up record 0.
    if (!database || !LanguageResource::ParseResourceName(name, id))
        return nullptr;
    return database->GetResource(id);
}

// A missing record still answers eOpDone; the outcome is in mbOk. eOpFailed is kept for a call
// without a request.
int32_t RecordLoad(void*, TypeDescription*, MemberDescription*, void* userData) {
    auto* request = static_cast<MetaLoadRequest*>(userData);
    if (!request)
        return eOpFailed;
    bool current = false;
    LanguageResource* record = FindNamedRecord(request->mName, current);
    if (!record && current)
        ConsoleReport(kConsoleLevelError, nullptr, "language record \"%s\": not in the current database",
                      request->mName.c_str());
    // The object is the record inside the database's map, not a copy. That is why the cache record
    // must be detached before the map entry goes away.
    request->mpObject = record;
    request->mbOk = record != nullptr;
    // Counts the fixed size of the record only, not the text it holds elsewhere.
    request->mBytesConsumed = record ? uint32_t(sizeof(LanguageResource)) : 0u;
    return eOpDone;
}

// Shares the lookup with RecordLoad but logs nothing, as a missing record is an ordinary answer
// here.
int32_t RecordExists(void*, TypeDescription*, MemberDescription*, void* userData) {
    bool current = false;
    if (auto* data = static_cast<MetaResourceExistsData*>(userData))
        data->mbResult = FindNamedRecord(data->mName, current) != nullptr;
    return eOpDone;
}

// Completes a load: the record remembers which cache record points at it, so ReleaseResourceInfo
// can clear that pointer later. A null userData releases the one held.
int32_t RecordSetInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (object)
        Record(object)->SetResourceInfo(static_cast<HandleObjectInfo*>(userData));
    return eOpDone;
}

// Each name's index is its bit number, so the table must follow the order of the kFlag values:
// index 4, "Is Silent", gives 1 << 4 = 0x10, which is kFlagIsSilent. The entries are static so
// that they outlive this call.
void AddFlagNames(MemberDescription& member) {
    static EnumDescription sNames[5];
    static const char* const kNames[] = {"Synthesized", "Lipsync ignore text", "Hide Subtitles", "Is Voiced",
                                         "Is Silent"};
    member.mFlags |= kMemberEnumList;
    for (int32_t i = 4; i >= 0; --i)
        member.AddEnumValue(sNames[i], kNames[i], int32_t(1u << i));
}

} // namespace

// Built on the first call and returned as is afterwards. The member and operation nodes are static
// for the same reason as the description: they must last as long as it does.
TypeDescription* GetLanguageResourceDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LanguageResource> builder(sDescription);
    builder.SetExtension(LanguageResource::kExtension).SetFunctions(&kRecordFunctions);
    static MemberDescription sId, sPrefix, sText, sAnimation, sVoice, sShared, sAllow, sNoAnim, sLipsync, sFlags;
    // Members are stored in the order they are added, so moving, adding or removing one changes
    // the file format.
    QV_META_MEMBER(builder, sId, LanguageResource, mId);
    QV_META_MEMBER(builder, sPrefix, LanguageResource, mPrefix);
    QV_META_MEMBER(builder, sText, LanguageResource, mText);
    QV_META_MEMBER(builder, sAnimation, LanguageResource, mhAnimation);
    QV_META_MEMBER(builder, sVoice, LanguageResource, mhVoiceData);
    QV_META_MEMBER(builder, sShared, LanguageResource, mShared);
    QV_META_MEMBER(builder, sAllow, LanguageResource, mAllowSharing);
    QV_META_MEMBER(builder, sNoAnim, LanguageResource, mbNoAnim);
    // The owned animation is a generic pointer: described, never stored.
    builder.AddMember<Ptr<PtrBase>>(sLipsync, "mpLipsyncAnimation",
                                    QV_META_OFFSETOF(LanguageResource, mpLipsyncAnimation));
    // The macro yields the member description it added, which is how the flag names reach this
    // member.
    AddFlagNames(QV_META_MEMBER(builder, sFlags, LanguageResource, mFlags));
    static OperationNode sScriptLock, sScriptUnlock, sLength, sAddToChore, sAddToChoreInst, sLoad, sExists, sSerialize,
        sInfo, s53;
    // Loading, existence and cache-record operations together make "<id>.langres" work as a
    // resource although no such file is read: the first two look in the current database, and the
    // last ties the record to its cache entry.
    builder.InstallOperation(sScriptLock, eMetaOpScriptLock, &MetaOperation_AnswerDone)
        .InstallOperation(sScriptUnlock, eMetaOpScriptUnlock, &MetaOperation_AnswerDone)
        .InstallOperation(sLength, eMetaOpGetLength, &RecordLength)
        .InstallOperation(sAddToChore, eMetaOpAddToChore, &MetaOperation_AnswerDone)
        .InstallOperation(sAddToChoreInst, eMetaOpAddToChoreInst, &LanguageResourceAddToChoreInst)
        .InstallOperation(sLoad, eMetaOpLoad, &RecordLoad)
        .InstallOperation(sExists, eMetaOpResourceExists, &RecordExists)
        .InstallOperation(sSerialize, eMetaOpSerialize, &SerializeRecord)
        .InstallOperation(sInfo, eMetaOpSetHandleObjectInfo, &RecordSetInfo)
        .InstallOperation(s53, eMetaOpReserved53, &MetaOperation_AnswerNotApplicable);
    return builder.Get();
}

// The record map is the only member described, so it is all that a "langdb" file holds for the
// database.
TypeDescription* GetLanguageDatabaseDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LanguageDatabase> builder(sDescription);
    builder.SetExtension(LanguageDatabase::kExtension);
    static MemberDescription sRecords;
    QV_META_MEMBER(builder, sRecords, LanguageDatabase, mLanguageResources);
    static OperationNode sSerialize, s16;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeDatabase)
        .InstallOperation(s16, eMetaOpReserved16, &MetaOperation_AnswerDone);
    return builder.Get();
}

// Only the id is described; the cached prefix, text, flags and handles are filled again by
// SerializeProxy.
TypeDescription* TypeDescriptionGetter<LanguageResourceProxy>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LanguageResourceProxy> builder(sDescription);
    static MemberDescription sID;
    QV_META_MEMBER(builder, sID, LanguageResourceProxy, mLangID);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeProxy);
    return builder.Get();
}

// Passes the same SerializeDatabase that is installed as the type's serialise operation, so a file
// written here matches one written through the type.
std::vector<uint8_t> LanguageDatabase::WriteFileBytes() {
    return WriteObjectStreamBytes(this, GetLanguageDatabaseDescription(), &SerializeDatabase);
}

bool LanguageDatabase::ReadFileBytes(const uint8_t* data, size_t size, const char* name) {
    // Comes before the clear so that no cache record still points at a map entry while the entries
    // are destroyed.
    DetachRecords();
    mLanguageResources.clear();
    const bool ok = ReadObjectStreamBytes(this, GetLanguageDatabaseDescription(), &SerializeDatabase, data, size, name);
    // A refused stream may have filled part of the map before failing, so the partial records are
    // dropped.
    if (!ok)
        mLanguageResources.clear();
    return ok;
}

// Registers the getter functions rather than finished descriptions. The record map is registered
// under its own full type name too, apart from the database that contains it.
void InstallOlderLanguageTypes() {
    SetExternalTypeGetter("LanguageDatabase", &GetLanguageDatabaseDescription);
    SetExternalTypeGetter("LanguageResource", &GetLanguageResourceDescription);
    SetExternalTypeGetter("Map<int,LanguageResource,less<int>>", &::GetTypeDescription<LanguageDatabase::RecordMap>);
}

// The descriptions of Scene, its records and references, and the scene file's agent-list block.
#include "core/ConsoleGuards.h"
#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/ValueTypeReflection.h"
#include "core/FileInterface.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleLockReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneAgentInfoSet.h"

using SceneLock = HandleLock<Scene>;
using SceneLockArray = DCArray<HandleLock<Scene>>;
using AgentInfoList = LinkedList<Scene::AgentInfo, 0>;

// The alias is needed here: the preprocessor would split LinkedList<Scene::AgentInfo, 0> at its
// comma into two macro arguments.
QV_TYPE_NAME(AgentInfoList, "LinkedList<Scene::AgentInfo,0>");
QV_DECLARE_TYPE_DESCRIPTION(AgentInfoList);

namespace {

// ---- LinkedList<Scene::AgentInfo, 0> ----

int32_t AgentListChecksum(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // An empty list succeeds. Otherwise the result is done only if every record's checksum was
    // done.
    auto& list = *static_cast<AgentInfoList*>(object);
    bool all = true;
    for (Scene::AgentInfo* info = list.GetFirst(); info; info = list.GetNext(info)) {
        // The call stands to the left of && on purpose. With the flag first, one failed record
        // would keep the records after it out of the checksum.
        all = PerformMetaOperation(info, GetTypeDescription<Scene::AgentInfo>(), nullptr, eMetaOpStateChecksum,
                                   userData) == eOpDone &&
              all;
    }
    return all ? eOpDone : eOpFailed;
}

void* NewAgentList() { return new AgentInfoList(); }
void DeleteAgentList(void* object) { delete static_cast<AgentInfoList*>(object); }
void ConstructAgentList(void* memory) { ::new (memory) AgentInfoList(); }
void CopyAgentList(void* memory, const void* source) { memcpy(memory, source, sizeof(AgentInfoList)); }
// Destroying a list in place does not delete its records.
void DestroyNothing(void*) {}
constexpr TypeFunctionTable kAgentListFunctions = {&NewAgentList,  &DeleteAgentList, &ConstructAgentList,
                                                   &CopyAgentList, &DestroyNothing,  nullptr};

// ---- Scene ----

// Scenes are deleted and destroyed through their virtual destructor.
void* NewScene() { return new Scene(); }
void DeleteScene(void* object) { delete static_cast<Scene*>(object); }
void ConstructScene(void* memory) { ::new (memory) Scene(); }
void CopyScene(void* memory, const void* source) { ::new (memory) Scene(*static_cast<const Scene*>(source)); }
void DestroyScene(void* object) { static_cast<Scene*>(object)->~Scene(); }
constexpr TypeFunctionTable kSceneFunctions = {&NewScene,  &DeleteScene,  &ConstructScene,
                                               &CopyScene, &DestroyScene, nullptr};

} // namespace

// The description is a function-local static, so each call returns the same address and types can
// be compared by pointer, as GetSceneArg does.
TypeDescription* TypeDescriptionGetter<SceneLock>::Get() {
    static TypeDescription sDescription;
    return BuildHandleLockDescription<Scene>(sDescription);
}

TypeDescription* TypeDescriptionGetter<AgentInfoList>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // Marked as not serialized because Scene::MetaSerialize writes and reads the records itself,
    // in a block after the scene's ordinary members.
    TypeDescriptionBuilder<AgentInfoList> builder(sDescription, kTypeNotSerialized);
    builder.SetFunctions(&kAgentListFunctions);
    // The builder takes the node by reference, so it is static like the description that it
    // becomes part of.
    static OperationNode sChecksum;
    builder.InstallOperation(sChecksum, eMetaOpStateChecksum, &AgentListChecksum);
    return builder.Get();
}

// Describes three fields of a record. The name symbol, the runtime set and the referenced scene
// are not among them, so default serialization does not carry them; the symbol is rebuilt from the
// name after reading.
TypeDescription* TypeDescriptionGetter<Scene::AgentInfo>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Scene::AgentInfo> builder(sDescription);
    static MemberDescription sAgent, sName, sProps;
    // Registered by offset with the general pointer type, Ptr<PtrBase>, instead of through the
    // macro, which is used for the fields described under their declared types.
    builder.AddMember<Ptr<PtrBase>>(sAgent, "mpAgent", QV_META_OFFSETOF(Scene::AgentInfo, mpAgent));
    QV_META_MEMBER(builder, sName, Scene::AgentInfo, mAgentName);
    QV_META_MEMBER(builder, sProps, Scene::AgentInfo, mAgentSceneProps);
    static OperationNode sSerialize;
    // Installed for callers that go through the meta system; Scene::MetaSerialize calls the same
    // function directly.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &Scene::AgentInfo::MetaSerialize);
    TypeDescription* description = builder.Get();
    // Registry lookups find only built descriptions: the start keys of a record's scene set must be
    // readable from the first scene file on.
    GetTypeDescription<Vector3>();
    GetTypeDescription<Quaternion>();
    GetTypeDescription<Symbol>();
    GetTypeDescription<String>();
    GetTypeDescription<bool>();
    return description;
}

TypeDescription* GetSceneAgentInfoDescription() { return GetTypeDescription<Scene::AgentInfo>(); }

TypeDescription* GetSceneDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Scene> builder(sDescription);
    builder.SetExtension("scene").SetFunctions(&kSceneFunctions);
    // One element for each member line below, 21 in all. Adding a member means raising this size
    // too, or i runs past the end.
    static MemberDescription sMembers[21];
    int32_t i = 0;
    QV_META_MEMBER(builder, sMembers[i++], Scene, mTimeScale, kMemberNotSerialized);
    QV_META_MEMBER(builder, sMembers[i++], Scene, mbActive, kMemberNotSerialized);
    QV_META_MEMBER(builder, sMembers[i++], Scene, mbHidden);
    QV_META_MEMBER(builder, sMembers[i++], Scene, mName);
    // Described but not serialized by default: the agent block in Scene::MetaSerialize stores the
    // records.
    QV_META_MEMBER(builder, sMembers[i++], Scene, mAgentList, kMemberNotSerialized);
    QV_META_MEMBER(builder, sMembers[i++], Scene, mReferencedScenes);
    QV_META_MEMBER(builder, sMembers[i++], Scene, mbAfterEffectEnabled);
    QV_META_MEMBER(builder, sMembers[i++], Scene, mGlowClearColor);
    QV_META_MEMBER(builder, sMembers[i++], Scene, mb2DShadowEnabled);
    QV_META_MEMBER(builder, sMembers[i++], Scene, m2DShadowSize);
    QV_META_MEMBER(builder, sMembers[i++], Scene, m2DShadowCIntensity);
    QV_META_MEMBER(builder, sMembers[i++], Scene, m2DShadowBIntensity);
    QV_META_MEMBER(builder, sMembers[i++], Scene, m2DShadowZMin);
    QV_META_MEMBER(builder, sMembers[i++], Scene, m2DShadowZMax);
    // These fields live inside mPostEffects but are registered as members of the scene itself.
    QV_META_PART_MEMBER(builder, sMembers[i++], Scene, mPostEffects, mFXColorActive);
    QV_META_PART_MEMBER(builder, sMembers[i++], Scene, mPostEffects, mFXColor);
    QV_META_PART_MEMBER(builder, sMembers[i++], Scene, mPostEffects, mFXColorOpacity);
    QV_META_PART_MEMBER(builder, sMembers[i++], Scene, mPostEffects, mFXLevelsActive);
    QV_META_PART_MEMBER(builder, sMembers[i++], Scene, mPostEffects, mFXLevelsBlack);
    QV_META_PART_MEMBER(builder, sMembers[i++], Scene, mPostEffects, mFXLevelsWhite);
    QV_META_PART_MEMBER(builder, sMembers[i++], Scene, mPostEffects, mFXLevelsIntensity);
    static OperationNode sSerialize, sLength, sSetName, sGetName, sSetInfo, sAddToChore, sReportHandles;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &Scene::MetaSerialize)
        .InstallOperation(sLength, eMetaOpGetLength, &Scene::MetaGetLength)
        .InstallOperation(sSetName, eMetaOpSetObjectName, &Scene::MetaSetObjectName)
        .InstallOperation(sGetName, eMetaOpGetObjectName, &Scene::MetaGetObjectName)
        .InstallOperation(sSetInfo, eMetaOpSetHandleObjectInfo, &Scene::MetaSetHandleObjectInfo)
        .InstallOperation(sAddToChore, eMetaOpAddToChore, &Scene::MetaAddToChore)
        .InstallOperation(sReportHandles, eMetaOpReportHandles, &Scene::MetaReportHandles);
    return builder.Get();
}

// ---- Scene meta operations ----

int32_t Scene::MetaSetHandleObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // userData is the HandleObjectInfo itself, not a pointer to a variable holding one. The scene
    // only keeps the pointer.
    static_cast<Scene*>(object)->mpHandleInfo = static_cast<HandleObjectInfo*>(userData);
    return eOpDone;
}

// Reports success without doing anything, so adding a scene to a chore is accepted and needs no
// setup here.
int32_t Scene::MetaAddToChore(void*, TypeDescription*, MemberDescription*, void*) { return eOpDone; }

int32_t Scene::MetaGetLength(void*, TypeDescription*, MemberDescription*, void* userData) {
    // A scene has no duration of its own, so every scene reports the fixed length 1. A null
    // userData is accepted and still counts as done.
    if (userData)
        *static_cast<float*>(userData) = 1.0f;
    return eOpDone;
}

int32_t Scene::MetaSetObjectName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // A null name leaves the old one in place and still reports success, unlike MetaGetObjectName,
    // which fails without a place to write to. Scene::GetSceneAgent searches by this name, so
    // changing it changes which agent is found.
    if (userData)
        static_cast<Scene*>(object)->mName = *static_cast<const String*>(userData);
    return eOpDone;
}

int32_t Scene::MetaGetObjectName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!userData)
        return eOpFailed;
    String& out = *static_cast<String*>(userData);
    // Overwrites what the caller's string held. A scene named "office" gives "Scene: office",
    // which is a label: passing it back to MetaSetObjectName would make the prefix part of the
    // name.
    out = "Scene: ";
    out += static_cast<Scene*>(object)->mName;
    return eOpDone;
}

// Passes the request on to the scene set of each record, with the same userData, so one collector
// gathers the handles of all agents. The results of the single calls do not affect the return
// value.
int32_t Scene::MetaReportHandles(void* object, TypeDescription*, MemberDescription*, void* userData) {
    Scene* scene = static_cast<Scene*>(object);
    for (AgentInfo* info = scene->mAgentList.GetFirst(); info; info = scene->mAgentList.GetNext(info)) {
        PerformMetaOperation(&info->mAgentSceneProps, GetTypeDescription<PropertySet>(), nullptr, eMetaOpReportHandles,
                             userData);
    }
    return eOpDone;
}

int32_t Scene::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    // Works in stages: the described members first, then the agent block, and after reading two
    // passes that drop duplicate and transient records. The set is filled only in those passes, so
    // FindAgent finds none of the new records before then.
    Scene* scene = static_cast<Scene*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    // The return value is not used; a failed read is recognised by the stream's error state below.
    TypeRegistry::DefaultSerialize(object, description, member, userData);
    if (stream.IsReading() && stream.HasError())
        return eOpFailed;

    // Must be matched by EndLoadBatch, and so must BeginBlock by EndBlock. That is why errors
    // inside the block only stop the loop and are turned into a result after both have been
    // closed.
    PropertySet::BeginLoadBatch();
    // Writing always puts the agents into a block. Files exist without size blocks, so reading
    // opens one only if the file has them.
    const bool blocks = !stream.IsReading() || MetaStreamFileHasSizeBlocks(stream);
    if (blocks)
        stream.BeginBlock();
    TypeDescription* recordType = GetTypeDescription<AgentInfo>();
    if (stream.IsWriting()) {
        uint32_t count = uint32_t(scene->mAgentList.GetCount());
        stream.SerializeUInt32(count);
        for (AgentInfo* info = scene->mAgentList.GetFirst(); info; info = scene->mAgentList.GetNext(info))
            AgentInfo::MetaSerialize(info, recordType, nullptr, userData);
    } else {
        uint32_t count = 0;
        // If the count cannot be read, no record is created and the code still goes on to close
        // the block and the batch.
        if (ReadContainerCount(stream, count, recordType)) {
            for (uint32_t i = 0; i < count && !stream.HasError(); ++i) {
                AgentInfo* info = new AgentInfo();
                AgentInfo::MetaSerialize(info, recordType, nullptr, userData);
                // Added even if reading this record failed, so the list holds it and it is not
                // leaked. The loop condition then stops before the next one.
                scene->mAgentList.PushBack(info);
            }
        }
    }
    if (blocks)
        stream.EndBlock();
    PropertySet::EndLoadBatch();
    if (!stream.IsReading())
        return eOpDone;
    if (stream.HasError())
        return eOpFailed;

    // Enters the records into the lookup set, keeping the first of each name: for door, lamp, door
    // the third is dropped. The next pointer is fetched first because the current record may be
    // deleted.
    for (AgentInfo* info = scene->mAgentList.GetFirst(); info;) {
        AgentInfo* next = scene->mAgentList.GetNext(info);
        if (scene->mAgentInfoSet.Get().find(info->mAgentNameSymbol) != scene->mAgentInfoSet.Get().end()) {
            ConsoleReport(1, "Cache", "Scene \"%s\": a second record of agent \"%s\" is dropped", scene->mName.c_str(),
                          info->mAgentName.c_str());
            scene->mAgentList.Remove(info);
            delete info;
        } else {
            scene->mAgentInfoSet.Get().insert(*info);
        }
        info = next;
    }
    // Records whose transient key reads true, whether their own or inherited from a class set, are
    // not kept from a file. The duplicates are gone by now, so if a transient "door" came first
    // and a lasting "door" second, neither remains.
    for (AgentInfo* info = scene->mAgentList.GetFirst(); info;) {
        AgentInfo* next = scene->mAgentList.GetNext(info);
        bool transient = false;
        info->mAgentSceneProps.GetKeyValue(Agent::kTransientKey, transient, true);
        if (transient) {
            scene->mAgentList.Remove(info);
            delete info;
        }
        info = next;
    }
    return eOpDone;
}

int32_t Scene::AgentInfo::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                        void* userData) {
    // Handles a single record for both directions. The steps around the default serialization deal
    // with what the described members do not hold: the links to referenced scenes and the name
    // symbol.
    AgentInfo* info = static_cast<AgentInfo*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    // While a referenced record is written, its scene-set parents are taken off, so the file does
    // not get links into other scenes' records. When reading, this stays false and no links are
    // touched.
    const bool referenced = stream.IsWriting() && info->mhReferencedScene.Get();
    if (referenced)
        info->UnlinkReferencedSceneProps();
    // The caller may pass no description; the record's own type is used then.
    TypeRegistry::DefaultSerialize(object, description ? description : GetTypeDescription<AgentInfo>(), member,
                                   userData);
    // The symbol is not stored in the file. It has to be made here, before Scene::MetaSerialize
    // uses it to find duplicates and fill the set.
    info->mAgentNameSymbol = Symbol(info->mAgentName.c_str());
    // Puts the parents back along the whole chain, so live agents go on inheriting from the
    // referenced scenes after a save.
    if (referenced)
        info->LinkReferencedSceneProps();
    // && binds tighter than the conditional, so failure is returned only for a read with an error;
    // a write reports done and leaves errors to the stream's own state.
    return stream.IsReading() && stream.HasError() ? eOpFailed : eOpDone;
}

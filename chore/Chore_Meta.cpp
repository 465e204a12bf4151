// The descriptions of Chore and its records, and Chore's per-type operations. Members are listed in
// their stream order (which for ChoreAgent and ChoreResource differs from the field order).
#include "chore/Chore.h"

#include "core/ConsoleGuards.h"
#include "meta/ContainerReflection.h"
#include "meta/EnumReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/HandleObjectInfo.h"

namespace {

constexpr uint32_t kDependencyLoaderTypeFlags = 0x100000;
// Marks kept from the stored layout; no reader here consults them.
constexpr uint32_t kMemberToolPropsMark = 0x20;
constexpr uint32_t kMemberAttachToMark = 0x1000;

// Chores and their records are never copied (a copy answers nothing and makes nothing).
template <class T>
constexpr TypeFunctionTable MakeNoCopyTable() {
    // Only the copy entry is cleared; the rest of the type's table stays. Embedded objects are
    // made through New on their description, and a chore can be embedded in another chore, so
    // construction and deletion must keep working.
    TypeFunctionTable table = TypeFunctions<T>::MakeTable();
    table.mpCopyConstruct = nullptr;
    return table;
}
// The builders take these tables by address, so they have to live as long as the descriptions do
// and cannot be locals of the getters.
constexpr TypeFunctionTable kChoreFunctions = MakeNoCopyTable<Chore>();
constexpr TypeFunctionTable kResourceFunctions = MakeNoCopyTable<ChoreResource>();
constexpr TypeFunctionTable kAgentFunctions = MakeNoCopyTable<ChoreAgent>();
constexpr TypeFunctionTable kDependencyFunctions = MakeNoCopyTable<DependencyLoader<true>>();

constexpr EnumName kExtentsModes[] = {
    {"eLangRes", Chore::EnumExtentsMode::eLangRes},
    {"eSpillout", Chore::EnumExtentsMode::eSpillout},
};

Chore& AsChore(void* object) { return *static_cast<Chore*>(object); }

// userData is a float that receives the length. The return code only says whether it was written,
// so a caller must not read the float after eOpFailed.
int32_t ChoreGetLength(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    *static_cast<float*>(userData) = AsChore(object).mLength;
    return eOpDone;
}

int32_t ChoreLoadDependents(void* object, TypeDescription*, MemberDescription*, void*) {
    return object && AsChore(object).LoadDependentResources() ? eOpDone : eOpFailed;
}

int32_t ChoreSetName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    AsChore(object).mName = *static_cast<const String*>(userData);
    return eOpDone;
}

int32_t ChoreSetRecord(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object)
        return eOpFailed;
    // A null userData is passed on as a null record, not refused as ChoreSetName refuses a null
    // name.
    AsChore(object).SetHandleObjectInfo(static_cast<HandleObjectInfo*>(userData));
    return eOpDone;
}

// The members' operation, then every resource's and agent's through their own descriptions.
int32_t ForMembersAndRecords(void* object, TypeDescription* description, MemberDescription* member, void* userData,
                             int32_t id, MetaOperation defaultOperation) {
    Chore& chore = AsChore(object);
    // The chore's described members hold only the record counts, not the records, so the default
    // operation alone would miss the contents of resources and agents. A failure here is
    // remembered but does not stop the walk.
    bool ok = defaultOperation(object, description, member, userData) != eOpFailed;
    TypeDescription* resourceType = GetTypeDescription<ChoreResource>();
    // The call stands to the left of "&& ok" so that it runs even after an earlier failure; the
    // other way round, short-circuiting would skip the remaining records. With three resources of
    // which the second fails, the third is still visited and the result is eOpFailed.
    for (int32_t i = 0; i < chore.GetNumResources(); ++i)
        ok = PerformMetaOperation(chore.GetResource(i), resourceType, nullptr, id, userData) != eOpFailed && ok;
    TypeDescription* agentType = GetTypeDescription<ChoreAgent>();
    for (int32_t i = 0; i < chore.GetNumAgents(); ++i)
        ok = PerformMetaOperation(chore.GetAgent(i), agentType, nullptr, id, userData) != eOpFailed && ok;
    return ok ? eOpDone : eOpFailed;
}

int32_t ChoreStateChecksum(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    // The id and the default function must belong to the same operation: the function handles the
    // chore's own members, while the id is what the records' descriptions are asked for.
    return ForMembersAndRecords(object, description, member, userData, eMetaOpStateChecksum,
                                &TypeRegistry::DefaultStateChecksum);
}

int32_t ChoreCollectTyped(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    return ForMembersAndRecords(object, description, member, userData, eMetaOpCollectTyped,
                                &TypeRegistry::DefaultCollectTyped);
}

// Asks every enabled resource that lives in a file of its own to preload, offset by its first block.
int32_t ChorePreload(void* object, TypeDescription*, MemberDescription*, void* userData) {
    Chore& chore = AsChore(object);
    // A null userData counts as time 0. With 2.0 passed in and a resource whose first block starts
    // at 1.5, PreloadAsync gets 3.5.
    const float time = userData ? *static_cast<const float*>(userData) : 0.0f;
    for (int32_t i = 0; i < chore.GetNumResources(); ++i) {
        ChoreResource* resource = chore.GetResource(i);
        // An embedded object was read together with the chore, so there is no separate file to
        // fetch for it.
        if (!resource->mbEnabled || resource->mbEmbedded)
            continue;
        // A resource whose handle has no record is passed over silently, and the operation still
        // answers eOpDone.
        if (HandleObjectInfo* info = resource->mhObject.GetHandleObjectInfo())
            info->PreloadAsync(time + resource->GetFirstBlockStart());
    }
    return eOpDone;
}

} // namespace

TypeDescription* TypeDescriptionGetter<Chore::EnumExtentsMode>::Get() {
    // The getters here share one pattern: a function-local static description is built on the
    // first call and returned as it is afterwards. IsInitialized is asked on each call instead of
    // relying on the static's one-time construction, because a registry shutdown makes the
    // descriptions be built again.
    static TypeDescription sDescription;
    return sDescription.IsInitialized() ? &sDescription
                                        : DescribeEnum<Chore::EnumExtentsMode>(sDescription, kExtentsModes);
}

TypeDescription* TypeDescriptionGetter<ActorAgentBinding>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ActorAgentBinding> builder(sDescription);
    // Member descriptions are static because the finished description refers to them after this
    // function has returned.
    static MemberDescription sActor, sAgent;
    QV_META_MEMBER(builder, sActor, ActorAgentBinding, mActorName);
    QV_META_MEMBER(builder, sAgent, ActorAgentBinding, mAgentName);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<ChoreResource::Block>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ChoreResource::Block> builder(sDescription);
    static MemberDescription sStart, sEnd, sLooping, sScale, sSelected;
    // The order of these lines is the stored order, so moving, adding or removing a serialized
    // member changes what existing chores read back as. After reading, CheckTimes refuses a start,
    // end or scale that is not finite.
    QV_META_MEMBER(builder, sStart, ChoreResource::Block, mStartTime);
    QV_META_MEMBER(builder, sEnd, ChoreResource::Block, mEndTime);
    QV_META_MEMBER(builder, sLooping, ChoreResource::Block, mbLoopingBlock);
    QV_META_MEMBER(builder, sScale, ChoreResource::Block, mScale);
    // The selection is described but kept out of the stream, so it does not survive a write and
    // read.
    QV_META_MEMBER(builder, sSelected, ChoreResource::Block, mbSelected, kMemberNotSerialized);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<ChoreAgent::Attachment>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using A = ChoreAgent::Attachment;
    TypeDescriptionBuilder<A> builder(sDescription);
    static MemberDescription sDo, sTo, sNode, sPos, sQuat, sPreserve, sLeave;
    QV_META_MEMBER(builder, sDo, A, mbDoAttach);
    QV_META_MEMBER(builder, sTo, A, mAttachTo, kMemberAttachToMark);
    QV_META_MEMBER(builder, sNode, A, mAttachToNode);
    QV_META_MEMBER(builder, sPos, A, mAttachPos);
    QV_META_MEMBER(builder, sQuat, A, mAttachQuat);
    QV_META_MEMBER(builder, sPreserve, A, mbAttachPreserveWorldPos);
    QV_META_MEMBER(builder, sLeave, A, mbLeaveAttachedWhenComplete);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<ChoreAgent>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ChoreAgent> builder(sDescription);
    builder.SetFunctions(&kAgentFunctions);
    static MemberDescription sChore, sName, sFlags, sResources, sAttachment, sBinding;
    // Added by hand because the pointer is described as a Ptr<PtrBase>, not by its own field type.
    // It is not stored: the reader appends each record to its chore before reading the record's
    // members.
    builder.AddMember<Ptr<PtrBase>>(sChore, "mpChore", QV_META_OFFSETOF(ChoreAgent, mpChore), kMemberNotSerialized);
    QV_META_MEMBER(builder, sName, ChoreAgent, mAgentName);
    QV_META_MEMBER(builder, sFlags, ChoreAgent, mFlags);
    QV_META_MEMBER(builder, sResources, ChoreAgent, mResources);
    QV_META_MEMBER(builder, sAttachment, ChoreAgent, mAttachment);
    QV_META_MEMBER(builder, sBinding, ChoreAgent, mAABinding);
    // Chore's reader and writer call DefaultSerialize on agents directly, so replacing the
    // operation installed here would not by itself change how agents are stored in a chore. Asking
    // an agent to load its dependents is answered as done without any loading.
    static OperationNode sSerialize, sDependents;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &TypeRegistry::DefaultSerialize)
        .InstallOperation(sDependents, eMetaOpLoadDependentResources, &MetaOperation_AnswerDone);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<ChoreResource>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using R = ChoreResource;
    TypeDescriptionBuilder<R> builder(sDescription);
    builder.SetFunctions(&kResourceFunctions);
    // The array has room for exactly the 21 members added below, and i ends at 21. A further
    // member needs a larger array, or its description is written past the end.
    static MemberDescription sMembers[21];
    int32_t i = 0;
    builder.AddMember<Ptr<PtrBase>>(sMembers[i++], "mpChore", QV_META_OFFSETOF(R, mpChore), kMemberNotSerialized);
    // ReadEmbeddedObject chooses the header form by this value: 0 means the two type names are
    // stored as strings, anything else means Symbols. Writing sets it to 1, so a chore read in the
    // older form is written back in the newer one.
    QV_META_MEMBER(builder, sMembers[i++], R, mVersion);
    QV_META_MEMBER(builder, sMembers[i++], R, mResName);
    QV_META_MEMBER(builder, sMembers[i++], R, mResLength);
    QV_META_MEMBER(builder, sMembers[i++], R, mPriority);
    QV_META_MEMBER(builder, sMembers[i++], R, mFlags);
    QV_META_MEMBER(builder, sMembers[i++], R, mResourceGroup);
    QV_META_MEMBER(builder, sMembers[i++], R, mhObject);
    QV_META_MEMBER(builder, sMembers[i++], R, mControlAnimation);
    QV_META_MEMBER(builder, sMembers[i++], R, mBlocks);
    QV_META_MEMBER(builder, sMembers[i++], R, mbNoPose);
    // Tells the reader whether an embedded object follows the members. The writer lowers it for
    // the duration of the member pass when there is no object to write, then restores it, so the
    // flag in the stream matches the bytes after it.
    QV_META_MEMBER(builder, sMembers[i++], R, mbEmbedded);
    QV_META_MEMBER(builder, sMembers[i++], R, mbEnabled);
    QV_META_MEMBER(builder, sMembers[i++], R, mbIsAgentResource);
    QV_META_MEMBER(builder, sMembers[i++], R, mbViewGraphs);
    QV_META_MEMBER(builder, sMembers[i++], R, mbViewEmptyGraphs);
    QV_META_MEMBER(builder, sMembers[i++], R, mbViewProperties);
    QV_META_MEMBER(builder, sMembers[i++], R, mbViewResourceGroups);
    QV_META_MEMBER(builder, sMembers[i++], R, mResourceProperties);
    QV_META_MEMBER(builder, sMembers[i++], R, mResourceGroupInclude);
    QV_META_MEMBER(builder, sMembers[i++], R, mAAStatus, kMemberEnum);
    static OperationNode sSerialize;
    // The default operation would stop after the members. This one also handles the embedded
    // object that may follow them, and after reading binds a resource that is not embedded by its
    // own name when its stored handle is of no use.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &ChoreResource::MetaSerialize);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DependencyLoader<true>>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DependencyLoader<true>> builder(sDescription, kDependencyLoaderTypeFlags);
    builder.SetFunctions(&kDependencyFunctions);
    static OperationNode sSerialize, sClear;
    // No members are described, since the list hangs off a pointer that may be null. MetaSerialize
    // writes a presence marker, then the list's type name and the list itself when there is one.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &DependencyLoader<true>::MetaSerialize)
        .InstallOperation(sClear, eMetaOpClear, &DependencyLoader<true>::MetaClear);
    // The list's type must be findable by its Symbol from the first chore read on.
    GetTypeDescription<DCArray<String>>();
    return builder.Get();
}

TypeDescription* GetChoreDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Chore> builder(sDescription);
    // The extension lets FindTypeDescriptionByExtension get from a resource name to this type, so
    // a dependency or resource called "walk.chore" is loaded as a Chore.
    builder.SetExtension("chore").SetFunctions(&kChoreFunctions);
    // Sized for exactly the 11 members below; it has to grow with them.
    static MemberDescription sMembers[11];
    int32_t i = 0;
    QV_META_MEMBER(builder, sMembers[i++], Chore, mName);
    QV_META_MEMBER(builder, sMembers[i++], Chore, mFlags);
    QV_META_MEMBER(builder, sMembers[i++], Chore, mLength);
    // The counts are refreshed from the record lists just before writing. On reading they say how
    // many records follow, and they are checked against the bytes left first: 10 resources and 5
    // agents need at least 10 × 16 + 5 × 8 = 200 bytes.
    QV_META_MEMBER(builder, sMembers[i++], Chore, mNumResources);
    QV_META_MEMBER(builder, sMembers[i++], Chore, mNumAgents);
    QV_META_MEMBER(builder, sMembers[i++], Chore, mEditorProps);
    QV_META_MEMBER(builder, sMembers[i++], Chore, mChoreSceneFile);
    QV_META_MEMBER(builder, sMembers[i++], Chore, mRenderDelay);
    QV_META_MEMBER(builder, sMembers[i++], Chore, mSynchronizedToLocalization);
    // Reading this member also loads the named resources, which happens before the chore's own
    // resource and agent records have been read. Code run by such a load must not expect this
    // chore to be complete.
    QV_META_MEMBER(builder, sMembers[i++], Chore, mDependencies);
    QV_META_MEMBER(builder, sMembers[i++], Chore, mToolProps, kMemberToolPropsMark | kMemberNoSizeBlock);
    // ChorePreload is filed under eMetaOpReportHandles, so that is the id by which a preload of a
    // chore is requested.
    static OperationNode sLength, sDependents, sSetName, sChecksum, sSerialize, sRecord, sCollect, sPreload;
    builder.InstallOperation(sLength, eMetaOpGetLength, &ChoreGetLength)
        .InstallOperation(sDependents, eMetaOpLoadDependentResources, &ChoreLoadDependents)
        .InstallOperation(sSetName, eMetaOpSetObjectName, &ChoreSetName)
        .InstallOperation(sChecksum, eMetaOpStateChecksum, &ChoreStateChecksum)
        .InstallOperation(sSerialize, eMetaOpSerialize, &Chore::MetaSerialize)
        .InstallOperation(sRecord, eMetaOpSetHandleObjectInfo, &ChoreSetRecord)
        .InstallOperation(sCollect, eMetaOpCollectTyped, &ChoreCollectTyped)
        .InstallOperation(sPreload, eMetaOpReportHandles, &ChorePreload);
    // The records' descriptions are built with the chore's, so their Symbols are known to readers.
    GetTypeDescription<ChoreResource>();
    GetTypeDescription<ChoreAgent>();
    GetTypeDescription<DependencyLoader<true>>();
    return builder.Get();
}

// Wraps a chore that is already in memory in a record with an empty name, for code that takes
// handles; the chore cannot be found by name through it.
Handle<Chore> MakeChoreHandle(Chore* chore) {
    return Handle<Chore>(HandleObjectInfo::Create(String(), GetChoreDescription(), chore));
}

void InstallChoreTypes() {
    // What is registered is the getter, not a finished description, so the chore's description is
    // built when it is first asked for. The records need no entry here because GetChoreDescription
    // builds theirs along with its own.
    SetExternalTypeGetter("Chore", &GetChoreDescription);
    SetExternalTypeGetter("Chore::EnumExtentsMode", &TypeDescriptionGetter<Chore::EnumExtentsMode>::Get);
}

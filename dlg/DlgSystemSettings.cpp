/*
 * Gives nodes and children their group property sets as parents, and stores the settings that say
 * which groups apply. ApplyGroupParents asks the object's CollectGroupParents, which finds the
 * settings through GetLoadedSettings, picks the map for the kind and gathers the handles of the
 * groups matching the class id. Two file-level pointers hold the answer of the active LookupScope,
 * so a lookup inside a scope skips the resource system. The maps own their groups, and reading a
 * map replaces its whole contents.
 */
#include "dlg/DlgSystemSettings.h"

#include "dlg/DlgChild.h"
#include "dlg/DlgNode.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/ObjectStreamBytes.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/UIDReflection.h"
#include "meta/resource/HandleObjectInfo.h"

namespace {

// A stored group definition takes at least its id, category, version and the handle's name length.
constexpr uint32_t kLeastGroupBytes = 16;

// Whether a record without an object is worth a load: a missing file marks its record failed here,
// before any load (and its warning) is tried, and a failed record is not tried again.
bool LoadableNow(HandleObjectInfo& info) {
    if (info.HasFlag(HandleObjectInfo::eLoadFailed))
        return false;
    // The flag is tested first, so a file already known to exist costs no further check.
    return info.HasFlag(HandleObjectInfo::eExists) || info.CheckExists();
}

} // namespace

// ---- Group definitions ----

bool DlgObjectPropsMap::GroupDefinition::AppliesToNode(int32_t classID) const {
    // A node of class 5 is matched by categories 1000, 1001 and 5. A child category such as 102
    // cannot match it, because the node and child class ids do not overlap.
    return mGroupCat == eAllObjects || mGroupCat == eAllNodes || mGroupCat == classID;
}

bool DlgObjectPropsMap::GroupDefinition::AppliesToChild(int32_t classID) const {
    return mGroupCat == eAllObjects || mGroupCat == eAllChildren || mGroupCat == classID;
}

TypeDescription* DlgObjectPropsMap::GroupDefinition::GetTypeDescription() const {
    return ::GetTypeDescription<DlgObjectPropsMap::GroupDefinition>();
}

int32_t DlgObjectPropsMap::GroupDefinition::MetaSerialize(void* object, TypeDescription* description,
                                                          MemberDescription* member, void* userData) {
    auto* group = static_cast<GroupDefinition*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!group || !stream)
        return eOpFailed;
    if (TypeRegistry::DefaultSerialize(object, description, member, userData) == eOpFailed || stream->HasError())
        return eOpFailed;
    // The version is known only after the members are read, so the shift comes last. Stored
    // categories 1, 2 and 3 become 1000, 1001 and 1002 by adding 999. Raising the version with it
    // keeps a group that is written and read again from being shifted twice.
    if (stream->IsReading() && group->mVer == kFirstVersion) {
        group->mVer = kVersion;
        // In the stored word's own arithmetic: a damaged file's category wraps instead of overflowing.
        group->mGroupCat = int32_t(uint32_t(group->mGroupCat) + uint32_t(kFirstVersionCategoryShift));
    }
    return eOpDone;
}

// ---- Group maps ----

DlgObjectPropsMap::DlgObjectPropsMap(const DlgObjectPropsMap& other) : UID::Generator(other) {
    // Each group is copied into an object of its own, because Clear deletes every pointer in the
    // list and a shared one would be deleted twice.
    for (const GroupDefinition* group : other.mGroupDefs)
        mGroupDefs.push_back(new GroupDefinition(*group));
}

DlgObjectPropsMap& DlgObjectPropsMap::operator=(const DlgObjectPropsMap& other) {
    // Without this test, Clear would empty the source before its groups are copied.
    if (this == &other)
        return *this;
    Clear();
    // This must follow Clear, which resets the generator; the other way round the copied next id
    // would be lost.
    miNextUniqueID = other.miNextUniqueID;
    for (const GroupDefinition* group : other.mGroupDefs)
        mGroupDefs.push_back(new GroupDefinition(*group));
    return *this;
}

TypeDescription* DlgObjectPropsMap::GetTypeDescription() const { return ::GetTypeDescription<DlgObjectPropsMap>(); }

DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::AddGroupDefinition() {
    auto* group = new GroupDefinition();
    group->SetUniqueID(GetNextUniqueID(true));
    mGroupDefs.push_back(group);
    // The map keeps ownership: the pointer is good until the map is cleared, assigned to, read or
    // destroyed.
    return group;
}

void DlgObjectPropsMap::Clear() {
    for (GroupDefinition* group : mGroupDefs)
        delete group;
    mGroupDefs.clear();
    Reset();
}

DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::GetGroup(int32_t index) const {
    return index >= 0 && index < int32_t(mGroupDefs.size()) ? mGroupDefs[size_t(index)] : nullptr;
}

// Adds to what the caller's set already holds and does not empty it. For a child of class 101, the
// groups of categories 1000, 1002 and 101 contribute.
void DlgObjectPropsMap::CollectParents(bool node, int32_t classID, Set<Handle<PropertySet>>& parents) const {
    for (const GroupDefinition* group : mGroupDefs) {
        const bool applies = node ? group->AppliesToNode(classID) : group->AppliesToChild(classID);
        // A group without a set has nothing to give.
        if (applies && !group->mhProps.IsNull())
            parents.insert(group->mhProps);
    }
}

int32_t DlgObjectPropsMap::MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* map = static_cast<DlgObjectPropsMap*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!map || !stream)
        return eOpFailed;
    TypeDescription* groupType = ::GetTypeDescription<GroupDefinition>();
    if (stream->IsWriting()) {
        uint32_t count = uint32_t(map->mGroupDefs.size());
        // The count goes first, since reading needs it to know how many definitions follow.
        stream->SerializeCount(count);
        for (GroupDefinition* group : map->mGroupDefs) {
            if (PerformMetaOperation(group, groupType, nullptr, eMetaOpSerialize, stream) == eOpFailed)
                return eOpFailed;
        }
        return stream->HasError() ? eOpFailed : eOpDone;
    }
    // Clearing also restarts the ids, so groups stored without one are numbered afresh.
    map->Clear();
    uint32_t count = 0;
    // The least size bounds the count by the bytes left before any group is allocated: with 40
    // bytes left, a count of 3 would need at least 48 and fails.
    bool ok = stream->SerializeCount(count, kLeastGroupBytes);
    for (uint32_t i = 0; ok && i < count; ++i) {
        auto* group = new GroupDefinition();
        // The group joins the map before it is read, so that Clear also deletes one whose read
        // fails halfway.
        map->mGroupDefs.push_back(group);
        ok = PerformMetaOperation(group, groupType, nullptr, eMetaOpSerialize, stream) != eOpFailed &&
             !stream->HasError();
        if (ok && group->GetUniqueID() == UID::kUninitializedID)
            group->SetUniqueID(map->GetNextUniqueID(true));
    }
    if (!ok) {
        // Groups already read are dropped too, so a failed read leaves an empty map and not the
        // first part of one. The stream error tells the enclosing read to fail as well.
        map->Clear();
        stream->SetError();
        return eOpFailed;
    }
    return eOpDone;
}

// ---- Settings ----

DlgSystemSettings::DlgSystemSettings() {
    Handle<PropertySet> presentation(kChoicePresentationProps);
    HandleObjectInfo* info = presentation.GetHandleObjectInfo();
    // Only a set that is there: a missing one is not asked for again on every construction.
    if (!info || (!info->GetObject() && !LoadableNow(*info)) || !presentation.HasObject())
        return;
    // This default lasts until a stored user map is read, which clears the map first. A file
    // without this group therefore removes it.
    DlgObjectPropsMap::GroupDefinition* group = mPropsMapUser.AddGroupDefinition();
    group->mGroupCat = DlgObjectPropsMap::GroupDefinition::eAllChildren;
    group->mhProps = presentation;
}

Handle<DlgSystemSettings> DlgSystemSettings::GetSettingsHandle() { return Handle<DlgSystemSettings>(kResourceName); }

namespace {
// The two change together. A non-null gpLookupScope means that gpScopeSettings is the answer, even
// when that answer is null for no settings.
DlgSystemSettings::LookupScope* gpLookupScope = nullptr;
DlgSystemSettings* gpScopeSettings = nullptr;
} // namespace

// The lookup has to run before gpLookupScope is set, because from then on GetLoadedSettings
// returns the stored answer and does not look.
DlgSystemSettings::LookupScope::LookupScope() : mpOuter(gpLookupScope) {
    // A nested scope keeps the outer scope's answer.
    DlgSystemSettings* found = mpOuter ? gpScopeSettings : GetLoadedSettings();
    if (found)
        mhSettings = GetSettingsHandle();
    mpSettings = gpScopeSettings; // the outer answer, given back at the end
    gpScopeSettings = found;
    gpLookupScope = this;
}

// Scopes must end in the reverse order of their start, as local variables do, since each one puts
// back the values it found. After the outermost, both pointers are null again and lookups go to
// the resource.
DlgSystemSettings::LookupScope::~LookupScope() {
    gpScopeSettings = mpSettings;
    gpLookupScope = mpOuter;
}

DlgSystemSettings* DlgSystemSettings::GetLoadedSettings() {
    // A null answer is returned as well, so a graph read without settings does not repeat the
    // lookup for every node.
    if (gpLookupScope)
        return gpScopeSettings;
    Handle<DlgSystemSettings> handle = GetSettingsHandle();
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // The tests come before Get, so a missing file gives null without a load being tried.
    if (!info || (!info->GetObject() && !LoadableNow(*info)))
        return nullptr;
    return handle.Get();
}

// The third kind has no map, so nodes and children collect no group parents for it.
DlgObjectPropsMap* DlgSystemSettings::GetMapForKind(int32_t kind) {
    switch (kind) {
    case DlgObjectProps::eUserProps:
        return &mPropsMapUser;
    case DlgObjectProps::eProductionProps:
        return &mPropsMapProduction;
    default:
        return nullptr;
    }
}

std::vector<uint8_t> DlgSystemSettings::WriteFileBytes() {
    return WriteObjectStreamBytes(this, ::GetTypeDescription<DlgSystemSettings>(), &TypeRegistry::DefaultSerialize);
}

bool DlgSystemSettings::ReadFileBytes(const uint8_t* data, size_t size, const char* name) {
    const bool ok = ReadObjectStreamBytes(this, ::GetTypeDescription<DlgSystemSettings>(),
                                          &TypeRegistry::DefaultSerialize, data, size, name);
    // The first map may have been read in full before the second failed. Clearing both keeps half
    // of the settings from being applied; the constructor's default group goes too.
    if (!ok) {
        mPropsMapUser.Clear();
        mPropsMapProduction.Clear();
    }
    return ok;
}

// ---- Group parents of nodes and children ----

void DlgObjectPropsOwner::ApplyGroupParents(int32_t kind) {
    // One scratch set for the process, emptied on every use.
    static Set<Handle<PropertySet>> sParents;
    sParents.clear();
    CollectGroupParents(kind, sParents);
    PropertySet* set = mDlgObjectProps.GetProps(kind);
    // Old parents go even when nothing was collected, so groups that no longer apply leave no
    // parent behind.
    if (set)
        set->ClearParents();
    if (!sParents.empty()) {
        // A set is made only when there is a parent to give it, which spares other objects an
        // empty one.
        if (!set)
            set = mDlgObjectProps.GetOrCreateProps(kind);
        if (set) {
            for (const Handle<PropertySet>& parent : sParents)
                set->AddParent(parent, false);
        }
    }
    // Emptied again so that the static set holds no handles between calls.
    sParents.clear();
}

// Without settings, or for a kind without a map, the parents stay as they were passed in.
void DlgNode::CollectGroupParents(int32_t kind, Set<Handle<PropertySet>>& parents) {
    DlgSystemSettings* settings = DlgSystemSettings::GetLoadedSettings();
    if (DlgObjectPropsMap* map = settings ? settings->GetMapForKind(kind) : nullptr)
        map->CollectParents(true, GetClassID(), parents);
}

void DlgChild::CollectGroupParents(int32_t kind, Set<Handle<PropertySet>>& parents) {
    DlgSystemSettings* settings = DlgSystemSettings::GetLoadedSettings();
    if (DlgObjectPropsMap* map = settings ? settings->GetMapForKind(kind) : nullptr)
        map->CollectParents(false, GetClassID(), parents);
}

// ---- Descriptions ----

TypeDescription* TypeDescriptionGetter<DlgObjectPropsMap::GroupDefinition>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgObjectPropsMap::GroupDefinition> builder(sDescription);
    static MemberDescription sOwner, sCategory, sVersion, sProps;
    using Group = DlgObjectPropsMap::GroupDefinition;
    // The id, category, version and the length of the handle's name take four bytes each, which
    // gives the 16 of kLeastGroupBytes. A change to these members has to be matched there.
    QV_META_BASE(builder, sOwner, Group, UID::Owner);
    QV_META_MEMBER(builder, sCategory, Group, mGroupCat);
    QV_META_MEMBER(builder, sVersion, Group, mVer);
    QV_META_MEMBER(builder, sProps, Group, mhProps);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &Group::MetaSerialize);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgObjectPropsMap>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgObjectPropsMap> builder(sDescription);
    static OperationNode sSerialize;
    // No member is described, as the list holds owned pointers; MetaSerialize alone stores and
    // reads the groups.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &DlgObjectPropsMap::MetaSerialize);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgSystemSettings>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgSystemSettings> builder(sDescription);
    builder.SetExtension(DlgSystemSettings::kExtension);
    static MemberDescription sUser, sProduction;
    // The default serialization used for the file reaches each map's own operation through these
    // two members.
    QV_META_MEMBER(builder, sUser, DlgSystemSettings, mPropsMapUser);
    QV_META_MEMBER(builder, sProduction, DlgSystemSettings, mPropsMapProduction);
    return builder.Get();
}

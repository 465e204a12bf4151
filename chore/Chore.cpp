// Chore, ChoreResource and ChoreAgent: construction, queries and editing.
#include "chore/Chore.h"

#include "animation/KeyframedValue.h"
#include "core/ConsoleGuards.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/HandleObjectInfo.h"

#include <algorithm>

namespace {

// The process-wide default agent remap; empty until set.
Map<String, String>& DefaultRemap() {
    static Map<String, String> sRemap;
    return sRemap;
}

// The growth the chore uses for its record arrays: by 10 while fewer than 11, else by the count.
template <class T>
void ReserveForAppend(DCArray<T>& array) {
    const int32_t size = array.GetSize();
    if (size < array.GetCapacity())
        return;
    array.Grow(size < 11 ? 10 : size);
}

} // namespace

// ---- ChoreResource ------------------------------------------------------------------------------

ChoreResource::ChoreResource() { mResourceProperties.mPropertyFlags.Set(0x4); }

ChoreResource::~ChoreResource() { ReleaseObject(); }

AnimationValueInterfaceBase* ChoreResource::FindValue(const Symbol& name, int32_t kind) const {
    return mControlAnimation.FindValue(name, nullptr, kind);
}

// Runs from the destructor and before another object is taken, so it must leave the resource fit
// to be released again: with the embedded pointer nulled, a second call deletes nothing.
void ChoreResource::ReleaseObject() {
    if (mpEmbeddedObject) {
        // A private record: the object dies with the last resource that holds it, through its own
        // type (the record knows only the declared part).
        HandleObjectInfo* info = mhObject.GetHandleObjectInfo();
        if (!info || info->mHandleCount <= 1) {
            // The record is emptied before the delete so that it does not point at a dead object.
            if (info)
                info->SetObject(nullptr);
            mpEmbeddedType->Delete(mpEmbeddedObject);
        }
        mpEmbeddedObject = nullptr;
        mpEmbeddedType = nullptr;
        mhObject.Clear();
        return;
    }
    if (!mbIsAgentResource)
        mhObject.Clear();
}

// Takes over the object, which ReleaseObject later deletes through concreteType. The old object
// must go first, because its release reads the same members that are overwritten here.
void ChoreResource::SetEmbeddedObject(void* object, TypeDescription* concreteType, HandleObjectInfo* record) {
    ReleaseObject();
    mpEmbeddedObject = object;
    mpEmbeddedType = concreteType;
    mhObject.SetObjectInfo(record);
}

// A plain resource is pointed at the object of that name, with its type chosen by the extension.
// An embedded one keeps its object, and its record is renamed unless it is an agent resource. If
// there is no object, an agent resource keeps its length and tracks, while others get length 0 and
// the default tracks.
void ChoreResource::SetResourceName(const String& name) {
    if (!mbEmbedded) {
        ReleaseObject();
        mhObject.SetObject(name, FindTypeDescriptionByExtension(name.GetExtension()));
    } else if (!mbIsAgentResource) {
        if (HandleObjectInfo* info = mhObject.GetHandleObjectInfo())
            info->SetObjectName(name);
    }
    mResName = name;

    void* object = mhObject.GetHandleObjectPointer();
    TypeDescription* type = mhObject.GetTypeDescription();
    if (object && type) {
        float length = 0.0f;
        if (MetaOperation getLength = type->GetOperation(eMetaOpGetLength))
            getLength(object, type, nullptr, &length);
        // Stored before tracks are added, as EnsureTimeAndContribution uses it for the upper bound
        // of the time track. A type without a length operation gives 0.
        mResLength = length;
        if (MetaOperation addToChore = type->GetOperation(eMetaOpAddToChore))
            addToChore(object, type, nullptr, this);
        else
            EnsureTimeAndContribution();
    } else if (!mbIsAgentResource) {
        mResLength = 0.0f;
        EnsureTimeAndContribution();
    }
}

// Having nothing to load counts as success: a disabled resource, one without a record and one
// whose object cannot be had all answer true. Only eOpFailed from the type's operation gives
// false.
bool ChoreResource::LoadDependentResources() {
    if (!mbEnabled)
        return true;
    HandleObjectInfo* info = mhObject.GetHandleObjectInfo();
    if (!info)
        return true;
    void* object = mhObject.GetHandleObjectPointer();
    if (!object && info->HasFlag(HandleObjectInfo::eCacheResource) && !info->HasFlag(HandleObjectInfo::eLoadFailed)) {
        info->LoadObject(String());
        object = mhObject.GetHandleObjectPointer();
    }
    TypeDescription* type = mhObject.GetTypeDescription();
    if (!object || !type)
        return true;
    return PerformMetaOperation(object, type, nullptr, eMetaOpLoadDependentResources, nullptr) != eOpFailed;
}

// Takes block 0 as the earliest, which holds only while the blocks are in time order. A first
// block starting at -0.5 gives 0, as does a resource without blocks.
float ChoreResource::GetFirstBlockStart() const {
    return mBlocks.GetSize() > 0 ? std::max(mBlocks[0].mStartTime, 0.0f) : 0.0f;
}

float ChoreResource::GetLastBlockEnd() const {
    return mBlocks.GetSize() > 0 ? mBlocks[mBlocks.GetSize() - 1].mEndTime : 0.0f;
}

// Adds only the tracks that are missing, so repeated calls make no duplicates.
void ChoreResource::EnsureTimeAndContribution() {
    static const Symbol kTime("time");
    static const Symbol kContribution("contribution");
    if (!mControlAnimation.FindValue(kTime)) {
        auto* time = new KeyframedValue<float>(kTime);
        time->SetValueKind(1);
        time->mMinVal = 0.0f;
        time->mMaxVal = mResLength;
        mControlAnimation.AddValue(time);
    }
    if (!mControlAnimation.FindValue(kContribution)) {
        auto* contribution = new KeyframedValue<float>(kContribution);
        contribution->SetValueKind(2);
        contribution->mMinVal = 0.0f;
        contribution->mMaxVal = 1.0f;
        mControlAnimation.AddValue(contribution);
    }
}

// ---- ChoreAgent ---------------------------------------------------------------------------------

void ChoreAgent::AddResourceIndex(int32_t index) {
    for (int32_t i = 0; i < mResources.GetSize(); ++i) {
        if (mResources[i] == index)
            return;
    }
    ReserveForAppend(mResources);
    mResources.Add(index);
}

ChoreResource* ChoreAgent::GetAgentResource() const {
    Chore* chore = mpChore.Get();
    if (!chore)
        return nullptr;
    DCArray<int32_t> found;
    return chore->FindResourcesByName(mAgentName, found) ? chore->GetResource(found[0]) : nullptr;
}

ChoreResource* ChoreAgent::GetBlockingResource(bool create) {
    Chore* chore = mpChore.Get();
    if (!chore)
        return nullptr;
    String name = mAgentName;
    name += " blocking";
    DCArray<int32_t> found;
    if (chore->FindResourcesByName(name, found))
        return chore->GetResource(found[0]);
    if (!create)
        return nullptr;
    const int32_t index = chore->AddResource(name, 0);
    ChoreResource* resource = chore->GetResource(index);
    if (!resource)
        return nullptr;
    // AddResource goes through SetResourceName, which gives a resource without an object time and
    // contribution tracks, so they are cleared here. The agent flag set next keeps a later rename
    // from adding them back.
    resource->mControlAnimation.ClearValues();
    resource->SetIsAgentResource(true);
    resource->SetPriority(100000);
    resource->mFlags.Set(ChoreResource::kFlagBlocking);
    AddResourceIndex(index);
    return resource;
}

void ChoreAgent::SetAgentName(const String& name) {
    // Both resources are found through the current mAgentName, so they must be fetched before it
    // changes. Renaming "Bob" to "Ann" also turns the resource "Bob blocking" into "Ann blocking".
    ChoreResource* own = GetAgentResource();
    ChoreResource* blocking = GetBlockingResource(false);
    if (own)
        own->SetResourceName(name);
    mAgentName = name;
    if (blocking) {
        String blockingName = name;
        blockingName += " blocking";
        blocking->SetResourceName(blockingName);
    }
}

// ---- Chore --------------------------------------------------------------------------------------

Chore::Chore() { mFlags.Set(kFlagDefault); }

Chore::~Chore() { DeleteRecords(); }

// The chore owns its records and deletes them explicitly. Each array is emptied right after its
// loop so that no dead pointers remain in it.
void Chore::DeleteRecords() {
    for (int32_t i = mResources.GetSize() - 1; i >= 0; --i)
        delete mResources[i].Get();
    mResources.Resize(0);
    for (int32_t i = mAgents.GetSize() - 1; i >= 0; --i)
        delete mAgents[i].Get();
    mAgents.Resize(0);
    mNumResources = 0;
    mNumAgents = 0;
}

ChoreResource* Chore::GetResource(int32_t index) const {
    return index >= 0 && index < mResources.GetSize() ? mResources[index].Get() : nullptr;
}

bool Chore::FindResourcesByName(const String& name, DCArray<int32_t>& out) const {
    bool found = false;
    for (int32_t i = 0; i < mResources.GetSize(); ++i) {
        if (mResources[i]->mResName.EqualsIgnoreCase(name)) {
            out.Add(i);
            found = true;
        }
    }
    return found;
}

ChoreAgent* Chore::GetAgent(int32_t index) const {
    return index >= 0 && index < mAgents.GetSize() ? mAgents[index].Get() : nullptr;
}

int32_t Chore::FindAgentIndex(const String& name) const {
    for (int32_t i = 0; i < mAgents.GetSize(); ++i) {
        if (mAgents[i]->mAgentName.EqualsIgnoreCase(name))
            return i;
    }
    return -1;
}

void Chore::GetAgentNames(DCArray<String>& out) const {
    for (int32_t i = 0; i < mAgents.GetSize(); ++i)
        out.Add(mAgents[i]->mAgentName);
}

// Takes ownership in both outcomes: if the array cannot take the resource, it is deleted here and
// -1 comes back, so a caller must not touch the pointer after a failure. mNumResources mirrors the
// array size and has to change with it.
int32_t Chore::AppendResource(ChoreResource* resource) {
    ReserveForAppend(mResources);
    if (!mResources.Add(Ptr<ChoreResource>(resource))) {
        delete resource;
        return -1;
    }
    mNumResources = mResources.GetSize();
    resource->SetChore(this);
    return mNumResources - 1;
}

int32_t Chore::AppendAgent(ChoreAgent* agent) {
    ReserveForAppend(mAgents);
    if (!mAgents.Add(Ptr<ChoreAgent>(agent))) {
        delete agent;
        return -1;
    }
    mNumAgents = mAgents.GetSize();
    agent->SetChore(this);
    return mNumAgents - 1;
}

// Sets the fields directly instead of calling SetResourceName, so no object is looked up and no
// tracks are added. Nor is there a check for a resource of the same name.
ChoreResource* Chore::AddResourceRecord(const String& name, float length) {
    auto* resource = new ChoreResource();
    resource->mResName = name;
    resource->mResLength = length;
    return AppendResource(resource) >= 0 ? resource : nullptr;
}

ChoreAgent* Chore::AddAgentRecord(const String& name) {
    auto* agent = new ChoreAgent();
    agent->mAgentName = name;
    return AppendAgent(agent) >= 0 ? agent : nullptr;
}

// Returns the resource's index, or -1 if appending failed. An existing resource of that name is
// reused only with kReuseNamedResource; otherwise a second one is added. For a .chore name, the
// options can also bring that chore's agents into this one and list the resource under them.
int32_t Chore::AddResource(const String& name, uint32_t options) {
    DCArray<int32_t> found;
    int32_t index = -1;
    if (!FindResourcesByName(name, found) || found[0] == -1 || !(options & kReuseNamedResource)) {
        index = AppendResource(new ChoreResource());
        if (index < 0)
            return -1;
        mResources[index]->SetResourceName(name);
        ConsoleReport(kConsoleLevelNotice, nullptr, "chore \"%s\": resource \"%s\" added", mName.c_str(), name.c_str());
    } else {
        index = found[0];
    }
    if ((options & (kAddChoreAgents | kAddToChoreAgents)) && name.GetExtension().EqualsIgnoreCase("chore")) {
        Chore* other = static_cast<Chore*>(mResources[index]->GetObject());
        // The cast pointer is used only once the type is confirmed to be a chore, and a chore that
        // refers to itself is skipped.
        if (other && mResources[index]->mhObject.GetTypeDescription() == GetChoreDescription() && other != this) {
            for (int32_t i = 0; i < other->GetNumAgents(); ++i) {
                const String& agentName = other->mAgents[i]->mAgentName;
                // Adding comes before the lookup below, so with both options set an agent created
                // here also receives the resource index.
                if ((options & kAddChoreAgents) && FindAgentIndex(agentName) < 0)
                    AddAgent(agentName);
                if (options & kAddToChoreAgents) {
                    if (ChoreAgent* agent = GetAgent(FindAgentIndex(agentName)))
                        agent->AddResourceIndex(index);
                }
            }
        }
    }
    return index;
}

int32_t Chore::AddAgent(const String& name) {
    const int32_t existing = FindAgentIndex(name);
    if (existing >= 0)
        return existing;
    ChoreAgent* agent = new ChoreAgent();
    // The agent joins the chore before it is named, because SetAgentName looks up its resources
    // through the owning chore.
    const int32_t index = AppendAgent(agent);
    if (index >= 0)
        agent->SetAgentName(name);
    return index;
}

void Chore::RemoveAgent(int32_t index) {
    ChoreAgent* agent = GetAgent(index);
    if (!agent)
        return;
    mAgents.RemoveElement(index);
    mNumAgents = mAgents.GetSize();
    delete agent;
}

// Takes the latest time over the last block of each resource and its control tracks, or 0 when
// there are none. A track whose GetMaxTime is 7 outweighs a last block ending at 5.
float Chore::ComputeLength() const {
    float length = 0.0f;
    for (int32_t i = 0; i < mResources.GetSize(); ++i) {
        const ChoreResource& resource = *mResources[i];
        if (resource.mBlocks.GetSize() > 0)
            length = std::max(length, resource.GetLastBlockEnd());
        const Animation& control = resource.mControlAnimation;
        for (int32_t v = 0; v < control.GetValueCount(); ++v)
            length = std::max(length, control.GetValue(v)->GetMaxTime());
    }
    return length;
}

// A positive x is stored as given; otherwise the length is computed. With x at -2 the computed
// length cannot shorten the stored one: if mLength is 5 and 3 is computed, mLength stays 5 while 3
// is returned, whereas x at 0 would store 3.
float Chore::SetLength(float x) {
    if (x > 0.0f) {
        mLength = x;
        return x;
    }
    const float computed = ComputeLength();
    if (!(x == -2.0f && computed < mLength))
        mLength = computed;
    return computed;
}

bool Chore::LoadDependentResources() {
    // The chore's own record, if it has one, stays locked for the whole loop. The two lock changes
    // must pair up, so a return between them would leave the count raised.
    HandleObjectInfo* own = mpHandleObjectInfo;
    if (own)
        own->ModifyLockCount(1);
    bool ok = true;
    for (int32_t i = 0; i < mResources.GetSize(); ++i)
        ok = mResources[i]->LoadDependentResources() && ok;
    if (own)
        own->ModifyLockCount(-1);
    return ok;
}

void Chore::SetDefaultAgentRemap(const Map<String, String>& remap) {
    Map<String, String>& target = DefaultRemap();
    target.clear();
    for (const auto& entry : remap)
        target.emplace(entry.first, entry.second);
}

const Map<String, String>& Chore::GetDefaultAgentRemap() { return DefaultRemap(); }

// Expects keys in ascending time. With keys at 0, 1 and 2, time 1.5 stops at the last key and
// steps back to index 1, time 1 gives index 1, time -1 gives index 0 although that key is later,
// and time 9 gives index 2. A track without keys gives -1.
int32_t FindKeyAtOrBefore(KeyframedValueInterface& track, float time) {
    const int32_t count = track.GetNumKeys();
    for (int32_t i = 0; i < count; ++i) {
        // The sample is read as a float, so each sample must begin with its time.
        const float* sample = static_cast<const float*>(track.GetSample(i));
        if (!sample || *sample < time)
            continue;
        return *sample == time || i == 0 ? i : i - 1;
    }
    return count - 1;
}

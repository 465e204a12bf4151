#pragma once
// The chore resource (".chore"): a timeline that makes agents act together. Each ChoreAgent names an
// agent of the world and lists, by index, the ChoreResources it plays; each ChoreResource names a
// played object (an animation, a sound, a nested chore, ...), its blocks on the timeline, its priority
// and a control animation whose tracks ("time", "contribution", ...) steer it.
//
// Ownership: a chore owns its resources and agents outright and deletes them with itself; they point
// back at it (mpChore) without owning it. Ptr hooks of these types do nothing. An embedded object
// lives in a private resource record that only its ChoreResource holds.
//
// The reader and writer are Chore_Serialize.cpp; the descriptions Chore_Meta.cpp. Main thread only.
#include "animation/Animation.h"
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "meta/EnumBase.h"
#include "meta/PropertySet.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeName.h"
#include "meta/resource/HandleBase.h"
#include "meta/resource/ToolProps.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Agent;
class ChoreAgentInst;
class Chore;
class ChoreInst;
class HandleObjectInfo;
class MemberDescription;
class PlaybackController;

// The acting system's actor-to-agent binding; a plain value here.
struct ActorAgentBinding {
    Symbol mActorName;
    Symbol mAgentName;
};

// Resources to load with an owner: null, or an owned list of resource names. Its stream form starts
// with '1' (then the list's type Symbol and the list) or '0'; any other first byte starts the older
// 32-bit presence word.
template <bool>
class DependencyLoader;

template <>
class DependencyLoader<true> {
public:
    DependencyLoader() = default;
    DependencyLoader(const DependencyLoader&) = delete;
    DependencyLoader& operator=(const DependencyLoader&) = delete;
    ~DependencyLoader() { Clear(); }

    void Clear();
    // Holds a copy of the names (replacing any held list); an empty list is still a list.
    void SetNames(const DCArray<String>& names);
    const DCArray<String>* GetNames() const { return mpResNames; }

    // Loads each listed resource through the object cache, skipping names already being loaded
    // anywhere in the process (chores that depend on each other load each once). Holds no handle.
    void LoadResources() const;

    // eMetaOpSerialize. Reading a list loads it. A list type other than DCArray<String>, an unknown type
    // Symbol or a short stream fail the read (stream error flag set, one level-0 "Cache" line).
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    // eMetaOpClear: deletes the held list.
    static int32_t MetaClear(void* object, TypeDescription* description, MemberDescription* member, void* userData);

private:
    DCArray<String>* mpResNames = nullptr;
};

// A played object of a chore: its name, timeline blocks, priority and control animation.
class ChoreResource {
public:
    enum : uint32_t {
        kFlagNoAgentTransform = 0x1, // values of kind 4 of the played animation are not applied
        kFlagMusic = 0x4,            // the resource's controller is a music controller
        kFlagBlocking = 0x10,        // an agent's blocking resource
    };

    struct Block {
        float mStartTime = 0.0f;
        float mEndTime = 0.0f;
        bool mbLoopingBlock = false;
        float mScale = 1.0f;
        bool mbSelected = false; // a tool mark, never stored
    };

    ChoreResource();
    ChoreResource(const ChoreResource&) = delete;
    ChoreResource& operator=(const ChoreResource&) = delete;
    // ReleaseObject first.
    ~ChoreResource();

    void SetChore(const Ptr<Chore>& chore) { mpChore = chore; }
    Chore* GetChore() const { return mpChore.Get(); }
    Animation& GetControlAnimation() { return mControlAnimation; }
    const Animation& GetControlAnimation() const { return mControlAnimation; }
    // The control animation's value of that name and kind (0: any), or null.
    AnimationValueInterfaceBase* FindValue(const Symbol& name, int32_t kind = 0) const;

    // Points the handle at the object of that name (through the object cache unless embedded),
    // takes its length and lets its type add itself to the chore (eMetaOpAddToChore), else makes sure of
    // the "time" and "contribution" tracks.
    void SetResourceName(const String& name);
    // Empties the handle; an embedded object that only this resource holds is deleted first.
    void ReleaseObject();
    // eMetaOpLoadDependentResources of the played object, loaded on demand; enabled resources only. False when the
    // object's operation fails.
    bool LoadDependentResources();
    // The first block's start, at least 0; 0 without blocks.
    float GetFirstBlockStart() const;
    // The end of the last block; 0 without blocks.
    float GetLastBlockEnd() const;
    // Adds the KeyframedValue<float> tracks "time" (kind 1, range 0..mResLength) and "contribution"
    // (kind 2, range 0..1) to the control animation when it lacks a value of that name.
    void EnsureTimeAndContribution();

    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    void SetPriority(int32_t priority) { mPriority = priority; }
    void SetIsAgentResource(bool agentResource) { mbIsAgentResource = agentResource; }
    // The played object (loading it on demand), or null.
    void* GetObject() const { return mhObject.GetHandleObjectPointer(); }

    // The object lives inside the chore: a private record (outside the object cache) of the declared
    // type points at the object's declared part; the object is deleted through its concrete type.
    void SetEmbeddedObject(void* object, TypeDescription* concreteType, HandleObjectInfo* record);
    void* GetEmbeddedObject() const { return mpEmbeddedObject; }
    TypeDescription* GetEmbeddedType() const { return mpEmbeddedType; }

    // eMetaOpSerialize: the record's members, then an embedded object, then the handle fix-up of a read
    // record. Writing first sets mVersion 1 and names an unnamed control animation after the resource.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    Ptr<Chore> mpChore;
    int32_t mVersion = 0;
    String mResName;
    float mResLength = 2.0f;
    int32_t mPriority = 1;
    Flags mFlags;
    String mResourceGroup;
    HandleBase mhObject;
    Animation mControlAnimation;
    DCArray<Block> mBlocks;
    bool mbNoPose = false;
    bool mbEmbedded = false;
    bool mbEnabled = true;
    bool mbIsAgentResource = false;
    bool mbViewGraphs = false;
    bool mbViewEmptyGraphs = true;
    bool mbViewProperties = false;
    bool mbViewResourceGroups = false;
    int32_t mAAStatus = 0;
    PropertySet mResourceProperties;
    Map<String, float> mResourceGroupInclude;

private:
    void* mpEmbeddedObject = nullptr;          // the whole object, when embedded
    TypeDescription* mpEmbeddedType = nullptr; // its concrete type
};

// An agent of a chore: the name it binds to, the indices of the resources it plays and how it is
// attached to another agent while the chore plays.
class ChoreAgent {
public:
    enum : uint32_t {
        kFlagNoAgentTransform = 0x1,       // values of kind 4 are not applied to this agent
        kFlagGroupFilterNonskeleton = 0x2, // group filters let values outside skeletons and meshes act
    };

    struct Attachment {
        bool mbDoAttach = false;
        String mAttachTo; // remapped like agent names; "nothing" (any case) detaches
        String mAttachToNode;
        Vector3 mAttachPos;
        Quaternion mAttachQuat; // identity
        bool mbAttachPreserveWorldPos = true;
        bool mbLeaveAttachedWhenComplete = false;
    };

    ChoreAgent() = default;
    ChoreAgent(const ChoreAgent&) = delete;
    ChoreAgent& operator=(const ChoreAgent&) = delete;

    void SetChore(const Ptr<Chore>& chore) { mpChore = chore; }
    Ptr<Chore> GetChore() const { return mpChore; }
    int32_t GetNumResources() const { return mResources.GetSize(); }
    int32_t GetResourceIndex(int32_t i) const { return mResources[i]; }
    // Appends the index unless it is listed already.
    void AddResourceIndex(int32_t index);
    // The first resource of the chore named like the agent (letter case ignored), or null.
    ChoreResource* GetAgentResource() const;
    // The resource named "<agent> blocking"; with create, made when missing (an agent resource,
    // priority 100000, flag 0x10, no values, listed once in mResources). Null otherwise.
    ChoreResource* GetBlockingResource(bool create);
    // Renames the agent, its own resource and its blocking resource.
    void SetAgentName(const String& name);

    Ptr<Chore> mpChore;
    String mAgentName;
    ActorAgentBinding mAABinding;
    Flags mFlags;
    DCArray<int32_t> mResources;
    Attachment mAttachment;
};

class Chore {
public:
    enum : uint32_t {
        kFlagCameraCut = 0x1,  // an ending instance resets navigation cameras, holds a frame back
        kFlagDefault = 0x4,    // set on every new chore; not read when playing
        kFlagPauseAtEnd = 0x8, // the controller pauses at its end instead of ending
    };
    // Options of AddResource.
    enum : uint32_t {
        kAddChoreAgents = 0x1,     // a chore resource adds that chore's agents this chore lacks
        kAddToChoreAgents = 0x2,   // ... and lists the resource on the agents both chores share
        kReuseNamedResource = 0x8, // a resource of that name is taken instead of a new one
    };

    // A reflected enum no chore member uses at run time.
    struct EnumExtentsMode : EnumBase {
        enum Value : int32_t { eLangRes = 1, eSpillout = 2 };
        int32_t mVal = eLangRes;
    };

    Chore();
    Chore(const Chore&) = delete;
    Chore& operator=(const Chore&) = delete;
    // Deletes every resource and agent (from the last), then the dependency list.
    ~Chore();

    const String& GetName() const { return mName; }
    float GetLength() const { return mLength; }
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
    void SetHandleObjectInfo(HandleObjectInfo* info) { mpHandleObjectInfo = info; }

    int32_t GetNumResources() const { return mResources.GetSize(); }
    // Null for an index outside the resource array.
    ChoreResource* GetResource(int32_t index) const;
    // Every index whose resource name equals the name (letter case ignored), appended in order;
    // true when there was one.
    bool FindResourcesByName(const String& name, DCArray<int32_t>& out) const;
    int32_t GetNumAgents() const { return mAgents.GetSize(); }
    // Null for an index out of range.
    ChoreAgent* GetAgent(int32_t index) const;
    // The first agent named so (letter case ignored), or -1.
    int32_t FindAgentIndex(const String& name) const;
    void GetAgentNames(DCArray<String>& out) const;

    // Editing (generated chores, tools, tests). AddResource and AddAgent answer the index.
    int32_t AddResource(const String& name, uint32_t options = 0);
    int32_t AddAgent(const String& name);
    // The agent leaves the array and is deleted; other agents' resource indices are unchanged.
    void RemoveAgent(int32_t index);

    // The largest of 0, every resource's last block end and every control value's last key time.
    float ComputeLength() const;
    // x > 0 sets it; otherwise the computed length is set (x == -2 keeps a longer current length)
    // and answered.
    float SetLength(float x);

    // eMetaOpLoadDependentResources on every resource, under a lock on the chore's own record.
    bool LoadDependentResources();

    // The remap (agent name to agent name) instances use when none is given; empty until set.
    static void SetDefaultAgentRemap(const Map<String, String>& remap);
    static const Map<String, String>& GetDefaultAgentRemap();
    static float GetDefaultFadeTime() { return 0.25f; }

    // Plays the chore on the controller (chore instances). Null, with a level-0 line, for a chore
    // without its own resource record.
    ChoreInst* CreateInstance(int32_t priority, const Map<String, String>* remap, PlaybackController* controller);
    // One chore agent played on the agent under the controller without a chore instance: the
    // agent instance's mixers hold the agent's values (its resources are children of the
    // controller), its length is the chore's, and it keeps the chore locked. The caller owns it.
    // Null, with a level-0 line, without a chore agent, controller or resource record.
    ChoreAgentInst* CreateAgentInstance(ChoreAgent* choreAgent, Agent* agent, PlaybackController* controller);

    // eMetaOpSerialize: the members, then the resource and agent records.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    // The whole stream file of this chore (the engine's own magic); empty when it cannot be written.
    std::vector<uint8_t> WriteFileBytes();
    // Replaces this chore with the one in the stream file over the bytes (named `name` for its
    // messages). False when the stream or the chore was refused (the chore is then empty).
    bool ReadFileBytes(const uint8_t* data, size_t size, const char* name);

    // Builders for writers (fixtures, the demo): a plain record named so, appended without touching
    // the object cache or the console (a resource of that length, priority 1, no tracks; an agent
    // without resources). Null when the array cannot grow.
    ChoreResource* AddResourceRecord(const String& name, float length);
    ChoreAgent* AddAgentRecord(const String& name);

    // Appends a record, gives it this chore and updates the count; -1 (record deleted) when the
    // array cannot grow.
    int32_t AppendResource(ChoreResource* resource);
    int32_t AppendAgent(ChoreAgent* agent);
    // Deletes every resource and agent (from the last); counts become 0.
    void DeleteRecords();
    // Removes agent resource indices outside the resource array, each with a level-1 "Cache" line.
    void DropBadResourceIndices(const String& fileName);

    String mName;
    Flags mFlags;
    float mLength = 0.0f;
    int32_t mNumResources = 0;
    int32_t mNumAgents = 0;
    DCArray<Ptr<ChoreResource>> mResources;
    DCArray<Ptr<ChoreAgent>> mAgents;
    PropertySet mEditorProps;
    int32_t mRenderDelay = 0;
    Symbol mSynchronizedToLocalization;
    String mChoreSceneFile;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
    DependencyLoader<true> mDependencies;
    ToolProps mToolProps;
};

QV_TYPE_NAME(Chore::EnumExtentsMode, "Chore::EnumExtentsMode");
QV_TYPE_NAME(ChoreResource, "ChoreResource");
QV_TYPE_NAME(ChoreResource::Block, "ChoreResource::Block");
QV_TYPE_NAME(ChoreAgent, "ChoreAgent");
QV_TYPE_NAME(ChoreAgent::Attachment, "ChoreAgent::Attachment");
QV_TYPE_NAME(ActorAgentBinding, "ActorAgentBinding");
QV_TYPE_NAME(DependencyLoader<true>, "DependencyLoader<1>");

QV_DECLARE_TYPE_DESCRIPTION(Chore::EnumExtentsMode);
QV_DECLARE_TYPE_DESCRIPTION(ChoreResource);
QV_DECLARE_TYPE_DESCRIPTION(ChoreResource::Block);
QV_DECLARE_TYPE_DESCRIPTION(ChoreAgent);
QV_DECLARE_TYPE_DESCRIPTION(ChoreAgent::Attachment);
QV_DECLARE_TYPE_DESCRIPTION(ActorAgentBinding);
QV_DECLARE_TYPE_DESCRIPTION(DependencyLoader<true>);

class KeyframedValueInterface;

// The key language-resource playback starts from: of the first key at or after the time, that key
// when it lies at the time or is the first key, else the key before it; the last key when every key
// lies before the time. Answers the key's index, -1 for a track without keys.
int32_t FindKeyAtOrBefore(KeyframedValueInterface& track, float time);

// Chore's own description (extension "chore"); meta's external table forwards GetTypeDescription<Chore>
// to it once InstallChoreTypes has run.
TypeDescription* GetChoreDescription();
template <class T>
class Handle;
// A handle on a new unnamed cache record of the chore (not in the cache's buckets): a chore built in
// memory becomes playable through it. The chore stays the caller's.
Handle<Chore> MakeChoreHandle(Chore* chore);
// Gives meta's external-type table the getters of "Chore" and "Chore::EnumExtentsMode". Idempotent;
// called by the chore folder's install.
void InstallChoreTypes();

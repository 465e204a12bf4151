/*
 * Runs the life of scene agents: making, naming, set-up, visibility, attachment and destruction,
 * along with the property sets they read from. A new agent goes on the global list and the
 * new-agent list; ProcessPendingAgents later takes it off the second, runs Setup, and attaches it
 * to its stored target once the whole batch is set up. Destroy takes things apart in roughly the
 * opposite order, modules before property sets. Set-up and destroy callbacks can run foreign code,
 * so the loops hold weak pointers and flags guard against re-entry. The type descriptions at the
 * end expose agents and weak agent references to the meta system.
 */
#include "scene/Agent.h"
#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/ValueTypeReflection.h"

#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleGuards.h"
#include "core/PoolTable.h"
#include "core/FixedSizePool.h"
#include "core/IntrusiveSet.h"
#include "core/Set.h"
#include "meta/ContainerReflection.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/resource/ObjectCache.h"
#include "scene/AgentModules.h"
#include "scene/AnimationSkeletonServices.h"
#include "scene/WalkAgentServices.h"
#include "scene/SaveGameAgents.h"
#include "scene/Scene.h"
#include "scene/SceneAgentInfoSet.h"
#include "scene/Trigger.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/vm/VmApi.h"

#include <algorithm>
#include <deque>
#include <vector>

const Symbol Agent::kStartPositionKey("Scene: Start Position");
const Symbol Agent::kStartRotationKey("Scene: Start Quaterion");
const Symbol Agent::kStartVisibilityKey("Scene: Start Visibility");
const Symbol Agent::kTransientKey("Scene: Transient");
const Symbol Agent::kAttachedKey("Scene: Attached");
const Symbol Agent::kAttachAgentKey("Scene: Attach Agent");
const Symbol Agent::kAttachNodeKey("Scene: Attach Node");
const Symbol Agent::kVisibleKey("Runtime: Visible");

// The pool hands out blocks of one fixed size, so a change to Agent's members must be matched in
// kPoolElementSizeAgent.
static_assert(sizeof(Agent) == size_t(kPoolElementSizeAgent), "pool element size");

namespace {

// The set reads its key from the agent itself, so mNameSymbol must not change while the agent is
// linked; SetName unlinks first for this reason.
struct AgentNameKey {
    using type = Symbol;
    const Symbol& operator()(const Agent& agent) const { return agent.mNameSymbol; }
};
using AgentNameSet = IntrusiveSet<Agent, TagAgentSet, AgentNameKey>;

// Built on first use, so the list is ready whichever source file's statics are initialised first.
Agent::List& AgentList() {
    static Agent::List sList;
    return sList;
}
Agent::NewList& NewAgentList() {
    static Agent::NewList sList;
    return sList;
}
AgentNameSet& NameSet() {
    static AgentNameSet sSet;
    return sSet;
}

// True while ProcessPendingAgents runs; a nested call sees it and returns at once.
bool gSettingUp = false;

// The first agent of a name keeps the place. A later one with the same name stays unlinked, and
// FindAgent goes on returning the first.
void InsertName(Agent* agent) {
    AgentNameSet& names = NameSet();
    if (names.find(agent->mNameSymbol) == names.end())
        names.insert(*agent);
}

// The link test is needed because an agent whose name was already taken was not put in the set.
void LeaveNameSet(Agent* agent) {
    if (agent->AgentSetHook::is_linked())
        agent->AgentSetHook::unlink();
}

} // namespace

// The quotes are part of the name and the suffix follows them: "Bob", "Bob" and " Agent
// Properties" give "Bob:Bob" Agent Properties, with the quotes around Bob:Bob kept.
String MakeAgentSetName(const String& agentName, const String& secondName, const char* suffix) {
    String name("\"");
    name += agentName;
    name += ":";
    name += secondName;
    name += "\"";
    name += suffix;
    return name;
}

// ---- Life ------------------------------------------------------------------------------------------

Agent::Agent() {
    AgentList().PushBack(this);
    NewAgentList().PushBack(this);
    mAgentTransientProps.GetHandle();
    mAgentTransientProps.mPropertyFlags.Set(kTransientSetFlags);
}

Agent::~Agent() {
    // Module objects go first, while the property sets and the scene are still held, because their
    // destructors may reach back into them; AfterEffect, for one, removes its callbacks from the
    // agent set.
    if (mpNode)
        mpNode->DeleteAllObjData();
    AgentList().Remove(this);
    NewAgentList().Remove(this);
    mhRuntimeProps.ReleaseLock();
    mAgentTransientProps.Clear();
    mhAgentProps.ReleaseLock();
    mpScene.Release();
    // Another holder may keep the node alive after the agent, so its back pointer is cleared
    // before the reference is dropped.
    if (mpNode)
        mpNode->SetAgent(nullptr);
    mpNode.Release();
    mDestroyCallbacks.Clear();
    LeaveNameSet(this);
}

void* Agent::operator new(size_t size) noexcept { return PoolTable::Get(ePoolAgent).Alloc(size, "Agent"); }

void Agent::operator delete(void* block) noexcept {
    // A block freed after the pool table has gone is left alone, since there is no pool to return
    // it to.
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolAgent).Free(block);
}

Agent* Agent::Create(const String& name, Scene* scene) {
    Agent* agent = new Agent();
    // The class's operator new is noexcept, so a null block makes the new expression yield null
    // without running the constructor, and this test catches it.
    if (!agent)
        return nullptr;
    agent->mName = name;
    agent->mNameSymbol = Symbol(name.c_str());
    agent->mpScene = scene;
    Node* node = Node::Create();
    agent->mpNode = node;
    if (node) {
        node->ModifyRefCount(-1); // the agent's Ptr holds the only reference now
        node->SetAgent(agent);
        node->mName = agent->mNameSymbol;
    }
    // Comes after mNameSymbol is filled in, since that is the key the set sorts by.
    InsertName(agent);
    return agent;
}

void Agent::Destroy(Ptr<Agent>& pointer) {
    Agent* agent = pointer.Get();
    if (!agent || agent->mbDestroying) {
        pointer.Release();
        return;
    }
    // Set before any callback runs, so a destroy callback that calls Destroy for the same agent
    // only clears its pointer and returns.
    agent->mbDestroying = true;
    agent->DetachNodes();
    agent->mDestroyCallbacks.Call(agent, GetTypeDescription<Agent>());
    Trigger::ForgetSelectableOfAgent(agent);
    if (agent->mpNode)
        agent->mpNode->DeleteAllObjData();
    // The lock count is kept by the script lock operations below; at zero no script object is
    // looked up. When there is one, it is cut off from the agent first, so a script still holding
    // it does not reach a deleted object.
    if (agent->mScriptLockCount >= 1) {
        Ptr<ScriptObject> record = ScriptObject::Find(agent);
        if (record) {
            record->SetObject(nullptr, nullptr);
            // The raw pointer is taken before record lets go, because one further reference is
            // given up through it.
            ScriptObject* released = record.Get();
            record.Release();
            released->Release();
        }
    }
    // The copy keeps the set reachable after the agent's lock is released. The lock must go first:
    // ReleaseAgentPropertiesSet unloads a set only when its lock count is zero.
    Handle<PropertySet> agentSet = agent->mhAgentProps;
    agent->mhAgentProps.ReleaseLock();
    ReleaseAgentPropertiesSet(agentSet);
    pointer.Release();
    delete agent;
}

void Agent::DetachNodes() {
    Node* root = mpNode.Get();
    if (!root)
        return;
    Node* parent = root->GetParent();
    // The first child is fetched afresh on every turn because both branches take it off the root;
    // a remembered sibling pointer could lead into another parent's children. Without a parent,
    // children of other agents are detached to the world as well.
    while (Node* child = root->GetFirstChild()) {
        if (parent && child->GetAgent() != this)
            child->AttachTo(parent, true);
        else
            child->Detach(true);
    }
    if (root->GetParent())
        root->Detach(true);
}

// ---- Property sets ---------------------------------------------------------------------------------

Handle<PropertySet> GetAgentPropertiesSet(const String& agentName) {
    const String name = MakeAgentSetName(agentName, agentName, " Agent Properties");
    Handle<PropertySet> handle;
    ObjectCache* cache = ObjectCache::Get();
    HandleObjectInfo* info = cache ? cache->FindObjectInfo(name) : nullptr;
    handle.SetObjectInfo(info);
    if (!handle.IsLoaded() || !info || !info->GetObject()) {
        PropertySet* set = new PropertySet();
        if (!set)
            return Handle<PropertySet>();
        set->mPropertyFlags.Set(PropertySet::eAgentProperties);
        // A record already in the cache is filled in place instead of being replaced, so handles
        // that point to it reach the new set.
        if (info && info->HasFlag(HandleObjectInfo::eCacheResource)) {
            info->MarkForReload();
            info->mFlags &= ~uint32_t(HandleObjectInfo::eReloadOnAccess);
            info->mFlags |= HandleObjectInfo::eLoaded;
            info->SetObject(set);
        } else if (cache) {
            info = cache->AddObject(name, set, GetTypeDescription<PropertySet>());
            // The cache gave back its empty record, so nothing has taken the set over and it is
            // deleted here.
            if (cache->IsEmptyInfo(info)) {
                delete set;
                return Handle<PropertySet>();
            }
            info->mFlags |= HandleObjectInfo::eLoaded;
        } else {
            // With no cache, the set's own handle supplies the record.
            Handle<PropertySet> own = set->GetHandle();
            info = own.GetHandleObjectInfo();
        }
        handle.SetObjectInfo(info);
    }
    PropertySet* set = handle.Get();
    if (!set)
        return Handle<PropertySet>();
    set->mPropertyFlags.Set(Agent::kAgentSetFlags);
    // A set found in the cache may still hold keys from an earlier agent of the same name; the new
    // agent must start without them.
    set->Clear();
    if (HandleObjectInfo* record = handle.GetHandleObjectInfo())
        record->SetNonPurgable(true);
    return handle;
}

void ReleaseAgentPropertiesSet(const Handle<PropertySet>& agentSet) {
    PropertySet* set = agentSet.GetHandleObjectInfo()
                           ? static_cast<PropertySet*>(agentSet.GetHandleObjectInfo()->GetObject())
                           : nullptr;
    HandleObjectInfo* info = agentSet.GetHandleObjectInfo();
    if (!set || !info)
        return;
    // Undoes the link to the runtime set made by Agent::SetPropertySets.
    set->SetWriteTarget(Handle<PropertySet>());
    set->Clear();
    info->SetNonPurgable(false);
    // Within the mask no bit but eCacheResource may be set, the record must be unlocked, and it
    // must not be protected in the current cache generation. If one of these fails, the set stays
    // loaded, though emptied.
    if ((info->mFlags & 0x10003u) == HandleObjectInfo::eCacheResource && info->mLockCount == 0 &&
        info->mProtectGeneration != ObjectCache::GetGeneration()) {
        ObjectCache* cache = ObjectCache::Get();
        // The order matters: the record is removed only after a successful unload, and only if
        // nobody but the cache holds it. Otherwise it stays for the remaining handles.
        if (cache && cache->UnloadObject(info) && cache->IsHeldOnlyByCache(info))
            cache->RemoveObjectInfo(info);
    }
}

void Agent::SetPropertySets(const Handle<PropertySet>& agentSet, const Handle<PropertySet>& runtimeSet) {
    mhAgentProps = agentSet;
    mhRuntimeProps = runtimeSet;
    if (PropertySet* set = mhAgentProps.Get())
        set->SetWriteTarget(runtimeSet);
}

// Relies on the scene set being the runtime set's parent; with several parents, the first in the
// set's order is returned. The handle is empty when there is no runtime set or it has no parent.
Handle<PropertySet> Agent::GetSceneProperties() {
    PropertySet* runtime = mhRuntimeProps.Get();
    if (!runtime)
        return Handle<PropertySet>();
    Set<Handle<PropertySet>> parents;
    runtime->GetParents(parents, false);
    return parents.empty() ? Handle<PropertySet>() : *parents.begin();
}

// Takes the direct parents of the scene set, leaving out those that do not resolve and those
// flagged eMeshGenerated.
Set<Handle<PropertySet>> Agent::GetClassProperties() {
    Set<Handle<PropertySet>> result;
    Handle<PropertySet> sceneSet = GetSceneProperties();
    PropertySet* set = sceneSet.Get();
    if (!set)
        return result;
    for (const Handle<PropertySet>& parent : set->GetParentList()) {
        PropertySet* parentSet = parent.Get();
        if (parentSet && !parentSet->mPropertyFlags.Test(PropertySet::eMeshGenerated))
            result.insert(parent);
    }
    return result;
}

// Walks the parents breadth first from the runtime set and lets each later match overwrite the
// earlier one, so the last flagged set reached wins. With runtime → S1 → S2, both S1 and S2
// flagged, the result is first S1 and then S2, which is returned.
Handle<PropertySet> Agent::GetBaseSceneProperties() {
    Handle<PropertySet> result;
    std::deque<Handle<PropertySet>> queue;
    std::vector<const PropertySet*> seen;
    queue.push_back(mhRuntimeProps);
    while (!queue.empty()) {
        Handle<PropertySet> handle = queue.front();
        queue.pop_front();
        PropertySet* set = handle.Get();
        if (!set)
            continue;
        // A set reachable by two paths is handled once; this also ends the walk if parents form a
        // cycle.
        bool visited = false;
        for (const PropertySet* s : seen)
            visited = visited || s == set;
        if (visited)
            continue;
        seen.push_back(set);
        if (set->mPropertyFlags.Test(kSceneSetFlags))
            result = handle;
        for (const Handle<PropertySet>& parent : set->GetParentList())
            queue.push_back(parent);
    }
    return result;
}

Camera* Agent::GetCamera() { return mpScene ? mpScene->GetCamera() : nullptr; }

// The skeleton's node first (joints, then added nodes, which hang from no parent), then the tree.
Ptr<Node> Agent::FindNode(const Symbol& nodeName) {
    Node* root = mpNode.Get();
    if (!root)
        return Ptr<Node>();
    if (Node* joint = AnimationSkeletonServices::Get().FindSkeletonNode(this, nodeName))
        return Ptr<Node>(joint);
    return Ptr<Node>(root->FindChild(nodeName));
}

// ---- Lookup, visibility, names ----------------------------------------------------------------------

Agent::List& Agent::GetList() { return AgentList(); }
Agent::NewList& Agent::GetNewList() { return NewAgentList(); }

Agent* Agent::FindAgent(const Symbol& name) {
    AgentNameSet& names = NameSet();
    auto found = names.find(name);
    return found == names.end() ? nullptr : &*found;
}

void Agent::SetVisible(bool visible) {
    if (mbHidden == !visible)
        return;
    // Stored before the key is written: if the write calls back into this method, the test above
    // finds the state already in place and ends the call.
    mbHidden = !visible;
    // As the key's own callback the value is there already: writing it again would only notify
    // every watcher a second time.
    bool stored = !visible;
    PropertySet* set = mhAgentProps.Get();
    if (set && (!set->GetKeyValue(kVisibleKey, stored, true) || stored != visible))
        set->SetKeyValue(kVisibleKey, visible);
    // The scene agent is named like its scene; the name test spares a lookup per change.
    if (mpScene && mName == mpScene->GetName() && mpScene->GetSceneAgent() == this)
        mpScene->mbHidden = !visible;
    WalkAgentServices::Get().OnAgentHiddenChanged(this, !visible);
}

// Note the sense of the flag: true hides. The walk covers the agents below start, or below the
// root node when start is null; this agent's own visibility is left as it is.
void Agent::SetAttachedAgentsVisible(bool hidden, Node* start) {
    Node* node = start ? start : mpNode.Get();
    if (!node)
        return;
    // Explicit stack: attachment chains may be long. Each entry remembers whose nodes it walks: a
    // node of that agent (a skeleton joint, say) is walked further, a node of another agent shows
    // or hides that agent and continues from its main node. Comparing with this agent alone would
    // send a joint of an attached agent back to that agent's main node, and round again for ever.
    struct Entry {
        Node* mpNode;
        Agent* mpWalker;
    };
    std::vector<Entry> pending;
    const auto pushChildren = [&pending](Node* parent, Agent* walker) {
        const size_t first = pending.size();
        for (Node* child = parent->GetFirstChild(); child; child = child->GetNextSibling())
            pending.push_back({child, walker});
        // The stack pops from the back, so only the newly added part is reversed: children A, B, C
        // are stored as C, B, A, and A with everything below it is handled before B.
        std::reverse(pending.begin() + std::ptrdiff_t(first), pending.end());
    };
    std::vector<Agent*> visited{this};
    pushChildren(node, this);
    while (!pending.empty()) {
        const Entry entry = pending.back();
        pending.pop_back();
        Agent* owner = entry.mpNode->GetAgent();
        // A node without an agent is skipped together with its subtree.
        if (!owner)
            continue;
        if (owner == entry.mpWalker) {
            pushChildren(entry.mpNode, owner);
            continue;
        }
        // Each attached agent once, whatever odd links its nodes have.
        if (std::find(visited.begin(), visited.end(), owner) != visited.end())
            continue;
        visited.push_back(owner);
        owner->SetVisible(!hidden);
        if (Node* inner = owner->GetNode())
            pushChildren(inner, owner);
    }
}

void Agent::SetName(const String& name) {
    Scene::AgentInfo* info = nullptr;
    if (mpScene) {
        // Must look up by the old symbol, so it comes before the names change. Both the scene's
        // record and the agent leave their sets before their keys are altered, as a linked entry
        // with a changed key would break the order of the set.
        info = mpScene->FindAgent(mNameSymbol);
        if (info && info->AgentInfoSetHook::is_linked())
            info->AgentInfoSetHook::unlink();
    }
    LeaveNameSet(this);
    if (info) {
        info->mAgentName = name;
        info->mAgentNameSymbol = Symbol(name.c_str());
    }
    mName = name;
    mNameSymbol = Symbol(name.c_str());
    if (mpNode)
        mpNode->mName = mNameSymbol;
    InsertName(this);
    // If the scene already has a record under the new name, this one is renamed but stays out of
    // the set.
    if (mpScene && info &&
        mpScene->mAgentInfoSet.Get().find(info->mAgentNameSymbol) == mpScene->mAgentInfoSet.Get().end())
        mpScene->mAgentInfoSet.Get().insert(*info);
}

// ---- Set-up ----------------------------------------------------------------------------------------

void Agent::EnsureVisibleKey(Agent* agent) {
    PropertySet* runtime = agent->mhRuntimeProps.Get();
    if (!runtime || runtime->ExistKey(kVisibleKey, true))
        return;
    // An existing visible key is left alone; a new one starts from the scene's start visibility,
    // with true as the fallback.
    bool visible = true;
    runtime->GetKeyValue(kStartVisibilityKey, visible, true);
    runtime->SetKeyValue(kVisibleKey, visible);
}

void Agent::Setup(Agent* agent) {
    ConsoleReport(4, nullptr, "agent set-up: %s", agent->mName.c_str());
    EnsureVisibleKey(agent);
    if (PropertySet* set = agent->mhAgentProps.Get()) {
        // The callback is registered before CallAllCallbacks so that the present value is applied
        // at once. With the key at false, SetVisible(false) finds mbHidden still false, sets it to
        // true, sees that the key already holds false and writes nothing back.
        set->AddKeyCallback(kVisibleKey, new MethodOptimizedImpl<Agent, void(bool)>(agent, &Agent::SetVisible));
        set->CallAllCallbacks(agent);
    }
    // Module creation and scripts may destroy the agent, so it is read again only after the weak
    // pointer has been tested.
    WeakPtr<Agent> alive(agent);
    CreateAgentModules(agent);
    if (!alive.Get() || !agent->mpScene)
        return;
    lua_State* L = GetScriptState();
    if (!L)
        return;
    const int32_t count = GetAgentSetupCallbackCount();
    // The starting count keeps callbacks added during the loop out of this run, the fresh count
    // stops the loop if the list shrinks, and the weak pointer stops it once a callback has
    // destroyed the agent.
    for (int32_t i = 0; i < count && i < GetAgentSetupCallbackCount() && alive.Get(); ++i) {
        const int32_t reference = GetAgentSetupCallback(i);
        if (reference == -1)
            continue;
        // The height is restored after each callback. If lua_pcall fails it leaves an error
        // message on the stack, which this drops, and the next callback still runs.
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_GLOBALSINDEX, reference);
        Ptr<ScriptObject> object = ScriptObject::GetOrCreate(agent, GetTypeDescription<Agent>());
        if (!object) {
            lua_settop(L, top);
            continue;
        }
        object->PushTable(L);
        lua_pcall(L, 1, 0, 0);
        lua_settop(L, top);
    }
}

void Agent::ProcessPendingAgents() {
    if (gSettingUp || NewAgentList().IsEmpty())
        return;
    gSettingUp = true;
    // Every waiting agent gets its visible key before the first set-up script runs, including
    // agents whose scene is not active yet.
    for (Agent* agent = NewAgentList().GetFirst(); agent; agent = NewAgentList().GetNext(agent))
        EnsureVisibleKey(agent);

    // Set up the agents of active scenes in order; agents made meanwhile join the list's tail and
    // wait for the next pass. The walk holds weak pointers because set-up runs scripts.
    std::vector<WeakPtr<Agent>> candidates;
    for (Agent* agent = NewAgentList().GetFirst(); agent; agent = NewAgentList().GetNext(agent))
        candidates.emplace_back(agent);
    std::vector<WeakPtr<Agent>> done;
    for (WeakPtr<Agent>& weak : candidates) {
        Agent* agent = weak.Get();
        // Set-up of an earlier candidate may have destroyed this one or taken it off the list, so
        // its state is checked again when its turn comes.
        if (!agent || agent->mbDestroying || !NewAgentList().Contains(agent))
            continue;
        // The agent stays on the new-agent list and is tried again in a later pass.
        if (!agent->mpScene || !agent->mpScene->mbActive)
            continue;
        // Removed before Setup, so a later pass does not set the agent up a second time.
        NewAgentList().Remove(agent);
        Setup(agent);
        done.push_back(weak);
    }

    // Attaching waits for a second loop so that an agent can hang from one set up later in the
    // same batch, for instance on a node that its modules supply.
    for (WeakPtr<Agent>& weak : done) {
        Agent* agent = weak.Get();
        if (!agent)
            continue;
        Handle<PropertySet> sceneSetHandle = agent->GetSceneProperties();
        PropertySet* sceneSet = sceneSetHandle.Get();
        if (!sceneSet)
            continue;
        bool transient = false, attached = false;
        sceneSet->GetKeyValue(kTransientKey, transient, true);
        sceneSet->GetKeyValue(kAttachedKey, attached, true);
        if (transient || !attached)
            continue;
        String targetName;
        Symbol nodeName;
        sceneSet->GetKeyValue(kAttachAgentKey, targetName, true);
        sceneSet->GetKeyValue(kAttachNodeKey, nodeName, true);
        Agent* target = FindAgent(Symbol(targetName.c_str()));
        if (!target)
            continue;
        Ptr<Node> node = target->FindNode(nodeName);
        if (!node)
            continue;
        // The stored target turned out to be the agent's own root node. The two keys are emptied
        // and the agent stays where it is.
        if (node.Get() == agent->GetNode()) {
            sceneSet->SetKeyValue(kAttachAgentKey, String());
            sceneSet->SetKeyValue(kAttachNodeKey, Symbol());
            continue;
        }
        // A refused attachment (the target hangs below this agent) leaves the agent where it is.
        agent->GetNode()->AttachTo(node.Get(), false);
    }
    // Saved transforms are applied once the attachments are made. Pending callbacks then run with
    // gSettingUp still true, so one that asks for another pass returns at once.
    ApplySavedAgentTransforms();
    PropertySet::ProcessPendingCallbacks();
    gSettingUp = false;
}

// ---- Description -----------------------------------------------------------------------------------

int32_t Agent::MetaScriptLock(void* object, TypeDescription*, MemberDescription*, void*) {
    // Agent::Destroy reads this count to decide whether to look for a script object.
    ++static_cast<Agent*>(object)->mScriptLockCount;
    return eOpDone;
}

int32_t Agent::MetaScriptUnlock(void* object, TypeDescription*, MemberDescription*, void*) {
    --static_cast<Agent*>(object)->mScriptLockCount;
    return eOpDone;
}

// For an agent named Bob the text is "Agent: Bob"; without a string to write to, the operation
// fails.
int32_t Agent::MetaGetObjectName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    String* out = static_cast<String*>(userData);
    if (!out)
        return eOpFailed;
    *out = "Agent: ";
    *out += static_cast<Agent*>(object)->mName;
    return eOpDone;
}

namespace {
// Agents are made only by Agent::Create: the description makes and copies nothing.
void* NoNew() { return nullptr; }
void NoObject(void*) {}
void NoCopy(void*, const void*) {}
constexpr TypeFunctionTable kAgentFunctions = {&NoNew, &NoObject, &NoObject, &NoCopy, &NoObject, nullptr};
} // namespace

TypeDescription* TypeDescriptionGetter<Agent>::Get() {
    static TypeDescription sDescription;
    // The first call builds the description; later calls return the same one.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Agent> builder(sDescription);
    builder.SetFunctions(&kAgentFunctions);
    static MemberDescription sName, sSymbol, sNode, sScene, sProps, sTransient, sRuntime, sHidden, sReferenced, sLocks;
    QV_META_MEMBER(builder, sName, Agent, mName);
    QV_META_MEMBER(builder, sSymbol, Agent, mNameSymbol);
    // The node and scene are pointers to live objects, so they are described but flagged to stay
    // out of serialisation.
    builder.AddMember<Ptr<PtrBase>>(sNode, "mpNode", QV_META_OFFSETOF(Agent, mpNode), kMemberNotSerialized);
    builder.AddMember<Ptr<PtrBase>>(sScene, "mpScene", QV_META_OFFSETOF(Agent, mpScene), kMemberNotSerialized);
    QV_META_MEMBER(builder, sProps, Agent, mhAgentProps);
    QV_META_MEMBER(builder, sTransient, Agent, mAgentTransientProps);
    QV_META_MEMBER(builder, sRuntime, Agent, mhRuntimeProps);
    QV_META_MEMBER(builder, sHidden, Agent, mbHidden);
    QV_META_MEMBER(builder, sReferenced, Agent, mbReferenced);
    QV_META_MEMBER(builder, sLocks, Agent, mScriptLockCount);
    static OperationNode sLock, sUnlock, sGetName;
    builder.InstallOperation(sLock, eMetaOpScriptLock, &Agent::MetaScriptLock)
        .InstallOperation(sUnlock, eMetaOpScriptUnlock, &Agent::MetaScriptUnlock)
        .InstallOperation(sGetName, eMetaOpGetObjectName, &Agent::MetaGetObjectName);
    return builder.Get();
}

namespace {

int32_t WeakAgentEquivalence(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* data = static_cast<MetaEquivalenceData*>(userData);
    const auto* other = static_cast<const WeakPtr<Agent>*>(data->mpOther);
    // Compares the agents reached, so two references whose agents are gone count as equal (null
    // against null), while a missing other operand gives false.
    data->mbEqual = other && static_cast<WeakPtr<Agent>*>(object)->Get() == other->Get();
    return eOpDone;
}

int32_t WeakAgentToString(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* out = static_cast<String*>(userData);
    if (!out)
        return eOpFailed;
    // A reference whose agent has gone still succeeds and overwrites the output with an empty
    // string, so no earlier text is left in it.
    Agent* agent = static_cast<WeakPtr<Agent>*>(object)->Get();
    *out = agent ? agent->GetName() : String();
    return eOpDone;
}

} // namespace

TypeDescription* TypeDescriptionGetter<WeakPtr<Agent>>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<WeakPtr<Agent>> builder(sDescription, kTypeNotSerialized);
    static OperationNode sEquivalence, sToString;
    builder.InstallOperation(sEquivalence, eMetaOpEquivalence, &WeakAgentEquivalence)
        .InstallOperation(sToString, eMetaOpToString, &WeakAgentToString);
    return builder.Get();
}

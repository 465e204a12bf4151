/*
 * Manages the agent records of a scene and the live agents made from them, from creation through
 * capture and restore to deletion, and brings in the agents of referenced scenes. A record sits
 * both in mAgentList, which gives the order, and in mAgentInfoSet, which finds it by name symbol,
 * so adding or removing one has to update both. InstantiateSceneAgent turns a record into an agent
 * by chaining property sets: the agent's set inherits from its transient set, that from the
 * runtime set, that from the record's scene set, and that from class sets or a referenced scene's
 * record. Deletion runs the other way, through a queue for agents that must outlive the current
 * step, and ReleaseRuntimeProps decides whether the runtime values survive.
 */
#include "core/Assert.h"
#include "core/ConsoleGuards.h"
#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/ValueTypeReflection.h"
#include "engine/SaveGame.h"
#include "meta/RuntimePropertySets.h"
#include "meta/resource/ObjectCache.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneAgentInfoSet.h"

#include <algorithm>
#include <vector>

namespace {

// The scenes a walk over references has met: repeats (cycles from files, diamonds) are skipped.
struct ReferenceWalk {
    // Entries are not removed during a walk, so each new traversal needs a fresh ReferenceWalk.
    std::vector<const Scene*> mSeen;
    // Marks the scene as met and tells the caller whether to go into it. A scene exactly at
    // kMaxReferenceDepth is still entered; the next level down is refused.
    bool Enter(const Scene* scene, int32_t depth) {
        if (depth > Scene::kMaxReferenceDepth) {
            ConsoleReport(0, nullptr, "Scene references nest deeper than %d; the rest is skipped",
                          Scene::kMaxReferenceDepth);
            return false;
        }
        if (std::find(mSeen.begin(), mSeen.end(), scene) != mSeen.end()) {
            ConsoleReport(0, nullptr, "Scene \"%s\" is referenced again below itself; skipped", scene->mName.c_str());
            return false;
        }
        mSeen.push_back(scene);
        return true;
    }
};

// Changes the lock count of every scene reached below the given one, but not of that scene itself.
// Each is changed once per walk: if A references B and C and both reference D, D gets delta
// through B and is skipped through C. A lock walk and an unlock walk cancel out only if they meet
// the same scenes.
void ModifyReferenceLocks(Scene* scene, int32_t delta, ReferenceWalk& walk, int32_t depth) {
    for (int32_t i = 0; i < scene->mReferencedScenes.GetSize(); ++i) {
        HandleLock<Scene>& handle = scene->mReferencedScenes[i];
        Scene* referenced = handle.Get();
        // A reference whose scene is not available is passed over, together with whatever lies
        // behind it. The null test must stay first, because Enter reads the scene's name when it
        // reports a repeat.
        if (!referenced || !walk.Enter(referenced, depth + 1))
            continue;
        handle.GetHandleObjectInfo()->ModifyLockCount(delta);
        ModifyReferenceLocks(referenced, delta, walk, depth + 1);
    }
}

// Whether `target` is `from` or lies in its reference tree.
bool ReachesScene(Scene* from, const Scene* target, ReferenceWalk& walk, int32_t depth) {
    // Tested before Enter, so the target is recognised even at a depth that Enter would refuse.
    if (from == target)
        return true;
    // A scene met earlier in this walk has already been searched or is being searched, so false
    // here loses nothing. A branch cut off by the depth limit also counts as not reaching the
    // target.
    if (!walk.Enter(from, depth))
        return false;
    for (int32_t i = 0; i < from->mReferencedScenes.GetSize(); ++i) {
        Scene* referenced = from->mReferencedScenes[i].Get();
        if (referenced && ReachesScene(referenced, target, walk, depth + 1))
            return true;
    }
    return false;
}

// Links the records of one agent name down the reference tree, so that each points to the scene
// below it that has the same agent. The record argument supplies only the name. With A referencing
// B and B referencing C, all three having the agent, B's record gets C first and then A's record
// gets B. If B lacks the agent, null is passed down and A's record is not linked to C.
void LinkReferencedRecords(Scene::AgentInfo* record, Scene* scene, Scene::AgentInfo* target, ReferenceWalk& walk,
                           int32_t depth) {
    if (!walk.Enter(scene, depth))
        return;
    Scene::AgentInfo* own = scene->FindAgent(record->mAgentNameSymbol);
    for (int32_t i = 0; i < scene->mReferencedScenes.GetSize(); ++i) {
        Scene* referenced = scene->mReferencedScenes[i].Get();
        if (referenced)
            LinkReferencedRecords(record, referenced, own, walk, depth + 1);
    }
    // The top-level call passes no target, so the root scene only hands its record down. When
    // several direct references have the agent, the last one in the list wins.
    if (target && own && target != own)
        target->mhReferencedScene = scene->GetHandle();
}

bool ReadBool(PropertySet& set, const Symbol& key, bool fallback) {
    // Starts as the fallback so that a key found neither in the set nor in its parents leaves that
    // answer standing.
    bool value = fallback;
    set.GetKeyValue(key, value, true);
    return value;
}

} // namespace

// ---- Records -----------------------------------------------------------------------------------------

Scene::AgentInfo::AgentInfo() = default;

// Copies the names and the scene keys only. The bases are default constructed, so the copy is in
// no list or set, and it starts without an agent, a runtime set or a referenced scene.
Scene::AgentInfo::AgentInfo(const AgentInfo& other)
    : ListNode<AgentInfo, 0>(), AgentInfoSetHook(), mAgentName(other.mAgentName),
      mAgentNameSymbol(other.mAgentNameSymbol) {
    // The const_cast is needed because CopyKeysFrom takes its source as a non-const pointer.
    mAgentSceneProps.CopyKeysFrom(const_cast<PropertySet*>(&other.mAgentSceneProps), false, true,
                                  Handle<PropertySet>());
}

// Only the record's own holdings are dropped here. DeleteAgent and DeleteAgentInfo take the record
// out of the list and the set, and destroy a live agent, before they delete it.
Scene::AgentInfo::~AgentInfo() {
    mpAgent.Release();
    mAgentSceneProps.Clear();
}

// Called for records made by AddAgentInfo, but not for those made from a referenced scene: there,
// local defaults would hide the values inherited from the scene below.
void Scene::AgentInfo::SetDefaultKeys() {
    PropertySet& set = mAgentSceneProps;
    set.SetKeyValue(Agent::kStartPositionKey, Vector3());
    set.SetKeyValue(Agent::kStartRotationKey, Quaternion());
    set.SetKeyValue(Agent::kStartVisibilityKey, true);
    set.SetKeyValue(Agent::kTransientKey, false);
    set.SetKeyValue(Agent::kAttachedKey, false);
    set.SetKeyValue(Agent::kAttachAgentKey, String());
    set.SetKeyValue(Agent::kAttachNodeKey, Symbol());
}

// Detaches the runtime set from the dying record and decides whether it stays alive. Sets of
// transient agents and of scenes excluded from save games are given up, and so is one that holds
// nothing beyond the starting visibility. Others stay, so their values are there when the agent is
// made again. A locked set loses its parents but is not released.
void Scene::AgentInfo::ReleaseRuntimeProps(Scene* scene) {
    PropertySet* runtime = mhAgentRuntimeProps.Get();
    if (!runtime)
        return;
    const bool transient = ReadBool(mAgentSceneProps, Agent::kTransientKey, false);
    if (transient)
        runtime->ClearKeys(true);
    HandleObjectInfo* record = mhAgentRuntimeProps.GetHandleObjectInfo();
    const bool locked = record && record->mLockCount > 0;
    const bool keepable = !transient && !(scene && scene->IsExcludedFromSaveGames());
    // Keys equal to what the old parents give are pruned while those parents are still linked.
    if (keepable && !locked)
        runtime->PruneInheritedKeys();
    // Runs on every path with a runtime set. The parent is the scene set inside the record, and
    // DeleteAgent deletes that record next.
    runtime->ClearParents();
    if (locked)
        return;
    if (keepable) {
        const int32_t own = runtime->GetNumKeys(false);
        // Only a set with exactly one own key can be redundant, and only if that key is the
        // visibility tested below. With visibility true and start visibility true the set is
        // released; with false against true it is kept, because the difference would be lost.
        if (own != 1)
            return;
        bool visible = false, start = true;
        if (!runtime->GetKeyValue(Agent::kVisibleKey, visible, false))
            return;
        mAgentSceneProps.GetKeyValue(Agent::kStartVisibilityKey, start, true);
        if (visible != start)
            return;
    }
    runtime->Clear();
    // The member is cleared before the release, so a local copy has to carry the handle to
    // ReleaseRuntimePropertySet.
    Handle<PropertySet> handle = mhAgentRuntimeProps;
    mhAgentRuntimeProps.Clear();
    ReleaseRuntimePropertySet(handle);
}

// Makes each record's scene set inherit from the record of the same agent in the scene it refers
// to, then continues from there. For A to B to C, A's set gets B's as parent and B's gets C's, so
// a key missing in A and B is read from C. The depth limit ends the loop should the links form a
// circle.
void Scene::AgentInfo::LinkReferencedSceneProps() {
    AgentInfo* current = this;
    for (int32_t depth = 0; current && depth < kMaxReferenceDepth; ++depth) {
        Scene* referenced = current->mhReferencedScene.Get();
        if (!referenced)
            return;
        AgentInfo* below = referenced->FindAgent(current->mAgentNameSymbol);
        if (!below || below == current)
            return;
        current->mAgentSceneProps.AddParent(below->GetSceneSetHandle(), false);
        current = below;
    }
}

// Undoes LinkReferencedSceneProps along the whole chain, including records that belong to the
// referenced scenes. The links in mhReferencedScene stay, so the chain can be linked again
// afterwards, as AgentInfo::MetaSerialize does.
void Scene::AgentInfo::UnlinkReferencedSceneProps() {
    if (!mhReferencedScene.Get())
        return;
    std::vector<AgentInfo*> chain;
    for (AgentInfo* current = this; current && int32_t(chain.size()) < kMaxReferenceDepth;) {
        // A record met twice means the links run in a circle; each record is to be stripped once.
        if (std::find(chain.begin(), chain.end(), current) != chain.end())
            break;
        chain.push_back(current);
        Scene* referenced = current->mhReferencedScene.Get();
        current = referenced ? referenced->FindAgent(current->mAgentNameSymbol) : nullptr;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        PropertySet& set = (*it)->mAgentSceneProps;
        // Collected first because RemoveParent changes the list being read. Only parents carrying
        // the scene-set flags are taken, which leaves the class parents in place.
        std::vector<Handle<PropertySet>> sceneParents;
        for (const Handle<PropertySet>& parent : set.GetParentList()) {
            PropertySet* parentSet = parent.Get();
            if (parentSet && parentSet->mPropertyFlags.Test(Agent::kSceneSetFlags))
                sceneParents.push_back(parent);
        }
        for (const Handle<PropertySet>& parent : sceneParents)
            set.RemoveParent(parent, 0);
    }
}

// The set links the records themselves and holds no copies, so the returned pointer stays good
// until the record is deleted.
Scene::AgentInfo* Scene::FindAgent(const Symbol& name) {
    auto found = mAgentInfoSet.Get().find(name);
    return found == mAgentInfoSet.Get().end() ? nullptr : &*found;
}

Agent* Scene::GetSceneAgent() {
    // The scene's own agent is the one that bears the scene's name. The result is null while that
    // record has no live agent.
    AgentInfo* info = FindAgent(Symbol(mName.c_str()));
    return info ? info->mpAgent.Get() : nullptr;
}

Handle<PropertySet> Scene::GetAgentSceneProperties(const String& agentName) {
    AgentInfo* info = FindAgent(Symbol(agentName.c_str()));
    return info ? info->GetSceneSetHandle() : Handle<PropertySet>();
}

Handle<PropertySet> Scene::GetAgentRuntimeProperties(const String& agentName) {
    AgentInfo* info = FindAgent(Symbol(agentName.c_str()));
    return info ? info->mhAgentRuntimeProps : Handle<PropertySet>();
}

// Adds to the names already in the set without clearing it, and includes records that have no live
// agent.
void Scene::GetAgentNames(Set<String>& names) {
    for (AgentInfo* info = mAgentList.GetFirst(); info; info = mAgentList.GetNext(info))
        names.insert(info->mAgentName);
}

// Replaces all parents of the scene set, so links to referenced scenes go too and must be made
// again if needed. A null class set leaves the record without parents.
void Scene::SetAgentClassProperties(AgentInfo* info, const Handle<PropertySet>& classSet) {
    PropertySet& sceneSet = info->mAgentSceneProps;
    sceneSet.ClearParents();
    PropertySet* set = classSet.Get();
    if (!set)
        return;
    // A set with this flag is not linked itself. Its parents are linked directly, so keys it holds
    // on its own are not inherited by the agent.
    if (set->mPropertyFlags.Test(0x2)) {
        for (const Handle<PropertySet>& parent : set->GetParentList())
            sceneSet.AddParent(parent, false);
    } else {
        sceneSet.AddParent(classSet, false);
    }
}

// Finds or creates the record and returns it either way. An existing record is left as it is
// unless transient is asked for: adding "door" at a new position with transient false returns the
// old record with its old position.
Scene::AgentInfo* Scene::AddAgentInfo(const String& name, const Handle<PropertySet>& classSet, const Vector3& position,
                                      const Quaternion& rotation, bool transient) {
    AgentInfo* info = FindAgent(Symbol(name.c_str()));
    const bool fresh = info == nullptr;
    if (fresh) {
        info = new AgentInfo();
        info->SetDefaultKeys();
        info->mAgentName = name;
        info->mAgentNameSymbol = Symbol(name.c_str());
    }
    if (fresh || transient) {
        info->mAgentSceneProps.SetKeyValue(Agent::kStartPositionKey, position);
        info->mAgentSceneProps.SetKeyValue(Agent::kStartRotationKey, rotation);
        info->mAgentSceneProps.SetKeyValue(Agent::kTransientKey, transient);
        SetAgentClassProperties(info, classSet);
    }
    if (fresh) {
        mAgentList.PushBack(info);
        // The name symbol is the lookup key, so it has to be set before the record goes into the
        // set.
        mAgentInfoSet.Get().insert(*info);
    }
    return info;
}

Scene::AgentInfo* Scene::AddAgent(const String& name, const Handle<PropertySet>& classSet) {
    return AddAgentInfo(name, classSet, Vector3(), Quaternion(), false);
}

// ---- Agents ------------------------------------------------------------------------------------------

Agent* InstantiateSceneAgent(Scene* scene, Scene::AgentInfo* info) {
    // The record must be in place already. If creation fails the record stays without an agent,
    // and its property sets have not been touched.
    Agent* agent = Agent::Create(info->mAgentName, scene);
    if (!agent)
        return nullptr;
    info->mpAgent = agent;
    // These flags let UnlinkReferencedSceneProps tell a scene set from a class set among the
    // parents.
    info->mAgentSceneProps.mPropertyFlags.Set(Agent::kSceneSetFlags);

    Handle<PropertySet> agentSet = GetAgentPropertiesSet(info->mAgentName);
    Handle<PropertySet> transientHandle = agent->mAgentTransientProps.GetHandle();
    if (PropertySet* set = agentSet.Get())
        set->AddParent(transientHandle, false);
    if (HandleObjectInfo* record = transientHandle.GetHandleObjectInfo())
        record->SetObjectName(MakeAgentSetName(info->mAgentName, scene->mName, " transient Properties"));

    // A runtime set that the record still holds is used again, values included; otherwise one is
    // looked up or made under a name built from agent and scene.
    if (!info->mhAgentRuntimeProps.Get())
        info->mhAgentRuntimeProps =
            GetOrCreateRuntimePropertySet(MakeAgentSetName(info->mAgentName, scene->mName, " Runtime Properties"));
    PropertySet* runtime = info->mhAgentRuntimeProps.Get();
    if (runtime) {
        // A reused set may still have parents from earlier use, so they are cleared before the
        // scene set becomes its parent.
        runtime->ClearParents();
        agent->mAgentTransientProps.AddParent(info->mhAgentRuntimeProps, false);
        runtime->AddParent(info->GetSceneSetHandle(), false);
    }
    if (info->mhReferencedScene.Get()) {
        info->LinkReferencedSceneProps();
        agent->mbReferenced = true;
    }
    // Has to follow the linking above: a record made for a referenced scene has no transient key
    // of its own and inherits it from the scene below. ReleaseRuntimeProps uses the same two
    // conditions to give the set up.
    if (runtime && (ReadBool(info->mAgentSceneProps, Agent::kTransientKey, false) || scene->IsExcludedFromSaveGames()))
        runtime->mPropertyFlags.Set(PropertySet::eDontSaveInSaveGames);
    agent->SetPropertySets(agentSet, info->mhAgentRuntimeProps);

    Vector3 position;
    Quaternion rotation;
    // Read through the runtime set, so a start position stored there wins over the one in the
    // scene set, which is found through the parent link.
    if (runtime) {
        runtime->GetKeyValue(Agent::kStartPositionKey, position, true);
        runtime->GetKeyValue(Agent::kStartRotationKey, rotation, true);
    }
    if (Node* node = agent->GetNode()) {
        node->mLocalXform.mTrans = position;
        node->Invalidate();
        node->mLocalXform.mRot = rotation;
        node->Invalidate();
    }
    return agent;
}

Agent* CreateAgentInScene(Scene* scene, const String& name, const Handle<PropertySet>& classSet,
                          const Vector3& position, const Quaternion& rotation, bool transient) {
    if (!scene)
        return nullptr;
    if (ObjectCache* cache = ObjectCache::Get())
        cache->UpdateLoadingProgress(false);
    Scene::AgentInfo* info = scene->AddAgentInfo(name, classSet, position, rotation, transient);
    // An agent that is already live is kept and returned, not replaced.
    if (info->mpAgent) {
        ConsoleReport(0, nullptr, "Agent \"%s\" exists already in \"%s\"", name.c_str(), scene->mName.c_str());
    } else {
        InstantiateSceneAgent(scene, info);
        if (!scene->mbActive)
            ConsoleReport(0, nullptr, "Agent \"%s\" waits for scene \"%s\" to open", name.c_str(),
                          scene->mName.c_str());
    }
    // Processing the pending agents can run code that destroys this one. The weak pointer then
    // gives null instead of a dangling address.
    WeakPtr<Agent> agent(info->mpAgent.Get());
    Agent::ProcessPendingAgents();
    return agent.Get();
}

// Puts the deletion off until ProcessAgentDeletions. True means the agent is queued, also when it
// was queued before; false means the scene is closing and nothing was queued.
bool Scene::QueueAgentDeletion(Agent* agent) {
    if (mbClosing) {
        ConsoleReport(0, nullptr, "Agent \"%s\" cannot be removed while \"%s\" closes",
                      agent ? agent->mName.c_str() : "", mName.c_str());
        return false;
    }
    for (const WeakPtr<Agent>& queued : mAgentsToDelete) {
        if (queued.Get() == agent)
            return true;
    }
    mAgentsToDelete.emplace_back(agent);
    return true;
}

void Scene::ProcessAgentDeletions() {
    std::vector<WeakPtr<Agent>> queued;
    // Swapped out so that deletions queued while these run go into a fresh vector and wait for the
    // next call, instead of changing the one being walked.
    queued.swap(mAgentsToDelete);
    for (WeakPtr<Agent>& weak : queued) {
        if (Agent* agent = weak.Get())
            DeleteAgent(agent);
    }
}

// The record leaves the list and the set before the agent is destroyed, so lookups made during
// destruction no longer find it. The early return for an agent already being destroyed stops a
// second deletion from inside the first.
void Scene::DeleteAgent(Agent* agent) {
    if (!agent || agent->IsBeingDestroyed())
        return;
    AgentInfo* info = FindAgent(agent->mNameSymbol);
    if (!info)
        return;
    // The set finds only records of the list.
    const bool listed = mAgentList.Remove(info);
    QV_ASSERT(listed);
    if (info->AgentInfoSetHook::is_linked())
        info->AgentInfoSetHook::unlink();
    if (info->mpAgent) {
        info->mpAgent->DetachNodes();
        Agent::Destroy(info->mpAgent);
        // Placed between the agent's destruction and the record's: it reads the transient and
        // visibility keys from the record, which is deleted right after.
        info->ReleaseRuntimeProps(this);
    }
    delete info;
}

// Removes a record whether or not it has a live agent. Without one there are no nodes or agent to
// take down, so unlinking and deleting the record is enough.
bool Scene::DeleteAgentInfo(const Symbol& name) {
    AgentInfo* info = FindAgent(name);
    if (!info)
        return false;
    // Close walks the records itself.
    if (mbClosing) {
        ConsoleReport(0, nullptr, "Agent \"%s\" cannot be removed while \"%s\" closes", info->mAgentName.c_str(),
                      mName.c_str());
        return false;
    }
    if (Agent* agent = info->mpAgent.Get()) {
        DeleteAgent(agent);
        // DeleteAgent returns nothing and can decline, for instance while the agent is already
        // being destroyed, so success is read from whether the record is gone. The info pointer
        // must not be used here.
        return FindAgent(name) == nullptr;
    }
    const bool listed = mAgentList.Remove(info);
    QV_ASSERT(listed);
    if (info->AgentInfoSetHook::is_linked())
        info->AgentInfoSetHook::unlink();
    delete info;
    return true;
}

void Scene::RenameAgent(Agent* agent, const String& name) {
    if (!agent)
        return;
    agent->SetName(name);
    Handle<PropertySet> sceneSet = agent->GetSceneProperties();
    if (HandleObjectInfo* record = sceneSet.GetHandleObjectInfo())
        record->SetObjectName(MakeAgentSetName(name, mName, " Scene Properties"));
    if (HandleObjectInfo* record = agent->mhRuntimeProps.GetHandleObjectInfo()) {
        const String newName = MakeAgentSetName(name, mName, " Runtime Properties");
        ObjectCache* cache = ObjectCache::Get();
        // An object held by the cache is renamed through the cache, so that the cache takes part
        // in the change; any other only needs its record changed.
        if (cache && record->HasFlag(HandleObjectInfo::eCacheResource))
            cache->RenameObject(record->GetObjectName(), newName);
        else
            record->SetObjectName(newName);
    }
    Node* root = agent->GetNode();
    if (!root)
        return;
    // Agents attached to this one store its name in their scene sets, and RestoreAgent looks the
    // parent up by that name. The loop visits direct children of the root node, which is why the
    // root's name is stored as the attach node.
    for (Node* child = root->GetFirstChild(); child; child = child->GetNextSibling()) {
        Agent* other = child->GetAgent();
        if (!other || other == agent)
            continue;
        AgentInfo* info = FindAgent(other->mNameSymbol);
        if (!info)
            continue;
        info->mAgentSceneProps.SetKeyValue(Agent::kAttachAgentKey, name);
        info->mAgentSceneProps.SetKeyValue(Agent::kAttachNodeKey, root->mName);
    }
}

// ---- Capture and restore -----------------------------------------------------------------------------

void Scene::CaptureAgentInfo(Agent* agent, int32_t flags) {
    // Writes the live placement and visibility into the record's scene set, under the keys that
    // RestoreAgent reads back.
    if (!agent)
        return;
    AgentInfo* info = FindAgent(agent->mNameSymbol);
    if (!info)
        return;
    PropertySet* target = &info->mAgentSceneProps;
    // Compared as unsigned so that negative flags count as large: -1 becomes 4294967295 and
    // selects the referenced record, with the placement and visibility bits set as well. The
    // values then go into the first parent set instead of the record's own.
    if (uint32_t(flags) >= uint32_t(kReferencedRecordFlags)) {
        const auto& parents = target->GetParentList();
        target = parents.empty() ? nullptr : parents.begin()->Get();
        if (!target)
            return;
    }
    Node* node = agent->GetNode();
    if ((flags & kPlacementFlag) && node) {
        // Each key is made local to the target first, so the captured values belong to this set
        // instead of resting on inherited keys.
        for (const Symbol& key : {Agent::kStartPositionKey, Agent::kStartRotationKey, Agent::kAttachedKey,
                                  Agent::kAttachAgentKey, Agent::kAttachNodeKey})
            target->CreateLocalKey(key);
        target->SetKeyValue(Agent::kStartPositionKey, node->mLocalXform.mTrans);
        target->SetKeyValue(Agent::kStartRotationKey, node->mLocalXform.mRot);
        Node* parent = node->GetParent();
        Agent* parentAgent = parent ? parent->GetAgent() : nullptr;
        // A parent node without an agent cannot be named again at restore: stored as unattached.
        target->SetKeyValue(Agent::kAttachedKey, parentAgent != nullptr);
        // Written for unattached agents too, which wipes the names left by an earlier capture.
        target->SetKeyValue(Agent::kAttachAgentKey, parentAgent ? parentAgent->mName : String());
        target->SetKeyValue(Agent::kAttachNodeKey, parentAgent ? parent->mName : Symbol());
    }
    if (flags & kVisibilityFlag) {
        target->CreateLocalKey(Agent::kStartVisibilityKey);
        target->SetKeyValue(Agent::kStartVisibilityKey, !agent->mbHidden);
    }
}

void Scene::RestoreAgent(Agent* agent, int32_t flags) {
    if (!agent)
        return;
    AgentInfo* info = FindAgent(agent->mNameSymbol);
    if (!info)
        return;
    // The runtime set sees the scene set through its parents, so captured values come through
    // unless the runtime set has its own. Without a runtime set nothing is restored.
    PropertySet* source = info->mhAgentRuntimeProps.Get();
    if (!source)
        return;
    if (uint32_t(flags) >= uint32_t(kReferencedRecordFlags)) {
        Scene* referenced = info->mhReferencedScene.Get();
        if (referenced) {
            // Reads straight from the record in the referenced scene, passing over both the
            // runtime values and this scene's own overrides.
            AgentInfo* below = referenced->FindAgent(agent->mNameSymbol);
            if (!below)
                return;
            source = &below->mAgentSceneProps;
        }
    }
    Node* node = agent->GetNode();
    if ((flags & kPlacementFlag) && node) {
        Vector3 position;
        Quaternion rotation;
        source->GetKeyValue(Agent::kStartPositionKey, position, true);
        source->GetKeyValue(Agent::kStartRotationKey, rotation, true);
        node->mLocalXform.mTrans = position;
        node->Invalidate();
        node->mLocalXform.mRot = rotation;
        node->Invalidate();
        if (ReadBool(*source, Agent::kAttachedKey, false)) {
            String targetName;
            Symbol nodeName;
            source->GetKeyValue(Agent::kAttachAgentKey, targetName, true);
            source->GetKeyValue(Agent::kAttachNodeKey, nodeName, true);
            // The target is looked up through Agent, not in this scene's records. If the agent or
            // its node is not found, the node keeps whatever parent it has.
            Agent* target = Agent::FindAgent(Symbol(targetName.c_str()));
            Ptr<Node> parent = target ? target->FindNode(nodeName) : Ptr<Node>();
            if (parent && parent.Get() != node)
                node->AttachTo(parent.Get(), false);
        } else {
            node->Detach(false);
        }
    }
    if (flags & kVisibilityFlag) {
        bool visible = true;
        // Without the key anywhere the agent keeps its visibility.
        if (source->GetKeyValue(Agent::kStartVisibilityKey, visible, true))
            agent->SetHidden(!visible);
    }
}

void Scene::RestoreAllAgents(int32_t flags) {
    // The agents are gathered as weak pointers first, because restoring attaches nodes and changes
    // visibility; an agent that dies on the way is skipped and the record list is not held open.
    std::vector<WeakPtr<Agent>> agents;
    for (AgentInfo* info = mAgentList.GetFirst(); info; info = mAgentList.GetNext(info)) {
        if (info->mpAgent)
            agents.emplace_back(info->mpAgent.Get());
    }
    for (WeakPtr<Agent>& weak : agents) {
        if (Agent* agent = weak.Get())
            RestoreAgent(agent, flags);
    }
}

void Scene::MoveAgentInfoBefore(const String& name, const String& otherName) {
    AgentInfo* moving = FindAgent(Symbol(name.c_str()));
    AgentInfo* before = mAgentList.GetFirst();
    while (before && !(before->mAgentName == otherName))
        before = mAgentList.GetNext(before);
    // All conditions are checked before the removal, so a failed lookup leaves the list whole.
    // Only the list order changes: moving C before A in A, B, C gives C, A, B.
    if (!moving || !before || moving == before)
        return;
    const bool listed = mAgentList.Remove(moving);
    QV_ASSERT(listed);
    mAgentList.InsertBefore(before, moving);
}

// ---- Referenced scenes -------------------------------------------------------------------------------

bool Scene::AddReferencedScene(const Handle<Scene>& handle) {
    Scene* referenced = handle.Get();
    if (!referenced)
        return false;
    for (int32_t i = 0; i < mReferencedScenes.GetSize(); ++i) {
        // Two handles count as the same reference when they share a HandleObjectInfo.
        if (mReferencedScenes[i].GetHandleObjectInfo() == handle.GetHandleObjectInfo())
            return false;
    }
    ReferenceWalk walk;
    // Asks whether the new scene already leads back to this one. If A references B, then B adding
    // A is refused, and so is a scene adding itself, since the search compares its starting scene
    // first.
    if (ReachesScene(referenced, this, walk, 0)) {
        ConsoleReport(0, nullptr, "Scene \"%s\" cannot reference \"%s\": the references would form a cycle",
                      mName.c_str(), referenced->mName.c_str());
        return false;
    }
    if (!mReferencedScenes.Add(HandleLock<Scene>(handle)))
        return false;
    // An inactive scene takes no lock at this point; LockReferencedScenes covers the list when it
    // is called.
    if (mbActive)
        handle.GetHandleObjectInfo()->ModifyLockCount(1);
    InstantiateReferencedAgents();
    return true;
}

void Scene::LockReferencedScenes() {
    ReferenceWalk walk;
    // This scene is marked first, so a reference that leads back to it is not locked.
    walk.Enter(this, 0);
    ModifyReferenceLocks(this, 1, walk, 0);
}

void Scene::UnlockReferencedScenes() {
    ReferenceWalk walk;
    walk.Enter(this, 0);
    ModifyReferenceLocks(this, -1, walk, 0);
}

// Gives this scene a live agent for each record of the scenes it references directly. A record
// that this scene already has is used as an override; otherwise a bare one is added. Repeated
// calls are expected, since AddReferencedScene goes through the whole list again, and agents
// already live are reported and left alone.
void Scene::InstantiateReferencedAgents() {
    for (int32_t i = 0; i < mReferencedScenes.GetSize(); ++i) {
        Handle<Scene> referencedHandle = mReferencedScenes[i];
        Scene* referenced = referencedHandle.Get();
        if (!referenced || referenced == this)
            continue;
        for (AgentInfo* record = referenced->mAgentList.GetFirst(); record;
             record = referenced->mAgentList.GetNext(record)) {
            // A fresh walk for each record: one kept from the last record would refuse this scene
            // at once.
            ReferenceWalk walk;
            LinkReferencedRecords(record, this, nullptr, walk, 0);
            AgentInfo* own = FindAgent(record->mAgentNameSymbol);
            if (!own) {
                own = new AgentInfo();
                own->mAgentName = record->mAgentName;
                own->mAgentNameSymbol = record->mAgentNameSymbol;
                // The walk above found no record here to link, so the new one is linked by hand.
                // It gets no default keys and thus takes its values from the referenced scene.
                own->mhReferencedScene = referencedHandle;
                mAgentList.PushBack(own);
                mAgentInfoSet.Get().insert(*own);
            }
            if (own->mpAgent) {
                ConsoleReport(0, nullptr, "Agent \"%s\" exists already", own->mAgentName.c_str());
                continue;
            }
            if (!own->mhReferencedScene.Get())
                own->mhReferencedScene = referencedHandle;
            InstantiateSceneAgent(this, own);
        }
    }
}

// The stripping follows each record's chain, so scene sets inside the referenced scenes lose their
// scene parents as well.
void Scene::UnlinkAllReferencedSceneProps() {
    for (AgentInfo* info = mAgentList.GetFirst(); info; info = mAgentList.GetNext(info))
        info->UnlinkReferencedSceneProps();
}

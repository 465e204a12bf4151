#pragma once
#include "core/Callbacks/CallbackList.h"
#include "core/IntrusiveSetHook.h"
#include "core/ListNode.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "core/WeakPointerID.h"
#include "core/WeakPtr.h"
#include "meta/PropertySet.h"
#include "meta/TypeName.h"
#include "meta/resource/HandleLock.h"
#include "scene/Node.h"

#include <cstdint>

class Camera;
class Scene;
struct TagAgentSet;

using AgentSetHook = IntrusiveSetHook<TagAgentSet>;

// A named object of a scene: a root node, a chain of property sets (agent set → transient set →
// runtime set → scene set → class sets) and the module objects hung on its node.
//
// Agents are made only by InstantiateSceneAgent (from the "Agent" pool) and live until Destroy;
// Ptr<Agent> counts nothing. Every live agent is on the global agent list in order of
// construction; agents not yet set up are also on the new-agent list; the name set holds the
// first agent of each name. Main thread only.
class Agent : public WeakPointerID, public ListNode<Agent, 0>, public ListNode<Agent, 1>, public AgentSetHook {
public:
    using List = LinkedList<Agent, 0>;
    using NewList = LinkedList<Agent, 1>;

    // Property keys the agent reads and writes.
    static const Symbol kStartPositionKey;   // "Scene: Start Position"
    static const Symbol kStartRotationKey;   // "Scene: Start Quaterion" (the stored files' spelling)
    static const Symbol kStartVisibilityKey; // "Scene: Start Visibility"
    static const Symbol kTransientKey;       // "Scene: Transient"
    static const Symbol kAttachedKey;        // "Scene: Attached"
    static const Symbol kAttachAgentKey;     // "Scene: Attach Agent"
    static const Symbol kAttachNodeKey;      // "Scene: Attach Node"
    static const Symbol kVisibleKey;         // "Runtime: Visible"

    // mPropertyFlags of the sets of the chain.
    static constexpr uint32_t kAgentSetFlags = 0x28280;
    static constexpr uint32_t kTransientSetFlags = 0x80000;
    static constexpr uint32_t kSceneSetFlags = 0x1;

    // A new agent of the scene with its root node, in the name set when the name is free.
    static Agent* Create(const String& name, Scene* scene);
    // Detaches, calls the destroy callbacks, deletes modules, script object and sets, then the
    // agent; clears the pointer. Re-entry for an agent already being destroyed does nothing.
    static void Destroy(Ptr<Agent>& agent);
    // Sets up the waiting agents of active scenes (guarded against re-entry).
    static void ProcessPendingAgents();
    static void Setup(Agent* agent);
    static void EnsureVisibleKey(Agent* agent);
    static Agent* FindAgent(const Symbol& name);

    static List& GetList();
    static NewList& GetNewList();

    // The named node: the skeleton's (when the root node carries one and it has the name), else
    // Node::FindChild from the root node. Holds one reference; null when there is none.
    Ptr<Node> FindNode(const Symbol& nodeName);
    Handle<PropertySet> GetSceneProperties();
    Handle<PropertySet> GetRuntimeProperties() const { return mhRuntimeProps; }
    Set<Handle<PropertySet>> GetClassProperties();
    Handle<PropertySet> GetBaseSceneProperties();
    Camera* GetCamera();
    const Transform& GetWorldTransform() { return mpNode->GetGlobalTransform(); }
    const Vector3& GetWorldPosition() { return mpNode->GetGlobalTransform().mTrans; }

    void SetVisible(bool visible);
    void SetHidden(bool hidden) { SetVisible(!hidden); }
    void SetAttachedAgentsVisible(bool hidden, Node* start);
    void SetPropertySets(const Handle<PropertySet>& agentSet, const Handle<PropertySet>& runtimeSet);
    void SetName(const String& name);
    // Moves every child node to the root node's parent (children of other agents, world kept) or
    // to the world, then detaches the root node keeping its world pose.
    void DetachNodes();

    const String& GetName() const { return mName; }
    const Symbol& GetNameSymbol() const { return mNameSymbol; }
    Node* GetNode() const { return mpNode.Get(); }
    Scene* GetScene() const { return mpScene; }
    PropertySet* GetProps() const { return mhAgentProps.Get(); }
    const HandleLock<PropertySet>& GetPropsHandle() const { return mhAgentProps; }
    bool IsHidden() const { return mbHidden; }
    bool IsReferenced() const { return mbReferenced; }
    bool IsBeingDestroyed() const { return mbDestroying; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Meta operations of the description.
    static int32_t MetaScriptLock(void* object, TypeDescription*, MemberDescription*, void*);
    static int32_t MetaScriptUnlock(void* object, TypeDescription*, MemberDescription*, void*);
    static int32_t MetaGetObjectName(void* object, TypeDescription*, MemberDescription*, void* userData);

    CallbackList mDestroyCallbacks;
    String mName;
    Symbol mNameSymbol;
    Ptr<Node> mpNode;
    Ptr<Scene> mpScene;
    HandleLock<PropertySet> mhAgentProps;
    PropertySet mAgentTransientProps;
    HandleLock<PropertySet> mhRuntimeProps;
    bool mbHidden = false;
    bool mbReferenced = false;
    int32_t mScriptLockCount = 0;

private:
    Agent();
    ~Agent() override;

    bool mbDestroying = false;
};

QV_TYPE_NAME(Agent, "Agent");
QV_DECLARE_TYPE_DESCRIPTION(Agent);
// A weak agent reference as a member: not serialised; copies share the reference; two are equivalent
// when they reach the same agent (or none); its text is the agent's name (empty when gone).
QV_TYPE_NAME(WeakPtr<Agent>, "WeakPtr<Agent>");
QV_DECLARE_TYPE_DESCRIPTION(WeakPtr<Agent>);

// The agent set [A:A] Agent Properties of that agent name, found or made, emptied, non-purgeable.
Handle<PropertySet> GetAgentPropertiesSet(const String& agentName);
// Drops an agent set: cleared, purgeable again, unloaded and removed when nothing else holds it.
void ReleaseAgentPropertiesSet(const Handle<PropertySet>& agentSet);
// The property-set names of the chain: "\"A:S\"" followed by the suffix.
String MakeAgentSetName(const String& agentName, const String& secondName, const char* suffix);

// Binding group "agents", the hierarchy rows: attaching agents to one another or to a named node,
// detaching them, and walking the node tree up and down. Walks keep their own lists rather than
// recursing: attachment chains have no depth limit.
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "core/ConsoleGuards.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <vector>

// A named namespace of its own: the unity batches join this file with the other binding files.
namespace agent_hierarchy_bindings {
namespace {

// The agent of the argument when it has a node; a nodeless agent counts as missing.
Agent* AgentWithNode(lua_State* L, int32_t index) {
    Agent* agent = LuaGetAgentArg(L, index);
    return agent && agent->GetNode() ? agent : nullptr;
}

// The optional keep-world-transform flag at the index, true when absent.
bool KeepArg(lua_State* L, int32_t index) { return lua_gettop(L) < index || lua_toboolean(L, index) != 0; }

// Attaches the agent's node under the target node. A target that is the agent's node or below it
// is refused here, walking up from the target, before the node's own refusal: the script's mistake
// gets the script's category.
void Attach(Agent* agent, Node* target, bool keep, const char* function) {
    Node* node = agent->GetNode();
    for (Node* above = target; above; above = above->GetParent()) {
        if (above == node) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError,
                          "%s: \"%s\" cannot be attached to itself or below itself", function,
                          agent->GetName().c_str());
            return;
        }
    }
    node->AttachTo(target, keep);
}

// AgentAttach(agent, parent[, keep = true]).
int AgentAttach(lua_State* L) {
    Agent* agent = AgentWithNode(L, 1);
    Agent* parent = AgentWithNode(L, 2);
    const bool keep = KeepArg(L, 3);
    lua_settop(L, 0);
    if (agent && parent)
        Attach(agent, parent->GetNode(), keep, "AgentAttach");
    return 0;
}

// AgentAttachToNode(agent, parent, node name[, keep = true]): the parent's skeleton node of that
// name, else the node of that name in its tree.
int AgentAttachToNode(lua_State* L) {
    Agent* agent = AgentWithNode(L, 1);
    Agent* parent = AgentWithNode(L, 2);
    const Symbol name = LuaGetSymbolArg(L, 3);
    const bool keep = KeepArg(L, 4);
    lua_settop(L, 0);
    if (!agent || !parent)
        return 0;
    Ptr<Node> target = parent->FindNode(name);
    if (target)
        Attach(agent, target.Get(), keep, "AgentAttachToNode");
    return 0;
}

// AgentDetach(agent[, keep = true]).
int AgentDetach(lua_State* L) {
    Agent* agent = AgentWithNode(L, 1);
    const bool keep = KeepArg(L, 2);
    lua_settop(L, 0);
    if (agent)
        agent->GetNode()->Detach(keep);
    return 0;
}

// AgentIsAncestor(agent, other) -> whether the other owns a node above the agent's, going from
// agent to agent; an agent is not its own ancestor. nil when either is missing.
int AgentIsAncestor(lua_State* L) {
    Agent* agent = AgentWithNode(L, 1);
    Agent* other = LuaGetAgentArg(L, 2);
    lua_settop(L, 0);
    if (!agent || !other) {
        lua_pushnil(L);
        return 1;
    }
    bool found = false;
    for (Node* node = agent->GetNode()->GetParent(); node;) {
        Agent* owner = node->GetAgent();
        if (!owner)
            break;
        if (owner == other) {
            found = true;
            break;
        }
        node = owner->GetNode() ? owner->GetNode()->GetParent() : nullptr;
    }
    lua_pushboolean(L, found);
    return 1;
}

// AgentGetParent(agent) -> the owner of the parent node; nil without agent or parent, nothing for
// a parent node of no agent.
int AgentGetParent(lua_State* L) {
    Agent* agent = AgentWithNode(L, 1);
    lua_settop(L, 0);
    Node* parent = agent ? agent->GetNode()->GetParent() : nullptr;
    if (!parent) {
        lua_pushnil(L);
        return 1;
    }
    if (!parent->GetAgent())
        return 0;
    LuaPushAgent(L, parent->GetAgent());
    return 1;
}

// AgentGetParentNode(agent) -> the parent node's name as a Symbol object; nil without one.
int AgentGetParentNode(lua_State* L) {
    Agent* agent = AgentWithNode(L, 1);
    lua_settop(L, 0);
    Node* parent = agent ? agent->GetNode()->GetParent() : nullptr;
    if (parent)
        LuaPushSymbol(L, parent->mName);
    else
        lua_pushnil(L);
    return 1;
}

// AgentHasChild(agent) -> whether its node has a child node; nil without agent.
int AgentHasChild(lua_State* L) {
    Agent* agent = AgentWithNode(L, 1);
    lua_settop(L, 0);
    if (agent)
        lua_pushboolean(L, agent->GetNode()->GetFirstChild() != nullptr);
    else
        lua_pushnil(L);
    return 1;
}

// The first child node when it belongs to an agent; null otherwise.
Node* FirstAgentChild(Agent* agent) {
    Node* child = agent ? agent->GetNode()->GetFirstChild() : nullptr;
    return child && child->GetAgent() ? child : nullptr;
}

// AgentGetChild(agent) -> the owner of the first child node; nil otherwise.
int AgentGetChild(lua_State* L) {
    Agent* agent = AgentWithNode(L, 1);
    lua_settop(L, 0);
    Node* child = FirstAgentChild(agent);
    LuaPushAgent(L, child ? child->GetAgent() : nullptr);
    return 1;
}

void PushAgentList(lua_State* L, const std::vector<Agent*>& agents) {
    lua_createtable(L, int(agents.size()), 0);
    int32_t key = 0;
    for (Agent* agent : agents) {
        LuaPushAgent(L, agent);
        lua_rawseti(L, -2, int(++key));
    }
}

// AgentGetChildren(agent) -> {owners of the direct child nodes, in sibling order}; children of no
// agent are passed over. nil without agent, without child, or when the first child has no agent.
int AgentGetChildren(lua_State* L) {
    Agent* agent = AgentWithNode(L, 1);
    lua_settop(L, 0);
    Node* first = FirstAgentChild(agent);
    if (!first) {
        lua_pushnil(L);
        return 1;
    }
    std::vector<Agent*> children;
    for (Node* child = first; child; child = child->GetNextSibling())
        if (child->GetAgent())
            children.push_back(child->GetAgent());
    PushAgentList(L, children);
    return 1;
}

// AgentGetAttachments(agent) -> the agents attached anywhere on the agent's own nodes, breadth
// first; an attached agent's own attachments are not listed. nil without agent.
int AgentGetAttachments(lua_State* L) {
    Agent* agent = AgentWithNode(L, 1);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    std::vector<Node*> work{agent->GetNode()};
    std::vector<Agent*> attached;
    for (size_t i = 0; i < work.size(); ++i) {
        Agent* owner = work[i]->GetAgent();
        if (owner == agent) {
            for (Node* child = work[i]->GetFirstChild(); child; child = child->GetNextSibling())
                work.push_back(child);
        } else if (owner) {
            attached.push_back(owner);
        }
    }
    PushAgentList(L, attached);
    return 1;
}

// AgentHasNode(agent, name) -> whether the agent's skeleton has a joint of that name and its
// instance the node; other nodes of the agent do not count. A name that is not text is empty.
int AgentHasNode(lua_State* L) {
    Agent* agent = AgentWithNode(L, 1);
    const String name(lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "");
    lua_settop(L, 0);
    SkeletonInstance* instance =
        agent && !name.empty() ? agent->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
    Skeleton* skeleton = instance ? instance->GetSkeleton() : nullptr;
    const Symbol symbol(name.c_str());
    lua_pushboolean(L, skeleton && skeleton->FindEntryIndex(symbol) >= 0 && instance->FindNode(symbol));
    return 1;
}

} // namespace

constexpr ScriptBindingRow kRows[] = {
    {"AgentAttach", &AgentAttach},           {"AgentAttachToNode", &AgentAttachToNode},
    {"AgentDetach", &AgentDetach},           {"AgentIsAncestor", &AgentIsAncestor},
    {"AgentGetParent", &AgentGetParent},     {"AgentGetParentNode", &AgentGetParentNode},
    {"AgentHasChild", &AgentHasChild},       {"AgentGetChild", &AgentGetChild},
    {"AgentGetChildren", &AgentGetChildren}, {"AgentGetAttachments", &AgentGetAttachments},
    {"AgentHasNode", &AgentHasNode},
};

void Register() { RegisterScriptBindingTable<kRows>(eScriptGroupAgents); }

} // namespace agent_hierarchy_bindings

void RegisterAgentHierarchyFunctions() { agent_hierarchy_bindings::Register(); }

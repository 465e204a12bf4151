// The agents group's copies: AgentDuplicate, flat (the agent alone, from its first class set) or
// deep (the agent, its keys, its other class sets and every agent attached below it, each copy
// under a unique name). DuplicateAgent snapshots a node's children before it copies any: each
// copy attaches below the copied agent and would otherwise join the list being walked.
#include "core/ConsoleGuards.h"
#include "core/Set.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <vector>

namespace {

// Class sets with this bit of their flags (stored in the set as 0x1) are not taken by copies.
constexpr uint32_t kNotCopiedSetFlag = 0x1;

bool IsCopiable(const Handle<PropertySet>& set) {
    PropertySet* object = set.Get();
    return object && !object->mPropertyFlags.Test(kNotCopiedSetFlag);
}

// The set a copy of the agent is made from: the first class set; for an agent from a referenced
// scene, the first copiable one among the class sets and the first class set's own parents. Empty
// when the agent has none.
Handle<PropertySet> CopySet(Agent* agent, const Set<Handle<PropertySet>>& classSets) {
    if (classSets.empty())
        return Handle<PropertySet>();
    const Handle<PropertySet>& first = *classSets.begin();
    if (!agent->IsReferenced())
        return first;
    Set<Handle<PropertySet>> candidates = classSets;
    if (PropertySet* firstSet = first.Get()) {
        for (const Handle<PropertySet>& parent : firstSet->GetParentList())
            candidates.insert(parent);
    }
    for (const Handle<PropertySet>& candidate : candidates) {
        if (IsCopiable(candidate))
            return candidate;
    }
    return Handle<PropertySet>();
}

// The deep copy; the copy's name, or "" when none was made. Copies made before a failing child
// copy stay in the scene.
String DuplicateAgent(Agent* agent, const String* givenName) {
    Scene* scene = agent->GetScene();
    if (!scene)
        return String();
    const String name = givenName ? *givenName : MakeUniqueAgentName(agent->GetName());
    const Set<Handle<PropertySet>> classSets = agent->GetClassProperties();
    const Handle<PropertySet> chosen = CopySet(agent, classSets);
    if (!chosen.Get())
        return String();
    const Transform& world = agent->GetWorldTransform();
    Agent* copy = CreateAgentInScene(scene, name, chosen, world.mTrans, world.mRot, false);
    if (!copy)
        return String();
    const String copyName = copy->GetName();
    PropertySet* copySet = copy->GetSceneProperties().Get();
    if (copySet) {
        if (PropertySet* sourceSet = agent->GetSceneProperties().Get())
            copySet->CopyKeysFrom(sourceSet, false, false, Handle<PropertySet>());
        for (const Handle<PropertySet>& set : classSets) {
            if (set.GetHandleObjectInfo() == chosen.GetHandleObjectInfo() || !IsCopiable(set) ||
                copySet->IsMyParent(set, true))
                continue;
            copySet->AddParent(set, false);
        }
    }
    Node* node = agent->GetNode();
    if (node && node->GetParent() && copy->GetNode())
        copy->GetNode()->AttachTo(node->GetParent(), true);
    // The attached agents, taken before any copy joins the children.
    std::vector<Ptr<Agent>> children;
    for (Node* child = node ? node->GetFirstChild() : nullptr; child; child = child->GetNextSibling()) {
        if (child->GetAgent() && child->GetAgent() != agent)
            children.emplace_back(child->GetAgent());
    }
    for (const Ptr<Agent>& child : children) {
        const String childCopy = DuplicateAgent(child.Get(), nullptr);
        if (childCopy.empty())
            return String();
        Agent* made = Agent::FindAgent(Symbol(childCopy.c_str()));
        Ptr<Node> own = agent->FindNode(Symbol(agent->GetName().c_str()));
        if (made && made->GetNode() && own)
            made->GetNode()->AttachTo(own.Get(), true);
    }
    return copyName;
}

// AgentDuplicate(name or nil, agent[, deep]) -> the copy; nil (reported) when none is made. With a
// third argument (its value unread) the copy is deep.
int AgentDuplicate(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const bool named = LuaIsString(L, 1);
    const String name = LuaStringArg(L, 1);
    Agent* agent = LuaGetAgentArg(L, 2);
    lua_settop(L, 0);
    Agent* copy = nullptr;
    if (agent && agent->GetScene()) {
        if (count < 3) {
            const Set<Handle<PropertySet>> classSets = agent->GetClassProperties();
            const Handle<PropertySet> first = classSets.empty() ? Handle<PropertySet>() : *classSets.begin();
            if (first.Get()) {
                const Transform& world = agent->GetWorldTransform();
                copy = CreateAgentInScene(agent->GetScene(), name, first, world.mTrans, world.mRot, true);
            }
        } else {
            const String copyName = DuplicateAgent(agent, named ? &name : nullptr);
            copy = copyName.empty() ? nullptr : Agent::FindAgent(Symbol(copyName.c_str()));
        }
    }
    if (!copy)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "AgentDuplicate: no copy made");
    LuaPushAgent(L, copy);
    return 1;
}

} // namespace

namespace agent_duplicate_rows {

constexpr ScriptBindingRow kRows[] = {
    {"AgentDuplicate", &AgentDuplicate},
};

} // namespace agent_duplicate_rows

void RegisterAgentDuplicateFunctions() { RegisterScriptBindingTable<agent_duplicate_rows::kRows>(eScriptGroupAgents); }

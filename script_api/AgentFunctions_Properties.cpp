// Binding group "agents", the property-set, visibility and rendering rows: an agent's sets, whole
// groups of keys copied or removed, hiding agents and what is attached to them, the selection
// box's corners, and the mesh render object's skeleton, lighting groups and alpha. The single-key
// rows (AgentGetProperty, AgentSetProperty) are in AgentFunctions.cpp, AgentEnableMover in
// WalkFunctions.cpp.
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "core/ConsoleGuards.h"
#include "core/Map.h"
#include "meta/ContainerReflection.h"
#include "meta/PropertySet.h"
#include "meta/SymbolReflection.h"
#include "render/D3DMesh.h"
#include "render/RenderObject_Mesh.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Selectable.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <vector>

// A named namespace of its own: the unity batches join this file with the other binding files.
namespace agent_property_bindings {
namespace {

const Symbol kRenderLightingGroups("Render Lighting Groups");

void ReportScriptError(const char* function, const char* what) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: %s", function, what);
}

Symbol KeyNameArg(lua_State* L, int32_t index) {
    return Symbol(lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : "");
}

// Pushes the set's script object, nil for a missing agent; nothing when the set has no record.
int PushAgentSet(lua_State* L, Agent* agent, const HandleBase& set) {
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    return LuaPushPropertySet(L, set) ? 1 : 0;
}

// AgentGetProperties(agent) -> the agent's own set.
int AgentGetProperties(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    return PushAgentSet(L, agent, agent ? HandleBase(agent->GetPropsHandle()) : HandleBase());
}

// AgentGetTransientProperties(agent) -> the set held inside the agent (given a record on first use).
int AgentGetTransientProperties(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    return PushAgentSet(L, agent, agent ? HandleBase(agent->mAgentTransientProps.GetHandle()) : HandleBase());
}

// AgentGetRuntimeProperties(agent) -> the runtime set.
int AgentGetRuntimeProperties(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    return PushAgentSet(L, agent, agent ? HandleBase(agent->GetRuntimeProperties()) : HandleBase());
}

// AgentGetSceneProperties(agent) -> the set stored for the agent in its scene.
int AgentGetSceneProperties(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    return PushAgentSet(L, agent, agent ? HandleBase(agent->GetSceneProperties()) : HandleBase());
}

// AgentGetClassProperties(agent) -> one result per class set (the scene set's direct parents less
// run-time mesh sets). The stack grows per result; when it cannot, one line and no results.
int AgentGetClassProperties(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    int32_t pushed = 0;
    for (const Handle<PropertySet>& set : agent->GetClassProperties()) {
        if (!lua_checkstack(L, 1)) {
            lua_settop(L, 0);
            ReportScriptError("AgentGetClassProperties", "too many class sets for the stack");
            return 0;
        }
        pushed += LuaPushPropertySet(L, set) ? 1 : 0;
    }
    return int(pushed);
}

// AgentHasProperty(agent, key) -> whether the agent's own set or a parent has the key.
int AgentHasProperty(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const Symbol key = KeyNameArg(L, 2);
    lua_settop(L, 0);
    PropertySet* props = agent ? agent->GetProps() : nullptr;
    lua_pushboolean(L, props && props->ExistKey(key, true));
    return 1;
}

// AgentSetSceneProperty(agent, key, value): as AgentSetProperty, into the agent's scene set.
int AgentSetSceneProperty(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const Symbol key = KeyNameArg(L, 2);
    if (agent && lua_gettop(L) >= 3)
        LuaSetPropertyKeyValue(L, agent->GetSceneProperties(), key, 3);
    lua_settop(L, 0);
    return 0;
}

// The shared start of the remove and import rows: the agent, the source S and the key set K (read
// only with exactly three arguments; S otherwise), all present. A K that is neither S nor above it
// is reported and allowed; the agent's own set as S is reported and refused.
struct KeyCopy {
    Agent* mpAgent = nullptr;
    Handle<PropertySet> mSource;
    Handle<PropertySet> mKeys;
};

bool ReadKeyCopy(lua_State* L, const char* function, KeyCopy& copy) {
    const int32_t count = lua_gettop(L);
    copy.mpAgent = LuaGetAgentArg(L, 1);
    copy.mSource = LuaGetPropertySetArg(L, 2);
    copy.mKeys = count == 3 ? LuaGetPropertySetArg(L, 3) : copy.mSource;
    lua_settop(L, 0);
    PropertySet* source = copy.mSource.Get();
    PropertySet* keys = copy.mKeys.Get();
    PropertySet* own = copy.mpAgent ? copy.mpAgent->GetProps() : nullptr;
    if (!own || !source || !keys)
        return false;
    if (keys != source && !source->IsMyParent(copy.mKeys, true))
        ReportScriptError(function, "the key set is neither the source nor one of its parents");
    if (own == source) {
        ReportScriptError(function, "the source is the agent's own set");
        return false;
    }
    return true;
}

// The keys of the set and of all its parents.
std::vector<Symbol> AllKeys(PropertySet* set) {
    Set<Symbol> keys;
    set->GetKeys(keys, true);
    return std::vector<Symbol>(keys.begin(), keys.end());
}

// Copies the key's value and type as `from` resolves it into `to`'s own keys. A key that `from`
// resolves in `to` itself (`to` is above `from`) is there already.
void CopyKeyValue(PropertySet* from, PropertySet* to, const Symbol& key) {
    PropertySet* owner = nullptr;
    PropertySet::KeyInfo* source = from->FindKeyInfo(key, &owner, 4);
    if (!source || !source->mValue.GetAddress() || owner == to)
        return;
    PropertySet* target = to;
    PropertySet::KeyInfo* info = to->FindOwnKey(key);
    if (!info)
        info = to->FindKeyInfo(key, &target, 2);
    if (info)
        info->SetValue(target, source->mValue.GetAddress(), source->mValue.GetType());
}

// AgentRemovePropertyKeyValues(agent, S[, K]): every key of K (parents' keys too) that S holds a
// value for is removed from the agent's own set.
int AgentRemovePropertyKeyValues(lua_State* L) {
    KeyCopy copy;
    if (!ReadKeyCopy(L, "AgentRemovePropertyKeyValues", copy))
        return 0;
    PropertySet* source = copy.mSource.Get();
    PropertySet* own = copy.mpAgent->GetProps();
    for (const Symbol& key : AllKeys(copy.mKeys.Get()))
        if (source->GetKeyValuePtr(key, true))
            own->RemoveKey(key, true);
    return 0;
}

// AgentImportPropertyKeyValues(agent, S[, K]): every key of K (parents' keys too) that S holds a
// value for gets S's value and type in the agent's own set.
int AgentImportPropertyKeyValues(lua_State* L) {
    KeyCopy copy;
    if (!ReadKeyCopy(L, "AgentImportPropertyKeyValues", copy))
        return 0;
    PropertySet* source = copy.mSource.Get();
    PropertySet* own = copy.mpAgent->GetProps();
    for (const Symbol& key : AllKeys(copy.mKeys.Get()))
        CopyKeyValue(source, own, key);
    return 0;
}

// AgentImportAgentPropertyKeyValues(agent, other[, K]): every key of K (the other's own set unless
// given as the third of exactly three arguments; parents' keys too) gets the value the other's set
// resolves for it.
int AgentImportAgentPropertyKeyValues(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = LuaGetAgentArg(L, 1);
    Agent* other = LuaGetAgentArg(L, 2);
    Handle<PropertySet> keys = count == 3 ? LuaGetPropertySetArg(L, 3) : Handle<PropertySet>();
    lua_settop(L, 0);
    PropertySet* own = agent ? agent->GetProps() : nullptr;
    PropertySet* from = other ? other->GetProps() : nullptr;
    PropertySet* keySet = count == 3 ? keys.Get() : from;
    if (!own || !from || !keySet)
        return 0;
    for (const Symbol& key : AllKeys(keySet))
        CopyKeyValue(from, own, key);
    return 0;
}

// AgentIsParentProperty(agent, set) -> whether the set is the agent's own set or above it.
int AgentIsParentProperty(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Handle<PropertySet> set = LuaGetPropertySetArg(L, 2);
    lua_settop(L, 0);
    PropertySet* own = agent ? agent->GetProps() : nullptr;
    lua_pushboolean(L, own && set.Get() && (set.Get() == own || own->IsMyParent(set, true)));
    return 1;
}

// AgentHide(agent, hidden[, attached]): with attached true, every agent attached below it at any
// depth too.
int AgentHide(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const bool hidden = lua_toboolean(L, 2) != 0;
    const bool attached = lua_gettop(L) >= 3 && lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    if (!agent)
        return 0;
    agent->SetHidden(hidden);
    if (attached)
        agent->SetAttachedAgentsVisible(hidden, nullptr);
    return 0;
}

// AgentIsHidden(agent) -> whether it is hidden; nil without agent.
int AgentIsHidden(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    if (agent)
        lua_pushboolean(L, agent->IsHidden());
    else
        lua_pushnil(L);
    return 1;
}

// AgentGetCorner(agent, corner) -> a corner of the selection box in the agent's coordinates: bits
// 0, 1, 2 of the number pick min (set) or max for x, y, z. (0, 0, 0) without agent or box.
int AgentGetCorner(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const int32_t corner = LuaToInt(L, 2);
    lua_settop(L, 0);
    Vector3 point;
    if (Selectable* selectable = agent ? Selectable::FindForAgent(agent) : nullptr) {
        const BoundingBox& box = selectable->GetBoundingBox();
        point.x = (corner & 1) ? box.mMin.x : box.mMax.x;
        point.y = (corner & 2) ? box.mMin.y : box.mMax.y;
        point.z = (corner & 4) ? box.mMin.z : box.mMax.z;
    }
    LuaPushVector3(L, point);
    return 1;
}

// AgentResetSkeletonHomogenousInfo(agent, skeleton): the instance's nodes take the skeleton's rest
// data again, and the mesh object rebuilds its mesh instances.
int AgentResetSkeletonHomogenousInfo(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Handle<Skeleton> skeleton = LuaGetResourceHandleArg<Skeleton>(L, 2);
    lua_settop(L, 0);
    if (!agent || !agent->GetNode() || !skeleton.Get())
        return 0;
    if (SkeletonInstance* instance = agent->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false))
        instance->ResetHomogeneousInfo();
    if (RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(agent))
        mesh->ReloadMesh();
    return 0;
}

// AgentSetLightingForAllTextures(agent, group): every entry of the agent's "Render Lighting
// Groups" map names the group; the map is written back into the agent's own set.
int AgentSetLightingForAllTextures(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const Symbol group = KeyNameArg(L, 2);
    lua_settop(L, 0);
    PropertySet* props = agent ? agent->GetProps() : nullptr;
    Map<Symbol, Symbol> groups;
    if (!props || !props->GetKeyValue(kRenderLightingGroups, groups, true))
        return 0;
    for (auto& entry : groups)
        entry.second = group;
    props->SetKeyValue(kRenderLightingGroups, groups);
    return 0;
}

// AgentHasAlphaBlendedTexture(agent) -> whether the mesh object is forced to alpha or a triangle
// set of its mesh blends (alpha mode 1).
int AgentHasAlphaBlendedTexture(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    RenderObject_Mesh* object = agent ? RenderObject_Mesh::FindForAgent(agent) : nullptr;
    bool blended = object && object->IsForcedAsAlpha();
    if (object && !blended) {
        if (D3DMesh* mesh = object->GetMeshHandle().Get()) {
            for (int32_t i = 0; i < mesh->mTriangleSets.GetSize() && !blended; ++i)
                blended = mesh->mTriangleSets[i].GetAlphaMode() == 1;
        }
    }
    lua_pushboolean(L, blended);
    return 1;
}

} // namespace

constexpr ScriptBindingRow kRows[] = {
    {"AgentGetProperties", &AgentGetProperties},
    {"AgentGetTransientProperties", &AgentGetTransientProperties},
    {"AgentGetRuntimeProperties", &AgentGetRuntimeProperties},
    {"AgentGetSceneProperties", &AgentGetSceneProperties},
    {"AgentGetClassProperties", &AgentGetClassProperties},
    {"AgentHasProperty", &AgentHasProperty},
    {"AgentSetSceneProperty", &AgentSetSceneProperty},
    {"AgentRemovePropertyKeyValues", &AgentRemovePropertyKeyValues},
    {"AgentImportPropertyKeyValues", &AgentImportPropertyKeyValues},
    {"AgentImportAgentPropertyKeyValues", &AgentImportAgentPropertyKeyValues},
    {"AgentIsParentProperty", &AgentIsParentProperty},
    {"AgentHide", &AgentHide},
    {"AgentIsHidden", &AgentIsHidden},
    {"AgentGetCorner", &AgentGetCorner},
    {"AgentResetSkeletonHomogenousInfo", &AgentResetSkeletonHomogenousInfo},
    {"AgentSetLightingForAllTextures", &AgentSetLightingForAllTextures},
    {"AgentHasAlphaBlendedTexture", &AgentHasAlphaBlendedTexture},
};

void Register() { RegisterScriptBindingTable<kRows>(eScriptGroupAgents); }

} // namespace agent_property_bindings

void RegisterAgentPropertyFunctions() { agent_property_bindings::Register(); }

// Binding group "agents": creating and finding agents, their names and their property keys (the
// rows built so far: AgentCreate, AgentDestroy, AgentFind, AgentExists, AgentIsValid,
// AgentIsReferenced, AgentGetName, AgentSetName, AgentGetScene, AgentInsert, AgentRestore,
// AgentGetProperty, AgentSetProperty; the transform rows are in AgentFunctions_Transform.cpp).
// Angles cross the script boundary in degrees.
#include "core/ConsoleGuards.h"
#include "core/Quaternion.h"
#include "core/Vector3.h"
#include "meta/resource/HandleObjectInfo.h"
#include "animation/RenderMeshServices.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "script/LUAFunction.h"
#include "script/ScriptManager.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

void ReportError(const char* function, const char* what, const char* name) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: %s \"%s\"", function, what, name);
}

// AgentCreate(name, set[, position[, orientation[, scene[, hidden[, transient]]]]]) -> the agent or
// nil. The optional arguments are read by the count alone, and only for counts 3 to 7.
int AgentCreate(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String name = LuaStringArg(L, 1, count); // a number names the agent by its text
    Handle<PropertySet> set = LuaGetPropertySetArg(L, 2);
    Vector3 position;
    Quaternion rotation;
    Scene* scene = nullptr;
    bool hidden = false;
    bool transient = true;
    if (count >= 3 && count <= 7) {
        if (lua_istable(L, 3))
            LuaGetVector3Arg(L, 3, position);
        if (count >= 4 && lua_istable(L, 4)) {
            Vector3 angles;
            LuaGetVector3Arg(L, 4, angles);
            Quaternion::SetEuler(rotation, angles.x * kDegreesToRadians, angles.y * kDegreesToRadians,
                                 angles.z * kDegreesToRadians);
        }
        if (count >= 5)
            scene = LuaGetSceneArg(L, 5);
        if (count >= 6)
            hidden = lua_toboolean(L, 6) != 0;
        if (count >= 7)
            transient = lua_toboolean(L, 7) != 0;
    }
    lua_settop(L, 0);
    if (!scene)
        scene = Scene::GetFirstVisibleScene();
    if (!scene) {
        ReportError("AgentCreate", "no scene for agent", name.c_str());
        lua_pushnil(L);
        return 1;
    }
    if (!set.Get()) {
        ReportError("AgentCreate", "no property set", set.GetObjectName().c_str());
        lua_pushnil(L);
        return 1;
    }
    Agent* agent = CreateAgentInScene(scene, name, set, position, rotation, transient);
    if (!agent) {
        ReportError("AgentCreate", "no agent made for", name.c_str());
        lua_pushnil(L);
        return 1;
    }
    if (hidden) {
        agent->SetHidden(true);
        scene->CaptureAgentInfo(agent, Scene::kVisibilityFlag);
    }
    LuaPushAgent(L, agent);
    return 1;
}

// AgentFind(name) -> the agent or nil. Only a name is read: a script object fails as a non-string.
int AgentFind(lua_State* L) {
    if (!LuaIsString(L, 1)) {
        lua_settop(L, 0);
        ConsoleReport(kConsoleLevelError, nullptr, "AgentFind: the argument is not a name");
        lua_pushnil(L);
        return 1;
    }
    // The name is read in place: the argument stays on the stack until the search and report are done.
    const char* name = lua_tostring(L, 1);
    Agent* agent = Agent::FindAgent(Symbol(name));
    if (!agent)
        ReportError("AgentFind", "no agent named", name);
    lua_settop(L, 0);
    LuaPushAgent(L, agent);
    return 1;
}

// AgentGetName(agent) -> the agent's name; "" for a missing agent.
int AgentGetName(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    lua_pushstring(L, agent ? agent->GetName().c_str() : "");
    return 1;
}

// AgentGetProperty(agent, key name[, warn]) -> the key's value from the agent's own set or its
// parents; nil for a missing agent or key (the latter with a "ScriptOutput" line unless warn is
// false). A key name that is not text reads as the empty name; warn is read with three arguments.
int AgentGetProperty(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = LuaGetAgentArg(L, 1);
    const String keyName(LuaIsString(L, 2) ? lua_tostring(L, 2) : "");
    const bool warn = count < 3 || lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    const Symbol key(keyName.c_str());
    PropertySet* props = agent->GetProps();
    if (!props || !props->ExistKey(key, true)) {
        if (warn)
            ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptOutput,
                          "AgentGetProperty: agent \"%s\" has no key \"%s\"", agent->GetName().c_str(),
                          keyName.c_str());
        lua_pushnil(L);
        return 1;
    }
    LuaPushPropertyKeyValue(L, props, key, warn);
    return 1;
}

// AgentSetProperty(agent, key name, value): writes the value into the key of the agent's own set,
// converted to the key's type (the key's callbacks hear of it). Nothing for a missing agent; a key
// the set and its parents lack is not made.
int AgentSetProperty(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const String keyName(LuaIsString(L, 2) ? lua_tostring(L, 2) : "");
    if (agent && agent->GetProps() && lua_gettop(L) >= 3)
        LuaSetPropertyKeyValue(L, agent->GetProps(), Symbol(keyName.c_str()), 3);
    lua_settop(L, 0);
    return 0;
}

// AgentDestroy(agent): queues the agent's removal from its scene (it is found by name until the
// scene processes its queue); nothing without agent or scene.
int AgentDestroy(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    if (agent && agent->GetScene())
        agent->GetScene()->QueueAgentDeletion(agent);
    return 0;
}

// AgentPreLoad(agent): the agent's mesh builds its instances now, so that its meshes and textures
// load before it is first drawn.
int AgentPreLoad(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    if (RenderObject_Mesh* mesh = agent ? RenderMeshServices::Get().FindMesh(agent) : nullptr)
        RenderMeshServices::Get().BuildMeshInstances(mesh);
    return 0;
}

// AgentAddOnDestroyCallback(agent, function): the function is called with the agent when it is
// destroyed. The value is held in the main state (moved there from a thread); a value that is not
// a function is reported and held all the same.
int AgentAddOnDestroyCallback(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    if (!agent) {
        lua_settop(L, 0);
        return 0;
    }
    if (lua_type(L, 2) != LUA_TFUNCTION)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError,
                      "AgentAddOnDestroyCallback: the second argument is not a function");
    lua_State* main = GetScriptState();
    if (main) {
        lua_pushvalue(L, 2);
        LuaMoveValues(L, main, 1);
        CallbackListAddLuaFunctionFromStack(agent->mDestroyCallbacks);
    }
    lua_settop(L, 0);
    return 0;
}

// AgentExists(name) -> whether an agent bears the name; false and a line for a non-name.
int AgentExists(lua_State* L) {
    const bool isName = LuaIsString(L, 1);
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    if (!isName)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "AgentExists: the argument is not a name");
    lua_pushboolean(L, isName && Agent::FindAgent(Symbol(name.c_str())) != nullptr);
    return 1;
}

// AgentIsValid(agent) -> true; nil for a missing agent.
int AgentIsValid(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    if (agent)
        lua_pushboolean(L, true);
    else
        lua_pushnil(L);
    return 1;
}

// AgentIsReferenced(agent) -> whether the agent came from a referenced scene; nil without agent.
int AgentIsReferenced(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    if (agent)
        lua_pushboolean(L, agent->IsReferenced());
    else
        lua_pushnil(L);
    return 1;
}

// AgentSetName(agent, name): renames the agent in its scene (nil gives the empty name).
int AgentSetName(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const String name = LuaStringArg(L, 2);
    lua_settop(L, 0);
    if (!agent) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "AgentSetName: no agent");
        return 0;
    }
    if (agent->GetScene())
        agent->GetScene()->RenameAgent(agent, name);
    return 0;
}

// AgentGetScene(agent) -> the handle object of the agent's scene; nil without agent or scene,
// nothing for a scene without a handle of its own.
int AgentGetScene(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    Scene* scene = agent ? agent->GetScene() : nullptr;
    if (!scene) {
        lua_pushnil(L);
        return 1;
    }
    return LuaPushSceneHandle(L, scene->GetHandle()) ? 1 : 0;
}

// AgentInsert(agent, other): the agent's record moves to just before the other's in the other's
// scene; nothing unless both exist and the agent is in that scene.
int AgentInsert(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Agent* other = LuaGetAgentArg(L, 2);
    lua_settop(L, 0);
    if (agent && other && other->GetScene() && agent->GetScene() == other->GetScene())
        other->GetScene()->MoveAgentInfoBefore(agent->GetName(), other->GetName());
    return 0;
}

// AgentRestore(agent[, what]): back to the start state stored in its scene: all of it without
// `what`; placement (position, rotation, attachment) for what below 2; visibility from 2 on.
int AgentRestore(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = LuaGetAgentArg(L, 1);
    const int32_t what = count >= 2 ? LuaToInt(L, 2) : -1;
    lua_settop(L, 0);
    if (!agent || !agent->GetScene())
        return 0;
    int32_t flags = Scene::kPlacementFlag | Scene::kVisibilityFlag;
    if (count >= 2)
        flags = what < 2 ? Scene::kPlacementFlag : Scene::kVisibilityFlag;
    agent->GetScene()->RestoreAgent(agent, flags);
    return 0;
}

} // namespace

namespace agent_rows {

constexpr ScriptBindingRow kRows[] = {
    {"AgentAddOnDestroyCallback", &AgentAddOnDestroyCallback},
    {"AgentRestore", &AgentRestore},
    {"AgentInsert", &AgentInsert},
    {"AgentGetScene", &AgentGetScene},
    {"AgentSetName", &AgentSetName},
    {"AgentIsReferenced", &AgentIsReferenced},
    {"AgentIsValid", &AgentIsValid},
    {"AgentExists", &AgentExists},
    {"AgentPreLoad", &AgentPreLoad},
    {"AgentDestroy", &AgentDestroy},
    {"AgentCreate", &AgentCreate},
    {"AgentFind", &AgentFind},
    {"AgentGetName", &AgentGetName},
    {"AgentGetProperty", &AgentGetProperty},
    {"AgentSetProperty", &AgentSetProperty},
};

} // namespace agent_rows

void RegisterAgentFunctions() { RegisterScriptBindingTable<agent_rows::kRows>(eScriptGroupAgents); }

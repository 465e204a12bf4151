// Binding group "scenes": asking for scenes to open, add and remove, and reading and switching open
// scenes (the rows built so far: SceneOpen, SceneAdd, SceneRemove, SceneRemoveAll,
// ScenePrepareToRender, SceneCaptureAgentInfo, SceneHide, SceneIsHidden, SceneGetCamera,
// SceneGetSceneAgent, SceneFind, SceneIsActive, SceneGetBottomScene, SceneGetActiveSceneNames,
// SceneRestoreAllAgents, SceneGetAgentNames, SceneGetAgents, SceneAddOnCameraChangeCallback).
// Requests take effect in the frame's scene step, not in the call.
#include "core/ConsoleGuards.h"
#include "core/Set.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <cstdio>
#include <cstring>

namespace {

// The argument as a script string literal: backslash, double quote and control bytes escaped
// (decimal escapes), so that no text given to a scene request can end the literal and run as code.
void AppendQuotedLiteral(String& out, const char* text, size_t length) {
    out += "\"";
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '"') {
            out += "\\";
            out += char(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escape[6];
            std::snprintf(escape, sizeof escape, "\\%03u", unsigned(c));
            out += escape;
        } else {
            out += char(c);
        }
    }
    out += "\"";
}

// The script line run once the scene is open or added. With a second argument that is text: that
// text (it stays code by design), then the third argument, when it is text, as one quoted string
// argument; else "()" unless the text has its own "(". A second argument of another kind (nil
// among them) gives none. With the scene name alone (opens only), the name without its extension
// called with no arguments.
String MakeCallString(lua_State* L, int32_t count, const String& sceneName, bool defaultCall) {
    if (count < 2) {
        if (!defaultCall)
            return String();
        String call = sceneName;
        call.RemoveExtension();
        call += "()";
        return call;
    }
    if (!LuaIsString(L, 2))
        return String();
    String call = LuaStringArg(L, 2, count);
    if (count >= 3 && LuaIsString(L, 3)) {
        size_t length = 0;
        const char* argument = lua_tolstring(L, 3, &length);
        call += "(";
        AppendQuotedLiteral(call, argument, length);
        call += ")";
    } else if (!std::strchr(call.c_str(), '(')) {
        call += "()";
    }
    return call;
}

String SceneNameArg(lua_State* L) {
    String name = LuaStringArg(L, 1);
    name.SetExtension("scene");
    return name;
}

// SceneOpen(scene name[, function name[, argument]]): tells "EngineOnScenePreOpen" of the request
// still pending, then makes this one the pending open (a later call of the same frame replaces it).
int SceneOpen(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String name = SceneNameArg(L);
    const String call = MakeCallString(L, count, name, true);
    lua_settop(L, 0);
    Scene::NotifyPreOpen();
    Scene::RequestOpen(name, call);
    return 0;
}

// SceneAdd(scene name[, function name[, argument]]): queues the scene to open beside the others; no
// call without a function name. A name already queued keeps its first call.
int SceneAdd(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String name = SceneNameArg(L);
    const String call = MakeCallString(L, count, name, false);
    lua_settop(L, 0);
    Scene::RequestAdd(name, call);
    return 0;
}

// SceneRemove(scene name): queues the open scene of that name (case ignored) to close.
int SceneRemove(lua_State* L) {
    const String name = SceneNameArg(L);
    lua_settop(L, 0);
    Scene::RequestRemove(name);
    return 0;
}

// SceneRemoveAll(): closes every open scene now; the queues stay.
int SceneRemoveAll(lua_State* L) {
    lua_settop(L, 0);
    RemoveAllScenes();
    return 0;
}

// ScenePrepareToRender(scene name): the open scene of that name prepares its render objects.
int ScenePrepareToRender(lua_State* L) {
    const String name = SceneNameArg(L);
    lua_settop(L, 0);
    if (Scene* scene = Scene::FindOpenScene(name))
        scene->PrepareToRender();
    return 0;
}

// SceneCaptureAgentInfo(scene, agent[, mode]): stores the agent's placement (mode 1), visibility
// (mode 2) or both (any other mode, or none) as its start state.
int SceneCaptureAgentInfo(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Scene* scene = LuaGetSceneArg(L, 1);
    Agent* agent = LuaGetAgentArg(L, 2);
    const int32_t mode = count >= 3 ? LuaToInt(L, 3) : 0;
    lua_settop(L, 0);
    if (!scene || !agent)
        return 0;
    int32_t flags = Scene::kPlacementFlag | Scene::kVisibilityFlag;
    if (mode == 1)
        flags = Scene::kPlacementFlag;
    else if (mode == 2)
        flags = Scene::kVisibilityFlag;
    scene->CaptureAgentInfo(agent, flags);
    return 0;
}

// SceneHide(scene, hidden): the scene's own flag; its agents are not touched.
int SceneHide(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    const bool hidden = lua_toboolean(L, 2);
    lua_settop(L, 0);
    if (scene)
        scene->SetHidden(hidden);
    return 0;
}

// SceneIsHidden(scene) -> the flag; nil without scene.
int SceneIsHidden(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    lua_settop(L, 0);
    if (scene)
        lua_pushboolean(L, scene->IsHidden());
    else
        lua_pushnil(L);
    return 1;
}

// SceneGetCamera(scene) -> the view camera's agent; nil without scene or camera, nothing for a
// camera without agent.
int SceneGetCamera(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    lua_settop(L, 0);
    Camera* camera = scene ? scene->GetCamera() : nullptr;
    if (!camera) {
        lua_pushnil(L);
        return 1;
    }
    if (!camera->GetAgent())
        return 0;
    LuaPushAgent(L, camera->GetAgent());
    return 1;
}

// SceneGetSceneAgent(scene) -> the agent named like the scene; nil without scene, and with a line
// when the scene has no such agent.
int SceneGetSceneAgent(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    lua_settop(L, 0);
    Agent* agent = scene ? scene->GetSceneAgent() : nullptr;
    if (scene && !agent)
        ConsoleReport(kConsoleLevelError, nullptr, "SceneGetSceneAgent: scene \"%s\" has no scene agent",
                      scene->GetName().c_str());
    LuaPushAgent(L, agent);
    return 1;
}

// SceneFind(scene) -> the scene's handle object; nil without scene, nothing without a handle.
int SceneFind(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    lua_settop(L, 0);
    if (!scene) {
        lua_pushnil(L);
        return 1;
    }
    return LuaPushSceneHandle(L, scene->GetHandle()) ? 1 : 0;
}

// SceneIsActive(scene) -> whether an open scene bears its name (case ignored).
int SceneIsActive(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, scene && Scene::IsOpen(scene->GetName()));
    return 1;
}

// SceneGetBottomScene() -> the handle object of the first visible scene of the list; nil when none.
int SceneGetBottomScene(lua_State* L) {
    lua_settop(L, 0);
    Scene* scene = Scene::GetFirstVisibleScene();
    if (!scene) {
        lua_pushnil(L);
        return 1;
    }
    return LuaPushSceneHandle(L, scene->GetHandle()) ? 1 : 0;
}

// SceneGetActiveSceneNames([full names]) -> {name, ...}: one entry per open scene in list order,
// hidden ones included; its own name, without ".scene" unless full names are asked for.
int SceneGetActiveSceneNames(lua_State* L) {
    const bool full = lua_gettop(L) >= 1 && lua_toboolean(L, 1);
    lua_settop(L, 0);
    lua_newtable(L);
    int32_t index = 0;
    for (Scene* scene = Scene::GetList().GetFirst(); scene; scene = Scene::List::GetNext(scene)) {
        String name = scene->GetName();
        if (!full && name.GetExtension() == "scene")
            name.RemoveExtension();
        lua_pushstring(L, name.c_str());
        lua_rawseti(L, 1, ++index);
    }
    return 1;
}

// SceneRestoreAllAgents(scene): every agent back to its stored placement and visibility.
int SceneRestoreAllAgents(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    lua_settop(L, 0);
    if (scene)
        scene->RestoreAllAgents(Scene::kPlacementFlag | Scene::kVisibilityFlag);
    return 0;
}

// SceneGetAgentNames(scene) -> {name, ...} of every record, sorted byte-wise; nil without scene.
int SceneGetAgentNames(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    lua_settop(L, 0);
    if (!scene) {
        lua_pushnil(L);
        return 1;
    }
    Set<String> names;
    scene->GetAgentNames(names);
    lua_newtable(L);
    int32_t index = 0;
    for (const String& name : names) {
        lua_pushstring(L, name.c_str());
        lua_rawseti(L, 1, ++index);
    }
    return 1;
}

// SceneGetAgents(scene) -> {agent, ...}: the made agents of the records in record order; empty
// without scene.
int SceneGetAgents(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    lua_settop(L, 0);
    lua_newtable(L);
    if (!scene)
        return 1;
    int32_t index = 0;
    for (Scene::AgentInfo* info = scene->GetAgentList().GetFirst(); info; info = Scene::AgentList::GetNext(info)) {
        if (!info->mpAgent)
            continue;
        LuaPushAgent(L, info->mpAgent.Get());
        lua_rawseti(L, 1, ++index);
    }
    return 1;
}

// SceneAddOnCameraChangeCallback(scene, function name): the name joins the scene's list (called
// with the new camera's agent name; an empty name never is).
int SceneAddOnCameraChangeCallback(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    const String name = LuaStringArg(L, 2);
    lua_settop(L, 0);
    if (scene)
        scene->GetCameraChangeCallbacks().push_back(name);
    return 0;
}

} // namespace

// The group binds from its head: registered in reverse, the rows bind in table order.
namespace scene_rows {

constexpr ScriptBindingRow kRows[] = {
    {"SceneAddOnCameraChangeCallback", &SceneAddOnCameraChangeCallback},
    {"SceneGetAgents", &SceneGetAgents},
    {"SceneGetAgentNames", &SceneGetAgentNames},
    {"SceneRestoreAllAgents", &SceneRestoreAllAgents},
    {"SceneGetActiveSceneNames", &SceneGetActiveSceneNames},
    {"SceneGetBottomScene", &SceneGetBottomScene},
    {"SceneIsActive", &SceneIsActive},
    {"SceneFind", &SceneFind},
    {"SceneGetSceneAgent", &SceneGetSceneAgent},
    {"SceneGetCamera", &SceneGetCamera},
    {"SceneIsHidden", &SceneIsHidden},
    {"SceneHide", &SceneHide},
    {"SceneCaptureAgentInfo", &SceneCaptureAgentInfo},
    {"ScenePrepareToRender", &ScenePrepareToRender},
    {"SceneRemoveAll", &SceneRemoveAll},
    {"SceneRemove", &SceneRemove},
    {"SceneAdd", &SceneAdd},
    {"SceneOpen", &SceneOpen},
};

} // namespace scene_rows

void RegisterSceneFunctions() { RegisterScriptBindingTable<scene_rows::kRows>(eScriptGroupScenes); }

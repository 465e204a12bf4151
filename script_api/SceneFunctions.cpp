// Binding group "scenes": asking for scenes to open and reading a scene's camera (the rows built so
// far: SceneOpen, SceneGetCamera). Opens take effect in the frame's scene step, not in the call.
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

#include <cstring>

namespace {

ScriptFunctionNode sSceneOpen;
ScriptFunctionNode sSceneGetCamera;

// The script line run once the scene is open: with the name alone, the scene name without its
// extension called with no arguments; with a function name, that name, called with the third
// argument as one string when it is text, else with no arguments unless the name has its own "(";
// with a second argument that is not text, nothing.
String MakeCallString(lua_State* L, int32_t count, const String& sceneName) {
    if (count < 2) {
        String call = sceneName;
        call.RemoveExtension();
        call += "()";
        return call;
    }
    if (!LuaIsString(L, 2))
        return String();
    String call(lua_tostring(L, 2));
    if (count >= 3 && LuaIsString(L, 3)) {
        call += "(\"";
        call += lua_tostring(L, 3);
        call += "\")";
    } else if (!std::strchr(call.c_str(), '(')) {
        call += "()";
    }
    return call;
}

// SceneOpen(scene name[, function name[, argument]]): tells "EngineOnScenePreOpen" of the request
// still pending, then makes this one the pending open (a later call of the same frame replaces it).
int SceneOpen(lua_State* L) {
    const int32_t count = lua_gettop(L);
    String name(LuaIsString(L, 1) ? lua_tostring(L, 1) : "");
    name.SetExtension("scene");
    const String call = MakeCallString(L, count, name);
    lua_settop(L, 0);
    Scene::NotifyPreOpen();
    Scene::RequestOpen(name, call);
    return 0;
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

} // namespace

void RegisterSceneFunctions() {
    RegisterScriptFunction(sSceneOpen, eScriptGroupScenes, &SceneOpen, "SceneOpen");
    RegisterScriptFunction(sSceneGetCamera, eScriptGroupScenes, &SceneGetCamera, "SceneGetCamera");
}

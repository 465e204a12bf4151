// Binding group "scenes", the rows over scene files and agent records: writing a new scene file,
// references, adding, placing and deleting records, the scene agent's walk boxes and render
// priority, the records' stored sets, and the selectable agents of a scene. A record added to an
// open scene gets its agent only when the scene is next opened.
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "core/Vector3.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"
#include "walk/WalkBoxes.h"

namespace {

const Symbol kWalkBoxesKey("Walk Boxes");
const Symbol kRenderPriorityKey("Scene Render Priority");

// The number argument, 0 when absent or not a number.
float OptionalNumberArg(lua_State* L, int32_t index, int32_t count) {
    return index <= count ? float(lua_tonumber(L, index)) : 0.0f;
}

// The record named by the argument: a name, or an agent's script object (its name).
Scene::AgentInfo* RecordArg(lua_State* L, Scene* scene, int32_t index) {
    if (!scene)
        return nullptr;
    if (LuaIsString(L, index))
        return scene->FindAgent(Symbol(LuaStringArg(L, index).c_str()));
    Agent* agent = LuaScriptObjectToAgent(L, index);
    return agent ? scene->FindAgent(agent->mNameSymbol) : nullptr;
}

// The scene agent's own set; null without a made scene agent.
PropertySet* SceneAgentProps(Scene* scene) {
    Agent* agent = scene ? scene->GetSceneAgent() : nullptr;
    return agent ? agent->GetProps() : nullptr;
}

// The file is written only into a directory the search list knows: a folder part that names none
// writes nothing (rather than falling back to home).
bool WritableScenePath(const String& path) {
    if (path.GetFileName().empty())
        return false;
    const String folder = path.GetPath();
    if (folder.empty())
        return true;
    FileSysBase* fileSystem = FileSysBase::Get();
    return fileSystem && fileSystem->FindDirectoryForPath(folder);
}

// SceneCreate(path[, property set[, hidden]]) -> whether a new scene file was written: one record,
// the scene agent (named like the file), whose stored set has the property set as parent.
int SceneCreate(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String path = LuaStringArg(L, 1, count);
    Handle<PropertySet> set =
        count >= 2 ? LuaGetPropertySetArg(L, 2) : Handle<PropertySet>(String("module_scene.prop"));
    const bool hidden = count >= 3 && lua_toboolean(L, 3);
    lua_settop(L, 0);
    if (!set.Get()) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "SceneCreate: \"%s\": no property set",
                      path.c_str());
        lua_pushboolean(L, false);
        return 1;
    }
    MetaStream stream;
    if (!WritableScenePath(path) || !stream.Open(path, MetaStream::eModeWrite)) {
        lua_pushboolean(L, false);
        return 1;
    }
    Scene scene;
    scene.mName = path.GetFileName();
    Scene::AgentInfo* info = scene.AddAgentInfo(scene.mName, set, Vector3(), Quaternion(), false);
    if (hidden) {
        scene.mbHidden = true;
        info->mAgentSceneProps.SetKeyValue(Agent::kStartVisibilityKey, false);
    }
    PerformMetaOperation(&scene, GetSceneDescription(), nullptr, eMetaOpSerialize, &stream);
    const bool written = !stream.HasError() && stream.Close() == 1;
    if (written)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "SceneCreate: wrote \"%s\"", path.c_str());
    else
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "SceneCreate: \"%s\" was not written",
                      path.c_str());
    lua_pushboolean(L, written);
    return 1;
}

// SceneAddReference(scene, referenced scene): the scene takes over the referenced scene's records it
// lacks, making their agents.
int SceneAddReference(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    Handle<Scene> referenced = LuaGetResourceHandleArg<Scene>(L, 2);
    lua_settop(L, 0);
    if (scene && referenced.Get())
        scene->AddReferencedScene(referenced);
    return 0;
}

// SceneAddAgent(scene, agent name, property set): a record only, at the origin.
int SceneAddAgent(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    const String name = LuaStringArg(L, 2);
    Handle<PropertySet> set = LuaGetPropertySetArg(L, 3);
    lua_settop(L, 0);
    if (!scene || !set.Get())
        return 0;
    if (name.empty()) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "SceneAddAgent: no agent name");
        return 0;
    }
    scene->AddAgentInfo(name, set, Vector3(), Quaternion(), false);
    return 0;
}

// SceneSetAgentStartPosition(scene, agent name, x, y, z): the record's start position.
int SceneSetAgentStartPosition(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Scene* scene = LuaGetSceneArg(L, 1);
    Scene::AgentInfo* info = scene ? scene->FindAgent(Symbol(LuaStringArg(L, 2, count).c_str())) : nullptr;
    const Vector3 position{OptionalNumberArg(L, 3, count), OptionalNumberArg(L, 4, count),
                           OptionalNumberArg(L, 5, count)};
    lua_settop(L, 0);
    if (info)
        info->mAgentSceneProps.SetKeyValue(Agent::kStartPositionKey, position);
    return 0;
}

// SceneSetAgentStartQuaternion(scene, agent name, x, y, z, w): the record's start rotation, taken
// as given (missing parts 0).
int SceneSetAgentStartQuaternion(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Scene* scene = LuaGetSceneArg(L, 1);
    Scene::AgentInfo* info = scene ? scene->FindAgent(Symbol(LuaStringArg(L, 2, count).c_str())) : nullptr;
    const Quaternion rotation{OptionalNumberArg(L, 3, count), OptionalNumberArg(L, 4, count),
                              OptionalNumberArg(L, 5, count), OptionalNumberArg(L, 6, count)};
    lua_settop(L, 0);
    if (info)
        info->mAgentSceneProps.SetKeyValue(Agent::kStartRotationKey, rotation);
    return 0;
}

// SceneDeleteAgent(scene, agent name): the record goes, and its agent with it when made.
int SceneDeleteAgent(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    const String name = LuaStringArg(L, 2);
    lua_settop(L, 0);
    if (scene)
        scene->DeleteAgentInfo(Symbol(name.c_str()));
    return 0;
}

// SceneSetWalkBoxes(scene, walk boxes): the scene agent's "Walk Boxes".
int SceneSetWalkBoxes(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    Handle<WalkBoxes> walkBoxes = LuaGetResourceHandleArg<WalkBoxes>(L, 2);
    lua_settop(L, 0);
    PropertySet* props = walkBoxes.Get() ? SceneAgentProps(scene) : nullptr;
    if (props)
        props->SetKeyValue(kWalkBoxesKey, walkBoxes);
    return 0;
}

// SceneGetReferencedScene(scene[, index]) -> the referenced scene's object; nil out of range,
// nothing when it does not load.
int SceneGetReferencedScene(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Scene* scene = LuaGetSceneArg(L, 1);
    const int32_t index = count >= 2 ? LuaToInt(L, 2) : 0;
    lua_settop(L, 0);
    if (!scene || index < 0 || index >= scene->GetReferencedScenes().GetSize()) {
        lua_pushnil(L);
        return 1;
    }
    Handle<Scene> referenced = scene->GetReferencedScenes()[index];
    if (!referenced.Get())
        return 0;
    return LuaPushSceneHandle(L, referenced) ? 1 : 0;
}

// SceneGetAgentSceneProps(scene, agent) -> the record's stored set; nil without record.
int SceneGetAgentSceneProps(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    Scene::AgentInfo* info = RecordArg(L, scene, 2);
    lua_settop(L, 0);
    if (!info || !LuaPushPropertySet(L, info->GetSceneSetHandle()))
        lua_pushnil(L);
    return 1;
}

// SceneGetAgentScenePropNames(scene, agent) -> the names of the stored set's parents, as separate
// results; nil without record.
int SceneGetAgentScenePropNames(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    Scene::AgentInfo* info = RecordArg(L, scene, 2);
    lua_settop(L, 0);
    if (!info) {
        lua_pushnil(L);
        return 1;
    }
    Set<Handle<PropertySet>> parents;
    info->mAgentSceneProps.GetParents(parents, false);
    int32_t pushed = 0;
    for (const Handle<PropertySet>& parent : parents) {
        if (!lua_checkstack(L, 1))
            break;
        lua_pushstring(L, parent.GetObjectName().c_str());
        ++pushed;
    }
    return pushed;
}

// SceneSetRenderPriority(scene, priority): the scene agent's "Scene Render Priority" (truncated);
// the key's callback re-places an open scene.
int SceneSetRenderPriority(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    const int32_t priority = LuaToInt(L, 2);
    lua_settop(L, 0);
    if (PropertySet* props = SceneAgentProps(scene))
        props->SetKeyValue(kRenderPriorityKey, priority);
    return 0;
}

// The game-selectable agents of the scene in the order of the selectables' list; with a camera,
// only shown agents whose box the camera sees.
void PushSelectableAgents(lua_State* L, Scene* scene, Camera* camera) {
    lua_newtable(L);
    const int32_t table = lua_gettop(L);
    int32_t index = 0;
    for (Selectable* s = Selectable::GetList().GetFirst(); s; s = Selectable::List::GetNext(s)) {
        Agent* agent = s->GetAgent();
        if (!agent || !s->IsGameSelectable() || agent->GetScene() != scene)
            continue;
        if (camera) {
            Node* node = agent->GetNode();
            if (agent->IsHidden() || !node ||
                !camera->IsBoxVisible(s->GetBoundingBox(), node->GetGlobalTransform(), Vector3::One))
                continue;
        }
        LuaPushAgent(L, agent);
        lua_rawseti(L, table, ++index);
    }
}

// SceneGetSelectableAgents(scene) -> {agent, ...}; empty without scene.
int SceneGetSelectableAgents(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    lua_settop(L, 0);
    if (scene)
        PushSelectableAgents(L, scene, nullptr);
    else
        lua_newtable(L);
    return 1;
}

// SceneGetSelectableAgentsInCamera(scene, camera agent) -> {agent, ...}; empty without scene or
// camera.
int SceneGetSelectableAgentsInCamera(lua_State* L) {
    Scene* scene = LuaGetSceneArg(L, 1);
    Agent* cameraAgent = LuaGetAgentArg(L, 2);
    lua_settop(L, 0);
    Node* node = cameraAgent ? cameraAgent->GetNode() : nullptr;
    Camera* camera = node ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
    if (scene && camera)
        PushSelectableAgents(L, scene, camera);
    else
        lua_newtable(L);
    return 1;
}

} // namespace

namespace scene_records_rows {

constexpr ScriptBindingRow kRows[] = {
    {"SceneGetSelectableAgentsInCamera", &SceneGetSelectableAgentsInCamera},
    {"SceneGetSelectableAgents", &SceneGetSelectableAgents},
    {"SceneSetRenderPriority", &SceneSetRenderPriority},
    {"SceneGetAgentScenePropNames", &SceneGetAgentScenePropNames},
    {"SceneGetAgentSceneProps", &SceneGetAgentSceneProps},
    {"SceneGetReferencedScene", &SceneGetReferencedScene},
    {"SceneSetWalkBoxes", &SceneSetWalkBoxes},
    {"SceneDeleteAgent", &SceneDeleteAgent},
    {"SceneSetAgentStartQuaternion", &SceneSetAgentStartQuaternion},
    {"SceneSetAgentStartPosition", &SceneSetAgentStartPosition},
    {"SceneAddAgent", &SceneAddAgent},
    {"SceneAddReference", &SceneAddReference},
    {"SceneCreate", &SceneCreate},
};

} // namespace scene_records_rows

void RegisterSceneRecordFunctions() { RegisterScriptBindingTable<scene_records_rows::kRows>(eScriptGroupScenes); }

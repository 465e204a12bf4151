// Binding group "cameras": the view camera of a scene and its stack, the field of view, the mapping
// between world points and logical screen positions, and the navigation camera's settings. The
// camera of an agent is the Camera object data of its node, its navigation camera the NavCam object
// data; neither is made here. The settings are keys of the agent's set, which the NavCam watches, so
// a setting made before the module exists takes effect when it is made.
#include "animation/AnimOrChore.h"
#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "engine/Application.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/NavCam.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <cstring>

namespace camera_rows {

const Symbol kModeKey("NavCam - Mode");
const Symbol kHomeKey("NavCam - Home Position");
const Symbol kTargetAgentKey("NavCam - Target Agent");
const Symbol kTargetOffsetKey("NavCam - Target Offset");
const Symbol kAnimationKey("NavCam - Animation");
const Symbol kResetOnActivateKey("NavCam - Reset on Activate");

Camera* CameraOf(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
}

NavCam* NavCamOf(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<NavCam>(Symbol(), false) : nullptr;
}

void ReportNoCamera(const char* function, Agent* agent) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: agent \"%s\" has no camera", function,
                  agent->GetName().c_str());
}

// The camera of argument 1's agent; a "ScriptError" line when the agent has none. Null for both.
Camera* ReportedCameraArg(lua_State* L, const char* function) {
    Agent* agent = LuaGetAgentArg(L, 1);
    if (!agent)
        return nullptr;
    Camera* camera = CameraOf(agent);
    if (!camera)
        ReportNoCamera(function, agent);
    return camera;
}

// Writes a "NavCam - " key on the agent's set (loaded on demand), creating it when missing.
template <class T>
void WriteNavKey(Agent* agent, const Symbol& key, const T& value) {
    if (PropertySet* props = agent ? agent->GetProps() : nullptr)
        props->SetKeyValue(key, value);
}

float NumberArg(lua_State* L, int32_t index) { return float(lua_tonumber(L, index)); }

// CameraActivate(camera): the only camera of its scene's base layer; the next frame is not drawn.
int CameraActivate(lua_State* L) {
    Camera* camera = ReportedCameraArg(L, "CameraActivate");
    lua_settop(L, 0);
    if (!camera)
        return 0;
    if (Scene* scene = camera->GetScene())
        scene->ActivateCamera(camera);
    // A new view would otherwise show one frame drawn before it settled.
    Application::RaiseRenderDelay(1);
    return 0;
}

// CameraGetScreenPosFromWorldPos(camera, point) -> {x, y, depth}; nil without a camera.
int CameraGetScreenPosFromWorldPos(lua_State* L) {
    Camera* camera = ReportedCameraArg(L, "CameraGetScreenPosFromWorldPos");
    Vector3 point;
    LuaGetVector3Arg(L, 2, point);
    lua_settop(L, 0);
    if (!camera) {
        lua_pushnil(L);
        return 1;
    }
    LuaPushVector3(L, camera->WorldToScreen(point));
    return 1;
}

int CameraPush(lua_State* L) {
    Camera* camera = ReportedCameraArg(L, "CameraPush");
    lua_settop(L, 0);
    if (Scene* scene = camera ? camera->GetScene() : nullptr)
        scene->PushCamera(camera);
    return 0;
}

int CameraPop(lua_State* L) {
    Camera* camera = ReportedCameraArg(L, "CameraPop");
    lua_settop(L, 0);
    if (Scene* scene = camera ? camera->GetScene() : nullptr)
        scene->PopCamera(camera);
    return 0;
}

// CameraSettle(camera[, settle]): the flag counts only with exactly two arguments.
int CameraSettle(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = LuaGetAgentArg(L, 1);
    const bool settle = count == 2 ? lua_toboolean(L, 2) != 0 : true;
    lua_settop(L, 0);
    if (NavCam* navCam = NavCamOf(agent))
        navCam->Settle(settle);
    return 0;
}

// CameraGetFOV(camera) -> degrees; 0 without a camera.
int CameraGetFOV(lua_State* L) {
    Camera* camera = ReportedCameraArg(L, "CameraGetFOV");
    return LuaReturnNumber(L, camera ? camera->GetHFOV() : 0.0f);
}

int CameraSetFOV(lua_State* L) {
    Camera* camera = ReportedCameraArg(L, "CameraSetFOV");
    const float degrees = NumberArg(L, 2);
    lua_settop(L, 0);
    if (camera)
        camera->SetFieldOfView(degrees);
    return 0;
}

int CameraSetNavTarget(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Agent* target = LuaGetAgentArg(L, 2);
    lua_settop(L, 0);
    if (agent && target)
        WriteNavKey(agent, kTargetAgentKey, target->GetName());
    return 0;
}

// The two rows that take x, y, z as three numbers.
int WriteVectorKey(lua_State* L, const Symbol& key) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const Vector3 value{NumberArg(L, 2), NumberArg(L, 3), NumberArg(L, 4)};
    lua_settop(L, 0);
    if (agent)
        WriteNavKey(agent, key, value);
    return 0;
}

int CameraSetNavTargetOffset(lua_State* L) { return WriteVectorKey(L, kTargetOffsetKey); }
int CameraSetNavHome(lua_State* L) { return WriteVectorKey(L, kHomeKey); }

// The modes scripts may choose, by their exact names; the scene-position and conversation modes
// are set by the scene alone.
constexpr struct {
    const char* mpName;
    int32_t mValue;
} kScriptModes[] = {
    {"eNone", NavCam::EnumMode::eNone},
    {"eLookAt", NavCam::EnumMode::eLookAt},
    {"eOrbit", NavCam::EnumMode::eOrbit},
    {"eAnimation_Track", NavCam::EnumMode::eAnimation_Track},
    {"eAnimation_Time", NavCam::EnumMode::eAnimation_Time},
    {"eAnimation_Pos_ProceduralLookAt", NavCam::EnumMode::eAnimation_Pos_ProceduralLookAt},
};

int CameraSetNavMode(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const String name = LuaStringArg(L, 2);
    lua_settop(L, 0);
    if (!agent)
        return 0;
    for (const auto& mode : kScriptModes) {
        if (name.length() == std::strlen(mode.mpName) && std::memcmp(name.c_str(), mode.mpName, name.length()) == 0) {
            NavCam::EnumMode value;
            value.mVal = mode.mValue;
            WriteNavKey(agent, kModeKey, value);
            break;
        }
    }
    return 0;
}

int CameraSetNavResetOnActivate(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const bool reset = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (agent)
        WriteNavKey(agent, kResetOnActivateKey, reset);
    return 0;
}

// CameraSetNavChore(camera, chore): the handle as read, whether or not the chore loads.
int CameraSetNavChore(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const Handle<Chore> chore = lua_gettop(L) >= 2 ? LuaGetResourceHandleArg<Chore>(L, 2) : Handle<Chore>();
    lua_settop(L, 0);
    if (!agent)
        return 0;
    AnimOrChore pair;
    pair.SetChore(chore);
    WriteNavKey(agent, kAnimationKey, pair);
    return 0;
}

// CameraGetSettled(camera) -> true unless its NavCam is moving.
int CameraGetSettled(lua_State* L) {
    NavCam* navCam = NavCamOf(LuaGetAgentArg(L, 1));
    return LuaReturnBoolean(L, !navCam || !navCam->IsMoving());
}

// CameraGetLogicalScreenPos(camera, point) -> {x, y, depth}; (0, 0, 0) without a camera.
int CameraGetLogicalScreenPos(lua_State* L) {
    Camera* camera = CameraOf(LuaGetAgentArg(L, 1));
    Vector3 point;
    if (camera)
        LuaGetVector3Arg(L, 2, point);
    lua_settop(L, 0);
    LuaPushVector3(L, camera ? camera->WorldToScreen(point) : Vector3());
    return 1;
}

// CameraGetWorldPosFromLogicalScreenPos(camera, {x, y}, depth): the depth is raised to the near
// clip (a NaN depth reads as the near clip); (0, 0, 0) without a camera.
int CameraGetWorldPosFromLogicalScreenPos(lua_State* L) {
    Camera* camera = CameraOf(LuaGetAgentArg(L, 1));
    Vector2 screen;
    LuaGetVector2Arg(L, 2, screen);
    float depth = NumberArg(L, 3);
    lua_settop(L, 0);
    if (!camera) {
        LuaPushVector3(L, Vector3());
        return 1;
    }
    if (!(depth >= camera->GetNearClip()))
        depth = camera->GetNearClip();
    LuaPushVector3(L, camera->ScreenToWorld(screen, depth));
    return 1;
}

constexpr ScriptBindingRow kRows[] = {
    {"CameraActivate", &CameraActivate},
    {"CameraGetScreenPosFromWorldPos", &CameraGetScreenPosFromWorldPos},
    {"CameraPush", &CameraPush},
    {"CameraPop", &CameraPop},
    {"CameraSettle", &CameraSettle},
    {"CameraGetFOV", &CameraGetFOV},
    {"CameraSetFOV", &CameraSetFOV},
    {"CameraSetNavTarget", &CameraSetNavTarget},
    {"CameraSetNavTargetOffset", &CameraSetNavTargetOffset},
    {"CameraSetNavHome", &CameraSetNavHome},
    {"CameraSetNavMode", &CameraSetNavMode},
    {"CameraSetNavResetOnActivate", &CameraSetNavResetOnActivate},
    {"CameraSetNavChore", &CameraSetNavChore},
    {"CameraGetSettled", &CameraGetSettled},
    {"CameraGetLogicalScreenPos", &CameraGetLogicalScreenPos},
    {"CameraGetWorldPosFromLogicalScreenPos", &CameraGetWorldPosFromLogicalScreenPos},
};

} // namespace camera_rows

void RegisterCameraFunctions() { RegisterScriptBindingTable<camera_rows::kRows>(eScriptGroupCameras); }

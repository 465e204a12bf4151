// Binding group "walk boxes": where the cursor's ray meets the floor, moving a position onto it,
// opening and closing triangles (one by one, all, or round an agent's selectable box), whether a
// position stands on an open triangle, and moving a vertex. The edits change the loaded resource,
// so every later path search over it sees them until it is unloaded. Only the click position writes
// a "ScriptError" line; every other failure does nothing and answers its neutral value.
#include "core/BoundingBox.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/Transform.h"
#include "core/Vector3.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"
#include "walk/WalkBoxes.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace walk_box_bindings {
namespace {

constexpr float kNoHeightLimit = -1.0f;

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

int32_t Saturated(int64_t value) {
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : int32_t(value));
}

// The loaded walk boxes of argument 1; null when absent or not loadable.
WalkBoxes* WalkBoxesArg(lua_State* L, int32_t index, Handle<WalkBoxes>& handle) {
    handle = LuaGetResourceHandleArg<WalkBoxes>(L, index);
    return handle.Get();
}

int ReportNoClickPos(lua_State* L, const char* why) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "WalkBoxesGetClickPos: %s", why);
    lua_pushnil(L);
    return 1;
}

// WalkBoxesGetClickPos([walkBoxes] | (any, scene)) -> the point of the walk boxes under cursor 0
// (from the view camera); nil and a "ScriptError" line without walk boxes with triangles, scene or
// camera.
int WalkBoxesGetClickPos(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Scene* scene = count == 2 ? LuaGetSceneArg(L, 2) : Scene::GetFirstVisibleScene();
    Handle<WalkBoxes> handle;
    if (count == 1)
        handle = LuaGetResourceHandleArg<WalkBoxes>(L, 1);
    else if (scene)
        handle = scene->mhWalkBoxes;
    lua_settop(L, 0);
    WalkBoxes* boxes = handle.Get();
    if (!boxes || boxes->GetNumTris() == 0)
        return ReportNoClickPos(L, "no walk boxes with triangles");
    Camera* camera = scene ? scene->GetCamera() : nullptr;
    Agent* eye = camera ? camera->GetAgent() : nullptr;
    if (!eye || !eye->GetNode())
        return ReportNoClickPos(L, scene ? "the scene has no view camera" : "no scene");
    int64_t x = 0;
    int64_t y = 0;
    Cursor::GetDevicePosByIndex(0, x, y);
    const Vector3 origin = eye->GetNode()->GetGlobalTransform().mTrans;
    const Vector3 direction = camera->GetScreenRayDirection(Saturated(x), Saturated(y));
    Vector3 point = origin;
    boxes->RayCast(origin, direction, &point, 0, 0.0f, kNoHeightLimit);
    return LuaPushVector3(L, point);
}

// WalkBoxesPosOnWalkBoxes(position, radius [, walkBoxes [, height]]) -> the position moved onto the
// walk boxes (the first visible scene's with two arguments); (0, 0, 0) without walk boxes.
int WalkBoxesPosOnWalkBoxes(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Vector3 position;
    const bool hasPosition = count >= 1 && LuaGetVector3Arg(L, 1, position);
    const float radius = count >= 2 ? float(lua_tonumber(L, 2)) : 0.0f;
    Handle<WalkBoxes> handle;
    if (count >= 3) {
        handle = LuaGetResourceHandleArg<WalkBoxes>(L, 3);
    } else if (count == 2) {
        if (Scene* scene = Scene::GetFirstVisibleScene())
            handle = scene->mhWalkBoxes;
    }
    const float height = count >= 4 ? float(lua_tonumber(L, 4)) : kNoHeightLimit;
    lua_settop(L, 0);
    const WalkBoxes* boxes = handle.Get();
    if (!boxes || !hasPosition)
        return LuaPushVector3(L, Vector3());
    // No triangle fits: the best point stays the position itself.
    Vector3 snapped = position;
    boxes->PosOnWalkBoxes(position, &snapped, 0, radius, height);
    return LuaPushVector3(L, snapped);
}

// WalkBoxesEnableAll(walkBoxes): every triangle's disable bit cleared.
int WalkBoxesEnableAll(lua_State* L) {
    Handle<WalkBoxes> handle;
    WalkBoxes* boxes = WalkBoxesArg(L, 1, handle);
    lua_settop(L, 0);
    if (boxes)
        boxes->EnableAll();
    return 0;
}

// WalkBoxesDisableTri(walkBoxes, index [, disable = true]). An index that is not a finite number
// names no triangle (it would otherwise truncate to 0).
int WalkBoxesDisableTri(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Handle<WalkBoxes> handle;
    WalkBoxes* boxes = WalkBoxesArg(L, 1, handle);
    const bool finite = std::isfinite(lua_tonumber(L, 2));
    const int32_t tri = LuaToInt(L, 2);
    const bool disable = count >= 3 ? lua_toboolean(L, 3) != 0 : true;
    lua_settop(L, 0);
    if (boxes && finite && boxes->IsTri(tri))
        boxes->SetTriEnabled(tri, !disable);
    return 0;
}

// The agent's selectable box in its own space and its world frame; false without agent, node or
// selectable.
bool AgentArea(Agent* agent, BoundingBox& box, Transform& frame) {
    Node* node = agent ? agent->GetNode() : nullptr;
    const Selectable* selectable = node ? Selectable::FindForAgent(agent) : nullptr;
    if (!selectable)
        return false;
    box = selectable->GetBoundingBox();
    frame = node->GetGlobalTransform();
    return true;
}

// WalkBoxesDisableAreaAroundAgent(walkBoxes, agent [, margin]): the margin is a number for all three
// axes or a vector; a margin that is not finite closes nothing.
int WalkBoxesDisableAreaAroundAgent(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Handle<WalkBoxes> handle;
    WalkBoxes* boxes = WalkBoxesArg(L, 1, handle);
    Agent* agent = LuaGetAgentArg(L, 2);
    Vector3 margin;
    if (count >= 3) {
        if (lua_type(L, 3) == LUA_TNUMBER) {
            const float p = float(lua_tonumber(L, 3));
            margin = Vector3{p, p, p};
        } else if (!LuaGetVector3Arg(L, 3, margin)) {
            margin = Vector3();
        }
    }
    lua_settop(L, 0);
    BoundingBox box;
    Transform frame;
    if (!boxes || !IsFinite(margin) || !AgentArea(agent, box, frame))
        return 0;
    box.mMin = box.mMin - margin;
    box.mMax = box.mMax + margin;
    boxes->SetAreaEnabled(box, frame, false);
    return 0;
}

// WalkBoxesEnableAreaAroundAgent(walkBoxes, agent): the triangles the agent's box touches, opened.
int WalkBoxesEnableAreaAroundAgent(lua_State* L) {
    Handle<WalkBoxes> handle;
    WalkBoxes* boxes = WalkBoxesArg(L, 1, handle);
    Agent* agent = LuaGetAgentArg(L, 2);
    lua_settop(L, 0);
    BoundingBox box;
    Transform frame;
    if (boxes && AgentArea(agent, box, frame))
        boxes->SetAreaEnabled(box, frame, true);
    return 0;
}

// WalkBoxesValidatePosition(walkBoxes, position) -> the triangle under the position is open.
int WalkBoxesValidatePosition(lua_State* L) {
    Handle<WalkBoxes> handle;
    WalkBoxes* boxes = WalkBoxesArg(L, 1, handle);
    Vector3 position;
    const bool hasPosition = LuaGetVector3Arg(L, 2, position);
    return LuaReturnBoolean(L, boxes && hasPosition && boxes->IsPositionValid(position));
}

// WalkBoxesSetVertexPos(walkBoxes, index, position): nothing else is recomputed.
int WalkBoxesSetVertexPos(lua_State* L) {
    Handle<WalkBoxes> handle;
    WalkBoxes* boxes = WalkBoxesArg(L, 1, handle);
    const int32_t vert = LuaToInt(L, 2);
    Vector3 position;
    const bool hasPosition = LuaGetVector3Arg(L, 3, position);
    lua_settop(L, 0);
    if (boxes && hasPosition)
        boxes->SetVertexPos(vert, position);
    return 0;
}

const ScriptBindingRow kRows[] = {
    {"WalkBoxesGetClickPos", &WalkBoxesGetClickPos},
    {"WalkBoxesPosOnWalkBoxes", &WalkBoxesPosOnWalkBoxes},
    {"WalkBoxesEnableAll", &WalkBoxesEnableAll},
    {"WalkBoxesDisableTri", &WalkBoxesDisableTri},
    {"WalkBoxesDisableAreaAroundAgent", &WalkBoxesDisableAreaAroundAgent},
    {"WalkBoxesEnableAreaAroundAgent", &WalkBoxesEnableAreaAroundAgent},
    {"WalkBoxesValidatePosition", &WalkBoxesValidatePosition},
    {"WalkBoxesSetVertexPos", &WalkBoxesSetVertexPos},
};

} // namespace
} // namespace walk_box_bindings

void RegisterWalkBoxFunctions() { RegisterScriptBindingTable<walk_box_bindings::kRows>(eScriptGroupWalkBoxes); }

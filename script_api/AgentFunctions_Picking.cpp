// Binding group "agents", the picking rows: the agent under a screen point or cursor 0, whether an
// agent is on screen, occluded, overlapping or containing another, and the mapping between an
// agent's world position and the screen, moving the agent to a screen or cursor position where
// asked. An agent's selection box is its Selectable (object data of its node under the empty name);
// its camera is its scene's view camera. A world position that is not finite is never written to a
// node (one "ScriptError" line, nothing changed).
#include "core/BoundingBox.h"
#include "core/ConsoleGuards.h"
#include "core/FloatToInt.h"
#include "core/Geometry.h"
#include "core/Quaternion.h"
#include "core/Rect.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/RenderDeviceInterface.h"
#include "engine/RenderServices.h"
#include "meta/PropertySet.h"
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

#include <cmath>
#include <cstdint>

namespace agent_picking_rows {

// Occlusion corners sit this far inside the box, so a box face flush with another's is not hidden.
constexpr float kCornerInset = 0.001f;
// A depth argument below this keeps the agent's own depth.
constexpr float kLeastDepth = 0.001f;

const Symbol kGameSelectableKey("Game Selectable");

Node* NodeOf(Agent* agent) { return agent ? agent->GetNode() : nullptr; }

Selectable* SelectableOf(Agent* agent) {
    Node* node = NodeOf(agent);
    return node ? node->GetObjData<Selectable>(Symbol(), false) : nullptr;
}

Camera* CameraDataOf(Agent* agent) {
    Node* node = NodeOf(agent);
    return node ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
}

// The agent's view camera, only for an agent with a node.
Camera* ViewCameraOf(Agent* agent) { return NodeOf(agent) ? agent->GetCamera() : nullptr; }

const Transform& World(Agent* agent) { return agent->GetNode()->GetGlobalTransform(); }

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vector3 BoxCenter(const BoundingBox& box) { return (box.mMin + box.mMax) * 0.5f; }

Vector3 Place(const Transform& frame, const Vector3& local) {
    return frame.mTrans + Vector3::Rotate(local, frame.mRot);
}

// Corner i of the box: bit 0 picks min.x, bit 1 min.y, bit 2 min.z (max otherwise), each moved
// `inset` toward the inside.
Vector3 Corner(const BoundingBox& box, int32_t i, float inset) {
    return {(i & 1) ? box.mMin.x + inset : box.mMax.x - inset, (i & 2) ? box.mMin.y + inset : box.mMax.y - inset,
            (i & 4) ? box.mMin.z + inset : box.mMax.z - inset};
}

// The agent's local position becomes the world point in its parent's frame.
void SetWorldPosition(Agent* agent, const Vector3& world, const char* function) {
    if (!IsFinite(world)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError,
                      "%s: the position is not finite: nothing changed", function);
        return;
    }
    Node* node = agent->GetNode();
    Node* parent = node->GetParent();
    Vector3 local = world;
    if (parent) {
        const Transform& frame = parent->GetGlobalTransform();
        local = Vector3::Rotate(world - frame.mTrans, Conjugate(frame.mRot));
    }
    if (!IsFinite(local)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError,
                      "%s: the position is not finite in the parent's frame: nothing changed", function);
        return;
    }
    node->mLocalXform.mTrans = local;
    node->Invalidate();
}

// The rectangle screen pixels are measured in: the letterbox viewport while one is forced, else
// the game window's rectangle (zero without a window).
bool ViewportActive() { return RenderServices::Get().GetRenderDevice().IsLetterboxing(); }

Rect ScreenRect() {
    if (ViewportActive())
        return RenderServices::Get().GetRenderDevice().GetViewportRect();
    Rect rect;
    if (GameWindow* window = GameEngine::GetGameWindow())
        window->GetRect(rect);
    return rect;
}

int32_t ClampToInt32(int64_t v) { return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : int32_t(v)); }

Agent* AgentOfSelectable(Selectable* selectable) { return selectable ? selectable->GetAgent() : nullptr; }

// The optional selectable-only flag (default true) and scene of the two screen-position picks.
struct PickOptions {
    bool mbSelectableOnly = true;
    Scene* mpScene = nullptr;
    // A scene was named that is not there: nothing can be picked in it.
    bool mbNoSuchScene = false;
};

PickOptions ReadPickOptions(lua_State* L, int32_t count) {
    PickOptions options;
    if (count >= 2)
        options.mbSelectableOnly = lua_toboolean(L, 2) != 0;
    if (count >= 3 && !lua_isnil(L, 3)) {
        options.mpScene = LuaGetSceneArg(L, 3);
        options.mbNoSuchScene = options.mpScene == nullptr;
    }
    return options;
}

int AgentAtCursorPos(lua_State* L) {
    lua_settop(L, 0);
    LuaPushAgent(L, GameWindow::GetAgentAtCursor(0, true));
    return 1;
}

int AgentIsUnderCursor(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Selectable* selectable = SelectableOf(agent);
    if (!selectable || !Cursor::GetCursor(0))
        return LuaReturnBoolean(L, false);
    int64_t x = 0, y = 0;
    Cursor::GetCursor(0)->GetDevicePos(x, y);
    // The hit test takes absolute pixels; the cursor reads back relative to the viewport.
    if (ViewportActive()) {
        const Rect rect = ScreenRect();
        x += rect.left;
        y += rect.top;
    }
    return LuaReturnBoolean(L, Selectable::IsUnderPixel(selectable, ClampToInt32(x), ClampToInt32(y)));
}

// AgentAtScreenPos({x, y}[, selectable only[, scene]]): the point is a fraction of the screen.
int AgentAtScreenPos(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Vector2 position;
    LuaGetVector2Arg(L, 1, position);
    const PickOptions options = ReadPickOptions(L, count);
    lua_settop(L, 0);
    GameWindow* window = GameEngine::GetGameWindow();
    if (!window || !window->IsActive() || options.mbNoSuchScene) {
        lua_pushnil(L);
        return 1;
    }
    int32_t x = 0, y = 0;
    if (ViewportActive()) {
        const Rect rect = ScreenRect();
        x = SaturatingTruncToInt32(float(rect.left) + position.x * float(rect.right - rect.left));
        y = SaturatingTruncToInt32(float(rect.top) + position.y * float(rect.bottom - rect.top));
    } else {
        GameWindow::NormalizedToScreen(position.x, position.y, x, y);
    }
    LuaPushAgent(L, AgentOfSelectable(Selectable::FindAtPixel(x, y, options.mbSelectableOnly, options.mpScene)));
    return 1;
}

int AgentAtLogicalScreenPos(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Vector2 position;
    LuaGetVector2Arg(L, 1, position);
    const PickOptions options = ReadPickOptions(L, count);
    lua_settop(L, 0);
    if (options.mbNoSuchScene) {
        lua_pushnil(L);
        return 1;
    }
    LuaPushAgent(L, AgentOfSelectable(Selectable::FindAtScreenPos(options.mbSelectableOnly, options.mpScene, position.x,
                                                                  position.y)));
    return 1;
}

// Not occluded as soon as the pick through the agent's position, or through one of its eight
// inset box corners, finds the agent itself among its scene's selectables. Without a view camera
// nothing can be seen: occluded.
int AgentSelectionIsOccluded(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    if (!NodeOf(agent))
        return LuaReturnBoolean(L, false);
    Camera* camera = agent->GetCamera();
    if (!camera)
        return LuaReturnBoolean(L, true);
    const Transform& frame = World(agent);
    Vector3 points[9];
    int32_t count = 0;
    points[count++] = frame.mTrans;
    if (Selectable* selectable = SelectableOf(agent)) {
        for (int32_t i = 0; i < 8; ++i)
            points[count++] = Place(frame, Corner(selectable->GetBoundingBox(), i, kCornerInset));
    }
    for (int32_t i = 0; i < count; ++i) {
        const Vector3 screen = camera->WorldToScreen(points[i]);
        if (AgentOfSelectable(Selectable::FindAtScreenPos(true, agent->GetScene(), screen.x, screen.y)) == agent)
            return LuaReturnBoolean(L, false);
    }
    return LuaReturnBoolean(L, true);
}

int AgentCollide(lua_State* L) {
    Agent* a = LuaGetAgentArg(L, 1);
    Agent* b = LuaGetAgentArg(L, 2);
    Selectable* sa = SelectableOf(a);
    Selectable* sb = SelectableOf(b);
    if (!sa || !sb)
        return LuaReturnBoolean(L, false);
    return LuaReturnBoolean(L, OrientedBoxesIntersect(sa->GetBoundingBox(), World(a), sb->GetBoundingBox(), World(b)));
}

// Every corner of the second agent's box, placed in the world, lies inside the first agent's box
// (in its frame). All eight corners are tested, so a box turned by any angle is judged exactly.
int AgentContaining(lua_State* L) {
    Agent* outer = LuaGetAgentArg(L, 1);
    Agent* inner = LuaGetAgentArg(L, 2);
    Selectable* so = SelectableOf(outer);
    Selectable* si = SelectableOf(inner);
    if (!so || !si)
        return LuaReturnBoolean(L, false);
    const Transform& outerFrame = World(outer);
    const Transform& innerFrame = World(inner);
    const BoundingBox& box = so->GetBoundingBox();
    for (int32_t i = 0; i < 8; ++i) {
        const Vector3 world = Place(innerFrame, Corner(si->GetBoundingBox(), i, 0.0f));
        const Vector3 local = Vector3::Rotate(world - outerFrame.mTrans, Conjugate(outerFrame.mRot));
        if (box.Outcode(local) != 0)
            return LuaReturnBoolean(L, false);
    }
    return LuaReturnBoolean(L, true);
}

// The normalised screen position of a world point through the agent's camera: nil for a missing
// agent, (0, 0, 0) without a camera.
int PushScreenPos(lua_State* L, Agent* agent, const Vector3& world, bool known) {
    if (!known) {
        lua_pushnil(L);
        return 1;
    }
    Camera* camera = agent->GetCamera();
    LuaPushVector3(L, camera ? camera->GetScreenPos(world) : Vector3());
    return 1;
}

int AgentGetScreenPos(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    return PushScreenPos(L, agent, NodeOf(agent) ? World(agent).mTrans : Vector3(), NodeOf(agent) != nullptr);
}

// AgentGetLogicalScreenPos(agent[, camera agent]) -> {x, y, depth}; a camera agent without a
// camera gives (0, 0, 0).
int AgentGetLogicalScreenPos(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = LuaGetAgentArg(L, 1);
    const bool cameraGiven = count >= 2 && !lua_isnil(L, 2);
    Camera* camera = cameraGiven ? CameraDataOf(LuaGetAgentArg(L, 2)) : ViewCameraOf(agent);
    lua_settop(L, 0);
    if (!NodeOf(agent)) {
        lua_pushnil(L);
        return 1;
    }
    LuaPushVector3(L, camera ? camera->WorldToScreen(World(agent).mTrans) : Vector3());
    return 1;
}

int AgentGetSelectionScreenPos(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    if (!NodeOf(agent))
        return PushScreenPos(L, agent, Vector3(), false);
    Selectable* selectable = SelectableOf(agent);
    const Vector3 world =
        selectable ? Place(World(agent), BoxCenter(selectable->GetBoundingBox())) : World(agent).mTrans;
    return PushScreenPos(L, agent, world, true);
}

// AgentGetSelectionCenter(agent[, world]): the flag counts only with exactly two arguments.
int AgentGetSelectionCenter(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = LuaGetAgentArg(L, 1);
    const bool world = count == 2 && lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    Selectable* selectable = SelectableOf(agent);
    if (!selectable) {
        lua_pushnil(L);
        return 1;
    }
    const Vector3 center = BoxCenter(selectable->GetBoundingBox());
    LuaPushVector3(L, world ? Place(World(agent), center) : center);
    return 1;
}

int AgentIsOnScreen(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    Selectable* selectable = SelectableOf(agent);
    Camera* camera = selectable ? agent->GetCamera() : nullptr;
    if (!camera)
        return LuaReturnBoolean(L, false);
    return LuaReturnBoolean(L, camera->IsBoxVisible(selectable->GetBoundingBox(), World(agent), Vector3{1, 1, 1}));
}

int AgentGetPixelScale(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    Camera* camera = ViewCameraOf(agent);
    return LuaReturnNumber(L, camera ? camera->GetPixelScale(World(agent).mTrans) : 1.0f);
}

int AgentGetCamera(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    Camera* camera = ViewCameraOf(agent);
    LuaPushAgent(L, camera ? camera->mpAgent : nullptr);
    return 1;
}

// AgentSetSelectable(agent, value): the value converted to the key's type.
int AgentSetSelectable(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    if (agent && lua_gettop(L) >= 2)
        LuaSetPropertyKeyValue(L, agent->GetProps(), kGameSelectableKey, 2);
    lua_settop(L, 0);
    return 0;
}

// The agent's camera-space depth through the camera.
float DepthOf(Camera* camera, Agent* agent) { return camera->WorldToScreen(World(agent).mTrans).z; }

// Moves the agent to the world point under the logical position: at the depth given (from 0.001
// on), else at its own depth; never nearer than the near clip.
void MoveToScreenPos(Agent* agent, Camera* camera, const Vector2& position, bool depthGiven, float depth,
                     const char* function) {
    if (!(depthGiven && depth >= kLeastDepth))
        depth = DepthOf(camera, agent);
    if (depth < camera->GetNearClip())
        depth = camera->GetNearClip();
    SetWorldPosition(agent, camera->ScreenToWorld(position, depth), function);
}

int AgentSetWorldPosFromScreenPos(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = LuaGetAgentArg(L, 1);
    Vector2 position;
    LuaGetVector2Arg(L, 2, position);
    const float depth = count >= 3 ? float(lua_tonumber(L, 3)) : 0.0f;
    lua_settop(L, 0);
    if (Camera* camera = ViewCameraOf(agent))
        MoveToScreenPos(agent, camera, position, count >= 3, depth, "AgentSetWorldPosFromScreenPos");
    return 0;
}

int AgentSetWorldPosFromLogicalScreenPos(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = LuaGetAgentArg(L, 1);
    Vector2 position;
    LuaGetVector2Arg(L, 2, position);
    const float depth = count >= 3 ? float(lua_tonumber(L, 3)) : 0.0f;
    const bool cameraGiven = count >= 4 && !lua_isnil(L, 4);
    Camera* camera = cameraGiven ? CameraDataOf(LuaGetAgentArg(L, 4)) : ViewCameraOf(agent);
    lua_settop(L, 0);
    if (NodeOf(agent) && camera)
        MoveToScreenPos(agent, camera, position, count >= 3, depth, "AgentSetWorldPosFromLogicalScreenPos");
    return 0;
}

// AgentGetWorldPosFromScreenPos(agent, {x, y}[, depth]): the world point under the logical position
// at the depth (default the near clip, taken as given); the agent stays where it is. (0, 0, 0)
// without a camera.
int AgentGetWorldPosFromScreenPos(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = LuaGetAgentArg(L, 1);
    Vector2 position;
    LuaGetVector2Arg(L, 2, position);
    const float depthArg = count >= 3 ? float(lua_tonumber(L, 3)) : 0.0f;
    lua_settop(L, 0);
    if (!NodeOf(agent)) {
        lua_pushnil(L);
        return 1;
    }
    Camera* camera = agent->GetCamera();
    if (!camera) {
        LuaPushVector3(L, Vector3());
        return 1;
    }
    LuaPushVector3(L, camera->ScreenToWorld(position, count >= 3 ? depthArg : camera->GetNearClip()));
    return 1;
}

// The world point under cursor 0 at the agent's own depth; false without a camera or game window.
bool WorldPosAtCursor(Agent* agent, Vector3& out) {
    Camera* camera = ViewCameraOf(agent);
    GameWindow* window = GameEngine::GetGameWindow();
    if (!camera || !window)
        return false;
    int64_t x = 0, y = 0;
    Cursor::GetDevicePosByIndex(0, x, y);
    const Rect rect = ScreenRect();
    const int64_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    x = x < 0 ? 0 : (x > w ? w : x);
    y = y < 0 ? 0 : (y > h ? h : y);
    out = camera->PixelToWorld(int32_t(x), int32_t(y), 0, DepthOf(camera, agent));
    return true;
}

int AgentSetWorldPosFromCursorPos(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    Vector3 world;
    if (WorldPosAtCursor(agent, world))
        SetWorldPosition(agent, world, "AgentSetWorldPosFromCursorPos");
    return 0;
}

int AgentGetWorldPosFromCursorPos(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    Vector3 world;
    if (WorldPosAtCursor(agent, world))
        LuaPushVector3(L, world);
    else
        lua_pushnil(L);
    return 1;
}

constexpr ScriptBindingRow kRows[] = {
    {"AgentAtCursorPos", &AgentAtCursorPos},
    {"AgentIsUnderCursor", &AgentIsUnderCursor},
    {"AgentAtScreenPos", &AgentAtScreenPos},
    {"AgentAtLogicalScreenPos", &AgentAtLogicalScreenPos},
    {"AgentSelectionIsOccluded", &AgentSelectionIsOccluded},
    {"AgentCollide", &AgentCollide},
    {"AgentContaining", &AgentContaining},
    {"AgentGetScreenPos", &AgentGetScreenPos},
    {"AgentGetLogicalScreenPos", &AgentGetLogicalScreenPos},
    {"AgentGetSelectionScreenPos", &AgentGetSelectionScreenPos},
    {"AgentGetSelectionCenter", &AgentGetSelectionCenter},
    {"AgentIsOnScreen", &AgentIsOnScreen},
    {"AgentGetPixelScale", &AgentGetPixelScale},
    {"AgentGetCamera", &AgentGetCamera},
    {"AgentSetSelectable", &AgentSetSelectable},
    {"AgentSetWorldPosFromScreenPos", &AgentSetWorldPosFromScreenPos},
    {"AgentSetWorldPosFromLogicalScreenPos", &AgentSetWorldPosFromLogicalScreenPos},
    {"AgentGetWorldPosFromScreenPos", &AgentGetWorldPosFromScreenPos},
    {"AgentSetWorldPosFromCursorPos", &AgentSetWorldPosFromCursorPos},
    {"AgentGetWorldPosFromCursorPos", &AgentGetWorldPosFromCursorPos},
};

} // namespace agent_picking_rows

void RegisterAgentPickingFunctions() { RegisterScriptBindingTable<agent_picking_rows::kRows>(eScriptGroupAgents); }

// Binding group "general engine functions", the screen rows: 2D positions between the game window,
// the back buffer ("screen") and the render viewport, the sizes of viewport and device, and an
// agent's walk animator and look-at node.
//
// Normalised positions run 0 to 1 across their rectangle; results are {x, y, z} tables with z 0.
// The viewport's width or height is a divisor and is not guarded: an empty viewport gives
// infinities or NaN, which scripts can test for.
#include "animation/SkeletonInstance.h"
#include "core/FloatToInt.h"
#include "core/Rect.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/RenderDeviceInterface.h"
#include "engine/RenderServices.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"
#include "walk/WalkAnimator.h"

#include <cmath>

namespace screen_rows {

// The agent key naming the skeleton node an agent looks at; the name when the value is not text.
const char kLookAtNodeKey[] = "Look-at Target Node Name";
const char kDefaultLookAtNode[] = "LookHere";

RenderDeviceInterface& Device() { return RenderServices::Get().GetRenderDevice(); }

// A position argument; missing reads (0, 0).
Vector2 ReadPosition(lua_State* L, int32_t index) {
    Vector2 p;
    if (lua_gettop(L) >= index)
        LuaGetVector2Arg(L, index, p);
    return p;
}

int PushPosition(lua_State* L, float x, float y) {
    lua_settop(L, 0);
    LuaPushVector3(L, Vector3{x, y, 0.0f});
    return 1;
}

int PushNil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

// Pixel differences from the viewport's corner over its size, in floats (unguarded division).
int PushOverViewport(lua_State* L, int32_t x, int32_t y, const Rect& v) {
    return PushPosition(L, float(int64_t(x) - v.left) / float(int64_t(v.right) - v.left),
                        float(int64_t(y) - v.top) / float(int64_t(v.bottom) - v.top));
}

// The viewport pixel of a normalised viewport position: corner + truncated fraction of the size.
void ViewportPixel(const Vector2& p, const Rect& v, int32_t& x, int32_t& y) {
    x = SaturatingTruncToInt32(float(int64_t(v.left)) +
                               float(SaturatingTruncToInt32(p.x * float(int64_t(v.right) - v.left))));
    y = SaturatingTruncToInt32(float(int64_t(v.top)) +
                               float(SaturatingTruncToInt32(p.y * float(int64_t(v.bottom) - v.top))));
}

// DeviceToViewport(p): p over the game window, to the viewport.
int DeviceToViewport(lua_State* L) {
    const Vector2 p = ReadPosition(L, 1);
    if (!GameEngine::GetGameWindow())
        return PushNil(L);
    int32_t x = 0, y = 0;
    GameWindow::NormalizedToWindow(p.x, p.y, x, y);
    return PushOverViewport(L, x, y, Device().GetViewportRect());
}

// ScreenToViewport(p): p over the back buffer, to the viewport.
int ScreenToViewport(lua_State* L) {
    const Vector2 p = ReadPosition(L, 1);
    if (!GameEngine::GetGameWindow())
        return PushNil(L);
    int32_t x = 0, y = 0;
    GameWindow::NormalizedToScreen(p.x, p.y, x, y);
    return PushOverViewport(L, x, y, Device().GetViewportRect());
}

// ViewportToDevice(p): the viewport pixel over the back buffer (0 by 0 gives inf or NaN).
int ViewportToDevice(lua_State* L) {
    const Vector2 p = ReadPosition(L, 1);
    if (!GameEngine::GetGameWindow())
        return PushNil(L);
    int32_t x = 0, y = 0;
    ViewportPixel(p, Device().GetViewportRect(), x, y);
    int32_t width = 0, height = 0;
    GameWindow::GetScreenSize(width, height);
    return PushPosition(L, float(x) / float(width), float(y) / float(height));
}

// ViewportToScreen(p): the viewport pixel normalised over the back buffer.
int ViewportToScreen(lua_State* L) {
    const Vector2 p = ReadPosition(L, 1);
    if (!GameEngine::GetGameWindow())
        return PushNil(L);
    int32_t x = 0, y = 0;
    ViewportPixel(p, Device().GetViewportRect(), x, y);
    float nx = 0.0f, ny = 0.0f;
    GameWindow::ScreenToNormalized(float(x), float(y), nx, ny);
    return PushPosition(L, nx, ny);
}

// GetViewportDimensions() -> (width, height, 0) of the viewport in pixels.
int GetViewportDimensions(lua_State* L) {
    const Rect v = Device().GetViewportRect();
    return PushPosition(L, float(int64_t(v.right) - v.left), float(int64_t(v.bottom) - v.top));
}

// GetDeviceDimensions() -> the game window's (width, height, 0), turned in orientations 1 and 3;
// nothing for an orientation the device cannot have.
int GetDeviceDimensions(lua_State* L) {
    lua_settop(L, 0);
    const int32_t orientation = Device().GetRenderOrientation();
    if (orientation < 0 || orientation > 3)
        return 0;
    Rect rect;
    if (GameWindow* window = GameEngine::GetGameWindow())
        window->GetRect(rect);
    const float width = float(int64_t(rect.right) - rect.left);
    const float height = float(int64_t(rect.bottom) - rect.top);
    const bool turned = orientation == 1 || orientation == 3;
    return PushPosition(L, turned ? height : width, turned ? width : height);
}

// AgentSetWalkAnimatorPrevPos(agent, position): the position the next walk step measures from.
int AgentSetWalkAnimatorPrevPos(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Vector3 position;
    if (lua_gettop(L) >= 2)
        LuaGetVector3Arg(L, 2, position);
    lua_settop(L, 0);
    if (WalkAnimator* walk = WalkAnimator::GetForAgent(agent))
        walk->mPrevPos = position;
    return 0;
}

// The walk animator's idle or forward controller: nothing for a missing agent, nil without one.
int PushWalkController(lua_State* L, bool forward) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    if (!agent)
        return 0;
    WalkAnimator* walk = WalkAnimator::GetForAgent(agent);
    PlaybackController* controller =
        walk ? (forward ? walk->mpForwardController.Get() : walk->mpIdleController.Get()) : nullptr;
    LuaPushController(L, controller);
    return 1;
}
int AgentGetWalkAnimatorIdleController(lua_State* L) { return PushWalkController(L, false); }
int AgentGetWalkAnimatorForwardController(lua_State* L) { return PushWalkController(L, true); }

int WalkAnimatorUseCurrentPriorities(lua_State* L) {
    lua_settop(L, 0);
    WalkAnimator::UseCurrentPriorities();
    return 0;
}

int WalkAnimatorUsePrioritiesVer2(lua_State* L) {
    lua_settop(L, 0);
    WalkAnimator::UsePrioritiesVer2();
    return 0;
}

// AgentGetForwardAnimVelocity(agent) -> the forward animation's speed; 0 without a walk animator.
int AgentGetForwardAnimVelocity(lua_State* L) {
    WalkAnimator* walk = WalkAnimator::GetForAgent(LuaGetAgentArg(L, 1));
    float speed = 0.0f;
    if (walk) {
        const Vector3 v = walk->GetForwardAnimVelocity();
        speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    }
    return LuaReturnNumber(L, speed);
}

// AgentGetLookAtPosition(agent) -> the world position of the skeleton node its look-at key names
// (the node is added to the skeleton when new); nil without a skeleton or the key.
int AgentGetLookAtPosition(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    SkeletonInstance* skeleton = node ? node->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
    PropertySet* props = agent ? agent->GetProps() : nullptr;
    const Symbol key(kLookAtNodeKey);
    if (!skeleton || !props || !props->ExistKey(key, true))
        return PushNil(L);
    String name(kDefaultLookAtNode);
    props->GetKeyValue(key, name, true);
    SklNodeData* target = skeleton->GetAddedNode(Symbol(name.c_str()), true);
    if (!target)
        return PushNil(L);
    LuaPushVector3(L, target->GetGlobalTransform().mTrans);
    return 1;
}

const ScriptBindingRow kScreenRows[] = {
    {"AgentSetWalkAnimatorPrevPos", &AgentSetWalkAnimatorPrevPos},
    {"AgentGetWalkAnimatorIdleController", &AgentGetWalkAnimatorIdleController},
    {"AgentGetWalkAnimatorForwardController", &AgentGetWalkAnimatorForwardController},
    {"WalkAnimatorUseCurrentPriorities", &WalkAnimatorUseCurrentPriorities},
    {"WalkAnimatorUsePrioritiesVer2", &WalkAnimatorUsePrioritiesVer2},
    {"AgentGetForwardAnimVelocity", &AgentGetForwardAnimVelocity},
    {"AgentGetLookAtPosition", &AgentGetLookAtPosition},
    {"DeviceToViewport", &DeviceToViewport},
    {"ViewportToDevice", &ViewportToDevice},
    {"ScreenToViewport", &ScreenToViewport},
    {"ViewportToScreen", &ViewportToScreen},
    {"GetViewportDimensions", &GetViewportDimensions},
    {"GetDeviceDimensions", &GetDeviceDimensions},
};

} // namespace screen_rows

void RegisterEngineScreenFunctions() { RegisterScriptBindingTable<screen_rows::kScreenRows>(eScriptGroupEngine); }

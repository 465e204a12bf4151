// Binding group "input": activating input mappers and following the game controllers (the rows
// built so far: InputMapperActivate and the controller rows), and the routines of the controller
// poll.
#include "script_api/InputFunctions.h"

#include "engine/GameWindow.h"
#include "engine/InputCodes.h"
#include "engine/InputMapper.h"
#include "engine/PlatformInputMapper.h"
#include "meta/SceneServices.h"
#include "platform/ios/GameControllers.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

namespace {

ScriptFunctionNode sInputMapperActivate;
ScriptFunctionNode sAppleControllerIsConnected;
ScriptFunctionNode sAppleControllerEnableGamepad;
ScriptFunctionNode sAppleGameControllerEnableExtendedGamepad;
ScriptFunctionNode sAppleGameControllerSetConnectedCallback;
ScriptFunctionNode sAppleGameControllerSetDisconnectedCallback;

// The agent under cursor 0 (selectable ones only) and cursor 0's normalised position; (0, 0) and
// no agent without the cursor.
Agent* AgentAndPositionAtCursor0(float& x, float& y) {
    x = y = 0.0f;
    int32_t px = 0;
    int32_t py = 0;
    if (!SceneServices::Get().GetCursorDevicePos(0, px, py))
        return nullptr;
    GameWindow::ScreenPointToNormalized(px, py, x, y);
    return GameWindow::GetAgentAtCursor(0, true);
}

void QueueControllerButton(int32_t platformCode, int32_t kind) {
    float x = 0.0f;
    float y = 0.0f;
    Agent* agent = AgentAndPositionAtCursor0(x, y);
    PlatformInputMapper::QueueMappedEvent(platformCode, kind, agent, 0, nullptr, x, y);
}

float PastDeadZone(float value, float deadZone) {
    if (value > deadZone)
        return (value - deadZone) / (1.0f - deadZone);
    if (value < -deadZone)
        return (value + deadZone) / (1.0f - deadZone);
    return 0.0f;
}

// InputMapperActivate(mapper [, active]): activates the mapper (a name gets the extension "imap"),
// or deactivates it when active is given and false (nil counts as not given; 0 is true). A mapper
// that cannot be loaded: nothing. The mapper receives events from the next dispatch on.
int InputMapperActivate(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const Handle<InputMapper> handle = LuaGetResourceHandleArg<InputMapper>(L, 1);
    const bool active = count < 2 || lua_isnil(L, 2) || lua_toboolean(L, 2);
    lua_settop(L, 0);
    if (InputMapper* mapper = handle.Get())
        InputMapper::SetActive(mapper, active);
    return 0;
}

// AppleControllerIsConnected(): a controller with the simple profile is held.
int AppleControllerIsConnected(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, IsGamepadConnected());
    return 1;
}

// AppleControllerEnableGamepad() and AppleGameControllerEnableExtendedGamepad(): enable a profile;
// a held controller with it that is not yet reported connected is reported now.
int AppleControllerEnableGamepad(lua_State* L) {
    lua_settop(L, 0);
    EnableGamepad();
    return 0;
}

int AppleGameControllerEnableExtendedGamepad(lua_State* L) {
    lua_settop(L, 0);
    EnableExtendedGamepad();
    return 0;
}

// AppleGameControllerSetConnectedCallback(name), AppleGameControllerSetDisconnectedCallback(name):
// the script function called (deferred, without arguments) when a controller becomes connected or
// goes away. A name that is not text clears it.
int AppleGameControllerSetConnectedCallback(lua_State* L) {
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    SetGamepadConnectedCallback(name);
    lua_settop(L, 0);
    return 0;
}

int AppleGameControllerSetDisconnectedCallback(lua_State* L) {
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    SetGamepadDisconnectedCallback(name);
    lua_settop(L, 0);
    return 0;
}

} // namespace

void GamepadButtonChanged(bool pressed, bool wasPressed, int32_t platformCode) {
    if (pressed != wasPressed)
        QueueControllerButton(platformCode, pressed ? kInputEventDown : kInputEventUp);
}

void GamepadAxisAsButtons(int32_t negativeCode, int32_t positiveCode, float value, float previous, float threshold) {
    if (value <= threshold && previous > threshold)
        QueueControllerButton(positiveCode, kInputEventUp);
    else if (value >= -threshold && previous < -threshold)
        QueueControllerButton(negativeCode, kInputEventUp);
    if (value > threshold && previous <= threshold)
        QueueControllerButton(positiveCode, kInputEventDown);
    else if (value < -threshold && previous >= -threshold)
        QueueControllerButton(negativeCode, kInputEventDown);
}

void GamepadStickMoved(int32_t inputCode, float x, float y, float previousX, float previousY, float deadZone) {
    const float nowX = PastDeadZone(x, deadZone);
    const float nowY = PastDeadZone(y, deadZone);
    if (nowX == PastDeadZone(previousX, deadZone) && nowY == PastDeadZone(previousY, deadZone))
        return;
    InputMapper::QueueEvent(inputCode, kInputEventDown, nullptr, 0, nullptr, nowX, nowY);
}

void RegisterInputFunctions() {
    RegisterScriptFunction(sInputMapperActivate, eScriptGroupInput, &InputMapperActivate, "InputMapperActivate");
    RegisterScriptFunction(sAppleControllerIsConnected, eScriptGroupInput, &AppleControllerIsConnected,
                           "AppleControllerIsConnected");
    RegisterScriptFunction(sAppleControllerEnableGamepad, eScriptGroupInput, &AppleControllerEnableGamepad,
                           "AppleControllerEnableGamepad");
    RegisterScriptFunction(sAppleGameControllerEnableExtendedGamepad, eScriptGroupInput,
                           &AppleGameControllerEnableExtendedGamepad, "AppleGameControllerEnableExtendedGamepad");
    RegisterScriptFunction(sAppleGameControllerSetConnectedCallback, eScriptGroupInput,
                           &AppleGameControllerSetConnectedCallback, "AppleGameControllerSetConnectedCallback");
    RegisterScriptFunction(sAppleGameControllerSetDisconnectedCallback, eScriptGroupInput,
                           &AppleGameControllerSetDisconnectedCallback, "AppleGameControllerSetDisconnectedCallback");
}

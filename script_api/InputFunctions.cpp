// Binding group "input": reading and editing input mappers, activating them and their script
// handlers, queueing events by hand, naming input codes, following the game controllers, and the
// routines of the controller poll. A mapper argument is a name (extension "imap") or its resource
// object, loaded on demand; one that cannot be loaded makes its row do nothing.
#include "script_api/InputFunctions.h"

#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "engine/GameWindow.h"
#include "engine/InputCodes.h"
#include "engine/InputMapper.h"
#include "engine/PlatformInputMapper.h"
#include "meta/SceneServices.h"
#include "engine/Platform.h"
#include "platform/ios/GameControllers.h"
#include "scene/Cursor.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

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

// The highest engine code a script may queue (the trigger's move).
constexpr int32_t kLastQueueableInputCode = 1026;
// The controller index of events queued by scripts.
constexpr int32_t kScriptEventController = 4;

// The mapper of argument 1, loaded on demand; null when it cannot be.
InputMapper* MapperArg(lua_State* L) { return LuaGetResourceHandleArg<InputMapper>(L, 1).Get(); }

// InputGetInputCodeName(code) -> the code's display name with the platform codes mapped to it.
int InputGetInputCodeName(lua_State* L) {
    const int32_t code = LuaToInt(L, 1);
    lua_settop(L, 0);
    const String name = InputCodeDisplayName(code);
    lua_pushlstring(L, name.c_str(), name.length());
    return 1;
}

int IsJoystickXbox(lua_State* L) { return LuaReturnBoolean(L, false); }

int InputMapperIsActive(lua_State* L) {
    InputMapper* mapper = MapperArg(L);
    return LuaReturnBoolean(L, mapper && mapper->IsActive());
}

// InputMapperGetActiveMapperNames() -> the names of the active mappers in delivery order (pending
// ones are not yet active).
int InputMapperGetActiveMapperNames(lua_State* L) {
    lua_settop(L, 0);
    lua_newtable(L);
    int32_t index = 0;
    InputMapper::List& active = InputMapper::GetActiveList();
    for (InputMapper* mapper = active.GetFirst(); mapper; mapper = InputMapper::List::GetNext(mapper)) {
        lua_pushlstring(L, mapper->GetName().c_str(), mapper->GetName().length());
        lua_rawseti(L, 1, ++index);
    }
    return 1;
}

// InputMapperActivate(mapper [, active]): activates the mapper (a name gets the extension "imap"),
// or deactivates it when active is given and false (nil counts as not given; 0 is true). A mapper
// that cannot be loaded: nothing. The mapper receives events from the next dispatch on.
int InputMapperActivate(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const Handle<InputMapper> handle = LuaGetResourceHandleArg<InputMapper>(L, 1);
    // Absent, the flag is true; given, it reads by the truth test (a nil given is false).
    const bool active = count < 2 || lua_toboolean(L, 2);
    lua_settop(L, 0);
    if (InputMapper* mapper = handle.Get())
        InputMapper::SetActive(mapper, active);
    return 0;
}

int InputMapperDeactivate(lua_State* L) {
    InputMapper* mapper = MapperArg(L);
    lua_settop(L, 0);
    InputMapper::SetActive(mapper, false);
    return 0;
}

// InputMapperDeactivateAll() -> its own arguments: every active mapper off (pending ones stay).
int InputMapperDeactivateAll(lua_State* L) {
    while (InputMapper* mapper = InputMapper::GetActiveList().GetFirst())
        InputMapper::SetActive(mapper, false);
    return lua_gettop(L);
}

// InputMapperAddHandler(mapper, handler): the handler (any value but nil) is kept by a reference in
// the globals table, which the mapper releases when the handler leaves its set.
int InputMapperAddHandler(lua_State* L) {
    InputMapper* mapper = MapperArg(L);
    lua_settop(L, 2);
    const int32_t reference = luaL_ref(L, LUA_GLOBALSINDEX);
    lua_settop(L, 0);
    if (!mapper || reference == LUA_REFNIL) {
        luaL_unref(L, LUA_GLOBALSINDEX, reference);
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError,
                      mapper ? "InputMapperAddHandler: the handler is nil"
                             : "InputMapperAddHandler: the input mapper cannot be loaded");
        return 0;
    }
    InputMapper::AddHandler(mapper, reference);
    return 0;
}

// InputMapperRemoveHandler(mapper, handler): the first reference (ascending) whose value is the
// handler, raw-equal, leaves the set.
int InputMapperRemoveHandler(lua_State* L) {
    InputMapper* mapper = MapperArg(L);
    lua_settop(L, 2);
    int32_t found = LUA_NOREF;
    if (mapper) {
        for (int32_t reference : mapper->GetHandlers()) {
            lua_rawgeti(L, LUA_GLOBALSINDEX, reference);
            const bool same = lua_rawequal(L, -1, 2);
            lua_pop(L, 1);
            if (same) {
                found = reference;
                break;
            }
        }
    }
    lua_settop(L, 0);
    if (found != LUA_NOREF)
        InputMapper::RemoveHandler(mapper, found);
    return 0;
}

int InputMapperClear(lua_State* L) {
    InputMapper* mapper = MapperArg(L);
    lua_settop(L, 0);
    if (mapper)
        InputMapper::ClearEvents(mapper);
    return 0;
}

// InputMapperAddEvent(mapper [, code [, event [, function [, controller]]]]): the arguments by
// count; any other count appends an empty mapping.
int InputMapperAddEvent(lua_State* L) {
    const int32_t count = lua_gettop(L);
    InputMapper* mapper = MapperArg(L);
    int32_t code = 0;
    int32_t kind = 0;
    String function;
    int32_t controller = -1;
    if (count >= 2 && count <= 5) {
        code = LuaToInt(L, 2);
        if (count >= 3)
            kind = LuaToInt(L, 3);
        if (count >= 4)
            function = LuaStringArg(L, 4, count);
        if (count == 5)
            controller = LuaToInt(L, 5);
    }
    lua_settop(L, 0);
    if (mapper)
        InputMapper::AddEvent(mapper, code, kind, function, controller);
    return 0;
}

int InputMapperDeleteEvent(lua_State* L) {
    InputMapper* mapper = MapperArg(L);
    const int32_t index = LuaToInt(L, 2);
    lua_settop(L, 0);
    if (mapper)
        InputMapper::DeleteEvent(mapper, index);
    return 0;
}

// The setters of one mapping: (mapper, index, value); an index outside the list does nothing.
template <void (*Set)(InputMapper*, int32_t, int32_t)>
int SetMappingNumber(lua_State* L) {
    InputMapper* mapper = MapperArg(L);
    const int32_t index = LuaToInt(L, 2);
    const int32_t value = LuaToInt(L, 3);
    lua_settop(L, 0);
    if (mapper)
        Set(mapper, index, value);
    return 0;
}

// A negative controller override is stored as -1 (none).
void SetControllerOverride(InputMapper* mapper, int32_t index, int32_t value) {
    InputMapper::SetControllerOverride(mapper, index, value < 0 ? -1 : value);
}

int InputMapperSetCallback(lua_State* L) {
    InputMapper* mapper = MapperArg(L);
    const int32_t index = LuaToInt(L, 2);
    String function = LuaStringArg(L, 3);
    lua_settop(L, 0);
    if (mapper)
        InputMapper::SetCallback(mapper, index, function);
    return 0;
}

// InputMapperQueueEvent(code, event [, agent]): codes 1..1026 are queued for the next dispatch at
// cursor 0's position, for controller 4 and every active mapper.
int InputMapperQueueEvent(lua_State* L) {
    const int32_t code = LuaToInt(L, 1);
    const int32_t kind = LuaToInt(L, 2);
    Agent* agent = lua_gettop(L) >= 3 ? LuaGetAgentArg(L, 3) : nullptr;
    lua_settop(L, 0);
    if (code < 1 || code > kLastQueueableInputCode)
        return 0;
    float x = 0.0f;
    float y = 0.0f;
    Cursor::GetNormalizedPosByIndex(0, x, y);
    InputMapper::QueueEvent(code, kind, agent, kScriptEventController, nullptr, x, y);
    return 0;
}

int InputPCIsVKeyPressed(lua_State* L) {
    const int32_t code = VirtualKeyToInputCode(LuaToInt(L, 1));
    return LuaReturnBoolean(L, code != 0 && GetPlatform().IsKeyDown(code));
}

int InputPCMouseButtonsAreSwapped(lua_State* L) { return LuaReturnBoolean(L, false); }

// InputEnableNunchuk(enable), InputSetVibration(controller [, on [, strength]]): no such hardware here.
int DoesNothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// AppleControllerIsConnected(): a controller with the simple profile is held.
int AppleControllerIsConnected(lua_State* L) { return LuaReturnBoolean(L, IsGamepadConnected()); }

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

namespace input_rows {

constexpr ScriptBindingRow kRows[] = {
    {"InputGetInputCodeName", &InputGetInputCodeName},
    {"IsJoystickXbox", &IsJoystickXbox},
    {"InputMapperIsActive", &InputMapperIsActive},
    {"InputMapperGetActiveMapperNames", &InputMapperGetActiveMapperNames},
    {"InputMapperActivate", &InputMapperActivate},
    {"InputMapperDeactivate", &InputMapperDeactivate},
    {"InputMapperDeactivateAll", &InputMapperDeactivateAll},
    {"InputMapperAddHandler", &InputMapperAddHandler},
    {"InputMapperRemoveHandler", &InputMapperRemoveHandler},
    {"InputMapperClear", &InputMapperClear},
    {"InputMapperAddEvent", &InputMapperAddEvent},
    {"InputMapperDeleteEvent", &InputMapperDeleteEvent},
    {"InputMapperSetInput", &SetMappingNumber<&InputMapper::SetInput>},
    {"InputMapperSetEvent", &SetMappingNumber<&InputMapper::SetEvent>},
    {"InputMapperSetCallback", &InputMapperSetCallback},
    {"InputMapperSetControllerOverride", &SetMappingNumber<&SetControllerOverride>},
    {"InputMapperQueueEvent", &InputMapperQueueEvent},
    {"InputPCIsVKeyPressed", &InputPCIsVKeyPressed},
    {"InputPCMouseButtonsAreSwapped", &InputPCMouseButtonsAreSwapped},
    {"InputEnableNunchuk", &DoesNothing},
    {"InputSetVibration", &DoesNothing},
    {"AppleControllerIsConnected", &AppleControllerIsConnected},
    {"AppleControllerEnableGamepad", &AppleControllerEnableGamepad},
    {"AppleGameControllerEnableExtendedGamepad", &AppleGameControllerEnableExtendedGamepad},
    {"AppleGameControllerSetConnectedCallback", &AppleGameControllerSetConnectedCallback},
    {"AppleGameControllerSetDisconnectedCallback", &AppleGameControllerSetDisconnectedCallback},
};

} // namespace input_rows

void RegisterInputFunctions() { RegisterScriptBindingTable<input_rows::kRows>(eScriptGroupInput); }

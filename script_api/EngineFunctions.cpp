// Binding group "general engine functions": the engine's state, frame and time, and the reset word
// (the rows built so far: GetFrameNumber, EngineQuit, GetResetCode, SetSubProject,
// ResetSystemHardware).
#include "core/ConsoleGuards.h"
#include "core/FrameClock.h"
#include "engine/Application.h"
#include "engine/GameEngine.h"
#include "engine/HardwareExit.h"
#include "script/ScriptFunctionRegistry.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptApi.h"

namespace {

ScriptFunctionNode sGetFrameNumber;
ScriptFunctionNode sEngineQuit;
ScriptFunctionNode sGetResetCode;
ScriptFunctionNode sSetSubProject;
ScriptFunctionNode sResetSystemHardware;

// The reset word's reason bits a script can tell apart.
constexpr int32_t kResetAskedByScript = 0x20;
constexpr int32_t kResetReadOnly = 0x40;

// GetFrameNumber() -> the frame clock's frame number.
int GetFrameNumber(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, FrameClock::GetFrameNumber());
    return 1;
}

// EngineQuit(...) -> nothing; asks the engine to end after the current frame.
int EngineQuit(lua_State* L) {
    lua_settop(L, 0);
    Application::RequestQuit();
    return 0;
}

// GetResetCode() -> 2 after a reset a script asked for, 3 for the other kind, else 1 (the reason
// only: the sub-project and user bits have their own functions).
int GetResetCode(lua_State* L) {
    lua_settop(L, 0);
    const int32_t word = GameEngine::GetResetCode();
    int32_t code = 1;
    if (word & kResetAskedByScript)
        code = 2;
    else if (word & kResetReadOnly)
        code = 3;
    lua_pushinteger(L, code);
    return 1;
}

// SetSubProject(name): the sub-project folder the next reset starts from; an unknown name leaves the
// choice as it was (the engine reports it).
int SetSubProject(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    ConsoleReport(0, nullptr, "SetSubProject(\"%s\")", name.c_str());
    GameEngine::SetSubProject(name);
    return 0;
}

// ResetSystemHardware(): the engine resets after this frame (while the reset watcher is enabled).
int ResetSystemHardwareRow(lua_State* L) {
    lua_settop(L, 0);
    ResetSystemHardware();
    return 0;
}

} // namespace

void RegisterEngineFunctions() {
    RegisterScriptFunction(sGetFrameNumber, eScriptGroupEngine, &GetFrameNumber, "GetFrameNumber");
    RegisterScriptFunction(sEngineQuit, eScriptGroupEngine, &EngineQuit, "EngineQuit");
    RegisterScriptFunction(sGetResetCode, eScriptGroupEngine, &GetResetCode, "GetResetCode");
    RegisterScriptFunction(sSetSubProject, eScriptGroupEngine, &SetSubProject, "SetSubProject");
    RegisterScriptFunction(sResetSystemHardware, eScriptGroupEngine, &ResetSystemHardwareRow, "ResetSystemHardware");
}

// Binding group "general engine functions": the engine's state, frame and time (the rows built so
// far: GetFrameNumber, EngineQuit).
#include "core/FrameClock.h"
#include "engine/Application.h"
#include "script/ScriptFunctionRegistry.h"
#include "script_api/ScriptApi.h"

namespace {

ScriptFunctionNode sGetFrameNumber;
ScriptFunctionNode sEngineQuit;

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

} // namespace

void RegisterEngineFunctions() {
    RegisterScriptFunction(sGetFrameNumber, eScriptGroupEngine, &GetFrameNumber, "GetFrameNumber");
    RegisterScriptFunction(sEngineQuit, eScriptGroupEngine, &EngineQuit, "EngineQuit");
}

// Binding group "general engine functions": the engine's identity and modes, the platform, the
// frame clock and time scale, performance timing, random numbers, engine switches and the reset
// word; and the small group "engine callbacks" (frame number, cache flush). Many rows give fixed
// answers on this platform.
#include "core/ConsoleGuards.h"
#include "core/AbsoluteClock.h"
#include "core/EngineHeap.h"
#include "core/FrameClock.h"
#include "engine/Application.h"
#include "engine/GameEngine.h"
#include "engine/HardwareExit.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"
#include "script_api/ScriptApi.h"
#include "meta/resource/ObjectCache.h"
#include "script/vm/VmAux.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// The reset word's reason bits a script can tell apart.
constexpr int32_t kResetAskedByScript = 0x20;
constexpr int32_t kResetReadOnly = 0x40;

// The performance timer's start: process-wide, set when this file's statics are made.
uint64_t sPerfStart = AbsoluteClock::GetTicks();

// 2^-31: rand()'s range onto [0, 1).
constexpr float kRandScale = 0x1p-31f;

// GetFrameNumber() -> the frame clock's frame number.
int GetFrameNumber(lua_State* L) {
    // Arguments are left in place: the caller takes only the value pushed last.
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

// Rows with a fixed answer or no effect: the platform tests, tool and editor modes.
int EnginePushFalse(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}
int EnginePushTrue(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, 1);
    return 1;
}
int EnginePushZero(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, 0);
    return 1;
}
int EnginePushNil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}
int EnginePushEmptyText(lua_State* L) {
    lua_settop(L, 0);
    lua_pushstring(L, "");
    return 1;
}
int EngineNoEffect(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// GetProjectName() -> the preference "Project Name" (cut to 55 bytes); "" before start-up.
int GetProjectName(lua_State* L) {
    lua_settop(L, 0);
    lua_pushstring(L, GameEngine::GetProjectName());
    return 1;
}

// GetPreferences() -> the preferences set "prefs.prop"; nothing without one.
int GetPreferences(lua_State* L) {
    lua_settop(L, 0);
    return LuaPushPropertySet(L, GameEngine::GetPreferences()) ? 1 : 0;
}

// IsSafeMode() -> whether the last start-up did not finish (never on this platform).
int IsSafeMode(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, GameEngine::IsSafeMode());
    return 1;
}

// GetHeapSizeMB() -> the engine heap's budget in megabytes.
int GetHeapSizeMB(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, float(EngineHeap::GetBudget()) * 0.0009765625f * 0.0009765625f);
    return 1;
}

// IsRunningFromCommandLine() -> whether the engine was started with a command line.
int IsRunningFromCommandLine(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, GameEngine::HasCommandLine());
    return 1;
}

// SetTimeScale(scale): 0 to 10 (negative and NaN give 0); the average frame time starts afresh.
int SetTimeScale(lua_State* L) {
    const float scale = lua_tonumber(L, 1);
    lua_settop(L, 0);
    float clamped = scale >= 0.0f ? scale : 0.0f;
    if (clamped - FrameClock::kMaxTimeScale >= 0.0f)
        clamped = FrameClock::kMaxTimeScale;
    FrameClock::SetTimeScale(clamped);
    return 0;
}

// RandomSeed(seed): seeds the C library generator; 0 (or none) seeds from the calendar time.
int RandomSeed(lua_State* L) {
    int32_t seed = LuaToInt(L, 1);
    lua_settop(L, 0);
    if (seed == 0)
        seed = int32_t(time(nullptr));
    srand(unsigned(seed));
    return 0;
}

// RandomInt(a, b) -> an integer from the smaller to the larger, both included.
int RandomInt(lua_State* L) {
    const int32_t a = LuaToInt(L, 1);
    const int32_t b = LuaToInt(L, 2);
    lua_settop(L, 0);
    const int32_t hi = std::max(a, b);
    const int32_t lo = std::min(a, b);
    const float f = float(rand()) * kRandScale;
    const float v = std::fma(f, float(hi) + 1.0f - float(lo), float(lo));
    // The value is within [lo, hi + 1], so the conversion is defined; hi caps the top.
    lua_pushinteger(L, std::min(int64_t(v), int64_t(hi)));
    return 1;
}

// RandomFloat(a, b) -> a number between a and b (in either order).
int RandomFloat(lua_State* L) {
    const float a = lua_tonumber(L, 1);
    const float b = lua_tonumber(L, 2);
    lua_settop(L, 0);
    const float r = float(rand()) * kRandScale;
    lua_pushnumber(L, std::fma(r, b - a, a));
    return 1;
}

// GetFrameTime() -> this frame's scaled step, seconds.
int GetFrameTime(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, FrameClock::GetFrameTime());
    return 1;
}

// GetAverageFrameTime() -> the mean of the recent positive steps (0 with none).
int GetAverageFrameTime(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, FrameClock::GetAverageFrameTime());
    return 1;
}

// GetTotalTime() -> the scaled game time so far, seconds.
int GetTotalTime(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, FrameClock::GetTotalTime());
    return 1;
}

// FullScreen([on]): no effect; the game always fills its screen.
int FullScreen(lua_State* L) {
    if (lua_gettop(L) >= 1)
        (void)lua_toboolean(L, 1);
    lua_settop(L, 0);
    return 0;
}

// PerfReset(): the performance timer starts now.
int PerfReset(lua_State* L) {
    lua_settop(L, 0);
    sPerfStart = AbsoluteClock::GetTicks();
    return 0;
}

float PerfSeconds(uint64_t now) { return float(double(now - sPerfStart) * GetSecondsPerTick()); }

// PerfElapsed() -> seconds since the performance timer's start.
int PerfElapsed(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, PerfSeconds(AbsoluteClock::GetTicks()));
    return 1;
}

// PerfElapsedAndReset() -> the same, and the timer starts again from that reading.
int PerfElapsedAndReset(lua_State* L) {
    lua_settop(L, 0);
    const uint64_t now = AbsoluteClock::GetTicks();
    lua_pushnumber(L, PerfSeconds(now));
    sPerfStart = now;
    return 1;
}

// GetExecutable() -> the engine's executable path (a folder with a trailing "/").
int GetExecutable(lua_State* L) {
    lua_settop(L, 0);
    const char* path = GameEngine::GetExecutablePath();
    lua_pushstring(L, path ? path : "");
    return 1;
}

// EngineFlushCache(): unloads every unlocked purgeable resource and frees unreferenced records;
// the arguments come back.
int EngineFlushCache(lua_State* L) {
    if (ObjectCache* cache = ObjectCache::Get())
        cache->FlushAll();
    return lua_gettop(L);
}

constexpr ScriptBindingRow kEngineRows[] = {
    {"GetProjectName", &GetProjectName},
    {"GetPreferences", &GetPreferences},
    {"IsSafeMode", &IsSafeMode},
    {"ToolModeSet", &EngineNoEffect},
    {"GetHeapSizeMB", &GetHeapSizeMB},
    {"ToolModeGet", &EnginePushZero},
    {"IsToolBuild", &EnginePushFalse},
    {"IsRunningFromCommandLine", &IsRunningFromCommandLine},
    {"IsEnginePC", &EnginePushFalse},
    {"IsEngineWii", &EnginePushFalse},
    {"IsEngineXbox360", &EnginePushFalse},
    {"IsEnginePS3", &EnginePushFalse},
    {"IsEngineMac", &EnginePushFalse},
    {"IsEngineAndroid", &EnginePushFalse},
    {"IsEngineIPhone", &EnginePushTrue},
    {"IsRunningSteam", &EnginePushFalse},
    {"IsRunningFromMaya", &EnginePushFalse},
    {"ResetSourceSafe", &EngineNoEffect},
    {"SetSourceSafeNoToAll", &EngineNoEffect},
    {"SetTimeScale", &SetTimeScale},
    {"RandomSeed", &RandomSeed},
    {"RandomInt", &RandomInt},
    {"RandomFloat", &RandomFloat},
    {"DeveloperKeyPressed", &EnginePushFalse},
    {"GetInstallPath", &EnginePushNil},
    {"GetFrameTime", &GetFrameTime},
    {"GetAverageFrameTime", &GetAverageFrameTime},
    {"GetTotalTime", &GetTotalTime},
    {"GameMode", &EngineNoEffect},
    {"EditorMode", &EngineNoEffect},
    {"FullScreen", &FullScreen},
    {"IsFullScreen", &EnginePushTrue},
    {"PerfReset", &PerfReset},
    {"PerfElapsed", &PerfElapsed},
    {"PerfElapsedAndReset", &PerfElapsedAndReset},
    {"GetDateTimeWii", &EnginePushEmptyText},
    {"IsEditorMode", &EnginePushFalse},
    {"GetExecutable", &GetExecutable},
    {"EngineGetFrameNumber", &GetFrameNumber, eScriptGroupEngineCallbacks},
    {"EngineFlushCache", &EngineFlushCache, eScriptGroupEngineCallbacks},
    {"GetFrameNumber", &GetFrameNumber},
    {"EngineQuit", &EngineQuit},
    {"GetResetCode", &GetResetCode},
    {"SetSubProject", &SetSubProject},
    {"ResetSystemHardware", &ResetSystemHardwareRow},
};

} // namespace

void RegisterEngineFunctions() { RegisterScriptBindingTable<kEngineRows>(eScriptGroupEngine); }

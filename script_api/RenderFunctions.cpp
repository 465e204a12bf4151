// Binding group "render": drawing a frame now, switching drawing off or delaying it, the screen
// size, gamma, shadows and the lights' attenuation, and the rows that do nothing on this platform
// (each still reads its arguments and returns what its row says).
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "engine/Application.h"
#include "engine/RenderDeviceInterface.h"
#include "engine/RenderServices.h"
#include "render/RenderDevice.h"
#include "render/RenderSystemSettings.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

// Named inside the anonymous namespace: the folder's files compile in batches.
namespace {
namespace render_rows {

// What the quality-level rows that have no levels here answer.
constexpr float kCurrentQualityLevel = 9.0f;

// The screen size in pixels as {x = width, y = height}.
void PushScreenSize(lua_State* L) {
    int32_t width = 0;
    int32_t height = 0;
    RenderServices::Get().GetRenderDevice().GetWindowSize(width, height);
    lua_newtable(L);
    lua_pushnumber(L, float(width));
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, float(height));
    lua_setfield(L, -2, "y");
}

// Render(): every visible scene prepared, then one frame subject to the skip rules. Returns its
// arguments, as RenderReset does.
int Render(lua_State* L) {
    Application::Render();
    return lua_gettop(L);
}

int ReturnsArguments(lua_State* L) { return lua_gettop(L); }

// The rows that read their arguments and do nothing here.
int DoesNothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int RenderEnable(lua_State* L) {
    const bool enabled = lua_toboolean(L, 1);
    lua_settop(L, 0);
    Application::SetRenderEnabled(enabled);
    return 0;
}

// RenderDelay(frames): the delay becomes the larger of itself and the frames.
int RenderDelay(lua_State* L) {
    const int32_t frames = LuaToInt(L, 1);
    lua_settop(L, 0);
    Application::RaiseRenderDelay(frames);
    return 0;
}

int RenderIsRendering(lua_State* L) {
    return LuaReturnBoolean(L, Application::IsRenderEnabled() && Application::GetRenderDelay() <= 0);
}

int RenderGetQualityLevel(lua_State* L) { return LuaReturnNumber(L, float(RenderDevice::GetQualityLevel())); }

int TestResolution(lua_State* L) { return LuaReturnBoolean(L, false); }

// RenderGetDisplayResolutions() -> {screen size}.
int RenderGetDisplayResolutions(lua_State* L) {
    lua_settop(L, 0);
    lua_newtable(L);
    PushScreenSize(L);
    lua_rawseti(L, 1, 1);
    return 1;
}

// The quality-level list rows exist for other platforms: each says so on the console.
int RenderGetQualityLevels(lua_State* L) {
    lua_settop(L, 0);
    ConsoleReport(kConsoleLevelError, nullptr, "RenderGetQualityLevels: no quality levels on this platform");
    lua_newtable(L);
    return 1;
}

int RenderGetCurQualityLevel(lua_State* L) {
    ConsoleReport(kConsoleLevelError, nullptr, "RenderGetCurQualityLevel: no quality levels on this platform");
    return LuaReturnNumber(L, kCurrentQualityLevel);
}

int RenderSetCurQualityLevel(lua_State* L) {
    ConsoleReport(kConsoleLevelError, nullptr, "RenderSetCurQualityLevel: no quality levels on this platform");
    return LuaReturnBoolean(L, true);
}

int RenderUseLightsRadiusForDistances(lua_State* L) {
    const bool use = lua_toboolean(L, 1);
    lua_settop(L, 0);
    RenderSystemSettings::SetUseLightsRadiusForDistances(use);
    return 0;
}

// RenderSetAgentSelectableAE(agent, on): the agent is resolved (a wrong argument reports), nothing
// more.
int RenderSetAgentSelectableAE(lua_State* L) {
    LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    return 0;
}

int RenderGetScreenResolution(lua_State* L) {
    lua_settop(L, 0);
    PushScreenSize(L);
    return 1;
}

// RenderSetFXShadowsRenderingQuality(level): level clamped to 0..2; 0 turns shadows off.
int RenderSetFXShadowsRenderingQuality(lua_State* L) {
    const int32_t level = LuaToInt(L, 1);
    lua_settop(L, 0);
    RenderSystemSettings::SetShadowRenderingQuality(level);
    return 0;
}

int RenderSetGamma(lua_State* L) {
    const float gamma = lua_tonumber(L, 1);
    lua_settop(L, 0);
    RenderDevice::SetGamma(gamma);
    return 0;
}

int RenderGetGamma(lua_State* L) { return LuaReturnNumber(L, RenderDevice::GetGamma()); }

struct RenderRow {
    const char* name;
    lua_CFunction function;
};

constexpr RenderRow kRows[] = {
    {"Render", &Render},
    {"RenderReset", &ReturnsArguments},
    {"RenderSetRebootTexture", &DoesNothing},
    {"RenderEnable", &RenderEnable},
    {"RenderDelay", &RenderDelay},
    {"RenderIsRendering", &RenderIsRendering},
    {"RenderLightmaps", &DoesNothing},
    {"RenderGetQualityLevel", &RenderGetQualityLevel},
    {"ScreenShot", &DoesNothing},
    {"RenderSetScreenSize", &DoesNothing},
    {"TestResolution", &TestResolution},
    {"RenderGetDisplayResolutions", &RenderGetDisplayResolutions},
    {"RenderGetQualityLevels", &RenderGetQualityLevels},
    {"RenderGetCurQualityLevel", &RenderGetCurQualityLevel},
    {"RenderUseLightsRadiusForDistances", &RenderUseLightsRadiusForDistances},
    {"RenderSetCurQualityLevel", &RenderSetCurQualityLevel},
    {"RenderSetIphoneEmulation", &DoesNothing},
    {"ResetShaderEmulation", &DoesNothing},
    {"RenderSetAgentSelectableAE", &RenderSetAgentSelectableAE},
    {"RenderSetSelectDimAmountAE", &DoesNothing},
    {"RenderGetScreenResolution", &RenderGetScreenResolution},
    {"RenderSetFXToonRenderingQuality", &DoesNothing},
    {"RenderSetFXShadowsRenderingQuality", &RenderSetFXShadowsRenderingQuality},
    {"RenderSetGamma", &RenderSetGamma},
    {"RenderGetGamma", &RenderGetGamma},
};

ScriptFunctionNode sNodes[sizeof(kRows) / sizeof(kRows[0])];

} // namespace render_rows
} // namespace

void RegisterRenderFunctions() {
    using namespace render_rows;
    for (size_t i = 0; i < sizeof(kRows) / sizeof(kRows[0]); ++i)
        RegisterScriptFunction(sNodes[i], eScriptGroupRender, kRows[i].function, kRows[i].name);
}

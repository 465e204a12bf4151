// Binding group "render": drawing a frame now or a texture over the whole screen, switching drawing
// off or delaying it, the screen size and aspect, gamma, shadows, after-effects, the lights'
// attenuation, effect preloading, and the rows that do nothing on this platform (each still reads
// its arguments and returns what its row says).
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "engine/Application.h"
#include "engine/RenderDeviceInterface.h"
#include "engine/RenderServices.h"
#include "render/Draw2D.h"
#include "render/K3EffectBinary.h"
#include "render/K3Texture.h"
#include "render/RenderDevice.h"
#include "render/RenderSystemSettings.h"
#include "meta/resource/Handle.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"
#include "script/vm/VmApi.h"

#include <climits>
#include <cstdlib>
#include <vector>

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

// RenderFullscreenTexture(texture [, flag]): one frame of its own showing the texture, unless a
// frame is open; the flag has no effect.
int RenderFullscreenTexture(lua_State* L) {
    Handle<K3Texture> texture = LuaGetResourceHandleArg<K3Texture>(L, 1);
    if (lua_gettop(L) == 2)
        (void)lua_toboolean(L, 2);
    lua_settop(L, 0);
    if (!RenderDevice::IsFrameOpen())
        PresentFullscreenTexture(texture.Get());
    return 0;
}

// RenderSetQualityLevel(level): stored in the preferences (negatives as -1); the device starts
// again before its next frame.
int RenderSetQualityLevel(lua_State* L) {
    const int32_t level = LuaToInt(L, 1);
    lua_settop(L, 0);
    RenderDevice::OnAntiAliasingQualityChanged(level);
    return 0;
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

// The boolean is read and ignored: the row always forces 16:9.
int RenderForce_16_by_9_AspectRatio(lua_State* L) {
    (void)lua_toboolean(L, 1);
    lua_settop(L, 0);
    RenderDevice::SetLetterboxing(true);
    RenderDevice::SetAspectRatio(RenderDevice::kWidescreenAspect);
    return 0;
}

int RenderGetAspectRatio(lua_State* L) { return LuaReturnNumber(L, RenderDevice::GetAspectRatio()); }

// The fixed aspect only; whether it is forced stays as it was.
int RenderSetAspectRatio(lua_State* L) {
    const float aspect = float(lua_tonumber(L, 1));
    lua_settop(L, 0);
    RenderDevice::SetAspectRatio(aspect);
    return 0;
}

int RenderAfterEffectsOnOff(lua_State* L) {
    const bool on = lua_toboolean(L, 1);
    lua_settop(L, 0);
    RenderSystemSettings::SetAfterEffectsEnabled(on);
    return 0;
}

// A feature mask argument: its text read as a decimal integer (text that is no number gives 0);
// neither number nor string reads 0. Out-of-range text saturates.
uint32_t FeatureMaskArg(lua_State* L, int32_t index) {
    if (!LuaIsString(L, index))
        return 0;
    const char* text = lua_tostring(L, index);
    if (!text)
        return 0;
    const long long value = std::strtoll(text, nullptr, 10);
    const long long clamped = value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : value);
    return uint32_t(int32_t(clamped));
}

// RenderPreloadShader(binary name, masks...): the named effect binary (no extension added), when it
// loads, prepares one effect variant per mask.
int RenderPreloadShader(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String name = LuaStringArg(L, 1, count);
    std::vector<uint32_t> masks;
    for (int32_t i = 2; i <= count; ++i)
        masks.push_back(FeatureMaskArg(L, i));
    lua_settop(L, 0);
    // Only an effect binary's own name can name one: any other text would be read as a binary and
    // reported damaged, which no script should be able to cause.
    TypeDescription* type = GetTypeDescription<K3EffectBinary>();
    const char* extension = LuaOwnResourceExtension(type);
    if (name.empty() || !extension || !name.GetExtension().EqualsIgnoreCase(String(extension)))
        return 0;
    Handle<K3EffectBinary> handle = Handle<K3EffectBinary>::FromHandleBase(GetResourceHandleByName(name, type));
    K3EffectBinary* binary = handle.Get();
    if (!binary)
        return 0;
    for (uint32_t mask : masks)
        binary->PreloadEffect(mask);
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

constexpr ScriptBindingRow kRows[] = {
    {"Render", &Render},
    {"RenderReset", &ReturnsArguments},
    {"RenderSetRebootTexture", &DoesNothing},
    {"RenderFullscreenTexture", &RenderFullscreenTexture},
    {"RenderEnable", &RenderEnable},
    {"RenderDelay", &RenderDelay},
    {"RenderIsRendering", &RenderIsRendering},
    {"RenderLightmaps", &DoesNothing},
    {"RenderGetQualityLevel", &RenderGetQualityLevel},
    {"RenderSetQualityLevel", &RenderSetQualityLevel},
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
    {"RenderForce_16_by_9_AspectRatio", &RenderForce_16_by_9_AspectRatio},
    {"RenderGetScreenResolution", &RenderGetScreenResolution},
    {"RenderGetAspectRatio", &RenderGetAspectRatio},
    {"RenderSetAspectRatio", &RenderSetAspectRatio},
    {"RenderSetFXToonRenderingQuality", &DoesNothing},
    {"RenderSetFXShadowsRenderingQuality", &RenderSetFXShadowsRenderingQuality},
    {"RenderAfterEffectsOnOff", &RenderAfterEffectsOnOff},
    {"RenderSetGamma", &RenderSetGamma},
    {"RenderGetGamma", &RenderGetGamma},
    {"RenderPreloadShader", &RenderPreloadShader},
};

} // namespace render_rows
} // namespace

void RegisterRenderFunctions() { RegisterScriptBindingTable<render_rows::kRows>(eScriptGroupRender); }

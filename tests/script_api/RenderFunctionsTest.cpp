// The render-control rows that drive renderer settings scripts cannot read back; the rest are in
// cases/render.lua.
#include "script_api/ScriptApiSweep.h"

#include "render/RenderSystemSettings.h"

namespace render_functions_test {

using RenderFunctionsTest = ScriptApiSweepTest;

// The shadow quality is clamped to 0..2 and stored as 2 - quality (2: shadows off); numbers are
// truncated, NaN reads 0.
TEST_F(RenderFunctionsTest, ShadowAndLightsRowsDriveTheRendererSettings) {
    struct Case {
        const char* call;
        int32_t shadowSetting;
        bool lightsRadius;
    };
    const Case cases[] = {
        {"RenderSetFXShadowsRenderingQuality(-4)", RenderSystemSettings::kShadowRenderingOff, false},
        {"RenderSetFXShadowsRenderingQuality(0)", RenderSystemSettings::kShadowRenderingOff, false},
        {"RenderSetFXShadowsRenderingQuality(1.9)", 1, false},
        {"RenderSetFXShadowsRenderingQuality(7)", 0, false},
        {"RenderSetFXShadowsRenderingQuality(0/0)", RenderSystemSettings::kShadowRenderingOff, false},
        {"RenderSetFXShadowsRenderingQuality(1e30)", 0, false},
        {"RenderSetFXShadowsRenderingQuality('x')", RenderSystemSettings::kShadowRenderingOff, false},
        {"RenderUseLightsRadiusForDistances(true)", RenderSystemSettings::kShadowRenderingDefault, true},
        {"RenderUseLightsRadiusForDistances(true) RenderUseLightsRadiusForDistances()",
         RenderSystemSettings::kShadowRenderingDefault, false},
    };
    for (const Case& c : cases) {
        RenderSystemSettings::Reset();
        Run(c.call);
        EXPECT_EQ(RenderSystemSettings::GetShadowRenderingSetting(), c.shadowSetting) << c.call;
        EXPECT_EQ(RenderSystemSettings::GetUseLightsRadiusForDistances(), c.lightsRadius) << c.call;
    }
    RenderSystemSettings::Reset();
}

// The after-effects switch takes the boolean's truth (nil and no argument: off).
TEST_F(RenderFunctionsTest, AfterEffectsRowSwitchesTheSetting) {
    const std::pair<const char*, bool> cases[] = {
        {"RenderAfterEffectsOnOff(false)", false},
        {"RenderAfterEffectsOnOff(true)", true},
        {"RenderAfterEffectsOnOff()", false},
        {"RenderAfterEffectsOnOff(0)", true},
    };
    for (const auto& [call, on] : cases) {
        RenderSystemSettings::Reset();
        ASSERT_TRUE(RenderSystemSettings::GetAfterEffectsEnabled());
        Run(call);
        EXPECT_EQ(RenderSystemSettings::GetAfterEffectsEnabled(), on) << call;
    }
    RenderSystemSettings::Reset();
}

} // namespace render_functions_test

#pragma once
// Process-wide renderer switches that the system script functions set ("RenderSetFXShadowsRendering
// Quality", "RenderUseLightsRadiusForDistances", "RenderAfterEffectsOnOff"). Main thread only.
#include <cstdint>

class RenderSystemSettings {
public:
    // The shadow rendering setting: 0..2, 1 at start; the frame starts shadow lights only while it
    // is not kShadowRenderingOff.
    static constexpr int32_t kShadowRenderingOff = 2;
    static constexpr int32_t kShadowRenderingDefault = 1;

    static int32_t GetShadowRenderingSetting();
    // Clamped to 0..2.
    static void SetShadowRenderingSetting(int32_t setting);
    // The script function's form: the quality clamped to 0..2, stored as 2 − quality.
    static void SetShadowRenderingQuality(int32_t quality);

    // Whether the fixed-function lights attenuate by the lights' radius; false at start.
    static bool GetUseLightsRadiusForDistances();
    static void SetUseLightsRadiusForDistances(bool use);

    // Whether a scene's after-effect chain takes the switchable after-effects; true at start.
    static bool GetAfterEffectsEnabled();
    static void SetAfterEffectsEnabled(bool enabled);

    // All back to their start values (tests).
    static void Reset();
};

/*
 * Keeps the renderer's switches in file-local globals that the setters overwrite and the getters
 * read back. Both shadow setters write the same variable, so the later call wins. Nothing here
 * locks.
 */
#include "render/RenderSystemSettings.h"

#include <algorithm>

namespace {

int32_t gShadowRenderingSetting = RenderSystemSettings::kShadowRenderingDefault;
bool gUseLightsRadiusForDistances = false;
bool gAfterEffectsEnabled = true;

} // namespace

int32_t RenderSystemSettings::GetShadowRenderingSetting() { return gShadowRenderingSetting; }

void RenderSystemSettings::SetShadowRenderingSetting(int32_t setting) {
    gShadowRenderingSetting = std::clamp(setting, 0, kShadowRenderingOff);
}

void RenderSystemSettings::SetShadowRenderingQuality(int32_t quality) {
    // The quality scale runs opposite to the stored setting: quality 0 stores 2 (off), 1 stores 1
    // and 2 stores 0. A quality of 7 clamps to 2 first and so also stores 0.
    gShadowRenderingSetting = kShadowRenderingOff - std::clamp(quality, 0, kShadowRenderingOff);
}

bool RenderSystemSettings::GetUseLightsRadiusForDistances() { return gUseLightsRadiusForDistances; }

void RenderSystemSettings::SetUseLightsRadiusForDistances(bool use) { gUseLightsRadiusForDistances = use; }

bool RenderSystemSettings::GetAfterEffectsEnabled() { return gAfterEffectsEnabled; }

void RenderSystemSettings::SetAfterEffectsEnabled(bool enabled) { gAfterEffectsEnabled = enabled; }

void RenderSystemSettings::Reset() {
    gAfterEffectsEnabled = true;
    gShadowRenderingSetting = kShadowRenderingDefault;
    gUseLightsRadiusForDistances = false;
}

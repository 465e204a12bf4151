/*
 * Feeds screen-space and spot-light values to an effect and fills the upload-handler table. The
 * screen-space values sit in one file-wide struct: callers write it through GetFrameValues, then
 * UpdateKey derives the feature bits from it and UploadScreenSpace reads it again at upload time.
 * The interface object itself therefore carries only its key and features. Spot lights work the
 * other way round, with everything per light coming from the block passed in. The handlers can be
 * looked up only after InstallEffectParameterUploadHandlers has run.
 */
#include "render/K3EffectScreenSpaceInterface.h"

#include "render/EffectParameterNumbers.h"
#include "render/EffectParameterWrites_local.h"
#include "render/EffectParameters.h"
#include "render/K3Effect.h"
#include "render/K3EffectMatricesInterface.h"
#include "render/K3EffectMeshInterfaces.h"
#include "render/K3EffectMaterialInterface.h"
#include "render/K3EffectTexturesInterface.h"
#include "render/K3RenderTarget.h"
#include "render/K3Texture.h"
#include "render/RenderDevice.h"
#include "render/TargetSlots.h"
#include "scene/Camera.h"

#include <algorithm>
#include <cmath>

namespace {
ScreenSpaceFrameValues sFrameValues;

constexpr int32_t kClampWrap = 0;
constexpr uint32_t kFeatureScreenModes[3] = {1u << 14, 1u << 15, 1u << 16};
constexpr uint32_t kFeatureOutlinePass = 1u << 25;

// Both ends are included. The test covers a group only while its parameter numbers stay contiguous
// between first and last.
bool NeedsAny(const K3EffectParameters& needed, int32_t first, int32_t last) {
    for (int32_t parameter = first; parameter <= last; ++parameter)
        if (needed.Test(parameter))
            return true;
    return false;
}

// A last frame of no positive finite length counts as a 60 Hz frame.
float MotionBlurScale(float seconds) {
    // Written as a negated comparison so that NaN, which fails every ordering test, also takes the
    // fallback; infinity needs the separate check.
    if (!(seconds > 0.0f) || !std::isfinite(seconds))
        seconds = 1.0f / 60.0f;
    // The ratio of a 60 Hz frame to the last one: 1/30 s gives 0.5 and 1/120 s gives 2.
    return 1.0f / (seconds * 60.0f);
}

// Turns a ramp length into a slope, so 0.5 gives 2. The cap of 10 equals 1 / 0.1, so there is no
// jump at the threshold, and zero or negative lengths never reach the division.
float DepthOfFieldRamp(float ramp) { return ramp < 0.1f ? 10.0f : 1.0f / ramp; }

struct SlotTexture {
    int32_t mParameter;
    int32_t mSlot;
};
// Pairs whose slot is fixed. The temporary texture, whose slot changes with the frame values, and
// the dynamic light map, which has a fallback, are bound separately in UploadTargetTextures.
constexpr SlotTexture kSlotTextures[] = {
    {kParamRenderTargetMap, 0},
    {kParamGaussX1Map, 1},
    {kParamGaussX2Map, 2},
    {kParamGaussX3Map, 3},
    {kParamGaussX4Map, 4},
    {kParamGlowMap, 6},
    {kParam2DShadowTexture, 7},
    {kParam2DShadowMaskTexture, 8},
    {kParamNormalTargetMap, 19},
    {kParamOutlineTargetMap, 20},
    {kParamDepthtTargetMap, 21},
    {kParamSortedAlphaMap, 22},
    {kParamLinearDepthMap, 23},
    {kParamLinearDepthQuarterMap, 24},
    {kParamBlurredLinearDepthMap, 25},
    {kParamEdgesMap, 26},
    {kParamEdgeLengthMap, 27},
    {kParamOcclusionMap, 30},
    {kParamOcclusionQuarterMap, 31},
    {kParamVelocityMap, 32},
    {kParamVelocityMapPrev, 33},
};

K3Texture* SlotTextureOf(int32_t slot) {
    K3RenderTarget* target = TargetSlots::GetSceneTexture(slot);
    return target ? &target->GetTexture() : nullptr;
}

void BindSlotTexture(K3Effect* effect, const K3EffectParameters& needed, int32_t parameter, int32_t slot) {
    if (!needed.Test(parameter))
        return;
    // A slot without a target sets nothing, so the parameter keeps whatever the effect already
    // held.
    if (K3Texture* texture = SlotTextureOf(slot))
        effect->SetTextureParameter(parameter, texture);
}

void UploadTargetTextures(K3Effect* effect, const K3EffectParameters& needed, const ScreenSpaceFrameValues& v) {
    for (const SlotTexture& entry : kSlotTextures)
        BindSlotTexture(effect, needed, entry.mParameter, entry.mSlot);
    BindSlotTexture(effect, needed, kParamTempTextureMap, v.mAfterEffectSlot);
    if (needed.Test(kParamDynamicLightMap)) {
        // Unlike the table entries, an empty slot 28 is replaced by the grey texture, so a texture
        // from an earlier upload does not linger here.
        K3Texture* texture = SlotTextureOf(28);
        if (!texture)
            texture = RenderDevice::GetGreyTexture();
        if (texture)
            effect->SetTextureParameter(kParamDynamicLightMap, texture);
    }
    if (needed.Test(kParamMLAALookup))
        if (K3Texture* texture = RenderDevice::GetMlaaLookupTexture())
            effect->SetTextureParameter(kParamMLAALookup, texture);
}
} // namespace

// Without a camera or an active radial blur, the intensities drop to 0 and the radii become 0 and
// 1, which gives a width of 1 and an uploaded reciprocal of 1. The tint colour is not reset; only
// its intensity is.
void ScreenSpaceFrameValues::SetViewCamera(Camera* camera) {
    if (camera && camera->mPostEffects.mFXRadialBlurActive) {
        mRadialBlurTint = camera->GetRadialBlurTint();
        mRadialBlurTintIntensity = camera->GetRadialBlurTintIntensity();
        mRadialBlurInnerRadius = camera->GetRadialBlurInnerRadius();
        mRadialBlurOuterRadius = camera->GetRadialBlurOuterRadius();
        mRadialBlurIntensity = camera->GetRadialBlurIntensity();
        mRadialBlurScale = camera->GetRadialBlurScale();
    } else {
        mRadialBlurTintIntensity = 0.0f;
        mRadialBlurInnerRadius = 0.0f;
        mRadialBlurOuterRadius = 1.0f;
        mRadialBlurIntensity = 0.0f;
        mRadialBlurScale = 0.5f;
    }
    // Decided independently of the radial blur flag; a null camera gives 0.
    mMotionBlurIntensity = camera && camera->IsMotionBlurEnabled() ? camera->GetMotionBlurIntensity() : 0.0f;
}

void K3EffectAEScreenSpaceInterface::ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) {
    if (effect)
        effect->ApplyScreenSpace(this, previous);
}

// The key does not depend on the frame values, so changing them does not by itself make an effect
// upload this kind again within a pass. The features are a snapshot: call this after the outline
// flag and the after-effect mode are set.
void K3EffectAEScreenSpaceInterface::UpdateKey() {
    mKey = kKey;
    const ScreenSpaceFrameValues& v = sFrameValues;
    // At most one bit is raised, and a running outline pass wins over the mode. Otherwise mode 1
    // raises bit 15, and a mode outside 0..2 raises nothing.
    if (v.mbOutlinePassRunning)
        mFeatures = kFeatureOutlinePass;
    else if (v.mAfterEffectMode >= 0 && v.mAfterEffectMode <= 2)
        mFeatures = kFeatureScreenModes[v.mAfterEffectMode];
    else
        mFeatures = 0;
}

ScreenSpaceFrameValues& K3EffectAEScreenSpaceInterface::GetFrameValues() { return sFrameValues; }

// The interface serves only as a null check here; the content comes from the shared frame values,
// and nothing is compared with the previous interface.
void UploadScreenSpace(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                       K3EffectParameterInterface*) {
    if (!effect || !interface)
        return;
    const ScreenSpaceFrameValues& v = sFrameValues;
    SetNeededFloat(effect, needed, kParamDimSelectionIntensity, v.mDimSelectionIntensity);
    const Vector2 texel = TargetSlots::GetTexelSize();
    SetNeededFloat(effect, needed, kParamDeltaU, texel.x);
    SetNeededFloat(effect, needed, kParamDeltaV, texel.y);
    SetNeededFloat(effect, needed, kParamBackgroundStrenght, v.mBackgroundStrength);
    SetNeededFloat(effect, needed, kParamContourStrenght, v.mContourStrength);

    // Relies on the five outline parameters being numbered consecutively from kParamCartoonNearZ,
    // in the order of mOutline.
    for (int32_t i = 0; i < 5; ++i)
        SetNeededFloat(effect, needed, kParamCartoonNearZ + i, v.mOutline[i]);
    const Color& c = v.mColorPlaneColor;
    SetNeededVector(effect, needed, kParamFXColorPlaneColor, c.r, c.g, c.b, c.a);
    SetNeededFloat(effect, needed, kParamLevelsWhite, v.mLevelsWhite);
    SetNeededFloat(effect, needed, kParamLevelsBlack, v.mLevelsBlack);
    SetNeededFloat(effect, needed, kParamLevelsIntensity, v.mLevelsIntensity);
    if (NeedsAny(needed, kParamDepthOfFieldFar, kParamDepthOfFieldNearRamp)) {
        SetNeededFloat(effect, needed, kParamDepthOfFieldFar, v.mDepthOfField[0]);
        SetNeededFloat(effect, needed, kParamDepthOfFieldNear, v.mDepthOfField[1]);
        SetNeededFloat(effect, needed, kParamDepthOfFieldFarRamp, DepthOfFieldRamp(v.mDepthOfField[2]));
        SetNeededFloat(effect, needed, kParamDepthOfFieldNearRamp, DepthOfFieldRamp(v.mDepthOfField[3]));
    }
    if (NeedsAny(needed, kParamRadialBlurParam0, kParamRadialBlurParam1)) {
        const Color& tint = v.mRadialBlurTint;
        SetNeededVector(effect, needed, kParamRadialBlurParam0, tint.r, tint.g, tint.b, v.mRadialBlurTintIntensity);
        // The reciprocal is sent in place of the outer radius: radii 0.2 and 0.7 give 1 / 0.5 = 2.
        // Equal or reversed radii take the large constant, which avoids dividing by zero or
        // sending a negative scale.
        const float width = v.mRadialBlurOuterRadius - v.mRadialBlurInnerRadius;
        SetNeededVector(effect, needed, kParamRadialBlurParam1, v.mRadialBlurInnerRadius,
                        width > 1e-6f ? 1.0f / width : 1000000.0f, v.mRadialBlurIntensity, v.mRadialBlurScale);
    }
    SetNeededFloat(effect, needed, kParamMotionBlurScale, MotionBlurScale(v.mLastFrameSeconds));
    SetNeededFloat(effect, needed, kParamMotionBlurIntensity, 0.9f * v.mMotionBlurIntensity);
    // Twice the tangent of the half angle is the extent of the view at distance 1. The angles are
    // in radians, so a field of view of pi/2 gives 2.
    SetNeededVector(effect, needed, kParamFXCameraParameters, 2.0f * std::tan(v.mFieldOfViewVertical * 0.5f),
                    2.0f * std::tan(v.mFieldOfViewHorizontal * 0.5f), 0.0f, 0.0f);
    SetNeededVector(effect, needed, kParamFXAmbientOcclusionParams, v.mAmbientOcclusionRadius, 0.0f, 0.0f, 0.0f);
    if (NeedsAny(needed, kParamFxaaConsoleRcpFrameOpt, kParamFxaaConsole360ConstDir)) {
        int32_t w = 0, h = 0;
        RenderDevice::GetWindowSize(w, h);
        // Converted to float before dividing. The vectors hold pixel offsets as fractions of the
        // window: at a width of 500, half a pixel is 0.001, two pixels are 0.004 and eight are
        // 0.016.
        const float fw = float(w), fh = float(h);
        SetNeededVector(effect, needed, kParamFxaaConsoleRcpFrameOpt, -0.5f / fw, -0.5f / fh, 0.5f / fw, 0.5f / fh);
        SetNeededVector(effect, needed, kParamFxaaConsoleRcpFrameOpt2, -2.0f / fw, -2.0f / fh, 2.0f / fw, 2.0f / fh);
        SetNeededVector(effect, needed, kParamFxaaConsole360RcpFrameOpt2, 8.0f / fw, 8.0f / fh, -4.0f / fw, -4.0f / fh);
        SetNeededVector(effect, needed, kParamFxaaConsole360ConstDir, 1.0f, -1.0f, 0.25f, -0.25f);
    }
    UploadTargetTextures(effect, needed, v);
}

void UploadSpotLights(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                      K3EffectParameterInterface*) {
    if (!effect || !interface)
        return;
    // The cast is unchecked, so this handler may only be installed for the kind whose interfaces
    // are K3EffectSpotLightBlock.
    const auto& block = *static_cast<const K3EffectSpotLightBlock*>(interface);
    // Keeps the index inside mSpots whatever the block says; a count of -1 becomes 0.
    const int32_t count = std::clamp(block.mCount, 0, K3EffectSpotLightBlock::kMaxSpotLights);
    K3Texture* white = RenderDevice::GetWhiteTexture();
    // Runs over every slot, not just the filled ones. With a count of 1, slot 0 gets its light and
    // the rest get intensity 0 and the white texture, so lights from an earlier, larger block do
    // not stay lit. Their matrices and texture rows are left as they were.
    for (int32_t i = 0; i < K3EffectSpotLightBlock::kMaxSpotLights; ++i) {
        float intensity = 0.0f;
        K3Texture* texture = white;
        if (i < count) {
            const K3EffectSpotLightBlock::Spot& spot = block.mSpots[i];
            // Each family is addressed as its first parameter plus i, so the numbers within a
            // family must be consecutive.
            if (needed.Test(kParamLightSpot0Matrix + i))
                effect->SetMatrixParameter(kParamLightSpot0Matrix + i, &spot.mMatrix);
            if (needed.Test(kParamLightSpot0ViewMatrix + i))
                effect->SetMatrixParameter(kParamLightSpot0ViewMatrix + i, &spot.mViewMatrix);
            if (needed.Test(kParamSpotTextureMatrix00 + i))
                effect->SetVectorParameter(kParamSpotTextureMatrix00 + i, spot.mTextureRow0);
            if (needed.Test(kParamSpotTextureMatrix10 + i))
                effect->SetVectorParameter(kParamSpotTextureMatrix10 + i, spot.mTextureRow1);
            intensity = spot.mIntensity;
            if (spot.mpTexture) {
                // The wrap mode is set on the texture object itself and is not restored
                // afterwards.
                spot.mpTexture->SetWrapU(kClampWrap);
                spot.mpTexture->SetWrapV(kClampWrap);
                texture = spot.mpTexture;
            }
        }
        SetNeededFloat(effect, needed, kParamLightSpot0Intensity + i, intensity);
        if (texture && needed.Test(kParamSpotLight1Map + i))
            effect->SetTextureParameter(kParamSpotLight1Map + i, texture);
    }
    if (needed.Test(kParamSpotMaskTexture))
        if (K3Texture* mask = RenderDevice::GetSpotLightTexture())
            effect->SetTextureParameter(kParamSpotMaskTexture, mask);
}

// Replaces whatever handlers these kinds had; repeating the call installs the same ones again.
// eInterfaceShadowLights is not touched, so it keeps its table entry, which starts as null.
void InstallEffectParameterUploadHandlers() {
    SetEffectParameterUploadHandler(eInterfaceMatrices, &UploadMatrices);
    SetEffectParameterUploadHandler(eInterfaceSkinning, &UploadSkinning);
    SetEffectParameterUploadHandler(eInterfaceMaterial, &UploadMaterial);
    SetEffectParameterUploadHandler(eInterfaceTextures, &UploadTextures);
    SetEffectParameterUploadHandler(eInterfaceLights, &UploadLights);
    SetEffectParameterUploadHandler(eInterfaceSpotLights, &UploadSpotLights);
    SetEffectParameterUploadHandler(eInterfaceScreenSpace, &UploadScreenSpace);
}

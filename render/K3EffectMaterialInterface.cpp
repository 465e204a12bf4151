/*
 * Turns the surface settings of a mesh and its scene into one block of shader values and sends
 * that block to an effect. Fill gathers and scales the values, FillSilhouette adds the outline
 * size, and UpdateKey then condenses the finished block into a key and feature bits.
 * UploadMaterial writes the block to the effect's parameters, skipping some values that equal
 * those of the previous block. The specular power and its line fit take nested searches, so the
 * block keeps them as a cache tied to its eccentricity.
 */
#include "render/K3EffectMaterialInterface.h"

#include "render/EffectInterfaceKey.h"
#include "render/EffectManager.h"
#include "render/EffectParameterNumbers.h"
#include "render/EffectParameterWrites_local.h"
#include "render/EffectParameters.h"
#include "render/K3Effect.h"
#include "render/RenderObject_Mesh.h"
#include "render/ShaderParams.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

#include <cmath>

namespace {
void AddColor(EffectInterfaceKey& key, const Color& c) {
    key.AddFloat(c.r);
    key.AddFloat(c.g);
    key.AddFloat(c.b);
    key.AddFloat(c.a);
}

void SetColor(K3Effect* effect, const K3EffectParameters& needed, int32_t parameter, const Color& c) {
    SetNeededVector(effect, needed, parameter, c.r, c.g, c.b, c.a);
}

// The bump scale and offset of a height k: (2k, 2k, 2, 1) and (-k, -k, -1, 0).
void SetBump(K3Effect* effect, const K3EffectParameters& needed, int32_t scale, int32_t offset, float k) {
    // With k = 0.5 the scale is (1, 1, 2, 1) and the offset (-0.5, -0.5, -1, 0). Taken as t ×
    // scale + offset, a t from 0 to 1 becomes -0.5 to 0.5 in x and y, and -1 to 1 in z.
    SetNeededVector(effect, needed, scale, 2.0f * k, 2.0f * k, 2.0f, 1.0f);
    SetNeededVector(effect, needed, offset, -k, -k, -1.0f, 0.0f);
}
// Bisects x on [lo, hi] for the point where the slope difference changes sign; the end that moves
// up is the low one while `lowMoves(D(x))` holds.
template <class Slope, class LowMoves>
float BisectSlope(float lo, float hi, Slope slope, LowMoves lowMoves) {
    float x = 0.5f * (lo + hi);
    // A range of width 1 falls below 1e-4 after 14 halvings. A range already that narrow returns
    // the middle set before the loop.
    for (int32_t step = 0; step < 100 && hi - lo > 1e-4f; ++step) {
        x = 0.5f * (lo + hi);
        if (lowMoves(slope(x)))
            lo = x;
        else
            hi = x;
    }
    return x;
}

// The eccentricity the scene's exponent multiplier leaves: g / sqrt(multiplier), or g × 1e6 when
// the root is at most 1e-6 (or not a number).
float ScaledEccentricity(float g, const Scene* scene) {
    // A NaN never equals the stored eccentricity, so letting it through would make Fill repeat the
    // fit on every call.
    if (std::isnan(g))
        g = 0.0f;
    if (scene && scene->mbSpecularMultiplierEnabled) {
        // Fill takes the power as 1/g², so dividing g by the root multiplies the power by the
        // multiplier: g = 0.5 with multiplier 4 becomes 0.25, and the power goes from 4 to 16.
        const float root = std::sqrt(scene->mSpecularExponentMultiplier);
        g *= root > 1e-6f ? 1.0f / root : 1000000.0f;
    }
    return g;
}

} // namespace

void K3EffectMaterialInterface::FitSpecular(float power, float fit[2]) {
    const float n = power, q = kSpecularFitExponent;
    fit[0] = 1.0f;
    fit[1] = 0.0f;
    // The negated test also catches NaN, which leaves with the line (1, 0) set above.
    if (!(n >= q))
        return;
    float lo = 0.0f, hi = 1.0f;
    for (int32_t step = 0; step < 100; ++step) {
        const float b = 0.5f * (lo + hi);
        // The line meets x^(n/q) at b and at 1, so its q-th power meets x^n there too. For n = 4
        // and b = 0.5, f = (0.25 - 1) / (0.5 - 1) = 1.5 and e = -0.5; at 0.5 the line gives 0.25,
        // whose square is 0.5^4.
        const float f = (std::pow(b, n / q) - 1.0f) / (b - 1.0f);
        const float e = 1.0f - f;
        const float r = -e / f; // where the line crosses 0
        // Held at 0 left of the crossing, because squaring the negative part would make the curve
        // rise again there.
        auto line = [&](float x) { return r > x ? 0.0f : f * x + e; };
        auto slope = [&](float x) {
            return (r > x ? 0.0f : q * f * std::pow(line(x), q - 1.0f)) - n * std::pow(x, n - 1.0f);
        };
        // For n above q the fitted curve lies under x^n below b and over it above b. The
        // difference falls until x1 and rises until x2, the points of the widest gaps, which is
        // why the two searches test opposite signs.
        const float x1 = BisectSlope(0.0f, b, slope, [](float d) { return d < 0.0f; });
        const float x2 = BisectSlope(b, 1.0f, slope, [](float d) { return d > 0.0f; });
        const float a = std::fabs(std::pow(line(x1), q) - std::pow(x1, n));
        const float c = std::fabs(std::pow(line(x2), q) - std::pow(x2, n));
        fit[0] = f;
        fit[1] = e;
        // A larger b widens the left gap and narrows the right one, so b moves up while the left
        // error is the smaller, until both agree within 1e-4.
        if (a < c)
            lo = b;
        else
            hi = b;
        if (std::fabs(a - c) <= 1e-4f)
            return;
    }
}

void K3EffectMaterialInterface::Fill(K3EffectMaterialInterface& params, const ShaderParams& set, bool ambientOcclusion,
                                     const RenderObject_Mesh& object, float alpha, float alphaThreshold) {
    const Scene* scene = object.mpAgent ? object.mpAgent->GetScene() : object.mpScene;

    // Amount 0 and falloff 1 mean no occlusion; the scene factors below still apply, but leave the
    // amount at 0.
    float occlusion[2] = {0.0f, 1.0f};
    params.mLightmapOcclusion = 0.0f;
    if (ambientOcclusion) {
        occlusion[0] = object.mAmbientOcclusion;
        occlusion[1] = object.mAmbientOcclusionFalloff;
        if (set.HasSecondTexture())
            params.mLightmapOcclusion =
                object.mAmbientOcclusionLightmap * (scene ? scene->mFXAmbientOcclusionLightmap : 1.0f);
    }
    if (scene) {
        occlusion[0] *= scene->mFXAmbientOcclusionIntensity;
        occlusion[1] *= scene->mFXAmbientOcclusionFalloff;
    }
    params.mAmbientOcclusionParams[0] = occlusion[0];
    params.mAmbientOcclusionParams[1] = occlusion[1];

    const float g = ScaledEccentricity(set.GetEccentricity(), scene);
    // A reused block skips the fit while its eccentricity stays the same. The power test serves a
    // new block, whose default eccentricity 0 would match g = 0 before anything was fitted.
    if (g != params.mEccentricity || params.mSpecularPower == 0.0f) {
        params.mEccentricity = g;
        const float g2 = g * g;
        params.mSpecularPower = g2 > 1e-6f ? 1.0f / g2 : kMaxSpecularPower;
        FitSpecular(params.mSpecularPower, params.mSpecularFit);
    }

    // Rounds down to a step of 1/255: 0.5 gives floor(127.5) = 127, about 0.498.
    params.mAlphaRef = std::isnan(alphaThreshold) ? 0.0f : std::floor(alphaThreshold * 255.0f) / 255.0f;
    params.mReflectivity = set.GetReflectivity();
    params.mSpecularFresnel = object.mSpecularFresnel;
    params.mSilhouetteColor = set.GetToonOutlineColor();
    params.mBumpScale = set.GetBumpHeight() * 2.6f;
    params.mDetailBumpScale = set.GetDetailBumpHeight() * 2.6f;
    params.mGlowIntensity = set.GetGlowIntensity();
    const float shadow = set.GetReceiveShadowIntensity();
    // Exactly -1 in the set hands the choice to the mesh object.
    params.mShadowIntensity = shadow == -1.0f ? object.mRecShadowsIntensity : shadow;
    params.mUseSphericalNormals = set.UsesSphericalEnvNormal() ? 1.0f : 0.0f;
    params.mEnvLightPivot = set.GetEnvLightPivotPoint();
    params.mSpecularOnAlpha = set.GetSpecularOnAlpha();

    params.mColorPlaneColor = Color{0.0f, 0.0f, 0.0f, 0.0f};
    if (object.mbFXColorActive && scene && scene->HasColorEffect()) {
        const Color& tint = scene->GetFXColor();
        params.mColorPlaneColor = Color{tint.r, tint.g, tint.b, scene->GetFXColorOpacity()};
    }
    const bool tonemap = scene && scene->mbFXTonemapActive;
    params.mTonemapParams[0] = tonemap ? scene->mFXTonemapIntensity : 1.0f;
    params.mTonemapParams[1] = tonemap ? scene->mFXTonemapRange : 1.0f;

    params.mSSSRadius = set.GetSubsurfaceScatteringRadius();
    if (scene)
        params.mShadowColor = scene->mShadowColor;
    params.mAlpha = alpha;
}

void K3EffectMaterialInterface::FillSilhouette(K3EffectMaterialInterface& params, const ShaderParams& set,
                                               const Vector3& position, Camera* camera) {
    const float size = set.GetToonOutlineSize().x;
    const float maximum = set.GetToonMaxZConstOutlineSize();
    const float minimum = set.GetToonMinZConstOutlineSize();
    float pixelScale = 0.0f;
    if (camera)
        pixelScale = maximum != 0.0f || minimum != 0.0f ? camera->GetPixelScaleClamped(position, maximum, minimum)
                                                        : camera->GetPixelScale(position);
    // An outline size of 2 at pixel scale 10 gives 1 - 0.03 × 20 = 0.4.
    params.mSilhouetteSize = 1.0f + size * pixelScale * -5.0f * 0.006f;
}

void K3EffectMaterialInterface::ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) {
    if (effect)
        effect->ApplyMaterial(this, previous);
}

// Call it after the last change to the block, FillSilhouette included, or the key and features
// describe older values. The power and fit need no entry, because Fill derives them from
// mEccentricity, which is in the key.
void K3EffectMaterialInterface::UpdateKey() {
    EffectInterfaceKey key;
    key.AddFloat(mAlpha);
    key.AddFloat(mDetailAlpha);
    key.AddFloat(mEccentricity);
    key.AddFloat(mSpecularFresnel);
    AddColor(key, mDiffuseColor);
    key.AddFloat(mReflectivity);
    key.AddFloat(mBumpScale);
    key.AddFloat(mDetailBumpScale);
    key.AddFloat(mShadowIntensity);
    key.AddFloat(mGlowIntensity);
    AddColor(key, mSilhouetteColor);
    key.AddFloat(mSilhouetteSize);
    key.AddFloat(mSpecularOnAlpha);
    key.AddFloat(mUseSphericalNormals);
    key.AddFloat(mEnvLightPivot.x);
    key.AddFloat(mEnvLightPivot.y);
    key.AddFloat(mEnvLightPivot.z);
    key.AddFloat(mSSSRadius);
    AddColor(key, mColorPlaneColor);
    key.AddFloats(mAmbientOcclusionParams, 2);
    key.AddFloat(mLightmapOcclusion);
    key.AddFloat(mAlphaRef);
    key.AddFloats(mTonemapParams, 2);
    mKey = key.Get();
    mFeatures = mLightmapOcclusion > 1e-6f ? kFeatureLightmapOcclusion : 0u;
}

// Values marked as compared are skipped when the previous block of the pass holds the same.
void UploadMaterial(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                    K3EffectParameterInterface* previous) {
    if (!effect || !interface)
        return;
    const auto& m = *static_cast<const K3EffectMaterialInterface*>(interface);
    // The cast is unchecked, so the previous block must be a material block too. When it is null,
    // no value is skipped by comparison.
    const auto* p = static_cast<const K3EffectMaterialInterface*>(previous);

    if (!p || m.mAlpha != p->mAlpha)
        SetNeededVector(effect, needed, kParamMaterialVertexParams, 0.0f, 0.0f, 0.0f, m.mAlpha);
    if (!p || m.mReflectivity != p->mReflectivity || m.mDetailAlpha != p->mDetailAlpha) {
        float r = m.mReflectivity;
        if (EffectManager::GetQualityLevel() == kEffectQualityLow)
            r *= 0.6f;
        SetNeededVector(effect, needed, kParamMaterialPixelParams, r, r, r, m.mDetailAlpha);
    }
    // The eccentricity stands in for the power and fit, which Fill derives from it and which are
    // not compared themselves.
    if ((needed.Test(kParamMaterialSpecularParams0) || needed.Test(kParamMaterialSpecularParams1)) &&
        (!p || m.mEccentricity != p->mEccentricity || m.mSpecularFresnel != p->mSpecularFresnel ||
         m.mSpecularOnAlpha != p->mSpecularOnAlpha)) {
        SetNeededVector(effect, needed, kParamMaterialSpecularParams0, m.mSpecularFit[0], m.mSpecularFit[1],
                        m.mEccentricity, m.mSpecularPower);
        float a = m.mSpecularOnAlpha;
        SetNeededVector(effect, needed, kParamMaterialSpecularParams1, 0.45f * a, 0.885f * a, 0.165f * a,
                        m.mSpecularFresnel);
    }
    if (!p || m.mAlphaRef != p->mAlphaRef)
        SetNeededVector(effect, needed, kParamAlphaParams, 0.0f, 0.0f, 0.0f, m.mAlphaRef);
    // From here on, only the subsurface radius is compared with the previous block.
    SetColor(effect, needed, kParamMaterialSilhouetteColor, m.mSilhouetteColor);
    SetNeededFloat(effect, needed, kParamMaterialSilhouetteSize, m.mSilhouetteSize);

    SetNeededFloat(effect, needed, kParamMaterialShadowIntensity, m.mShadowIntensity);
    SetNeededFloat(effect, needed, kParamGlowIntensity, m.mGlowIntensity);
    SetColor(effect, needed, kParamMaterialDiffuseColor, m.mDiffuseColor);
    SetBump(effect, needed, kParamMaterialBumpScale, kParamMaterialBumpOffset, m.mBumpScale);
    SetBump(effect, needed, kParamMaterialDetailBumpScale, kParamMaterialDetailBumpOffset, m.mDetailBumpScale);

    SetNeededFloat(effect, needed, kParamEnvLightUseSphericalNormals, m.mUseSphericalNormals);
    SetNeededVector(effect, needed, kParamEnvLightPivotPoint, m.mEnvLightPivot.x, m.mEnvLightPivot.y,
                    m.mEnvLightPivot.z, 1.0f);
    if (!p || m.mSSSRadius != p->mSSSRadius) {
        float t = m.mSSSRadius;
        SetNeededVector(effect, needed, kParamSubsurfaceScatteringParameters, 0.55f * t, 0.35f * t, 0.3f * t, t);
    }
    SetColor(effect, needed, kParamShadowColor, m.mShadowColor);

    SetColor(effect, needed, kParamColorPlaneColor, m.mColorPlaneColor);
    if (needed.Test(kParamTonemapParams)) {
        // A range within 0.001 of zero (or not a number) divides as 0.001.
        float intensity = m.mTonemapParams[0], range = m.mTonemapParams[1];
        if (!(std::fabs(range) > 0.001f))
            range = 0.001f;
        // Intensity 0.5 with range 2 gives 2.5 / 2 = 1.25; the pair (1, 1) that Fill stores
        // without tonemapping gives 2.
        float c = (range + intensity) / range;
        SetNeededVector(effect, needed, kParamTonemapParams, c, c, c, intensity);
    }
    // The falloff, second in the array, goes to w; y carries the lightmap amount.
    SetNeededVector(effect, needed, kParamAmbientOcclusionParams, m.mAmbientOcclusionParams[0], m.mLightmapOcclusion,
                    0.0f, m.mAmbientOcclusionParams[1]);
}

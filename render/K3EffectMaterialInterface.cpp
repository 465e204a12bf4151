#include "render/K3EffectMaterialInterface.h"

#include "render/EffectInterfaceKey.h"
#include "render/EffectManager.h"
#include "render/EffectParameterNumbers.h"
#include "render/EffectParameterWrites_local.h"
#include "render/EffectParameters.h"
#include "render/K3Effect.h"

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
    SetNeededVector(effect, needed, scale, 2.0f * k, 2.0f * k, 2.0f, 1.0f);
    SetNeededVector(effect, needed, offset, -k, -k, -1.0f, 0.0f);
}
} // namespace

void K3EffectMaterialInterface::ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) {
    if (effect)
        effect->ApplyMaterial(this, previous);
}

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
    const auto* p = static_cast<const K3EffectMaterialInterface*>(previous);

    if (!p || m.mAlpha != p->mAlpha)
        SetNeededVector(effect, needed, kParamMaterialVertexParams, 0.0f, 0.0f, 0.0f, m.mAlpha);
    if (!p || m.mReflectivity != p->mReflectivity || m.mDetailAlpha != p->mDetailAlpha) {
        float r = m.mReflectivity;
        if (EffectManager::GetQualityLevel() == kEffectQualityLow)
            r *= 0.6f;
        SetNeededVector(effect, needed, kParamMaterialPixelParams, r, r, r, m.mDetailAlpha);
    }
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
    SetColor(effect, needed, kParamMaterialSilhouetteColor, m.mSilhouetteColor);
    SetNeededFloat(effect, needed, kParamMaterialSilhouetteSize, m.mSilhouetteSize);

    SetNeededFloat(effect, needed, kParamMaterialShadowIntensity, m.mShadowIntensity);
    SetNeededFloat(effect, needed, kParamGlowIntensity, m.mGlowIntensity);
    SetColor(effect, needed, kParamMaterialDiffuseColor, m.mDiffuseColor);
    SetBump(effect, needed, kParamMaterialBumpScale, kParamMaterialBumpOffset, m.mBumpScale);
    SetBump(effect, needed, kParamMaterialDetailBumpScale, kParamMaterialDetailBumpOffset, m.mDetailBumpScale);

    SetNeededFloat(effect, needed, kParamEnvLightUseSphericalNormals, m.mUseSphericalNormals);
    SetNeededVector(effect, needed, kParamEnvLightPivotPoint, m.mEnvLightPivot.x, m.mEnvLightPivot.y, m.mEnvLightPivot.z,
              1.0f);
    if (!p || m.mSSSRadius != p->mSSSRadius) {
        float t = m.mSSSRadius;
        SetNeededVector(effect, needed, kParamSubsurfaceScatteringParameters, 0.55f * t, 0.35f * t, 0.3f * t, t);
    }
    SetColor(effect, needed, kParamShadowColor, m.mShadowColor);

    SetColor(effect, needed, kParamColorPlaneColor, m.mColorPlaneColor);
    if (needed.Test(kParamTonemapParams)) {
        float intensity = m.mTonemapParams[0], range = m.mTonemapParams[1];
        float c = (range + intensity) / range;
        SetNeededVector(effect, needed, kParamTonemapParams, c, c, c, intensity);
    }
    SetNeededVector(effect, needed, kParamAmbientOcclusionParams, m.mAmbientOcclusionParams[0], m.mLightmapOcclusion,
              0.0f, m.mAmbientOcclusionParams[1]);
}

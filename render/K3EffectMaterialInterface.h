#pragma once
// The material block of a draw (interface kind 2): the surface values of one mesh batch or one 2D
// draw. 2D quads, overlays and text set the few values they use (mDiffuseColor, mAlpha) directly and
// call UpdateKey; the rest keep their defaults.
#include "core/Color.h"
#include "core/Vector3.h"
#include "render/K3EffectParameterInterface.h"

#include <cstdint>

class Camera;
class RenderObject_Mesh;
class ShaderParams;

class K3EffectMaterialInterface final : public K3EffectParameterInterface {
public:
    // The defaults below, key and features 0.
    K3EffectMaterialInterface() = default;
    K3EffectMaterialInterface(const K3EffectMaterialInterface&) = default;
    K3EffectMaterialInterface& operator=(const K3EffectMaterialInterface&) = default;

    // Calls the effect's ApplyMaterial.
    void ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) override;

    // mKey over the values from mAlpha to mSSSRadius and from mColorPlaneColor to mTonemapParams
    // (the shadow colour, specular power and fit are not in it); mFeatures = bit 5 when
    // mLightmapOcclusion is above 1e-6.
    void UpdateKey();

    static constexpr uint32_t kFeatureLightmapOcclusion = 1u << 5;
    // Powers at or below this exponent fit to the line (1, 0).
    static constexpr float kSpecularFitExponent = 2.0f;
    static constexpr float kMaxSpecularPower = 1000000.0f;

    // A mesh batch's values from its triangle set, the mesh object's material keys and the
    // object's scene (its agent's, else its own; without a scene the scene factors are 1 and its
    // effects are off). The specular fit runs only when the eccentricity differs from the one last
    // fitted, or nothing was fitted yet. mAlphaRef = floor(alphaThreshold × 255) / 255 (NaN gives
    // 0). mDiffuseColor and mDetailAlpha stay the caller's; the key is not updated.
    static void Fill(K3EffectMaterialInterface& params, const ShaderParams& set, bool ambientOcclusion,
                     const RenderObject_Mesh& object, float alpha, float alphaThreshold);
    // mSilhouetteSize = 1 - 0.03 × outline size × pixel scale at the position (clamped by the set's
    // outline depth bounds when either is non-zero; 0 without a camera). The caller updates the key.
    static void FillSilhouette(K3EffectMaterialInterface& params, const ShaderParams& set, const Vector3& position,
                               Camera* camera);
    // The line f·x + e through (1, 1) whose square best follows x^power on [0, 1], found by
    // bisection (bounded steps); (1, 0) for a power below kSpecularFitExponent or NaN.
    static void FitSpecular(float power, float fit[2]);

    float mAlpha = 0.0f;
    float mDetailAlpha = 1.0f;
    float mEccentricity = 0.0f;
    float mSpecularFresnel = 0.0f;
    Color mDiffuseColor;
    float mReflectivity = 0.0f;
    float mBumpScale = 0.0f;
    float mDetailBumpScale = 0.0f;
    float mShadowIntensity = 0.0f;
    float mGlowIntensity = 0.0f;
    Color mSilhouetteColor;
    float mSilhouetteSize = 0.0f;
    float mSpecularOnAlpha = 0.0f;
    float mUseSphericalNormals = 0.0f;
    Vector3 mEnvLightPivot;
    float mSSSRadius = 0.0f;
    Color mShadowColor;
    Color mColorPlaneColor;
    float mAmbientOcclusionParams[2] = {1.0f, 1.0f}; // amount, falloff
    float mLightmapOcclusion = 0.0f;
    float mAlphaRef = 0.5f;
    float mTonemapParams[2] = {0.0f, 0.0f}; // intensity, range
    float mSpecularPower = 0.0f;          // 0 only before the first fit (or for an eccentricity whose square overflows)
    float mSpecularFit[2] = {0.0f, 0.0f}; // slope f, offset e
};

// The kind-2 upload handler.
void UploadMaterial(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                    K3EffectParameterInterface* previous);

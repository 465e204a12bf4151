#pragma once
// The screen-wide blocks: K3EffectAEScreenSpaceInterface (interface kind 7) has no content of its
// own and a constant key, so its upload (the frame's after-effect values and render-target
// textures) runs once per pass. The spot-light block (kind 6) is plain data a lighting path fills.
//
// ScreenSpaceFrameValues is what that upload reads: the frame road, the scene collection and the
// after-effect state write it; every value starts at zero (the radial blur at its "off" values).
#include "core/Color.h"
#include "core/Matrix4.h"
#include "render/K3EffectParameterInterface.h"

#include <cstdint>

class Camera;
class K3Texture;

struct ScreenSpaceFrameValues {
    float mDimSelectionIntensity = 0.0f;
    float mBackgroundStrength = 0.0f;
    float mContourStrength = 0.0f;
    // The toon outline's screen values: near z, far z, distance fader, fader colours, alpha.
    float mOutline[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    Color mColorPlaneColor{0.0f, 0.0f, 0.0f, 0.0f}; // colour, opacity as alpha
    float mLevelsWhite = 0.0f;
    float mLevelsBlack = 0.0f;
    float mLevelsIntensity = 0.0f;
    // The after-effect camera's depth of field (far, near, far ramp, near ramp) and fields of view
    // in radians; zero without a camera.
    float mDepthOfField[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mFieldOfViewVertical = 0.0f;
    float mFieldOfViewHorizontal = 0.0f;
    float mAmbientOcclusionRadius = 0.0f;
    // The view camera's radial blur, or these values when it has none.
    Color mRadialBlurTint{0.0f, 0.0f, 0.0f, 0.0f};
    float mRadialBlurTintIntensity = 0.0f;
    float mRadialBlurInnerRadius = 0.0f;
    float mRadialBlurOuterRadius = 1.0f;
    float mRadialBlurIntensity = 0.0f;
    float mRadialBlurScale = 0.5f;
    float mMotionBlurIntensity = 0.0f; // the view camera's, 0 with its motion blur off
    float mLastFrameSeconds = 0.0f;    // the last frame's duration
    int32_t mAfterEffectSlot = 0;      // first target slot of the after-effect pass being run
    int32_t mAfterEffectMode = 0;      // the chain's mode value; 0, 1, 2 raise bits 14, 15, 16
    bool mbOutlinePassRunning = false; // the after-effect pass with id 30: bit 25 instead

    // Radial and motion blur from the view camera (the "off" values without one or when inactive).
    void SetViewCamera(Camera* camera);
};

class K3EffectAEScreenSpaceInterface final : public K3EffectParameterInterface {
public:
    static constexpr uint32_t kKey = 2166136261u;

    K3EffectAEScreenSpaceInterface() = default;
    K3EffectAEScreenSpaceInterface(const K3EffectAEScreenSpaceInterface&) = default;
    K3EffectAEScreenSpaceInterface& operator=(const K3EffectAEScreenSpaceInterface&) = default;

    // Calls the effect's ApplyScreenSpace.
    void ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) override;
    // mKey = 2166136261; features from the frame values' after-effect mode.
    void UpdateKey();

    // The process's values for the current frame.
    static ScreenSpaceFrameValues& GetFrameValues();
};

// The spot-light block, in the order its upload reads it. Textures are not owned; a null texture
// binds the device's white texture, a present one is switched to clamping.
class K3EffectSpotLightBlock final : public K3EffectParameterInterface {
public:
    static constexpr int32_t kMaxSpotLights = 4;
    struct Spot {
        Matrix4 mMatrix;
        Matrix4 mViewMatrix;
        float mTextureRow0[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float mTextureRow1[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float mIntensity = 0.0f;
        K3Texture* mpTexture = nullptr;
    };
    int32_t mCount = 0; // clamped to 0..4 when read
    Spot mSpots[kMaxSpotLights];
};

// The upload handlers of kinds 6 and 7.
void UploadSpotLights(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                      K3EffectParameterInterface* previous);
void UploadScreenSpace(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                       K3EffectParameterInterface* previous);

// Installs the upload handlers of every kind that has one.
void InstallEffectParameterUploadHandlers();

#pragma once
// The textures block of a draw (interface kind 3): the texture of every slot a mesh batch or 2D
// draw binds, with the 2D texture-coordinate transforms, or a screen-space mapping that projects the
// texture from the screen around a point of the object. A mesh batch keeps one and refills it when
// its textures change; 2D quads, overlays and text build one per draw.
//
// The setters keep every slot they fill bound to a real texture: a null texture, or one without a
// GL texture yet, is replaced by one of the device's static textures. Textures are not owned.
#include "render/K3EffectParameterInterface.h"

#include <cstdint>

class Agent;
class Camera;
class K3Texture;
struct Vector2;
struct Vector3;

// A movie whose picture planes serve as textures; null planes stay unbound.
class K3MovieTextureSource {
public:
    virtual K3Texture* GetPlaneTexture(int32_t plane) = 0;
    // The texture the source was bound to is going away; the source must forget it.
    virtual void OnMovieTargetReleased(const void* target) { (void)target; }

protected:
    ~K3MovieTextureSource() = default;
};

// The arguments of a 2D texture transform: scale about the scale origin, shear about the shear
// origin, rotation (degrees) about the rotation origin, then the move. The default is the identity.
struct K3TextureTransformParams {
    float mMoveU = 0.0f, mMoveV = 0.0f;
    float mScaleU = 1.0f, mScaleV = 1.0f;
    float mScaleOriginU = 0.0f, mScaleOriginV = 0.0f;
    float mShearU = 0.0f, mShearV = 0.0f;
    float mShearOriginU = 0.0f, mShearOriginV = 0.0f;
    float mRotationOriginU = 0.0f, mRotationOriginV = 0.0f;
    float mRotationDegrees = 0.0f;
};

class K3EffectTexturesInterface final : public K3EffectParameterInterface {
public:
    K3EffectTexturesInterface() = default;
    K3EffectTexturesInterface(const K3EffectTexturesInterface&) = default;
    K3EffectTexturesInterface& operator=(const K3EffectTexturesInterface&) = default;

    // Calls the effect's ApplyTextures.
    void ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) override;

    // The texture, or the device's grey texture; clears the movie source.
    void SetDiffuseTexture(K3Texture* texture);
    // Stores the movie and clears the diffuse texture: such a block only serves effects that do not
    // read "sDiffuseMap" (one that does gets the grey texture).
    void SetMovieSource(K3MovieTextureSource* movie);
    // White substitute.
    void SetSpecularMap(K3Texture* texture);
    void SetSSSMap(K3Texture* texture);
    void SetToonRampTexture(K3Texture* texture);
    // Grey substitute.
    void SetReflectionMap(K3Texture* texture);
    void SetLightMap(K3Texture* texture);
    void SetStaticShadowMap(K3Texture* texture);
    void SetDetailMap(K3Texture* texture);
    // The texture attached to the given one, or grey when there is none.
    void SetNormalMap(K3Texture* texture);
    void SetDetailNormalMap(K3Texture* texture);
    // The device's ramp for a triangle set's shade setting: 0 → 7 bands, 1 → 6, 2 → 5, 4 → 3, 5 → 2,
    // 6 → the white texture, anything else → 4 bands.
    void SetToonRamp(int32_t numShades);

    // Build the transform and store its parts; the diffuse one also leaves screen-space mode.
    void SetDiffuseTransform(const K3TextureTransformParams& params);
    void SetDetailTransform(const K3TextureTransformParams& params);
    // (offset u, offset v) and (scale u, scale v), stored unchanged.
    void SetLightmapTransform(const Vector2& offset, const Vector2& scale);
    void SetShadowmapTransform(const Vector2& offset, const Vector2& scale);
    void SetScreenSpaceMapping(Camera* camera, Agent* agent, const Vector3& point, bool zoom, float aspect,
                               float scaling);

    // mKey over the texture slots and, by mode, the screen mapping or the transforms; no features.
    void UpdateKey();

    K3Texture* mDiffuseMap = nullptr;
    K3Texture* mNormalMap = nullptr;
    K3Texture* mSpecularMap = nullptr;
    K3Texture* mReflectionMap = nullptr;
    K3Texture* mLightMap = nullptr;
    K3Texture* mStaticShadowMap = nullptr;
    K3Texture* mDetailMap = nullptr;
    K3Texture* mDetailNormalMap = nullptr;
    K3Texture* mToonRamp = nullptr;
    K3Texture* mSSSMap = nullptr;
    K3MovieTextureSource* mpMovie = nullptr;
    int32_t mScreenSpaceMode = 0;                            // 1: screen-space mapping
    float mTextureMatrix0[4] = {1.0f, 0.0f, 0.0f, 1.0f};     // diffuse 2x2 part (m00, m01, m10, m11)
    float mTextureMatrix1[4] = {0.0f, 0.0f, 0.0f, 0.0f};     // diffuse translation, detail translation
    float mTextureMatrix2[4] = {1.0f, 0.0f, 0.0f, 1.0f};     // detail 2x2 part
    float mLightmapTransform[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // offset u, v, scale u, v
    float mShadowmapTransform[4] = {0.0f, 0.0f, 1.0f, 1.0f}; // the same for the static shadow map
    Camera* mpScreenCamera = nullptr;
    Agent* mpScreenAgent = nullptr;
    float mScreenAspect = 0.0f;
    float mScreenScaling = 0.0f;
    uint32_t mScreenZoom = 0;
    float mScreenPoint[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // the mapping's centre in object space, 1
};

// The 2x2 part (m00, m01, m10, m11) and translation (m30, m31) of a texture transform.
void BuildTextureTransform(const K3TextureTransformParams& params, float matrix2x2[4], float translation[2]);

// The kind-3 upload handler.
void UploadTextures(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                    K3EffectParameterInterface* previous);

/*
 * Holds the textures and texture-coordinate transforms of a draw and sends them to an effect.
 * Callers fill the block through the setters, which swap unusable textures for device defaults at
 * that moment, and then call UpdateKey, because no setter touches the key. ApplyTo hands the block
 * to the effect, and UploadTextures writes the parameters the effect needs, comparing transforms
 * with the previous block to leave out repeated ones. The diffuse transform and the screen-space
 * mapping share one mode value, so whichever was set last decides what UpdateKey hashes and
 * whether the mapping is uploaded.
 */
#include "render/K3EffectTexturesInterface.h"

#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector2.h"
#include "render/EffectInterfaceKey.h"
#include "render/EffectParameterNumbers.h"
#include "render/EffectParameterWrites_local.h"
#include "render/EffectParameters.h"
#include "render/K3Effect.h"
#include "render/K3Texture.h"
#include "render/RenderDevice.h"
#include "scene/Agent.h"
#include "scene/Camera.h"

#include <cmath>
#include <cstring>

namespace {
// A texture a slot can bind: present and holding a GL texture.
bool IsBindable(const K3Texture* texture) { return texture && texture->GetGLTexture() != 0; }

// The choice is made when the setter runs. A texture that gains its GL texture later stays
// replaced until the setter is called again.
K3Texture* OrGrey(K3Texture* texture) { return IsBindable(texture) ? texture : RenderDevice::GetGreyTexture(); }
K3Texture* OrWhite(K3Texture* texture) { return IsBindable(texture) ? texture : RenderDevice::GetWhiteTexture(); }

// Compares bits, not values: 0.0 and -0.0 count as different, which costs no more than a repeated
// upload.
bool SameFour(const float a[4], const float b[4]) { return std::memcmp(a, b, 4 * sizeof(float)) == 0; }

// The offsets go into row 3 because points are row vectors multiplied from the left.
void SetTranslation(Matrix4& m, float u, float v) {
    Matrix4::Identity(m);
    m(3, 0) = u;
    m(3, 1) = v;
}

// Column c of m as a four-vector dotted with p.
float DotColumn(const float p[4], const Matrix4& m, int c) {
    // With p as a row vector this is component c of p * m, so callers can compute just the
    // components they use.
    return p[0] * m(0, c) + p[1] * m(1, c) + p[2] * m(2, c) + p[3] * m(3, c);
}

// A null texture leaves the parameter as it was; nothing is unbound.
void SetTexture(K3Effect* effect, const K3EffectParameters& needed, int32_t parameter, K3Texture* texture) {
    if (texture && needed.Test(parameter))
        effect->SetTextureParameter(parameter, texture);
}

// The screen-space mapping's values: the texture follows the object's projected centre, scaled with
// its view depth when zooming. Nothing without a camera or agent.
void UploadScreenMapping(K3Effect* effect, const K3EffectParameters& needed, const K3EffectTexturesInterface& t) {
    if (!t.mpScreenCamera || !t.mpScreenAgent)
        return;
    // Only the rotation and translation of the world transform enter the matrix that carries the
    // point.
    const Transform& world = t.mpScreenAgent->GetWorldTransform();
    Matrix4 w;
    Matrix4::FromRotationTranslation(w, world.mRot, world.mTrans);
    Matrix4 wv = w * t.mpScreenCamera->GetViewMatrix();
    Matrix4 c = wv * t.mpScreenCamera->GetProjectionMatrix();
    const float* p = t.mScreenPoint;
    // Column 2 of world * view gives the point's view depth. Without zoom the depth is fixed at 1,
    // so distance has no effect on the mapping.
    float depth = t.mScreenZoom ? DotColumn(p, wv, 2) : 1.0f;
    // The clip-space w, by which x and y are divided to get the projected position.
    float h = DotColumn(p, c, 3);
    float x = DotColumn(p, c, 0) / h;
    float y = DotColumn(p, c, 1) / h / t.mScreenAspect;
    // The share of the centre's movement that the texture follows. With x = 0.5, depth 10 and
    // scaling 0.25, d is 7.5 and the u translation 3.75; with scaling 1 the translation is zero.
    float d = depth * (1.0f - t.mScreenScaling);
    if (needed.Test(kParamScreenSpaceUVDepthScaling))
        effect->SetFloatParameter(kParamScreenSpaceUVDepthScaling, depth);
    if (needed.Test(kParamScreenSpaceUVScaling))
        effect->SetFloatParameter(kParamScreenSpaceUVScaling, t.mScreenScaling);
    const float translation[4] = {x * d, y * d, 0.0f, 0.0f};
    SetNeededVector(effect, needed, kParamScreenSpaceUVTranslation, translation);
    if (needed.Test(kParamScreenAspectRatio))
        effect->SetFloatParameter(kParamScreenAspectRatio, t.mScreenAspect);
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    SetNeededVector(effect, needed, kParamTextureMatrix0, ones);
    SetNeededVector(effect, needed, kParamTextureMatrix1, ones);
}
} // namespace

// Lets the effect's own ApplyTextures decide how the block is used, so the caller needs to know
// neither the block's kind nor the effect's.
void K3EffectTexturesInterface::ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) {
    if (effect)
        effect->ApplyTextures(this, previous);
}

// A block has either a diffuse texture or a movie, so each of these two setters clears the other's
// pointer.
void K3EffectTexturesInterface::SetDiffuseTexture(K3Texture* texture) {
    mDiffuseMap = OrGrey(texture);
    mpMovie = nullptr;
}

void K3EffectTexturesInterface::SetMovieSource(K3MovieTextureSource* movie) {
    mpMovie = movie;
    mDiffuseMap = nullptr;
}

void K3EffectTexturesInterface::SetSpecularMap(K3Texture* texture) { mSpecularMap = OrWhite(texture); }
void K3EffectTexturesInterface::SetSSSMap(K3Texture* texture) { mSSSMap = OrWhite(texture); }
void K3EffectTexturesInterface::SetToonRampTexture(K3Texture* texture) { mToonRamp = OrWhite(texture); }
void K3EffectTexturesInterface::SetReflectionMap(K3Texture* texture) { mReflectionMap = OrGrey(texture); }
void K3EffectTexturesInterface::SetLightMap(K3Texture* texture) { mLightMap = OrGrey(texture); }
void K3EffectTexturesInterface::SetStaticShadowMap(K3Texture* texture) { mStaticShadowMap = OrGrey(texture); }
void K3EffectTexturesInterface::SetDetailMap(K3Texture* texture) { mDetailMap = OrGrey(texture); }

// The normal map is not the given texture itself but the one attached to it, so callers pass the
// base texture. The detail normal map works the same way.
void K3EffectTexturesInterface::SetNormalMap(K3Texture* texture) {
    K3Texture* attached = texture ? texture->GetAttachedTexture() : nullptr;
    mNormalMap = attached ? attached : RenderDevice::GetGreyTexture();
}

void K3EffectTexturesInterface::SetDetailNormalMap(K3Texture* texture) {
    K3Texture* attached = texture ? texture->GetAttachedTexture() : nullptr;
    mDetailNormalMap = attached ? attached : RenderDevice::GetGreyTexture();
}

// For settings 0 to 5 the band count is 7 minus the setting. Setting 3 has no case of its own
// because the default already gives its 4 bands, as it does for negative values and those above 6.
void K3EffectTexturesInterface::SetToonRamp(int32_t numShades) {
    switch (numShades) {
    case 0:
        mToonRamp = RenderDevice::GetToonTexture(7);
        break;
    case 1:
        mToonRamp = RenderDevice::GetToonTexture(6);
        break;
    case 2:
        mToonRamp = RenderDevice::GetToonTexture(5);
        break;
    case 4:
        mToonRamp = RenderDevice::GetToonTexture(3);
        break;
    case 5:
        mToonRamp = RenderDevice::GetToonTexture(2);
        break;
    case 6:
        mToonRamp = RenderDevice::GetWhiteTexture();
        break;
    default:
        mToonRamp = RenderDevice::GetToonTexture(4);
        break;
    }
}

void K3EffectTexturesInterface::SetDiffuseTransform(const K3TextureTransformParams& params) {
    // The translation fills the first two floats of mTextureMatrix1; SetDetailTransform fills the
    // last two. Either can therefore be set without disturbing the other.
    BuildTextureTransform(params, mTextureMatrix0, mTextureMatrix1);
    mScreenSpaceMode = 0;
}

void K3EffectTexturesInterface::SetDetailTransform(const K3TextureTransformParams& params) {
    BuildTextureTransform(params, mTextureMatrix2, mTextureMatrix1 + 2);
}

void K3EffectTexturesInterface::SetLightmapTransform(const Vector2& offset, const Vector2& scale) {
    mLightmapTransform[0] = offset.x;
    mLightmapTransform[1] = offset.y;
    mLightmapTransform[2] = scale.x;
    mLightmapTransform[3] = scale.y;
}

void K3EffectTexturesInterface::SetShadowmapTransform(const Vector2& offset, const Vector2& scale) {
    mShadowmapTransform[0] = offset.x;
    mShadowmapTransform[1] = offset.y;
    mShadowmapTransform[2] = scale.x;
    mShadowmapTransform[3] = scale.y;
}

void K3EffectTexturesInterface::SetScreenSpaceMapping(Camera* camera, Agent* agent, const Vector3& point, bool zoom,
                                                      float aspect, float scaling) {
    // Camera and agent are kept as plain pointers and read during the upload, so both must still
    // exist then.
    mpScreenCamera = camera;
    mpScreenAgent = agent;
    mScreenZoom = zoom ? 1u : 0u;
    mScreenAspect = aspect;
    mScreenScaling = scaling;
    mScreenPoint[0] = point.x;
    mScreenPoint[1] = point.y;
    mScreenPoint[2] = point.z;
    // A w of 1 makes the point a position, so the translation rows of the matrices apply to it.
    mScreenPoint[3] = 1.0f;
    mScreenSpaceMode = 1;
}

// Must run after the last setter and before the key is used. Slots are hashed by pointer, so two
// blocks match when they hold the same texture objects, whatever those contain.
void K3EffectTexturesInterface::UpdateKey() {
    EffectInterfaceKey key;
    for (const void* slot : {(const void*)mDiffuseMap, (const void*)mNormalMap, (const void*)mSpecularMap,
                             (const void*)mReflectionMap, (const void*)mLightMap, (const void*)mStaticShadowMap,
                             (const void*)mDetailMap, (const void*)mDetailNormalMap, (const void*)mpMovie})
        key.AddPointer(slot);
    // Hashed ahead of the branch, so the key also tells which of the two sets of values follows.
    key.AddInt(mScreenSpaceMode);
    key.AddPointer(mToonRamp);
    key.AddPointer(mSSSMap);
    if (mScreenSpaceMode == 1) {
        key.AddPointer(mpScreenCamera);
        key.AddPointer(mpScreenAgent);
        key.AddFloat(mScreenAspect);
        key.AddFloat(mScreenScaling);
        key.AddWord(mScreenZoom);
        key.AddFloats(mScreenPoint, 4);
    } else {
        key.AddFloats(mTextureMatrix0, 4);
        key.AddFloats(mTextureMatrix1, 4);
        key.AddFloats(mTextureMatrix2, 4);
        key.AddFloats(mLightmapTransform, 4);
        key.AddFloats(mShadowmapTransform, 4);
    }
    mKey = key.Get();
    mFeatures = 0;
}

// M = T(-so) · S · T(so) · H · T(-ro) · R · T(ro), then the move added to the translation; H is the
// shear about its own origin.
void BuildTextureTransform(const K3TextureTransformParams& p, float matrix2x2[4], float translation[2]) {
    // Points are row vectors, so the leftmost factor acts first. Scaling by 2 about 0.5 gives a
    // 2x2 part of (2, 0, 0, 2) and a translation of -0.5 * 2 + 0.5 = -0.5 on each axis, which
    // leaves 0.5 in place.
    Matrix4 m, step;
    SetTranslation(m, -p.mScaleOriginU, -p.mScaleOriginV);
    Matrix4::Scaling(step, p.mScaleU, p.mScaleV, 1.0f);
    Matrix4::MultiplyInPlace(m, step);
    SetTranslation(step, p.mScaleOriginU, p.mScaleOriginV);
    Matrix4::MultiplyInPlace(m, step);

    Matrix4 shear;
    // This gives u' = u + (v - originV) * shearV and v' = v + (u - originU) * shearU. With shearU
    // 0.5 and originU 0.5, the point (1, 0) moves to v = 0.25.
    shear(0, 1) = p.mShearU;
    shear(1, 0) = p.mShearV;
    shear(3, 0) = -p.mShearOriginV * p.mShearV;
    shear(3, 1) = -p.mShearOriginU * p.mShearU;
    Matrix4::MultiplyInPlace(m, shear);

    SetTranslation(step, -p.mRotationOriginU, -p.mRotationOriginV);
    Matrix4::MultiplyInPlace(m, step);
    // A quaternion takes half the angle in radians: 90 degrees becomes about 0.785, and q about
    // (0, 0, 0.707, 0.707).
    float half = p.mRotationDegrees * 0.017453292f * 0.5f;
    Quaternion q{0.0f, 0.0f, std::sin(half), std::cos(half)};
    // Sine and cosine of a finite angle give a length near 1. A NaN or infinite angle makes the
    // comparison false, and the default quaternion is used instead.
    if (Dot(q, q) >= 1e-20f)
        q.Normalize();
    else
        q = Quaternion{};
    Matrix4::FromQuaternion(step, q);
    Matrix4::MultiplyInPlace(m, step);
    SetTranslation(step, p.mRotationOriginU, p.mRotationOriginV);
    Matrix4::MultiplyInPlace(m, step);

    matrix2x2[0] = m(0, 0);
    matrix2x2[1] = m(0, 1);
    matrix2x2[2] = m(1, 0);
    matrix2x2[3] = m(1, 1);
    // The move is added last, so neither scale nor rotation changes it: the scaling by 2 about 0.5
    // with a move of 0.1 ends at -0.4.
    translation[0] = m(3, 0) + p.mMoveU;
    translation[1] = m(3, 1) + p.mMoveV;
}

void UploadTextures(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                    K3EffectParameterInterface* previous) {
    if (!effect || !interface)
        return;
    // The casts are unchecked, so both blocks must be texture blocks. A null previous block makes
    // every needed transform upload; otherwise the effect must still hold the previous block's
    // values for the skipping to be right.
    const auto& t = *static_cast<const K3EffectTexturesInterface*>(interface);
    const auto* p = static_cast<const K3EffectTexturesInterface*>(previous);

    if (t.mScreenSpaceMode == 1)
        UploadScreenMapping(effect, needed, t);
    if (!p || !SameFour(t.mTextureMatrix0, p->mTextureMatrix0))
        SetNeededVector(effect, needed, kParamTextureMatrix0, t.mTextureMatrix0);
    if (!p || !SameFour(t.mTextureMatrix1, p->mTextureMatrix1))
        SetNeededVector(effect, needed, kParamTextureMatrix1, t.mTextureMatrix1);
    if (!p || !SameFour(t.mTextureMatrix2, p->mTextureMatrix2))
        SetNeededVector(effect, needed, kParamTextureMatrix2, t.mTextureMatrix2);

    if (t.mpMovie) {
        SetTexture(effect, needed, kParamMovieTex0, t.mpMovie->GetPlaneTexture(0));
        SetTexture(effect, needed, kParamMovieTex1, t.mpMovie->GetPlaneTexture(1));
        SetTexture(effect, needed, kParamMovieTex2, t.mpMovie->GetPlaneTexture(2));
    }

    // Stays zero when the effect does not read the diffuse map; otherwise it takes the size of the
    // texture really bound, the grey one included.
    float textureSize[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (needed.Test(kParamDiffuseMap)) {
        // A block without a diffuse texture (a movie's) binds grey rather than nothing.
        K3Texture* diffuse = t.mDiffuseMap ? t.mDiffuseMap : RenderDevice::GetGreyTexture();
        if (diffuse) {
            effect->SetTextureParameter(kParamDiffuseMap, diffuse);
            textureSize[0] = float(diffuse->GetWidth());
            textureSize[1] = float(diffuse->GetHeight());
        }
    }
    SetTexture(effect, needed, kParamCartoonLightingMap, t.mToonRamp);
    SetTexture(effect, needed, kParamSpecularMap, t.mSpecularMap);
    SetTexture(effect, needed, kParamReflectionMap, t.mReflectionMap);

    // The shadow map and the direction ramp are handled inside this test, so an effect that does
    // not need the light map gets none of them from here.
    if (needed.Test(kParamLightMap)) {
        SetTexture(effect, needed, kParamLightMap, t.mLightMap);
        if (!p || !SameFour(t.mLightmapTransform, p->mLightmapTransform))
            SetNeededVector(effect, needed, kParamLightmapMatrix, t.mLightmapTransform);
        if (needed.Test(kParamStaticShadowMap)) {
            SetTexture(effect, needed, kParamStaticShadowMap, t.mStaticShadowMap);
            if (!p || !SameFour(t.mShadowmapTransform, p->mShadowmapTransform))
                SetNeededVector(effect, needed, kParamShadowmapMatrix, t.mShadowmapTransform);
        }
        SetTexture(effect, needed, kParamBumpLightmapLookup, RenderDevice::GetDirectionRampTexture());
    }
    // The detail normal map likewise depends on the detail map being needed.
    if (needed.Test(kParamDetailMap)) {
        SetTexture(effect, needed, kParamDetailMap, t.mDetailMap);
        SetTexture(effect, needed, kParamDetailNormalMap, t.mDetailNormalMap);
    }
    SetTexture(effect, needed, kParamNormalMap, t.mNormalMap);
    SetTexture(effect, needed, kParamSubsurfaceScatteringMap, t.mSSSMap);
    SetNeededVector(effect, needed, kParamTextureSize0, textureSize);
}

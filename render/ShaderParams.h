#pragma once
// The material a draw batch offers the effect parameter code: read-only accessors, one per value
// the effects consume. A mesh's triangle set is the one implementation so far.
#include "core/Color.h"
#include "core/Vector2.h"
#include "core/Vector3.h"

#include <cstdint>

class ShaderParams {
public:
    virtual ~ShaderParams() = default;

    virtual float GetBumpHeight() const = 0;
    virtual float GetDetailBumpHeight() const = 0;
    virtual float GetEccentricity() const = 0;
    virtual Color GetSpecularColor() const = 0;
    virtual Color GetAmbientColor() const = 0;
    virtual bool IsSelfIlluminated() const = 0;
    // Whether the batch uses a texture in the light-map slot.
    virtual bool HasSecondTexture() const = 0;
    // A BlendMode value.
    virtual int32_t GetAlphaMode() const = 0;
    virtual float GetReflectivity() const = 0;
    virtual bool UsesSphericalEnvNormal() const = 0;
    virtual Vector3 GetEnvLightPivotPoint() const = 0;
    // Whether the batch uses a texture in the specular-map slot (eMeshTextureSpecular).
    virtual bool HasSpecularMap() const = 0;
    virtual float GetReceiveShadowIntensity() const = 0;
    virtual bool ReceivesShadows() const = 0;
    virtual Color GetToonOutlineColor() const = 0;
    // (half the outline size, 0.5).
    virtual Vector2 GetToonOutlineSize() const = 0;
    virtual float GetToonMaxZConstOutlineSize() const = 0;
    virtual float GetToonMinZConstOutlineSize() const = 0;
    virtual bool IsToonRendering() const = 0;
    virtual float GetSubsurfaceScatteringRadius() const = 0;
    virtual float GetGlowIntensity() const = 0;
    virtual bool IsBumpAsNormalMap() const = 0;
    virtual float GetSpecularOnAlpha() const = 0;

protected:
    ShaderParams() = default;
    ShaderParams(const ShaderParams&) = default;
    ShaderParams& operator=(const ShaderParams&) = default;
};

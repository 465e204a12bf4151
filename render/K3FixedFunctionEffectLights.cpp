// The fixed-function mesh effect's lights: up to three directional GL lights drawn out of the
// spherical-harmonic field, the rest of the field as ambient, then one GL light per filled slot.
// GL lights are numbered in that order, so a draw's lights take GL_LIGHT0 upwards without gaps.
#include "render/GlApi.h"
#include "render/K3EffectMeshInterfaces.h"
#include "render/K3FixedFunctionEffect.h"
#include "render/LightInstance.h"
#include "render/RenderSystemSettings.h"
#include "render/SHLighting.h"

namespace {

constexpr uint32_t kVarianceNoSpecular = 1u << 1;
constexpr uint32_t kVarianceNoSH = 1u << 2;
constexpr int32_t kSHLightCount = 3;

void SetLightColor(GLenum light, GLenum pname, const Color& c, float scale) {
    const GLfloat values[4] = {c.r * scale, c.g * scale, c.b * scale, c.a * scale};
    GL::Lightfv(light, pname, values);
}

// GL refuses negative or non-finite attenuation factors (and keeps the old ones).
GLfloat AttenuationFactor(float value) { return value >= 0.0f && value < 3.0e38f ? value : 0.0f; }

// Constant, linear and quadratic factors for a light reaching maxDistance (minDistance closer in
// counts when the scripts chose the lights' radius for distances).
void SetAttenuation(GLenum light, float maxDistance, float minDistance) {
    float constant = 1.0f, linear = 0.0f, quadratic = 0.0f;
    if (!RenderSystemSettings::GetUseLightsRadiusForDistances()) {
        quadratic = FixedFunctionFalloff(maxDistance, 0.1f);
    } else {
        const float ratio = maxDistance > 0.0f ? (maxDistance - minDistance) / maxDistance : 0.0f;
        const float d = 2.0f * maxDistance;
        if (!(ratio >= 0.4f)) {
            quadratic = FixedFunctionFalloff(3.0f * maxDistance, 0.5f);
        } else if (ratio < 0.7f) {
            linear = 0.465f / (0.07f * d);
            quadratic = 0.465f / (0.07f * d * d);
        } else {
            linear = 0.95f / (0.05f * d);
        }
    }
    GL::Lightf(light, GL_CONSTANT_ATTENUATION, constant);
    GL::Lightf(light, GL_LINEAR_ATTENUATION, AttenuationFactor(linear));
    GL::Lightf(light, GL_QUADRATIC_ATTENUATION, AttenuationFactor(quadratic));
}

} // namespace

void K3FFEffectMesh_GL::ApplyLights(K3EffectParameterInterface* interface, K3EffectParameterInterface*) {
    if (!interface)
        return;
    const auto& lights = static_cast<K3EffectLightsInterface&>(*interface);
    const bool objectModelView = LoadObjectModelView();
    Color field[K3EffectLightsInterface::kSHCount];
    for (int32_t i = 0; i < K3EffectLightsInterface::kSHCount; ++i)
        field[i] = lights.mSH[i];

    uint32_t first = 0;
    if (!(mVariance & kVarianceNoSH)) {
        for (int32_t i = 0; i < kSHLightCount; ++i) {
            Vector3 direction;
            Color color;
            SHExtractDominantLight(field, direction, color);
            const GLenum light = GL_LIGHT0 + GLenum(i);
            SetLightColor(light, GL_DIFFUSE, color, 1.0f);
            const GLfloat position[4] = {direction.x, direction.y, direction.z, 0.0f};
            GL::Lightfv(light, GL_POSITION, position);
        }
        first = kSHLightCount;
    }

    const GLfloat ambient[4] = {field[0].r, field[0].g, field[0].b, field[0].a};
    if (!IsLit()) {
        GL::ActiveTexture(GL_TEXTURE0);
        GL::TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, ambient);
    } else {
        GL::Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    }

    if ((mVariance & 3u) != 3u) {
        uint32_t next = first;
        for (int32_t slot = 0; slot < K3EffectLightsInterface::kSlotCount; ++slot) {
            if (!SetUpSlotLight(GL_LIGHT0 + next, lights, slot))
                continue;
            if (!(mEnabledLights & (1u << next))) {
                GL::Enable(GL_LIGHT0 + next);
                mEnabledLights |= 1u << next;
            }
            ++next;
        }
        // Lights a previous draw used beyond this one's go off.
        for (uint32_t i = next; i < first + K3EffectLightsInterface::kSlotCount; ++i) {
            if (mEnabledLights & (1u << i)) {
                GL::Disable(GL_LIGHT0 + i);
                mEnabledLights &= ~(1u << i);
            }
        }
    }

    if (!(mVariance & kVarianceNoSpecular)) {
        const Color& s = lights.mSpecularScale;
        const GLfloat specular[4] = {s.r, s.g, s.b, s.a};
        GL::Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    }
    if (objectModelView)
        RestoreModelView();
}

// A light-mapped batch takes from a light that is not dynamic on light maps only its specular
// term, and nothing at all when the effect draws no specular.
bool K3FFEffectMesh_GL::SetUpSlotLight(uint32_t glLight, const K3EffectLightsInterface& lights, int32_t slot) {
    LightInstance* light = lights.mLightSlots[slot].mpLight;
    if (!light)
        return false;
    const bool noSpecular = (mVariance & kVarianceNoSpecular) != 0;
    const bool lightMapped = (lights.mLightingFlags & K3EffectLightsInterface::kFlagLightmap) != 0;
    const bool diffuse = !lightMapped || light->mbDynamicOnLightMap;
    if (!diffuse && noSpecular)
        return false;
    const float weight = lights.mLightSlots[slot].mWeight;
    const Color color = light->GetColor(0);
    SetLightColor(glLight, GL_DIFFUSE, color, diffuse ? weight * light->mDiffuseIntensity : 0.0f);
    if (!noSpecular)
        SetLightColor(glLight, GL_SPECULAR, color, weight * light->mSpecularIntensity);
    const Vector3 offset = light->GetWorldPosition() - lights.mObjectPosition;
    const Vector3 local = Vector3::Rotate(offset, Conjugate(lights.mObjectRotation));
    const GLfloat position[4] = {local.x, local.y, local.z, 1.0f};
    GL::Lightfv(glLight, GL_POSITION, position);
    SetAttenuation(glLight, light->mMaxDistance, light->mMinDistance);
    return true;
}

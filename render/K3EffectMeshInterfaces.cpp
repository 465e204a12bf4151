/*
 * Collects the lights that reach one batch and turns them into effect parameters. Fill sorts them
 * into weighted main slots, spherical harmonics, a short specular list and ambient terms, and
 * notes in mLightingFlags which of these were used. UpdateKey reads those flags to choose what to
 * hash and which feature bits to set, so it has to follow Fill. UploadLights compares the block
 * with the previous one to leave out unchanged groups. The slots hold pointers to lights that are
 * read again at upload and in FillVertexLightingBlock, so the lights must stay alive until then.
 */
#include "render/K3EffectMeshInterfaces.h"

#include "render/EffectInterfaceKey.h"
#include "render/EffectManager.h"
#include "render/EffectParameterNumbers.h"
#include "render/EffectParameterWrites_local.h"
#include "render/K3Effect.h"
#include "render/LightGroupInstance.h"
#include "render/LightInstance.h"
#include "render/RenderDevice.h"
#include "render/SHLighting.h"
#include "render/ShaderParams.h"
#include "render/VertexLightingBlock.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

#include <algorithm>
#include <bit>
#include <cmath>

void K3EffectLightsInterface::ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) {
    if (effect)
        effect->ApplyLights(this, previous);
}

namespace {

constexpr float kEpsilon = 1e-6f;
// Compared with a squared length, so it stands for a length of 1e-10; shorter vectors come back as
// they are instead of being divided by almost nothing.
constexpr float kNormalizeMinSquared = 1e-20f;
// Belongs with the constant below: 999.99994 is about 1 / 0.001, so the reciprocal does not jump
// where the limit takes over.
constexpr float kMinDistanceRange = 0.001f;
constexpr float kNarrowInverseRange = 999.99994f;
// Per-pixel lights at high and at low effect quality.
constexpr int32_t kHighQualityBudget = 4;
constexpr int32_t kLowQualityBudget = 1;

// The weights add up to 1, so white gives 1; alpha plays no part.
float Luminance(const Color& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

Color Mul(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
Color Scale(const Color& a, float s) { return {a.r * s, a.g * s, a.b * s, a.a * s}; }
void AddTo(Color& sum, const Color& c) {
    sum.r += c.r;
    sum.g += c.g;
    sum.b += c.b;
    sum.a += c.a;
}

Vector3 NormalizedOrSame(const Vector3& v) {
    const float squared = LengthSquared(v);
    return squared >= kNormalizeMinSquared ? v * (1.0f / std::sqrt(squared)) : v;
}

// A world point in the space of the transform.
Vector3 IntoSpace(const Vector3& world, const Quaternion& rotation, const Vector3& position) {
    // Undoes the translation first and then the rotation; the conjugate is the inverse only for a
    // unit quaternion.
    return Vector3::Rotate(world - position, Conjugate(rotation));
}

float InverseRange(const LightInstance& light) {
    // Distances 2 and 10 give 1 / 8 = 0.125. An empty or reversed range takes the fixed value,
    // which avoids a division by zero and a negative result.
    const float range = light.mMaxDistance - light.mMinDistance;
    return range <= kMinDistanceRange ? kNarrowInverseRange : 1.0f / range;
}

bool IsPointLike(const LightInstance& light) {
    return light.mLightType.mVal == LightType::ePointLight || light.mLightType.mVal == LightType::ePointLightSimple;
}

// The state of one Fill: totals and the specular list.
struct FillState {
    const Transform* mpReference = nullptr;
    Vector3 mCentre;
    float mRadius = 0.0f;
    bool mbLightmap = false;
    bool mbToon = false;
    // Set from mSpecularScale once that is final; while it is false, no light enters the specular
    // list.
    bool mbSpecularPresent = false;
    // Lets further lights, and the faded share of slot lights, into the specular list.
    bool mbExtendedSpecular = false;
    bool mbOccluding = false;
    float mLuminance = 0.0f;         // L
    float mOccludedLuminance = 0.0f; // O
    int32_t mSpecularListed = 0;
};

// A light's distance-attenuated colour and direction from the list's centre; false when the light
// does not reach the sphere.
bool Accumulate(LightInstance& light, const FillState& state, Vector3& direction, Color& color) {
    const Vector3 p = IntoSpace(light.GetWorldPosition(), state.mpReference->mRot, state.mpReference->mTrans);
    // The sphere's centre is subtracted from a point in the reference space, so it has to be given
    // in that space.
    const Vector3 d = p - state.mCentre;
    const float distance = Length(d);
    const float m = light.mMinDistance;
    const float k = InverseRange(light);
    // The falloff is sampled half a radius nearer and half a radius farther than the centre, and
    // the squares are averaged. With light distances 2 and 10, a distance of 6 and a radius of 4:
    // a1 = 1 - 2 * 0.125 = 0.75, a2 = 1 - 6 * 0.125 = 0.25, and the result is (0.5625 + 0.0625) /
    // 2 = 0.3125.
    const float a1 = std::max(1.0f - std::max(distance - state.mRadius * 0.5f - m, 0.0f) * k, 0.0f);
    const float a2 = std::max(1.0f - std::max(distance + state.mRadius * 0.5f - m, 0.0f) * k, 0.0f);
    const float attenuation = (a1 * a1 + a2 * a2) * 0.5f;
    // Zero means that both samples lie beyond the range; direction and color are then left
    // untouched, so callers must skip the light.
    if (!(attenuation != 0.0f))
        return false;
    // Points from the centre towards the light. A light right at the centre gives a near-zero
    // vector, which is kept.
    direction = NormalizedOrSame(d);
    color = Scale(light.GetColor(state.mbToon ? 1 : 0), attenuation);
    return true;
}

} // namespace

K3EffectLightsInterface::K3EffectLightsInterface() = default;

namespace {

void ListSpecular(K3EffectLightsInterface& lights, FillState& state, const Vector3& direction, const Color& color) {
    // First come, first served: a light past the last entry is dropped, though the counter goes on
    // rising.
    if (state.mSpecularListed < K3EffectLightsInterface::kSpecularCount) {
        const int32_t k = state.mSpecularListed;
        lights.mSpecularLightDirs[k] = direction;
        lights.mSpecularLightsR[k] = color.r;
        lights.mSpecularLightsG[k] = color.g;
        lights.mSpecularLightsB[k] = color.b;
    }
    ++state.mSpecularListed;
    lights.mLightingFlags |= K3EffectLightsInterface::kFlagSpecularList;
}

void AddDiffuseSH(K3EffectLightsInterface& lights, FillState& state, const LightInstance& light,
                  const Vector3& direction, const Color& diffuse) {
    SHAddLight(lights.mSH, direction, diffuse, light.mWrapAround);
    // Without this flag UpdateKey hashes only mSH[0], so it must be set whenever higher
    // coefficients may have been written.
    lights.mLightingFlags |= K3EffectLightsInterface::kFlagSH;
    const float luminance = Luminance(diffuse);
    state.mLuminance += luminance;
    // Fill divides this sum by the luminance: 0.6 with occlusion 1 and 0.2 with occlusion 0 give
    // 0.6 / 0.8 = 0.75.
    state.mOccludedLuminance += luminance * light.mAmbientOcclusion;
}

void AddDiffuseC0(K3EffectLightsInterface& lights, FillState& state, const Color& diffuse, float occlusion) {
    // Only the constant term changes, so the light loses its direction and kFlagSH stays as it
    // was.
    AddTo(lights.mSH[0], diffuse);
    const float luminance = Luminance(diffuse);
    state.mLuminance += luminance;
    state.mOccludedLuminance += luminance * occlusion;
}

// The main slots of the requested class, packed from slot 0; answers how many were taken.
int32_t FillSlots(K3EffectLightsInterface& out, const LightGroupInstance& lights, uint8_t lightClass, int32_t budget,
                  FillState& state) {
    int32_t packed = 0;
    for (int32_t i = 0; i < LightGroupInstance::kLightSlotCount; ++i) {
        const LightGroupInstance::LightSlot& slot = lights.mMainLights[i];
        if (!slot.mpLight || slot.mLightClass != lightClass)
            continue;
        LightInstance& light = *slot.mpLight;
        const float w = slot.mWeight;
        // Packing closes the gaps left by empty slots and other classes, while i goes on naming
        // the source slot. mLightSlots needs room for kLightSlotCount entries.
        out.mLightSlots[packed++] = K3EffectLightsInterface::LightSlot{&light, w};
        // A lightmapped batch takes diffuse light only from lights marked as dynamic.
        // SlotShadesDiffuse applies the same rule at upload, and the two must agree.
        const bool shadesDiffuse = !state.mbLightmap || light.mbDynamicOnLightMap;
        if (shadesDiffuse && (light.mDiffuseIntensity > kEpsilon || light.mColorCorrection > kEpsilon)) {
            out.mLightingFlags |= K3EffectLightsInterface::kFlagSlotDiffuse;
            if (light.mAmbientOcclusion > kEpsilon)
                state.mbOccluding = true;
        }
        if (state.mbSpecularPresent && light.mSpecularIntensity > kEpsilon && i < budget)
            out.mLightingFlags |= K3EffectLightsInterface::kFlagSlotSpecular;
        // The budget is compared with the source slot i, not the packed position: with a budget of
        // 1, a light in source slot 1 overflows. Nothing overflows on a lightmapped batch.
        const bool overflow = i >= budget && !state.mbLightmap;
        // A light at full weight within the budget is carried by its slot alone, so nothing is
        // left to spread.
        if (!(w < 1.0f) && !overflow)
            continue;
        Vector3 direction;
        Color color;
        if (!Accumulate(light, state, direction, color))
            continue;
        // The slot shades with w and the harmonics take 1 - w: at w = 0.7 they get 0.3, so the two
        // shares add up to one.
        if (w < 1.0f && shadesDiffuse && light.mDiffuseIntensity > kEpsilon) {
            const Color diffuse = Mul(Scale(color, (1.0f - w) * light.mDiffuseIntensity), out.mDiffuseScale);
            AddDiffuseSH(out, state, light, direction, diffuse);
        }
        // With extended specular, w = 0.7 leaves 0.3 here, and an overflowing light adds its 0.7
        // for a total of 1. Without it, only the overflow counts.
        float specularWeight = state.mbExtendedSpecular && w < 1.0f ? 1.0f - w : 0.0f;
        if (overflow)
            specularWeight += w;
        if (state.mbSpecularPresent && specularWeight > kEpsilon)
            ListSpecular(out, state, direction,
                         Mul(out.mSpecularScale, Scale(color, light.mSpecularIntensity * specularWeight)));
    }
    return packed;
}

// The diffuse part of a further or directional light: point-like lights through the harmonics,
// every other kind into c0 (directional lights always through the harmonics).
void AddFurtherDiffuse(K3EffectLightsInterface& out, FillState& state, const LightInstance& light,
                       const Vector3& direction, const Color& color, bool throughSH) {
    if (!(light.mDiffuseIntensity > kEpsilon) || (state.mbLightmap && !light.mbDynamicOnLightMap))
        return;
    const Color diffuse = Mul(Scale(color, light.mDiffuseIntensity), out.mDiffuseScale);
    if (throughSH)
        AddDiffuseSH(out, state, light, direction, diffuse);
    else
        AddDiffuseC0(out, state, diffuse, light.mAmbientOcclusion);
}

void FillFurtherLights(K3EffectLightsInterface& out, const LightGroupInstance& lights, uint8_t lightClass,
                       FillState& state) {
    // Further lights have no slot of their own, so their highlights can appear only through the
    // list, and only with extended specular.
    const bool listSpecular = state.mbSpecularPresent && state.mbExtendedSpecular;
    for (const LightGroupInstance::SHLightEntry& entry : lights.mSHLights) {
        if (!entry.mpLight || entry.mLightClass != lightClass)
            continue;
        LightInstance& light = *entry.mpLight;
        Vector3 direction;
        Color color;
        if (!Accumulate(light, state, direction, color))
            continue;
        const bool pointLike = IsPointLike(light);
        AddFurtherDiffuse(out, state, light, direction, color, pointLike);
        if (pointLike && listSpecular && light.mSpecularIntensity > kEpsilon)
            ListSpecular(out, state, direction, Mul(out.mSpecularScale, Scale(color, light.mSpecularIntensity)));
    }
    for (const LightGroupInstance::SHLightEntry& entry : lights.mSHDirLights) {
        if (!entry.mpLight || entry.mLightClass != lightClass)
            continue;
        LightInstance& light = *entry.mpLight;
        // A directional light has no position, so its direction is only turned into the reference
        // space, and no distance dims its colour.
        const Vector3 direction = Vector3::Rotate(light.GetDirection(), Conjugate(state.mpReference->mRot));
        const Color color = light.GetColor(state.mbToon ? 1 : 0);
        AddFurtherDiffuse(out, state, light, direction, color, true);
        if (listSpecular && light.mSpecularIntensity > kEpsilon)
            ListSpecular(out, state, direction, Mul(out.mSpecularScale, Scale(color, light.mSpecularIntensity)));
    }
}

// c0's ambient terms: the added colour, then by the kind of batch the ambient light (or the
// material's ambient colour) and the scene ambient.
void FillAmbient(K3EffectLightsInterface& out, const LightGroupInstance* lights, const Color& added,
                 const ShaderParams* material, Scene* scene, FillState& state) {
    AddTo(out.mSH[0], added);
    // The added colour raises the total luminance but not the occluded one, so it lowers the final
    // occlusion ratio.
    state.mLuminance += Luminance(added);
    const LightInstance* ambientLight = lights ? lights->mpAmbientLight : nullptr;
    // The ambient light wins over the material's ambient colour. Without an ambient light the term
    // counts as fully occludable.
    const Color a = ambientLight ? ambientLight->GetColor(0) : (material ? material->GetAmbientColor() : Color{});
    const float occlusion = ambientLight ? ambientLight->mAmbientOcclusion : 1.0f;
    Color sceneAmbient{};
    if (scene) {
        sceneAmbient = Mul(scene->mAmbientColor, out.mDiffuseScale);
        // Alpha is cleared so that the scene ambient changes only the colour channels of c0.
        sceneAmbient.a = 0.0f;
    }
    // The cases exclude each other, in this order: a self-illuminated batch gets white times the
    // diffuse scale and no ambient, even if it is also toon rendered or lightmapped.
    if (material && material->IsSelfIlluminated()) {
        AddDiffuseC0(out, state, Mul(Color{1.0f, 1.0f, 1.0f, 0.0f}, out.mDiffuseScale), 0.0f);
    } else if (state.mbToon) {
        if (scene)
            AddDiffuseC0(out, state, sceneAmbient, 0.0f);
    } else if (state.mbLightmap) {
        // A lightmapped batch gets no scene ambient, and the ambient light only if that is marked
        // as dynamic.
        if (ambientLight && ambientLight->mbDynamicOnLightMap)
            AddDiffuseC0(out, state, Mul(a, out.mDiffuseScale), occlusion);
    } else {
        AddDiffuseC0(out, state, Mul(a, out.mDiffuseScale), occlusion);
        if (scene)
            AddDiffuseC0(out, state, sceneAmbient, 1.0f);
    }
}

} // namespace

void K3EffectLightsInterface::Fill(Agent* agent, const Transform& objectTransform, const Transform& referenceTransform,
                                   const LightGroupInstance* lights, const Color& ambient, const Color& diffuse,
                                   bool vertexLighting, float diffuseIntensity, float specularIntensity,
                                   float lightmapScale, bool wantOcclusion, uint8_t lightClass,
                                   const ShaderParams* material) {
    // The object transform is kept for the slot positions worked out later; the reference
    // transform serves only during Fill, for the harmonics and the specular directions.
    mObjectRotation = objectTransform.mRot;
    mObjectPosition = objectTransform.mTrans;
    // The helpers add to these sums, so filling a block again without clearing them would pile new
    // light on old.
    for (Color& c : mSH)
        c = Color{};
    for (int32_t k = 0; k < kSpecularCount; ++k) {
        mSpecularLightDirs[k] = Vector3{};
        mSpecularLightsR[k] = mSpecularLightsG[k] = mSpecularLightsB[k] = 0.0f;
    }
    Scene* scene = agent ? agent->GetScene() : nullptr;
    FillState state;
    state.mpReference = &referenceTransform;
    if (lights) {
        state.mCentre = lights->mBoundingSphere.mCenter;
        state.mRadius = lights->mBoundingSphere.mRadius;
    }
    state.mbLightmap = material && material->HasSecondTexture();
    state.mbToon = material && material->IsToonRendering();
    state.mbExtendedSpecular = RenderDevice::GetExtendedSpecular();
    const bool specularMap = material && material->HasSpecularMap();
    const int32_t budget = EffectManager::GetQualityLevel() == 0 ? kHighQualityBudget : kLowQualityBudget;

    // Assigned rather than or-ed, which drops the bits of an earlier Fill. The helpers add theirs
    // later, so this has to come first.
    mLightingFlags = vertexLighting ? kFlagVertexLighting : 0;
    if (state.mbLightmap)
        mLightingFlags |= kFlagLightmap;
    if (state.mbToon)
        mLightingFlags |= kFlagToon;
    if (wantOcclusion)
        mLightingFlags |= kFlagWantsOcclusion;

    // Specular colour of the batch.
    const float s = (material ? material->GetReflectivity() : 0.0f) * specularIntensity * diffuseIntensity;
    // Without a material the reflectivity is 0, so s is 0 and the batch has no specular. With a
    // specular map the material's specular colour is left out.
    if (specularMap || !material) {
        mSpecularScale = Color{s, s, s, 1.0f};
    } else {
        const Color sc = material->GetSpecularColor();
        mSpecularScale = Color{s * sc.r, s * sc.g, s * sc.b, 1.0f};
    }
    if (scene && scene->mbSpecularMultiplierEnabled) {
        const float im = scene->mSpecularIntensityMultiplier;
        // Alpha, 1 until now, becomes the multiplier as well.
        mSpecularScale = Color{mSpecularScale.r * im, mSpecularScale.g * im, mSpecularScale.b * im, im};
        if (!specularMap)
            mSpecularScale = Scale(mSpecularScale, scene->mSpecularColorMultiplier);
    }
    mLightmapScale = lightmapScale;
    mDiffuseScale = Scale(diffuse, diffuseIntensity);
    // Both scales must be final here, because the helpers below multiply them into each light they
    // add. Alpha is not tested, so it alone cannot make specular present.
    state.mbSpecularPresent = mSpecularScale.r > kEpsilon || mSpecularScale.g > kEpsilon || mSpecularScale.b > kEpsilon;

    int32_t packed = 0;
    if (lights)
        packed = FillSlots(*this, *lights, lightClass, budget, state);
    // Clears the slots FillSlots did not use, so no light pointer from an earlier Fill stays
    // behind.
    for (int32_t i = packed; i < kSlotCount; ++i)
        mLightSlots[i] = LightSlot{};
    // Runs after the slots, so slot lights get the limited specular entries first.
    if (lights)
        FillFurtherLights(*this, *lights, lightClass, state);
    // A class with its low bit set gets no ambient, not even the added colour passed in.
    if (!(lightClass & 1u))
        FillAmbient(*this, lights, ambient, material, scene, state);

    if (!(mLightingFlags & kFlagSpecularList)) {
        for (int32_t k = 0; k < kSpecularCount; ++k)
            mSpecularLightsR[k] = mSpecularLightsG[k] = mSpecularLightsB[k] = 0.0f;
    }
    mAmbientOcclusion = 0.0f;
    // mbOccluding alone is enough to raise the flag: a full-weight slot light within the budget
    // adds to neither sum, so the ratio can be 0 although that light has occlusion of its own.
    if (wantOcclusion && (state.mbOccluding || state.mOccludedLuminance > kEpsilon)) {
        const float total = state.mLuminance > kEpsilon ? state.mLuminance : kEpsilon;
        mAmbientOcclusion = state.mOccludedLuminance / total;
        mLightingFlags |= kFlagOcclusion;
    }
}

// Values whose flag is off are left out, so blocks that differ only in unused data can share a
// key.
void K3EffectLightsInterface::UpdateKey() {
    EffectInterfaceKey key;
    key.AddFloat(mObjectRotation.x);
    key.AddFloat(mObjectRotation.y);
    key.AddFloat(mObjectRotation.z);
    key.AddFloat(mObjectRotation.w);
    key.AddFloat(mObjectPosition.x);
    key.AddFloat(mObjectPosition.y);
    key.AddFloat(mObjectPosition.z);
    key.AddFloat(mLightmapScale);
    // Reads onward from r, so r, g, b and a have to lie in this order in memory.
    key.AddFloats(&mDiffuseScale.r, 4);
    key.AddFloats(&mVertexColorScale.r, 3);
    for (const LightSlot& slot : mLightSlots) {
        // Lights enter by address and weight, not by their colour or range.
        key.AddPointer(slot.mpLight);
        key.AddFloat(slot.mWeight);
    }
    if (mLightingFlags & kFlagOcclusion)
        key.AddFloat(mAmbientOcclusion);
    if (mLightingFlags & kFlagVertexLighting)
        key.AddByte(1);
    // The listed highlights already have this scale multiplied in, so it matters only when slots
    // use it.
    if (mLightingFlags & kFlagSlotSpecular)
        key.AddFloats(&mSpecularScale.r, 4);
    // Without kFlagSH nothing was added beyond the constant term.
    const int32_t coefficients = (mLightingFlags & kFlagSH) ? kSHCount : 1;
    for (int32_t k = 0; k < coefficients; ++k)
        key.AddFloats(&mSH[k].r, 4);
    if (mLightingFlags & kFlagSpecularList) {
        for (const Vector3& direction : mSpecularLightDirs) {
            key.AddFloat(direction.x);
            key.AddFloat(direction.y);
            key.AddFloat(direction.z);
        }
        key.AddFloats(mSpecularLightsR, kSpecularCount);
        key.AddFloats(mSpecularLightsG, kSpecularCount);
        key.AddFloats(mSpecularLightsB, kSpecularCount);
    }
    mKey = key.Get();

    // A slot of weight 0 does not count, and a block without lights also gets the single-light
    // bit.
    int32_t weighted = 0;
    for (const LightSlot& slot : mLightSlots) {
        if (slot.mpLight && slot.mWeight > 0.0f)
            ++weighted;
    }
    mFeatures = 0;
    if (weighted < 2)
        mFeatures |= kFeatureSingleLight;
    if (mLightingFlags & kFlagOcclusion)
        mFeatures |= kFeatureOcclusion;
    if (mLightingFlags & kFlagVertexLighting)
        mFeatures |= kFeatureVertexLighting;
    // This bit and the three below name what is absent, so each is set when its flag is clear; a
    // block without lights carries all four.
    if (!(mLightingFlags & kFlagSlotDiffuse))
        mFeatures |= kFeatureNoSlotDiffuse;
    if (!(mLightingFlags & kFlagSlotSpecular))
        mFeatures |= kFeatureNoSlotSpecular;
    if (!(mLightingFlags & kFlagSH))
        mFeatures |= kFeatureNoSH;
    if (!(mLightingFlags & kFlagSpecularList))
        mFeatures |= kFeatureNoSpecularList;
}

namespace {

// The per-light values of a slot, as the effects and the vertex lighting read them.
struct SlotValues {
    float mMinDistance = 0.0f;
    float mInvRange = 0.0f;
    float mIntensity = 0.0f;
    float mWrapA = 0.0f;
    float mWrapB = 0.0f;
    float mOcclusion = 0.0f;
    float mColorCorrection = 0.0f;
};

SlotValues ValuesOf(const LightInstance& light) {
    SlotValues v;
    v.mMinDistance = light.mMinDistance;
    v.mInvRange = InverseRange(light);
    v.mIntensity = light.mIntensity;
    // The two parts add up to 1: a wrap of 0.25 gives 1 / 1.25 = 0.8 and 0.25 / 1.25 = 0.2, a wrap
    // of 0 gives 1 and 0.
    v.mWrapA = 1.0f / (light.mWrapAround + 1.0f);
    v.mWrapB = light.mWrapAround / (light.mWrapAround + 1.0f);
    v.mOcclusion = light.mAmbientOcclusion;
    v.mColorCorrection = light.mColorCorrection;
    return v;
}

// Whether the slot's light may shade the batch diffusely.
bool SlotShadesDiffuse(const K3EffectLightsInterface& lights, const LightInstance& light) {
    return !(lights.mLightingFlags & K3EffectLightsInterface::kFlagLightmap) || light.mbDynamicOnLightMap;
}

Color SlotColor(const K3EffectLightsInterface& lights, const K3EffectLightsInterface::LightSlot& slot) {
    const LightInstance& light = *slot.mpLight;
    const bool toon = (lights.mLightingFlags & K3EffectLightsInterface::kFlagToon) != 0;
    // Carries only the slot's share of the light, the rest having gone into the harmonics in Fill.
    // The slot must hold a light.
    return Mul(Scale(light.GetColor(toon ? 1 : 0), slot.mWeight * light.mDiffuseIntensity), lights.mDiffuseScale);
}

Vector3 SlotPosition(const K3EffectLightsInterface& lights, LightInstance& light) {
    return IntoSpace(light.GetWorldPosition(), lights.mObjectRotation, lights.mObjectPosition);
}

} // namespace

void K3EffectLightsInterface::FillVertexLightingBlock(VertexLightingBlock& block) const {
    for (int32_t i = 0; i < kSlotCount; ++i) {
        const LightSlot& slot = mLightSlots[i];
        SlotValues v;
        Vector3 position;
        // An empty slot stays at zeros with black and an alpha of 1; a light that may not shade
        // keeps its position and distances but is black too.
        Color color{0.0f, 0.0f, 0.0f, 1.0f};
        if (slot.mpLight) {
            v = ValuesOf(*slot.mpLight);
            position = SlotPosition(*this, *slot.mpLight);
            if (SlotShadesDiffuse(*this, *slot.mpLight))
                color = SlotColor(*this, slot);
        }
        block.mMinDistance[i] = v.mMinDistance;
        block.mInvDistanceRange[i] = v.mInvRange;
        block.mWrapA[i] = v.mWrapA;
        block.mWrapB[i] = v.mWrapB;
        block.mPositionX[i] = position.x;
        block.mPositionY[i] = position.y;
        block.mPositionZ[i] = position.z;
        block.mSlotColors[i] = color;
    }
    // Copied as they are, without the regrouping that UploadSH applies to coefficients 0 and 6.
    for (int32_t k = 0; k < kSHCount; ++k)
        block.mSH[k] = mSH[k];
}

// ---- Upload ----------------------------------------------------------------------------------------

namespace {

constexpr float kSamePositionSquared = 1e-8f;

bool SameTransform(const K3EffectLightsInterface& a, const K3EffectLightsInterface& b) {
    return a.mObjectRotation == b.mObjectRotation && a.mObjectPosition == b.mObjectPosition;
}

bool SameSlotLights(const K3EffectLightsInterface& a, const K3EffectLightsInterface& b) {
    // Compares the pointers alone; weights are checked slot by slot where the colours are sent.
    for (int32_t i = 0; i < K3EffectLightsInterface::kSlotCount; ++i) {
        if (a.mLightSlots[i].mpLight != b.mLightSlots[i].mpLight)
            return false;
    }
    return true;
}

bool SameSpecularList(const K3EffectLightsInterface& a, const K3EffectLightsInterface& b) {
    for (int32_t k = 0; k < K3EffectLightsInterface::kSpecularCount; ++k) {
        if (!(a.mSpecularLightDirs[k] == b.mSpecularLightDirs[k]) || a.mSpecularLightsR[k] != b.mSpecularLightsR[k] ||
            a.mSpecularLightsG[k] != b.mSpecularLightsG[k] || a.mSpecularLightsB[k] != b.mSpecularLightsB[k])
            return false;
    }
    return true;
}

bool SameCoefficients(const K3EffectLightsInterface& a, const K3EffectLightsInterface& b, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        if (!(a.mSH[k] == b.mSH[k]))
            return false;
    }
    return true;
}

void SetColor(K3Effect* effect, int32_t parameter, const Color& c) { effect->SetVectorParameter(parameter, &c.r); }

// Slot positions, per-light vectors and colours.
void UploadSlots(K3Effect* effect, const K3EffectParameters& needed, K3EffectLightsInterface& lights,
                 const K3EffectLightsInterface* previous) {
    const bool sameTransform = previous && SameTransform(lights, *previous);
    const bool sameLights = previous && SameSlotLights(lights, *previous);
    float px[4] = {}, py[4] = {}, pz[4] = {};
    // Each vector holds one component per slot, so kSlotCount cannot exceed 4. Empty slots keep
    // wrapA at 1 and wrapB at 0, the values of a light without wrap.
    float minDistance[4] = {}, invRange[4] = {}, intensity[4] = {}, wrapA[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float wrapB[4] = {}, occlusion[4] = {}, correction[4] = {};
    for (int32_t i = 0; i < K3EffectLightsInterface::kSlotCount; ++i) {
        const K3EffectLightsInterface::LightSlot& slot = lights.mLightSlots[i];
        if (!slot.mpLight)
            continue;
        const Vector3 p = SlotPosition(lights, *slot.mpLight);
        px[i] = p.x;
        py[i] = p.y;
        pz[i] = p.z;
        if (i < 2 && needed.Test(kParamLight0Position + i)) {
            // Positions within a tiny distance count as unchanged.
            const bool same = previous && previous->mLightSlots[i].mpLight == slot.mpLight &&
                              LengthSquared(SlotPosition(*previous, *slot.mpLight) - p) < kSamePositionSquared;
            // The earlier position is worked out from the light's present place and the previous
            // object transform, so the test sees how far the object moved.
            if (!same) {
                const float value[4] = {p.x, p.y, p.z, 1.0f};
                effect->SetVectorParameter(kParamLight0Position + i, value);
            }
        }
        const SlotValues v = ValuesOf(*slot.mpLight);
        minDistance[i] = v.mMinDistance;
        invRange[i] = v.mInvRange;
        intensity[i] = v.mIntensity;
        wrapA[i] = v.mWrapA;
        wrapB[i] = v.mWrapB;
        occlusion[i] = v.mOcclusion;
        correction[i] = v.mColorCorrection;
    }
    // These values come from the light alone, so a moved object does not affect them; the
    // positions below depend on both.
    if (!sameLights) {
        SetNeededVector(effect, needed, kParamLightMinDistance, minDistance);
        SetNeededVector(effect, needed, kParamLightInvDeltaDistance, invRange);
        SetNeededVector(effect, needed, kParamLightIntensity, intensity);
        SetNeededVector(effect, needed, kParamLightWrapAroundA, wrapA);
        SetNeededVector(effect, needed, kParamLightWrapAroundB, wrapB);
        SetNeededVector(effect, needed, kParamLightAmbientOcclusion, occlusion);
        SetNeededVector(effect, needed, kParamLightColorCorrection, correction);
    }
    if (!sameLights || !sameTransform) {
        SetNeededVector(effect, needed, kParamLightPositionX, px);
        SetNeededVector(effect, needed, kParamLightPositionY, py);
        SetNeededVector(effect, needed, kParamLightPositionZ, pz);
    }

    // The flag decides whether non-dynamic lights shade, so a change of it can switch a slot's
    // colour on or off though the slot stays the same.
    const bool lightmapChanged =
        !previous || ((previous->mLightingFlags ^ lights.mLightingFlags) & K3EffectLightsInterface::kFlagLightmap);
    const bool diffuseScaleChanged = !previous || !(previous->mDiffuseScale == lights.mDiffuseScale);
    const bool specularScaleChanged = !previous || !(previous->mSpecularScale == lights.mSpecularScale);
    for (int32_t i = 0; i < K3EffectLightsInterface::kSlotCount; ++i) {
        const K3EffectLightsInterface::LightSlot& slot = lights.mLightSlots[i];
        const bool slotChanged = !previous || previous->mLightSlots[i].mpLight != slot.mpLight ||
                                 previous->mLightSlots[i].mWeight != slot.mWeight;
        // Diffuse and specular numbers are interleaved: slot 2 uses kParamLight0Color + 4 and
        // kParamLight0SpecularColor + 4.
        const int32_t colorParameter = kParamLight0Color + 2 * i;
        const int32_t specularParameter = kParamLight0SpecularColor + 2 * i;
        if (needed.Test(colorParameter) && (slotChanged || diffuseScaleChanged || lightmapChanged)) {
            // Black is sent for an empty slot too, or the colour of the previous block's light
            // would stay in the effect.
            Color color{0.0f, 0.0f, 0.0f, 0.0f};
            if (slot.mpLight && SlotShadesDiffuse(lights, *slot.mpLight))
                color = SlotColor(lights, slot);
            SetColor(effect, colorParameter, color);
        }
        if (needed.Test(specularParameter) && (slotChanged || specularScaleChanged)) {
            // The lightmap rule does not apply here: a light barred from diffuse shading still
            // gives its highlight.
            Color color{0.0f, 0.0f, 0.0f, 0.0f};
            if (slot.mpLight) {
                const bool toon = (lights.mLightingFlags & K3EffectLightsInterface::kFlagToon) != 0;
                color =
                    Mul(Scale(slot.mpLight->GetColor(toon ? 1 : 0), slot.mWeight * slot.mpLight->mSpecularIntensity),
                        lights.mSpecularScale);
            }
            SetColor(effect, specularParameter, color);
        }
    }
}

Vector3 CameraPosition(Camera* camera) {
    if (!camera)
        return Vector3{};
    if (Agent* agent = camera->GetAgent())
        return agent->GetWorldPosition();
    return camera->GetWorldTransform().mTrans;
}

void UploadSpecular(K3Effect* effect, const K3EffectParameters& needed, const K3EffectLightsInterface& lights,
                    const K3EffectLightsInterface* previous) {
    // The X parameter stands for the group: an effect that does not need it gets none of the six.
    if (!needed.Test(kParamSHSpecularHalfVecX))
        return;
    // The half vectors depend on the list, the object's transform and the camera, which is
    // compared by address.
    if (previous && SameSpecularList(lights, *previous) && SameTransform(lights, *previous) &&
        previous->mpCamera == lights.mpCamera)
        return;
    // One view direction, from the object's origin to the camera, serves for the whole object.
    const Vector3 view =
        NormalizedOrSame(IntoSpace(CameraPosition(lights.mpCamera), lights.mObjectRotation, lights.mObjectPosition));
    float hx[4], hy[4], hz[4];
    for (int32_t k = 0; k < K3EffectLightsInterface::kSpecularCount; ++k) {
        // View (0, 0, 1) and light (1, 0, 0) give (0.707, 0, 0.707). An unused entry has no
        // direction and so repeats the view vector, but its colours are zero.
        const Vector3 half = NormalizedOrSame(view + lights.mSpecularLightDirs[k]);
        hx[k] = half.x;
        hy[k] = half.y;
        hz[k] = half.z;
    }
    effect->SetVectorParameter(kParamSHSpecularHalfVecX, hx);
    SetNeededVector(effect, needed, kParamSHSpecularHalfVecY, hy);
    SetNeededVector(effect, needed, kParamSHSpecularHalfVecZ, hz);
    SetNeededVector(effect, needed, kParamSHSpecularColorR, lights.mSpecularLightsR);
    SetNeededVector(effect, needed, kParamSHSpecularColorG, lights.mSpecularLightsG);
    SetNeededVector(effect, needed, kParamSHSpecularColorB, lights.mSpecularLightsB);
}

void UploadSH(K3Effect* effect, const K3EffectParameters& needed, const K3EffectLightsInterface& lights,
              const K3EffectLightsInterface* previous) {
    const bool wantsHigh = needed.Test(kParamSHParam45678);
    // An effect without the higher terms compares only the first four, so differences it cannot
    // use cause no upload.
    const int32_t compared = wantsHigh ? K3EffectLightsInterface::kSHCount : 4;
    if (previous && SameCoefficients(lights, *previous, compared))
        return;
    const Color* c = lights.mSH;
    if (needed.Test(kParamSHParam123)) {
        const Color low[3] = {c[1], c[2], c[3]};
        effect->SetVectorArrayParameter(kParamSHParam123, 3, &low[0].r);
        // Coefficient 6 is treated as a term c6 * (3q - 1): it is sent as 3 * c6 and its constant
        // part -c6 moves into c0. So c0 = 1 and c6 = 0.2 go up as 0.8 and 0.6. An effect without
        // the higher terms gets c0 unchanged.
        Color c0 = c[0];
        if (wantsHigh) {
            const Color high[5] = {c[4], c[5], Scale(c[6], 3.0f), c[7], c[8]};
            effect->SetVectorArrayParameter(kParamSHParam45678, 5, &high[0].r);
            c0 = Color{c0.r - c[6].r, c0.g - c[6].g, c0.b - c[6].b, c0.a - c[6].a};
        }
        SetNeededVector(effect, needed, kParamSHParam0, &c0.r);
    } else if (needed.Test(kParamSHParam0) && (!previous || !(previous->mSH[0] == c[0]))) {
        // For an effect that takes the constant term alone, sent when c0 itself changed, whatever
        // the other coefficients did.
        effect->SetVectorParameter(kParamSHParam0, &c[0].r);
    }
}

} // namespace

void UploadLights(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                  K3EffectParameterInterface* previousInterface) {
    if (!effect || !interface)
        return;
    auto& lights = *static_cast<K3EffectLightsInterface*>(interface);
    const auto* previous = static_cast<const K3EffectLightsInterface*>(previousInterface);
    UploadSlots(effect, needed, lights, previous);
    UploadSpecular(effect, needed, lights, previous);
    UploadSH(effect, needed, lights, previous);
    SetNeededVector(effect, needed, kParamLightAmbientParam, 0.0f, 0.0f, 0.0f, lights.mAmbientOcclusion);
    const bool diffuseScaleChanged = !previous || !(previous->mDiffuseScale == lights.mDiffuseScale);
    // A null previous block makes diffuseScaleChanged true, so the dereference after it is not
    // reached; the vertex colour test below relies on the same order.
    if (needed.Test(kParamLightmapParams) &&
        (diffuseScaleChanged || previous->mLightmapScale != lights.mLightmapScale)) {
        const Color& d = lights.mDiffuseScale;
        // The clamp keeps the root defined for a negative scale. A diffuse scale of 0.25 with a
        // lightmap scale of 2 gives 0.5 * 2 = 1.
        SetNeededVector(effect, needed, kParamLightmapParams, std::sqrt(std::max(d.r, 0.0f)) * lights.mLightmapScale,
                        std::sqrt(std::max(d.g, 0.0f)) * lights.mLightmapScale,
                        std::sqrt(std::max(d.b, 0.0f)) * lights.mLightmapScale, 0.0f);
    }
    if (needed.Test(kParamVertexColorParams) &&
        (diffuseScaleChanged || !(previous->mVertexColorScale == lights.mVertexColorScale))) {
        const Color& d = lights.mDiffuseScale;
        const Color& v = lights.mVertexColorScale;
        SetNeededVector(effect, needed, kParamVertexColorParams, d.r * v.r, d.g * v.g, d.b * v.b, 1.0f);
    }
}

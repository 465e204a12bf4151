#pragma once
// The three parameter blocks a mesh triangle set keeps between frames (textures, material, lights).
// The drawing code fills them; they are plain data that construct and copy as values, each handing
// itself to the effect's apply operation of its own kind.
#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector3.h"
#include "render/K3EffectMaterialInterface.h"
#include "render/K3EffectParameterInterface.h"
#include "render/K3EffectTexturesInterface.h"

#include <cstdint>

class Agent;
class Camera;
class LightGroupInstance;
class LightInstance;
class ShaderParams;
struct VertexLightingBlock;

// The lighting of one mesh batch (interface kind 4), gathered from its light-group instance: up to
// four per-pixel lights, nine spherical-harmonic coefficients that carry every other light and the
// ambient terms (c0), and up to four specular directions with their colours. Refilled (Fill, then
// UpdateKey) only when the batch's lighting is dirty. The light pointers are borrowed from the
// instance: the interface is valid while those lights live.
class K3EffectLightsInterface final : public K3EffectParameterInterface {
public:
    static constexpr int32_t kSlotCount = 4;
    static constexpr int32_t kSHCount = 9;
    static constexpr int32_t kSpecularCount = 4;

    // mLightingFlags.
    static constexpr uint16_t kFlagLightmap = 1u << 0;
    static constexpr uint16_t kFlagToon = 1u << 1;
    static constexpr uint16_t kFlagWantsOcclusion = 1u << 2;
    static constexpr uint16_t kFlagSlotDiffuse = 1u << 3;
    static constexpr uint16_t kFlagSlotSpecular = 1u << 4;
    static constexpr uint16_t kFlagSH = 1u << 5;
    static constexpr uint16_t kFlagSpecularList = 1u << 6;
    static constexpr uint16_t kFlagOcclusion = 1u << 7;
    static constexpr uint16_t kFlagVertexLighting = 1u << 8;

    struct LightSlot {
        LightInstance* mpLight = nullptr;
        float mWeight = 0.0f;
    };

    K3EffectLightsInterface();
    K3EffectLightsInterface(const K3EffectLightsInterface&) = default;
    K3EffectLightsInterface& operator=(const K3EffectLightsInterface&) = default;
    // Calls the effect's ApplyLights.
    void ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) override;

    // Gathers the lighting of a batch. The object transform is stored (the uploads bring slot lights
    // into object space with it); the reference transform brings the accumulated lights into the
    // space of the light list's bounding sphere. Only records whose class byte equals lightClass are
    // taken; bit 0 of lightClass leaves the ambient terms out. The material answers the light-map,
    // toon, specular-map, reflectivity, specular, ambient and self-illumination questions; the agent's
    // scene gives the specular multipliers and the scene ambient. A null list or material leaves
    // every light out (the material's terms then count as absent). mpCamera is the caller's.
    void Fill(Agent* agent, const Transform& objectTransform, const Transform& referenceTransform,
              const LightGroupInstance* lights, const Color& ambient, const Color& diffuse, bool vertexLighting,
              float diffuseIntensity, float specularIntensity, float lightmapScale, bool wantOcclusion,
              uint8_t lightClass, const ShaderParams* material);
    // mKey and mFeatures from the current values.
    void UpdateKey();
    void SetVertexColorScale(const Color& scale) { mVertexColorScale = scale; }
    // The input of the CPU vertex lighting: per slot (packed, slot i in component i) the min
    // distance, inverse range, wrap terms and object-space position, the slot colours, and the
    // nine coefficients. Empty slots give zeros and the colour (0, 0, 0, 1).
    void FillVertexLightingBlock(VertexLightingBlock& block) const;

    // Per-draw feature bits (mFeatures).
    static constexpr uint32_t kFeatureNoSlotDiffuse = 1u << 0;
    static constexpr uint32_t kFeatureNoSlotSpecular = 1u << 1;
    static constexpr uint32_t kFeatureNoSH = 1u << 2;
    static constexpr uint32_t kFeatureNoSpecularList = 1u << 3;
    static constexpr uint32_t kFeatureSingleLight = 1u << 4;
    static constexpr uint32_t kFeatureOcclusion = 1u << 5;
    static constexpr uint32_t kFeatureVertexLighting = 1u << 6;

    Quaternion mObjectRotation;
    Vector3 mObjectPosition;
    float mObjectPositionSpare = 0.0f;
    LightSlot mLightSlots[kSlotCount];
    Color mSH[kSHCount];
    Vector3 mSpecularLightDirs[kSpecularCount];
    float mSpecularLightsR[kSpecularCount] = {};
    float mSpecularLightsG[kSpecularCount] = {};
    float mSpecularLightsB[kSpecularCount] = {};
    Color mDiffuseScale;
    Color mSpecularScale;
    Color mVertexColorScale{1.0f, 1.0f, 1.0f, 1.0f};
    float mAmbientOcclusion = 0.0f;
    float mLightmapScale = 0.0f;
    Camera* mpCamera = nullptr;
    uint16_t mLightingFlags = 0;
};

// The kind-4 upload handler: slot positions, per-light values and colours, specular half vectors,
// the harmonics and the ambient, light-map and vertex-colour parameters, each skipped when the
// previous interface shows it unchanged.
void UploadLights(K3Effect* effect, const K3EffectParameters& needed, K3EffectParameterInterface* interface,
                  K3EffectParameterInterface* previous);

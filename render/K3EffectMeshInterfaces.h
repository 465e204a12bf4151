#pragma once
// The three parameter blocks a mesh triangle set keeps between frames (textures, material, lights).
// The drawing code fills them; here they are plain data that construct and copy as values, each
// handing itself to the effect's apply operation of its own kind.
#include "render/K3EffectParameterInterface.h"

class K3EffectTexturesInterface final : public K3EffectParameterInterface {
public:
    K3EffectTexturesInterface() = default;
    K3EffectTexturesInterface(const K3EffectTexturesInterface&) = default;
    K3EffectTexturesInterface& operator=(const K3EffectTexturesInterface&) = default;
    // Calls the effect's ApplyTextures.
    void ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) override;
};

class K3EffectMaterialInterface final : public K3EffectParameterInterface {
public:
    K3EffectMaterialInterface() = default;
    K3EffectMaterialInterface(const K3EffectMaterialInterface&) = default;
    K3EffectMaterialInterface& operator=(const K3EffectMaterialInterface&) = default;
    // Calls the effect's ApplyMaterial.
    void ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) override;
};

class K3EffectLightsInterface final : public K3EffectParameterInterface {
public:
    K3EffectLightsInterface() = default;
    K3EffectLightsInterface(const K3EffectLightsInterface&) = default;
    K3EffectLightsInterface& operator=(const K3EffectLightsInterface&) = default;
    // Calls the effect's ApplyLights.
    void ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) override;
};

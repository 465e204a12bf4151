#pragma once
// The three parameter blocks a mesh triangle set keeps between frames (textures, material, lights).
// The drawing code fills them; they are plain data that construct and copy as values, each handing
// itself to the effect's apply operation of its own kind. The lights block carries no values yet.
#include "render/K3EffectMaterialInterface.h"
#include "render/K3EffectParameterInterface.h"
#include "render/K3EffectTexturesInterface.h"

class K3EffectLightsInterface final : public K3EffectParameterInterface {
public:
    K3EffectLightsInterface() = default;
    K3EffectLightsInterface(const K3EffectLightsInterface&) = default;
    K3EffectLightsInterface& operator=(const K3EffectLightsInterface&) = default;
    // Calls the effect's ApplyLights.
    void ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) override;
};

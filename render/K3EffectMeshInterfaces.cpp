#include "render/K3EffectMeshInterfaces.h"

#include "render/K3Effect.h"

void K3EffectTexturesInterface::ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) {
    if (effect)
        effect->ApplyTextures(this, previous);
}

void K3EffectMaterialInterface::ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) {
    if (effect)
        effect->ApplyMaterial(this, previous);
}

void K3EffectLightsInterface::ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) {
    if (effect)
        effect->ApplyLights(this, previous);
}

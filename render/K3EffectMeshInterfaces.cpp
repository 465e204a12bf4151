#include "render/K3EffectMeshInterfaces.h"

#include "render/K3Effect.h"

void K3EffectLightsInterface::ApplyTo(K3Effect* effect, K3EffectParameterInterface* previous) {
    if (effect)
        effect->ApplyLights(this, previous);
}

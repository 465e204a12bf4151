#pragma once
// Writes of the parameter interfaces into an effect: each reaches the effect only when the effect
// needs the parameter, so an interface may offer every value it knows.
#include "core/Matrix4.h"
#include "render/EffectParameters.h"
#include "render/K3Effect.h"

#include <cstdint>

inline void SetNeededFloat(K3Effect* effect, const K3EffectParameters& needed, int32_t parameter, float value) {
    if (needed.Test(parameter))
        effect->SetFloatParameter(parameter, value);
}

inline void SetNeededVector(K3Effect* effect, const K3EffectParameters& needed, int32_t parameter,
                            const float value[4]) {
    if (needed.Test(parameter))
        effect->SetVectorParameter(parameter, value);
}

inline void SetNeededVector(K3Effect* effect, const K3EffectParameters& needed, int32_t parameter, float x, float y,
                            float z, float w) {
    const float value[4] = {x, y, z, w};
    SetNeededVector(effect, needed, parameter, value);
}

inline void SetNeededMatrix(K3Effect* effect, const K3EffectParameters& needed, int32_t parameter, const Matrix4& m) {
    if (needed.Test(parameter))
        effect->SetMatrixParameter(parameter, &m);
}

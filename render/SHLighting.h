#pragma once
// A second-order spherical-harmonic light field: nine colour coefficients c0..c8 over the basis
// terms, for a unit direction (x, y, z): 1, y, z, x, x·y, y·z, 3z² − 1, x·z, x² − y². All four
// components of a Color take part in every operation.
#include "core/Color.h"
#include "core/Vector3.h"

struct SHLightField {
    static constexpr int kCoefficientCount = 9;
    Color mC[kCoefficientCount];
};

// Adds a directional light of that colour arriving from the unit direction, softened by the
// wrap-around value (0: plain cosine lobe).
void SHAddLight(Color* field, const Vector3& direction, const Color& color, float wrapAround);
// Finds the field's dominant direction (from the luminance of c3, c1, c2), projects the field on the
// directional basis there, removes that part from the field and answers it as one light. A field
// whose c1..c3 carry no luminance gives the direction (0, 0, 1), a zero colour and no change.
void SHExtractDominantLight(Color* field, Vector3& direction, Color& color);

inline void SHAddLight(SHLightField& field, const Vector3& direction, const Color& color, float wrapAround) {
    SHAddLight(field.mC, direction, color, wrapAround);
}
inline void SHExtractDominantLight(SHLightField& field, Vector3& direction, Color& color) {
    SHExtractDominantLight(field.mC, direction, color);
}

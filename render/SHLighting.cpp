/*
 * Adds directional lights to a field of nine colour coefficients and takes the strongest one out
 * again. Adding weights the light's colour by the direction's basis terms. Extraction derives a
 * direction from the linear coefficients, fits one light colour to the whole field along it and
 * subtracts that light. Calling it again therefore works on what the earlier call left.
 */
#include "render/SHLighting.h"

#include <cmath>

namespace {

void AddScaled(Color& c, const Color& color, float scale) {
    c.r += color.r * scale;
    c.g += color.g * scale;
    c.b += color.b * scale;
    c.a += color.a * scale;
}

float Luminance(const Color& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

} // namespace

// Each coefficient takes the colour times its constant, then its factor, then its basis term, in
// that order, so that sums round the same way every time.
void SHAddLight(Color* c, const Vector3& direction, const Color& color, float wrapAround) {
    const float x = direction.x, y = direction.y, z = direction.z;
    const float w = wrapAround;
    // The wrap value shifts weight between the bands. At 0 the linear factor g is about 0.667 and
    // the quadratic factor e is 0.25; at 1 they are 0.5 and 0, so the quadratic terms drop out
    // while the constant factor has grown from 1 to 1.5.
    const float g = 0.6666667f + w * -0.16666669f;
    const float e = 0.25f - 0.25f * w;
    auto add = [&color](Color& coefficient, float constant, float factor, float term) {
        coefficient.r += color.r * constant * factor * term;
        coefficient.g += color.g * constant * factor * term;
        coefficient.b += color.b * constant * factor * term;
        coefficient.a += color.a * constant * factor * term;
    };
    add(c[0], 0.23529409f, 1.0f + 0.5f * w, 1.0f);
    add(c[1], 0.7058823f, g, y);
    add(c[2], 0.7058823f, g, z);
    add(c[3], 0.7058823f, g, x);
    add(c[4], 3.5294113f, e, y * x);
    add(c[5], 3.5294113f, e, y * z);
    add(c[6], 0.29411766f, e, 3.0f * z * z - 1.0f);
    add(c[7], 3.5294113f, e, z * x);
    add(c[8], 0.8823528f, e, x * x - y * y);
}

void SHExtractDominantLight(Color* c, Vector3& direction, Color& color) {
    // The order follows the basis: c3 holds the x term, c1 the y term and c2 the z term.
    Vector3 d{Luminance(c[3]), Luminance(c[1]), Luminance(c[2])};
    color = Color{0.0f, 0.0f, 0.0f, 0.0f};
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) {
        direction = Vector3{0.0f, 0.0f, 1.0f};
        return;
    }
    const float squared = LengthSquared(d);
    // A shorter vector is left unnormalised rather than divided by a length close to zero.
    if (squared >= 1e-20f)
        d = d * (1.0f / std::sqrt(squared));
    direction = d;
    const float x = d.x, y = d.y, z = d.z;
    // These are the amounts SHAddLight adds for a white light with wrap 0, for example 0.7058823 *
    // 0.6666667 = 0.4705882 for the linear terms. A field holding one such light gives back its
    // colour and is left near zero.
    const float basis[SHLightField::kCoefficientCount] = {0.23529409f,
                                                          0.4705882f * y,
                                                          0.4705882f * z,
                                                          0.4705882f * x,
                                                          0.8823528f * x * y,
                                                          0.8823528f * y * z,
                                                          0.073529415f * (3.0f * z * z - 1.0f),
                                                          0.8823528f * x * z,
                                                          0.2205882f * (x * x - y * y)};
    float norm = 0.0f;
    for (float b : basis)
        norm += b * b;
    for (int k = 0; k < SHLightField::kCoefficientCount; ++k)
        AddScaled(color, c[k], basis[k]);
    // The constant term alone contributes about 0.055 to the norm, so this never divides by zero.
    // Dividing makes the colour the least-squares fit of the field to the basis.
    const float inverse = 1.0f / norm;
    color.r *= inverse;
    color.g *= inverse;
    color.b *= inverse;
    color.a *= inverse;
    for (int k = 0; k < SHLightField::kCoefficientCount; ++k)
        AddScaled(c[k], color, -basis[k]);
}

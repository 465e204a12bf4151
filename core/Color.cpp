/*
 * Defines the shared colour constants and the gamma conversion, where a channel of 0.5 becomes
 * about 0.218.
 */
#include "core/Color.h"

#include <cmath>

const Color Color::Black{0.0f, 0.0f, 0.0f, 1.0f};
const Color Color::White{1.0f, 1.0f, 1.0f, 1.0f};
const Color Color::Red{1.0f, 0.0f, 0.0f, 1.0f};

Color Color::GammaToLinear(const Color& c) {
    return {std::pow(c.r, 2.2f), std::pow(c.g, 2.2f), std::pow(c.b, 2.2f), c.a};
}

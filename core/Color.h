#pragma once

// A colour of four float channels. A new Color is opaque black (0, 0, 0, 1).
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    static const Color Black;
    static const Color White;
    static const Color Red;

    // r, g and b each raised to the power 2.2; a unchanged.
    static Color GammaToLinear(const Color& c);

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

static_assert(sizeof(Color) == 16, "Color is four packed floats");

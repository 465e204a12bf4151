#pragma once
#include <cstdint>

// An integer rectangle, laid out left, top, right, bottom; a new one is all zeros. Described as
// "Rect" the way TRect<float> is (meta/RectReflection.h).
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

static_assert(sizeof(Rect) == 16, "Rect is four packed int32");

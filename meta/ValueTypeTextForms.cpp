#include "meta/ValueTypeTextForms.h"

#include "core/String.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Room for "%f" of -DBL_MAX (309 digits, sign, point, six decimals) and a comma, per component.
constexpr size_t kComponentRoom = 320;
constexpr int32_t kMaxComponents = 4;

} // namespace

float NarrowToFloat(double value) {
    // Below FLT_MAX plus half its last step a value still rounds to FLT_MAX; from there on it is
    // infinite (the tie goes to the even neighbour, 2^128).
    const double kOverflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    if (std::isnan(value) || std::fabs(value) <= double(FLT_MAX))
        return float(value);
    float limit = std::fabs(value) < kOverflow ? FLT_MAX : INFINITY;
    return value < 0 ? -limit : limit;
}

String FormatFloatComponents(const float* components, int32_t count) {
    char buffer[kComponentRoom * kMaxComponents];
    size_t used = 0;
    for (int32_t i = 0; i < count && i < kMaxComponents; ++i) {
        int written = snprintf(buffer + used, sizeof(buffer) - used, i ? ",%f" : "%f", double(components[i]));
        if (written < 0)
            break;
        used += size_t(written);
        if (used >= sizeof(buffer))
            used = sizeof(buffer) - 1;
    }
    return String(buffer, used);
}

void ParseFloatComponents(const String& text, float* components, int32_t count) {
    // The String's text is NUL-terminated, so strtod never reads past it.
    const std::string_view all(text);
    size_t start = 0;
    for (int32_t i = 0; i < count; ++i) {
        components[i] = NarrowToFloat(strtod(text.c_str() + start, nullptr));
        if (i + 1 == count)
            break;
        size_t comma = all.find(',', start);
        if (comma != std::string_view::npos)
            start = comma + 1;
    }
}

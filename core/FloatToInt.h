#pragma once
// The compiler's NaN test in place of <cmath>, which would cost the many units that reach this header.
#include <cstdint>

// Float to 32-bit integer, rounding toward zero: values past the int32 range give its nearest end,
// NaN gives 0. Pixel positions and sizes computed in floats go through this, never a bare cast.
inline int32_t SaturatingTruncToInt32(float value) {
    if (__builtin_isnan(value))
        return 0;
    // 2^31 is exact in float; every float below it truncates into range.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

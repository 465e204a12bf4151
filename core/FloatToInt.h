#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

// Float to 32-bit integer, rounding toward zero: values past the int32 range give its nearest end,
// NaN gives 0. Pixel positions and sizes computed in floats go through this, never a bare cast.
inline int32_t SaturatingTruncToInt32(float value) {
    if (std::isnan(value))
        return 0;
    // 2^31 is exact in float; every float below it truncates into range.
    if (value >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

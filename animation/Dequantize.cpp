#include "animation/Dequantize.h"

#include <cmath>

namespace {

uint32_t FieldMask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

} // namespace

float DequantizeRange(uint32_t value, uint32_t bits, float min, float max) {
    const uint32_t mask = FieldMask(bits);
    value &= mask;
    if (value == mask)
        return max;
    if (value == 0)
        return min;
    const float d = (max - min) * float(value & mask) / float(mask) + min;
    if (d - min < 0.0f)
        return min;
    if (d - max >= 0.0f)
        return max;
    return d;
}

float DequantizeUnsigned(uint32_t value, uint32_t bits, float limit) {
    const uint32_t mask = FieldMask(bits);
    value &= mask;
    if (value == mask)
        return limit;
    if (value == 0)
        return 0.0f;
    const float d = float(value & mask) * limit / float(mask);
    if (d < 0.0f)
        return 0.0f;
    if (d - limit >= 0.0f)
        return limit;
    return d;
}

float DequantizeSymmetric(uint32_t value, uint32_t bits, float range) {
    if (bits == 0)
        return 0.0f;
    const uint32_t mask = FieldMask(bits);
    const float q = float(value & mask) / float(mask);
    return std::fma(2.0f * range, q, -range);
}

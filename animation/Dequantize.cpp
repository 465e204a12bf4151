/*
 * Turns integer fields into floats over a range and, on x86-64 with GCC or Clang, reports whether
 * the faster decoder loops may run. Processor support is detected once and cached, while the
 * switch is read on each query.
 */
#include "animation/Dequantize.h"

#include <atomic>

float DequantizeRange(uint32_t value, uint32_t bits, float min, float max) {
    const uint32_t mask = DequantizeFieldMask(bits);
    value &= mask;
    // Tested before zero because a width of 0 has mask 0, and that case must give max.
    if (value == mask)
        return max;
    if (value == 0)
        return min;
    // With 2 bits, min -1 and max 2, a value of 1 gives 3 * 1 / 3 - 1 = 0.
    const float d = (max - min) * float(value & mask) / float(mask) + min;
    if (d - min < 0.0f)
        return min;
    if (d - max >= 0.0f)
        return max;
    return d;
}

float DequantizeUnsigned(uint32_t value, uint32_t bits, float limit) {
    if (bits == 0 || bits > 32)
        return 0.0f;
    const uint32_t mask = DequantizeFieldMask(bits);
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
    return SymmetricDequantizer(bits, range)(value);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace dequantize_cpu {
// Relaxed access is enough, since the flag guards no other data.
std::atomic<bool> gAllowed{true};

bool Supports(bool avx2) {
    static const bool fma = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma") != 0;
    }();
    static const bool avx2AndFma = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && fma;
    }();
    return (avx2 ? avx2AndFma : fma) && gAllowed.load(std::memory_order_relaxed);
}
} // namespace dequantize_cpu

bool HasHardwareFma() { return dequantize_cpu::Supports(false); }
bool HasHardwareAvx2AndFma() { return dequantize_cpu::Supports(true); }
void SetHardwareDecodersAllowed(bool allowed) { dequantize_cpu::gAllowed.store(allowed, std::memory_order_relaxed); }
#endif

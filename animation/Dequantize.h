#pragma once
// Field-to-float rules shared by the compressed key streams and the coded mesh streams. A field is
// an unsigned value of `bits` bits (widths above 32 count as 32); only its low `bits` bits count.
#include <cstdint>

// min for 0, max for the all-ones field (so also for a width of 0), else the linear step between,
// clamped to [min, max].
float DequantizeRange(uint32_t value, uint32_t bits, float min, float max);
// 0 for 0, limit for the all-ones field, else value × limit / mask clamped to [0, limit].
float DequantizeUnsigned(uint32_t value, uint32_t bits, float limit);
// -r for 0, +r for the all-ones field, 0 for a width of 0; linear between.
float DequantizeSymmetric(uint32_t value, uint32_t bits, float range);

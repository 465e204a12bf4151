#pragma once
// Field-to-float rules shared by the compressed key streams and the coded mesh streams. A field is
// an unsigned value of `bits` bits (widths above 32 count as 32); only its low `bits` bits count.
#include <array>
#include <cmath>
#include <cstdint>

// Decoders keep a second copy of their hot loops built for processors with a fused multiply-add
// instruction (QV_FMA_CODE, chosen when HasHardwareFma()), where std::fma is that instruction
// instead of a library call; both give the same floats. Such a copy must hold no product feeding a
// sum other than through std::fma, since the compiler may fuse it there and change the result;
// what it calls is inlined into it (QV_INLINE_INTO_FMA_CODE) so the instruction reaches the loop.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QV_FMA_CODE __attribute__((target("fma")))
#define QV_INLINE_INTO_FMA_CODE __attribute__((always_inline))
bool HasHardwareFma();
// Both the fused multiply-add and the 256-bit integer vector instructions (vector decoders).
bool HasHardwareAvx2AndFma();
// Off, both answer false, so tests reach the portable loops on any processor (on by default).
void SetHardwareDecodersAllowed(bool allowed);
#else
#define QV_FMA_CODE
#define QV_INLINE_INTO_FMA_CODE
inline bool HasHardwareFma() { return false; }
inline bool HasHardwareAvx2AndFma() { return false; }
inline void SetHardwareDecodersAllowed(bool) {}
#endif

constexpr uint32_t DequantizeFieldMask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// min for 0, max for the all-ones field (so also for a width of 0), else the linear step between,
// clamped to [min, max].
float DequantizeRange(uint32_t value, uint32_t bits, float min, float max);
// 0 for 0, limit for the all-ones field, else value × limit / mask clamped to [0, limit]. A width
// outside 1 to 32 gives 0.
float DequantizeUnsigned(uint32_t value, uint32_t bits, float limit);
// -r for 0, +r for the all-ones field, 0 for a width of 0; linear between.
float DequantizeSymmetric(uint32_t value, uint32_t bits, float range);

// DequantizeSymmetric with the width and range fixed, for decoders that apply one pair to many
// fields: the same float for every value, fma(2r, float(v) / float(mask), -r).
//
// The quotient is taken as a double product with 1 / double(float(mask)) rounded to float, which
// gives the float quotient exactly: up to 24 bits both operands are exact and v / mask, an integer
// over an odd one below 2^24, lies more than 2^-49 (relative) from any float rounding midpoint,
// while the two double roundings move it by at most 2^-52; above 24 bits float(mask) is 2^bits, so
// both forms are float(v) scaled by a power of two.
struct SymmetricDequantizer {
    // 1 / double(float(mask)) by width (from 1 to 32).
    static constexpr std::array<double, 33> kInverseMasks = [] {
        std::array<double, 33> inverses{};
        for (uint32_t bits = 1; bits <= 32; ++bits)
            inverses[bits] = 1.0 / double(float(DequantizeFieldMask(bits)));
        return inverses;
    }();

    SymmetricDequantizer() = default;
    SymmetricDequantizer(uint32_t bits, float range) {
        if (bits == 0)
            return; // 0 × (0 / 1) + 0 is the +0 a width of 0 gives
        mMask = DequantizeFieldMask(bits);
        mInverseMask = kInverseMasks[bits < 32 ? bits : 32];
        mScale = 2.0f * range;
        mOffset = -range;
    }
    // float(value & mask) / float(mask).
    QV_INLINE_INTO_FMA_CODE float Fraction(uint32_t value) const { return float(double(value & mMask) * mInverseMask); }
    QV_INLINE_INTO_FMA_CODE float operator()(uint32_t value) const {
        return std::fma(mScale, Fraction(value), mOffset);
    }

    uint32_t mMask = 0;
    double mInverseMask = 1.0;
    float mScale = 0.0f;
    float mOffset = 0.0f;
};

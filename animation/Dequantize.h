#pragma once
// Field-to-float rules shared by the compressed key streams and the coded mesh streams. A field is
// an unsigned value of `bits` bits (widths above 32 count as 32); only its low `bits` bits count.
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
#else
#define QV_FMA_CODE
#define QV_INLINE_INTO_FMA_CODE
inline bool HasHardwareFma() { return false; }
#endif

inline uint32_t DequantizeFieldMask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// min for 0, max for the all-ones field (so also for a width of 0), else the linear step between,
// clamped to [min, max].
float DequantizeRange(uint32_t value, uint32_t bits, float min, float max);
// 0 for 0, limit for the all-ones field, else value × limit / mask clamped to [0, limit].
float DequantizeUnsigned(uint32_t value, uint32_t bits, float limit);
// -r for 0, +r for the all-ones field, 0 for a width of 0; linear between.
float DequantizeSymmetric(uint32_t value, uint32_t bits, float range);

// DequantizeSymmetric with the width and range fixed, for decoders that apply one pair to many
// fields: the same float for every value (the same division and fused multiply-add).
struct SymmetricDequantizer {
    SymmetricDequantizer() = default;
    SymmetricDequantizer(uint32_t bits, float range) {
        if (bits == 0)
            return; // 0 × (0 / 1) + 0 is the +0 a width of 0 gives
        mMask = DequantizeFieldMask(bits);
        mMaskFloat = float(mMask);
        mScale = 2.0f * range;
        mOffset = -range;
    }
    QV_INLINE_INTO_FMA_CODE float operator()(uint32_t value) const {
        return std::fma(mScale, float(value & mMask) / mMaskFloat, mOffset);
    }

    uint32_t mMask = 0;
    float mMaskFloat = 1.0f;
    float mScale = 0.0f;
    float mOffset = 0.0f;
};

// Two paths with equal results: slicing by 16 over tables, and on x86-64 processors with a carry-less
// multiply, folding 64 bytes at a time by multiplication with powers of x modulo the polynomial.
#include "core/CRC32.h"
#include "core/ByteOrder.h"
#include "core/CRC32_local.h"
#include "core/CRC64.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Table k gives the effect of a byte followed by k zero bytes.
struct Crc32Tables {
    uint32_t mT[16][256];
    constexpr Crc32Tables() : mT{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int b = 0; b < 8; ++b)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            mT[0][i] = c;
        }
        for (int k = 1; k < 16; ++k)
            for (int i = 0; i < 256; ++i)
                mT[k][i] = (mT[k - 1][i] >> 8) ^ mT[0][mT[k - 1][i] & 0xFF];
    }
};

constexpr Crc32Tables kTables;

// The register forms below take and give the register without the inversions.
uint32_t RawBytes(uint32_t c, const uint8_t* p, size_t n) {
    while (n--)
        c = kTables.mT[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

uint32_t RawTables(uint32_t c, const uint8_t* p, size_t n) {
    const auto& t = kTables.mT;
    while (n >= 16) {
        uint32_t a = LoadLE32(p) ^ c, b = LoadLE32(p + 4), d = LoadLE32(p + 8), e = LoadLE32(p + 12);
        c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^ t[11][b & 0xFF] ^
            t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^
            t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^ t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^
            t[0][e >> 24];
        p += 16;
        n -= 16;
    }
    return RawBytes(c, p, n);
}

#if defined(__x86_64__)

// x^n mod P, with P = x^32 + 0x04C11DB7 in normal bit order.
constexpr uint32_t XPowModP(unsigned n) {
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r >> 32)
            r ^= 0x104C11DB7ull;
    }
    return uint32_t(r);
}

constexpr uint64_t Reverse64(uint64_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 64; ++i)
        r |= ((v >> i) & 1) << (63 - i);
    return r;
}

// A 16-byte block read little-endian holds, in the reflected order, lo * x^64 + hi. Moving it `bits`
// further on multiplies it by x^bits: lo by x^(64 + bits), hi by x^bits. The reflected product of two
// 64-bit lanes carries one extra factor x, hence the powers one lower.
constexpr uint64_t FoldLo(unsigned bits) { return Reverse64(XPowModP(64 + bits - 1)); }
constexpr uint64_t FoldHi(unsigned bits) { return Reverse64(XPowModP(bits - 1)); }

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00), hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// n >= 64. Four 16-byte lanes fold 64 bytes on; at the end they fold into one block, whose CRC from
// register 0 continues over the tail. The register enters xored into the first 4 bytes.
__attribute__((target("pclmul,sse2"))) uint32_t RawFolded(uint32_t c, const uint8_t* p, size_t n) {
    const __m128i k512 = _mm_set_epi64x(int64_t(FoldHi(512)), int64_t(FoldLo(512)));
    const __m128i k128 = _mm_set_epi64x(int64_t(FoldHi(128)), int64_t(FoldLo(128)));
    __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(int(c)));
    __m128i x1 = Load128(p + 16), x2 = Load128(p + 32), x3 = Load128(p + 48);
    for (p += 64, n -= 64; n >= 64; n -= 64, p += 64) {
        x0 = Fold(x0, k512, Load128(p));
        x1 = Fold(x1, k512, Load128(p + 16));
        x2 = Fold(x2, k512, Load128(p + 32));
        x3 = Fold(x3, k512, Load128(p + 48));
    }
    x3 = Fold(Fold(Fold(x0, k128, x1), k128, x2), k128, x3);
    for (; n >= 16; n -= 16, p += 16)
        x3 = Fold(x3, k128, Load128(p));
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x3);
    return RawTables(RawTables(0, last, 16), p, n);
}

bool HasCarrylessMultiply() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    }();
    return has;
}

#endif

uint32_t Raw(uint32_t c, const uint8_t* p, size_t n) {
#if defined(__x86_64__)
    if (n >= 64 && HasCarrylessMultiply())
        return RawFolded(c, p, n);
#endif
    return RawTables(c, p, n);
}

} // namespace

uint32_t CRC32(uint32_t previous, const void* bytes, size_t length) {
    if (!bytes)
        return 0;
    return ~Raw(~previous, static_cast<const uint8_t*>(bytes), length);
}

uint32_t CRC32Portable(uint32_t previous, const void* bytes, size_t length) {
    if (!bytes)
        return 0;
    return ~RawTables(~previous, static_cast<const uint8_t*>(bytes), length);
}

uint32_t CRC32LowerCase(uint32_t previous, const void* bytes, size_t length) {
    if (!bytes)
        return 0;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = ~previous;
    uint8_t folded[256];
    while (length) {
        size_t n = length < sizeof(folded) ? length : sizeof(folded);
        for (size_t i = 0; i < n; ++i)
            folded[i] = kLowerCaseTable[p[i]];
        c = Raw(c, folded, n);
        p += n;
        length -= n;
    }
    return ~c;
}

#include "core/CRC32.h"
#include "core/CRC64.h"

#include <bit>
#include <cstring>

namespace {

// Slicing by 16: table k gives the effect of a byte followed by k zero bytes.
struct Crc32Tables {
    uint32_t mT[16][256];
    constexpr Crc32Tables() : mT{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            mT[0][i] = c;
        }
        for (int k = 1; k < 16; ++k)
            for (int i = 0; i < 256; ++i) mT[k][i] = (mT[k - 1][i] >> 8) ^ mT[0][mT[k - 1][i] & 0xFF];
    }
};

constexpr Crc32Tables kTables;

inline uint32_t LoadLE32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

// The register form: no inversion on entry or exit.
uint32_t Crc32Raw(uint32_t c, const uint8_t* p, size_t n) {
    const auto& t = kTables.mT;
    while (n >= 16) {
        uint32_t a = LoadLE32(p) ^ c, b = LoadLE32(p + 4), d = LoadLE32(p + 8), e = LoadLE32(p + 12);
        c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
            t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
            t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
            t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
        p += 16;
        n -= 16;
    }
    while (n--) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

} // namespace

uint32_t CRC32(uint32_t previous, const void* bytes, size_t length) {
    if (!bytes) return 0;
    return ~Crc32Raw(~previous, static_cast<const uint8_t*>(bytes), length);
}

uint32_t CRC32LowerCase(uint32_t previous, const void* bytes, size_t length) {
    if (!bytes) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = ~previous;
    uint8_t folded[256];
    while (length) {
        size_t n = length < sizeof(folded) ? length : sizeof(folded);
        for (size_t i = 0; i < n; ++i) folded[i] = kLowerCaseTable[p[i]];
        c = Crc32Raw(c, folded, n);
        p += n;
        length -= n;
    }
    return ~c;
}

#include "core/CRC64.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint64_t kEcma182 = 0x42F0E1EBA9EA3693ull;

// Slicing by 8, most significant bit first: table k gives the effect of a byte followed by k zero bytes.
struct Crc64Tables {
    uint64_t mT[8][256];
    constexpr Crc64Tables() : mT{} {
        for (uint64_t i = 0; i < 256; ++i) {
            uint64_t c = i << 56;
            for (int b = 0; b < 8; ++b)
                c = (c >> 63) ? (c << 1) ^ kEcma182 : c << 1;
            mT[0][i] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i)
                mT[k][i] = mT[0][mT[k - 1][i] >> 56] ^ (mT[k - 1][i] << 8);
    }
};

constexpr Crc64Tables kTables;

// Eight bytes read in text order, the first one most significant, with ASCII capitals folded.
inline uint64_t LoadFoldedBE64(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        w = __builtin_bswap64(w);
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    uint64_t low7 = w & ~kHigh;
    uint64_t atLeastA = low7 + kOnes * (0x80 - 'A');
    uint64_t aboveZ = low7 + kOnes * (0x80 - 'Z' - 1);
    uint64_t capital = atLeastA & ~aboveZ & ~w & kHigh;
    return w | (capital >> 2);
}

} // namespace

uint64_t CRC64(uint64_t start, const char* text) {
    const auto& t = kTables.mT;
    size_t n = std::strlen(text);
    uint64_t h = start;
    while (n >= 8) {
        uint64_t x = h ^ LoadFoldedBE64(text);
        h = t[7][x >> 56] ^ t[6][(x >> 48) & 0xFF] ^ t[5][(x >> 40) & 0xFF] ^ t[4][(x >> 32) & 0xFF] ^
            t[3][(x >> 24) & 0xFF] ^ t[2][(x >> 16) & 0xFF] ^ t[1][(x >> 8) & 0xFF] ^ t[0][x & 0xFF];
        text += 8;
        n -= 8;
    }
    while (n--)
        h = t[0][(h >> 56) ^ kLowerCaseTable[static_cast<uint8_t>(*text++)]] ^ (h << 8);
    return h;
}

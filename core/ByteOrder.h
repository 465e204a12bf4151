#pragma once
// Little-endian loads and stores of 32-bit words at any alignment: the byte order the hashes and the
// cipher define, whatever the host's.
#include <bit>
#include <cstdint>
#include <cstring>

inline uint32_t LoadLE32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

#pragma once
// Byte order of the engine's data. Every file format, the hashes and the cipher store words
// little-endian, and the engine copies words between memory and bytes in host order: the stream
// serialisers (MetaStream's word and value calls), the archive table reader and writer, and the
// loads and stores below. That is only right on a little-endian host, which every supported host
// is; this is the one place that says so.
#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "files, hashes and the cipher copy words in host order: a big-endian host needs byte swaps");

// 32-bit words at any alignment.
inline uint32_t LoadLE32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void StoreLE32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

#pragma once
#include <cstddef>
#include <cstdint>

// The standard CRC-32 (reflected polynomial 0xEDB88320, ISO 3309 / ITU-T V.42), equal to zlib's crc32().
// Calls chain: CRC32(CRC32(0, a), b) == CRC32(0, a followed by b). A null pointer gives 0 whatever the
// previous value; a length of 0 gives the previous value back.
uint32_t CRC32(uint32_t previous, const void* bytes, size_t length);

// The same checksum over the bytes with 'A'..'Z' folded to 'a'..'z' first (no other byte changes).
uint32_t CRC32LowerCase(uint32_t previous, const void* bytes, size_t length);

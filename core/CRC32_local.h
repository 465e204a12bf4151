#pragma once
#include <cstddef>
#include <cstdint>

// The table-driven CRC-32, used where the carry-less multiply is missing; tests check both paths.
uint32_t CRC32Portable(uint32_t previous, const void* bytes, size_t length);

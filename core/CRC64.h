#pragma once
#include <cstdint>

// The name hash behind Symbol: CRC-64 of the ECMA-182 polynomial, most significant bit first, no final
// xor, over the text up to its first NUL with 'A'..'Z' folded to 'a'..'z' (bytes from 0x80 up unchanged).
// From start 0 it is the published CRC-64/ECMA-182 of the folded text. The text must not be null.
// Continuing from a previous result equals hashing the joined texts.
uint64_t CRC64(uint64_t start, const char* text);

// Byte value -> its ASCII lower-case form; only 'A'..'Z' change.
struct LowerCaseTable {
    uint8_t mT[256];
    constexpr LowerCaseTable() : mT{} {
        for (int i = 0; i < 256; ++i)
            mT[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
    constexpr uint8_t operator[](uint8_t c) const { return mT[c]; }
};
inline constexpr LowerCaseTable kLowerCaseTable;

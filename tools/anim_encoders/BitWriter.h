#pragma once
// Writes the compressed animation forms' bit streams: little-endian 32-bit words, bit i of the
// stream is bit (i mod 32) of word (i div 32); a field's lowest bit goes first.
#include <cstdint>
#include <vector>

class BitWriter {
public:
    // Appends the low `width` bits of `value` (width 0 to 32; 0 writes nothing).
    void Write(uint32_t value, int width);
    void WriteFloat(float value);
    // Writes `value` at a fixed bit position inside what was already written or reserved.
    void WriteAt(uint32_t value, int width, uint64_t bitPos);
    // Appends `width` zero bits (any width; header fields may be filled later with WriteAt).
    void Skip(int width);

    uint64_t GetBitCount() const { return mBitCount; }
    // The stream's bytes: the bits rounded up to whole bytes.
    std::vector<uint8_t> GetBytes() const;

private:
    void Grow();
    std::vector<uint8_t> mBytes;
    uint64_t mBitCount = 0;
};

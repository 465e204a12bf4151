/*
 * Packs bit fields into a growing byte vector, with mBitCount as the append position. Write stores
 * through WriteAt and then advances that position, while Skip only advances it, leaving a gap that
 * WriteAt can fill later.
 */
#include "BitWriter.h"

#include <cstring>

// Added bytes are zero, which is what makes skipped bits read as zero.
void BitWriter::Grow() {
    size_t need = static_cast<size_t>((mBitCount + 7) / 8);
    if (mBytes.size() < need)
        mBytes.resize(need, 0);
}

void BitWriter::WriteAt(uint32_t value, int width, uint64_t bitPos) {
    for (int i = 0; i < width; ++i) {
        uint64_t p = bitPos + static_cast<uint64_t>(i);
        size_t need = static_cast<size_t>(p / 8 + 1);
        if (mBytes.size() < need)
            mBytes.resize(need, 0);
        uint8_t bit = static_cast<uint8_t>(1u << (p % 8));
        // Shifting by 32 or more is undefined, so higher positions are written as zero. Clearing
        // matters too, as WriteAt may overwrite set bits. Value 5, width 3 at bit 6 sets bits 6
        // and 8 and clears bit 7.
        if (i < 32 && ((value >> i) & 1u))
            mBytes[p / 8] |= bit;
        else
            mBytes[p / 8] &= static_cast<uint8_t>(~bit);
    }
}

void BitWriter::Write(uint32_t value, int width) {
    if (width <= 0)
        return;
    WriteAt(value, width, mBitCount);
    mBitCount += static_cast<uint64_t>(width);
    Grow();
}

void BitWriter::Skip(int width) {
    if (width <= 0)
        return;
    mBitCount += static_cast<uint64_t>(width);
    Grow();
}

void BitWriter::WriteFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Write(bits, 32);
}

std::vector<uint8_t> BitWriter::GetBytes() const {
    std::vector<uint8_t> out(mBytes.begin(), mBytes.begin() + static_cast<long>((mBitCount + 7) / 8));
    return out;
}

#pragma once
// Writes key-time streams for compressed tracks: the 13-bit header, block headers and steps in the
// decoder's order, and whole streams for given key times.
#include "BitWriter.h"

#include <cstdint>
#include <vector>

class TimeStreamWriter {
public:
    // The header: W (bits of each block's step width, 0 to 7), the run field's width (1 to 8), S
    // (bits of a quantised scale, 0 to 15) and the scale index (0 to 6 a limit, 7 raw floats).
    TimeStreamWriter(uint32_t stepWidthBits, uint32_t runBits, uint32_t scaleBits, uint32_t scaleIndex);
    // A block header. The scale is written only for a step width above 0: scaleField (S bits) or,
    // with scale index 7, rawScale. A run of 256 is written as 0.
    void Block(bool relative, uint32_t stepWidth, uint32_t run, uint32_t scaleField = 0, float rawScale = 0.0f);
    // One key's step at the current block's width.
    void Step(uint32_t value);
    std::vector<uint8_t> GetBytes() const { return mBits.GetBytes(); }

private:
    BitWriter mBits;
    uint32_t mStepWidthBits, mRunBits, mScaleBits, mScaleIndex;
    uint32_t mStepWidth = 0;
};

// Keys at 0, 1/30, 2/30, ... as the decoder counts them from -1/30: relative blocks of step width
// 0, so no step bits at all.
std::vector<uint8_t> EncodeFrameTimes(int32_t count);
// Ascending times, the first at or after -1/30 (a smaller step is taken as 0): absolute blocks with
// a raw-float scale and steps of stepBits (1 to 32), each step quantised against the time the
// decoder has reached, so errors do not add up.
std::vector<uint8_t> EncodeKeyTimes(const float* times, int32_t count, uint32_t stepBits = 24);

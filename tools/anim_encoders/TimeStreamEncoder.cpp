/*
 * Writes key times as quantised steps from one key to the next. The writer emits its header on
 * construction, and each Block sets the width that the following Step calls use. EncodeFrameTimes
 * needs only block headers, while EncodeKeyTimes replays the decoding as it goes to choose each
 * step.
 */
#include "TimeStreamEncoder.h"

#include "animation/Dequantize.h"

#include <algorithm>
#include <cmath>

TimeStreamWriter::TimeStreamWriter(uint32_t stepWidthBits, uint32_t runBits, uint32_t scaleBits, uint32_t scaleIndex)
    : mStepWidthBits(stepWidthBits), mRunBits(runBits), mScaleBits(scaleBits), mScaleIndex(scaleIndex) {
    mBits.Write(stepWidthBits, 3);
    mBits.Write(runBits - 1, 3);
    mBits.Write(scaleBits, 4);
    mBits.Write(scaleIndex, 3);
}

void TimeStreamWriter::Block(bool relative, uint32_t stepWidth, uint32_t run, uint32_t scaleField, float rawScale) {
    mBits.Write(relative ? 1 : 0, 1);
    mBits.Write(stepWidth, int(mStepWidthBits));
    mBits.Write(run & 0xFF, int(mRunBits));
    if (stepWidth != 0) {
        if (mScaleIndex == 7)
            mBits.WriteFloat(rawScale);
        else
            mBits.Write(scaleField, int(mScaleBits));
    }
    mStepWidth = stepWidth;
}

void TimeStreamWriter::Step(uint32_t value) { mBits.Write(value, int(mStepWidth)); }

std::vector<uint8_t> EncodeFrameTimes(int32_t count) {
    TimeStreamWriter writer(0, 8, 0, 0);
    // 600 frames give runs of 256, 256 and 88.
    for (int32_t done = 0; done < count; done += 256)
        writer.Block(true, 0, uint32_t(std::min(count - done, 256)));
    return writer.GetBytes();
}

std::vector<uint8_t> EncodeKeyTimes(const float* times, int32_t count, uint32_t stepBits) {
    stepBits = std::clamp<uint32_t>(stepBits, 1, 32);
    const uint32_t mask = DequantizeFieldMask(stepBits);
    TimeStreamWriter writer(6, 8, 0, 7);
    float current = -1.0f / 30.0f; // where the decoder stands
    for (int32_t first = 0; first < count; first += 256) {
        const int32_t run = std::min(count - first, 256);
        float largest = 0.0f;
        // The first gap is measured from the decoder's starting time, later blocks from the last
        // key of the block before.
        float previous = first == 0 ? current : times[first - 1];
        for (int32_t k = first; k < first + run; ++k) {
            largest = std::max(largest, times[k] - previous);
            previous = times[k];
        }
        // Room for the decoder's own rounding against the targets.
        const float scale = largest * 1.001f + 1e-6f;
        writer.Block(false, stepBits, uint32_t(run), 0, scale);
        for (int32_t k = first; k < first + run; ++k) {
            // If rounding has carried current past the target, the step is 0, because time cannot
            // go back.
            const double wanted = std::clamp(double(times[k] - current) / double(scale), 0.0, 1.0);
            const uint32_t v = uint32_t(std::llround(wanted * double(mask)));
            writer.Step(v);
            // Advances by the decoded step, not the wanted one. With scale 1 and mask 3, a wanted
            // 0.5 is stored as 2 and moves current by 0.667; the next step is then shorter by the
            // excess.
            const float q = float(v & mask) / float(mask);
            current += std::fma(scale, q, 0.0f);
        }
    }
    return writer.GetBytes();
}

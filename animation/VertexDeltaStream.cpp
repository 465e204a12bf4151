#include "animation/VertexDeltaStream.h"

#include "animation/Dequantize.h"
#include "core/BitBuffer.h"
#include "core/BitReader.h"

#include <cstring>

namespace {

struct PositionKeyHeader {
    uint32_t mRangeBits = 0;
    uint32_t mWidthBits[3] = {0, 0, 0};
    uint32_t mRunBits = 0;
    float mRangeMin = 0.0f;
    float mRangeMax = 0.0f;
};

// One run of elements from p onwards; false when the stream ran out. A run whose elements all fit
// in the data takes each element from one 8-byte load; other runs read field by field.
QV_INLINE_INTO_FMA_CODE inline bool DecodeRun(BitReader& bits, const uint32_t* widths, float range, uint32_t run,
                                              float* p, uint8_t* out, int32_t stride) {
    const SymmetricDequantizer dequantize[3] = {{widths[0], range}, {widths[1], range}, {widths[2], range}};
    const uint32_t entryBits = 1 + widths[0] + widths[1] + widths[2];
    if (entryBits <= 57 && bits.CanReadUnchecked(uint64_t(run) * entryBits)) {
        const uint32_t shift1 = 1 + widths[0];
        const uint32_t shift2 = shift1 + widths[1];
        for (uint32_t i = 0; i < run; ++i, out += stride) {
            const uint64_t word = bits.PeekWord();
            if (word & 1) {
                bits.Skip(1);
            } else {
                p[0] += dequantize[0](uint32_t(word >> 1));
                p[1] += dequantize[1](uint32_t(word >> shift1));
                p[2] += dequantize[2](uint32_t(word >> shift2));
                bits.Skip(entryBits);
            }
            memcpy(out, p, 3 * sizeof(float));
        }
        return true;
    }
    for (uint32_t i = 0; i < run; ++i, out += stride) {
        if (!bits.ReadBit()) {
            for (int32_t c = 0; c < 3; ++c)
                p[c] += dequantize[c](bits.ReadBits(widths[c]));
        }
        if (bits.HasOverrun())
            return false;
        memcpy(out, p, 3 * sizeof(float));
    }
    return true;
}

// The blocks after the header until count elements exist.
QV_INLINE_INTO_FMA_CODE inline bool DecodeBlocks(BitReader& bits, const PositionKeyHeader& header, uint8_t* out,
                                                 int32_t count, int32_t stride) {
    float p[3] = {0.0f, 0.0f, 0.0f};
    int32_t done = 0;
    while (done < count) {
        const float range = bits.ReadBit() ? DequantizeRange(bits.ReadBits(header.mRangeBits), header.mRangeBits,
                                                             header.mRangeMin, header.mRangeMax)
                                           : bits.ReadFloat();
        uint32_t widths[3];
        for (int32_t c = 0; c < 3; ++c)
            widths[c] = bits.ReadBits(header.mWidthBits[c]);
        uint32_t run = bits.ReadBits(header.mRunBits);
        if (bits.HasOverrun())
            return false;
        if (run > uint32_t(count - done))
            run = uint32_t(count - done);
        if (!DecodeRun(bits, widths, range, run, p, out + int64_t(done) * stride, stride))
            return false;
        done += int32_t(run);
    }
    return true;
}

QV_FMA_CODE bool DecodeBlocksFma(BitReader& bits, const PositionKeyHeader& header, uint8_t* out, int32_t count,
                                 int32_t stride) {
    return DecodeBlocks(bits, header, out, count, stride);
}

} // namespace

bool DecodeVertexPositionKey(void* elements, int32_t count, int32_t stride, BitBuffer& buffer) {
    BitReader bits(buffer);
    PositionKeyHeader header;
    header.mRangeBits = bits.ReadBits(4);
    for (uint32_t& width : header.mWidthBits)
        width = bits.ReadBits(3);
    header.mRunBits = bits.ReadBits(4);
    header.mRangeMin = bits.ReadFloat();
    header.mRangeMax = bits.ReadFloat();
    if (bits.HasOverrun())
        return false;
    if (count > 0 && header.mRunBits == 0)
        return false;
    auto* out = static_cast<uint8_t*>(elements);
    return HasHardwareFma() ? DecodeBlocksFma(bits, header, out, count, stride)
                            : DecodeBlocks(bits, header, out, count, stride);
}

#include "animation/VertexDeltaStream.h"

#include "animation/Dequantize.h"
#include "core/BitBuffer.h"

#include <cstring>

bool DecodeVertexPositionKey(void* elements, int32_t count, int32_t stride, BitBuffer& bits) {
    const uint32_t rangeBits = bits.ReadBits(4);
    uint32_t widthBits[3];
    for (uint32_t& width : widthBits)
        width = bits.ReadBits(3);
    const uint32_t runBits = bits.ReadBits(4);
    const float rangeMin = bits.ReadFloat();
    const float rangeMax = bits.ReadFloat();
    if (bits.HasOverrun())
        return false;
    if (count > 0 && runBits == 0)
        return false;

    auto* out = static_cast<uint8_t*>(elements);
    float p[3] = {0.0f, 0.0f, 0.0f};
    int32_t done = 0;
    while (done < count) {
        const float range = bits.ReadBit() ? DequantizeRange(bits.ReadBits(rangeBits), rangeBits, rangeMin, rangeMax)
                                           : bits.ReadFloat();
        uint32_t widths[3];
        for (int32_t c = 0; c < 3; ++c)
            widths[c] = bits.ReadBits(widthBits[c]);
        uint32_t run = bits.ReadBits(runBits);
        if (bits.HasOverrun())
            return false;
        if (run > uint32_t(count - done))
            run = uint32_t(count - done);
        for (uint32_t i = 0; i < run; ++i, ++done) {
            if (!bits.ReadBit()) {
                for (int32_t c = 0; c < 3; ++c)
                    p[c] += DequantizeSymmetric(bits.ReadBits(widths[c]), widths[c], range);
            }
            if (bits.HasOverrun())
                return false;
            memcpy(out + int64_t(done) * stride, p, sizeof(p));
        }
    }
    return true;
}

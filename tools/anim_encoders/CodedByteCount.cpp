/*
 * Puts a stream's coded length in front of its bytes, refusing lengths that 16 bits cannot hold.
 */
#include "CodedByteCount.h"

std::vector<uint8_t> CodedByteCount(uint32_t count) {
    if (count < 255)
        return {uint8_t(count)};
    // 255 is the marker, so a count of 255 needs this form too; 300 becomes 255, 44, 1.
    return {255, uint8_t(count & 0xFF), uint8_t((count >> 8) & 0xFF)};
}

bool AppendCodedStream(std::vector<uint8_t>& out, const std::vector<uint8_t>& stream) {
    if (stream.size() > 65535)
        return false;
    const std::vector<uint8_t> count = CodedByteCount(uint32_t(stream.size()));
    out.insert(out.end(), count.begin(), count.end());
    out.insert(out.end(), stream.begin(), stream.end());
    return true;
}

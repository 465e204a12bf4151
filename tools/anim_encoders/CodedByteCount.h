#pragma once
// The byte count before a compressed stream in an animation file: one byte below 255, else 255 and
// the count as a little-endian u16.
#include <cstdint>
#include <vector>

// Appends the count (at most 65535) then the stream's bytes. False, with nothing appended, for a
// longer stream.
bool AppendCodedStream(std::vector<uint8_t>& out, const std::vector<uint8_t>& stream);
// The bytes of the count alone.
std::vector<uint8_t> CodedByteCount(uint32_t count);

/*
 * Reads bit fields from bytes that are either borrowed or owned. ReadBits and ReadFieldsChecked
 * both take their fields from Peek, which cuts a field to the data and records an overrun but
 * leaves moving on to its caller. mbOwnsData decides whether Release frees the block and whether a
 * copy duplicates the bytes or shares the pointer.
 */
#include "core/BitBuffer.h"

#include "core/EngineHeap.h"

#include <bit>
#include <cstring>

namespace {

uint32_t BitsForBytes(uint64_t byteCount) {
    uint64_t bits = byteCount * 8;
    // For example, 0x20000000 bytes would be 2^32 bits, one more than 32 bits can hold, and become
    // 0xFFFFFFF8.
    return bits > BitBuffer::kMaxBitCount ? BitBuffer::kMaxBitCount : uint32_t(bits);
}

uint32_t BytesForBits(uint32_t bitCount) { return uint32_t((uint64_t(bitCount) + 7) / 8); }

} // namespace

BitBuffer::~BitBuffer() { Release(); }

BitBuffer::BitBuffer(const BitBuffer& other) { *this = other; }

BitBuffer& BitBuffer::operator=(const BitBuffer& other) {
    if (this == &other)
        return *this;
    Release();
    if (other.mbOwnsData) {
        if (Allocate(other.mBitCount))
            memcpy(const_cast<uint8_t*>(mpData), other.mpData, BytesForBits(other.mBitCount));
    } else {
        mpData = other.mpData;
        mBitCount = other.mBitCount;
    }
    // Copied last, because Release can zero the position and Allocate clears the overrun flag.
    mBitPosition = other.mBitPosition;
    mbOverrun = other.mbOverrun;
    return *this;
}

void BitBuffer::Release() {
    if (!mbOwnsData)
        return;
    EngineHeap::Free(const_cast<uint8_t*>(mpData));
    mpData = nullptr;
    mbOwnsData = false;
    mBitCount = 0;
    mBitPosition = 0;
}

void BitBuffer::SetBuffer(const void* data, uint32_t byteCount) {
    Release();
    mpData = static_cast<const uint8_t*>(data);
    mBitCount = data ? BitsForBytes(byteCount) : 0;
    mbOverrun = false;
}

bool BitBuffer::Allocate(uint32_t bitCount) {
    Release();
    mpData = nullptr;
    mBitCount = 0;
    mbOverrun = false;
    if (bitCount > kMaxBitCount)
        bitCount = kMaxBitCount;
    uint32_t bytes = BytesForBits(bitCount);
    uint8_t* block = static_cast<uint8_t*>(EngineHeap::Alloc(bytes ? bytes : 1));
    if (!block)
        return false;
    memset(block, 0, bytes);
    mpData = block;
    mbOwnsData = true;
    mBitCount = bitCount;
    return true;
}

bool BitBuffer::AllocateBytes(uint32_t byteCount) { return Allocate(BitsForBytes(byteCount)); }

uint32_t BitBuffer::Peek(uint64_t position, uint32_t width) {
    if (width == 0)
        return 0;
    if (position + width > mBitCount)
        mbOverrun = true;
    if (position >= mBitCount)
        return 0;
    uint32_t present = uint32_t(mBitCount - position);
    // The overrun test above used the full width; only the returned value is cut to 32 bits.
    if (width > 32)
        width = 32;
    if (present > width)
        present = width;

    // At most 5 bytes hold the field: 7 bits of offset plus 32 bits.
    uint64_t first = position >> 3;
    uint32_t shift = uint32_t(position & 7);
    uint64_t gathered = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // A shift of at most 7 leaves 57 bits of the load, enough for any field.
        if (first + 8 <= BytesForBits(mBitCount)) {
            memcpy(&gathered, mpData + first, 8);
            return uint32_t((gathered >> shift) & ((uint64_t(1) << present) - 1));
        }
    }
    // Near the end, only bytes holding present bits are touched: shift 6 with 5 bits present gives
    // (6 + 5 + 7) / 8 = 2.
    uint32_t byteCount = (shift + present + 7) / 8;
    for (uint32_t i = 0; i < byteCount; ++i)
        gathered |= uint64_t(mpData[first + i]) << (8 * i);
    gathered >>= shift;
    return uint32_t(gathered & ((uint64_t(1) << present) - 1));
}

uint32_t BitBuffer::ReadBits(uint32_t width) {
    uint32_t value = Peek(mBitPosition, width);
    uint64_t next = uint64_t(mBitPosition) + width;
    // Stops at the top instead of wrapping, which would bring later reads back to the start of the
    // data.
    mBitPosition = next > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(next);
    return value;
}

float BitBuffer::ReadFloat() { return std::bit_cast<float>(ReadUInt32()); }

uint32_t BitBuffer::ReadFieldsChecked(uint32_t position, uint32_t* out, const uint8_t* widths, int32_t count) {
    uint64_t at = position;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = Peek(at, widths[i]);
        at += widths[i];
    }
    return at > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(at);
}

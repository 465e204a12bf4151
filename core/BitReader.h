#pragma once
// An inline cursor over a BitBuffer for decoders that read many small fields. It gives the same
// fields and keeps the same rule as the buffer (bits at or past the end read as 0 and mark the
// overrun): while a whole 8-byte load starting at the field's byte lies inside the data it reads
// with that one load; otherwise it hands the read to the buffer, which sets the overrun flag. No
// byte outside the data is ever read. The position goes back to the buffer on destruction, so the
// buffer must not be read directly while a reader over it lives.
#include "core/BitBuffer.h"

#include <bit>
#include <cstdint>
#include <cstring>

class BitReader {
public:
    explicit BitReader(BitBuffer& buffer)
        : mBuffer(buffer), mpData(buffer.GetData()), mPosition(buffer.GetBitPosition()) {
        const uint64_t bitCount = buffer.GetBitCount();
        const uint64_t bytes = (bitCount + 7) / 8;
        if (std::endian::native == std::endian::little && mpData && bytes >= 8) {
            // A field ending at bit `end` loads from byte (end - 1) / 8 at the latest.
            const uint64_t loadEnd = (bytes - 8) * 8 + 7;
            mUncheckedEnd = int64_t(bitCount < loadEnd ? bitCount : loadEnd);
        }
    }
    ~BitReader() { mBuffer.SetBitPosition(mPosition); }
    BitReader(const BitReader&) = delete;
    BitReader& operator=(const BitReader&) = delete;

    // Whether the next `bitCount` bits lie inside the data and the span of whole 8-byte loads, so
    // that fields of up to 32 bits among them may be taken by ReadUnchecked or the words of PeekWord.
    bool CanReadUnchecked(uint64_t bitCount) const { return int64_t(mPosition + bitCount) <= mUncheckedEnd; }
    // At least 57 bits from the position, least significant first; only when CanReadUnchecked
    // answered true for the bits the caller then takes.
    uint64_t PeekWord() const { return PeekWordAt(mpData, mPosition); }
    void Skip(uint32_t bitCount) { mPosition += bitCount; }
    // For hot loops that keep the position in a local: the data and PeekWord at a position.
    const uint8_t* GetData() const { return mpData; }
    static uint64_t PeekWordAt(const uint8_t* data, uint32_t position) {
        uint64_t word;
        memcpy(&word, data + (position >> 3), 8);
        return word >> (position & 7);
    }
    // A field of at most 32 bits inside a span CanReadUnchecked allowed.
    uint32_t ReadUnchecked(uint32_t width) {
        const uint32_t value = uint32_t(PeekWord() & ((uint64_t(1) << width) - 1));
        mPosition += width;
        return value;
    }

    uint32_t ReadBits(uint32_t width) {
        if (width <= 32 && CanReadUnchecked(width))
            return ReadUnchecked(width);
        mBuffer.SetBitPosition(mPosition);
        const uint32_t value = mBuffer.ReadBits(width);
        mPosition = mBuffer.GetBitPosition();
        return value;
    }
    uint32_t ReadBit() { return ReadBits(1); }
    float ReadFloat() { return std::bit_cast<float>(ReadBits(32)); }
    bool HasOverrun() const { return mBuffer.HasOverrun(); }
    uint32_t GetBitPosition() const { return mPosition; }

private:
    BitBuffer& mBuffer;
    const uint8_t* mpData;
    uint32_t mPosition;
    int64_t mUncheckedEnd = -1; // the last bit (exclusive) the unchecked reads may reach
};

#pragma once
#include <cstdint>

// Reads fields of 0 to 32 bits from a bit stream. Bit k of the stream is bit (k mod 8) of byte
// k / 8 (so bit k mod 32 of little-endian 32-bit word k / 32), fields least significant bit first.
//
// Reading never touches a byte past the data, whatever its alignment: bits at or beyond the bit
// count read as 0 and set the overrun flag, which stays set until new data is laid or it is
// cleared. Positions are not checked when set; reads check them.
class BitBuffer {
public:
    BitBuffer() = default;
    ~BitBuffer();
    // A copy of a buffer that owns its data owns a copy of the bytes; otherwise it shares them.
    BitBuffer(const BitBuffer& other);
    BitBuffer& operator=(const BitBuffer& other);

    // Bit counts stop at kMaxBitCount; bytes beyond it are never read.
    static constexpr uint32_t kMaxBitCount = 0xFFFFFFF8u;

    // Reads the caller's bytes from now on (not owned; they must outlive the reads). Owned data is
    // released first, which also resets the position; otherwise the position is kept.
    void SetBuffer(const void* data, uint32_t byteCount);
    // Owns a new zeroed block of (bitCount + 7) / 8 bytes; the position resets as with SetBuffer.
    // False when the block cannot be had (the buffer is then empty).
    bool Allocate(uint32_t bitCount);
    bool AllocateBytes(uint32_t byteCount);

    void SetBitPosition(uint32_t position) { mBitPosition = position; }
    uint32_t GetBitPosition() const { return mBitPosition; }
    uint32_t GetBitCount() const { return mBitCount; }
    uint32_t GetBitsLeft() const { return mBitPosition < mBitCount ? mBitCount - mBitPosition : 0; }
    // The data, for writers that fill an allocated block.
    uint8_t* GetOwnedData() { return mbOwnsData ? const_cast<uint8_t*>(mpData) : nullptr; }
    const uint8_t* GetData() const { return mpData; }

    // Fields at the buffer's position; the position advances by the width (by 32 for the words).
    uint32_t ReadBits(uint32_t width);
    uint32_t ReadBit() { return ReadBits(1); }
    uint32_t ReadUInt32() { return ReadBits(32); }
    // The 32 bits at the position taken as an IEEE single.
    float ReadFloat();

    // Reads count consecutive fields from the given position, field i of widths[i] bits (0 gives 0;
    // above 32 gives the first 32 bits and still takes all of them), into out[i]. Answers the
    // position after the last field (at most 0xFFFFFFFF). The buffer's own position is untouched.
    uint32_t ReadFields(uint32_t position, uint32_t* out, const uint8_t* widths, int32_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Fields wholly inside the bits, each held by an 8-byte load inside the bytes, are read as
        // Peek reads them, without its checks: none can overrun or be cut.
        uint64_t end = position;
        for (int32_t i = 0; i < count; ++i)
            end += widths[i];
        if (end <= mBitCount && (end >> 3) + 8 <= (uint64_t(mBitCount) + 7) / 8) {
            uint64_t at = position;
            for (int32_t i = 0; i < count; ++i) {
                const uint32_t width = widths[i] > 32 ? 32 : widths[i];
                uint64_t word;
                __builtin_memcpy(&word, mpData + (at >> 3), 8);
                out[i] = uint32_t((word >> (at & 7)) & ((uint64_t(1) << width) - 1));
                at += widths[i];
            }
            return uint32_t(at);
        }
#endif
        return ReadFieldsChecked(position, out, widths, count);
    }

    bool HasOverrun() const { return mbOverrun; }
    void SetOverrun() { mbOverrun = true; }
    void ClearOverrun() { mbOverrun = false; }

private:
    void Release();
    // The field at the position; bits past the end are 0 and mark the overrun.
    uint32_t Peek(uint64_t position, uint32_t width);
    // ReadFields field by field through Peek.
    uint32_t ReadFieldsChecked(uint32_t position, uint32_t* out, const uint8_t* widths, int32_t count);

    const uint8_t* mpData = nullptr;
    uint32_t mBitCount = 0;
    uint32_t mBitPosition = 0;
    bool mbOwnsData = false;
    bool mbOverrun = false;
};

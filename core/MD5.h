#pragma once
#include <cstddef>
#include <cstdint>

// The MD5 message digest (RFC 1321), fed in pieces of any length and alignment.
class MD5 {
public:
    uint32_t mState[4];
    uint32_t mCount[2]; // bytes compressed so far: low, high
    uint32_t mBuffered; // bytes waiting in mBuffer
    uint8_t mBuffer[128];

    void Init();
    void Update(const void* bytes, size_t length);
    // Compresses length / 64 whole blocks straight from bytes and counts them; a tail is ignored.
    void Transform(const void* blocks, size_t length);
    // Pads, compresses and writes the 16-byte digest. Call Init before reusing the state.
    void Final(uint8_t digest[16]);

    // Lower-case hex, two digits per byte while both fit, then a NUL if room remains: 33 bytes get
    // 32 digits and a NUL, 32 bytes get 32 digits and no NUL; below 2 bytes nothing is written.
    static void ToHex(const uint8_t digest[16], char* buffer, size_t size);
};

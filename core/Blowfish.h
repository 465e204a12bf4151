#pragma once
#include <cstddef>
#include <cstdint>

// The engine's block cipher: published Blowfish (16 rounds) in ECB mode, each 8-byte block read as two
// little-endian 32-bit halves. Users embed one, call Initialize right before use and serialise their
// own calls; it owns no memory and takes no lock.
class Blowfish {
public:
    Blowfish() {}
    ~Blowfish() {}

    // Loads the initial tables and applies the engine's key (CipherSettings.h).
    void Initialize();
    // The published key schedule over a NUL-terminated key; an empty key leaves the tables as they are.
    void SetKey(const char* key);

    // In place, block by block. A length that is not a multiple of 8 leaves the buffer unchanged;
    // callers pass length - length % 8 and keep the tail plain.
    void Encrypt(void* buffer, size_t length) const;
    void Decrypt(void* buffer, size_t length) const;
    void EncryptBlock(uint32_t& left, uint32_t& right) const;
    void DecryptBlock(uint32_t& left, uint32_t& right) const;

    const uint32_t* PArray() const { return mP; }
    const uint32_t* SBox(int index) const { return mS[index]; }

private:
    uint32_t mP[18];
    uint32_t mS[4][256];
};

/*
 * Encrypts and decrypts 8-byte blocks in place. Initialize copies the starting tables into mP and
 * mS, then SetKey mixes the key in by running the cipher over its own partly replaced tables. The
 * block and buffer calls only read those tables, so Initialize must come first. Encrypt and
 * Decrypt take 16 bytes at a time as two independent blocks and finish a leftover block alone.
 */
#include "core/Blowfish.h"
#include "core/Blowfish_local.h"
#include "core/ByteOrder.h"
#include "core/CipherSettings.h"

#include <cstring>

#define QV_BF_F(x) (((s[0][(x) >> 24] + s[1][((x) >> 16) & 0xFF]) ^ s[2][((x) >> 8) & 0xFF]) + s[3][(x)&0xFF])
// Xors the subkey into b along with F(a), so b is already keyed when it becomes the input of the
// next round; this is why the first subkey is applied before round 1.
#define QV_BF_ROUND(a, b, i) b ^= QV_BF_F(a) ^ p[i]

void Blowfish::Initialize() {
    std::memcpy(mP, kBlowfishInitialP, sizeof(mP));
    std::memcpy(mS, kBlowfishInitialS, sizeof(mS));
    SetKey(kCipherKey);
}

// Works on the tables as they stand: a second call without fresh tables mixes the new key into the
// old schedule.
void Blowfish::SetKey(const char* key) {
    size_t n = std::strlen(key);
    if (n == 0)
        return;
    const uint8_t* k = reinterpret_cast<const uint8_t*>(key);
    for (size_t i = 0; i < 18; ++i) {
        uint32_t w = 0;
        // Key bytes repeat as needed, first byte highest: with a 3-byte key, the second word takes
        // bytes 1, 2, 0, 1.
        for (size_t j = 0; j < 4; ++j)
            w = (w << 8) | k[(4 * i + j) % n];
        mP[i] ^= w;
    }
    // l and r carry over from step to step, and each encryption sees the entries already replaced,
    // so the order is fixed: 9 runs fill mP, then 512 fill mS.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptBlock(l, r);
        mP[i] = l;
        mP[i + 1] = r;
    }
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 256; i += 2) {
            EncryptBlock(l, r);
            mS[j][i] = l;
            mS[j][i + 1] = r;
        }
}

// The Feistel network with the half swaps folded into alternating rounds.
inline void BlowfishEncipher(const uint32_t* p, const uint32_t (*s)[256], uint32_t& left, uint32_t& right) {
    uint32_t l = left ^ p[0], r = right;
    QV_BF_ROUND(l, r, 1);
    QV_BF_ROUND(r, l, 2);
    QV_BF_ROUND(l, r, 3);
    QV_BF_ROUND(r, l, 4);
    QV_BF_ROUND(l, r, 5);
    QV_BF_ROUND(r, l, 6);
    QV_BF_ROUND(l, r, 7);
    QV_BF_ROUND(r, l, 8);
    QV_BF_ROUND(l, r, 9);
    QV_BF_ROUND(r, l, 10);
    QV_BF_ROUND(l, r, 11);
    QV_BF_ROUND(r, l, 12);
    QV_BF_ROUND(l, r, 13);
    QV_BF_ROUND(r, l, 14);
    QV_BF_ROUND(l, r, 15);
    QV_BF_ROUND(r, l, 16);
    // The halves leave crossed, which lets decryption run the same network with the subkeys
    // reversed.
    left = r ^ p[17];
    right = l;
}

inline void BlowfishDecipher(const uint32_t* p, const uint32_t (*s)[256], uint32_t& left, uint32_t& right) {
    uint32_t l = left ^ p[17], r = right;
    QV_BF_ROUND(l, r, 16);
    QV_BF_ROUND(r, l, 15);
    QV_BF_ROUND(l, r, 14);
    QV_BF_ROUND(r, l, 13);
    QV_BF_ROUND(l, r, 12);
    QV_BF_ROUND(r, l, 11);
    QV_BF_ROUND(l, r, 10);
    QV_BF_ROUND(r, l, 9);
    QV_BF_ROUND(l, r, 8);
    QV_BF_ROUND(r, l, 7);
    QV_BF_ROUND(l, r, 6);
    QV_BF_ROUND(r, l, 5);
    QV_BF_ROUND(l, r, 4);
    QV_BF_ROUND(r, l, 3);
    QV_BF_ROUND(l, r, 2);
    QV_BF_ROUND(r, l, 1);
    left = r ^ p[0];
    right = l;
}

void Blowfish::EncryptBlock(uint32_t& left, uint32_t& right) const { BlowfishEncipher(mP, mS, left, right); }

void Blowfish::DecryptBlock(uint32_t& left, uint32_t& right) const { BlowfishDecipher(mP, mS, left, right); }

namespace {

// Two units side by side: ECB units are independent, and each round waits on its table loads, so a
// second chain of rounds fills the wait. The same network as BlowfishEncipher / BlowfishDecipher.
template <bool kEncipher>
inline void BlowfishPair(const uint32_t* p, const uint32_t (*s)[256], uint8_t* b) {
    const int first = kEncipher ? 0 : 17;
    const int step = kEncipher ? 1 : -1;
    uint32_t l0 = LoadLE32(b) ^ p[first], r0 = LoadLE32(b + 4);
    uint32_t l1 = LoadLE32(b + 8) ^ p[first], r1 = LoadLE32(b + 12);
    // i takes 1, 3, up to 15 when enciphering and 16, 14, down to 2 when deciphering; n counts the
    // sixteen rounds either way.
    for (int i = first + step, n = 0; n < 16; n += 2, i += 2 * step) {
        QV_BF_ROUND(l0, r0, i);
        QV_BF_ROUND(l1, r1, i);
        QV_BF_ROUND(r0, l0, i + step);
        QV_BF_ROUND(r1, l1, i + step);
    }
    const uint32_t last = p[kEncipher ? 17 : 0];
    StoreLE32(b, r0 ^ last);
    StoreLE32(b + 4, l0);
    StoreLE32(b + 8, r1 ^ last);
    StoreLE32(b + 12, l1);
}

} // namespace

void Blowfish::Encrypt(void* buffer, size_t length) const {
    if (length % 8)
        return;
    uint8_t* b = static_cast<uint8_t*>(buffer);
    uint8_t* end = b + length;
    for (; end - b >= 16; b += 16)
        BlowfishPair<true>(mP, mS, b);
    // The length is a multiple of 8, so 0 or 8 bytes remain: 40 bytes make two pairs and one
    // single block.
    if (b != end) {
        uint32_t l = LoadLE32(b), r = LoadLE32(b + 4);
        BlowfishEncipher(mP, mS, l, r);
        StoreLE32(b, l);
        StoreLE32(b + 4, r);
    }
}

void Blowfish::Decrypt(void* buffer, size_t length) const {
    if (length % 8)
        return;
    uint8_t* b = static_cast<uint8_t*>(buffer);
    uint8_t* end = b + length;
    for (; end - b >= 16; b += 16)
        BlowfishPair<false>(mP, mS, b);
    if (b != end) {
        uint32_t l = LoadLE32(b), r = LoadLE32(b + 4);
        BlowfishDecipher(mP, mS, l, r);
        StoreLE32(b, l);
        StoreLE32(b + 4, r);
    }
}

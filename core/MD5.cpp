/*
 * Computes MD5 digests over data that arrives in pieces of varying length. Init sets the starting
 * state, Update feeds whole 64-byte blocks to the compression and keeps the tail in the buffer,
 * and Final pads that tail and writes the digest. The byte count covers compressed blocks only, so
 * the buffered tail is added to it at the end.
 */
#include "core/MD5.h"
#include "core/ByteOrder.h"

#include <cstring>

namespace {

// The count must stay within 1 to 31, since a shift by 32 is undefined; the steps use 4 to 23.
// Rotl(0x80000001, 4) gives 0x00000018.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// A bitwise choice without a NOT: where x has a 1 the result takes y's bit, elsewhere z's. G below
// makes the same choice with z as the selector between x and y.
#define QV_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define QV_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define QV_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define QV_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Writes only its first register. Each following call shifts the register names by one place, so
// the value just written is the next step's b; the steps therefore cannot be reordered.
#define QV_MD5_STEP(f, a, b, c, d, k, s, t) a = b + Rotl(a + f(b, c, d) + x[k] + (t), s)

// Folds whole blocks into the state and leaves the byte count and the buffer alone, which lets
// Final use it for padding.
void Compress(uint32_t state[4], const uint8_t* p, size_t blocks) {
    for (; blocks; --blocks, p += 64) {
        uint32_t x[16];
        // Words are little-endian on every platform: bytes 01 02 03 04 load as 0x04030201.
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLE32(p + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

        // The first round reads the words in order; the later rounds visit all 16 again in other
        // orders.
        QV_MD5_STEP(QV_MD5_F, a, b, c, d, 0, 7, 0xd76aa478);
        QV_MD5_STEP(QV_MD5_F, d, a, b, c, 1, 12, 0xe8c7b756);
        QV_MD5_STEP(QV_MD5_F, c, d, a, b, 2, 17, 0x242070db);
        QV_MD5_STEP(QV_MD5_F, b, c, d, a, 3, 22, 0xc1bdceee);
        QV_MD5_STEP(QV_MD5_F, a, b, c, d, 4, 7, 0xf57c0faf);
        QV_MD5_STEP(QV_MD5_F, d, a, b, c, 5, 12, 0x4787c62a);
        QV_MD5_STEP(QV_MD5_F, c, d, a, b, 6, 17, 0xa8304613);
        QV_MD5_STEP(QV_MD5_F, b, c, d, a, 7, 22, 0xfd469501);
        QV_MD5_STEP(QV_MD5_F, a, b, c, d, 8, 7, 0x698098d8);
        QV_MD5_STEP(QV_MD5_F, d, a, b, c, 9, 12, 0x8b44f7af);
        QV_MD5_STEP(QV_MD5_F, c, d, a, b, 10, 17, 0xffff5bb1);
        QV_MD5_STEP(QV_MD5_F, b, c, d, a, 11, 22, 0x895cd7be);
        QV_MD5_STEP(QV_MD5_F, a, b, c, d, 12, 7, 0x6b901122);
        QV_MD5_STEP(QV_MD5_F, d, a, b, c, 13, 12, 0xfd987193);
        QV_MD5_STEP(QV_MD5_F, c, d, a, b, 14, 17, 0xa679438e);
        QV_MD5_STEP(QV_MD5_F, b, c, d, a, 15, 22, 0x49b40821);

        // The word index moves by 5 modulo 16 from 1: 1, 6, 11, 0.
        QV_MD5_STEP(QV_MD5_G, a, b, c, d, 1, 5, 0xf61e2562);
        QV_MD5_STEP(QV_MD5_G, d, a, b, c, 6, 9, 0xc040b340);
        QV_MD5_STEP(QV_MD5_G, c, d, a, b, 11, 14, 0x265e5a51);
        QV_MD5_STEP(QV_MD5_G, b, c, d, a, 0, 20, 0xe9b6c7aa);
        QV_MD5_STEP(QV_MD5_G, a, b, c, d, 5, 5, 0xd62f105d);
        QV_MD5_STEP(QV_MD5_G, d, a, b, c, 10, 9, 0x02441453);
        QV_MD5_STEP(QV_MD5_G, c, d, a, b, 15, 14, 0xd8a1e681);
        QV_MD5_STEP(QV_MD5_G, b, c, d, a, 4, 20, 0xe7d3fbc8);
        QV_MD5_STEP(QV_MD5_G, a, b, c, d, 9, 5, 0x21e1cde6);
        QV_MD5_STEP(QV_MD5_G, d, a, b, c, 14, 9, 0xc33707d6);
        QV_MD5_STEP(QV_MD5_G, c, d, a, b, 3, 14, 0xf4d50d87);
        QV_MD5_STEP(QV_MD5_G, b, c, d, a, 8, 20, 0x455a14ed);
        QV_MD5_STEP(QV_MD5_G, a, b, c, d, 13, 5, 0xa9e3e905);
        QV_MD5_STEP(QV_MD5_G, d, a, b, c, 2, 9, 0xfcefa3f8);
        QV_MD5_STEP(QV_MD5_G, c, d, a, b, 7, 14, 0x676f02d9);
        QV_MD5_STEP(QV_MD5_G, b, c, d, a, 12, 20, 0x8d2a4c8a);

        // Here the index moves by 3 from 5: 5, 8, 11, 14, 1.
        QV_MD5_STEP(QV_MD5_H, a, b, c, d, 5, 4, 0xfffa3942);
        QV_MD5_STEP(QV_MD5_H, d, a, b, c, 8, 11, 0x8771f681);
        QV_MD5_STEP(QV_MD5_H, c, d, a, b, 11, 16, 0x6d9d6122);
        QV_MD5_STEP(QV_MD5_H, b, c, d, a, 14, 23, 0xfde5380c);
        QV_MD5_STEP(QV_MD5_H, a, b, c, d, 1, 4, 0xa4beea44);
        QV_MD5_STEP(QV_MD5_H, d, a, b, c, 4, 11, 0x4bdecfa9);
        QV_MD5_STEP(QV_MD5_H, c, d, a, b, 7, 16, 0xf6bb4b60);
        QV_MD5_STEP(QV_MD5_H, b, c, d, a, 10, 23, 0xbebfbc70);
        QV_MD5_STEP(QV_MD5_H, a, b, c, d, 13, 4, 0x289b7ec6);
        QV_MD5_STEP(QV_MD5_H, d, a, b, c, 0, 11, 0xeaa127fa);
        QV_MD5_STEP(QV_MD5_H, c, d, a, b, 3, 16, 0xd4ef3085);
        QV_MD5_STEP(QV_MD5_H, b, c, d, a, 6, 23, 0x04881d05);
        QV_MD5_STEP(QV_MD5_H, a, b, c, d, 9, 4, 0xd9d4d039);
        QV_MD5_STEP(QV_MD5_H, d, a, b, c, 12, 11, 0xe6db99e5);
        QV_MD5_STEP(QV_MD5_H, c, d, a, b, 15, 16, 0x1fa27cf8);
        QV_MD5_STEP(QV_MD5_H, b, c, d, a, 2, 23, 0xc4ac5665);

        // Here it moves by 7 from 0: 0, 7, 14, 5.
        QV_MD5_STEP(QV_MD5_I, a, b, c, d, 0, 6, 0xf4292244);
        QV_MD5_STEP(QV_MD5_I, d, a, b, c, 7, 10, 0x432aff97);
        QV_MD5_STEP(QV_MD5_I, c, d, a, b, 14, 15, 0xab9423a7);
        QV_MD5_STEP(QV_MD5_I, b, c, d, a, 5, 21, 0xfc93a039);
        QV_MD5_STEP(QV_MD5_I, a, b, c, d, 12, 6, 0x655b59c3);
        QV_MD5_STEP(QV_MD5_I, d, a, b, c, 3, 10, 0x8f0ccc92);
        QV_MD5_STEP(QV_MD5_I, c, d, a, b, 10, 15, 0xffeff47d);
        QV_MD5_STEP(QV_MD5_I, b, c, d, a, 1, 21, 0x85845dd1);
        QV_MD5_STEP(QV_MD5_I, a, b, c, d, 8, 6, 0x6fa87e4f);
        QV_MD5_STEP(QV_MD5_I, d, a, b, c, 15, 10, 0xfe2ce6e0);
        QV_MD5_STEP(QV_MD5_I, c, d, a, b, 6, 15, 0xa3014314);
        QV_MD5_STEP(QV_MD5_I, b, c, d, a, 13, 21, 0x4e0811a1);
        QV_MD5_STEP(QV_MD5_I, a, b, c, d, 4, 6, 0xf7537e82);
        QV_MD5_STEP(QV_MD5_I, d, a, b, c, 11, 10, 0xbd3af235);
        QV_MD5_STEP(QV_MD5_I, c, d, a, b, 2, 15, 0x2ad7d2bb);
        QV_MD5_STEP(QV_MD5_I, b, c, d, a, 9, 21, 0xeb86d391);

        // Adds the block's result to the state it started from, so each block depends on all
        // earlier ones.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
}

} // namespace

// Needed again before an object is reused, because Final leaves the padded result in the state and
// does not clear the counters.
void MD5::Init() {
    mState[0] = 0x67452301;
    mState[1] = 0xefcdab89;
    mState[2] = 0x98badcfe;
    mState[3] = 0x10325476;
    mCount[0] = mCount[1] = 0;
    mBuffered = 0;
}

// Takes whole blocks only and ignores a remainder: a length of 130 hashes and counts 128 bytes.
// The two count halves are joined for the addition so that a carry from the low one reaches the
// high one.
void MD5::Transform(const void* blocks, size_t length) {
    size_t n = length / 64;
    Compress(mState, static_cast<const uint8_t*>(blocks), n);
    uint64_t count = (uint64_t(mCount[1]) << 32 | mCount[0]) + uint64_t(n) * 64;
    mCount[0] = uint32_t(count);
    mCount[1] = uint32_t(count >> 32);
}

void MD5::Update(const void* bytes, size_t length) {
    if (length == 0)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (mBuffered) {
        // Tops up the waiting block first to keep the bytes in order. With 60 buffered and 10
        // arriving, 4 complete the block and 6 go on to the code below.
        size_t take = 64 - mBuffered;
        if (take > length)
            take = length;
        std::memcpy(mBuffer + mBuffered, p, take);
        mBuffered += uint32_t(take);
        p += take;
        length -= take;
        if (mBuffered < 64)
            return;
        Transform(mBuffer, 64);
        mBuffered = 0;
    }
    // Rounds down to a multiple of 64, so 200 bytes give 192 hashed straight from the caller's
    // memory and 8 kept.
    size_t whole = length & ~size_t(63);
    if (whole)
        Transform(p, whole);
    // Leaves fewer than 64 bytes buffered between calls, which the top-up above and the padding in
    // Final rely on.
    std::memcpy(mBuffer, p + whole, length - whole);
    mBuffered = uint32_t(length - whole);
}

void MD5::Final(uint8_t digest[16]) {
    // The message length in bits, taken before padding so that the padding is not counted.
    uint64_t bits = ((uint64_t(mCount[1]) << 32 | mCount[0]) + mBuffered) * 8;
    // The 8 length bytes must end a block after at least one 0x80 byte. With 10 buffered the zeros
    // run to 56 and one block is hashed; with 60 they run to 120 and two are, so the buffer must
    // hold 128 bytes.
    uint32_t padded = mBuffered < 56 ? 56 : 120;
    mBuffer[mBuffered] = 0x80;
    std::memset(mBuffer + mBuffered + 1, 0, padded - mBuffered - 1);
    StoreLE32(mBuffer + padded, uint32_t(bits));
    StoreLE32(mBuffer + padded + 4, uint32_t(bits >> 32));
    Compress(mState, mBuffer, (padded + 8) / 64);
    for (int i = 0; i < 4; ++i)
        StoreLE32(digest + 4 * i, mState[i]);
}

// Writes two lowercase digits per byte, high half first. A buffer of 33 bytes takes the whole
// digest and its terminator; a shorter one gets only whole pairs.
void MD5::ToHex(const uint8_t digest[16], char* buffer, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    if (size < 2)
        return;
    size_t at = 0;
    for (int i = 0; i < 16 && at + 2 <= size; ++i) {
        buffer[at++] = kDigits[digest[i] >> 4];
        buffer[at++] = kDigits[digest[i] & 0xF];
    }
    if (at < size)
        buffer[at] = 0;
}

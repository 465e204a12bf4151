/*
 * Checks the Blowfish class in two ways: its start tables against digits of pi computed here from
 * scratch, and its cipher and key schedule against OpenSSL. The pi part works on big fixed-point
 * numbers, where long division feeds a signed add and the arctangent series runs until its term is
 * zero. For the cipher tests the tables are copied into an OpenSSL key, so block processing is
 * compared apart from the key schedule. Each test calls Initialize before it encrypts or sets a
 * key.
 */
#include "core/Blowfish.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Fixed point in base 2^32, most significant word first; word 0 is the integer part.
using BigFixed = std::vector<uint32_t>;

// Schoolbook long division, one 32-bit digit at a time from the top. The remainder is below d, so
// each quotient fits in 32 bits. Words before `from` must be zero, since their remainder is not
// carried in. Dividing {1, 0} by 2 leaves word 0 as 0 with remainder 1, then 2^32 / 2 gives
// 0x80000000.
void DivideInPlace(BigFixed& v, size_t from, uint32_t d) {
    uint64_t rem = 0;
    for (size_t i = from; i < v.size(); ++i) {
        uint64_t cur = (rem << 32) | v[i];
        v[i] = uint32_t(cur / d);
        rem = cur % d;
    }
}

// Adds sign * term / divisor to total. The division runs on a copy because the caller still needs
// the undivided term for its next power.
void AddScaled(BigFixed& total, const BigFixed& term, size_t from, uint32_t divisor, int sign, BigFixed& scratch) {
    scratch.assign(term.begin(), term.end());
    DivideInPlace(scratch, from, divisor);
    int64_t carry = 0;
    // Runs from the lowest word to word 0 even though term is zero before `from`, because a carry
    // or borrow can travel further up.
    for (size_t i = total.size(); i-- > 0;) {
        int64_t s = int64_t(total[i]) + sign * int64_t(i >= from ? scratch[i] : 0) + carry;
        total[i] = uint32_t(s);
        // The shift keeps the sign, so a borrow moves up as -1: 0 - 1 stores 0xFFFFFFFF and
        // carries -1.
        carry = s >> 32;
    }
}

// total += factor * atan(1/x), by its alternating series.
void AddArctan(BigFixed& total, uint32_t factor, uint32_t x) {
    BigFixed term(total.size(), 0), scratch;
    term[0] = factor;
    DivideInPlace(term, 0, x);
    size_t from = 0;
    for (uint32_t k = 0;; ++k) {
        // Leading zero words grow in number as the term shrinks; skipping them saves work. When no
        // word is left, later terms are zero too at this precision and the series ends.
        while (from < term.size() && term[from] == 0)
            ++from;
        if (from == term.size())
            break;
        AddScaled(total, term, from, 2 * k + 1, k % 2 ? -1 : 1, scratch);
        // Takes the term from factor / x^(2k+1) to the next odd power. x * x must fit in 32 bits;
        // 239 * 239 is 57121.
        DivideInPlace(term, from, x * x);
    }
}

// The first `words` 32-bit words of pi's hexadecimal fraction (Machin: 16 atan(1/5) - 4 atan(1/239)).
std::vector<uint32_t> PiFractionWords(size_t words) {
    // One extra word holds the integer part and two more sit below the wanted digits, where the
    // truncation errors of the many divisions stay.
    BigFixed pi(words + 3, 0);
    AddArctan(pi, 16, 5);
    // The factor is unsigned, so the second arctangent is summed as a positive number and then
    // subtracted with sign -1 and divisor 1.
    BigFixed negative(words + 3, 0);
    AddArctan(negative, 4, 239);
    BigFixed scratch;
    AddScaled(pi, negative, 0, 1, -1, scratch);
    EXPECT_EQ(pi[0], 3u);
    return std::vector<uint32_t>(pi.begin() + 1, pi.begin() + 1 + words);
}

TEST(BlowfishTest, TablesArePiHexDigits) {
    Blowfish bf;
    bf.Initialize();
    std::vector<uint32_t> pi = PiFractionWords(18 + 4 * 256);
    EXPECT_EQ(pi[0], 0x243F6A88u);
    for (int i = 0; i < 18; ++i)
        ASSERT_EQ(bf.PArray()[i], pi[i]) << "P " << i;
    // The boxes follow the 18 P words without a gap, so box j starts at word 18 + 256 * j; box 1
    // starts at word 274.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(bf.SBox(j)[i], pi[18 + 256 * j + i]) << "S " << j << ' ' << i;
}

bool SameTables(const Blowfish& a, const Blowfish& b) {
    if (std::memcmp(a.PArray(), b.PArray(), 18 * 4))
        return false;
    for (int j = 0; j < 4; ++j)
        if (std::memcmp(a.SBox(j), b.SBox(j), 256 * 4))
            return false;
    return true;
}

TEST(BlowfishTest, InitializeIsIdempotentAndEmptyKeyChangesNothing) {
    Blowfish once, twice;
    once.Initialize();
    twice.Initialize();
    twice.Initialize();
    EXPECT_TRUE(SameTables(once, twice));
    twice.SetKey("");
    EXPECT_TRUE(SameTables(once, twice));
    // A real key must make the comparison fail, which shows that SameTables can tell tables apart.
    twice.SetKey("k");
    EXPECT_FALSE(SameTables(once, twice));
}

// Puts our tables straight into OpenSSL's key structure, bypassing BF_set_key. Its S is one flat
// array, so box j goes to offset 256 * j.
void FillKey(const Blowfish& bf, BF_KEY& key) {
    std::memcpy(key.P, bf.PArray(), sizeof(key.P));
    for (int j = 0; j < 4; ++j)
        std::memcpy(key.S + 256 * j, bf.SBox(j), 256 * 4);
}

// OpenSSL reads halves big-endian; ours are little-endian, so each half is byte-swapped around its call.
std::vector<uint8_t> OpenSslEcb(const BF_KEY& key, std::vector<uint8_t> data, int mode) {
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
        uint8_t block[8];
        // k & ~3 picks the half and 3 - (k & 3) reverses the bytes inside it: k = 0 reads byte 3,
        // k = 5 reads byte 6. The mapping is its own inverse, so the same index puts the result
        // back.
        for (int k = 0; k < 8; ++k)
            block[k] = data[i + (k & ~3) + 3 - (k & 3)];
        BF_ecb_encrypt(block, block, &key, mode);
        for (int k = 0; k < 8; ++k)
            data[i + (k & ~3) + 3 - (k & 3)] = block[k];
    }
    return data;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = uint8_t(rng());
    return v;
}

TEST(BlowfishTest, BlocksMatchOpenSslOnOurTables) {
    Blowfish bf;
    bf.Initialize();
    BF_KEY key;
    FillKey(bf, key);
    std::mt19937 rng(11);
    // Units go through in pairs with a single one after an odd count: both paths, alone and mixed.
    for (size_t units : {size_t(1), size_t(2), size_t(3), size_t(257)}) {
        std::vector<uint8_t> plain = RandomBytes(rng, 8 * units);
        std::vector<uint8_t> ours = plain;
        bf.Encrypt(ours.data(), ours.size());
        EXPECT_EQ(ours, OpenSslEcb(key, plain, BF_ENCRYPT)) << units;
        std::vector<uint8_t> back = ours;
        bf.Decrypt(back.data(), back.size());
        EXPECT_EQ(back, plain) << units;
        EXPECT_EQ(OpenSslEcb(key, ours, BF_DECRYPT), plain) << units;
        // Random bytes that Encrypt never produced test Decrypt on its own, so an error shared by
        // both directions cannot cancel out.
        std::vector<uint8_t> cipherText = RandomBytes(rng, 8 * units), deciphered = cipherText;
        bf.Decrypt(deciphered.data(), deciphered.size());
        EXPECT_EQ(deciphered, OpenSslEcb(key, cipherText, BF_DECRYPT)) << units;
    }
}

TEST(BlowfishTest, KeyScheduleMatchesOpenSsl) {
    const char* keyText = "a longer key, 31 bytes of it..";
    Blowfish bf;
    bf.Initialize();
    bf.SetKey(keyText);
    BF_KEY key;
    // The length leaves out the terminating zero, so the tables agree only if SetKey leaves it out
    // as well.
    BF_set_key(&key, int(std::strlen(keyText)), reinterpret_cast<const unsigned char*>(keyText));
    EXPECT_EQ(0, std::memcmp(key.P, bf.PArray(), sizeof(key.P)));
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(0, std::memcmp(key.S + 256 * j, bf.SBox(j), 256 * 4)) << j;
}

TEST(BlowfishTest, RoundTripsAnyAlignmentAndSkipsPartialLengths) {
    Blowfish bf;
    bf.Initialize();
    std::mt19937 rng(3);
    for (size_t length : {size_t(0), size_t(8), size_t(16), size_t(1024), size_t(8 * 1001)}) {
        std::vector<uint8_t> storage = RandomBytes(rng, length + 3);
        uint8_t* buffer = storage.data() + 3; // unaligned on purpose
        std::vector<uint8_t> plain(buffer, buffer + length);
        bf.Encrypt(buffer, length);
        // With length 0 memcmp returns 0, so the check that the bytes changed would fail.
        if (length) {
            EXPECT_NE(0, std::memcmp(buffer, plain.data(), length));
        }
        bf.Decrypt(buffer, length);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), plain) << length;
    }
    // A length that is not a multiple of 8 leaves the whole buffer as it was: for 12, even the
    // first full unit of 8 bytes stays plain.
    for (size_t length : {size_t(0), size_t(1), size_t(7), size_t(12), size_t(1023)}) {
        std::vector<uint8_t> plain = RandomBytes(rng, length), data = plain;
        bf.Encrypt(data.data(), length);
        EXPECT_EQ(data, plain) << length;
        bf.Decrypt(data.data(), length);
        EXPECT_EQ(data, plain) << length;
    }
}

} // namespace

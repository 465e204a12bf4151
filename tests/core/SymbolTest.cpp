/*
 * Pins the hash behind Symbol: a 64-bit CRC over text with ASCII letters folded to lower case.
 * ReferenceCrc64 works it out bit by bit, and the random test holds CRC64 to that result from zero
 * and nonzero starting values. The other tests check known values, joining by Concat, which
 * continues from the hash already held, and use of the hash as an ordered map key.
 */
#include "core/CRC64.h"
#include "core/Symbol.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

// One byte at a time, straight from the definition: the oracle for the sliced hash.
uint64_t ReferenceCrc64(uint64_t h, const char* text) {
    for (; *text; ++text) {
        uint8_t b = static_cast<uint8_t>(*text);
        if (b >= 'A' && b <= 'Z')
            b += 32;
        // Just the top byte of the running value meets the text byte; the eight shifts then give
        // what a lookup table would hold for that index.
        uint64_t c = (uint64_t((h >> 56) ^ b)) << 56;
        for (int i = 0; i < 8; ++i)
            c = (c >> 63) ? (c << 1) ^ 0x42F0E1EBA9EA3693ull : c << 1;
        h = c ^ (h << 8);
    }
    return h;
}

TEST(SymbolTest, KnownValues) {
    struct Case {
        const char* text;
        uint64_t crc;
    } cases[] = {
        {"", 0},
        {"abc", 0x66501A349A0E0855ull},
        {"ABC", 0x66501A349A0E0855ull},
        {"aBc", 0x66501A349A0E0855ull},
        {"123456789", 0x6C40DF5F0B497347ull},
        {"abc\0def", 0x66501A349A0E0855ull}, // a NUL ends the text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Symbol::FromCString(c.text).mCrc64, c.crc) << '"' << c.text << '"';
        EXPECT_EQ(CRC64(0, c.text), c.crc) << '"' << c.text << '"';
    }
    EXPECT_EQ(Symbol(""), Symbol());
    EXPECT_EQ(Symbol::kEmpty, Symbol());
    EXPECT_TRUE(Symbol().IsEmpty());
}

TEST(SymbolTest, HighBytesAreNotFolded) {
    // 0x89 and 0xA9 differ by 0x20, the same gap as 'A' and 'a', so a fold not limited to A-Z
    // would make these two equal.
    EXPECT_NE(Symbol("\xC3\x89"), Symbol("\xC3\xA9")); // UTF-8 capital and small e-acute
    EXPECT_NE(Symbol("caf\xC3\x89"), Symbol("CAF\xC3\xA9"));
    EXPECT_EQ(Symbol("caf\xC3\x89"), Symbol("CAF\xC3\x89"));
}

TEST(SymbolTest, ConcatEqualsJoinedText) {
    Symbol s("Base Name");
    s.Concat(" - ").Concat("Visible");
    EXPECT_EQ(s, Symbol("Base Name - Visible"));
    Symbol t("Base");
    t.Concat("");
    EXPECT_EQ(t, Symbol("Base"));
    Symbol u;
    u.Concat("LongerThanEightBytesToCrossTheSlicedPath");
    EXPECT_EQ(u, Symbol("longerthaneightbytestocrosstheslicedpath"));
}

// Every byte value 1..255 in every position of texts around the 8-byte steps.
TEST(SymbolTest, SlicedHashMatchesBytewiseDefinition) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 2000; ++round) {
        // Lengths 0 to 69 cover the empty text and each remainder left after whole 8-byte steps.
        std::string text(rng() % 70, ' ');
        for (char& c : text)
            c = static_cast<char>(1 + rng() % 255);
        uint64_t start = round % 3 ? uint64_t(rng()) << 32 | rng() : 0;
        ASSERT_EQ(CRC64(start, text.c_str()), ReferenceCrc64(start, text.c_str())) << "round " << round;
    }
}

TEST(SymbolTest, OrdersAsUnsignedAndWorksAsKey) {
    // As a signed number 0x8000000000000000 would be negative and sort before 1.
    EXPECT_LT(Symbol::FromCrc(1), Symbol::FromCrc(0x8000000000000000ull));
    EXPECT_EQ(Symbol::FromCrc(0x1234).mCrc64, 0x1234u);
    Symbol copy;
    copy.Copy(Symbol("x"));
    EXPECT_EQ(copy, Symbol("X"));
    std::map<Symbol, int> m{{Symbol("a"), 1}, {Symbol("B"), 2}};
    EXPECT_EQ(m[Symbol("A")], 1);
    EXPECT_EQ(m[Symbol("b")], 2);
}

} // namespace

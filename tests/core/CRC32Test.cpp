/*
 * Compares CRC32 and CRC32Portable with zlib's crc32 over many alignments, lengths and previous
 * values, and pins down the edge cases for null, zero length and lower-casing. The previous value
 * has zlib's meaning, so the result of one piece can be passed in for the next.
 */
#include "core/CRC32.h"
#include "core/CRC32_local.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

TEST(CRC32Test, CheckValueAndEdges) {
    EXPECT_EQ(CRC32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(CRC32(0, "", 0), 0u);
    EXPECT_EQ(CRC32(0x12345678, "abc", 0), 0x12345678u); // a length of 0 gives the previous value
    EXPECT_EQ(CRC32(0x12345678, nullptr, 10), 0u);       // null gives 0 whatever the previous value
    EXPECT_EQ(CRC32LowerCase(0, nullptr, 3), 0u);
    EXPECT_EQ(CRC32LowerCase(0, "ABC", 3), CRC32(0, "abc", 3));
    // A byte above 0x7F must pass through unchanged; only the Z is lowered.
    EXPECT_EQ(CRC32LowerCase(0, "\xC9Z", 2), CRC32(0, "\xC9z", 2));
    // 0xFFFFFFFF as the previous value starts the register at 0.
    EXPECT_EQ(CRC32(0xFFFFFFFF, "a", 1), uint32_t(crc32(0xFFFFFFFF, reinterpret_cast<const Bytef*>("a"), 1)));
}

TEST(CRC32Test, MatchesZlibOnRandomBuffersAtAnyAlignment) {
    std::mt19937 rng(99);
    std::vector<uint8_t> data(70000);
    for (uint8_t& b : data)
        b = uint8_t(rng());
    for (int round = 0; round < 300; ++round) {
        size_t offset = rng() % 16;
        // Rounds 0 to 149 use their own number as the length. Later lengths stay below size - 16
        // and the offset is at most 15, so the range never leaves the buffer.
        size_t length = round < 150 ? round : rng() % (data.size() - 16); // every short length, then long
        uint32_t previous = round % 2 ? rng() : 0;
        uint32_t expected = uint32_t(crc32(previous, data.data() + offset, uInt(length)));
        ASSERT_EQ(CRC32(previous, data.data() + offset, length), expected)
            << "offset " << offset << " length " << length;
        ASSERT_EQ(CRC32Portable(previous, data.data() + offset, length), expected)
            << "offset " << offset << " length " << length;
    }
}

TEST(CRC32Test, ChainingEqualsOnePass) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(5000);
    for (uint8_t& b : data)
        b = uint8_t(rng());
    uint32_t whole = CRC32(0, data.data(), data.size());
    for (int round = 0; round < 50; ++round) {
        uint32_t c = 0;
        size_t at = 0;
        while (at < data.size()) {
            // A piece can be 0 bytes long; it must hand back c unchanged, and the loop draws
            // again.
            size_t n = std::min<size_t>(rng() % 300, data.size() - at);
            c = CRC32(c, data.data() + at, n);
            at += n;
        }
        ASSERT_EQ(c, whole);
    }
}

} // namespace

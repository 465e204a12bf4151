/*
 * Checks BitBuffer and BitReader against a slow model that picks out one bit at a time, so a
 * mistake in word-sized loads or shifts shows up as a difference. Data comes from seeded random
 * bytes, and the sweeps start fields before, at and past its end. Value, position and overrun flag
 * are compared together, because a field that runs out of data still yields its real bits and
 * still advances by its whole width. The last tests pin down how long the overrun flag and the
 * position survive a change of data.
 */
#include "core/BitBuffer.h"
#include "core/BitReader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

// Bit k of the stream is bit (k mod 8) of byte k / 8; bits past the data are 0.
uint32_t ReferenceField(const std::vector<uint8_t>& bytes, uint64_t position, uint32_t width) {
    // Only the low 32 bits of a wider field are kept, which also keeps the shift below 32. For
    // position 30 and width 3, bits 6 and 7 of byte 3 become value bits 0 and 1, and bit 0 of byte
    // 4 becomes value bit 2.
    uint32_t value = 0;
    for (uint32_t i = 0; i < width && i < 32; ++i) {
        uint64_t k = position + i;
        uint32_t bit = k / 8 < bytes.size() ? (bytes[k / 8] >> (k % 8)) & 1 : 0;
        value |= bit << i;
    }
    return value;
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on each run and
    // a failure can be repeated.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

} // namespace

TEST(BitBufferTest, ReadFieldsAcrossAWordBoundary) {
    std::vector<uint8_t> bytes = RandomBytes(12, 1);
    BitBuffer buffer;
    buffer.SetBuffer(bytes.data(), uint32_t(bytes.size()));
    buffer.SetBitPosition(5);

    const uint8_t widths[] = {3, 0, 32, 5};
    // The nonzero fill shows that the zero-width field really writes a 0 instead of skipping its
    // entry.
    uint32_t out[4] = {9, 9, 9, 9};
    // The end is the start plus all widths: 30 + 3 + 0 + 32 + 5 = 70.
    EXPECT_EQ(buffer.ReadFields(30, out, widths, 4), 70u);
    EXPECT_EQ(out[0], ReferenceField(bytes, 30, 3)); // bits 30-32
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], ReferenceField(bytes, 33, 32)); // bits 33-64
    EXPECT_EQ(out[3], ReferenceField(bytes, 65, 5));  // bits 65-69
    EXPECT_EQ(buffer.GetBitPosition(), 5u) << "the buffer's own position is not used";
    EXPECT_FALSE(buffer.HasOverrun());
}

TEST(BitBufferTest, ReadFloatSpansTwoWords) {
    // From bit 8 the four bytes 00 00 80 3F, lowest first, make 0x3F800000, which is 1.0f. They
    // fill bits 8 to 39 and so cross the word boundary at bit 32.
    const uint8_t bytes[] = {0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00};
    BitBuffer buffer;
    buffer.SetBuffer(bytes, sizeof(bytes));
    buffer.SetBitPosition(8);
    EXPECT_EQ(buffer.ReadFloat(), 1.0f);
    EXPECT_EQ(buffer.GetBitPosition(), 40u);
}

TEST(BitBufferTest, EveryPositionAndWidthMatchesTheBitOrder) {
    std::vector<uint8_t> bytes = RandomBytes(16, 2);
    BitBuffer buffer;
    buffer.SetBuffer(bytes.data(), uint32_t(bytes.size()));
    // The last start is 96, where the widest field ends exactly at bit 128. No read here passes
    // the data, so one overrun check after the loops covers them all.
    for (uint32_t position = 0; position + 32 <= 128; ++position) {
        for (uint32_t width = 0; width <= 32; ++width) {
            buffer.SetBitPosition(position);
            ASSERT_EQ(buffer.ReadBits(width), ReferenceField(bytes, position, width)) << position << "/" << width;
            ASSERT_EQ(buffer.GetBitPosition(), position + width);
        }
    }
    buffer.SetBitPosition(32);
    EXPECT_EQ(buffer.ReadUInt32(), ReferenceField(bytes, 32, 32)) << "32 bits at a word start";
    EXPECT_FALSE(buffer.HasOverrun());
}

// The data sits at an odd address and ends exactly where its allocation does, so a read of one
// byte too many is an address-sanitizer error.
TEST(BitBufferTest, ReadsNeverPassTheDataAndMarkTheOverrun) {
    for (size_t size : {1u, 3u, 5u, 9u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes = RandomBytes(size, uint32_t(size));
        std::unique_ptr<uint8_t[]> block(new uint8_t[size + 1]);
        uint8_t* data = block.get() + 1;
        std::copy(bytes.begin(), bytes.end(), data);

        BitBuffer buffer;
        buffer.SetBuffer(data, uint32_t(size));
        uint32_t bits = uint32_t(size * 8);
        // Starting up to 40 bits past the end also covers fields that hold no real bit at all and
        // must read as 0.
        for (uint32_t position = 0; position <= bits + 40; ++position) {
            for (uint32_t width = 0; width <= 32; ++width) {
                // The flag is sticky, so without this one overrun would be blamed on every later
                // field.
                buffer.ClearOverrun();
                buffer.SetBitPosition(position);
                ASSERT_EQ(buffer.ReadBits(width), ReferenceField(bytes, position, width));
                // A field may end exactly at the data's end: with one byte, position 5 and width 3
                // is fine, while width 4 overruns. A zero-width field does not overrun even when
                // it starts past the end.
                ASSERT_EQ(buffer.HasOverrun(), width > 0 && position + width > bits) << position << "/" << width;
            }
        }
    }
}

// ReadFields, likewise, for runs of fields (the widths of a key, of a block header) ending before,
// at and past the data: the fields as read one by one, the position after the last, the overrun
// when any field with bits reaches past the data.
TEST(BitBufferTest, ReadFieldsNeverPassTheDataAndMarkTheOverrun) {
    // The runs take 44, 21, 0 and 41 bits. The third must never overrun, and the last holds a
    // field wider than the 32 bits an output can take.
    const std::vector<std::vector<uint8_t>> runs = {{7, 0, 32, 5}, {3, 3, 3, 3, 3, 3, 3}, {0, 0}, {40, 1}};
    for (size_t size : {1u, 5u, 9u, 17u}) {
        std::vector<uint8_t> bytes = RandomBytes(size, uint32_t(size) + 7);
        std::unique_ptr<uint8_t[]> block(new uint8_t[size + 1]);
        uint8_t* data = block.get() + 1;
        std::copy(bytes.begin(), bytes.end(), data);
        BitBuffer buffer;
        buffer.SetBuffer(data, uint32_t(size));
        const uint64_t bits = size * 8;
        for (const std::vector<uint8_t>& widths : runs) {
            for (uint32_t position = 0; position <= bits + 8; ++position) {
                SCOPED_TRACE(testing::Message()
                             << size << " bytes, position " << position << ", " << widths.size() << " fields");
                buffer.ClearOverrun();
                // Prefilled so that an entry left unwritten does not pass for a zero field.
                std::vector<uint32_t> out(widths.size(), 99);
                const uint32_t end = buffer.ReadFields(position, out.data(), widths.data(), int32_t(widths.size()));
                uint64_t at = position;
                bool overrun = false;
                for (size_t i = 0; i < widths.size(); ++i) {
                    ASSERT_EQ(out[i], ReferenceField(bytes, at, widths[i])) << "field " << i;
                    overrun = overrun || (widths[i] > 0 && at + widths[i] > bits);
                    // An over-wide field moves on by its full 40 bits, though only 32 of them are
                    // returned, so the next field starts after all 40.
                    at += widths[i];
                }
                EXPECT_EQ(end, uint32_t(at));
                EXPECT_EQ(buffer.HasOverrun(), overrun);
            }
        }
    }
}

// The inline reader against the buffer, field by field, over data that ends where its allocation
// does (a load of one byte too many is an address-sanitizer error): the same values, positions and
// overrun, unchecked reads wherever they are allowed, and the position handed back at the end.
TEST(BitBufferTest, ReaderMatchesTheBufferFieldForField) {
    for (size_t size : {1u, 7u, 8u, 9u, 16u, 37u}) {
        for (uint32_t seed = 0; seed < 20; ++seed) {
            SCOPED_TRACE(testing::Message() << size << " bytes, seed " << seed);
            std::vector<uint8_t> bytes = RandomBytes(size, seed);
            std::unique_ptr<uint8_t[]> block(new uint8_t[size + 1]);
            uint8_t* data = block.get() + 1;
            std::copy(bytes.begin(), bytes.end(), data);
            BitBuffer expected, buffer;
            expected.SetBuffer(data, uint32_t(size));
            buffer.SetBuffer(data, uint32_t(size));
            // Starts run from 0 to 10, so most are not byte aligned, and with one byte of data
            // some lie at or past its end.
            const uint32_t start = seed % 11;
            expected.SetBitPosition(start);
            buffer.SetBitPosition(start);
            std::mt19937 random(seed);
            {
                // The reader's scope closes before the buffer is checked, because its position and
                // overrun are handed back when it ends.
                BitReader reader(buffer);
                // The loop stops only once the position is more than 40 bits past the data. The
                // field that got there must have overrun, which is why the flag is expected to be
                // set below.
                while (expected.GetBitPosition() <= size * 8 + 40) {
                    // About one field in eight is over-wide, 33 to 40 bits; the others take 0 to
                    // 32, zero included.
                    const uint32_t width = random() % 8 == 0 ? 33 + random() % 8 : random() % 33;
                    if (width <= 32 && reader.CanReadUnchecked(width)) {
                        // Permission to skip the check must mean that the whole field lies inside
                        // the data.
                        ASSERT_LE(reader.GetBitPosition() + width, size * 8);
                        ASSERT_EQ(reader.ReadUnchecked(width), expected.ReadBits(width)) << width;
                    } else if (width == 32 && random() % 2) {
                        // Compared as bits because random data can form a NaN, which is unequal
                        // even to itself.
                        ASSERT_EQ(std::bit_cast<uint32_t>(reader.ReadFloat()), expected.ReadBits(32));
                    } else {
                        ASSERT_EQ(reader.ReadBits(width), expected.ReadBits(width)) << width;
                    }
                    ASSERT_EQ(reader.GetBitPosition(), expected.GetBitPosition());
                    ASSERT_EQ(reader.HasOverrun(), expected.HasOverrun());
                }
            }
            EXPECT_EQ(buffer.GetBitPosition(), expected.GetBitPosition());
            EXPECT_TRUE(buffer.HasOverrun());
        }
    }
}

TEST(BitBufferTest, OverrunIsStickyUntilClearedOrNewData) {
    const uint8_t bytes[] = {0xFF, 0xFF};
    BitBuffer buffer;
    buffer.SetBuffer(bytes, sizeof(bytes));
    buffer.SetBitPosition(12);
    EXPECT_EQ(buffer.ReadBits(8), 0xFu) << "four real bits, four zeros";
    EXPECT_TRUE(buffer.HasOverrun());
    // Moving back inside the data does not clear the flag; ClearOverrun or a new SetBuffer does.
    buffer.SetBitPosition(0);
    EXPECT_EQ(buffer.ReadBits(8), 0xFFu);
    EXPECT_TRUE(buffer.HasOverrun()) << "sticky";

    const uint8_t widths[] = {40, 4};
    uint32_t out[2];
    buffer.ClearOverrun();
    EXPECT_EQ(buffer.ReadFields(0, out, widths, 2), 44u) << "an over-wide field takes all its bits";
    // The 40-bit field returns its low 32 bits: sixteen real ones, then zeros. The second field
    // starts at bit 40, wholly past the data, and reads 0.
    EXPECT_EQ(out[0], 0xFFFFu);
    EXPECT_EQ(out[1], 0u);
    EXPECT_TRUE(buffer.HasOverrun());

    buffer.SetBuffer(bytes, sizeof(bytes));
    EXPECT_FALSE(buffer.HasOverrun());
}

TEST(BitBufferTest, PositionResetsOnlyWhenOwnedDataIsReleased) {
    const uint8_t bytes[] = {1, 2, 3, 4};
    BitBuffer buffer;
    buffer.SetBuffer(bytes, sizeof(bytes));
    buffer.SetBitPosition(9);
    buffer.SetBuffer(bytes, 2);
    EXPECT_EQ(buffer.GetBitPosition(), 9u) << "the old data was not owned";
    EXPECT_EQ(buffer.GetBitCount(), 16u);

    // Allocate counts bits, not bytes. The position stays at 9 because the data it replaces was
    // not owned, so the four bits read next, 9 to 12, are the last of the thirteen.
    ASSERT_TRUE(buffer.Allocate(13));
    EXPECT_EQ(buffer.GetBitPosition(), 9u);
    EXPECT_EQ(buffer.GetBitCount(), 13u);
    EXPECT_EQ(buffer.ReadBits(4), 0u) << "allocated bits are zero";
    ASSERT_NE(buffer.GetOwnedData(), nullptr);
    // Byte 1 holds bits 8 to 15, so 0x1F sets bits 8 to 12, the final five. Written before the
    // copy is made, they must turn up in the copy's own bytes.
    buffer.GetOwnedData()[1] = 0x1F;

    BitBuffer copy(buffer);
    EXPECT_NE(copy.GetData(), buffer.GetData()) << "a copy of owned data owns its own bytes";
    copy.SetBitPosition(8);
    EXPECT_EQ(copy.ReadBits(5), 0x1Fu);

    // The position stood at 13 after the read above. This time the old data is owned, so releasing
    // it returns the position to 0.
    ASSERT_TRUE(buffer.AllocateBytes(3));
    EXPECT_EQ(buffer.GetBitPosition(), 0u) << "owned data was released";
    EXPECT_EQ(buffer.GetBitCount(), 24u);
}

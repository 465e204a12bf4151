/*
 * Checks the stream form of BinaryBuffer, a four-byte size followed by that many raw bytes, and
 * that copies keep memory of their own. WriteStream turns a buffer into a whole stream, Body cuts
 * the header off, and WithBody puts a hand-made body behind a header taken from a real write.
 * Reader opens such bytes again, so a test can pair a size with too few bytes and then look at the
 * result, the error flag and the console text.
 */
#include "common/ConsoleCapture.h"
#include "core/BinaryBuffer.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int32_t Serialize(BinaryBuffer& buffer, MetaStream& stream) {
    return PerformMetaOperation(&buffer, GetTypeDescription<BinaryBuffer>(), nullptr, eMetaOpSerialize, &stream);
}

// A plain Symbol-named stream: magic, version count, {Symbol, CRC} entries, then the body.
Bytes WriteStream(BinaryBuffer& buffer) {
    FileMemory file;
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    EXPECT_TRUE(stream.SetWriteMagic(kMetaMagicSymbolPlain));
    EXPECT_EQ(Serialize(buffer, stream), eOpDone);
    EXPECT_EQ(stream.Close(), 1);
    Bytes bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

// The entry is an 8-byte Symbol and a 4-byte CRC, so the body starts at byte 20. This holds only
// while writing a BinaryBuffer records exactly one version entry.
constexpr size_t kHeaderBytes = 4 + 4 + 12; // magic, one version entry

Bytes Body(const Bytes& stream) { return Bytes(stream.begin() + kHeaderBytes, stream.end()); }

// A stream whose body is the given bytes, with the header a written stream has.
Bytes WithBody(const Bytes& body) {
    BinaryBuffer empty;
    Bytes stream = WriteStream(empty);
    stream.resize(kHeaderBytes);
    stream.insert(stream.end(), body.begin(), body.end());
    return stream;
}

// Goes through memcpy because the offset need not be aligned. The caller must leave four bytes at
// that offset, and the result agrees with U32 only on a little-endian machine.
uint32_t ReadU32(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

Bytes U32(uint32_t value) {
    return Bytes{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

struct Reader {
    // Declared before the stream so that it is destroyed after it; the stream must not outlive its
    // file.
    FileInterface_MemBuffer mFile;
    MetaStream mStream;

    explicit Reader(Bytes& bytes) {
        mFile.Init(bytes.data(), int32_t(bytes.size()), 0, false);
        mFile.SetName("buffer.obj");
        EXPECT_TRUE(mStream.OpenFile(&mFile, MetaStream::eModeRead));
    }
};

} // namespace

TEST(BinaryBufferTest, EmptyBufferWritesFourZeroBytes) {
    BinaryBuffer empty;
    Bytes stream = WriteStream(empty);
    ASSERT_EQ(stream.size(), kHeaderBytes + 4);
    EXPECT_EQ(ReadU32(stream, 4), 1u) << "one version entry: BinaryBuffer";
    EXPECT_EQ(Body(stream), Bytes(4, 0));
}

TEST(BinaryBufferTest, BytesRoundTrip) {
    Bytes data(100);
    // The step of 7 gives 100 different byte values (i = 37 wraps from 259 to 3), so a shifted or
    // lost byte shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    BinaryBuffer buffer;
    ASSERT_TRUE(buffer.SetData(int32_t(data.size()), data.data()));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 32, 0u);
    Bytes stream = WriteStream(buffer);
    Bytes expected = U32(100);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(Body(stream), expected);

    Reader reader(stream);
    BinaryBuffer read;
    EXPECT_EQ(Serialize(read, reader.mStream), eOpDone);
    ASSERT_EQ(read.GetSize(), 100);
    EXPECT_EQ(Bytes(read.GetData(), read.GetData() + 100), data);
    EXPECT_FALSE(reader.mStream.HasError());
}

TEST(BinaryBufferTest, ReadingSizeZeroReadsNoBytes) {
    Bytes body = U32(0);
    Bytes after = U32(0xABCD);
    body.insert(body.end(), after.begin(), after.end());
    Bytes stream = WithBody(body);
    Reader reader(stream);
    BinaryBuffer read;
    // Old content makes the test tell a buffer emptied by the read from one that was simply left
    // alone.
    read.SetData(3, "abc");
    EXPECT_EQ(Serialize(read, reader.mStream), eOpDone);
    EXPECT_EQ(read.GetSize(), 0);
    EXPECT_EQ(read.GetData(), nullptr);
    // The marker word comes back whole only if the read took exactly the four size bytes.
    uint32_t next = 0;
    reader.mStream.SerializeUInt32(next);
    EXPECT_EQ(next, 0xABCDu);
}

TEST(BinaryBufferTest, HostileSizesAllocateNothingAndFailTheStream) {
    struct Case {
        const char* mpName;
        uint32_t mSize;
        size_t mBytesAfter;
    };
    const Case cases[] = {
        {"negative", 0xFFFFFFFFu, 8},
        {"one past the bytes left", 9, 8},
        {"largest int", 0x7FFFFFFFu, 8},
        {"size cut short", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Bytes body = U32(c.mSize);
        // Zero bytes after the size marks the case where the size word itself is cut to two bytes;
        // its row's size of 0 plays no part in the failure.
        if (c.mBytesAfter == 0)
            body.resize(2);
        body.resize(body.size() + c.mBytesAfter, 0x5A);
        Bytes stream = WithBody(body);
        Reader reader(stream);
        BinaryBuffer read;
        // A fresh capture for each case keeps an earlier message from satisfying a later check.
        ConsoleCapture capture;
        EXPECT_EQ(Serialize(read, reader.mStream), eOpFailed);
        EXPECT_TRUE(reader.mStream.HasError());
        EXPECT_EQ(read.GetSize(), 0);
        EXPECT_EQ(read.GetData(), nullptr);
        if (c.mBytesAfter) {
            EXPECT_TRUE(capture.Contains("buffer.obj"));
        }
    }

    // Exactly the bytes left is fine.
    Bytes body = U32(8);
    // 12 is the 4-byte size plus the 8 bytes it announces, one less than the failing size of 9.
    body.resize(12, 0x5A);
    Bytes stream = WithBody(body);
    Reader reader(stream);
    BinaryBuffer read;
    EXPECT_EQ(Serialize(read, reader.mStream), eOpDone);
    EXPECT_EQ(read.GetSize(), 8);
}

TEST(BinaryBufferTest, CopiesOwnTheirBytes) {
    BinaryBuffer buffer;
    ASSERT_TRUE(buffer.SetData(5, "hello"));
    BinaryBuffer copy(buffer);
    ASSERT_EQ(copy.GetSize(), 5);
    EXPECT_NE(copy.GetData(), buffer.GetData());
    EXPECT_EQ(memcmp(copy.GetData(), "hello", 5), 0);

    BinaryBuffer assigned;
    assigned = copy;
    copy.SetData(0, nullptr);
    EXPECT_EQ(copy.GetData(), nullptr);
    EXPECT_EQ(memcmp(assigned.GetData(), "hello", 5), 0);
    // Assigning through the alias makes source and target the same object, where freeing before
    // copying would lose the bytes.
    BinaryBuffer& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.GetSize(), 5);

    ASSERT_TRUE(buffer.SetData(40, nullptr)) << "without a source the block is only taken";
    EXPECT_EQ(buffer.GetSize(), 40);
}

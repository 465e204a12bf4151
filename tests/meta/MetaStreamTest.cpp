// The stream format and the stream object: variants, version tables, size blocks, the transform,
// deflated bodies, and every refusal of damaged input.
#include "MetaStreamTestUtil.h"

#include "common/ConsoleCapture.h"
#include "core/Blowfish.h"
#include "core/CipherSettings.h"
#include "core/DebugString.h"
#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/TypeVersionRecord.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

// Writes its text and then six bytes no reader expects; reads only the text. A member of this type
// sits in a size block longer than its reader consumes.
struct Padded {
    String mText;
};
// mAfter exists to stand directly behind the padded member. If the reader stopped where Padded's
// text ends, mAfter would take the first four junk bytes, 1 2 3 4, instead of its own value.
struct PaddedHolder {
    Padded mPadded;
    int mAfter = 0;
};
// The description built for this type below registers no member, so mWidth plays no part in
// streams; the type is used for how its name resolves.
struct K3Texture {
    int mWidth = 0;
};

// One function serves both directions. SerializeString reads or writes according to the stream's
// mode, and the junk is added only when writing. A reader therefore returns eOpDone with six bytes
// of the block unread, and it is left to the block's end to step over them.
int32_t SerializePadded(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto& stream = *static_cast<MetaStream*>(userData);
    stream.SerializeString(static_cast<Padded*>(object)->mText);
    if (stream.IsWriting()) {
        const uint8_t junk[6] = {1, 2, 3, 4, 5, 6};
        stream.WriteBytes(junk, sizeof(junk));
    }
    return eOpDone;
}

} // namespace

// These lines and the Get definitions stand outside the unnamed namespace, because a
// specialisation has to be declared in a namespace that encloses its template.
QV_TYPE_NAME(Padded, "Padded");
QV_TYPE_NAME(PaddedHolder, "PaddedHolder");
QV_TYPE_NAME(K3Texture, "K3Texture");
// The declarations have to come before the Get definitions: those are written without template<>,
// which C++ accepts only for a member of a class specialisation already declared.
QV_DECLARE_TYPE_DESCRIPTION(Padded);
QV_DECLARE_TYPE_DESCRIPTION(PaddedHolder);
QV_DECLARE_TYPE_DESCRIPTION(K3Texture);

// The description is a function static, so every caller gets the same address, and the
// IsInitialized check keeps later calls from building it again.
TypeDescription* TypeDescriptionGetter<Padded>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // Static, so that the node lives as long as the static description it is installed in.
    static OperationNode sSerialize;
    return TypeDescriptionBuilder<Padded>(sDescription)
        .InstallOperation(sSerialize, eMetaOpSerialize, &SerializePadded)
        .Get();
}

TypeDescription* TypeDescriptionGetter<PaddedHolder>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<PaddedHolder> builder(sDescription);
    // The member descriptions are static for the same reason as the description itself: they must
    // outlast this call. Unlike Padded, this type installs no serialise operation of its own.
    static MemberDescription sPadded, sAfter;
    QV_META_MEMBER(builder, sPadded, PaddedHolder, mPadded);
    QV_META_MEMBER(builder, sAfter, PaddedHolder, mAfter);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<K3Texture>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3Texture> builder(sDescription);
    return builder.Get();
}

namespace {

class MetaStreamTest : public MetaStreamFixture {};

// ---- Format ----

TEST_F(MetaStreamTest, EngineWritesSymbolVariantBWithOneEntryPerDefaultSerialisedType) {
    SampleRecord written = MakeSampleRecord();
    MetaStream writer;
    // Writing names the full memory:/ path, while the reader below uses the bare name and so goes
    // through the search list.
    ASSERT_TRUE(writer.Open("memory:/sample.obj", MetaStream::eModeWrite));
    ReadObject(writer, written); // the mode decides: this writes
    ASSERT_EQ(writer.Close(), 1);

    // The stored bytes are fetched after Close, which is the step that delivers the finished
    // stream to the directory.
    const std::vector<uint8_t>* bytes = mDirectory.GetFile("sample.obj");
    ASSERT_NE(bytes, nullptr);
    ASSERT_GT(bytes->size(), 4u);
    EXPECT_EQ((std::vector<uint8_t>(bytes->begin(), bytes->begin() + 4)),
              (std::vector<uint8_t>{0xAA, 0xDE, 0xAF, 0x64}));

    MetaStream reader;
    ASSERT_TRUE(reader.Open("sample.obj", MetaStream::eModeRead));
    EXPECT_TRUE(reader.IsTransformed());
    EXPECT_TRUE(reader.VersionsMatch());
    // One entry per type written by the default serialiser (and Symbol, by its own), in the order the
    // writer met them; the value types with raw-float serialisers and the containers add none.
    const char* expected[] = {"SampleRecord", "Symbol", "Color", "Rect", "SampleNested"};
    // An ASSERT rather than an EXPECT, because the loop below indexes five entries and must not
    // run on a shorter table.
    ASSERT_EQ(reader.GetVersionCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reader.GetVersionEntry(i).mTypeSymbol, Symbol(expected[i])) << expected[i];
    EXPECT_EQ(reader.GetVersionEntry(0).mVersionCrc,
              GetTypeVersionRecord(GetTypeDescription<SampleRecord>())->mVersionCrc);
    SampleRecord read;
    ReadObject(reader, read);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(reader.GetBytesLeft(), 0u);
    EXPECT_TRUE(ObjectsEquivalent(&read, &written, GetTypeDescription<SampleRecord>()));
    EXPECT_EQ(read.mText300, written.mText300);
}

// The writer lists each type once, in the order first met, however the symbols fall: here they share
// their low bits in pairs and come back in mixed order.
TEST_F(MetaStreamTest, WriterListsEachTypeOnceInFirstMetOrder) {
    MetaStream writer;
    ASSERT_TRUE(writer.Open("memory:/versions.obj", MetaStream::eModeWrite));
    std::vector<uint64_t> symbols;
    // For example i = 1, 2, 3 gives 65, 130, 192, whose low six bits are 1, 2 and 0. A lookup that
    // picks its slot by low bits therefore meets some 27 different symbols in each slot and has to
    // compare the whole value.
    for (uint64_t i = 1; i <= 80; ++i)
        symbols.push_back(i * 64 + (i % 3)); // 80 symbols over three low-bit values
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t k = 0; k < symbols.size(); ++k) {
            // The second pass runs backwards, starting with index 79, so a repeat is found
            // whatever was added just before it.
            const size_t index = pass == 1 ? symbols.size() - 1 - k : k;
            TypeVersionRecord record;
            record.mTypeSymbol = Symbol::FromCrc(symbols[index]);
            // The CRC differs in each pass: index 5 carries 5, then 105, then 205. If a repeat
            // replaced the stored record, the check at the end would see 105 or 205 instead of 5.
            record.mVersionCrc = uint32_t(index) + 100u * uint32_t(pass);
            writer.AddVersionInfo(record);
            // Forty-one records are in after k = 40, so this also shows the count growing as types
            // are added and not first at Close.
            if (pass == 0 && k == 40) {
                ASSERT_EQ(writer.GetVersionCount(), 41);
            }
        }
    }
    ASSERT_EQ(writer.GetVersionCount(), int32_t(symbols.size()));
    for (size_t i = 0; i < symbols.size(); ++i) {
        EXPECT_EQ(writer.GetVersionEntry(int32_t(i)).mTypeSymbol.mCrc64, symbols[i]) << i;
        EXPECT_EQ(writer.GetVersionEntry(int32_t(i)).mVersionCrc, uint32_t(i)) << "the first record's crc stays";
    }
    EXPECT_FALSE(writer.HasError());
}

TEST_F(MetaStreamTest, PlainTextVariantReadsOneIntWithoutTransform) {
    // The magic is spelt out byte by byte, which pins its order in the file without leaning on the
    // constant. A version count of zero follows, then the int itself with no size block around it.
    std::vector<uint8_t> bytes = ByteBuilder().U8(0x4E).U8(0x49).U8(0x42).U8(0x4D).U32(0).U32(0x01020304).mBytes;
    BytesReader reader(bytes);
    ASSERT_TRUE(reader.mbOpened);
    EXPECT_FALSE(reader.mStream.IsTransformed());
    int value = 0;
    ReadObject(reader.mStream, value);
    EXPECT_EQ(value, 0x01020304);
    EXPECT_FALSE(reader.mStream.HasError());
}

TEST_F(MetaStreamTest, VersionCountLimitIsAThousand) {
    // Both streams really contain as many entries as they claim, so 1001 is refused for the count
    // itself and not because the data runs out. All entries name the same type, which the reader
    // accepts.
    for (uint32_t count : {1000u, 1001u}) {
        ByteBuilder builder;
        builder.U32(kMetaMagicSymbolPlain).U32(count);
        for (uint32_t i = 0; i < count; ++i)
            builder.U64(Symbol("int").mCrc64).U32(GetTypeVersionRecord(GetTypeDescription<int>())->mVersionCrc);
        builder.U32(7);
        BytesReader reader(builder.mBytes);
        EXPECT_EQ(reader.mbOpened, count == 1000) << count;
        EXPECT_EQ(reader.mStream.HasError(), count == 1001) << count;
    }
}

TEST_F(MetaStreamTest, BoolReadsOneByteFormAndOlderFourByteForm) {
    // The first byte decides the form: 0x31 or 0x30 is the whole value, while 0x00 starts a
    // four-byte one. The third row has its only set bit in the third byte, so a reader that looked
    // at the first byte alone would wrongly answer false.
    struct Case {
        std::vector<uint8_t> mBody;
        bool mValue;
        uint32_t mConsumed;
    } cases[] = {
        {{0x31}, true, 1},
        {{0x30}, false, 1},
        {{0x00, 0x00, 0x01, 0x00}, true, 4},
        {{0x00, 0x00, 0x00, 0x00}, false, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = ByteBuilder().U32(kMetaMagicTextPlain).U32(0).Raw(c.mBody).mBytes;
        BytesReader reader(bytes);
        ASSERT_TRUE(reader.mbOpened);
        // Starts as the opposite of the expected value, so a read that leaves it untouched fails.
        bool value = !c.mValue;
        ReadObject(reader.mStream, value);
        EXPECT_EQ(value, c.mValue);
        // The 8 is the magic and the empty version count. The four-byte rows must end at 12, the
        // one-byte rows at 9.
        EXPECT_EQ(reader.mStream.GetPosition(), 8 + c.mConsumed);
        EXPECT_FALSE(reader.mStream.HasError());
    }
}

TEST_F(MetaStreamTest, TransformedPartShorterThanOneBlockIsStoredPlain) {
    int value = 0x11223344;
    std::vector<uint8_t> plain = WriteObject(kMetaMagicSymbolPlain, value);
    // One variant from each transform set. Their blocks are 512, 256 and 384 bytes, and the eight
    // bytes after the magic fill none of them.
    for (uint32_t magic : {kMetaMagicSymbolB, kMetaMagicTextA, kMetaMagicTextC}) {
        std::vector<uint8_t> scrambled = WriteObject(magic, value);
        // Count 0 (an int adds no entry) and the four body bytes: the same as the plain variant.
        ASSERT_EQ(scrambled.size(), plain.size());
        EXPECT_TRUE(std::equal(plain.begin() + 4, plain.end(), scrambled.begin() + 4)) << std::hex << magic;
        BytesReader reader(scrambled);
        int read = 0;
        ReadObject(reader.mStream, read);
        EXPECT_EQ(read, value);
    }
}

// The stored form of the transformed variants, rebuilt from the plain stream by the block rule:
// block k enciphered when k % N == 0, else kept when k % M == 0, else inverted; a short last block
// plain. The settings must never change once streams exist.
TEST_F(MetaStreamTest, TransformFollowsTheBlockRuleOfEachSet) {
    std::vector<uint8_t> body(150000); // several 64 KB runs of blocks when written
    // The second term shifts the pattern every 256 bytes, so neighbouring blocks differ and a
    // block handled under the wrong number cannot match by chance.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 31 + (i >> 8));
    auto writeBody = [&](uint32_t magic) {
        return WriteStream(magic, [&](MetaStream& s) { s.WriteBytes(body.data(), uint32_t(body.size())); });
    };
    // The settings are written out as numbers instead of using the kMetaStreamTransform constants,
    // so changing a constant makes this test fail. The next test uses the constants and would
    // follow such a change.
    struct Case {
        uint32_t mPlain;
        uint32_t mTransformed;
        MetaStreamTransformSettings mSettings;
    } cases[] = {
        {kMetaMagicTextPlain, kMetaMagicTextA, {256, 48, 5}},  {kMetaMagicSymbolPlain, kMetaMagicSymbolB, {512, 64, 7}},
        {kMetaMagicTextPlain, kMetaMagicTextC, {384, 40, 9}},  {kMetaMagicTextPlain, kMetaMagicTextC2, {384, 40, 9}},
        {kMetaMagicTextPlain, kMetaMagicTextC3, {384, 40, 9}},
    };
    Blowfish cipher;
    cipher.Initialize();
    for (const Case& c : cases) {
        std::vector<uint8_t> expected = writeBody(c.mPlain);
        std::vector<uint8_t> stored = writeBody(c.mTransformed);
        ASSERT_EQ(expected.size(), stored.size());
        uint32_t size = c.mSettings.mBlockSize;
        // The magic stays outside the transform, so block 0 begins at byte 4 with the version
        // count. With 512-byte blocks the 150004 bytes from there make 292 whole blocks; the loop
        // condition leaves the last 500 bytes as they are.
        for (size_t at = 4, k = 0; at + size <= expected.size(); at += size, ++k) {
            // The cipher test has to come first, since block 0 is a multiple of both numbers. With
            // 64 and 7, block 0 is enciphered, 1 to 6 are inverted, 7 is kept, and 64 is
            // enciphered again.
            if (k % c.mSettings.mCipherEvery == 0)
                cipher.Encrypt(expected.data() + at, size);
            else if (k % c.mSettings.mPlainEvery != 0)
                for (size_t i = 0; i < size; ++i)
                    expected[at + i] = uint8_t(~expected[at + i]);
        }
        expected[0] = stored[0]; // the magics differ
        expected[1] = stored[1];
        expected[2] = stored[2];
        expected[3] = stored[3];
        EXPECT_EQ(expected, stored) << std::hex << c.mTransformed;
    }
}

// The same rule where the writer's pieces meet: the version table leaving its block empty, nearly
// full or just past it, and bodies ending around block and 64 KB page boundaries (the body is
// gathered in pages, so a block can span two). Each stream also reads back whole.
TEST_F(MetaStreamTest, TransformRuleHoldsAtEveryTableFillAndBodyLength) {
    struct Set {
        uint32_t mPlain;
        uint32_t mTransformed;
        MetaStreamTransformSettings mSettings;
        uint32_t mEntryBytes; // a version entry of an unregistered type: empty name or Symbol, and the CRC
    } sets[] = {
        {kMetaMagicSymbolPlain, kMetaMagicSymbolB, kMetaStreamTransformB, 12},
        {kMetaMagicTextPlain, kMetaMagicTextA, kMetaStreamTransformA, 8},
        {kMetaMagicTextPlain, kMetaMagicTextC, kMetaStreamTransformC, 8},
    };
    Blowfish cipher;
    cipher.Initialize();
    for (const Set& set : sets) {
        // The 4 taken off the block below is the version count word. For 512-byte blocks and
        // 12-byte entries that gives 508 / 12 = 42 entries, ending at 508 with 4 bytes free; 43
        // entries end at 520, 8 bytes into the next block.
        const uint32_t block = set.mSettings.mBlockSize;
        const uint32_t page = uint32_t(FileMemory::kPageSize);
        // Entries that leave the table's last block with 4 bytes, one entry short of full, and just past it.
        const uint32_t entryCounts[] = {0, 1, (block - 4) / set.mEntryBytes, (block - 4) / set.mEntryBytes + 1};
        // With no entries, a body of block - 4 bytes completes the first block exactly, which is
        // then enciphered; at block - 5 the same block is one byte short and stays plain.
        const uint32_t bodyLengths[] = {0,        1,        block - 5,    block - 4,        block + 3,
                                        page - 1, page + 1, 2 * page + 7, 3 * page - block, 3 * page + block / 2};
        for (uint32_t entries : entryCounts) {
            for (uint32_t length : bodyLengths) {
                std::vector<uint8_t> body(length);
                for (size_t i = 0; i < body.size(); ++i)
                    body[i] = uint8_t(i * 7 + (i >> 9) + entries);
                auto write = [&](uint32_t magic) {
                    return WriteStream(magic, [&](MetaStream& s) {
                        for (uint32_t e = 0; e < entries; ++e) {
                            TypeVersionRecord record;
                            // Each entry gets a symbol of its own, because the writer would fold
                            // repeats into one entry and the table would not reach the wanted
                            // size.
                            record.mTypeSymbol = Symbol::FromCrc(0x5000 + e);
                            record.mVersionCrc = e;
                            s.AddVersionInfo(record);
                        }
                        // For length 0 the vector is empty and data() may be null, so writing here
                        // and reading below must both accept a request for no bytes.
                        s.WriteBytes(body.data(), length);
                    });
                };
                std::vector<uint8_t> expected = write(set.mPlain);
                std::vector<uint8_t> stored = write(set.mTransformed);
                ASSERT_EQ(expected.size(), stored.size());
                // The same rebuilding as in the test above: the table and the body are numbered as
                // one run of blocks, so the first body byte can fall anywhere inside a block.
                for (size_t at = 4, k = 0; at + block <= expected.size(); at += block, ++k) {
                    if (k % set.mSettings.mCipherEvery == 0)
                        cipher.Encrypt(expected.data() + at, block);
                    else if (k % set.mSettings.mPlainEvery != 0)
                        for (size_t i = 0; i < block; ++i)
                            expected[at + i] = uint8_t(~expected[at + i]);
                }
                std::copy(stored.begin(), stored.begin() + 4, expected.begin()); // the magics differ
                EXPECT_EQ(expected, stored)
                    << std::hex << set.mTransformed << std::dec << " entries " << entries << " body " << length;
                BytesReader reader(stored);
                // In the text variants these entries all come back with the same empty name, yet
                // the count must match: the reader keeps entries as stored and does not merge
                // equal ones.
                ASSERT_EQ(reader.mStream.GetVersionCount(), int32_t(entries));
                std::vector<uint8_t> read(length);
                EXPECT_EQ(reader.mStream.ReadBytes(read.data(), length), length);
                EXPECT_EQ(read, body) << std::hex << set.mTransformed << std::dec << " entries " << entries << " body "
                                      << length;
                EXPECT_FALSE(reader.mStream.HasError());
            }
        }
    }
}

TEST_F(MetaStreamTest, MemberWithOverlongSizeBlockIsSkippedInEveryVariant) {
    PaddedHolder holder;
    holder.mPadded.mText = MakeGeneratedWords(3, 900); // the block crosses transform blocks
    holder.mAfter = 77;
    for (uint32_t magic : kMetaStreamMagics) {
        std::vector<uint8_t> bytes = WriteObject(magic, holder);
        // Opened by name and not through BytesReader, since the loop includes the deflated
        // variants and a caller's own file refuses those.
        MetaStream stream;
        ASSERT_TRUE(OpenNamed(stream, "padded.obj", bytes)) << std::hex << magic;
        PaddedHolder read;
        // The text read ends six bytes before its block does. Closing the block has to cover that
        // gap, by moving in a plain stream and by reading and dropping in a transformed one.
        ReadObject(stream, read);
        EXPECT_FALSE(stream.HasError()) << std::hex << magic;
        EXPECT_EQ(read.mPadded.mText, holder.mPadded.mText);
        EXPECT_EQ(read.mAfter, 77) << std::hex << magic;
    }
}

TEST_F(MetaStreamTest, EmptyStringIsFourZeroBytes) {
    String empty;
    std::vector<uint8_t> bytes = WriteObject(kMetaMagicSymbolPlain, empty);
    // Twelve bytes in all: magic, version count, string length. A String adds no version entry,
    // and an empty one has nothing after its length.
    EXPECT_EQ(bytes, ByteBuilder().U32(kMetaMagicSymbolPlain).U32(0).U32(0).mBytes);
}

TEST_F(MetaStreamTest, DeflatedVariantsHoldTheBodySizeAtByteFour) {
    SampleRecord record = MakeSampleRecord();
    std::vector<uint8_t> plain = WriteObject(kMetaMagicSymbolPlain, record);
    uint32_t entries = ReadU32At(plain, 4);
    // Takes the header off the plain stream: 8 bytes of magic and count, then 12 per entry, a
    // 64-bit symbol and a 32-bit CRC. For the five entries of a SampleRecord that is 68 bytes, and
    // the rest is the body before deflating.
    uint32_t bodySize = uint32_t(plain.size()) - 8 - entries * 12;
    for (uint32_t magic : {kMetaMagicSymbolDeflated, kMetaMagicSymbolBDeflated}) {
        std::vector<uint8_t> bytes = WriteObject(magic, record);
        EXPECT_EQ(ReadU32At(bytes, 0), magic);
        EXPECT_EQ(ReadU32At(bytes, 4), bodySize) << std::hex << magic;
        EXPECT_LT(bytes.size(), plain.size());
    }
}

TEST_F(MetaStreamTest, TextVariantsNameTypesByCanonicalName) {
    SampleNested nested;
    // The plain text variant is used because its bytes are neither enciphered nor inverted, so the
    // names can be searched for directly.
    std::vector<uint8_t> bytes = WriteObject(kMetaMagicTextPlain, nested);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("SampleNested"), std::string::npos);
    EXPECT_NE(text.find("Symbol"), std::string::npos);
}

// ---- Opening ----

TEST_F(MetaStreamTest, MissingNameAnswersFalseWithoutErrorFlag) {
    ConsoleCapture capture;
    MetaStream stream;
    // A name that is not found is an ordinary answer, not damage, so callers can tell it from a
    // refused file, where Open also returns false but the error flag is set.
    EXPECT_FALSE(stream.Open("nowhere.obj", MetaStream::eModeRead));
    EXPECT_FALSE(stream.HasError());
}

TEST_F(MetaStreamTest, OffsetWithCompressAnswersFalseAtOnce) {
    MetaStream stream;
    // The last two arguments are the offset and the compress request. The pair is turned down in
    // either mode before a file is attached, so GetFile stays null and no error is flagged.
    EXPECT_FALSE(stream.Open("memory:/x.obj", MetaStream::eModeWrite, 16, true));
    EXPECT_FALSE(stream.Open("memory:/x.obj", MetaStream::eModeRead, 16, true));
    EXPECT_FALSE(stream.HasError());
    EXPECT_EQ(stream.GetFile(), nullptr);
}

TEST_F(MetaStreamTest, StreamInsideALargerFileOpensAtItsOffset) {
    int value = 5150;
    for (uint32_t magic : {kMetaMagicSymbolPlain, kMetaMagicSymbolB}) {
        // The filler stands for foreign data in front of the stream. Were the offset ignored, the
        // reader would take 0xEE bytes for the magic.
        std::vector<uint8_t> bytes(16, 0xEE);
        std::vector<uint8_t> stream = WriteObject(magic, value);
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        MetaStream reader;
        mDirectory.SetFile("pack.bin", bytes);
        ASSERT_TRUE(reader.Open("pack.bin", MetaStream::eModeRead, 16));
        int read = 0;
        ReadObject(reader, read);
        EXPECT_EQ(read, value);
    }
}

TEST_F(MetaStreamTest, DeflatedStreamAtAnOffsetIsRefused) {
    int value = 1;
    std::vector<uint8_t> bytes(8, 0);
    std::vector<uint8_t> stream = WriteObject(kMetaMagicSymbolDeflated, value);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    ConsoleCapture capture;
    MetaStream reader;
    // The file holds eight foreign bytes and then a valid deflated stream, so the position inside
    // the larger file is the reason for the refusal.
    mDirectory.SetFile("pack.bin", bytes);
    EXPECT_FALSE(reader.Open("pack.bin", MetaStream::eModeRead, 8));
    EXPECT_TRUE(reader.HasError());
    // An ASSERT, because the next line dereferences the result of Find and a missing line must end
    // the test first.
    ASSERT_TRUE(capture.Contains("deflated stream inside a larger file"));
    EXPECT_EQ(capture.Find("deflated stream inside")->Category(), "FileSystem");
}

TEST_F(MetaStreamTest, UnknownMagicIsRefusedWithAFileSystemLine) {
    std::vector<uint8_t> bytes = ByteBuilder().U32(0x12345678).U32(0).mBytes;
    ConsoleCapture capture;
    MetaStream stream;
    EXPECT_FALSE(OpenNamed(stream, "odd.obj", bytes));
    EXPECT_TRUE(stream.HasError());
    const CapturedLine* line = capture.Find("odd.obj");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mLevel, 0);
    EXPECT_EQ(line->Category(), "FileSystem");
    // A refused stream keeps no file, so the object is left without one even though the name was
    // found.
    EXPECT_EQ(stream.GetFile(), nullptr);
}

TEST_F(MetaStreamTest, CallersFileRefusesDeflatedVariants) {
    int value = 3;
    for (uint32_t magic : {kMetaMagicSymbolDeflated, kMetaMagicSymbolBDeflated}) {
        std::vector<uint8_t> bytes = WriteObject(magic, value);
        // The capture must exist before the reader: BytesReader opens its stream while being
        // constructed, and the refusal is reported at that moment.
        ConsoleCapture capture;
        BytesReader reader(bytes);
        EXPECT_FALSE(reader.mbOpened);
        EXPECT_TRUE(reader.mStream.HasError());
        EXPECT_TRUE(capture.Contains("caller's file"));
    }
}

TEST_F(MetaStreamTest, ChangedCrcOpensWithVersionsMatchClear) {
    SampleNested nested;
    nested.mCount = 9;
    std::vector<uint8_t> bytes = WriteObject(kMetaMagicSymbolPlain, nested);
    {
        // The first reader checks the unchanged bytes, so the mismatch found later can come only
        // from the flipped CRC. Its scope ends before the bytes are altered.
        BytesReader reader(bytes);
        ASSERT_TRUE(reader.mbOpened);
        EXPECT_TRUE(reader.mStream.VersionsMatch());
    }
    // Byte 16: 8 for magic and count, then 8 for the entry's symbol. Exclusive or with 0xFF is
    // certain to change the byte, whatever the CRC was.
    bytes[8 + 8] ^= 0xFF; // first entry's CRC
    BytesReader reader(bytes);
    ASSERT_TRUE(reader.mbOpened);
    EXPECT_FALSE(reader.mStream.VersionsMatch());
    SampleNested read;
    // A version mismatch is information for the caller, not an error: the stream stays open and
    // the object still reads.
    ReadObject(reader.mStream, read);
    EXPECT_EQ(read.mCount, 9);
}

TEST_F(MetaStreamTest, TextNamesResolveAsWrittenCanonicalOrLegacy) {
    // The type has to be described before any stream names it, or none of its spellings would have
    // anything to resolve to.
    GetTypeDescription<K3Texture>();
    uint32_t crc = GetTypeVersionRecord(GetTypeDescription<K3Texture>())->mVersionCrc;
    // The first three names lead to the same type, and since the CRC in the stream is that type's
    // own, the versions match. The unknown name keeps the symbol of its written text, clears
    // VersionsMatch and is reported, but the stream still opens.
    struct Case {
        const char* mName;
        Symbol mExpected;
        bool mReported;
    } cases[] = {
        {"K3Texture", Symbol("K3Texture"), false},
        {"class K3Texture", Symbol("K3Texture"), false},
        {"D3DTexture", Symbol("K3Texture"), false},
        {"NoSuchType", Symbol("NoSuchType"), true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = ByteBuilder().U32(kMetaMagicTextPlain).U32(1).Text(c.mName).U32(crc).mBytes;
        ConsoleCapture capture;
        BytesReader reader(bytes);
        ASSERT_TRUE(reader.mbOpened) << c.mName;
        EXPECT_EQ(reader.mStream.GetVersionEntry(0).mTypeSymbol, c.mExpected) << c.mName;
        EXPECT_EQ(reader.mStream.VersionsMatch(), !c.mReported) << c.mName;
        const CapturedLine* line = capture.Find("unknown type");
        EXPECT_EQ(line != nullptr, c.mReported) << c.mName;
        if (line) {
            EXPECT_EQ(line->mLevel, 2);
        }
    }
}

// ---- Size blocks and positions ----

TEST_F(MetaStreamTest, EndBlockOnPlainReadMovesToTheBlockEnd) {
    std::vector<uint8_t> bytes =
        ByteBuilder().U32(kMetaMagicTextPlain).U32(0).U32(10).U8(1).U8(2).U8(3).U8(4).U8(5).U8(6).U32(99).mBytes;
    BytesReader reader(bytes);
    MetaStream& stream = reader.mStream;
    // A block's size counts its own four bytes, so 10 means six bytes of content. The block starts
    // at 8 and ends at 18; after two bytes the reader stands at 14, and EndBlock moves it on to
    // 18.
    stream.BeginBlock();
    uint8_t two[2];
    stream.ReadBytes(two, 2);
    stream.EndBlock();
    EXPECT_EQ(stream.GetPosition(), 18u);
    uint32_t after = 0;
    stream.SerializeUInt32(after);
    EXPECT_EQ(after, 99u);
    EXPECT_EQ(stream.GetBlockDepth(), 0);
}

// Reads of every size cross the read-ahead's edges; moving the position drops it; Close leaves a
// caller's file where the stream stands.
TEST_F(MetaStreamTest, PlainReadsAcrossTheReadAheadKeepPositionsExact) {
    std::vector<uint8_t> body(20000);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 13 + i / 256);
    for (uint32_t magic : {kMetaMagicSymbolPlain, kMetaMagicSymbolB}) {
        std::vector<uint8_t> bytes =
            WriteStream(magic, [&](MetaStream& s) { s.WriteBytes(body.data(), uint32_t(body.size())); });
        BytesReader reader(bytes);
        MetaStream& stream = reader.mStream;
        ASSERT_TRUE(reader.mbOpened);
        const uint32_t start = stream.GetPosition();
        std::vector<uint8_t> got(body.size());
        // Sizes on and next to 256 and 4096, plus small ones, taken in turn. One round adds up to
        // 14071 bytes; the second ends early, with the last read cut from 4096 to the 58 bytes
        // remaining.
        const uint32_t sizes[] = {1, 3, 4, 255, 256, 257, 1000, 4095, 4096, 4097, 7};
        size_t done = 0;
        for (size_t i = 0; done < body.size(); ++i) {
            uint32_t take = uint32_t(std::min<size_t>(sizes[i % std::size(sizes)], body.size() - done));
            ASSERT_EQ(stream.ReadBytes(got.data() + done, take), take) << magic;
            done += take;
            // Checked after each read: the position has to count what was handed out, not how far
            // the read-ahead has already got in the file.
            ASSERT_EQ(stream.GetPosition(), start + done) << magic;
        }
        EXPECT_EQ(got, body) << magic;
        EXPECT_EQ(stream.GetBytesLeft(), 0u) << magic;
        EXPECT_FALSE(stream.HasError()) << magic;
        // The rest moves the position with Seek, which a transformed read stream ignores.
        if (magic != kMetaMagicSymbolPlain)
            continue;
        // Reading byte 10 leaves the stream at 11, advancing by 5000 reaches 5011, and reading one
        // more byte ends at 5012. A buffer kept across either move would return the wrong byte.
        stream.Seek(int32_t(start + 10), FileInterface::kSeekStart);
        uint8_t one = 0;
        stream.ReadBytes(&one, 1);
        EXPECT_EQ(one, body[10]);
        stream.Advance(5000);
        stream.ReadBytes(&one, 1);
        EXPECT_EQ(one, body[5011]);
        EXPECT_EQ(stream.GetPosition(), start + 5012);
        stream.Close();
        // The read-ahead may have taken the file further than the stream, so Close has to set it
        // back to the stream's own position.
        EXPECT_EQ(reader.mFile.Tell(), int32_t(start + 5012));
    }
}

TEST_F(MetaStreamTest, TransformedReadSkipsForwardByReadingAndNeverSeeks) {
    std::vector<uint8_t> body(3000);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 7);
    std::vector<uint8_t> bytes = WriteStream(kMetaMagicSymbolB, [&](MetaStream& s) {
        s.BeginBlock();
        s.WriteBytes(body.data(), uint32_t(body.size()));
        s.EndBlock();
        uint32_t marker = 0xCAFE;
        s.SerializeUInt32(marker);
        s.WriteBytes(body.data(), 600);
    });
    BytesReader reader(bytes);
    MetaStream& stream = reader.mStream;
    ASSERT_TRUE(stream.IsTransformed());
    uint32_t before = stream.GetPosition();
    stream.Seek(0, FileInterface::kSeekStart); // does nothing on a transformed read stream
    EXPECT_EQ(stream.GetPosition(), before);
    stream.BeginBlock();
    uint8_t first[5];
    stream.ReadBytes(first, 5);
    EXPECT_EQ(first[4], body[4]);
    // Five of the 3000 bytes are read, so 2995 remain to be dropped. They must be run through the
    // transform in order, as the reader has to know each block's number to undo it.
    stream.SkipToBlockEnd(); // reads and drops across several transform blocks
    stream.EndBlock();
    uint32_t marker = 0;
    stream.SerializeUInt32(marker);
    EXPECT_EQ(marker, 0xCAFEu);
    // The block closed above was the only one, so this works outside any block: 500 of the final
    // 600 bytes are dropped and the last 100 are compared, which leaves the stream exactly at its
    // end.
    stream.Advance(500);
    uint8_t tail[100];
    stream.ReadBytes(tail, 100);
    EXPECT_TRUE(std::equal(tail, tail + 100, body.begin() + 500));
    EXPECT_FALSE(stream.HasError());
    stream.Advance(1); // past the end
    EXPECT_TRUE(stream.HasError());
}

// Deep nesting outgrows the block table; sibling blocks of every small size put size words across
// the read-ahead's and the transform's block edges. Readers take at most one byte of a sibling, so
// most closes move; the position after each close matches the writer's.
TEST_F(MetaStreamTest, NestedAndSiblingBlocksCloseAtTheWritersPositions) {
    constexpr int kDepth = 100;
    constexpr uint32_t kSiblings = 700;
    for (uint32_t magic : {kMetaMagicSymbolPlain, kMetaMagicSymbolB}) {
        std::vector<uint32_t> ends;
        // The nested part is 100 times a size word and a value, 800 bytes, so all 100 blocks end
        // at 800. The siblings follow with 0 to 22 content bytes: the first ends at 804, the
        // second at 809.
        std::vector<uint8_t> bytes = WriteStream(magic, [&](MetaStream& s) {
            for (uint32_t d = 0; d < kDepth; ++d) {
                s.BeginBlock();
                s.SerializeUInt32(d);
            }
            for (int d = 0; d < kDepth; ++d) {
                s.EndBlock();
                ends.push_back(s.GetPosition());
            }
            for (uint32_t i = 0; i < kSiblings; ++i) {
                s.BeginBlock();
                for (uint32_t b = 0; b < i % 23; ++b) {
                    uint8_t byte = uint8_t(i + b);
                    s.WriteBytes(&byte, 1);
                }
                s.EndBlock();
                ends.push_back(s.GetPosition());
            }
        });
        BytesReader reader(bytes);
        MetaStream& stream = reader.mStream;
        ASSERT_TRUE(reader.mbOpened) << magic;
        // The reader counts from the start of the file and the writer from the start of the body,
        // so each recorded end needs this offset added.
        const uint32_t start = stream.GetPosition(); // the body's first byte, the writer's 0
        for (uint32_t d = 0; d < kDepth; ++d) {
            stream.BeginBlock();
            uint32_t value = 0;
            stream.SerializeUInt32(value);
            ASSERT_EQ(value, d) << magic;
        }
        EXPECT_EQ(stream.GetBlockDepth(), kDepth) << magic;
        size_t end = 0;
        for (int d = 0; d < kDepth; ++d) {
            stream.EndBlock();
            ASSERT_EQ(stream.GetPosition(), start + ends[end++]) << magic << " depth " << d;
        }
        for (uint32_t i = 0; i < kSiblings; ++i) {
            stream.BeginBlock();
            uint8_t first = 0;
            // Blocks of one byte are closed unread and longer ones after a single byte, so
            // EndBlock has to cover gaps from 1 to 21 bytes. The empty ones close where they
            // stand.
            if (i % 23 > 1) {
                stream.ReadBytes(&first, 1);
                ASSERT_EQ(first, uint8_t(i)) << magic << " sibling " << i;
            }
            stream.EndBlock();
            ASSERT_EQ(stream.GetPosition(), start + ends[end++]) << magic << " sibling " << i;
        }
        EXPECT_EQ(stream.GetBlockDepth(), 0) << magic;
        EXPECT_EQ(stream.GetBytesLeft(), 0u) << magic;
        EXPECT_FALSE(stream.HasError()) << magic;
    }
}

TEST_F(MetaStreamTest, TransformedReaderThatOverranItsBlockSetsTheErrorFlag) {
    std::vector<uint8_t> bytes = WriteStream(kMetaMagicSymbolB, [](MetaStream& s) {
        s.BeginBlock();
        uint32_t inner = 1;
        s.SerializeUInt32(inner);
        s.EndBlock();
        s.SerializeUInt32(inner);
    });
    BytesReader reader(bytes);
    reader.mStream.BeginBlock();
    uint8_t more[6];
    // The block holds four bytes and four more follow it, so the read itself succeeds. The flag is
    // raised by EndBlock, because a transformed stream cannot go back to the block's end.
    reader.mStream.ReadBytes(more, 6); // two bytes beyond the block
    reader.mStream.EndBlock();
    EXPECT_TRUE(reader.mStream.HasError());
}

// ---- Hostile input ----

TEST_F(MetaStreamTest, HostileLengthsAndBlocksSetTheErrorFlagAndReadNothing) {
    // The largest values also test the arithmetic: position 8 plus 0xFFFFFFFF wraps to 7 in 32
    // bits and would look in range if the two were simply added. A block size of 3 cannot even
    // cover its own size word.
    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mBody;
        bool mString; // read a String, else open a size block
    } cases[] = {
        {"string longer than the data", ByteBuilder().U32(1000).U8('a').mBytes, true},
        {"string length 0xFFFFFFFF", ByteBuilder().U32(0xFFFFFFFFu).mBytes, true},
        {"block size below its own count", ByteBuilder().U32(3).U32(0).mBytes, false},
        {"block past the end", ByteBuilder().U32(40).U32(0).mBytes, false},
        {"block size 0xFFFFFFFF", ByteBuilder().U32(0xFFFFFFFFu).mBytes, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = ByteBuilder().U32(kMetaMagicTextPlain).U32(0).Raw(c.mBody).mBytes;
        BytesReader reader(bytes);
        MetaStream& stream = reader.mStream;
        uint32_t position = stream.GetPosition();
        if (c.mString) {
            // Filled beforehand so that a refused length must be seen to empty the string. Only
            // the length word is consumed, hence position + 4.
            String text("kept?");
            stream.SerializeString(text);
            EXPECT_TRUE(text.empty()) << c.mWhat;
            EXPECT_EQ(stream.GetPosition(), position + 4) << c.mWhat;
        } else {
            stream.BeginBlock();
            stream.EndBlock();
        }
        EXPECT_TRUE(stream.HasError()) << c.mWhat;
        // Starts with all bits set, so the zero afterwards was written by the read and is not a
        // leftover.
        uint32_t after = 0xFFFFFFFFu;
        stream.SerializeUInt32(after); // everything after the flag reads as zeros
        EXPECT_EQ(after, 0u) << c.mWhat;
    }
}

TEST_F(MetaStreamTest, ShortReadZeroFillsAndSetsTheErrorFlag) {
    // The transformed variant can be built by hand here, because the six bytes after the magic are
    // less than one block and so are stored plain.
    for (uint32_t magic : {kMetaMagicTextPlain, kMetaMagicSymbolB}) {
        std::vector<uint8_t> bytes = ByteBuilder().U32(magic).U32(0).U8(0xAB).U8(0xCD).mBytes;
        BytesReader reader(bytes);
        ASSERT_TRUE(reader.mbOpened);
        uint8_t out[4] = {9, 9, 9, 9};
        // Two of the four bytes exist. The return value counts those, and the rest of the buffer
        // is cleared so that the caller does not go on with the old 9s.
        EXPECT_EQ(reader.mStream.ReadBytes(out, 4), 2u);
        EXPECT_EQ(out[0], 0xAB);
        EXPECT_EQ(out[1], 0xCD);
        EXPECT_EQ(out[2], 0);
        EXPECT_EQ(out[3], 0);
        EXPECT_TRUE(reader.mStream.HasError());
    }
}

TEST_F(MetaStreamTest, VersionTableNameLongerThanTheDataIsRefused) {
    // The name claims 5000 bytes with five left. The version table is read while opening, so this
    // fails in Open, earlier than a bad length in the body would.
    std::vector<uint8_t> bytes = ByteBuilder().U32(kMetaMagicTextPlain).U32(1).U32(5000).U8('i').U32(0).mBytes;
    BytesReader reader(bytes);
    EXPECT_FALSE(reader.mbOpened);
    EXPECT_TRUE(reader.mStream.HasError());
}

// A deflated stream whose header claims `size` for a body deflated from `body`.
std::vector<uint8_t> MakeDeflated(const std::vector<uint8_t>& body, uint32_t size, size_t keep = SIZE_MAX) {
    // packedSize goes in as the room available and comes back as the bytes used; without the
    // resize below, the unused tail would end up in the stream.
    size_t packedSize = RawDeflateBound(body.size());
    std::vector<uint8_t> packed(packedSize);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_EQ(RawDeflate(packed.data(), packedSize, body.data(), body.size()), 0);
    packed.resize(std::min(packedSize, keep));
    return ByteBuilder().U32(kMetaMagicSymbolDeflated).U32(size).U32(0).Raw(packed).mBytes;
}

TEST_F(MetaStreamTest, DeflatedSizeMustBePlausibleAndExact) {
    std::vector<uint8_t> body(4096, 0x41);
    std::vector<uint8_t> zeros(200000, 0);
    size_t zerosPacked = RawDeflateBound(zeros.size());
    std::vector<uint8_t> scratch(zerosPacked);
    RawDeflate(scratch.data(), zerosPacked, zeros.data(), zeros.size());
    // The claimed size must equal what the data inflates to: one byte more or less than 4096 is
    // refused. Deflate cannot expand beyond roughly 1032 to 1, so a claim of about 2 GB from this
    // short data is impossible. The last two rows keep 8 and 0 bytes of the packed data.
    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mBytes;
        bool mOpens;
    } cases[] = {
        {"exact", MakeDeflated(body, 4096), true},
        {"highly compressible but within the ratio", MakeDeflated(zeros, uint32_t(zeros.size())), true},
        {"claims one byte more", MakeDeflated(body, 4097), false},
        {"claims one byte less", MakeDeflated(body, 4095), false},
        {"claims beyond the deflate ratio", MakeDeflated(body, 0x7FFFFF00u), false},
        {"claims 0xFFFFFFFF", MakeDeflated(body, 0xFFFFFFFFu), false},
        {"deflate data cut short", MakeDeflated(body, 4096, 8), false},
        {"no deflate data", MakeDeflated(body, 4096, 0), false},
    };
    for (Case& c : cases) {
        ConsoleCapture capture;
        MetaStream stream;
        EXPECT_EQ(OpenNamed(stream, "packed.obj", c.mBytes), c.mOpens) << c.mWhat;
        EXPECT_EQ(stream.HasError(), !c.mOpens) << c.mWhat;
        if (!c.mOpens) {
            EXPECT_TRUE(capture.Contains("packed.obj")) << c.mWhat;
        }
    }
}

TEST_F(MetaStreamTest, RawInflateReportsDamagedAndUnfinishedInput) {
    std::vector<uint8_t> body(1000, 0x5A);
    size_t packedSize = RawDeflateBound(body.size());
    std::vector<uint8_t> packed(packedSize);
    ASSERT_EQ(RawDeflate(packed.data(), packedSize, body.data(), body.size()), Z_OK);
    std::vector<uint8_t> out(1000);
    // outSize is the room on entry and the bytes produced on return, which is why it is set again
    // before each call.
    size_t outSize = out.size();
    EXPECT_EQ(RawInflate(out.data(), outSize, packed.data(), packedSize), Z_OK);
    EXPECT_EQ(outSize, 1000u);
    outSize = out.size();
    // Input that stops early counts as damaged data, while too little room gives Z_BUF_ERROR, so a
    // caller can tell a bad file from a small buffer.
    EXPECT_EQ(RawInflate(out.data(), outSize, packed.data(), packedSize / 2), Z_DATA_ERROR);
    outSize = 10;
    EXPECT_EQ(RawInflate(out.data(), outSize, packed.data(), packedSize), Z_BUF_ERROR);
    size_t tiny = 2;
    EXPECT_EQ(RawDeflate(packed.data(), tiny, body.data(), body.size()), Z_BUF_ERROR);
}

// ---- Writing ----

TEST_F(MetaStreamTest, CloseAnswersZeroWhenNoFolderServesTheDirectory) {
    MetaStream stream;
    ASSERT_TRUE(stream.Open("memory:/lost.obj", MetaStream::eModeWrite));
    // Opened while the folder still serves and disabled before Close: the file is placed at
    // closing time, so this is where the failure has to show, as a 0 instead of the usual 1.
    mDirectory.SetDisabled(true, false, String());
    ConsoleCapture capture;
    EXPECT_EQ(stream.Close(), 0);
    EXPECT_EQ(mDirectory.GetFile("lost.obj"), nullptr);
    EXPECT_TRUE(capture.Contains("no folder"));
    mDirectory.SetDisabled(false, false, String());
}

TEST_F(MetaStreamTest, SetWriteMagicAcceptsOnlyTheNineVariantsOnAWriteStream) {
    FileMemory file; // outlives the stream, whose destructor writes into it
    MetaStream stream;
    EXPECT_FALSE(stream.SetWriteMagic(kMetaMagicTextPlain)); // not open
    ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    EXPECT_FALSE(stream.SetWriteMagic(0x12345678));
    // The refused value leaves the magic alone, and this also shows which variant a write stream
    // starts with. After that, the magic may be replaced repeatedly while nothing has been
    // written.
    EXPECT_EQ(stream.GetMagic(), kMetaMagicSymbolB);
    for (uint32_t magic : kMetaStreamMagics)
        EXPECT_TRUE(stream.SetWriteMagic(magic));
}

} // namespace

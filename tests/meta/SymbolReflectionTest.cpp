// Symbol and DebugString as reflected types: the 12-byte written form, text forms, conversion.
#include "MetaStreamTestUtil.h"

#include "core/CRC32.h"
#include "core/DebugString.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeVersionRecord.h"

namespace {

class SymbolReflectionTest : public MetaStreamFixture {};

// A memory window whose file says its Symbols carry no debug text (as some archives do).
class NoSymbolTextFile : public FileInterface_MemBuffer {
public:
    // With this answer a Symbol read takes the 8-byte hash and stops, so whatever follows belongs
    // to the next object.
    bool HasSymbolText() const override { return false; }
};

TEST_F(SymbolReflectionTest, DescriptionHoldsOneFixedSizeMember) {
    TypeDescription* type = GetTypeDescription<Symbol>();
    EXPECT_EQ(type->GetTypeName(), "Symbol");
    // Masking and comparing with the same two bits requires both to be set and ignores other
    // flags, so a further flag on the type does not fail the check.
    EXPECT_EQ(type->mFlags & (kTypeNoSizeBlock | 0x400000), kTypeNoSizeBlock | 0x400000u);
    // Eight bytes is the hash alone: a Symbol keeps no text in memory, which is why the written
    // text is empty.
    EXPECT_EQ(type->mSize, 8);
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_STREQ(type->mpFirstMember->mpName, "mCrc64");
    EXPECT_EQ(type->mpFirstMember->GetMemberTypeDescription(), GetTypeDescription<unsigned long long>());
    EXPECT_EQ(type->mpFirstMember->mpNext, nullptr);
    auto* made = static_cast<Symbol*>(type->New());
    EXPECT_TRUE(made->IsEmpty());
    type->Delete(made);
}

TEST_F(SymbolReflectionTest, WrittenSymbolIsTheHashThenAnEmptyText) {
    Symbol symbol("Agent Properties");
    std::vector<uint8_t> bytes = WriteObject(kMetaMagicSymbolPlain, symbol);
    uint32_t crc = GetTypeVersionRecord(GetTypeDescription<Symbol>())->mVersionCrc;
    // The header is the magic, a count of one and that one version record (type-name hash and
    // CRC); the object follows as an 8-byte hash and a zero text length. The CRC comes from the
    // live record, so the test pins the layout and not a particular CRC.
    EXPECT_EQ(bytes, ByteBuilder()
                         .U32(kMetaMagicSymbolPlain)
                         .U32(1)
                         .U64(Symbol("Symbol").mCrc64)
                         .U32(crc)
                         .U64(symbol.mCrc64)
                         .U32(0)
                         .mBytes);
    // Reading back must also consume the four zero bytes of the text length, otherwise
    // GetBytesLeft would give 4.
    BytesReader reader(bytes);
    Symbol read;
    ReadObject(reader.mStream, read);
    EXPECT_EQ(read, symbol);
    EXPECT_EQ(reader.mStream.GetBytesLeft(), 0u);
}

TEST_F(SymbolReflectionTest, DebugTextIsReadOnlyFromFilesThatCarryIt) {
    Symbol symbol("name");
    // The trailing 5 is the probe: if the text were left unread, the next int would come from the
    // text's length or characters and not be 5.
    std::vector<uint8_t> withText =
        ByteBuilder().U32(kMetaMagicTextPlain).U32(0).U64(symbol.mCrc64).Text("dropped text").U32(5).mBytes;
    BytesReader reader(withText);
    Symbol read;
    ReadObject(reader.mStream, read);
    int after = 0;
    ReadObject(reader.mStream, after);
    EXPECT_EQ(read, symbol);
    EXPECT_EQ(after, 5);

    // The same object without a text, so the 5 follows the hash directly. A reader that still
    // looked for a text would take that 5 as its length.
    std::vector<uint8_t> without = ByteBuilder().U32(kMetaMagicTextPlain).U32(0).U64(symbol.mCrc64).U32(5).mBytes;
    NoSymbolTextFile file;
    file.Init(without.data(), int32_t(without.size()), 0, false);
    MetaStream stream;
    ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
    ReadObject(stream, read);
    // Eight header bytes (magic and a zero count) plus the eight of the hash: nothing beyond the
    // hash was touched.
    EXPECT_EQ(stream.GetPosition(), 8u + 8u);
    ReadObject(stream, after);
    EXPECT_EQ(after, 5);
    EXPECT_FALSE(stream.HasError());
}

TEST_F(SymbolReflectionTest, HostileDebugTextLengthSetsTheErrorFlag) {
    // The length claims 2147483647 characters, but the stream ends right after it. The read has to
    // return with the error flag set instead of trusting the length.
    std::vector<uint8_t> bytes = ByteBuilder().U32(kMetaMagicTextPlain).U32(0).U64(1).U32(0x7FFFFFFF).mBytes;
    BytesReader reader(bytes);
    Symbol read;
    ReadObject(reader.mStream, read);
    EXPECT_TRUE(reader.mStream.HasError());
}

TEST_F(SymbolReflectionTest, TextFormsAndConversion) {
    TypeDescription* type = GetTypeDescription<Symbol>();
    String text("Module Name");
    // Starting from a non-empty value shows that FromString replaces the old hash.
    Symbol converted, parsed("stale");
    MetaConvertFromData data{&text, GetTypeDescription<String>()};
    EXPECT_EQ(PerformMetaOperation(&converted, type, nullptr, eMetaOpConvertFrom, &data), 1);
    EXPECT_EQ(PerformMetaOperation(&parsed, type, nullptr, eMetaOpFromString, &text), 1);
    EXPECT_EQ(converted, parsed);
    // The hash ignores letter case, so "Module Name" and "module name" give the same Symbol.
    EXPECT_EQ(converted, Symbol("module name"));
    // A null text is accepted: the operation still reports success and leaves an empty Symbol.
    EXPECT_EQ(PerformMetaOperation(&parsed, type, nullptr, eMetaOpFromString, nullptr), 1);
    EXPECT_TRUE(parsed.IsEmpty());
    // Only the hash is held, so there is no text to give back. ToString succeeds but clears the
    // string, which is why it starts non-empty here.
    String out("not yet");
    EXPECT_EQ(PerformMetaOperation(&converted, type, nullptr, eMetaOpToString, &out), 1);
    EXPECT_TRUE(out.empty());
    Symbol other = converted;
    // The answer comes back in mbEqual of the data block, so the operation's return value is not
    // looked at.
    MetaEquivalenceData same;
    same.mpOther = &other;
    PerformMetaOperation(&converted, type, nullptr, eMetaOpEquivalence, &same);
    EXPECT_TRUE(same.mbEqual);
}

TEST_F(SymbolReflectionTest, DebugStringOperations) {
    TypeDescription* type = GetTypeDescription<DebugString>();
    EXPECT_EQ(type->GetTypeName(), "DebugString");
    DebugString text;
    String source("debug words");
    MetaConvertFromData data{&source, GetTypeDescription<String>()};
    EXPECT_EQ(PerformMetaOperation(&text, type, nullptr, eMetaOpConvertFrom, &data), 1);
    EXPECT_EQ(std::string_view(text), "debug words");
    MetaStateChecksumData checksum;
    PerformMetaOperation(&text, type, nullptr, eMetaOpStateChecksum, &checksum);
    // The checksum covers the 11 characters without a terminator, starting from 0.
    EXPECT_EQ(checksum.mCrc, CRC32(0, "debug words", 11));
    String shown;
    PerformMetaOperation(&text, type, nullptr, eMetaOpToString, &shown);
    EXPECT_EQ(shown, "debug words");
    std::vector<uint8_t> bytes = WriteObject(kMetaMagicSymbolPlain, text);
    // Skipping eight bytes passes the magic and the count. The text starts right there, so no
    // version record was written for DebugString.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()), ByteBuilder().Text("debug words").mBytes);
    // Read back from a longer stored text: 22 bytes kept, the rest passed over.
    std::vector<uint8_t> stored =
        ByteBuilder().U32(kMetaMagicTextPlain).U32(0).Text(std::string(40, 'k')).U32(9).mBytes;
    // Of the 40 stored characters 18 must be skipped; otherwise the int read next would be made of
    // 'k' bytes and not be 9.
    BytesReader reader(stored);
    DebugString read;
    ReadObject(reader.mStream, read);
    int after = 0;
    ReadObject(reader.mStream, after);
    EXPECT_EQ(std::string_view(read), std::string(22, 'k'));
    EXPECT_EQ(after, 9);
}

} // namespace

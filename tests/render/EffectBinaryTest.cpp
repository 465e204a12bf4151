// Effect binaries written by the engine's writer and read back on the null GL backend: the cache by
// variance mask, skipped records, release and reload through the object cache, and damaged files.
#include "../common/ConsoleCapture.h"
#include "common/TypeRegistrationForTests.h"
#include "GlTestContext.h"
#include "MemoryDirectory.h"

#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "render/EffectManager.h"
#include "render/GlApi.h"
#include "render/K3Effect.h"
#include "render/K3EffectBinary.h"
#include "render/K3EffectBinaryFile.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/demo_builder/EffectSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds effect binaries in memory, turns them into bytes and reads them back by two routes: Load,
// which makes effects from the records and keeps none of them, and ReadEffectBinaryRecords, which
// keeps the records and makes no effects. Bytes come from the engine's writer through FxbBytes, or
// from HandMadeBinary where a test needs foreign records or a chosen stream variant. Later tests
// start from text specs instead, and the last one builds the demo's effects on a GL context under
// a fixture of its own. Type registration and the effect manager's static state are shared between
// tests, so a fixture or test sets them up before touching a binary.
class EffectBinaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTypesForTests();
        UseNullGlApi();
        ResetGlCallCounts();
        // The manager's state is static and outlives a test, so what an earlier test left is
        // dropped before the tables are prepared again.
        EffectManager::Shutdown(); // effects come from records (the FXB path)
        EffectManager::PrepareTables();
    }
    void TearDown() override { UseNullGlApi(); }
};

// Stores the characters without the terminating zero, since strlen does not count it; the length
// travels with the buffer.
void SetText(BinaryBuffer& buffer, const char* text) { buffer.SetData(int32_t(strlen(text)), text); }

// A GLSL record with one pass reading streams 0 and 1 and the given parameters.
K3EffectBinaryDataCg_GL* MakeFxbRecord(uint32_t variance, int32_t platform = kEffectPlatformThisBuild,
                                       std::initializer_list<int32_t> parameters = {55, 108, 178}) {
    // The caller gets a raw pointer. FxbBytes passes it on to AddRecord and does not delete it,
    // while HandMadeBinary deletes the record itself after writing it.
    auto* record = new K3EffectBinaryDataCg_GL();
    record->mPlatform = platform;
    record->mVariance = variance;
    K3EffectBinaryDataCg::Pass pass;
    SetText(pass.mVertexProgram, "attribute vec3 A0;\nvoid main() { gl_Position = vec4(A0, 1.0); }\n");
    SetText(pass.mFragmentProgram, "void main() { gl_FragColor = vec4(1.0); }\n");
    // Each stream kind sets its own bit in mStreamFlags: kinds 0 and 1 give 0x1 | 0x2 = 0x3, the
    // value the round trip expects.
    pass.mVertexDecl.AddStream(0);
    pass.mVertexDecl.AddStream(1);
    for (int32_t p : parameters)
        pass.mParameters.Set(p);
    // Derived from the parameter set, so it has to follow the loop that fills it. The default
    // parameters 55, 108 and 178 give 0xD.
    pass.mNeededInterface = GetParameterInterfaceMask(pass.mParameters);
    pass.mFragmentOffsets.Add(7u);
    // The record's own set is the union over its passes; with a single pass the two sets are
    // equal.
    record->mParameters.Union(pass.mParameters);
    record->mPasses.Add(pass);
    K3EffectBinaryDataCg::SamplerState sampler;
    // Names one of the default parameters. A caller passing a list without 108 would still get
    // this sampler state.
    sampler.mParameter = 108;
    record->mSamplerState.Add(sampler);
    return record;
}

// An empty list is allowed and gives a binary whose record count is zero. Callers assert that the
// bytes are not empty, or long enough, before relying on them.
std::vector<uint8_t> FxbBytes(int32_t type, std::initializer_list<K3EffectBinaryData*> records) {
    K3EffectBinary binary(type, 0, kEffectQualityLow);
    for (K3EffectBinaryData* record : records)
        binary.AddRecord(record);
    return MakeEffectBinaryBytes(binary);
}

// Null means that the bytes were refused. The name is what the reader puts in its messages, and
// BytesAfterTheLastRecordAreReported looks for it there.
std::unique_ptr<K3EffectBinary> Load(const std::vector<uint8_t>& bytes) {
    return std::unique_ptr<K3EffectBinary>(ReadEffectBinaryBytes(bytes.data(), bytes.size(), "t.k3fxb"));
}

TEST_F(EffectBinaryTest, WriteReadRoundTrip) {
    std::vector<uint8_t> bytes = FxbBytes(kEffectTypeText, {MakeFxbRecord(0)});
    ASSERT_FALSE(bytes.empty());
    std::unique_ptr<K3EffectBinary> loaded = Load(bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mStateCrc, EffectManager::mLayoutHash);
    EXPECT_EQ(loaded->mVersion, 1);
    EXPECT_EQ(loaded->mEffectType, kEffectTypeText);
    EXPECT_EQ(loaded->mEffectTechnique, kEffectQualityLow);
    EXPECT_EQ(loaded->GetRecordCount(), 0) << "reading keeps no records";
    EXPECT_EQ(loaded->GetEffectCount(), 1);
    K3Effect* effect = loaded->GetEffect(0);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetPassCount(), 1);

    // The same bytes through the other reader: now the records can be inspected field by field,
    // and no effect exists.
    std::unique_ptr<K3EffectBinary> kept(ReadEffectBinaryRecords(bytes.data(), bytes.size(), "t.k3fxb"));
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->GetRecordCount(), 1);
    EXPECT_EQ(kept->GetEffectCount(), 0);
    // The downcast holds because the one record written was made by MakeFxbRecord, which creates
    // this type.
    auto* record = static_cast<K3EffectBinaryDataCg_GL*>(kept->GetFirstRecord());
    ASSERT_EQ(record->mPasses.GetSize(), 1);
    const K3EffectBinaryDataCg::Pass& pass = record->mPasses[0];
    EXPECT_EQ(pass.mVertexDecl.mStreamFlags, 0x3u);
    EXPECT_TRUE(pass.mParameters.Test(55) && pass.mParameters.Test(108) && pass.mParameters.Test(178));
    EXPECT_EQ(pass.mNeededInterface, 0xDu);
    // MakeFxbRecord leaves the state mask alone, so this shows that a pass's initial value
    // survives the trip.
    EXPECT_EQ(pass.mStateMask, K3RenderStateBlock::GetDefault());
    ASSERT_EQ(pass.mFragmentOffsets.GetSize(), 1);
    EXPECT_EQ(pass.mFragmentOffsets[0], 7u);
    ASSERT_EQ(record->mSamplerState.GetSize(), 1);
    EXPECT_EQ(record->mSamplerState[0].mParameter, 108);
    // Comparing whole files also covers the fields not checked one by one above. It needs the kept
    // records: the binary from Load has none left to write.
    EXPECT_EQ(MakeEffectBinaryBytes(*kept), bytes) << "a rewrite gives the same bytes";
}

TEST_F(EffectBinaryTest, WritingStampsTheLayoutHash) {
    K3EffectBinary binary(3, 0, 1);
    // A value that cannot be mistaken for the hash. The writer replaces it in the object it is
    // given, not just in the bytes, so the binary itself is checked after writing.
    binary.mStateCrc = 0x12345678;
    std::vector<uint8_t> bytes = MakeEffectBinaryBytes(binary);
    EXPECT_EQ(binary.mStateCrc, EffectManager::mLayoutHash);
    std::unique_ptr<K3EffectBinary> loaded = Load(bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetEffectCount(), 0);
    EXPECT_EQ(loaded->GetEffect(0), nullptr) << "a file without records serves nothing";
    EXPECT_EQ(loaded->GetCachedEffectCount(), 0) << "misses are not cached";
}

TEST_F(EffectBinaryTest, VarianceCacheFollowsNormalisation) {
    // Type 1 allows variance 0x1C0000.
    std::vector<uint8_t> bytes = FxbBytes(1, {MakeFxbRecord(0x0), MakeFxbRecord(0x80000), MakeFxbRecord(0x0, 3)});
    // The third record repeats variance 0 for another platform. Were it not dropped, the count
    // below would be 3.
    std::unique_ptr<K3EffectBinary> loaded = Load(bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetEffectCount(), 2) << "the platform 3 record is read through and dropped";
    K3Effect* second = loaded->GetEffect(0x80000);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetVariance(), 0x80000u);
    // Bit 0 is outside 0x1C0000, so 0x80001 normalises to 0x80000 and finds the same effect.
    EXPECT_EQ(loaded->GetEffect(0x80001), second);
    // Two entries come from the records' own masks, 0 and 0x80000, and the third is 0x80001 from
    // the lookup just made. Asking for it again must return the same effect.
    EXPECT_EQ(loaded->GetCachedEffectCount(), 3) << "the requested mask is cached as well";
    EXPECT_EQ(loaded->GetEffect(0x80001), second);
    // With bit 0 removed this is variance 0, which is the first record's effect.
    EXPECT_NE(loaded->GetEffect(0x1), second);
    // This bit is allowed, so it stays in the mask; no record has that variance, and the lookup
    // must not fall back to another one.
    EXPECT_EQ(loaded->GetEffect(0x100000), nullptr);
}

// Writes a file body by hand: the members of a type 3 binary, then records given as (type name,
// payload) inside size blocks; the stream variant is the writer's unless a magic is given.
std::vector<uint8_t> HandMadeBinary(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& records,
                                    K3EffectBinaryData* goodRecord, uint32_t magic = 0) {
    FileMemory file;
    MetaStream stream;
    // The magic is chosen after the stream is open and before anything is written to it. An empty
    // result tells the caller that the file could not be made.
    if (!stream.OpenFile(&file, MetaStream::eModeWrite) || (magic != 0 && !stream.SetWriteMagic(magic)))
        return {};
    K3EffectBinary members(kEffectTypeText, 0, 1);
    // Writes just the described members. The record count and the records follow by hand, which is
    // what lets a test put arbitrary types and payloads there.
    TypeRegistry::DefaultSerialize(&members, GetTypeDescription<K3EffectBinary>(), nullptr, &stream);
    // The good record is written last and counted with the others, so the count matches the number
    // of blocks that follow.
    uint32_t count = uint32_t(records.size() + (goodRecord ? 1 : 0));
    stream.SerializeUInt32(count);
    for (const auto& [name, payload] : records) {
        // The block encloses both the type name and the payload, so a reader that does not want
        // the type can move on by the block's size without understanding the payload.
        stream.BeginBlock();
        Symbol symbol(name);
        PerformMetaOperation(&symbol, GetTypeDescription<Symbol>(), nullptr, eMetaOpSerialize, &stream);
        stream.WriteBytes(payload.data(), uint32_t(payload.size()));
        stream.EndBlock();
    }
    if (goodRecord) {
        stream.BeginBlock();
        Symbol symbol = goodRecord->GetTypeDescription()->mNameSymbol;
        PerformMetaOperation(&symbol, GetTypeDescription<Symbol>(), nullptr, eMetaOpSerialize, &stream);
        // Object and description are both asked of the record, so they agree on its concrete type
        // although the pointer is to the base.
        PerformMetaOperation(goodRecord->GetSerializeObject(), goodRecord->GetTypeDescription(), nullptr,
                             eMetaOpSerialize, &stream);
        stream.EndBlock();
        delete goodRecord;
    }
    // The bytes are taken from the file only after the stream has closed successfully.
    if (stream.Close() != 1)
        return {};
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    // Writing left the file position behind the data, so it goes back to the start before the
    // read.
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

TEST_F(EffectBinaryTest, RecordsOfOtherTypesAreSkipped) {
    // Called for its effect, with the result unused: the description of int is requested before
    // the reader meets that name, so "int" stands for a known type that is no record, unlike
    // "NoSuchRecordType".
    GetTypeDescription<int>();
    const std::vector<uint8_t> junk(24, 0xEE);
    std::vector<uint8_t> bytes = HandMadeBinary(
        {{"NoSuchRecordType", junk}, {"K3EffectBinaryData", junk}, {"K3EffectBinaryDataCg", junk}, {"int", junk}},
        MakeFxbRecord(0));
    ASSERT_FALSE(bytes.empty());
    ConsoleCapture capture;
    std::unique_ptr<K3EffectBinary> loaded = Load(bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetEffectCount(), 1) << "the record after the skipped ones is read";
    int32_t skipped = 0;
    for (const CapturedLine& line : capture.Lines()) {
        // Other captured lines are ignored. Each of the four junk records must give one such line,
        // at level 0, so a skip is reported but not as a warning.
        if (line.mText.find("skipped") != std::string::npos) {
            EXPECT_EQ(line.mLevel, 0);
            EXPECT_EQ(line.Category(), "Render");
            ++skipped;
        }
    }
    EXPECT_EQ(skipped, 4);
}

TEST_F(EffectBinaryTest, TruncationAtEveryByteFails) {
    // The second record is for platform 3, so some cuts fall inside a record that would be dropped
    // anyway; those must fail as well.
    std::vector<uint8_t> bytes = FxbBytes(kEffectTypeText, {MakeFxbRecord(0), MakeFxbRecord(0x1, 3)});
    ASSERT_FALSE(bytes.empty());
    ConsoleCapture capture; // keeps the lines out of the test output
    // Runs from the empty input to one byte short of the whole file, which is itself left out
    // because it reads correctly.
    for (size_t size = 0; size < bytes.size(); ++size) {
        // Each cut is a vector of its own, so the missing bytes do not simply follow it in memory.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(size));
        EXPECT_EQ(Load(cut), nullptr) << "cut at " << size;
        std::unique_ptr<K3EffectBinary> kept(ReadEffectBinaryRecords(cut.data(), cut.size(), "t.k3fxb"));
        EXPECT_EQ(kept, nullptr) << "cut at " << size;
    }
}

// Bytes after the last record that no record describes: the records still read, and one level-1
// line says how many bytes were left unread.
TEST_F(EffectBinaryTest, BytesAfterTheLastRecordAreReported) {
    for (const bool withRecord : {false, true}) {
        SCOPED_TRACE(withRecord ? "one record" : "no record");
        // A plain stream: appended bytes leave the scrambled variants' last block unreadable.
        std::vector<uint8_t> bytes = HandMadeBinary({}, withRecord ? MakeFxbRecord(0) : nullptr, kMetaMagicSymbolPlain);
        ASSERT_FALSE(bytes.empty());
        // Copied before the padding is added, as the control for the end of the loop.
        const std::vector<uint8_t> whole = bytes;
        bytes.resize(bytes.size() + 600, 0x5A);
        const char* kLine = "600 bytes after the last of its";
        {
            // Each read gets its own capture, so a line from one reader cannot satisfy the check
            // on the other.
            ConsoleCapture capture;
            std::unique_ptr<K3EffectBinary> loaded = Load(bytes);
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->GetEffectCount(), withRecord ? 1 : 0);
            const CapturedLine* line = capture.Find(kLine);
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->mLevel, kConsoleLevelWarning);
            EXPECT_NE(line->mText.find("\"t.k3fxb\""), std::string::npos) << line->mText;
        }
        {
            ConsoleCapture capture;
            std::unique_ptr<K3EffectBinary> kept(ReadEffectBinaryRecords(bytes.data(), bytes.size(), "t.k3fxb"));
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(kept->GetRecordCount(), withRecord ? 1 : 0);
            EXPECT_NE(capture.Find(kLine), nullptr);
        }
        // The control: the unpadded file must load without the line. The search text leaves out
        // the number, so a report of any byte count would be found.
        ConsoleCapture capture;
        EXPECT_NE(Load(whole), nullptr);
        EXPECT_EQ(capture.Find("bytes after the last"), nullptr);
    }
}

TEST_F(EffectBinaryTest, HostileCountsAndTypesFail) {
    std::vector<uint8_t> bytes = FxbBytes(kEffectTypeText, {});
    ASSERT_GE(bytes.size(), 4u);
    std::vector<uint8_t> counted = bytes;
    // With no records the count's four bytes are zero, so these two writes make FF 00 00 7F, or
    // 0x7F0000FF. That is still positive as a signed number, so the check on what fits has to
    // refuse it, not a check on the sign.
    counted[counted.size() - 4] = 0xFF; // record count, little-endian, last in the file
    counted[counted.size() - 1] = 0x7F;
    ConsoleCapture capture;
    EXPECT_EQ(Load(counted), nullptr);
    EXPECT_TRUE(capture.Contains("records do not fit"));

    // The writer accepts the out-of-range type; it is the reader that refuses it. The capture is
    // shared with the case above, but the two messages differ.
    K3EffectBinary bad(200, 0, 1);
    std::vector<uint8_t> typed = MakeEffectBinaryBytes(bad);
    EXPECT_EQ(Load(typed), nullptr);
    EXPECT_TRUE(capture.Contains("effect type 200"));
}

// A plain (untransformed) stream can move back to a block's end, so a record read past its block
// must be caught by the reader itself.
TEST_F(EffectBinaryTest, ARecordReadPastItsBlockFails) {
    const std::vector<uint8_t> bytes = HandMadeBinary({}, MakeFxbRecord(0), kMetaMagicSymbolPlain);
    ASSERT_FALSE(bytes.empty());
    ConsoleCapture capture;
    std::unique_ptr<K3EffectBinary> whole = Load(bytes);
    ASSERT_NE(whole, nullptr);
    // The unchanged bytes must load first, so that the failure below can only come from the
    // shortened block.
    EXPECT_EQ(whole->GetEffectCount(), 1);

    // The record's block is the last thing in the file: its word counts the bytes to the end. The
    // record's last 8 bytes are put outside it.
    size_t word = 0;
    uint32_t blockSize = 0;
    // Tries every byte offset, as the word need not be aligned, and stops at the first whose value
    // equals the bytes from it to the end, its own four included. In a file of 1000 bytes, a word
    // at 300 would hold 700.
    for (; word + 4 <= bytes.size(); ++word) {
        std::memcpy(&blockSize, &bytes[word], 4); // little-endian, as written
        if (blockSize == bytes.size() - word)
            break;
    }
    // Without a match the loop ends with word at size - 3, so word + 4 is past the end and this
    // fails. It also rejects a match in the last four bytes, which would be a block with no
    // content.
    ASSERT_LT(word + 4, bytes.size());
    std::vector<uint8_t> shortBlock = bytes;
    // In the same example 700 becomes 692. The file keeps its length, so the record's last 8 bytes
    // can still be read and only the block's end shows the error.
    blockSize -= 8;
    std::memcpy(&shortBlock[word], &blockSize, 4);
    EXPECT_EQ(Load(shortBlock), nullptr);
    EXPECT_TRUE(capture.Contains("record 0 ends past its block"));
    std::unique_ptr<K3EffectBinary> kept(ReadEffectBinaryRecords(shortBlock.data(), shortBlock.size(), "t.k3fxb"));
    EXPECT_EQ(kept, nullptr);
}

// Through the object cache: a loaded binary releases its effects and reads its file again on the
// next access.
TEST_F(EffectBinaryTest, ReleaseThenNextAccessLoadsAgain) {
    // The directory is a local that the file system refers to by pointer, so it is removed from
    // the file system at the end, while both still exist.
    MemoryDirectory directory;
    auto* fileSystem = new FileSysBase();
    fileSystem->AddDirectory(&directory, true);
    fileSystem->SetCurrentDirectory(&directory);
    auto* cache = new ObjectCache();
    directory.SetFile("Text_QLo.k3fxb", FxbBytes(kEffectTypeText, {MakeFxbRecord(0)}));
    {
        Handle<K3EffectBinary> handle;
        handle.HandleBase::SetObject("Text_QLo.k3fxb", GetTypeDescription<K3EffectBinary>());
        K3EffectBinary* binary = handle.Get();
        ASSERT_NE(binary, nullptr);
        EXPECT_EQ(binary->GetOwnerInfo(), handle.GetHandleObjectInfo());
        K3Effect* first = binary->GetEffect(0);
        ASSERT_NE(first, nullptr);

        // The file changes: a second record proves that it is read again.
        directory.SetFile("Text_QLo.k3fxb", FxbBytes(kEffectTypeText, {MakeFxbRecord(0), MakeFxbRecord(0x1)}));
        binary->ReleaseDeviceObjects();
        // The binary object itself outlives the release, so it can still be asked: its effects,
        // cached masks and video memory are gone.
        EXPECT_EQ(binary->GetEffectCount(), 0);
        EXPECT_EQ(binary->GetCachedEffectCount(), 0);
        EXPECT_EQ(binary->GetVideoMemorySize(), 0);
        // The access goes through the handle, not the old pointer, since that is what brings the
        // file in again.
        K3Effect* again = handle->GetEffect(0);
        ASSERT_NE(again, nullptr);
        // The first version had one record, so 2 can only come from the new file.
        EXPECT_EQ(handle->GetEffectCount(), 2);
    }
    // Teardown runs in dependency order: the cache, then the object infos no handle refers to any
    // more, then the directory's registration and the file system.
    delete cache;
    HandleObjectInfo::DeleteUnreferenced();
    fileSystem->RemoveDirectory(&directory);
    delete fileSystem;
}

// "record P all" repeats its block once per variance mask the type normalises to at the binary's
// quality: exactly the masks that some mask normalises to, each a fixed point, in ascending order.
TEST_F(EffectBinaryTest, RecordAllExpandsOverEveryNormalisedMask) {
    const std::string spec = "type NormalMap3Lights\nfeatures 0x2\ntechnique 1\nrecord 7 all\npass\n"
                             "streams 0 1\nparameters sWorldViewProjectionMatrix sDiffuseMap\n";
    K3EffectBinary binary(0, 0, kEffectQualityLow);
    std::string error;
    ASSERT_TRUE(ParseEffectSource(spec, ".", binary, error)) << error;

    std::vector<uint32_t> expected;
    // Tries all 2,097,152 masks of 21 bits, which is how the expected set is found without
    // repeating the normalisation rules here.
    for (uint32_t variance = 0; variance < (1u << 21); ++variance) {
        // Both values are set afresh in each round because NormalizeFeatures takes them as in-out
        // arguments.
        uint32_t features = 0x2;
        uint32_t normalised = variance;
        EffectManager::NormalizeFeatures(0, kEffectQualityLow, features, normalised);
        // A linear search is enough, as the list ends with 72 entries however many masks are
        // tried.
        if (std::find(expected.begin(), expected.end(), normalised) == expected.end())
            expected.push_back(normalised);
    }
    // Masks were collected in order of first appearance. The made list is deliberately not sorted,
    // so the comparison below checks the records' order as well as their masks.
    std::sort(expected.begin(), expected.end());
    std::vector<uint32_t> made;
    for (K3EffectBinaryData* record = binary.GetFirstRecord(); record; record = K3EffectBinary::GetNextRecord(record)) {
        made.push_back(record->mVariance);
        auto* gl = static_cast<K3EffectBinaryDataCg_GL*>(record);
        ASSERT_EQ(gl->mPasses.GetSize(), 1);
        EXPECT_EQ(gl->mPasses[0].mVertexDecl.mStreamFlags, 0x3u);
        EXPECT_TRUE(gl->mParameters.Test(108));
    }
    EXPECT_EQ(made, expected);
    EXPECT_EQ(made.size(), 72u); // 9 light masks times 8 render-state masks
}

TEST_F(EffectBinaryTest, RecordAllErrorsNameTheirLine) {
    // The first case needs the type because the masks depend on it. The second has its error
    // inside the repeated block, yet must report the source line, 4, and report it once. In the
    // third, "x" is no platform number, so the line is not taken as a record at all.
    const struct {
        const char* mpSpec;
        const char* mpError;
    } cases[] = {
        {"record 7 all\ntype Text\n", "line 1: \"record ... all\" before the type line"},
        {"type Text\nrecord 7 all\npass\nstreams 99\n", "line 4: bad stream kind \"99\""},
        {"type Text\nrecord x all\npass\n", "line 2: \"record\" is not a directive outside a pass"},
    };
    for (const auto& c : cases) {
        K3EffectBinary binary(0, 0, kEffectQualityLow);
        std::string error;
        EXPECT_FALSE(ParseEffectSource(c.mpSpec, ".", binary, error)) << c.mpSpec;
        // The whole text is compared, so a second message or a different line number would fail.
        EXPECT_EQ(error, c.mpError) << c.mpSpec;
    }
}

// The demo's binaries, built from their specs as the demo build does: the records of the empty and
// the widest variance mask compile and link on the ES 2 context.
class EffectBinaryGlTest : public GlTest {};

TEST_F(EffectBinaryGlTest, DemoEffectsBuild) {
    RegisterTypesForTests();
    EffectManager::Shutdown();
    const std::string folder = std::string(DEMO_SOURCE_DIR) + "/effects/";
    const struct {
        const char* mpSpec;
        const char* mpFile;
        bool mbVariants;
    } cases[] = {
        {"Text.fx.txt", "Text_QLo.k3fxb", false},
        {"NormalMap3Lights_BMP.fx.txt", "NormalMap3Lights_BMP_QLo.k3fxb", true},
        {"NormalMap3Lights_BMP_VCOL.fx.txt", "NormalMap3Lights_BMP_VCOL_QLo.k3fxb", true},
        {"ScenePreZ.fx.txt", "ScenePreZ_QLo.k3fxb", false},
        {"ScenePreZAlphaTest.fx.txt", "ScenePreZAlphaTest_QLo.k3fxb", false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        std::string fileName;
        std::string error;
        ASSERT_TRUE(MakeEffectBinaryFromSource(folder + c.mpSpec, bytes, fileName, error)) << error;
        // The file name is an output of the build: the effect's name with the quality suffix
        // "_QLo" in place of the spec's ".fx.txt".
        EXPECT_EQ(fileName, c.mpFile);
        ConsoleCapture capture;
        std::unique_ptr<K3EffectBinary> binary = Load(bytes);
        ASSERT_NE(binary, nullptr) << c.mpSpec;
        // The widest mask the type normalises to has a record as well as the empty one.
        uint32_t features = binary->mEffectFeatures;
        // Starts with all bits set and lets the normalisation take away what the type does not
        // allow.
        uint32_t widest = 0xFFFFFFFFu;
        EffectManager::NormalizeFeatures(binary->mEffectType, binary->mEffectTechnique, features, widest);
        EXPECT_EQ(widest != 0, c.mbVariants) << c.mpSpec;
        // For a type without variants widest is 0, so the same effect is simply checked twice.
        for (uint32_t variance : {0u, widest}) {
            K3Effect* effect = binary->GetEffect(variance);
            ASSERT_NE(effect, nullptr) << c.mpSpec << " " << variance;
            EXPECT_EQ(effect->Begin(), 1);
            // The message is evaluated only when the check fails, and there may be no captured
            // line then, hence the test for an empty capture. The check after the loop needs none:
            // it fails only when a line exists.
            EXPECT_TRUE(effect->IsValid()) << c.mpSpec << ": " << (capture.Empty() ? "" : capture.Last().mText);
            effect->End();
        }
        EXPECT_TRUE(capture.Empty()) << c.mpSpec << ": " << capture.Last().mText;
        binary.reset(); // its GL objects go while the context is current
    }
}

} // namespace

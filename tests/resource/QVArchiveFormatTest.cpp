// The archive format: per-version layouts, stored tables, enciphering, the CRC, the reader's
// bounds checks, and the writer's header and table against the builder's bytes.
#include "common/ConsoleCapture.h"
#include "core/FileMemory.h"
#include "core/HuffmanTree.h"
#include "QVArchiveTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Overwrites four bytes in place in the host's byte order. memcpy lets the position be unaligned,
// which matters because some fields lie at odd offsets such as 45. The vector is not grown, so at
// + 4 must not pass its end.
void PutInt(std::vector<uint8_t>& bytes, size_t at, int32_t value) { std::memcpy(&bytes[at], &value, 4); }

// The reading counterpart of PutInt, with the same rule: four bytes must exist from the given
// position on.
int32_t GetInt(const std::vector<uint8_t>& bytes, size_t at) {
    int32_t value = 0;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

// The two texts differ in content and length (11 and 5 bytes), so an entry read from a wrong
// offset or with a wrong size shows up in the compared text.
ArchiveBuilder TwoFileBuilder(const ArchiveBuildOptions& options) {
    ArchiveBuilder builder(options);
    builder.AddFile("a.prop", std::string("alpha bytes"));
    builder.AddFile("b.prop", std::string("bravo"));
    return builder;
}

// A version 1 archive, field by field: the smallest layout.
const uint8_t kVersion1Archive[] = {
    1,   0,   0, 0,                // version
    0,   0,   0, 0,                // enciphered: no
    27,  0,   0, 0,                // table size
    0,   0,   0, 0,                // table: folder count
    1,   0,   0, 0,                //        file count
    3,   0,   0, 0, 'x', '.', 'y', //        name
    0,   0,   0, 0,                //        reserved
    0,   0,   0, 0,                //        offset
    2,   0,   0, 0,                //        size
    'h', 'i',                      // data
};

// Ties the builder to bytes written by hand. The other tests take the builder's output as their
// reference, so a layout mistake shared by builder and reader would otherwise go unnoticed.
TEST(QVArchiveFormatTest, HandWrittenVersion1MatchesBuilderAndMounts) {
    ArchiveBuildOptions options;
    options.mVersion = 1;
    ArchiveBuilder builder(options);
    builder.AddFile("x.y", std::string("hi"));
    const std::vector<uint8_t> expected(std::begin(kVersion1Archive), std::end(kVersion1Archive));
    EXPECT_EQ(builder.Build(), expected);

    MemoryArchive archive(expected);
    ASSERT_TRUE(archive.mbMounted);
    EXPECT_EQ(archive->GetVersion(), 1);
    // The data starts after 12 header bytes (version, enciphered, table size) and the 27 table
    // bytes: 12 + 27 = 39. The table is 4 + 4 for the counts, 4 + 3 for the name and 3 * 4 for the
    // last three fields.
    EXPECT_EQ(archive->GetDataStart(), 39);
    // The entry is stored as "x.y" and asked for as "X.Y", so this also checks that opening
    // ignores case.
    EXPECT_EQ(ToText(ReadEntry(*archive, "X.Y")), "hi");
}

// Each version adds its fields before the table size; the reader takes them from there.
TEST(QVArchiveFormatTest, EachVersionPlacesTheTableSizeAfterItsFields) {
    // Offsets for a plain archive. Version 8 adds a single byte, moving the table size from 44 to
    // 45, so from there on it is not aligned to four bytes. Versions 5 and 6 share offset 40.
    const struct {
        int32_t mVersion;
        size_t mTableSizeAt;
    } kCases[] = {{1, 8}, {2, 12}, {3, 24}, {4, 32}, {5, 40}, {6, 40}, {7, 44}, {8, 45}, {9, 49}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mVersion);
        ArchiveBuildOptions options;
        options.mVersion = c.mVersion;
        // The options are set for each version, even those whose header has no such field. The
        // getters below then tell a value read from the file from the default of an older version.
        options.mReservedWord = 0x1234;
        options.mKeptWord = 0x5678;
        options.mIgnoredWord = 77;
        options.mbNoSymbolText = true;
        options.mbNoSizeBlocks = true;
        ArchiveLayout layout;
        const std::vector<uint8_t> bytes = TwoFileBuilder(options).Build(&layout);
        EXPECT_EQ(layout.mFieldAt["table size"], c.mTableSizeAt);
        EXPECT_EQ(GetInt(bytes, 0), c.mVersion);

        MemoryArchive archive(bytes);
        ASSERT_TRUE(archive.mbMounted);
        EXPECT_EQ(archive->GetVersion(), c.mVersion);
        // A version 1 header has no reserved word and the reader reports 2 for it. The kept word
        // reads as 0 below version 4, and both flags as false below version 5.
        EXPECT_EQ(archive->GetReservedWord(), c.mVersion >= 2 ? 0x1234 : 2);
        EXPECT_EQ(archive->GetKeptWord(), c.mVersion >= 4 ? 0x5678 : 0);
        EXPECT_EQ(archive->HasNoSymbolText(), c.mVersion >= 5);
        EXPECT_EQ(archive->HasNoSizeBlocks(), c.mVersion >= 5);
        EXPECT_EQ(archive->GetDataStart(), int32_t(layout.mDataStart));
        EXPECT_EQ(ToText(ReadEntry(*archive, "a.prop")), "alpha bytes");
        EXPECT_EQ(ToText(ReadEntry(*archive, "b.prop")), "bravo");
    }
}

TEST(QVArchiveFormatTest, ChunkedVersionsBelow7Use64KBChunksAndBelow6APlainTable) {
    const std::vector<uint8_t> data = PatternBytes(200000, 1);
    for (int32_t version = 3; version <= 9; ++version) {
        SCOPED_TRACE(version);
        ArchiveBuildOptions options;
        options.mVersion = version;
        options.mbChunked = true;
        // 16 KB is requested for each version, but the expected size below 7 is 64 KB, so a reader
        // that took the request at face value would fail here.
        options.mChunkSizeKB = 16;
        ArchiveBuilder builder(options);
        builder.AddFile("data.bin", data.data(), data.size());
        ArchiveLayout layout;
        MemoryArchive archive(builder.Build(&layout));
        ASSERT_TRUE(archive.mbMounted);
        const int32_t chunkKB = version >= 7 ? 16 : 64;
        EXPECT_EQ(archive->GetChunkSizeKB(), chunkKB);
        // Division rounded up, so that a partly filled last chunk counts. 200000 bytes make 13
        // chunks of 16 KB (12.2 rounded up) and 4 chunks of 64 KB (3.05 rounded up).
        EXPECT_EQ(archive->GetChunkCount(), int32_t((data.size() + chunkKB * 1024 - 1) / (chunkKB * 1024)));
        EXPECT_EQ(layout.mFieldAt.count("compressed table size"), version >= 6 ? 1u : 0u);
        const bool plainTable = version < 6;
        const std::vector<uint8_t>& bytes = archive.mBytes;
        const size_t tableAt = layout.mFieldAt["table"];
        // Compares the stored bytes with the table as it was before any compression. Below version
        // 6 they must be identical; from 6 on they must differ, which goes with the "compressed
        // table size" field being present.
        EXPECT_EQ(plainTable,
                  std::equal(layout.mPlainTable.begin(), layout.mPlainTable.end(), bytes.begin() + tableAt));
        EXPECT_EQ(ReadEntry(*archive, "data.bin"), data);
    }
}

// A table of 13 bytes: one folder "a" and no files.
TEST(QVArchiveFormatTest, EncipheredTableOf13BytesHasOnlyItsFirst8BytesEnciphered) {
    ArchiveBuildOptions options;
    options.mbEnciphered = true;
    ArchiveBuilder builder(options);
    builder.AddFolder("a");
    ArchiveLayout layout;
    const std::vector<uint8_t> bytes = builder.Build(&layout);
    // Folder count 4, name length 4, the name "a" 1 and file count 4 make 13. The cipher works on
    // whole blocks of 8 bytes, so one block is changed and the remaining 5 bytes stay as they are.
    ASSERT_EQ(layout.mPlainTable.size(), 13u);
    const uint8_t* stored = &bytes[layout.mFieldAt["table"]];
    EXPECT_NE(std::memcmp(stored, layout.mPlainTable.data(), 8), 0);
    EXPECT_EQ(std::memcmp(stored + 8, layout.mPlainTable.data() + 8, 5), 0);

    MemoryArchive archive(bytes);
    ASSERT_TRUE(archive.mbMounted);
    EXPECT_EQ(archive->GetFolders().size(), 1u);
    // The std::string on one side makes this a comparison of text; two char pointers would be
    // compared by address.
    EXPECT_EQ(archive->GetFolders().begin()->c_str(), std::string("a"));
}

// Seven bytes hold no whole block, so the call must leave the buffer untouched and not write past
// its end.
TEST(QVArchiveFormatTest, TheCipherLeavesATailOfFewerThan8BytesPlain) {
    std::vector<uint8_t> seven = {1, 2, 3, 4, 5, 6, 7};
    const std::vector<uint8_t> original = seven;
    ArchiveEncipher(seven.data(), seven.size());
    EXPECT_EQ(seven, original);
}

TEST(QVArchiveFormatTest, AnyFlippedTableByteOfVersion9MountsWithNoFiles) {
    ArchiveLayout layout;
    const std::vector<uint8_t> good = TwoFileBuilder(ArchiveBuildOptions()).Build(&layout);
    const size_t tableAt = layout.mFieldAt["table"];
    // The default options neither compress nor encipher the table, so its plain size is also its
    // stored size and the loop reaches each stored byte.
    for (size_t i = 0; i < layout.mPlainTable.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> bytes = good;
        // Flips one bit. A CRC detects any single-bit change, so no position can slip through by
        // chance.
        bytes[tableAt + i] ^= 0x10;
        // Must exist before the archive is made: the mount runs in MemoryArchive's constructor and
        // writes its message there.
        ConsoleCapture capture;
        MemoryArchive archive(bytes, "crc.qvarch");
        EXPECT_FALSE(archive.mbMounted);
        EXPECT_TRUE(archive->GetFileTable().empty());
        EXPECT_EQ(archive->GetFallback(), nullptr);
        const CapturedLine* line = capture.Find("table crc");
        // An ASSERT, because the pointer is dereferenced in the checks that follow.
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->mLevel, 0);
        EXPECT_EQ(line->Category(), "FileSystem");
        EXPECT_NE(line->mText.find("crc.qvarch"), std::string::npos);
    }
}

TEST(QVArchiveFormatTest, DuplicateNamesStayInTableOrder) {
    ArchiveBuilder builder;
    // The temporary vector lives until the end of the full expression, so its pointer stays valid
    // for the duration of the call.
    builder.AppendData(PatternBytes(100, 2).data(), 100);
    // The first entry has the higher offset. Sorting by offset would swap the pair, and the
    // offsets are what tell the two equal names apart.
    builder.AddEntry("a.prop", 50, 10);
    builder.AddEntry("a.prop", 0, 20);
    MemoryArchive archive(builder.Build());
    ASSERT_TRUE(archive.mbMounted);
    ASSERT_EQ(archive->GetFileTable().size(), 2u);
    auto it = archive->GetFileTable().begin();
    EXPECT_EQ(it->mOffset, 50);
    EXPECT_EQ((++it)->mOffset, 0);
}

TEST(QVArchiveFormatTest, VersionBelow1IsRefusedAndAbove9ReadsAs9) {
    // Zero is the nearest refused value, and INT32_MIN the far end of the range, where negating or
    // subtracting would overflow.
    for (int32_t version : {0, -1, INT32_MIN}) {
        ArchiveBuildOptions options;
        options.mVersion = version;
        ConsoleCapture capture;
        MemoryArchive archive(TwoFileBuilder(options).Build(), "old.qvarch");
        EXPECT_FALSE(archive.mbMounted);
        EXPECT_TRUE(archive->GetFileTable().empty());
        EXPECT_TRUE(capture.Contains("archive \"old.qvarch\": field \"version\""));
    }
    ArchiveBuildOptions options;
    options.mVersion = 12;
    MemoryArchive archive(TwoFileBuilder(options).Build());
    ASSERT_TRUE(archive.mbMounted);
    // The header says 12, but the archive reports the version whose layout it was read with.
    EXPECT_EQ(archive->GetVersion(), 9);
    EXPECT_EQ(ToText(ReadEntry(*archive, "b.prop")), "bravo");
}

TEST(QVArchiveFormatTest, DeflatedTableThatFallsShortOfItsSizeIsDropped) {
    for (int32_t version : {6, 8}) { // 8: no CRC to catch it otherwise
        ArchiveBuildOptions options;
        options.mVersion = version;
        options.mbChunked = true;
        ArchiveLayout layout;
        std::vector<uint8_t> bytes = TwoFileBuilder(options).Build(&layout);
        // The compressed data is left intact and the header claims one byte more than it yields.
        // This table has 52 bytes: two counts of 4, and for each of the two files 4 + 6 for the
        // name and 12 for the other fields. The header then says 53.
        PutInt(bytes, layout.mFieldAt["table size"], int32_t(layout.mPlainTable.size()) + 1);
        ConsoleCapture capture;
        MemoryArchive archive(bytes);
        EXPECT_FALSE(archive.mbMounted);
        EXPECT_TRUE(capture.Contains("does not inflate to the table size"));
    }
}

// Header fields out of range: each refuses the archive and names the field.
TEST(QVArchiveFormatTest, HeaderFieldsOutOfRangeMountWithNoFilesNamingTheField) {
    // Each row patches the field mpField with mValue and expects the message to name mpNamed.
    // Chunk count 0x40000000 times 4 bytes per stored size is 2^32, which wraps to 0 in 32 bits,
    // so the bound must not be computed that way. Chunk sizes from 1 to 1024 KB are in range,
    // which makes 0 and 1025 the nearest bad values.
    const struct {
        const char* mpField;
        int32_t mValue;
        const char* mpNamed;
    } kCases[] = {
        {"chunk count", -1, "chunk count"},
        {"chunk count", 0x40000000, "chunk count"},
        {"data size", -5, "data size"},
        {"data size", 0x7FFFFFFF, "data size"},
        {"chunk size", 0, "chunk size"},
        {"chunk size", 1025, "chunk size"},
        {"chunk sizes", 0, "chunk sizes"},
        {"chunk sizes", 1048577, "chunk sizes"},
        {"chunk sizes", 1048576, "chunk sizes"}, // valid size, but past the end of the file
        {"table size", -1, "table size"},
        {"table size", 0x7FFFFFFF, "table size"},
        {"compressed table size", -1, "compressed table size"},
        {"compressed table size", 0x7FFFFFFF, "compressed table size"},
    };
    ArchiveBuildOptions options;
    options.mbChunked = true;
    // With 1 KB chunks the 5000 bytes need 5 chunks, so the header carries a chunk count and a
    // list of chunk sizes to patch.
    options.mChunkSizeKB = 1;
    ArchiveBuilder builder(options);
    const std::vector<uint8_t> data = PatternBytes(5000, 3);
    builder.AddFile("d.bin", data.data(), data.size());
    ArchiveLayout layout;
    const std::vector<uint8_t> good = builder.Build(&layout);
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.mpField) + " = " + std::to_string(c.mValue));
        // A fresh copy for each case, so that one damaged field cannot hide the effect of the
        // next.
        std::vector<uint8_t> bytes = good;
        // at() throws for an unknown field name. operator[] would insert it with offset 0, and the
        // test would patch the version instead.
        PutInt(bytes, layout.mFieldAt.at(c.mpField), c.mValue);
        ConsoleCapture capture;
        MemoryArchive archive(bytes, "bad.qvarch");
        EXPECT_FALSE(archive.mbMounted);
        EXPECT_TRUE(archive->GetFileTable().empty());
        const std::string named = std::string("archive \"bad.qvarch\": field \"") + c.mpNamed + "\"";
        // On failure the last console line is printed, which shows the reason the reader gave; the
        // check for an empty capture keeps Last() from being called with no lines.
        EXPECT_TRUE(capture.Contains(named.c_str())) << (capture.Empty() ? "" : capture.Last().mText);
        // A refused archive must still be usable as an object: opening an entry finds nothing, and
        // ReadEntry returns no bytes.
        EXPECT_EQ(ReadEntry(*archive, "d.bin").size(), 0u);
    }
}

// Table fields out of range, in a version 8 plain archive (no CRC to keep them out).
TEST(QVArchiveFormatTest, TableFieldsOutOfRangeMountWithNoFiles) {
    ArchiveBuildOptions options;
    options.mVersion = 8;
    ArchiveBuilder builder(options);
    builder.AddFile("ab.c", std::string("0123456789"));
    ArchiveLayout layout;
    const std::vector<uint8_t> good = builder.Build(&layout);
    const size_t table = layout.mFieldAt["table"];
    // Table: folder count @0, file count @4, name length @8, name @12, reserved @16, offset @20, size @24.
    const struct {
        // Positions are relative to the table and hold for the single entry "ab.c" with 10 data
        // bytes. Size 11 at offset 0 and size 10 at offset 1 both end one byte too far. Offset
        // 0x7FFFFFF8 plus 10 exceeds the int32 range, so a signed sum could wrap past the check.
        // File count 0x10000000 times 16, the size of an entry with an empty name, is 2^32 and
        // wraps to 0 in 32 bits.
        size_t mAt;
        int32_t mValue;
        const char* mpNamed;
    } kCases[] = {
        {0, -1, "folder count"},       {0, 1000, "folder count"},        {4, -1, "file count"},
        {4, 0x10000000, "file count"}, {8, -1, "file entries"},          {8, 1000, "file entries"},
        {20, -1, "file entries"},      {24, -1, "file entries"},         {24, 11, "file entries"},
        {20, 1, "file entries"},       {20, 0x7FFFFFF8, "file entries"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.mAt) + " = " + std::to_string(c.mValue));
        std::vector<uint8_t> bytes = good;
        PutInt(bytes, table + c.mAt, c.mValue);
        ConsoleCapture capture;
        MemoryArchive archive(bytes);
        EXPECT_FALSE(archive.mbMounted);
        EXPECT_TRUE(archive->GetFileTable().empty());
        EXPECT_TRUE(capture.Contains(c.mpNamed));
    }
}

TEST(QVArchiveFormatTest, CodeTreeCountOutOfRangeIsRefused) {
    ArchiveBuildOptions options;
    options.mbHasCodeTree = true;
    options.mCodeTree = {{11, 5}, {22, 5}, {33, 10}};
    ArchiveLayout layout;
    const std::vector<uint8_t> good = TwoFileBuilder(options).Build(&layout);
    // Covers a negative count and two positive ones that ask for far more leaves than the file has
    // bytes.
    for (int32_t count : {-1, 1000000, 0x7FFFFFFF}) {
        std::vector<uint8_t> bytes = good;
        PutInt(bytes, layout.mFieldAt["code tree"], count);
        ConsoleCapture capture;
        MemoryArchive archive(bytes);
        EXPECT_FALSE(archive.mbMounted);
        EXPECT_TRUE(capture.Contains("field \"code tree\""));
    }
    // The untouched bytes mount, so the refusals above come from the patched count and nothing
    // else in the archive.
    MemoryArchive archive(good);
    ASSERT_TRUE(archive.mbMounted);
    ASSERT_NE(archive->GetCodeTree(), nullptr);
    EXPECT_EQ(archive->GetCodeTree()->GetLeaves().mCount, 3);
}

TEST(QVArchiveFormatTest, EveryTruncationMountsWithNoFilesAndNoCrash) {
    ArchiveBuildOptions options;
    options.mbChunked = true;
    options.mbEnciphered = true;
    options.mbHasCodeTree = true;
    options.mCodeTree = {{1, 1}, {2, 2}};
    options.mChunkSizeKB = 1;
    ArchiveBuilder builder(options);
    builder.AddFolder("sub");
    const std::vector<uint8_t> data = PatternBytes(3000, 4);
    builder.AddFile("d.bin", data.data(), data.size());
    const std::vector<uint8_t> good = builder.Build();
    ConsoleCapture capture;
    // Stops one short of the full size, since the whole file does mount. The cuts also fall inside
    // the entry data, so a missing last byte is enough for a refusal. At size 0 the vector's
    // data() may be null.
    for (size_t size = 0; size < good.size(); ++size) {
        MemoryArchive archive(std::vector<uint8_t>(good.begin(), good.begin() + long(size)));
        EXPECT_FALSE(archive.mbMounted) << size;
        EXPECT_TRUE(archive->GetFileTable().empty());
    }
    MemoryArchive whole(good);
    EXPECT_EQ(ReadEntry(*whole, "d.bin"), data);
}

// The writer lays header and table exactly as the builder does, for plain archives of every
// version, with folders, enciphered or not, with a code tree where the version has one.
TEST(QVArchiveFormatTest, WriteTableEqualsBuilderBytesForPlainArchivesOfEveryVersion) {
    for (int32_t version = 1; version <= 9; ++version) {
        for (bool enciphered : {false, true}) {
            for (bool tree : {false, true}) {
                SCOPED_TRACE(std::to_string(version) + (enciphered ? " enciphered" : "") + (tree ? " tree" : ""));
                ArchiveBuildOptions options;
                options.mVersion = version;
                options.mbEnciphered = enciphered;
                // The ignored word is not set here: the writer puts zero there, so any other value
                // would make the version 4 bytes differ.
                options.mReservedWord = 9;
                options.mKeptWord = -3;
                options.mbNoSizeBlocks = true;
                options.mbHasCodeTree = tree;
                options.mCodeTree = {{0x1111, 3}, {0x2222, 4}, {0x3333, 1}};
                ArchiveBuilder builder(options);
                // Folders and files are added out of alphabetical order, and one file name twice,
                // so equal bytes also mean that both sides agree on the order of the names.
                builder.AddFolder("textures");
                builder.AddFolder("audio");
                builder.AddFile("zeta.prop", std::string("zz"));
                builder.AddFile("alpha.prop", std::string("aaaa"));
                builder.AddFile("alpha.prop", std::string("second alpha"));
                ArchiveLayout layout;
                MemoryArchive archive(builder.Build(&layout));
                ASSERT_TRUE(archive.mbMounted);
                FileMemory output;
                ASSERT_TRUE(archive->WriteTable(&output));
                std::vector<uint8_t> written(size_t(output.GetSize()));
                output.Seek(0, FileInterface::kSeekStart);
                output.Read(written.data(), int32_t(written.size()));
                // WriteTable writes no entry data, so the comparison ends where the data starts.
                EXPECT_EQ(written, std::vector<uint8_t>(archive.mBytes.begin(),
                                                        archive.mBytes.begin() + long(layout.mDataStart)));
                EXPECT_EQ(archive->GetDataStart(), int32_t(layout.mDataStart));
            }
        }
    }
}

TEST(QVArchiveFormatTest, WriteTableWritesZeroForTheIgnoredWordAndStopsOnAShortWrite) {
    ArchiveBuildOptions options;
    options.mVersion = 4;
    options.mIgnoredWord = 1234;
    ArchiveLayout layout;
    MemoryArchive archive(TwoFileBuilder(options).Build(&layout));
    ASSERT_TRUE(archive.mbMounted);
    FileMemory output;
    ASSERT_TRUE(archive->WriteTable(&output));
    // Starts at -1 so that a read that delivers nothing cannot pass for the expected zero.
    int32_t ignored = -1;
    output.Seek(int32_t(layout.mFieldAt["ignored word"]), FileInterface::kSeekStart);
    output.Read(&ignored, 4);
    EXPECT_EQ(ignored, 0);

    // In version 4 the table size field ends at byte 36, so 20 bytes cannot hold even the header
    // and a write has to come up short.
    std::vector<uint8_t> small(20);
    FileInterface_MemBuffer tooSmall;
    tooSmall.Init(small.data(), int32_t(small.size()), 0, true);
    EXPECT_FALSE(archive->WriteTable(&tooSmall));
}

} // namespace

// Damaged chunk tables: a chunk size, chunk count, stored size or data size that no longer fits the
// stored chunks must fail the mount or the read with a line naming the archive, never hand out
// wrong bytes as a success. Archives of every version the builder writes, damaged field by field.
#include "common/ConsoleCapture.h"
#include "QVArchiveTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr const char* kName = "damaged.qvarch";

// big.bin fills chunks 0 and 1 and most of chunk 2; small.bin (64 bytes) and 100 bytes no entry
// lists end chunk 2, so the data size can move by a byte without leaving an entry outside.
struct Fixture {
    std::vector<uint8_t> mBig;
    std::vector<uint8_t> mSmall = PatternBytes(64, 2, false);
    std::vector<uint8_t> mBytes;
    ArchiveLayout mLayout;

    Fixture(int32_t version, bool chunked, bool enciphered, bool rawChunk) {
        ArchiveBuildOptions options;
        options.mVersion = version;
        options.mbChunked = chunked;
        options.mbEnciphered = enciphered;
        options.mChunkSizeKB = 16; // written from version 7; 64 KB below
        if (rawChunk)
            options.mRawChunks = {1};
        const size_t chunk = version >= 7 ? 16384 : 65536;
        mBig = PatternBytes(2 * chunk + chunk * 13 / 16, 3);
        ArchiveBuilder builder(options);
        builder.AddFile("big.bin", mBig.data(), mBig.size());
        builder.AddFile("small.bin", mSmall.data(), mSmall.size());
        const std::vector<uint8_t> tail = PatternBytes(100, 4);
        builder.AppendData(tail.data(), tail.size());
        mBytes = builder.Build(&mLayout);
    }
};

void AddToWord(std::vector<uint8_t>& bytes, size_t at, int32_t delta) {
    int32_t value = 0;
    std::memcpy(&value, &bytes[at], 4);
    value += delta;
    std::memcpy(&bytes[at], &value, 4);
}

void SetWord(std::vector<uint8_t>& bytes, size_t at, int32_t value) { std::memcpy(&bytes[at], &value, 4); }

enum Outcome { kMountFails, kReadFails };

struct Damage {
    const char* mpWhat;
    int32_t mMinVersion;
    bool mbPlainToo; // also applies to plain archives (their chunk count is 0)
    void (*mpApply)(std::vector<uint8_t>& bytes, const Fixture& fixture);
    Outcome mOutcome;
    const char* mpFailedEntry; // kReadFails: the entry whose read must fail
    const char* mpLine;        // what the console line says after the archive's name
};

size_t At(const Fixture& f, const char* field) { return f.mLayout.mFieldAt.at(field); }

const Damage kDamages[] = {
    // Chunk size, 16 KB written (46,244 bytes of data in 3 chunks; chunk 2 holds 13,476).
    {"chunk size 17 KB", 7, false, [](auto& b, auto& f) { SetWord(b, At(f, "chunk size"), 17); }, kReadFails,
     "small.bin", "chunk 2 does not inflate to its 11428 bytes"},
    {"chunk size 20 KB", 7, false, [](auto& b, auto& f) { SetWord(b, At(f, "chunk size"), 20); }, kReadFails,
     "small.bin", "chunk 2 does not inflate to its 5284 bytes"},
    {"chunk size 21 KB", 7, false, [](auto& b, auto& f) { SetWord(b, At(f, "chunk size"), 21); }, kReadFails,
     "small.bin", "chunk 2 does not inflate to its 3236 bytes"},
    {"chunk size 20 KB, read from the start", 7, false, [](auto& b, auto& f) { SetWord(b, At(f, "chunk size"), 20); },
     kReadFails, "big.bin", "chunk 0 does not inflate to its 20480 bytes"},
    {"chunk size 24 KB", 7, false, [](auto& b, auto& f) { SetWord(b, At(f, "chunk size"), 24); }, kMountFails, nullptr,
     "field \"chunk count\" is not the 2 the data size (46244 bytes) needs in 24 KB chunks (3)"},
    {"chunk size 64 KB", 7, false, [](auto& b, auto& f) { SetWord(b, At(f, "chunk size"), 64); }, kMountFails, nullptr,
     "field \"chunk count\" is not the 1 the data size"},
    {"chunk size 15 KB", 7, false, [](auto& b, auto& f) { SetWord(b, At(f, "chunk size"), 15); }, kMountFails, nullptr,
     "field \"data size\" is more than 3 chunks of 15 KB hold"},
    {"chunk size 1 KB", 7, false, [](auto& b, auto& f) { SetWord(b, At(f, "chunk size"), 1); }, kMountFails, nullptr,
     "field \"data size\" is more than 3 chunks of 1 KB hold"},
    // Chunk count: the stored sizes and every later header field move.
    {"chunk count + 1", 3, true, [](auto& b, auto& f) { AddToWord(b, At(f, "chunk count"), 1); }, kMountFails, nullptr,
     "field \""},
    {"chunk count - 1", 3, false, [](auto& b, auto& f) { AddToWord(b, At(f, "chunk count"), -1); }, kMountFails,
     nullptr, "field \""},
    {"chunk count 0", 3, false, [](auto& b, auto& f) { SetWord(b, At(f, "chunk count"), 0); }, kMountFails, nullptr,
     "field \""},
    {"chunk count 1 in a plain archive", 3, true, [](auto& b, auto& f) { SetWord(b, At(f, "chunk count"), 1); },
     kMountFails, nullptr, "field \""},
    // Stored sizes: one moved changes their sum; two moved against each other keep it.
    {"stored size of chunk 1 + 1", 3, false, [](auto& b, auto& f) { AddToWord(b, At(f, "chunk sizes") + 4, 1); },
     kMountFails, nullptr, "field \"chunk sizes\" add up past the end of the file"},
    {"stored size of chunk 1 - 1", 3, false, [](auto& b, auto& f) { AddToWord(b, At(f, "chunk sizes") + 4, -1); },
     kMountFails, nullptr, "field \"chunk sizes\" add up to less than the data region"},
    {"stored sizes of chunks 0 and 1 + 1 and - 1", 3, false,
     [](auto& b, auto& f) {
         AddToWord(b, At(f, "chunk sizes"), 1);
         AddToWord(b, At(f, "chunk sizes") + 4, -1);
     },
     kReadFails, "big.bin", "chunk 0 does not inflate to its"},
    {"stored sizes of chunks 1 and 2 - 1 and + 1", 3, false,
     [](auto& b, auto& f) {
         AddToWord(b, At(f, "chunk sizes") + 4, -1);
         AddToWord(b, At(f, "chunk sizes") + 8, 1);
     },
     kReadFails, "small.bin", "chunk 2 does not inflate to its"},
    // Data size: the last chunk then inflates to more or less than it claims.
    {"data size + 1", 3, false, [](auto& b, auto& f) { AddToWord(b, At(f, "data size"), 1); }, kReadFails, "small.bin",
     "chunk 2 does not inflate to its"},
    {"data size - 1", 3, false, [](auto& b, auto& f) { AddToWord(b, At(f, "data size"), -1); }, kReadFails, "small.bin",
     "chunk 2 does not inflate to its"},
};

// Every read of the archive either fails or gives the entry's own bytes.
void ExpectNoWrongBytes(QVArchive& archive, const Fixture& fixture) {
    for (const auto& [name, bytes] : {std::pair{"big.bin", &fixture.mBig}, std::pair{"small.bin", &fixture.mSmall}}) {
        const std::vector<uint8_t> got = ReadEntry(archive, name);
        EXPECT_TRUE(got.empty() || got == *bytes) << name << " gave wrong bytes";
    }
}

TEST(QVArchiveDamagedChunkTableTest, EveryWriterVersionReadsUndamaged) {
    for (int32_t version = 1; version <= 9; ++version) {
        for (int chunked = 0; chunked <= (version >= 3); ++chunked) {
            for (int enciphered = 0; enciphered <= 1; ++enciphered) {
                for (int raw = 0; raw <= chunked; ++raw) {
                    SCOPED_TRACE("version " + std::to_string(version) + (chunked ? " chunked" : " plain") +
                                 (enciphered ? " enciphered" : "") + (raw ? " raw chunk" : ""));
                    const Fixture fixture(version, chunked, enciphered, raw);
                    ConsoleCapture capture;
                    MemoryArchive archive(fixture.mBytes, kName);
                    ASSERT_TRUE(archive.mbMounted);
                    EXPECT_EQ(ReadEntry(*archive, "big.bin"), fixture.mBig);
                    EXPECT_EQ(ReadEntry(*archive, "small.bin"), fixture.mSmall);
                    EXPECT_TRUE(capture.Empty()) << capture.Last().mText;
                }
            }
        }
    }
}

TEST(QVArchiveDamagedChunkTableTest, DamagedFieldsFailTheMountOrTheReadNamingTheArchive) {
    for (const Damage& damage : kDamages) {
        for (int32_t version = damage.mMinVersion; version <= 9; ++version) {
            for (int chunked = damage.mbPlainToo ? 0 : 1; chunked <= 1; ++chunked) {
                for (int variant = 0; variant < (chunked ? 3 : 1); ++variant) {
                    const bool enciphered = variant == 1, raw = variant == 2;
                    SCOPED_TRACE(std::string(damage.mpWhat) + ", version " + std::to_string(version) +
                                 (chunked ? " chunked" : " plain") + (enciphered ? " enciphered" : "") +
                                 (raw ? " raw chunk 1" : ""));
                    const Fixture fixture(version, chunked, enciphered, raw);
                    std::vector<uint8_t> bytes = fixture.mBytes;
                    damage.mpApply(bytes, fixture);
                    ConsoleCapture capture;
                    MemoryArchive archive(bytes, kName);
                    if (damage.mOutcome == kMountFails) {
                        EXPECT_FALSE(archive.mbMounted);
                        EXPECT_TRUE(archive->GetFileTable().empty());
                    } else {
                        ASSERT_TRUE(archive.mbMounted);
                        EXPECT_TRUE(ReadEntry(*archive, damage.mpFailedEntry).empty());
                        ExpectNoWrongBytes(*archive, fixture);
                    }
                    const std::string line = std::string("archive \"") + kName + "\": " + damage.mpLine;
                    EXPECT_TRUE(capture.Contains(line.c_str())) << (capture.Empty() ? "no line" : capture.Last().mText);
                }
            }
        }
    }
}

// The failure is the chunk's, not the cache's: after a failed read, reads of good chunks still
// succeed, and the failed one fails again rather than answering from a half-filled entry.
TEST(QVArchiveDamagedChunkTableTest, FailedChunkFailsAgainAndGoodChunksStillRead) {
    const Fixture fixture(9, true, false, false);
    std::vector<uint8_t> bytes = fixture.mBytes;
    AddToWord(bytes, fixture.mLayout.mFieldAt.at("data size"), 1);
    ConsoleCapture capture;
    MemoryArchive archive(bytes, kName);
    ASSERT_TRUE(archive.mbMounted);
    FileInterface* file = archive->OpenFile("big.bin", FileInterface::kModeRead);
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> got(100);
    file->Seek(int32_t(fixture.mBig.size()) - 100, FileInterface::kSeekStart);
    EXPECT_EQ(file->Read(got.data(), 100), 0) << "chunk 2 claims one byte more than it holds";
    EXPECT_EQ(file->Read(got.data(), 100), 0);
    file->Seek(100, FileInterface::kSeekStart);
    ASSERT_EQ(file->Read(got.data(), 100), 100);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), fixture.mBig.begin() + 100));
    archive->CloseFile(file);
    EXPECT_TRUE(capture.Contains("archive \"damaged.qvarch\": chunk 2 does not inflate to its 13477 bytes; "
                                 "read of 100 bytes at"));
}

} // namespace

// Archives of every builder configuration read back, through their files, exactly what went in.
#include "QVArchiveTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// One builder setup. mChunkKB matters for plain archives too, as it picks the set of entries that
// goes in.
struct Config {
    int32_t mVersion;
    bool mbChunked;
    bool mbEnciphered;
    int32_t mChunkKB;
};

// Names the setup in failure messages, for example "v7 chunked 64 KB enciphered".
std::string Describe(const Config& c) {
    std::string text = "v";
    text += std::to_string(c.mVersion);
    if (c.mbChunked)
        text.append(" chunked ").append(std::to_string(c.mChunkKB)).append(" KB");
    else
        text += " plain";
    if (c.mbEnciphered)
        text += " enciphered";
    return text;
}

// Yields 44 setups: 18 plain ones (9 versions, enciphered or not), 8 chunked ones for versions 3
// to 6 at 64 KB, and 18 for versions 7 to 9 with three chunk sizes each.
std::vector<Config> AllConfigs() {
    std::vector<Config> configs;
    for (int32_t version = 1; version <= 9; ++version) {
        for (bool enciphered : {false, true}) {
            configs.push_back({version, false, enciphered, 64});
            // Chunked archives start with version 3.
            if (version < 3)
                continue;
            for (int32_t chunkKB : {1, 64, 1024}) {
                if (version < 7 && chunkKB != 64)
                    continue; // below 7 the chunk size is always 64 KB
                configs.push_back({version, true, enciphered, chunkKB});
            }
        }
    }
    return configs;
}

// Entries of assorted sizes, some compressible and some not, laid end to end; the big ones cross
// several chunks of every size.
std::map<std::string, std::vector<uint8_t>> MakeEntries(int32_t chunkKB);

// Makes each set once and keeps it, since the same entries serve many setups. Adding to a std::map
// does not move its elements, so references handed out earlier stay valid.
const std::map<std::string, std::vector<uint8_t>>& Entries(int32_t chunkKB) {
    static std::map<int32_t, std::map<std::string, std::vector<uint8_t>>> sMade;
    auto it = sMade.find(chunkKB);
    if (it == sMade.end())
        it = sMade.emplace(chunkKB, MakeEntries(chunkKB)).first;
    return it->second;
}

std::map<std::string, std::vector<uint8_t>> MakeEntries(int32_t chunkKB) {
    // The map sorts the entries by name, and the builder gets them in that order. With 1024 KB
    // chunks text.lua starts at 766315 and ends at 1466315, so the boundary at 1048576 falls
    // inside it. The 65537 bytes of tail.dat are 64 KB plus one, which exceeds a 64 KB chunk
    // wherever the entry starts.
    const size_t big = chunkKB >= 1024 ? 700000 : chunkKB >= 64 ? 150000 : 20000;
    return {
        {"empty.prop", {}},
        {"one.prop", {42}},
        {"small.prop", PatternBytes(777, 1)},
        {"noise.bin", PatternBytes(big, 2, false)},
        {"text.lua", PatternBytes(big, 3)},
        {"tail.dat", PatternBytes(65537, 4)},
    };
}

TEST(QVArchiveRoundTripTest, RandomReadsThroughArchiveFilesEqualTheBuilderInput) {
    for (const Config& config : AllConfigs()) {
        SCOPED_TRACE(Describe(config));
        ArchiveBuildOptions options;
        options.mVersion = config.mVersion;
        options.mbChunked = config.mbChunked;
        options.mbEnciphered = config.mbEnciphered;
        options.mChunkSizeKB = config.mChunkKB;
        options.mRawChunks = {1};
        options.mbHasCodeTree = config.mVersion >= 8;
        options.mCodeTree = {{7, 1}, {8, 2}};
        const auto& entries = Entries(config.mChunkKB);
        ArchiveBuilder builder(options);
        for (const auto& [name, bytes] : entries)
            builder.AddFile(name, bytes.data(), bytes.size());
        MemoryArchive archive(builder.Build());
        ASSERT_TRUE(archive.mbMounted);
        ASSERT_EQ(archive->IsChunked(), config.mbChunked);

        // Seeded from the setup, so a failing sequence comes back on the next run. Version 7 with
        // 64 KB, enciphered, gives 765.
        std::mt19937 random(uint32_t(config.mVersion * 100 + config.mChunkKB + config.mbEnciphered));
        for (const auto& [name, expected] : entries) {
            FileInterface* file = archive->OpenFile(name.c_str(), FileInterface::kModeRead);
            ASSERT_NE(file, nullptr) << name;
            ASSERT_EQ(file->GetSize(), int32_t(expected.size()));
            // One spare byte, because a read may ask for one more than is left. It also gives the
            // empty entry a real buffer.
            std::vector<uint8_t> got(expected.size() + 1);
            for (int read = 0; read < 12; ++read) {
                const int32_t size = int32_t(expected.size());
                // An empty entry has no position to choose, and a remainder by zero would be
                // undefined.
                const int32_t at = size ? int32_t(random() % uint32_t(size)) : 0;
                // Ranges from 0 to one past what is left. At position 776 of 777 bytes the request
                // is 0, 1 or 2, and 2 must return 1.
                const int32_t want = int32_t(random() % uint32_t(size - at + 2));
                file->Seek(at, FileInterface::kSeekStart);
                const int32_t n = file->Read(got.data(), want);
                const int32_t expectedCount = std::min(want, size - at);
                ASSERT_EQ(n, size ? expectedCount : 0) << name << " at " << at << " want " << want;
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, expected.begin() + at)) << name << " at " << at;
                // The position moves by the bytes delivered, not by the bytes requested.
                EXPECT_EQ(file->Tell(), at + n);
            }
            archive->CloseFile(file);
            EXPECT_EQ(ReadEntry(*archive, name.c_str()), expected) << name;
        }
    }
}

// Consecutive small pieces, as a resource reader takes them, cross every chunk boundary.
TEST(QVArchiveRoundTripTest, SequentialSmallReadsEqualTheInput) {
    ArchiveBuildOptions options;
    options.mbChunked = true;
    options.mbEnciphered = true;
    options.mChunkSizeKB = 4;
    // 333 does not divide the 4096-byte chunk: the 13th piece runs from 3996 to 4329 and so
    // straddles the first boundary. After 150 full pieces 50 bytes are left, which makes the last
    // read a short one.
    const std::vector<uint8_t> data = PatternBytes(50000, 9);
    ArchiveBuilder builder(options);
    builder.AddFile("seq.bin", data.data(), data.size());
    MemoryArchive archive(builder.Build());
    ASSERT_TRUE(archive.mbMounted);
    FileInterface* file = archive->OpenFile("seq.bin", FileInterface::kModeRead);
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> got;
    uint8_t piece[333];
    int32_t n = 0;
    // A short read is still positive and gets appended; the loop ends with the read after it,
    // which returns nothing.
    while ((n = file->Read(piece, int32_t(sizeof(piece)))) > 0)
        got.insert(got.end(), piece, piece + n);
    archive->CloseFile(file);
    EXPECT_EQ(got, data);
}

} // namespace

#include "tools/archive_builder/ArchiveSeeds.h"

#include "tools/archive_builder/ArchiveBuilder.h"
#include "tools/archive_builder/ArchiveFuzzInput.h"

#include <algorithm>
#include <set>
#include <string>

namespace {

std::vector<uint8_t> Text(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = uint8_t("seed text "[i % 10] + ((seed >> 16) % 5 == 0 ? 1 : 0));
    }
    return bytes;
}

ArchiveBuilder SeedBuilder(const ArchiveBuildOptions& options, size_t bigSize) {
    ArchiveBuilder builder(options);
    builder.AddFolder("textures");
    builder.AddFile("a.prop", std::string("alpha"));
    const std::vector<uint8_t> big = Text(bigSize, 7);
    builder.AddFile("big.bin", big.data(), big.size());
    builder.AddFile("a.prop", std::string("second alpha"));
    return builder;
}

} // namespace

std::vector<std::vector<uint8_t>> MakeArchiveTableSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (int32_t version = 1; version <= 9; ++version) {
        ArchiveBuildOptions options;
        options.mVersion = version;
        seeds.push_back(SeedBuilder(options, 300).Build());
        if (version < 3)
            continue;
        options.mbChunked = true;
        options.mChunkSizeKB = 1;
        options.mbEnciphered = version % 2 == 1;
        options.mRawChunks = {1};
        options.mbHasCodeTree = version >= 8;
        options.mCodeTree = {{1, 2}, {3, 4}, {5, 6}};
        seeds.push_back(SeedBuilder(options, 2500).Build());
    }
    return seeds;
}

std::vector<std::vector<uint8_t>> MakeArchiveChunkedSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    const struct {
        bool mbEnciphered;
        int32_t mChunkKB;
        std::set<int32_t> mRaw;
    } kSeeds[] = {{false, 1, {}}, {true, 1, {1}}, {false, 4, {0}}, {true, 16, {}}};
    for (const auto& seed : kSeeds) {
        ArchiveBuildOptions options;
        options.mbChunked = true;
        options.mbEnciphered = seed.mbEnciphered;
        options.mChunkSizeKB = seed.mChunkKB;
        options.mRawChunks = seed.mRaw;
        ArchiveBuilder builder(options);
        const std::vector<uint8_t> data = Text(size_t(seed.mChunkKB) * 1024 * 3 + 100, 3);
        builder.AddFile("d.bin", data.data(), data.size());
        ArchiveLayout layout;
        const std::vector<uint8_t> bytes = builder.Build(&layout);
        ChunkedFuzzCase fuzzCase;
        fuzzCase.mbEnciphered = seed.mbEnciphered;
        fuzzCase.mChunkKB = seed.mChunkKB;
        fuzzCase.mDataSize = int32_t(data.size());
        size_t at = layout.mDataStart;
        for (int32_t stored : layout.mStoredChunkSizes) {
            fuzzCase.mChunks.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at) + stored);
            at += size_t(stored);
        }
        const uint32_t chunk = uint32_t(seed.mChunkKB) * 1024;
        fuzzCase.mReads = {{0, 10}, {chunk - 6, 12}, {0, uint16_t(std::min<uint32_t>(2 * chunk, 0xFFFF))},
                           {chunk + 5, 100}, {3 * chunk, 100}};
        seeds.push_back(EncodeChunkedFuzzInput(fuzzCase));
    }
    return seeds;
}

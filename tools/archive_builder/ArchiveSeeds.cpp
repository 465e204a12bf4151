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

namespace {

// A chunked archive of `dataSize` bytes cut by the builder, as a fuzz case with reads at the start,
// across the first chunk boundary, over two chunks, in chunk 1 and in the last chunk.
ChunkedFuzzCase BuiltChunkedCase(bool enciphered, int32_t chunkKB, const std::set<int32_t>& raw, size_t dataSize) {
    ArchiveBuildOptions options;
    options.mbChunked = true;
    options.mbEnciphered = enciphered;
    options.mChunkSizeKB = chunkKB;
    options.mRawChunks = raw;
    ArchiveBuilder builder(options);
    const std::vector<uint8_t> data = Text(dataSize, 3);
    builder.AddFile("d.bin", data.data(), data.size());
    ArchiveLayout layout;
    const std::vector<uint8_t> bytes = builder.Build(&layout);
    ChunkedFuzzCase fuzzCase;
    fuzzCase.mbEnciphered = enciphered;
    fuzzCase.mChunkKB = chunkKB;
    fuzzCase.mDataSize = int32_t(data.size());
    size_t at = layout.mDataStart;
    for (int32_t stored : layout.mStoredChunkSizes) {
        fuzzCase.mChunks.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at) + stored);
        at += size_t(stored);
    }
    const uint32_t chunk = uint32_t(chunkKB) * 1024;
    const uint32_t last = uint32_t(dataSize) - 50;
    fuzzCase.mReads = {
        {0, 10}, {chunk - 6, 12}, {0, uint16_t(std::min<uint32_t>(2 * chunk, 0xFFFF))}, {chunk + 5, 100}, {last, 50}};
    return fuzzCase;
}

} // namespace

std::vector<std::vector<uint8_t>> MakeArchiveChunkedSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    const struct {
        bool mbEnciphered;
        int32_t mChunkKB;
        std::set<int32_t> mRaw;
    } kSeeds[] = {{false, 1, {}}, {true, 1, {1}}, {false, 4, {0}}, {true, 16, {}}};
    for (const auto& seed : kSeeds) {
        const size_t dataSize = size_t(seed.mChunkKB) * 1024 * 3 + 100;
        seeds.push_back(
            EncodeChunkedFuzzInput(BuiltChunkedCase(seed.mbEnciphered, seed.mChunkKB, seed.mRaw, dataSize)));
    }
    // Damaged chunk tables, each of which must fail its reads (or the mount), never give other
    // bytes: 16 KB chunks holding 45 KB + 164 bytes, read as chunks of another size; a chunk more
    // than the data needs; a byte moved from one stored chunk to its neighbour; the data size one
    // byte off.
    const size_t dataSize = 45 * 1024 + 164;
    for (bool enciphered : {false, true}) {
        for (int32_t damagedKB : {17, 20, 21, 24, 8}) {
            ChunkedFuzzCase fuzzCase = BuiltChunkedCase(enciphered, 16, {}, dataSize);
            fuzzCase.mChunkKB = damagedKB;
            seeds.push_back(EncodeChunkedFuzzInput(fuzzCase));
        }
        ChunkedFuzzCase extra = BuiltChunkedCase(enciphered, 16, {1}, dataSize);
        extra.mChunks.push_back(extra.mChunks.back());
        seeds.push_back(EncodeChunkedFuzzInput(extra));
        ChunkedFuzzCase moved = BuiltChunkedCase(enciphered, 16, {}, dataSize);
        moved.mChunks[0].push_back(moved.mChunks[1].front());
        moved.mChunks[1].erase(moved.mChunks[1].begin());
        seeds.push_back(EncodeChunkedFuzzInput(moved));
        for (int32_t delta : {1, -1}) {
            ChunkedFuzzCase off = BuiltChunkedCase(enciphered, 16, {}, dataSize);
            off.mDataSize += delta;
            seeds.push_back(EncodeChunkedFuzzInput(off));
        }
    }
    return seeds;
}

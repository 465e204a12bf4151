// The chunked-read fuzzer's entry point over its builder-made seeds, their truncations and damaged
// stored bytes, in the normal (sanitised) build.
#include "tools/archive_builder/ArchiveSeeds.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(QVArchiveChunkedFuzzReplayTest, SeedsTruncationsAndDamagedBytesRunClean) {
    const std::vector<std::vector<uint8_t>> seeds = MakeArchiveChunkedSeeds();
    ASSERT_FALSE(seeds.empty());
    for (const std::vector<uint8_t>& seed : seeds) {
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
        for (size_t size = 0; size < seed.size(); size += 1 + size / 16)
            LLVMFuzzerTestOneInput(seed.data(), size);
        for (size_t at = 0; at < seed.size(); at += 1 + at / 8) {
            std::vector<uint8_t> damaged = seed;
            damaged[at] ^= 0x5A;
            LLVMFuzzerTestOneInput(damaged.data(), damaged.size());
        }
    }
}

} // namespace

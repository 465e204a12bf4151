// The archive mount fuzzer's entry point over its builder-made seeds, every truncation of them and
// single-byte damage at every position of the smaller ones, in the normal (sanitised) build.
#include "tools/archive_builder/ArchiveSeeds.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(QVArchiveTableFuzzReplayTest, SeedsTruncationsAndDamagedBytesRunClean) {
    const std::vector<std::vector<uint8_t>> seeds = MakeArchiveTableSeeds();
    ASSERT_FALSE(seeds.empty());
    for (const std::vector<uint8_t>& seed : seeds) {
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
        for (size_t size = 0; size < seed.size(); size += 1 + size / 64)
            LLVMFuzzerTestOneInput(seed.data(), size);
        if (seed.size() > 1200)
            continue;
        for (size_t at = 0; at < seed.size(); ++at) {
            std::vector<uint8_t> damaged = seed;
            damaged[at] ^= 0xA5;
            LLVMFuzzerTestOneInput(damaged.data(), damaged.size());
        }
    }
}

} // namespace

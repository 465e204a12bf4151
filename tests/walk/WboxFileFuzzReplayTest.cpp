// Replays the wbox_file fuzzer's seeds, their cuts and flipped bytes through the fuzzer's own entry
// point (linked into this test): each is loaded through the cache, queried, searched, changed,
// written and read back.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeWboxFileSeeds();

namespace {

TEST(WboxFileFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeWboxFileSeeds();
    ASSERT_EQ(seeds.size(), 10u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 40u) << "the writer made no file";
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 128, 11);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, seed.size() > 1000 ? 37 : 3);
    }
}

} // namespace

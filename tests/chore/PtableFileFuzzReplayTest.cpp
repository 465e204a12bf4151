// Replays the ptable_file fuzzer's seeds, their cuts and flipped bytes through the fuzzer's own
// entry point (linked into this test): each is read, queried, written, read again and written again.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakePtableFileSeeds();

namespace {

TEST(PtableFileFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakePtableFileSeeds();
    ASSERT_EQ(seeds.size(), 2u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 20u) << "the writer made no file";
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1);
    }
}

} // namespace

// Replays the landb_file fuzzer's seeds (each a newer language database from the language tools' writers), their
// cuts and flipped bytes through the fuzzer's own entry point, linked into this test.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeLandbSeeds();

namespace {

TEST(LandbFileFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeLandbSeeds();
    ASSERT_EQ(seeds.size(), 2u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GE(seed.size(), 40u) << "the writer made no file";
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1);
    }
}

} // namespace

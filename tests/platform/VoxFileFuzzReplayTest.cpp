// Replays the voice file fuzzer's seeds, their cuts and damaged bytes through its entry point
// (fuzz/vox_file.cpp).
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeVoxFileSeeds();

namespace {

TEST(VoxFileFuzzReplayTest, SeedsCutsAndDamagedBytesRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeVoxFileSeeds();
    ASSERT_GE(seeds.size(), 5u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 100u);
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 200, 7);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 3);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 5, 0x80);
    }
}

} // namespace

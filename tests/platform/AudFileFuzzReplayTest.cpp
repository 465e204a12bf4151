// Replays the ".aud" file fuzzer's seeds, their cuts and damaged bytes through its entry point
// (fuzz/aud_file.cpp).
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeAudFileSeeds();

namespace {

TEST(AudFileFuzzReplayTest, SeedsCutsAndDamagedBytesRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeAudFileSeeds();
    ASSERT_GE(seeds.size(), 3u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 100u);
        // The header and the first Ogg pages densely, the rest sparsely.
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 160, 97);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 61);
    }
}

} // namespace

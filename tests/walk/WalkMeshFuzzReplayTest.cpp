// Replays the walk_mesh fuzzer's seeds, their cuts and flipped bytes through the fuzzer's own entry
// point (linked into this test): each builds a mesh, updates, queries and searches it.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeWalkMeshSeeds();

namespace {

TEST(WalkMeshFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeWalkMeshSeeds();
    ASSERT_EQ(seeds.size(), 6u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 20u);
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 128, 5);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 3);
    }
}

} // namespace

// Replays the mesh_streams fuzzer's seeds, their cuts and flipped bytes through the fuzzer's own
// entry point (linked into this test): coded streams decoded into exact-size CPU blocks; the entry
// aborts when a decoder writes outside the values of its vertices.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeMeshStreamsSeeds();

namespace {

TEST(MeshStreamsFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeMeshStreamsSeeds();
    ASSERT_EQ(seeds.size(), 16u) << "an encoder made no stream";
    for (const std::vector<uint8_t>& seed : seeds) {
        // The large seed decodes 65,536 vertices a run: only some of its cuts.
        const size_t stride = seed.size() > 1000 ? seed.size() / 32 : 1;
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 64, stride);
        if (seed.size() <= 1000)
            ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1);
    }
}

} // namespace

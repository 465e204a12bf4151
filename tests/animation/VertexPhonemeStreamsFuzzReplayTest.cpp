// Replays the vertex and phoneme stream fuzzer's seeds, their cuts and flipped bytes through the
// fuzzer's own entry point (linked into this test), which aborts when a decoder writes outside the
// values of its elements.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeVertexPhonemeStreamsSeeds();

namespace {

TEST(VertexPhonemeStreamsFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeVertexPhonemeStreamsSeeds();
    ASSERT_FALSE(seeds.empty());
    for (const std::vector<uint8_t>& seed : seeds) {
        // The large seeds decode 4,096 elements four times a run: only some of their cuts.
        const size_t stride = seed.size() > 1000 ? seed.size() / 24 : 1;
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 64, stride);
        if (seed.size() <= 1000)
            ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1);
    }
}

} // namespace

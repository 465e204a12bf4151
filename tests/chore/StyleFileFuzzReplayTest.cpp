// Replays the style_file fuzzer's seeds, their cuts and flipped bytes through the fuzzer's own entry
// point (linked into this test): each is loaded, written, loaded again, looked up, copied and
// unloaded.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeStyleFileSeeds();

namespace {

TEST(StyleFileFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeStyleFileSeeds();
    ASSERT_EQ(seeds.size(), 4u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 40u) << "the writer made no file";
        const size_t stride = seed.size() > 256 ? 7 : 1;
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 256, stride);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, stride);
    }
}

} // namespace

// Replays the anim_values fuzzer's seeds, their cuts and flipped bytes through the fuzzer's own
// entry point (linked into this test): a value class picked by the first byte reads the rest and,
// when it read cleanly, is evaluated at odd times.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeAnimValuesSeeds();

namespace {

TEST(AnimValuesFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeAnimValuesSeeds();
    ASSERT_EQ(seeds.size(), 24u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 40u) << "the writer made no track";
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1);
        // The same bytes read by every other class.
        for (uint8_t index = 0; index < 24; ++index) {
            std::vector<uint8_t> other = seed;
            other[0] = index;
            EXPECT_EQ(LLVMFuzzerTestOneInput(other.data(), other.size()), 0) << int(index);
        }
    }
}

} // namespace

// Replays the text_markup fuzzer's seeds (each a markup text from the language tools' writers), their
// cuts and flipped bytes through the fuzzer's own entry point, linked into this test.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeTextMarkupSeeds();

namespace {

TEST(TextMarkupFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeTextMarkupSeeds();
    ASSERT_EQ(seeds.size(), 10u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GE(seed.size(), 1u) << "the writer made no text";
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1);
    }
}

} // namespace

// Replays the rules-file fuzzer's seeds, every truncation of each and damaged words in them, through
// the fuzzer's own entry point (linked into this test), so the normal build checks what the fuzzer
// starts from.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeRulesFileSeeds();

namespace {

TEST(RulesFileFuzzReplayTest, SeedsTruncationsAndDamagedWordsRunCleanly) {
    std::vector<std::vector<uint8_t>> seeds = MakeRulesFileSeeds();
    ASSERT_GE(seeds.size(), 7u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 32u);
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 64, 7);
        for (size_t offset = 0; offset < seed.size(); offset += 5) {
            std::vector<uint8_t> input = seed;
            for (size_t i = offset; i < offset + 4 && i < input.size(); ++i)
                input[i] = 0xFF;
            EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
        }
    }
}

} // namespace

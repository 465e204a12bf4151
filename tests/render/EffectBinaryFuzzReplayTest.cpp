// Replays the effect-binary fuzzer's seeds and every truncation of each through the fuzzer's own
// entry point (linked into this test), so the normal build checks what the fuzzer starts from.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeEffectBinarySeeds();

namespace {

TEST(EffectBinaryFuzzReplayTest, SeedsAndEveryTruncationRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeEffectBinarySeeds();
    ASSERT_EQ(seeds.size(), 4u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_FALSE(seed.empty());
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
    }
}

} // namespace

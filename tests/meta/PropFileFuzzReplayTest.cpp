// Replays the property-file fuzzer's seeds, and every truncation of each, through the fuzzer's own
// entry point (linked into this test), so the normal build checks what the fuzzer starts from.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakePropFileSeeds();

namespace {

TEST(PropFileFuzzReplayTest, SeedsAndTheirTruncationsRunCleanly) {
    std::vector<std::vector<uint8_t>> seeds = MakePropFileSeeds();
    ASSERT_GE(seeds.size(), 5u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 4u);
        // Every cut through the headers, then a stride.
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 64, 11);
    }
}

} // namespace

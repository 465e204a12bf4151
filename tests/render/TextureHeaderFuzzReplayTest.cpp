// Replays the texture-file fuzzer's seeds and every truncation of each through the fuzzer's own
// entry point (linked into this test), so the normal build checks what the fuzzer starts from; the
// entry aborts when an upload reads outside the platform section.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeTextureHeaderSeeds();

namespace {

TEST(TextureHeaderFuzzReplayTest, SeedsAndEveryTruncationRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeTextureHeaderSeeds();
    ASSERT_GE(seeds.size(), 9u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 52u);
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
    }
}

} // namespace

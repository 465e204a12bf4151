// Replays the d3dtx_file fuzzer's seeds and every truncation of each through the fuzzer's own entry
// point (linked into this test): loads through the cache on the null GL backend with PVRTC decoded
// on the CPU; the entry aborts when a texture the engine wrote does not read back.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeD3dtxFileSeeds();

namespace {

TEST(D3dtxFileFuzzReplayTest, SeedsAndEveryTruncationRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeD3dtxFileSeeds();
    ASSERT_GE(seeds.size(), 13u) << "a seed could not be written";
    for (const std::vector<uint8_t>& seed : seeds) {
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
    }
}

} // namespace

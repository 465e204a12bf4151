// Replays the d3dtx_file fuzzer's seeds and every truncation of each through the fuzzer's own entry
// point (linked into this test): loads through the cache on the null GL backend with PVRTC decoded
// on the CPU; the entry aborts when a texture the engine wrote does not read back.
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
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
        for (size_t size = 0; size < seed.size(); ++size) {
            const std::vector<uint8_t> input(seed.begin(),
                                             seed.begin() + ptrdiff_t(size)); // exact size: overreads trap
            EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
        }
    }
}

} // namespace

// Replays the text_layout fuzzer's seeds and their truncations through the fuzzer's own entry point
// (linked into this test) on the null GL backend; the entry aborts when a layout breaks its promises
// (indices past the vertices, draw ranges outside their page, pages out of order).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeTextLayoutSeeds();

namespace {

TEST(TextLayoutFuzzReplayTest, SeedsAndTruncationsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeTextLayoutSeeds();
    ASSERT_GE(seeds.size(), 6u);
    for (const std::vector<uint8_t>& seed : seeds) {
        for (size_t size = 0; size <= seed.size(); ++size) {
            const std::vector<uint8_t> input(seed.begin(), seed.begin() + ptrdiff_t(size)); // exact size
            EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
        }
    }
}

} // namespace

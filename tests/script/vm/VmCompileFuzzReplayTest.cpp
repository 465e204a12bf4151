// Replays the compiler fuzzer's generated seeds, and truncations of each,
// through the fuzzer's own entry point (linked into this test).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::string> VmCompileFuzzSeeds();

namespace {

TEST(VmCompileFuzzReplayTest, SeedsAndTruncationsRunCleanly) {
    std::vector<std::string> seeds = VmCompileFuzzSeeds();
    ASSERT_GT(seeds.size(), 50u);
    for (const std::string& seed : seeds) {
        size_t step = seed.size() <= 200 ? 1 : seed.size() / 50; // long seeds: a sample of cuts
        for (size_t size = 0; size <= seed.size(); size += step) {
            // A copy of exactly size bytes, so a read past it is a sanitizer error.
            std::vector<uint8_t> input(seed.begin(), seed.begin() + static_cast<ptrdiff_t>(size));
            EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
        }
    }
    std::vector<uint8_t> marked = {27, 'x', ' ', '=', ' ', '1'}; // first byte forced off the chunk mark
    EXPECT_EQ(LLVMFuzzerTestOneInput(marked.data(), marked.size()), 0);
}

} // namespace

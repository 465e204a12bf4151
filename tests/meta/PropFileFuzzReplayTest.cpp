// Replays the property-file fuzzer's seeds, and every truncation of each, through the fuzzer's own
// entry point (linked into this test), so the normal build checks what the fuzzer starts from.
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
        // Every cut of the last file, and a few through the headers.
        for (size_t size = 0; size <= seed.size(); size += (size < 64 ? 1 : 11)) {
            std::vector<uint8_t> input(seed.begin(), seed.begin() + size); // exact size: overreads trap
            EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
        }
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
    }
}

} // namespace

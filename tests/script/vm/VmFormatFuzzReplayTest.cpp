// Replays the format fuzzer's generated seeds, and every truncation of each,
// through the fuzzer's own entry point (linked into this test).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::string> ScriptFormatFuzzSeeds();

namespace {

TEST(VmFormatFuzzReplayTest, SeedsAndTruncationsRunCleanly) {
    std::vector<std::string> seeds = ScriptFormatFuzzSeeds();
    ASSERT_GT(seeds.size(), 100u);
    for (const std::string& seed : seeds) {
        for (size_t size = 0; size <= seed.size(); ++size) {
            // A copy of exactly size bytes, so a read past it is a sanitizer error.
            std::vector<uint8_t> input(seed.begin(), seed.begin() + static_cast<ptrdiff_t>(size));
            EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
        }
    }
}

} // namespace

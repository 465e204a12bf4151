// Replays the pattern fuzzer's generated seeds through the fuzzer's own
// entry point (linked into this test).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::string> ScriptPatternFuzzSeeds();

namespace {

TEST(VmPatternFuzzReplayTest, SeedsRunCleanly) {
    std::vector<std::string> seeds = ScriptPatternFuzzSeeds();
    ASSERT_GT(seeds.size(), 100u);
    for (const std::string& seed : seeds) {
        // A copy of exactly the seed's bytes, so a read past it is a sanitizer error.
        std::vector<uint8_t> input(seed.begin(), seed.end());
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
}

} // namespace

// Replays the compiler fuzzer's generated seeds through the string.dump
// fuzzer's entry point (linked into this test): dump, load, dump again.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::string> VmCompileFuzzSeeds();

namespace {

TEST(VmDumpFuzzReplayTest, SeedsRunCleanly) {
  std::vector<std::string> seeds = VmCompileFuzzSeeds();
  ASSERT_FALSE(seeds.empty());
  for (const std::string& seed : seeds) {
    std::vector<uint8_t> input(seed.begin(), seed.end());
    EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
  }
}

}  // namespace

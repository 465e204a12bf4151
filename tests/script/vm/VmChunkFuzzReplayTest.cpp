// Replays the chunk fuzzer's generated seeds (the chunks written for the
// compile seeds, after the header and raw), and truncations of each, through
// the fuzzer's own entry point (linked into this test).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::string> VmChunkFuzzSeeds();

namespace {

TEST(VmChunkFuzzReplayTest, SeedsAndTruncationsLoadCleanly) {
    std::vector<std::string> chunks = VmChunkFuzzSeeds();
    ASSERT_GT(chunks.size(), 30u);
    for (const std::string& chunk : chunks) {
        for (const std::string& seed : {std::string(1, '\0').append(chunk, 12), std::string(1, '\1').append(chunk)}) {
            size_t step = seed.size() <= 300 ? 1 : seed.size() / 100;
            for (size_t size = 0; size <= seed.size(); size += step) {
                std::vector<uint8_t> input(seed.begin(), seed.begin() + static_cast<ptrdiff_t>(size));
                EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
            }
        }
    }
}

} // namespace

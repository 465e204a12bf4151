// The zip directory fuzzer's entry point over its seeds, every truncation of them and every
// single-byte flip of the smallest, so that damage found by the fuzzer stays covered in this build.
#include "tests/common/ZipSeeds.h"

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(ZipFuzzReplayTest, SeedsAndTheirTruncationsRunClean) {
    const std::vector<std::vector<uint8_t>> seeds = MakeZipSeeds();
    ASSERT_FALSE(seeds.empty());
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_FALSE(seed.empty());
        for (size_t length = 0; length <= seed.size(); ++length)
            EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), length), 0);
    }
}

TEST(ZipFuzzReplayTest, EveryByteFlipOfTheSmallestSeedRunsClean) {
    std::vector<uint8_t> seed = MakeZipSeeds().front();
    for (size_t at = 0; at < seed.size(); ++at) {
        for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
            seed[at] ^= flip;
            EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
            seed[at] ^= flip;
        }
    }
}

} // namespace

// Replays the skl_file fuzzer's seeds, their cuts and flipped bytes through the fuzzer's own entry
// point (linked into this test): each is read as "a.skl", posed on an instance when accepted,
// written and read back.
#include "animation/Skeleton.h"

#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeSklFileSeeds();

namespace {

TEST(SklFileFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeSklFileSeeds();
    ASSERT_EQ(seeds.size(), 5u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 8u) << "the writer made no file";
        Skeleton read;
        EXPECT_TRUE(read.ReadFileBytes(seed.data(), seed.size(), "seed.skl"));
        // The 512-joint seed is cut and flipped sparsely past its first joints.
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 2048, 997);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, seed.size() > 4096 ? 389 : 1);
    }
}

} // namespace

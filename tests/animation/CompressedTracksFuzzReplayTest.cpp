// Replays the compressed_tracks fuzzer's seeds, their cuts and flipped bytes through the fuzzer's own
// entry point (linked into this test): each is read as the class its first byte names, evaluated
// forward, backward and at odd times, copied and decoded when accepted.
#include "FuzzReplay.h"
#include "common/TypeRegistrationForTests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeCompressedTracksSeeds();

namespace {

TEST(CompressedTracksFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    RegisterTypesForTests();
    const std::vector<std::vector<uint8_t>> seeds = MakeCompressedTracksSeeds();
    ASSERT_EQ(seeds.size(), 8u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 8u) << "the encoders made no track";
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1);
        for (uint8_t selector = 0; selector < 8; ++selector) { // every class over every seed's bytes
            std::vector<uint8_t> other = seed;
            other[0] = uint8_t(selector | (selector & 4 ? 0x80 : 0));
            EXPECT_EQ(LLVMFuzzerTestOneInput(other.data(), other.size()), 0);
        }
    }
}

} // namespace

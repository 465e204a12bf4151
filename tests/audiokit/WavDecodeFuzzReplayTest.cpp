// Replays the audio kit decoder fuzzer's seeds, their cuts and damaged bytes through its entry
// point (fuzz/wav_decode.cpp).
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeWavDecodeSeeds();

namespace {

TEST(WavDecodeFuzzReplayTest, SeedsCutsAndDamagedBytesRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeWavDecodeSeeds();
    ASSERT_GE(seeds.size(), 5u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 96, 7);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 3);
    }
}

} // namespace

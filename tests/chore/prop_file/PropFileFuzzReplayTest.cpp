// Replays the property-file fuzzer's idle-slot seeds (preference sets holding "Idle Defaults"
// records), their cuts and flipped bytes through the fuzzer's own entry point (linked into this
// test) with the records' own description, as the fuzzer reads them.
#include "FuzzReplay.h"
#include "common/TypeRegistrationForTests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakePropFileIdleSeeds();

namespace {

TEST(PropFileFuzzReplayTest, IdleSlotSeedsCutsAndFlipsRunCleanly) {
    RegisterTypesForTests(); // as the fuzzer's start does
    const std::vector<std::vector<uint8_t>> seeds = MakePropFileIdleSeeds();
    ASSERT_EQ(seeds.size(), 3u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 40u) << "the writer made no file";
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 128, 3);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 3);
    }
}

} // namespace

// Replays the dlg_sequence_state fuzzer's seeds (state sets of the dialog tools' shuffled sequence
// after several passes), their cuts and flipped bytes through the fuzzer's own entry point, linked
// into this test.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeDlgSequenceStateSeeds();

namespace {

TEST(DlgSequenceStateFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeDlgSequenceStateSeeds();
    ASSERT_EQ(seeds.size(), 5u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GE(seed.size(), 8u) << "the writer made no state set";
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1);
    }
}

} // namespace

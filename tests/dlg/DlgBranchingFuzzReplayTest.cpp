// Replays the dlg_branching fuzzer's seeds (the dialog tools' branching graphs), their cuts and
// flipped bytes through the fuzzer's own entry point, linked into this test.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeDlgBranchingSeeds();

namespace {

TEST(DlgBranchingFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeDlgBranchingSeeds();
    ASSERT_EQ(seeds.size(), 5u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GE(seed.size(), 20u) << "the writer made no file";
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 64, 5);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 11);
    }
}

} // namespace

// Replays the dictionary_file fuzzer's seeds (word lists from the dictionary tools' writer), their
// cuts and flipped bytes through the fuzzer's own entry point, linked into this test.
#include "FuzzReplay.h"
#include "DictionaryWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace dictionary_file_fuzz_replay_test {

TEST(DictionaryFileFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeDictionarySeeds();
    ASSERT_EQ(seeds.size(), 5u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1);
    }
}

} // namespace dictionary_file_fuzz_replay_test

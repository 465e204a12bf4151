// Replays the MIDI file fuzzer's seeds, their cuts and damaged bytes through its entry point
// (fuzz/midi_file.cpp).
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeMidiFileSeeds();

namespace {

TEST(MidiFileFuzzReplayTest, SeedsCutsAndDamagedBytesRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeMidiFileSeeds();
    ASSERT_GE(seeds.size(), 5u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1, 0x80);
    }
}

} // namespace

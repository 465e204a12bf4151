// Replays the save-export fuzzer's seeds, their cuts and flipped bytes through its entry point
// (fuzz/url_export.cpp): each lays a Documents folder, runs the export and checks its promises.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeUrlExportSeeds();

namespace {

TEST(UrlExportFuzzReplayTest, SeedsCutsAndFlippedBytesKeepTheExportsPromises) {
    const std::vector<std::vector<uint8_t>> seeds = MakeUrlExportSeeds();
    ASSERT_GE(seeds.size(), 8u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 24, 7);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 5);
    }
}

} // namespace

// Replays the cloud file system fuzzer (fuzz/syncfs_manifest.cpp)'s seeds, their cuts and damaged bytes through its
// entry point.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeSyncFsManifestSeeds();

namespace {

TEST(SyncFsManifestFuzzReplayTest, SeedsCutsAndDamagedBytesRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeSyncFsManifestSeeds();
    ASSERT_FALSE(seeds.empty());
    for (const std::vector<uint8_t>& seed : seeds) {
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 64, 7);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 7);
    }
}

} // namespace

// Replays the dlg_run fuzzer's seeds (inputs from the dialog tools' writer), their cuts and flipped
// bytes through its entry point on the headless scene engine; the seeds' scripts reach the recorder,
// and the engine is taken down afterwards.
#include "tests/common/SceneEngineWorld.h"

#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeDlgRunSeeds();

namespace {

TEST(DlgRunFuzzReplayTest, SeedsCutsAndFlippedBytesRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeDlgRunSeeds();
    ASSERT_EQ(seeds.size(), 2u);
    ASSERT_TRUE(GetSceneEngineWorld().IsStarted());
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GE(seed.size(), 40u) << "the writer made no input";
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 8, 97);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 61);
    }
    ShutdownSceneEngineWorld();
}

} // namespace

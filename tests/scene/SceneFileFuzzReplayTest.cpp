// Replays the scene-file fuzzer's seeds, their cuts and single flipped bytes through its entry point
// (fuzz/scene_file.cpp) on the headless scene engine; afterwards the engine still opens a scene
// and is taken down, so later suites in the process start from nothing.
#include "tests/common/SceneEngineWorld.h"

#include "scene/Agent.h"

#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeSceneFileSeeds();

namespace {

TEST(SceneFileFuzzReplayTest, SeedsCutsAndFlippedBytesRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeSceneFileSeeds();
    ASSERT_GE(seeds.size(), 6u);
    ASSERT_TRUE(GetSceneEngineWorld().IsStarted());
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_FALSE(seed.empty());
        // Exact sizes, so an over-read traps; every cut through the header, then a stride.
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 48, 23);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 7);
    }
    // The richest seed still opens with its agents after all that.
    GetSceneEngineWorld().Memory().SetFile(String("a.scene"), seeds[1]);
    Scene::RequestOpen(String("a.scene"), String());
    Scene::UpdateScenes();
    EXPECT_NE(Scene::FindOpenScene(String("a.scene")), nullptr);
    EXPECT_NE(Agent::FindAgent(Symbol("Crate")), nullptr);
    RemoveAllScenes();
    ShutdownSceneEngineWorld();
}

} // namespace

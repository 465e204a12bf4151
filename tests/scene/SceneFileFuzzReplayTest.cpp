// Replays the scene-file fuzzer's seeds, their cuts and single flipped bytes through its entry point
// (fuzz/scene_file.cpp) on the fuzzers' headless engine; afterwards the engine still opens a scene
// and is taken down, so later suites in the process start from nothing.
#include "fuzz/SceneFuzzSupport.h"

#include "scene/Agent.h"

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
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
        // Exact sizes, so an over-read traps; every cut through the header, then a stride.
        for (size_t size = 0; size < seed.size(); size += (size < 48 ? 1 : 23)) {
            std::vector<uint8_t> cut(seed.begin(), seed.begin() + std::ptrdiff_t(size));
            EXPECT_EQ(LLVMFuzzerTestOneInput(cut.data(), cut.size()), 0);
        }
        for (size_t i = 0; i < seed.size(); i += 7) {
            std::vector<uint8_t> flipped = seed;
            flipped[i] ^= 0xA5;
            EXPECT_EQ(LLVMFuzzerTestOneInput(flipped.data(), flipped.size()), 0);
        }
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

// Replays the acting_maps fuzzer's seeds, their cuts and flipped bytes through the fuzzer's own entry
// point (linked into this test) on the headless scene engine: each map is read, every lookup run,
// and the map unloaded. The engine is taken down afterwards.
#include "tests/common/SceneEngineWorld.h"

#include "chore/ActorAgentMapper.h"
#include "scene/Scene.h"

#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeActingMapsSeeds();

namespace {

TEST(ActingMapsFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeActingMapsSeeds();
    ASSERT_EQ(seeds.size(), 3u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 20u);
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1);
    }
    ASSERT_TRUE(GetSceneEngineWorld().IsStarted());
    // The actor-map seed, read again: "Bob" is "Hero".
    const std::vector<uint8_t>& actors = seeds[1];
    EXPECT_EQ(LLVMFuzzerTestOneInput(actors.data(), actors.size()), 0);
    ActorAgentMapper::ResetStyleNameTable();
    RemoveAllScenes();
    ShutdownSceneEngineWorld();
}

} // namespace

// Replays the anim_file fuzzer's seeds, their cuts and flipped bytes through the fuzzer's own entry
// point (linked into this test): each is served as "a.anm" with a name tree, read, evaluated at odd
// times and played for three frames on the headless scene engine when accepted, and freed. The
// engine is taken down afterwards, so later suites in the process start from nothing.
#include "tests/common/SceneEngineWorld.h"

#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/PlaybackController.h"
#include "scene/Agent.h"

#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeAnimFileSeeds();

namespace {

TEST(AnimFileFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeAnimFileSeeds();
    ASSERT_EQ(seeds.size(), 15u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 40u) << "the writer made no file";
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1);
    }
    // The last two seeds, the writer's text, enumeration and phoneme tracks (nine classes, then one
    // bit-packed phoneme track), are read back whole.
    for (size_t i : {seeds.size() - 2, seeds.size() - 1}) {
        Animation animation;
        EXPECT_TRUE(animation.ReadFileBytes(seeds[i].data(), seeds[i].size(), "a.anm")) << i;
        EXPECT_EQ(animation.GetValueCount(), i + 1 == seeds.size() ? 1 : 9) << i;
    }
    EXPECT_TRUE(GetSceneEngineWorld().IsStarted());
    EXPECT_EQ(PlaybackController::GetCount(), 0) << "every played controller was purged";
    // The writer's seed drives a key of each of the eight types through the manager.
    LLVMFuzzerTestOneInput(seeds[0].data(), seeds[0].size());
    Agent* hero = Agent::FindAgent(Symbol("Hero"));
    ASSERT_NE(hero, nullptr);
    AnimationManager* manager = AnimationManager::GetForAgent(hero, false);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetPropertyValueCount(false), 8);
    float intensity = 0.0f;
    EXPECT_TRUE(hero->GetProps()->GetKeyValue(Symbol("Light Intensity"), intensity));
    EXPECT_GT(intensity, 1.0f) << "the keyed float (1 at the start) moved on, off the agent's 0.5";
    RemoveAllScenes();
    ShutdownSceneEngineWorld();
}

} // namespace

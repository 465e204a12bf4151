// Replays the acting_command fuzzer's seeds, their cuts and flipped bytes through the fuzzer's own
// entry point (linked into this test) on the headless scene engine: each text is parsed and the
// command's invariants checked. The engine is taken down afterwards.
#include "tests/common/SceneEngineWorld.h"

#include "chore/ActingCommand.h"
#include "scene/Scene.h"

#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeActingCommandSeeds();

namespace {

TEST(ActingCommandFuzzReplayTest, SeedsCutsAndFlipsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeActingCommandSeeds();
    ASSERT_EQ(seeds.size(), 23u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GE(seed.size(), 2u);
        const size_t stride = seed.size() > 64 ? 37 : 1;
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 64, stride);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, stride);
    }
    ASSERT_TRUE(GetSceneEngineWorld().IsStarted());
    // The entry's world is the tests' one: a two-word agent, an actor, and a class through the dash.
    const ActingCommand look(String("look at Old Man"), String("Bob"));
    EXPECT_TRUE(look.mbValid);
    EXPECT_EQ(look.mParameters.at(String("looktarget")), "Old Man");
    const ActingCommand wave(String("bob happy-wave"), String());
    EXPECT_TRUE(wave.mbValid);
    EXPECT_EQ(wave.mActor, "BOB");
    EXPECT_EQ(wave.mParameters.at(String("palclass")), "happy-wave");
    RemoveAllScenes();
    ShutdownSceneEngineWorld();
}

} // namespace

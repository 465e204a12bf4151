// Replays the input-mapper fuzzer's seeds, their cuts and single flipped bytes through its entry point
// (fuzz/imap_load.cpp) on the headless scene engine; afterwards the demo mapper still loads, calls
// its function for the agent, and the engine is taken down.
#include "tests/common/SceneEngineWorld.h"

#include "engine/InputMapper.h"
#include "script/ScriptRun.h"

#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeInputMapperSeeds();

namespace {

TEST(InputMapperFuzzReplayTest, SeedsCutsAndFlippedBytesRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeInputMapperSeeds();
    ASSERT_GE(seeds.size(), 9u);
    ASSERT_TRUE(GetSceneEngineWorld().IsStarted());
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_FALSE(seed.empty());
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 40, 7);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 3);
    }
    // The demo mapper unedited: a click on the door reaches Click_Door_Left.
    ExecuteScriptString(String("clicked = nil"));
    EXPECT_EQ(LLVMFuzzerTestOneInput(seeds[0].data(), seeds[0].size()), 0);
    const DCArray<String> clicked = ExecuteScriptString(String("return clicked"));
    ASSERT_EQ(clicked.GetSize(), 1);
    EXPECT_EQ(clicked[0], String("Door Left 768"));
    EXPECT_TRUE(InputMapper::GetActiveList().IsEmpty());
    ShutdownSceneEngineWorld();
}

} // namespace

// Replays the input-script fuzzer's seeds, their cuts and single damaged bytes through its entry
// point (fuzz/input_script.cpp) on the headless scene engine, which is taken down afterwards so
// that later suites in the process start from nothing.
#include "tests/common/SceneEngineWorld.h"

#include "platform/host/HostInputScript.h"
#include "platform/host/HostTouchBridge.h"

#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeInputScriptSeeds();

namespace {

TEST(InputScriptFuzzReplayTest, SeedsCutsAndDamagedBytesRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeInputScriptSeeds();
    ASSERT_GE(seeds.size(), 9u);
    ASSERT_TRUE(GetSceneEngineWorld().IsStarted());
    for (const std::vector<uint8_t>& seed : seeds) {
        // Every seed is a script the parser takes.
        HostInputScript script;
        String error;
        EXPECT_TRUE(script.Parse(reinterpret_cast<const char*>(seed.data()), seed.size(), "seed", error))
            << error.c_str();
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 0, 3);
        for (size_t i = 0; i < seed.size(); i += 2) {
            for (uint8_t damage : {uint8_t(0x00), uint8_t(0xFF), uint8_t('\n'), uint8_t('#'), uint8_t('9')}) {
                std::vector<uint8_t> damaged = seed;
                damaged[i] = damage;
                EXPECT_EQ(LLVMFuzzerTestOneInput(damaged.data(), damaged.size()), 0);
            }
        }
    }
    ResetTouchBridgeForTests();
    ShutdownSceneEngineWorld();
}

} // namespace

// Replays the script-space fuzzer's seeds (every space row once, eight to an input), their cuts and
// flipped bytes through its entry point (fuzz/script_space.cpp) on the sweep's world; the world
// reports a raise, a foreign line, a non-finite node or an endless parent chain as a failure here.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeScriptSpaceSeeds();
void ShutdownScriptSpaceWorld();

namespace script_space_replay_test {

TEST(ScriptSpaceFuzzReplayTest, SeedsCutsAndFlippedBytesRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeScriptSpaceSeeds();
    ASSERT_GE(seeds.size(), 5u) << "the transform, hierarchy and math rows at least";
    for (const std::vector<uint8_t>& seed : seeds) {
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
        if (HasFatalFailure())
            break;
    }
    for (size_t i = 0; i < seeds.size(); i += 4) {
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seeds[i], 4, 9);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seeds[i], 7);
    }
    // Hostile numbers straight from the bytes: NaN, infinity and a denormal as doubles.
    const std::vector<uint8_t> raw = {3, 0, 0, 2, 3, 0x80, 0,    0,    0,    0, 0, 0, 0xf8, 0x7f, 0x80,
                                      0, 0, 0, 0, 0, 0,    0xf0, 0x7f, 0x80, 1, 0, 0, 0,    0,    0,
                                      0, 0, 2, 0, 1, 2,    3,    1,    1,    0, 2, 1, 3};
    EXPECT_EQ(LLVMFuzzerTestOneInput(raw.data(), raw.size()), 0);
    ShutdownScriptSpaceWorld();
}

} // namespace script_space_replay_test

// Replays the script-argument fuzzer's seeds (one call per registered function, the sweep's call
// forms in turn), their cuts and flipped bytes through its entry point (fuzz/script_api_args.cpp) on
// the sweep's world; the entry's world reports a raise, a foreign line or a broken node as a failure
// of this test.
#include "FuzzReplay.h"

#include "script/ScriptFunctionRegistry.h"
#include "script_api/ScriptApi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeScriptApiArgsSeeds();
void ShutdownScriptApiArgsWorld();

namespace script_api_args_replay_test {

TEST(ScriptApiArgsFuzzReplayTest, EveryFunctionsSeedRunsCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeScriptApiArgsSeeds();
    size_t registered = 0;
    for (int32_t group = 0; group < kScriptGroupCount; ++group)
        for (const ScriptFunctionNode* node = GetScriptFunctionGroup(ScriptFunctionGroupId(group)).mpHead; node;
             node = node->mpNext)
            ++registered;
    ASSERT_EQ(seeds.size(), registered);
    for (const std::vector<uint8_t>& seed : seeds) {
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
        if (HasFatalFailure())
            break;
    }
    ShutdownScriptApiArgsWorld();
}

// Cuts, flips and the decoder's own bounds: strings at the 8 KB cap, tables at depth 8, eight
// arguments of every tag, over a handful of functions.
TEST(ScriptApiArgsFuzzReplayTest, CutsFlipsAndBoundsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeScriptApiArgsSeeds();
    ASSERT_GT(seeds.size(), 40u);
    for (size_t i = 0; i < seeds.size(); i += seeds.size() / 8) {
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seeds[i]);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seeds[i], 3);
    }
    // Two-byte function index 7, eight arguments: a full-length string, nested tables (tag 6, one
    // entry each, nine levels asked for), then one argument of each other tag.
    std::vector<uint8_t> bounds = {7, 0, 8, 5, 0xff, 0xff, 2, 'a', 'b'};
    for (int32_t level = 0; level < 9; ++level) {
        bounds.push_back(6);
        bounds.push_back(0x11);
    }
    const std::vector<uint8_t> rest = {1, 3, 2, 1, 3, 11, 4, 0, 0, 0, 0, 0, 0, 0xf0, 0x7f, 7, 1, 0};
    bounds.insert(bounds.end(), rest.begin(), rest.end());
    for (size_t index = 0; index < seeds.size(); index += seeds.size() / 16) {
        bounds[0] = uint8_t(index & 0xff);
        bounds[1] = uint8_t(index >> 8);
        EXPECT_EQ(LLVMFuzzerTestOneInput(bounds.data(), bounds.size()), 0);
    }
    ShutdownScriptApiArgsWorld();
}

} // namespace script_api_args_replay_test

// Replays the script-loader fuzzer's seeds, their truncations and single flipped bytes through its
// entry point (fuzz/script_load.cpp): every load fails or succeeds cleanly and the state stays usable.
#include "script/ScriptManager.h"
#include "script/vm/VmAux.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeScriptLoadSeeds();

namespace {

TEST(ScriptLoadFuzzReplayTest, SeedsTruncationsAndFlippedBytesLoadCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeScriptLoadSeeds();
    ASSERT_GE(seeds.size(), 10u);
    for (const std::vector<uint8_t>& seed : seeds) {
        for (size_t length = 0; length <= seed.size(); ++length)
            EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), length), 0);
        for (size_t i = 1; i < seed.size(); ++i) {
            std::vector<uint8_t> flipped = seed;
            flipped[i] ^= 0x5A;
            EXPECT_EQ(LLVMFuzzerTestOneInput(flipped.data(), flipped.size()), 0);
        }
    }
    // A body over the temporary buffer's size.
    std::vector<uint8_t> big(1 + (1 << 20) + 64, '-');
    big[0] = 0;
    EXPECT_EQ(LLVMFuzzerTestOneInput(big.data(), big.size()), 0);
    lua_State* L = GetScriptState();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(luaL_dostring(L, "return 1 + 1"), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_settop(L, 0);
}

} // namespace

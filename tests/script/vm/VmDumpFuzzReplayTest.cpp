// Replays the compiler fuzzer's generated seeds through the string.dump
// fuzzer's entry point (linked into this test): dump, load, dump again.

#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::string> VmCompileFuzzSeeds();

namespace {

TEST(VmDumpFuzzReplayTest, SeedsRunCleanly) {
    std::vector<std::string> seeds = VmCompileFuzzSeeds();
    ASSERT_FALSE(seeds.empty());
    // Only text that compiles reaches the dump: a compiler that refused it would leave nothing tested.
    VmCappedAllocator allocator;
    lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
    ASSERT_NE(L, nullptr);
    const int loaded = luaL_loadstring(L, seeds[0].c_str());
    const std::string error = loaded != 0 && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_close(L);
    ASSERT_EQ(loaded, 0) << seeds[0] << ": " << error;
    for (const std::string& seed : seeds) {
        std::vector<uint8_t> input(seed.begin(), seed.end());
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
}

} // namespace

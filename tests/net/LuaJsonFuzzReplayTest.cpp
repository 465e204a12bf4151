// Replays the script-value JSON fuzzer (fuzz/lua_json.cpp)'s seeds, their cuts and damaged bytes through its entry
// point.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeLuaJsonSeeds();

namespace {

TEST(LuaJsonFuzzReplayTest, SeedsCutsAndDamagedBytesRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeLuaJsonSeeds();
    ASSERT_FALSE(seeds.empty());
    for (const std::vector<uint8_t>& seed : seeds) {
        // Every cut and byte of a short seed; about a thousand of a long one.
        const size_t stride = std::max<size_t>(1, seed.size() / 1024);
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 64, stride);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, stride);
    }
}

} // namespace

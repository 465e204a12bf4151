// Replays the host JSON fuzzer's seeds, their cuts and damaged bytes through its entry point
// (fuzz/host_json.cpp).
#include "platform/host/HostJson.h"

#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeHostJsonSeeds();

namespace {

// A seed is first parsed directly, so a seed that went stale fails with the parser's reason, then
// fed whole, cut and damaged to the entry point.
TEST(HostJsonFuzzReplayTest, SeedsCutsAndDamagedBytesRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeHostJsonSeeds();
    ASSERT_GE(seeds.size(), 4u);
    for (const std::vector<uint8_t>& seed : seeds) {
        HostJsonValue value;
        std::string error;
        EXPECT_TRUE(ParseHostJson(reinterpret_cast<const char*>(seed.data()), seed.size(), value, error)) << error;
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 1);
        for (size_t i = 0; i < seed.size(); ++i) {
            // The bytes disturb different parts of a parser: a terminator, a string quote, an
            // opening bracket, a digit, and 0xC3, which starts a two-byte UTF-8 sequence.
            for (uint8_t damage : {uint8_t(0x00), uint8_t('"'), uint8_t('['), uint8_t('9'), uint8_t(0xC3)}) {
                // A fresh copy keeps exactly one byte wrong per run, so a 20-byte seed gives 100
                // runs.
                std::vector<uint8_t> damaged = seed;
                damaged[i] = damage;
                EXPECT_EQ(LLVMFuzzerTestOneInput(damaged.data(), damaged.size()), 0);
            }
        }
    }
}

} // namespace

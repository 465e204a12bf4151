// Replays the font_load fuzzer's seeds and their truncations through the fuzzer's own entry point
// (linked into this test): loads through the cache on the null GL backend; the entry aborts when a
// loaded font breaks the glyph lookup's invariants or what the engine wrote does not read back.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeFontLoadSeeds();

namespace {

// Every truncation of the small seeds; the large generated font is cut at every 97th byte and
// through its first kilobyte (its members and glyph table), where its fields change fastest.
TEST(FontLoadFuzzReplayTest, SeedsAndTruncationsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeFontLoadSeeds();
    ASSERT_GE(seeds.size(), 13u) << "a seed could not be written";
    for (const std::vector<uint8_t>& seed : seeds) {
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 1024, seed.size() > 4096 ? 97 : 1);
    }
}

} // namespace

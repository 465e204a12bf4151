// Replays the resource-manifest fuzzer's seeds, every cut of each and flipped bytes in them through
// the fuzzer's own entry point (linked into this test), and checks that each seed reads whole
// through the engine's reader.
#include "FuzzReplay.h"

#include "core/FileInterface_MemBuffer.h"
#include "core/Set.h"
#include "core/String.h"
#include "meta/MetaStream.h"
#include "meta/resource/ResourceManifest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeResourceManifestSeeds();

namespace {

TEST(ResourceManifestFuzzReplayTest, SeedsReadWholeAndDamagedFormsRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeResourceManifestSeeds();
    ASSERT_EQ(seeds.size(), 9u);
    size_t largest = 0;
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_FALSE(seed.empty());
        FileInterface_MemBuffer window;
        window.Init(const_cast<uint8_t*>(seed.data()), int32_t(seed.size()), 0, false);
        MetaStream stream;
        ASSERT_TRUE(stream.OpenFile(&window, MetaStream::eModeRead));
        Set<String> names;
        EXPECT_TRUE(ReadResourceManifest(stream, names));
        largest = names.size() > largest ? names.size() : largest;
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 48, 5);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 3);
    }
    EXPECT_EQ(largest, 6u);
}

} // namespace

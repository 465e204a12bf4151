// Replays the property-file fuzzer's seeds that need folders above the reflection layer (preference
// sets holding "Idle Defaults" records; dialog-graph state sets with execution counts and dies-off
// flags), their cuts and flipped bytes through the fuzzer's own entry point (linked into this test)
// with the records' own descriptions, as the fuzzer reads them.
#include "FuzzReplay.h"
#include "common/TypeRegistrationForTests.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/Map.h"
#include "dlg/DlgObjID.h"
#include "meta/ContainerReflection.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakePropFileIdleSeeds();
std::vector<std::vector<uint8_t>> MakePropFileDlgStateSeeds();

namespace {

TEST(PropFileFuzzReplayTest, IdleSlotSeedsCutsAndFlipsRunCleanly) {
    RegisterTypesForTests(); // as the fuzzer's start does
    const std::vector<std::vector<uint8_t>> seeds = MakePropFileIdleSeeds();
    ASSERT_EQ(seeds.size(), 3u);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_GT(seed.size(), 40u) << "the writer made no file";
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 128, 3);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 3);
    }
}

// The seed's a.prop read back with the engine's reader: the first seed keeps its three counts and
// both flags by type, so the fuzzer starts from sets it reads whole.
TEST(PropFileFuzzReplayTest, DlgStateSeedsReadWholeThenCutsAndFlipsRunCleanly) {
    RegisterTypesForTests();
    const std::vector<std::vector<uint8_t>> seeds = MakePropFileDlgStateSeeds();
    ASSERT_EQ(seeds.size(), 3u);
    for (const std::vector<uint8_t>& seed : seeds)
        ASSERT_GT(seed.size(), 40u) << "the writer made no file";

    const std::vector<uint8_t>& played = seeds[0];
    const size_t length = size_t(played[0]) | size_t(played[1]) << 8;
    ASSERT_EQ(length + 4, played.size());
    FileInterface_MemBuffer file;
    file.Init(const_cast<uint8_t*>(played.data() + 4), int32_t(length), 0, false);
    file.SetName("a.prop");
    MetaStream stream;
    ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
    PropertySet set;
    PerformMetaOperation(&set, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    EXPECT_FALSE(stream.HasError());
    stream.Close();
    Map<DlgObjID, int32_t, DlgObjIDLess> counts;
    ASSERT_TRUE(set.GetKeyValue(Symbol("id_execution_count_map"), counts, false));
    EXPECT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[DlgObjID(Symbol("demo.dlog:Greeting"))], 3);
    EXPECT_EQ(set.GetNumKeys(false), 3);

    for (const std::vector<uint8_t>& seed : seeds) {
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 128, 3);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 3);
    }
}

} // namespace

// Replays the save-file fuzzer's seeds, their cuts and single flipped bytes through its entry point
// (fuzz/save_file.cpp) on the headless scene engine. The entry aborts when a refused load closes
// the open scene; a whole seed must load, restart the boot script and bring its run-time sets back.
#include "tests/common/SceneEngineWorld.h"

#include "core/Map.h"
#include "dlg/DlgNode.h"
#include "meta/ContainerReflection.h"
#include "meta/PropertySet.h"
#include "script/ScriptRun.h"

#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeSaveFileSeeds();

namespace {

std::string BootCount() {
    DCArray<String> values = ExecuteScriptString(String("return booted"));
    return values.GetSize() > 0 ? values[0].c_str() : "<none>";
}

TEST(SaveFileFuzzReplayTest, SeedsCutsAndFlippedBytesRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeSaveFileSeeds();
    ASSERT_GE(seeds.size(), 5u);
    ASSERT_TRUE(GetSceneEngineWorld().IsStarted());
    ExecuteScriptString(String("booted = 10"));
    // The dialog graph's state set, counts dropped here, comes back from the save with them.
    const Symbol countsKey("id_execution_count_map");
    Handle<PropertySet> dlgState{String(DlgContext::kStateSetName)};
    ASSERT_NE(dlgState.Get(), nullptr);
    dlgState.Get()->RemoveKey(countsKey, true);
    EXPECT_EQ(LLVMFuzzerTestOneInput(seeds[1].data(), seeds[1].size()), 0);
    EXPECT_EQ(BootCount(), "1") << "a whole save restarts the state and runs the boot script";
    Map<DlgObjID, int32_t, DlgObjIDLess> counts;
    ASSERT_NE(dlgState.Get(), nullptr);
    EXPECT_TRUE(dlgState.Get()->GetKeyValue(countsKey, counts, false));
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[DlgObjID(Symbol("world.dlog:Once"))], 2);
    for (const std::vector<uint8_t>& seed : seeds) {
        ASSERT_FALSE(seed.empty());
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed, 48, 29);
        ReplayFlippedBytes(LLVMFuzzerTestOneInput, seed, 13);
    }
    ShutdownSceneEngineWorld();
}

} // namespace

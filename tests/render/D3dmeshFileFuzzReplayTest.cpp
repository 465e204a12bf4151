// Replays the d3dmesh_file fuzzer's seeds and every truncation of each through the fuzzer's own
// entry point (linked into this test): loads through the cache on the null GL backend, skins a
// render object's instance once, draws the mesh once through another and relights its triangle
// sets on the CPU; the entry aborts when a plain mesh does not write, a coded one
// writes, or what the engine wrote does not read back.
#include "common/ConsoleCapture.h"
#include "common/TypeRegistrationForTests.h"
#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "render/D3DMesh.h"
#include "render/GlApi.h"
#include "meta/resource/ObjectCache.h"

#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeD3dmeshFileSeeds();
std::vector<std::vector<uint8_t>> MakeD3dmeshOversizedSeeds();

namespace {

// Every seed is a mesh the engine loads, so the fuzzer starts from whole files of each shape (the
// deflated variants load only by name, through the fuzzer's directory).
TEST(D3dmeshFileFuzzReplayTest, EverySeedLoads) {
    RegisterTypesForTests();
    std::vector<std::vector<uint8_t>> seeds = MakeD3dmeshFileSeeds();
    UseNullGlApi();
    ObjectCache cache;
    for (size_t i = 0; i < seeds.size(); ++i) {
        uint32_t magic = 0;
        memcpy(&magic, seeds[i].data(), 4);
        if (magic == kMetaMagicSymbolDeflated || magic == kMetaMagicSymbolBDeflated)
            continue;
        FileInterface_MemBuffer file;
        file.Init(seeds[i].data(), int32_t(seeds[i].size()), 0, false);
        MetaStream stream;
        ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead)) << "seed " << i;
        D3DMesh mesh;
        EXPECT_EQ(PerformMetaOperation(&mesh, GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream), eOpDone)
            << "seed " << i;
        EXPECT_FALSE(stream.HasError()) << "seed " << i;
    }
}

// Counts from the file are checked before anything is allocated for them (a fuzzer's finds: up to
// 16 GB of predicted angles, 3 GB of animation samples): each load fails with a line naming the mesh
// and the fuzzer entry runs it cleanly.
TEST(D3dmeshFileFuzzReplayTest, OversizedCountsFailBeforeTheirAllocation) {
    RegisterTypesForTests();
    std::vector<std::vector<uint8_t>> seeds = MakeD3dmeshOversizedSeeds();
    const char* const kLines[] = {"mesh \"f.d3dmesh\": 16777216 coded directions are above the limit",
                                  "mesh \"f.d3dmesh\": 16777216 animated vertices are above the limit"};
    ASSERT_EQ(seeds.size(), 2u);
    for (size_t i = 0; i < seeds.size(); ++i) {
        SCOPED_TRACE(kLines[i]);
        ASSERT_FALSE(seeds[i].empty());
        RegisterTypesForTests();
        UseNullGlApi();
        ObjectCache cache;
        ConsoleCapture console;
        FileInterface_MemBuffer file;
        file.Init(seeds[i].data(), int32_t(seeds[i].size()), 0, false);
        MetaStream stream;
        ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
        D3DMesh mesh;
        EXPECT_EQ(PerformMetaOperation(&mesh, GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream), eOpFailed);
        EXPECT_TRUE(console.Contains(kLines[i]));
        EXPECT_EQ(LLVMFuzzerTestOneInput(seeds[i].data(), seeds[i].size()), 0);
    }
}

TEST(D3dmeshFileFuzzReplayTest, SeedsAndEveryTruncationRunCleanly) {
    RegisterTypesForTests();
    const std::vector<std::vector<uint8_t>> seeds = MakeD3dmeshFileSeeds();
    ASSERT_GE(seeds.size(), 15u) << "a seed could not be written";
    for (const std::vector<uint8_t>& seed : seeds) {
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
    }
}

} // namespace

// Replays the d3dmesh_file fuzzer's seeds and every truncation of each through the fuzzer's own
// entry point (linked into this test): loads through the cache on the null GL backend, skins a
// render object's instance once; the entry aborts when a plain mesh does not write, a coded one
// writes, or what the engine wrote does not read back.
#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "render/D3DMesh.h"
#include "render/GlApi.h"
#include "resource/ObjectCache.h"

#include "FuzzReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> MakeD3dmeshFileSeeds();

namespace {

// Every seed is a mesh the engine loads, so the fuzzer starts from whole files of each shape (the
// deflated variants load only by name, through the fuzzer's directory).
TEST(D3dmeshFileFuzzReplayTest, EverySeedLoads) {
    std::vector<std::vector<uint8_t>> seeds = MakeD3dmeshFileSeeds();
    InstallIntrinsicOperations();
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

TEST(D3dmeshFileFuzzReplayTest, SeedsAndEveryTruncationRunCleanly) {
    const std::vector<std::vector<uint8_t>> seeds = MakeD3dmeshFileSeeds();
    ASSERT_GE(seeds.size(), 15u) << "a seed could not be written";
    for (const std::vector<uint8_t>& seed : seeds) {
        ReplaySeedAndCuts(LLVMFuzzerTestOneInput, seed);
    }
}

} // namespace

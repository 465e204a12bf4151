// Replays the stream fuzzer's seeds, and every truncation of each, through the fuzzer's own entry
// point (linked into this test), so the normal build checks what the fuzzer starts from.
#include "MetaStreamSamples.h"

#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool IsDeflated(uint32_t magic) { return magic == kMetaMagicSymbolDeflated || magic == kMetaMagicSymbolBDeflated; }

TEST(MetaStreamFuzzReplayTest, SeedsAndEveryTruncationRunCleanly) {
    InstallSampleTypes();
    TypeDescription* type = GetTypeDescription<SampleRecord>();
    for (uint32_t magic : kMetaStreamMagics) {
        std::vector<uint8_t> seed = MakeSampleStream(magic);
        ASSERT_FALSE(seed.empty());
        for (size_t size = 0; size <= seed.size(); ++size) {
            // A fresh copy of exactly `size` bytes, so a read past it is a sanitizer error.
            std::vector<uint8_t> input(seed.begin(), seed.begin() + size);
            LLVMFuzzerTestOneInput(input.data(), input.size());
            if (IsDeflated(magic) || size == 0)
                continue; // refused over a caller's memory; no bytes is no data
            MetaLoadRequest request;
            request.mName = "replay.obj";
            request.mpData = input.data();
            request.mDataSize = uint32_t(input.size());
            int32_t answer = TypeRegistry::DefaultLoad(nullptr, type, nullptr, &request);
            bool whole = size == seed.size();
            ASSERT_EQ(answer, whole ? 1 : 0) << std::hex << magic << std::dec << " cut at " << size;
            ASSERT_EQ(request.mbOk, whole);
            type->Delete(request.mpObject);
        }
    }
}

} // namespace

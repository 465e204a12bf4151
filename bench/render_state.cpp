// Render-state application: one block applied again and again (the cache answers without GL)
// beside a 12-byte memcmp-and-copy loop; three blocks cycled (only the changed states reach GL)
// beside an uncached apply that issues every state, on the null GL backend and on the host's Mesa
// context. The counters report GL calls per apply.
//
// ThreeBlocksNull's aim is what the work allows. Counted with callgrind, a null-backend GL call costs
// about 11 instructions (the call counter, the table call, the empty entry); the cached apply issues
// 4 calls where the forced one issues 13.7, and both pay the same compare and dispatch (about 90
// instructions of ApplyRenderState) and the loop's own. Even a free apply with a 20-instruction loop
// leaves (20 + 44) / (20 + 150) = 0.38. Its timed ratio swings between 0.43 and 0.68 on the shared
// machine, so its instructions judge it, counted under callgrind after the table (InstructionCount.h).
//
// ThreeBlocksMesa's timed ratio swings between 0.42 and 0.70 on the shared machine, so its
// instructions judge it too. Mesa takes most of an engine apply for its 4 calls, one of them ~226
// instructions alone, which the forced apply pays as well; its further calls cost Mesa 20-90 each, so
// the ratio stays above the call ratio (4 / 13.7).
#include "EngineVsAnchor.h"
#include "RenderBenchView.h"

#include "core/ServiceGroup.h"
#include "platform/host/HostGLContext.h"
#include "render/GLRenderDevice.h"
#include "render/GlApi.h"
#include "render/K3RenderStateBlock.h"
#include "render/RenderDevice.h"
#include "render/PlatformViewServices.h"

#include <cstring>

namespace {

RenderBenchView gView;

bool StartDevice(benchmark::State& state, bool mesa) {
    PlatformViewServices::Install(&gView);
    if (mesa) {
        if (!MakeHostGLContextCurrent()) {
            state.SkipWithError(GetHostGLError());
            return false;
        }
    } else {
        UseNullGlApi();
    }
    GetGLRenderDevice().InitLayout();
    RenderDevice::Initialize(nullptr);
    return true;
}

// Blocks a mesh, a transparent pass and the 2D layer might use.
K3RenderStateBlock CycledBlock(int32_t index) {
    K3RenderStateBlock block = K3RenderStateBlock::GetDefault();
    if (index == 1) {
        K3RenderStateBlock::SetBlendPreset(block, RenderDevice::kBlendAlpha, false);
        K3RenderStateBlock::SetField(block, K3RenderStateBlock::eRSZWriteEnable, 0);
    } else if (index == 2) {
        K3RenderStateBlock::SetField(block, K3RenderStateBlock::eRSZEnable, 0);
        K3RenderStateBlock::SetField(block, K3RenderStateBlock::eRSCullMode, 1);
        K3RenderStateBlock::SetBlendPreset(block, RenderDevice::kBlendAdd, false);
    } else {
        K3RenderStateBlock::SetField(block, K3RenderStateBlock::eRSZWriteEnable, 1);
    }
    return block;
}

void ReportCalls(benchmark::State& state, uint64_t before, int64_t applies) {
    state.counters["gl_calls_per_apply"] = applies > 0 ? double(GetGlTotalCallCount() - before) / double(applies) : 0.0;
}

void SameBlock_engine(benchmark::State& state) {
    if (!StartDevice(state, false))
        return;
    const K3RenderStateBlock block = CycledBlock(0);
    RenderDevice::SetRenderState(block);
    const uint64_t before = GetGlTotalCallCount();
    for (auto _ : state) {
        RenderDevice::SetRenderState(block);
        benchmark::ClobberMemory();
    }
    ReportCalls(state, before, state.iterations());
    RenderDevice::Shutdown();
}

unsigned int gAnchorCurrent[3];

void SameBlock_anchor(benchmark::State& state) {
    const K3RenderStateBlock block = CycledBlock(0);
    // Both blocks live in memory, as the device's do: the compare reads them after each clobber.
    benchmark::DoNotOptimize(&block);
    for (auto _ : state) {
        if (memcmp(gAnchorCurrent, block.mData.mData, sizeof(gAnchorCurrent)) != 0)
            memcpy(gAnchorCurrent, block.mData.mData, sizeof(gAnchorCurrent));
        benchmark::ClobberMemory();
    }
}

void Cycled_engine(benchmark::State& state, bool mesa) {
    if (!StartDevice(state, mesa))
        return;
    const K3RenderStateBlock blocks[3] = {CycledBlock(0), CycledBlock(1), CycledBlock(2)};
    const uint64_t before = GetGlTotalCallCount();
    int32_t index = 0;
    for (auto _ : state) {
        RenderDevice::SetRenderState(blocks[index]);
        index = index == 2 ? 0 : index + 1;
    }
    if (mesa)
        GL::Finish();
    ReportCalls(state, before, state.iterations());
    RenderDevice::Shutdown();
}

// Every state issued on each apply (the device's forced mode).
void Cycled_anchor(benchmark::State& state, bool mesa) {
    if (!StartDevice(state, mesa))
        return;
    const K3RenderStateBlock blocks[3] = {CycledBlock(0), CycledBlock(1), CycledBlock(2)};
    const uint64_t before = GetGlTotalCallCount();
    int32_t index = 0;
    for (auto _ : state) {
        RenderDevice::ForceRenderState();
        RenderDevice::SetRenderState(blocks[index]);
        index = index == 2 ? 0 : index + 1;
    }
    if (mesa)
        GL::Finish();
    ReportCalls(state, before, state.iterations());
    RenderDevice::Shutdown();
}

} // namespace

BENCHMARK(SameBlock_engine)->Name("SameBlock10M/engine")->Iterations(10000000);
BENCHMARK(SameBlock_anchor)->Name("SameBlock10M/anchor")->Iterations(10000000);
BENCHMARK_CAPTURE(Cycled_engine, null, false)->Name("ThreeBlocksNull/engine");
BENCHMARK_CAPTURE(Cycled_anchor, null, false)->Name("ThreeBlocksNull/anchor");
BENCHMARK_CAPTURE(Cycled_engine, mesa, true)->Name("ThreeBlocksMesa/engine");
BENCHMARK_CAPTURE(Cycled_anchor, mesa, true)->Name("ThreeBlocksMesa/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets() = {{"SameBlock10M", "<= 1.5; gl_calls_per_apply == 0"},
                                         {"ThreeBlocksNull", "instructions <= 0.6 (callgrind; wall time not judged)"},
                                         {"ThreeBlocksMesa", "instructions <= 0.5 (callgrind; wall time not judged)"}};
    return RunEngineVsAnchor(argc, argv);
}

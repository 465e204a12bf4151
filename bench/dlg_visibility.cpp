// Script-condition visibility tests of a dialog-graph node on the headless engine.
//
// 1,000 visibility tests of a marker node whose only condition is the script text
// "BenchHidden == nil" (the dies-off flag and rule off), through a node instance made outside the
// timing, as DlgIsObjVisible tests one. Anchor: 1,000 ExecuteScriptString calls of the chunk the
// condition runs ("return BenchHidden == nil"). Target: at most 1.15x in instructions, counted under callgrind after
// the table (InstructionCount.h), as the wall-time ratio swings widely on a busy machine (0.4x to 2.8x seen) with the
// script heap's page faults, which both sides take. Nearly all of a test on either side is the chunk compiled through
// the scripts' "loadstring" and run (the anchor's result array freed in the loop); the engine's own share is the
// chunk's text, trimmed and put after "return " in one string buffer (about 700 instructions with the buffer's
// allocation and release: the chunk is past the short-string capacity).
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"
#include "core/Thread.h"
#include "dlg/DialogSystemVersion.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeFlow.h"
#include "script/ScriptRun.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <string>
#include <vector>

namespace {

constexpr int kTests = 1000;
constexpr const char* kDlog = "bench_visibility.dlog";
constexpr const char* kCondition = "BenchHidden == nil";

struct VisibilityWorld {
    Ptr<DlgNodeInstance> mInstance;
    bool mbReady = false;
};

VisibilityWorld& World() {
    static VisibilityWorld sWorld = [] {
        VisibilityWorld world;
        if (!GetSceneEngineWorld().IsStarted())
            return world;
        EnableDialogSystem20(true);
        DlgManager::Initialize();
        auto* dlg = new Dlg();
        dlg->mName = kDlog;
        ObjectCache::Get()->AddObject(String(kDlog), dlg, GetTypeDescription<Dlg>())->SetNonPurgable(true);
        DlgFolder* folder = AddDlgFolder(*dlg, "Main");
        const std::vector<DlgNode*> chain = AddDlgChain(*dlg, *folder, {"DlgNodeMarker"}, {"Shown"});
        if (!DlgManager::Get().IsInitialized() || chain.size() != 1)
            return world;
        chain[0]->mVisCond.mScriptVisCond = kCondition;
        const Handle<Dlg> handle{String(kDlog)};
        Ptr<DlgContext> context(new DlgContext(handle, DlgContext::eModeExecute));
        world.mInstance = chain[0]->CreateInstance(context, Handle<Dlg>());
        world.mbReady = world.mInstance && world.mInstance->IsNodeVisible(world.mInstance.Get());
        return world;
    }();
    return sWorld;
}

void VisibilityEngine(benchmark::State& state) {
    VisibilityWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine, its manager or the visible node did not come up");
        return;
    }
    DlgNodeInstance* instance = world.mInstance.Get();
    for (auto _ : state) {
        int visible = 0;
        for (int i = 0; i < kTests; ++i)
            visible += instance->IsNodeVisible(instance) ? 1 : 0;
        if (visible != kTests) {
            state.SkipWithError("a test found the node hidden");
            return;
        }
    }
    state.counters["tests"] = double(kTests);
}

void VisibilityAnchor(benchmark::State& state) {
    if (!World().mbReady) {
        state.SkipWithError("the headless engine did not come up");
        return;
    }
    const String chunk(("return " + std::string(kCondition) + "\n").c_str());
    for (auto _ : state) {
        int answers = 0;
        for (int i = 0; i < kTests; ++i)
            answers += ExecuteScriptString(chunk).GetSize();
        benchmark::DoNotOptimize(answers);
    }
}

BENCHMARK(VisibilityEngine)->Name("DlgVisibility/engine");
BENCHMARK(VisibilityAnchor)->Name("DlgVisibility/anchor");

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["DlgVisibility"] = "instructions <= 1.15x (callgrind; wall time not judged)";
    const int result = RunEngineVsAnchor(argc, argv);
    World().mInstance = nullptr;
    DlgManager::Shutdown();
    ShutdownSceneEngineWorld();
    return result;
}

// The downstream chain-context type of a long chain on the headless engine's dialog graph.
//
// Dlg::GetDownstreamChainContextType from the first of 10,000 nodes in one chain (markers, then a
// logic node at the end, so the whole chain is walked). Anchor: an iterative depth-first walk over
// the same 10,000 links held in a boost::unordered_map<uint64_t, Node*>, reading each node's flags.
// Target: at most 1.5x.
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"
#include "core/Thread.h"
#include "dlg/Dlg.h"
#include "dlg/DlgNode.h"
#include "tools/dlg_tools/DlgStandaloneRun.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <boost/unordered_map.hpp>

#include <string>
#include <vector>

namespace {

// Times one repeated query on a single long chain against a hand-written walk over as many links.
// The engine row takes its graph from World(), which builds it once on first use and keeps it for
// later calls; the anchor row touches no engine state and builds its nodes and id map afresh on
// each call, before its timed loop. main prepares the main thread before the rows run and shuts
// the scene world down after them.
constexpr int kNodes = 10000;
constexpr const char* kDlog = "bench_downstream.dlog";

struct DownstreamWorld {
    Dlg* mpDlg = nullptr;
    DlgObjID mFirst;
    bool mbReady = false;
};

// The static runs its initialiser once, so an early return leaves mbReady false for the whole run
// and later calls do not retry.
DownstreamWorld& World() {
    static DownstreamWorld sWorld = [] {
        DownstreamWorld world;
        if (!GetSceneEngineWorld().IsStarted())
            return world;
        auto* dlg = new Dlg();
        dlg->mName = kDlog;
        // mpDlg keeps a raw pointer to this object for the rest of the run, hence the non-purgable
        // mark.
        ObjectCache::Get()->AddObject(String(kDlog), dlg, GetTypeDescription<Dlg>())->SetNonPurgable(true);
        DlgFolder* folder = AddDlgFolder(*dlg, "Main");
        std::vector<std::string> kinds(kNodes - 1, "DlgNodeMarker");
        kinds.push_back("DlgNodeLogic");
        std::vector<std::string> names;
        for (int i = 0; i < kNodes; ++i)
            names.push_back(std::string("n").append(std::to_string(i)));
        const std::vector<DlgNode*> chain = AddDlgChain(*dlg, *folder, kinds, names);
        if (chain.size() != size_t(kNodes))
            return world;
        world.mpDlg = dlg;
        world.mFirst = chain.front()->GetID();
        world.mbReady = true;
        return world;
    }();
    return sWorld;
}

void DownstreamEngine(benchmark::State& state) {
    DownstreamWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine or the chain did not come up");
        return;
    }
    int32_t type = 0;
    for (auto _ : state) {
        type = world.mpDlg->GetDownstreamChainContextType(world.mFirst);
        benchmark::DoNotOptimize(type);
    }
    // Looks at the last pass's answer outside the timed loop, so the check adds nothing to the
    // measurement.
    if (type != 2)
        state.SkipWithError("the chain's logic node was not reached");
    state.counters["nodes"] = double(kNodes);
}

struct AnchorNode {
    uint64_t mNext = 0;
    uint32_t mFlags = 0;
};

void DownstreamAnchor(benchmark::State& state) {
    std::vector<AnchorNode> nodes(kNodes);
    boost::unordered_map<uint64_t, AnchorNode*> byID;
    for (int i = 0; i < kNodes; ++i) {
        // The multiplier is odd, so these products stay distinct modulo 2^64 and none is 0, which
        // leaves 0 free to mark the end of the chain. Node 0 stores twice the constant as mNext,
        // the very id node 1 is filed under.
        const uint64_t id = uint64_t(i + 1) * 0x9E3779B97F4A7C15ull;
        nodes[size_t(i)].mNext = i + 1 < kNodes ? uint64_t(i + 2) * 0x9E3779B97F4A7C15ull : 0;
        nodes[size_t(i)].mFlags = i + 1 < kNodes ? 0x2u : 0x1u;
        // The pointers stay valid because nodes has its full size from the start and never grows.
        byID[id] = &nodes[size_t(i)];
    }
    const uint64_t first = 0x9E3779B97F4A7C15ull;
    std::vector<uint64_t> stack;
    boost::unordered_map<uint64_t, bool> seen;
    for (auto _ : state) {
        int32_t type = 1;
        stack.clear();
        // Without this, a second pass would find the first id already seen and stop at once with
        // type 1.
        seen.clear();
        stack.push_back(first);
        while (!stack.empty()) {
            const uint64_t id = stack.back();
            stack.pop_back();
            if (!seen.emplace(id, true).second)
                continue;
            auto found = byID.find(id);
            if (found == byID.end())
                continue;
            // A 2 is kept once set, and the walk has no early exit: 9,999 nodes leave type at 1
            // and the last one turns it to 2.
            type = (found->second->mFlags & 0x1u) ? 2 : type;
            if (found->second->mNext)
                stack.push_back(found->second->mNext);
        }
        benchmark::DoNotOptimize(type);
    }
}

BENCHMARK(DownstreamEngine)->Name("DlgDownstream/engine");
BENCHMARK(DownstreamAnchor)->Name("DlgDownstream/anchor");

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    // The key equals the part of both row names before the slash.
    EngineVsAnchorReporter::Targets()["DlgDownstream"] = "<= 1.5x";
    const int result = RunEngineVsAnchor(argc, argv);
    ShutdownSceneEngineWorld();
    return result;
}

// A shuffled sequence's bookkeeping on the headless engine's dialog-graph manager.
//
// One pass of a looping, shuffled sequence of 100 elements: its progress read from the state set
// (LoadState, which makes the element instances), the next element chosen and used, the progress
// written back (SaveState); 10^4 passes. Anchor, per pass: the same bookkeeping on a std::vector
// (1.2 KB of records copied out of a hash-map slot and back), 100 blocks of an element instance's
// size allocated and freed, the next index chosen with a reshuffle at each cycle's end. Target: at
// most 4x (measured 2.6-2.9x on a shared machine). In callgrind a pass costs the engine about 87,000
// instructions against the anchor's 35,000 (2.5x): the element instances made and freed are most of
// it, about 600 a pair against the anchor's 300 for its malloc and free, as each copies the run's
// context (handles, the graph's lock, the shared records, the visitors) and holds its node and
// conditions weakly. Contexts come from the engine's size pools (through the engine heap, under its
// lock and byte count, a pass cost 141,000 and 5.7-6x in time), and the loads find the elements
// through an id table kept between passes (sorting it afresh each pass had put the ratio at 4.4x).
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"
#include "core/Thread.h"
#include "dlg/DialogSystemVersion.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeSequence.h"
#include "tools/dlg_tools/DlgSource.h"
#include "tools/dlg_tools/DlgStandaloneRun.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <boost/unordered_map.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kElements = 100;
constexpr const char* kDlog = "bench_sequence.dlog";

struct SequenceWorld {
    DlgManager* mpManager = nullptr;
    DlgNode* mpSequence = nullptr;
    bool mbReady = false;
};

SequenceWorld& World() {
    static SequenceWorld sWorld = [] {
        SequenceWorld world;
        if (!GetSceneEngineWorld().IsStarted())
            return world;
        EnableDialogSystem20(true);
        DlgManager::Initialize();
        world.mpManager = &DlgManager::Get();
        // mPlaybackMode 2 shuffles, mLifetimeMode 1 loops.
        std::string text = "folder Main\n  chain\n    Sequence Seq\n      mPlaybackMode = 2\n      mLifetimeMode = 1\n";
        for (int i = 0; i < kElements; ++i)
            text += "      element\n        Marker E" + std::to_string(i) + "\n";
        std::map<std::string, std::vector<uint8_t>> files;
        std::string error;
        if (!world.mpManager || !WriteDlgFromSourceText(text, kDlog, files, error))
            return world;
        const std::vector<uint8_t>& bytes = files[kDlog];
        Dlg* dlg = AddDlgBytesToCache(kDlog, bytes.data(), bytes.size());
        if (!dlg)
            return world;
        ObjectCache::Get()->FindObjectInfo(String(kDlog))->SetNonPurgable(true);
        world.mpSequence = dlg->FindNode(MakeDlgObjID(kDlog, "Seq"));
        world.mbReady = world.mpSequence != nullptr;
        return world;
    }();
    return sWorld;
}

void SequenceEngine(benchmark::State& state) {
    SequenceWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine or the sequence did not come up");
        return;
    }
    Ptr<DlgContext> context(new DlgContext(Handle<Dlg>(String(kDlog)), DlgContext::eModeExecute));
    Ptr<DlgNodeInstance> node = world.mpSequence->CreateInstance(context, Handle<Dlg>());
    auto* sequence = dynamic_cast<DlgNodeInstanceSequence*>(node.Get());
    if (!sequence) {
        state.SkipWithError("no sequence instance");
        return;
    }
    sequence->Reset(); // the keys registered, a first cycle saved
    std::map<uint64_t, int> played;
    for (auto _ : state) {
        sequence->LoadState();
        DlgObjID element;
        sequence->ChooseNextElement(DlgContext::eModeExecute, element, false, true, nullptr);
        sequence->SaveState();
        benchmark::DoNotOptimize(element);
    }
}

struct AnchorRecord {
    uint64_t mID = 0;
    int32_t mUses = 0;
    int32_t mPad = 0;
};
static_assert(sizeof(AnchorRecord) * kElements >= 1200, "a 1.2 KB state");

void SequenceAnchor(benchmark::State& state) {
    boost::unordered_map<uint64_t, std::vector<AnchorRecord>> saved;
    std::vector<AnchorRecord>& slot = saved[0x5E9];
    slot.resize(kElements);
    for (int i = 0; i < kElements; ++i)
        slot[size_t(i)].mID = uint64_t(i) * 0x9E3779B97F4A7C15ull;
    std::vector<AnchorRecord> records(kElements);
    std::minstd_rand draws(1);
    int32_t at = 0;
    for (auto _ : state) {
        std::vector<AnchorRecord>& stored = saved[0x5E9];
        std::memcpy(records.data(), stored.data(), sizeof(AnchorRecord) * kElements);
        void* blocks[kElements];
        for (int i = 0; i < kElements; ++i)
            blocks[i] = std::malloc(sizeof(DlgNodeInstanceSequence::ElemInstance));
        benchmark::DoNotOptimize(blocks);
        if (at >= kElements) {
            std::shuffle(records.begin(), records.end(), draws);
            at = 0;
        }
        ++records[size_t(at++)].mUses;
        for (int i = 0; i < kElements; ++i)
            std::free(blocks[i]);
        std::memcpy(stored.data(), records.data(), sizeof(AnchorRecord) * kElements);
    }
}

BENCHMARK(SequenceEngine)->Name("DlgSequencePass/engine")->Iterations(10000);
BENCHMARK(SequenceAnchor)->Name("DlgSequencePass/anchor")->Iterations(10000);

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["DlgSequencePass"] = "<= 4x";
    const int result = RunEngineVsAnchor(argc, argv);
    DlgManager::Shutdown();
    ShutdownSceneEngineWorld();
    return result;
}

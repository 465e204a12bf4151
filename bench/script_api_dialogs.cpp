// The dialog script rows against the engine calls they make, on the headless scene engine
// (SceneBenchSupport.h).
// (a) DlgEvaluateToNode from a script loop over a chain of 200 nodes (199 markers, then the one
//     notes node asked for), 1,000 queries a run. Anchor: DlgManager::EvaluateToNode with the same
//     evaluation context kind and criteria, 1,000 times. Target: at most 1.2x; the engine's 1,000
//     queries are also printed as a share of a 16.7 ms frame.
// (b) DialogGetChoiceDispText of each of the 20 choices an older dialog offers (display texts with
//     director's comments, in the current language database), 50 passes a run. Anchor: the
//     instance's GetChoiceDispText and StripTextComments of the same choices. Target: at most 1.5x.
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"

#include "core/Thread.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dlg/DialogSystemVersion.h"
#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgManager.h"
#include "dlg/DlgNodeCriteria.h"
#include "language/LanguageDatabase.h"
#include "language/TextMarkup.h"
#include "meta/resource/ObjectCache.h"
#include "script/ScriptRun.h"
#include "script/vm/VmAux.h"
#include "tools/dialog_tools/DialogWriters.h"
#include "tools/dlg_tools/DlgWriters.h"
#include "tools/language_tools/LanguageWriters.h"

#include <cstdio>
#include <string>
#include <vector>

namespace script_api_dialogs_bench {

// The graph rows walk a chain of this length for every query, so a run visits up to kNodes *
// kQueries = 200,000 nodes.
constexpr int kNodes = 200;
constexpr int kQueries = 1000;
constexpr int kChoices = 20;
constexpr int kPasses = 50;
// The only class the anchor's criteria accept. It has to agree with the kind given to the chain's
// last node and with the 'notes' text the script passes, or the two rows would search for
// different nodes.
constexpr int32_t kNotesClassID = 14;
constexpr const char* kDlog = "bench_rows.dlog";
constexpr const char* kDialogs = "bench_rows.dlg";
constexpr const char* kDatabase = "bench_rows.langdb";
constexpr double kFrameNs = 16.7e6;

// What the four rows share once set-up is done. The other fields mean something only when mbReady
// is true, since a set-up that stops early returns them half filled.
struct World {
    bool mbReady = false;
    DlgObjID mStart;
    // The answer both graph rows must arrive at; each compares its last query's node with it.
    DlgObjID mLast;
    DlgNodeCriteria mCriteria;
    int32_t mDialogID = -1;
};

// Built by the lambda on the first call and kept for the process. A failed set-up is kept too:
// later calls return the same world with mbReady false and do not try again.
World& GetWorld() {
    static World sWorld = [] {
        World world;
        if (!GetSceneEngineWorld().IsStarted())
            return world;
        ObjectCache* cache = ObjectCache::Get();
        // (a) the graph.
        EnableDialogSystem20(true);
        DlgManager::Initialize();
        auto* dlg = new Dlg();
        dlg->mName = kDlog;
        // The rows reach the dlog by name through the cache, so it is marked non-purgable to stay
        // there between runs.
        cache->AddObject(String(kDlog), dlg, GetTypeDescription<Dlg>())->SetNonPurgable(true);
        DlgFolder* folder = AddDlgFolder(*dlg, "Main");
        std::vector<std::string> kinds(kNodes, "DlgNodeMarker");
        // Replaces the last of the 200 marker kinds, so the one match sits at the far end and a
        // query has to pass the 199 markers first.
        kinds.back() = "DlgNodeNotes";
        std::vector<std::string> names;
        for (int i = 0; i < kNodes; ++i)
            names.push_back("n" + std::to_string(i));
        const std::vector<DlgNode*> chain = AddDlgChain(*dlg, *folder, kinds, names);
        if (!DlgManager::Get().IsInitialized() || chain.size() != size_t(kNodes))
            return world;
        world.mStart = chain.front()->GetID();
        world.mLast = chain.back()->GetID();
        world.mCriteria.AddClassID(kNotesClassID);

        // (b) the texts and the dialog offering them.
        std::vector<OlderRecordSpec> records;
        // Text 0 is "[aside] {soft} Ask about crate number 0 ": the bracketed part, the braced
        // part and the closing space all have to go before it equals the expected "Ask about crate
        // number 0". The ids run from 8000 to 8019.
        for (int i = 0; i < kChoices; ++i)
            records.push_back({8000 + i, "", "[aside] {soft} Ask about crate number " + std::to_string(i) + " "});
        auto* database = new LanguageDatabase();
        FillLanguageDatabase(*database, records);
        cache->AddObject(String(kDatabase), database, GetTypeDescription<LanguageDatabase>())->SetNonPurgable(true);
        LanguageDatabase::SetCurrent(String(kDatabase));
        auto* dialogs = new DialogResource();
        DialogBuilder build(*dialogs);
        DialogBranch& offer = build.AddBranch(build.AddDialog("Talk"), "offer");
        for (int i = 0; i < kChoices; ++i) {
            DialogItem& item = build.AddItem(offer, DialogBranch::eChoices, "choice" + std::to_string(i));
            // The choice's display text and its spoken line share one id, so choice 3 takes both
            // from record 8003.
            item.mDispTextProxy.mLangID = 8000 + i;
            build.AddLine(build.AddExchange(item), 8000 + i);
        }
        dialogs->LinkAll();
        dialogs->SetName(String(kDialogs));
        cache->AddObject(String(kDialogs), dialogs, GetTypeDescription<DialogResource>())->SetNonPurgable(true);
        // The older dialogs update only with the graphs off; the benchmark starts its dialog by hand.
        DialogManager& manager = DialogManager::Get();
        world.mDialogID = manager.Start(Handle<DialogResource>(String(kDialogs)), String("Talk"), String("offer"));
        manager.Update();
        // Looked up after the update, when the instance should be offering its choices. Any count
        // but 20 leaves the world not ready, as both text rows index the choices without a check
        // of their own.
        DialogInstance* instance = manager.FindInstance(world.mDialogID);
        if (!instance || instance->GetNumChoices() != kChoices)
            return world;
        // One choice is read and stripped up front, so a missing database or unstripped text fails
        // the set-up instead of being timed.
        String first = instance->GetChoiceDispText(0);
        if (StripTextComments(first) != String("Ask about crate number 0"))
            return world;
        world.mbReady = true;
        return world;
    }();
    return sWorld;
}

// When this returns false the row is already marked as skipped, and the caller must return before
// entering its timing loop.
bool Ready(benchmark::State& state) {
    if (GetWorld().mbReady)
        return true;
    state.SkipWithError("the headless engine, its graph or its older dialog did not start");
    return false;
}

// Runs the global function once per iteration; it must answer true.
void RunScriptLoop(benchmark::State& state, const char* function) {
    // Each pass clears the whole Lua stack, so nothing a caller needs may be on it.
    lua_State* L = GetScriptState();
    for (auto _ : state) {
        lua_getglobal(L, function);
        if (lua_pcall(L, 0, 1, 0) != 0 || !lua_toboolean(L, -1)) {
            // A script error leaves its message on the stack, while a false answer leaves a
            // boolean and gets the fixed text. The message belongs to Lua, so it is handed over
            // before the stack is cleared.
            state.SkipWithError(lua_isstring(L, -1) ? lua_tostring(L, -1) : "the loop's answer was wrong");
            lua_settop(L, 0);
            return;
        }
        lua_settop(L, 0);
    }
}

void EvaluateEngine(benchmark::State& state) {
    if (!Ready(state))
        return;
    const World& world = GetWorld();
    // The ids are pasted between single quotes as script text. The function keeps the API function
    // in a local, so the loop does not look up that global 1,000 times, and it answers true only
    // if the last query's 'Node ID' equals the last node's text.
    const std::string text = "qvBenchStart = '" + std::string(world.mStart.ToScriptText().c_str()) +
                             "' qvBenchLast = '" + std::string(world.mLast.ToScriptText().c_str()) +
                             "' function qvBenchEvaluate() local f, t = DlgEvaluateToNode, nil for i = 1, " +
                             std::to_string(kQueries) + " do t = f('" + kDlog +
                             "', qvBenchStart, 'notes') end return t ~= nil and t['Node ID'] == qvBenchLast end";
    // Defines the globals and the function before timing starts, so compiling the script is not
    // measured.
    ExecuteScriptString(String(text.c_str()));
    RunScriptLoop(state, "qvBenchEvaluate");
    state.counters["queries"] = double(kQueries);
}

void EvaluateAnchor(benchmark::State& state) {
    if (!Ready(state))
        return;
    const World& world = GetWorld();
    const Handle<Dlg> dlg{String(kDlog)};
    DlgManager* manager = &DlgManager::Get();
    for (auto _ : state) {
        DlgNode* found = nullptr;
        for (int i = 0; i < kQueries; ++i) {
            // A fresh context for every query, so its allocation and release are part of the
            // anchor's time.
            Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eModeEvaluate));
            Handle<Dlg> foundDlg;
            found =
                manager->EvaluateToNode(context, dlg, world.mCriteria, world.mStart, DlgObjID::kNull, false, &foundDlg);
            benchmark::DoNotOptimize(found);
        }
        // Tests the last query of the pass; found starts null in each pass, so an earlier result
        // cannot stand in for it.
        if (!found || found->GetID() != world.mLast) {
            state.SkipWithError("the evaluation did not reach the chain's notes node");
            return;
        }
    }
    state.counters["queries"] = double(kQueries);
}

void ChoiceTextEngine(benchmark::State& state) {
    if (!Ready(state))
        return;
    // The script counts choices from 1 and the instance from 0: the loop's last i, 20, is index
    // 19, hence the expected "crate number 19".
    const std::string text = "qvBenchDialog = " + std::to_string(GetWorld().mDialogID) +
                             " function qvBenchChoices() local f, t = DialogGetChoiceDispText, nil for p = 1, " +
                             std::to_string(kPasses) + " do for i = 1, " + std::to_string(kChoices) +
                             " do t = f(qvBenchDialog, i) end end return t == 'Ask about crate number " +
                             std::to_string(kChoices - 1) + "' end";
    ExecuteScriptString(String(text.c_str()));
    RunScriptLoop(state, "qvBenchChoices");
    state.counters["calls"] = double(kPasses * kChoices);
}

void ChoiceTextAnchor(benchmark::State& state) {
    if (!Ready(state))
        return;
    DialogInstance* instance = DialogManager::Get().FindInstance(GetWorld().mDialogID);
    for (auto _ : state) {
        String text;
        for (int p = 0; p < kPasses; ++p) {
            for (int i = 0; i < kChoices; ++i) {
                text = instance->GetChoiceDispText(i);
                // The result is not used: the comparison after the loops relies on the call
                // changing text in place.
                StripTextComments(text);
                benchmark::DoNotOptimize(text);
            }
        }
        if (text != String(("Ask about crate number " + std::to_string(kChoices - 1)).c_str())) {
            state.SkipWithError("the last choice's text was wrong");
            return;
        }
    }
    state.counters["calls"] = double(kPasses * kChoices);
}

BENCHMARK(EvaluateEngine)->Name("DlgEvaluateToNode/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(EvaluateAnchor)->Name("DlgEvaluateToNode/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(ChoiceTextEngine)->Name("DialogGetChoiceDispText/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(ChoiceTextAnchor)->Name("DialogGetChoiceDispText/anchor")->Unit(benchmark::kMicrosecond);

// After the table: the engine's 1,000 queries as a share of one frame.
class FrameShareReporter : public EngineVsAnchorReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        EngineVsAnchorReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Takes single runs only, not aggregates or failed rows; with several repetitions the
            // last one stays. The time is in the row's unit: 2,000 microseconds become 2,000 * 1e9
            // / 1e6 = 2,000,000 ns, which Finalize prints as 12.0%.
            if (r.run_type == Run::RT_Iteration && !r.error_occurred &&
                r.benchmark_name() == "DlgEvaluateToNode/engine")
                mQueriesNs = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                             benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
    }
    void Finalize() override {
        EngineVsAnchorReporter::Finalize();
        // Stays zero when the engine row was filtered out or failed, and then no share is printed.
        if (mQueriesNs > 0.0)
            std::printf("%d DlgEvaluateToNode queries: %.1f%% of a 16.7 ms frame\n", kQueries,
                        100.0 * mQueriesNs / kFrameNs);
    }

private:
    double mQueriesNs = 0.0;
};

} // namespace script_api_dialogs_bench

int main(int argc, char** argv) {
    using namespace script_api_dialogs_bench;
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["DlgEvaluateToNode"] = "<= 1.2x";
    EngineVsAnchorReporter::Targets()["DialogGetChoiceDispText"] = "<= 1.5x";
    benchmark::Initialize(&argc, argv);
    FrameShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The dialog instances go first, then the graph manager, and the engine world they were set up
    // on last.
    DialogManager::Get().DeleteAllInstances();
    DlgManager::Shutdown();
    ShutdownSceneEngineWorld();
    return 0;
}

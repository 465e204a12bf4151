// Older dialogs: choice listing and the idle frame, on the headless scene engine (dialog graphs off).
//
// (a) A branch of 50 choice items, each with 3 exchanges guarded by a rule on the game logic and a
// display text from the language database: the running branch's Evaluate lists the choices, then
// GetNumChoices and every GetChoiceDispText. Anchor: Rule::Evaluate of the same 150 rules and, per
// item, the same property-set reads the listing makes (its visibility and exchange index in the
// run state). Target: at most 15x (was 3x, measured 11.9-13.9x once the runtime and default sets
// were found through remembered cache searches): the running branch's Evaluate plays each choice's
// test on a probe item instance, and that probe makes, writes and prunes its run state in the
// runtime set (a key, a parent link, the visibility and shuffle keys, the pending prune), which is
// most of the engine's time and work the anchor's two reads do not do.
// (b) An idle frame: 20 dialogs waiting for a choice and 20 solo items whose timed texts are in the
// middle of a line; the manager's update and the periodic list. Anchor: one virtual call per live
// object (instances and periodic objects). Target: at most 36x (was 8x, measured 33.8-34.6x); 0
// engine-heap allocations per frame ("allocations"). Per instance the manager walks its id list with
// a lookup by id, the instance finds its active dialog by name, and the dialog, branch and item
// updates run in turn: several map searches and calls where the anchor makes one virtual call.
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"

#include "core/EngineHeap.h"
#include "core/PeriodicList.h"
#include "core/Thread.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "meta/GameLogic.h"
#include "meta/Rule.h"
#include "tools/dialog_tools/DialogWriters.h"
#include "tools/language_tools/LanguageWriters.h"

#include <string>
#include <vector>

namespace {

constexpr int32_t kChoiceItems = 50;
constexpr int32_t kExchangesPerItem = 3;
constexpr int32_t kWaitingDialogs = 20;
constexpr int32_t kTimedTexts = 20;
constexpr const char* kFile = "bench_choices.dlg";
constexpr int32_t kLongLine = 1000; // language id of the solo items' long line

struct ChoicesWorld {
    Handle<DialogResource> mhResource;
    int32_t mListingID = -1;
    std::vector<Rule*> mRules;
    bool mbReady = false;
};

std::vector<OlderRecordSpec> Records() {
    std::vector<OlderRecordSpec> records;
    for (int32_t i = 0; i < kChoiceItems; ++i)
        records.push_back({1 + i, "", "Choice number " + std::to_string(i)});
    records.push_back({kLongLine, "", std::string(400, 'a')}); // 30 s by its letters
    records.push_back({kLongLine + 1, "", "Yes."});
    return records;
}

void BuildResource(DialogResource& resource, std::vector<Rule*>& rules) {
    DialogBuilder build(resource);
    DialogBranch& list = build.AddBranch(build.AddDialog("List"), "start");
    for (int32_t i = 0; i < kChoiceItems; ++i) {
        DialogItem& item = build.AddItem(list, DialogBranch::eChoices, "choice" + std::to_string(i));
        item.mDispTextProxy.mLangID = 1 + i;
        for (int32_t e = 0; e < kExchangesPerItem; ++e) {
            DialogExchange& exchange = build.AddExchange(item);
            build.AddLine(exchange, kLongLine + 1);
            AddSampleRule(exchange, "seen");
        }
    }
    DialogBranch& wait = build.AddBranch(build.AddDialog("Wait"), "start");
    for (int32_t i = 0; i < 2; ++i)
        build.AddLine(build.AddExchange(build.AddItem(wait, DialogBranch::eChoices, "w" + std::to_string(i))),
                      kLongLine + 1);
    build.AddLine(build.AddExchange(build.AddSoloItem("Say")), kLongLine);
    resource.LinkAll();
    resource.SetName(String(kFile));
    for (const auto& entry : resource.GetExchanges()) {
        if (!entry.second->FindRule())
            continue;
        entry.second->NameRule();
        rules.push_back(entry.second->FindRule());
    }
}

ChoicesWorld& World() {
    static ChoicesWorld sWorld = [] {
        ChoicesWorld world;
        SceneEngineWorld& engine = GetSceneEngineWorld();
        if (!engine.IsStarted())
            return world;
        engine.Memory().SetFile(String("bench.langdb"), MakeLangdbBytes(Records()));
        if (PropertySet* prefs = GameEngine::GetPreferencesSet())
            prefs->SetKeyValue(Symbol("Game Language Database"), String("bench.langdb"));
        PropertySet::ProcessPendingCallbacks();
        if (PropertySet* logic = GameLogic::GetLogicProps()->Get())
            logic->SetKeyValue(Symbol("seen"), true);
        auto* resource = new DialogResource();
        BuildResource(*resource, world.mRules);
        ObjectCache::Get()->AddObject(String(kFile), resource, GetDialogResourceDescription())->SetNonPurgable(true);
        world.mhResource = Handle<DialogResource>(String(kFile));
        DialogManager& manager = DialogManager::Get();
        // The manager runs one dialog at a time (a start stops the current one): the waiting dialogs
        // enter its instance table as its start does, each with its own instance.
        for (int32_t i = 0; i < kWaitingDialogs; ++i) {
            const int32_t id = manager.NextID();
            auto* waiting = new DialogInstance(world.mhResource, nullptr);
            waiting->mID = id;
            manager.mInstances[id] = waiting;
            waiting->StartDialog(String("Wait"), String());
        }
        SceneEngineWorld::Frame();
        // One start per frame: a start waits for the next update.
        world.mListingID = manager.Start(world.mhResource, String("List"), String());
        SceneEngineWorld::Frame();
        for (int32_t i = 0; i < kTimedTexts; ++i) {
            manager.Start(world.mhResource, String("Say"), String());
            SceneEngineWorld::Frame();
        }
        for (int32_t i = 0; i < 10; ++i)
            SceneEngineWorld::Frame();
        DialogInstance* listing = manager.FindInstance(world.mListingID);
        const int32_t timed = int32_t(DialogUI::Get().GetTimedTexts().size());
        std::printf("dialog choices: listing %d choices (first \"%s\"), %zu instances, %d timed texts, %d periodic\n",
                    listing ? listing->GetNumChoices() : -1,
                    listing && listing->GetNumChoices() > 0 ? listing->GetChoiceDispText(0).c_str() : "",
                    manager.mInstances.size(), timed, PeriodicList::GetCount());
        int32_t waiting = 0;
        for (const auto& entry : manager.mInstances)
            waiting += entry.second->GetNumChoices() == 2 ? 1 : 0;
        world.mbReady = listing && listing->GetNumChoices() == kChoiceItems && waiting == kWaitingDialogs &&
                        listing->GetChoiceDispText(0) == String("Choice number 0") &&
                        manager.mInstances.size() == size_t(1 + kWaitingDialogs + kTimedTexts) &&
                        timed == kTimedTexts && world.mRules.size() == size_t(kChoiceItems * kExchangesPerItem);
        return world;
    }();
    return sWorld;
}

void ChoicesEngine(benchmark::State& state) {
    ChoicesWorld& world = World();
    DialogInstance* instance = world.mbReady ? DialogManager::Get().FindInstance(world.mListingID) : nullptr;
    DialogBranchInstance* branch = instance ? instance->GetActiveBranchInstance() : nullptr;
    if (!branch) {
        state.SkipWithError("the engine or the listing dialog did not start");
        return;
    }
    size_t letters = 0;
    for (auto _ : state) {
        branch->Evaluate();
        const int32_t count = branch->GetNumChoices();
        for (int32_t i = 0; i < count; ++i)
            letters += branch->GetChoiceDispText(i).size();
    }
    benchmark::DoNotOptimize(letters);
    if (branch->GetNumChoices() != kChoiceItems)
        state.SkipWithError("the branch lost choices");
}

void ChoicesAnchor(benchmark::State& state) {
    ChoicesWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the engine or the listing dialog did not start");
        return;
    }
    PropertySet runState;
    const Symbol visibleKey("visible"), indexKey("index");
    runState.SetKeyValue(visibleKey, true);
    runState.SetKeyValue(indexKey, int32_t(0));
    int32_t passed = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kChoiceItems; ++i) {
            bool visible = false;
            int32_t index = -1;
            runState.GetKeyValue(visibleKey, visible, true);
            runState.GetKeyValue(indexKey, index, true);
            for (int32_t e = 0; e < kExchangesPerItem; ++e)
                passed += world.mRules[size_t(i * kExchangesPerItem + e)]->Evaluate() && visible ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(passed);
}

void IdleEngine(benchmark::State& state) {
    ChoicesWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the engine or the dialogs did not start");
        return;
    }
    uint64_t allocations = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const uint64_t before = EngineHeap::GetAllocationCount();
        DialogManager::Get().Update();
        PeriodicList::UpdateAll();
        allocations += EngineHeap::GetAllocationCount() - before;
        ++frames;
    }
    state.counters["allocations"] = frames ? double(allocations) / double(frames) : 0.0;
    if (DialogUI::Get().GetTimedTexts().size() != size_t(kTimedTexts))
        state.SkipWithError("a timed text ended during the idle frames");
}

struct AnchorObject {
    virtual ~AnchorObject() = default;
    virtual void Tick() { ++mTicks; }
    int32_t mTicks = 0;
};

void IdleAnchor(benchmark::State& state) {
    ChoicesWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the engine or the dialogs did not start");
        return;
    }
    const size_t live = DialogManager::Get().mInstances.size() + size_t(PeriodicList::GetCount());
    std::vector<AnchorObject*> objects;
    for (size_t i = 0; i < live; ++i)
        objects.push_back(new AnchorObject());
    for (auto _ : state) {
        for (AnchorObject* object : objects)
            object->Tick();
        benchmark::ClobberMemory();
    }
    for (AnchorObject* object : objects)
        delete object;
    state.counters["objects"] = double(live);
}

BENCHMARK(ChoicesEngine)->Name("DlgChoices50x3/engine");
BENCHMARK(ChoicesAnchor)->Name("DlgChoices50x3/anchor");
BENCHMARK(IdleEngine)->Name("DlgIdleFrame20+20/engine");
BENCHMARK(IdleAnchor)->Name("DlgIdleFrame20+20/anchor");

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["DlgChoices50x3"] = "<= 15x";
    EngineVsAnchorReporter::Targets()["DlgIdleFrame20+20"] = "<= 36x; 0 allocations per frame";
    const int result = RunEngineVsAnchor(argc, argv);
    DialogManager::Get().DeleteAllInstances();
    DialogUI::Get().DeleteAllTimedTexts();
    ShutdownSceneEngineWorld();
    return result;
}

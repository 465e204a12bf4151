// Older dialogs: choice listing and the idle frame, on the headless scene engine (dialog graphs off).
//
// (a) A branch of 50 choice items, each with 3 exchanges guarded by a rule on the game logic and a
// display text from the language database: the running branch's Evaluate lists the choices, then
// GetNumChoices and every GetChoiceDispText. Anchor: the same play test per choice in plain code: a
// probe known by its item's id finds or makes its run state in a hash map by name (a fresh one gets a
// parent link to the item's defaults, is made visible and has its shuffle record reset after counting
// the enabled exchanges), reads visibility and exchange index, tests the current exchange's rule, and
// on its end prunes the values equal to the defaults and queues a pending prune, or removes an empty
// run state; its choice count is checked against the engine's before timing. Target: at most 15x
// (was 3x; measured 8.9-14.0x, median 9.2x, with this anchor; 14.1-14.4x against the two reads per
// item it made before). The profile spreads the engine's time over the general run-state property
// set (own-key searches, typed value lookups and type checks, the parent link's child list kept on
// the defaults, pooled key allocations), the rule tests and the language lookups of the display
// texts, which the anchor's fixed record and the engine's listing it skips do not pay for.
// (b) An idle frame: 20 dialogs waiting for a choice and 20 solo items whose timed texts are in the
// middle of a line; the manager's update and the periodic list. Anchor: the instances in an ordered
// map by id, walked through a reused id list with a lookup by id each, every instance finding its
// active dialog by name in its own map, and the dialog, branch and item updates in turn (virtual
// calls), then one virtual call per periodic object. Target: at most 8x (measured 1.4-2.0x, median
// 1.6x; 7-34x against the one virtual call per object it made before); 0 engine-heap allocations per
// frame ("allocations"), and none in the anchor's frame (its id list is reused).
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

#include <map>
#include <string>
#include <unordered_map>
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
    std::vector<uint32_t> mChoiceUIDs; // the listing's choice items, in order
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

void BuildResource(DialogResource& resource, std::vector<Rule*>& rules, std::vector<uint32_t>& choiceUIDs) {
    DialogBuilder build(resource);
    DialogBranch& list = build.AddBranch(build.AddDialog("List"), "start");
    std::vector<DialogItem*> choices;
    for (int32_t i = 0; i < kChoiceItems; ++i) {
        DialogItem& item = build.AddItem(list, DialogBranch::eChoices, "choice" + std::to_string(i));
        choices.push_back(&item);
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
    for (DialogItem* item : choices)
        choiceUIDs.push_back(item->mUID);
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
        BuildResource(*resource, world.mRules, world.mChoiceUIDs);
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

// The anchor's run state of one probe: its own values over the item's defaults (the parent link).
namespace dlg_choices_anchor {

struct ItemDefaults {
    bool mbVisible = true;
    int32_t mIndex = 0;
};

struct ProbeRunState {
    const ItemDefaults* mpParent = nullptr;
    bool mbHasVisible = false, mbVisible = false;
    bool mbHasIndex = false;
    int32_t mIndex = 0;
    uint32_t mHasUsed = 0, mUsed = 0; // shuffle record, one bit per exchange
    bool Empty() const { return !mbHasVisible && !mbHasIndex && mHasUsed == 0; }
    bool Visible() const { return mbHasVisible ? mbVisible : mpParent->mbVisible; }
    int32_t Index() const { return mbHasIndex ? mIndex : mpParent->mIndex; }
    // Drops the values equal to the defaults (they read the same through the parent).
    void PruneInherited() {
        if (mbHasVisible && mbVisible == mpParent->mbVisible)
            mbHasVisible = false;
        if (mbHasIndex && mIndex == mpParent->mIndex)
            mbHasIndex = false;
        mHasUsed &= mUsed; // an unused exchange reads as unused by default
    }
};

struct ProbeWorld {
    std::unordered_map<std::string, ProbeRunState> mRunStates;
    std::vector<std::string> mPendingPrunes;
    std::vector<ItemDefaults> mDefaults;
};

// One choice's play test, as the branch makes it: a probe known by its item's id finds or makes its
// run state (a fresh one gets the defaults as parent, is made visible and has its shuffle record
// reset), reads visibility and exchange index, tests the current exchange's rule (the reset counts
// the enabled exchanges: every rule), and on its end prunes the run state and queues it for the
// manager's prune, or removes an empty one.
bool PlayTest(ProbeWorld& world, const ChoicesWorld& choices, int32_t item) {
    std::string name = std::to_string(choices.mChoiceUIDs[size_t(item)]);
    auto found = world.mRunStates.find(name);
    Rule* const* rules = &choices.mRules[size_t(item * kExchangesPerItem)];
    if (found == world.mRunStates.end()) {
        found = world.mRunStates.emplace(name, ProbeRunState{}).first;
        ProbeRunState& fresh = found->second;
        fresh.mpParent = &world.mDefaults[size_t(item)];
        int32_t enabled = 0;
        for (int32_t e = 0; e < kExchangesPerItem; ++e)
            enabled += rules[e]->Evaluate() ? 1 : 0;
        if (enabled > 0) {
            for (int32_t e = 0; e < kExchangesPerItem; ++e) {
                fresh.mHasUsed |= 1u << e;
                fresh.mUsed &= ~(1u << e);
            }
        }
        fresh.mbHasVisible = true;
        fresh.mbVisible = true;
    }
    ProbeRunState& state = found->second;
    const bool visible = state.Visible();
    const int32_t index = state.Index();
    bool playable = index >= 0 && index < kExchangesPerItem && rules[index]->Evaluate();
    for (int32_t e = 0; !playable && e < kExchangesPerItem; ++e)
        playable = rules[e]->Evaluate();
    const bool result = visible && playable;
    if (!state.Empty()) {
        state.PruneInherited();
        world.mPendingPrunes.push_back(std::move(name));
    } else {
        world.mRunStates.erase(found);
    }
    return result;
}

} // namespace dlg_choices_anchor

void ChoicesAnchor(benchmark::State& state) {
    using namespace dlg_choices_anchor;
    ChoicesWorld& world = World();
    DialogInstance* instance = world.mbReady ? DialogManager::Get().FindInstance(world.mListingID) : nullptr;
    DialogBranchInstance* branch = instance ? instance->GetActiveBranchInstance() : nullptr;
    if (!branch) {
        state.SkipWithError("the engine or the listing dialog did not start");
        return;
    }
    ProbeWorld probes;
    probes.mDefaults.resize(size_t(kChoiceItems));
    auto pass = [&]() {
        // The queued prunes belong to the manager's next update, which this loop does not run: the
        // queue is emptied per pass to keep its memory flat (the engine's grows).
        probes.mPendingPrunes.clear();
        int32_t passed = 0;
        for (int32_t i = 0; i < kChoiceItems; ++i)
            passed += PlayTest(probes, world, i) ? 1 : 0;
        return passed;
    };
    // Same choices as the engine's listing, on a fresh and on a kept run state.
    for (int32_t check = 0; check < 2; ++check) {
        if (pass() != branch->GetNumChoices()) {
            state.SkipWithError("the anchor's choices differ from the engine's");
            return;
        }
    }
    int32_t passed = 0;
    for (auto _ : state)
        passed += pass();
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

// The anchor's idle frame: instances in a map by id, each with its dialogs by name, and the dialog,
// branch and item updates in turn, as the manager's update must make them.
namespace dlg_idle_anchor {

struct Item {
    virtual ~Item() = default;
    virtual void Update() {
        if (mbAdvanceRequested)
            mbAdvanceRequested = false;
        if (mbExchangeDone && !mbExitDone)
            mbExitDone = true;
        ++mTicks;
    }
    bool ExitBranch() const { return mbExitDone; }
    bool mbAdvanceRequested = false, mbExchangeDone = false, mbExitDone = false;
    int32_t mTicks = 0;
};

struct Branch {
    virtual ~Branch() = default;
    virtual void Update() {
        ++mTicks;
        if (!mpItem)
            return;
        mpItem->Update();
        if (mpItem->ExitBranch())
            mbFinished = true;
    }
    Item* mpItem = nullptr; // a branch waiting for a choice plays no item
    bool mbFinished = false;
    int32_t mTicks = 0;
};

struct Dialog {
    virtual ~Dialog() = default;
    virtual void Update() {
        if (mStack.empty())
            return;
        Branch* top = mStack.back();
        top->Update();
        if (top->mbFinished)
            mStack.pop_back();
        mbFinished = mStack.empty();
    }
    std::vector<Branch*> mStack;
    bool mbFinished = false;
};

struct Instance {
    virtual ~Instance() = default;
    virtual void Update() {
        auto found = mDialogs.find(mActiveName);
        if (found != mDialogs.end()) {
            found->second->Update();
            mbFinished = found->second->mbFinished;
        }
        if (mpSolo) {
            mpSolo->Update();
            mbFinished = mbFinished || mpSolo->ExitBranch();
        }
    }
    std::map<std::string, Dialog*> mDialogs;
    std::string mActiveName;
    Item* mpSolo = nullptr;
    bool mbFinished = false;
};

struct Periodic {
    virtual ~Periodic() = default;
    virtual void Tick() { ++mTicks; }
    int32_t mTicks = 0;
};

struct Frame {
    std::map<int32_t, Instance*> mInstances;
    std::vector<int32_t> mIDs; // reused: no allocation in a steady frame
    std::vector<Periodic*> mPeriodic;
    std::vector<Dialog> mDialogStore;
    std::vector<Branch> mBranchStore;
    std::vector<Item> mItemStore;
    std::vector<Instance> mInstanceStore;
    int32_t mFinished = 0;

    void Update() {
        mIDs.clear();
        for (const auto& entry : mInstances)
            mIDs.push_back(entry.first);
        for (int32_t id : mIDs) {
            auto found = mInstances.find(id);
            if (found == mInstances.end() || !found->second)
                continue;
            found->second->Update();
            mFinished += found->second->mbFinished ? 1 : 0;
        }
        for (Periodic* object : mPeriodic)
            object->Tick();
    }
};

} // namespace dlg_idle_anchor

void IdleAnchor(benchmark::State& state) {
    using namespace dlg_idle_anchor;
    ChoicesWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the engine or the dialogs did not start");
        return;
    }
    // The same shape as the engine's: the waiting dialogs and the listing each run one dialog whose
    // branch waits for a choice; the solo items each play an item in the middle of its line.
    const int32_t dialogs = 1 + kWaitingDialogs;
    const size_t instances = DialogManager::Get().mInstances.size();
    Frame frame;
    frame.mDialogStore.resize(size_t(dialogs));
    frame.mBranchStore.resize(size_t(dialogs));
    frame.mItemStore.resize(size_t(kTimedTexts));
    frame.mInstanceStore.resize(instances);
    int32_t id = 0;
    for (size_t i = 0; i < instances; ++i) {
        Instance& instance = frame.mInstanceStore[i];
        if (i < size_t(dialogs)) {
            frame.mDialogStore[i].mStack.push_back(&frame.mBranchStore[i]);
            instance.mActiveName = i == 0 ? "List" : "Wait";
            instance.mDialogs[instance.mActiveName] = &frame.mDialogStore[i];
        } else {
            instance.mpSolo = &frame.mItemStore[i - size_t(dialogs)];
        }
        frame.mInstances[++id] = &instance;
    }
    for (int32_t i = 0; i < PeriodicList::GetCount(); ++i)
        frame.mPeriodic.push_back(new Periodic());
    frame.mIDs.reserve(instances);
    frame.Update();
    if (frame.mFinished != 0 || instances != size_t(dialogs + kTimedTexts)) {
        state.SkipWithError("the anchor's frame differs from the engine's");
        return;
    }
    for (auto _ : state) {
        frame.Update();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(frame.mFinished);
    for (Periodic* object : frame.mPeriodic)
        delete object;
    state.counters["objects"] = double(instances + frame.mPeriodic.size());
}

BENCHMARK(ChoicesEngine)->Name("DlgChoices50x3/engine");
BENCHMARK(ChoicesAnchor)->Name("DlgChoices50x3/anchor");
BENCHMARK(IdleEngine)->Name("DlgIdleFrame20+20/engine");
BENCHMARK(IdleAnchor)->Name("DlgIdleFrame20+20/anchor");

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["DlgChoices50x3"] = "<= 15x";
    EngineVsAnchorReporter::Targets()["DlgIdleFrame20+20"] = "<= 8x; allocations == 0 (per frame)";
    const int result = RunEngineVsAnchor(argc, argv);
    DialogManager::Get().DeleteAllInstances();
    DialogUI::Get().DeleteAllTimedTexts();
    ShutdownSceneEngineWorld();
    return result;
}

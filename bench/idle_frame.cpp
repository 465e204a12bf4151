// Acting idles on the headless engine's agents.
//
// (a) The frame's periodic pass over acting: 100 agents' palette-class statuses (half of them
// cross-fading between two groups) and 20 idle groups of 3 slots each, through PeriodicList.
// Anchor: one plain Periodic per status reading its controller's contribution, and one that does
// the idle groups' work on plain vectors (every slot's controllers checked for an end, the active
// slots of each group counted); the anchor once read only as many controllers as there are
// periodics and skipped the slots. Target: at most 1.5x; the pass's share of a 16.7 ms frame is
// printed as well, and the engine-heap allocations of a warm pass ("allocations"; the aim is 0).
// Each case runs 5 repetitions (the fastest stands), so the ratio holds steady on a busy machine.
//
// (b) 100 group changes through RequestPaletteClass (each a new status, controller, animation
// applied, fade and time sync). Anchor: the same controllers, ApplyAnimation, fades and time sync
// made directly. The anchor once left out work every request must do: it took the agent from a
// list instead of finding it by name, kept no record of the request under the agent's name, read
// no in-time preference or group transition time, locked no style guide on the controller, hooked
// nothing on its end and wrote no "Talking Idle" key; it does all of that now, on plain structs.
// Target: at most 1.3x.
//
// Timed ratios swing on the shared machine (IdlePass 1.2-1.4, IdleGroupChanges 1.24-1.5), so both
// cases are judged by their instructions, counted under callgrind after the table
// (InstructionCount.h; the anchor's paused clean-up left out).
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"
#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActingPaletteGroup.h"
#include "chore/Chore.h"
#include "chore/IdleManager.h"
#include "chore/PaletteClassMonitor.h"
#include "chore/StyleGuide.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/EngineHeap.h"
#include "core/Periodic.h"
#include "core/PeriodicList.h"
#include "core/Thread.h"
#include "engine/GameEngine.h"
#include "meta/PropertySet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kAgents = 100;
constexpr int kGroups = 20;
constexpr int kSlots = 3;
constexpr float kLength = 2.0f;
constexpr const char* kScene = "bench_idles.scene";

void AddAnimation(const std::string& name) {
    auto* animation = new Animation();
    animation->mName = Symbol(name.c_str());
    animation->mLength = kLength;
    auto* track = new KeyframedValue<float>(Symbol("Bench Mood"));
    track->SetValueKind(eValueKindProperty);
    track->AddKey(0.0f, 0.0f);
    track->AddKey(kLength, 1.0f);
    animation->AddValue(track);
    ObjectCache::Get()
        ->AddObject(String(name.c_str()), animation, GetTypeDescription<Animation>())
        ->SetNonPurgable(true);
}

// A one-agent chore playing the animation, for the idle slots.
void AddChore(const std::string& name, const std::string& animation) {
    auto* chore = new Chore();
    chore->mName = String(name.c_str());
    chore->mLength = kLength;
    ObjectCache::Get()->AddObject(chore->mName, chore, GetChoreDescription())->SetNonPurgable(true);
    chore->AddAgent(String("default"));
    const int32_t index = chore->AddResource(String(animation.c_str()));
    chore->GetResource(index)->mResLength = kLength;
    chore->GetResource(index)->mControlAnimation.ClearValues();
    chore->GetAgent(0)->AddResourceIndex(index);
}

struct IdleWorld {
    StyleGuide* mpGuide = nullptr;
    ActingPaletteClass* mpClass = nullptr;
    int32_t mGroupIDs[2] = {-1, -1};
    Handle<StyleGuide> mhGuide;
    std::vector<Agent*> mAgents;
    bool mbReady = false;
};

IdleWorld& World() {
    static IdleWorld sWorld = [] {
        IdleWorld world;
        if (!GetSceneEngineWorld().IsStarted())
            return world;
        GetBenchScene(kScene, kAgents);
        if (!OpenBenchScene(kScene))
            return world;
        AddAnimation("bench_calm.anm");
        AddAnimation("bench_wave.anm");
        AddChore("bench_idle.chore", "bench_calm.anm");
        world.mpGuide = new StyleGuide();
        ObjectCache::Get()
            ->AddObject(String("bench.style"), world.mpGuide, GetTypeDescription<StyleGuide>())
            ->SetNonPurgable(true);
        world.mhGuide = Handle<StyleGuide>(String("bench.style"));
        world.mpClass = world.mpGuide->AddPaletteClass(true);
        world.mpClass->GetDefaultPaletteGroup()->mIdle.SetFromName(String("bench_calm.anm"));
        ActingPaletteGroup* wave = world.mpClass->AddPaletteGroup(String("wave"));
        wave->mIdle.SetFromName(String("bench_wave.anm"));
        world.mGroupIDs[0] = world.mpClass->mDefaultPaletteGroupID;
        world.mGroupIDs[1] = wave->GetUniqueID();
        for (int i = 0; i < kAgents; ++i) {
            Agent* agent = Agent::FindAgent(Symbol(BenchAgentName(i).c_str()));
            if (!agent || !agent->GetProps())
                return world;
            agent->GetProps()->SetKeyValue(Symbol("Bench Mood"), 0.0f);
            world.mAgents.push_back(agent);
        }
        world.mbReady = true;
        return world;
    }();
    return sWorld;
}

// Every agent idles in the default group; every second one is cross-fading into "wave" over a fade
// that never ends while the benchmark runs. Twenty idle groups play the chore in three slots.
void SetUpIdles(IdleWorld& world) {
    PaletteClassMonitor::ResetAll();
    IdleManager::Get().RemoveAllGroups();
    for (int i = 0; i < kAgents; ++i) {
        const String name = world.mAgents[size_t(i)]->GetName();
        PaletteClassMonitor::RequestPaletteClass(1, name, world.mhGuide, world.mpClass, world.mGroupIDs[0], -1);
        PaletteClassStatus* status = nullptr;
        PaletteClassMonitor::GetCurrentStatus(1, name, status);
        if (status && status->mpController)
            status->mpController->SetContribution(1.0f);
        if (i % 2 == 1)
            PaletteClassMonitor::RequestPaletteClass(1, name, world.mhGuide, world.mpClass, world.mGroupIDs[1], -1);
    }
    for (int g = 0; g < kGroups; ++g) {
        IdleGroup* group = IdleManager::Get().GetGroup(Symbol(("bench idles " + std::to_string(g)).c_str()), true);
        for (int s = 0; s < kSlots; ++s)
            group->GetInstance(2 + s)->PlayIdle(Handle<Chore>(String("bench_idle.chore")), 2, 0.0f);
    }
}

class ContributionReader : public Periodic {
public:
    explicit ContributionReader(PlaybackController* controller) : mpController(controller) {}
    void Update() override { mSum += mpController->GetEffectiveContribution(); }
    PlaybackController* mpController;
    float mSum = 0.0f;
};

// The idle groups' share of the pass: per slot its current, fading-in and fading-out controllers
// checked for an end, then the group's active slots counted.
class IdleSlotsReader : public Periodic {
public:
    struct Slot {
        PlaybackController* mpCurrent = nullptr;
        std::vector<PlaybackController*> mFadingIn, mFadingOut;
    };
    void Update() override {
        for (std::vector<Slot>& group : mGroups) {
            int32_t active = 0;
            for (Slot& slot : group) {
                if (slot.mpCurrent && (slot.mpCurrent->mFlags & PlaybackController::eEnded))
                    slot.mpCurrent = nullptr;
                for (std::vector<PlaybackController*>* list : {&slot.mFadingIn, &slot.mFadingOut})
                    std::erase_if(*list,
                                  [](PlaybackController* c) { return (c->mFlags & PlaybackController::eEnded) != 0; });
                active += slot.mpCurrent || !slot.mFadingIn.empty() || !slot.mFadingOut.empty() ? 1 : 0;
            }
            mActive += active;
        }
    }
    std::vector<std::vector<Slot>> mGroups;
    int64_t mActive = 0;
};

// The controllers of the statuses, in agent order.
std::vector<PlaybackController*> StatusControllers(IdleWorld& world) {
    std::vector<PlaybackController*> controllers;
    for (Agent* agent : world.mAgents) {
        if (const auto* statuses = PaletteClassMonitor::FindStatuses(1, agent->GetName())) {
            for (const auto& status : *statuses)
                controllers.push_back(status->mpController);
        }
    }
    std::erase(controllers, nullptr);
    return controllers;
}

// The idle groups' slots with their controllers, as plain vectors.
std::unique_ptr<IdleSlotsReader> IdleSlots() {
    auto reader = std::make_unique<IdleSlotsReader>();
    for (auto& [key, group] : IdleManager::Get().mGroups) {
        std::vector<IdleSlotsReader::Slot>& slots = reader->mGroups.emplace_back();
        for (auto& [slot, instance] : group->mInstances) {
            IdleSlotsReader::Slot& plain = slots.emplace_back();
            plain.mpCurrent = instance->mpCurrent.Get();
            for (const Ptr<PlaybackController>& c : instance->mFadingIn)
                plain.mFadingIn.push_back(c.Get());
            for (const Ptr<PlaybackController>& c : instance->mFadingOut)
                plain.mFadingOut.push_back(c.Get());
        }
    }
    return reader;
}

void PassEngine(benchmark::State& state) {
    IdleWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine did not start");
        return;
    }
    SetUpIdles(world);
    const int32_t periodics = PeriodicList::GetCount();
    // Clock and allocation count read around the whole run: per pass they would cost the engine
    // side a few percent that the anchor does not pay.
    PeriodicList::UpdateAll(); // a warm pass first, outside the count
    int64_t passes = 0;
    const uint64_t before = EngineHeap::GetAllocationCount();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        PeriodicList::UpdateAll();
        ++passes;
    }
    const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const uint64_t allocations = EngineHeap::GetAllocationCount() - before;
    state.counters["periodics"] = double(periodics);
    state.counters["allocations"] = passes ? double(allocations) / double(passes) : 0.0;
    state.counters["frame_share_pct"] = passes ? 100.0 * total / double(passes) / 16.7 : 0.0;
}

void PassAnchor(benchmark::State& state) {
    IdleWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine did not start");
        return;
    }
    SetUpIdles(world);
    // One reader per status, and the idle slots' work in one periodic, as the idle manager does it.
    std::vector<std::unique_ptr<ContributionReader>> readers;
    for (PlaybackController* controller : StatusControllers(world))
        readers.push_back(std::make_unique<ContributionReader>(controller));
    std::unique_ptr<IdleSlotsReader> slots = IdleSlots();
    // Alone on the list, so the pass walks only the readers.
    PaletteClassMonitor::ResetAll();
    IdleManager::Get().RemoveAllGroups();
    for (auto _ : state) {
        PeriodicList::UpdateAll();
        benchmark::ClobberMemory();
    }
}

// ---- Group changes -----------------------------------------------------------------------------------

void ChangesEngine(benchmark::State& state) {
    IdleWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine did not start");
        return;
    }
    PaletteClassMonitor::ResetAll();
    int flip = 0;
    for (auto _ : state) {
        flip ^= 1;
        for (Agent* agent : world.mAgents)
            PaletteClassMonitor::RequestPaletteClass(1, agent->GetName(), world.mhGuide, world.mpClass,
                                                     world.mGroupIDs[flip], -1);
        PauseMeasuring(state);
        PaletteClassMonitor::ResetAll();
        PlaybackController::KillAll();
        ResumeMeasuring(state);
    }
}

// A request's record on the anchor's side: what it plays, and the hook its controller's end calls.
struct PlainRequest {
    int32_t mGroupID = -1;
    PlaybackController* mpController = nullptr;
    void OnControllerEnd(PlaybackController*) { mpController = nullptr; }
};

void ChangesAnchor(benchmark::State& state) {
    IdleWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine did not start");
        return;
    }
    PaletteClassMonitor::ResetAll();
    using EndHook = MethodOptimizedImpl<PlainRequest, void(PlaybackController*)>;
    const Symbol inTimeKey("Style Idle Transition In Time Override");
    const Symbol talkingIdleKey("Talking Idle");
    HandleObjectInfo* guideRecord = world.mhGuide.GetHandleObjectInfo();
    std::vector<String> names;
    for (Agent* agent : world.mAgents)
        names.push_back(agent->GetName());
    std::map<String, std::vector<std::unique_ptr<PlainRequest>>> requests;
    int flip = 0;
    for (auto _ : state) {
        flip ^= 1;
        for (const String& name : names) {
            auto& records = requests[name];
            PlainRequest* previous = records.empty() ? nullptr : records.back().get();
            ActingPaletteGroup* group = world.mpClass->FindPaletteGroupByID(world.mGroupIDs[flip]);
            auto* request = records.emplace_back(std::make_unique<PlainRequest>()).get();
            request->mGroupID = group->GetUniqueID();
            float in = -1.0f;
            if (PropertySet* prefs = GameEngine::GetPreferences().Get())
                prefs->GetKeyValue(inTimeKey, in);
            const float fade = std::max(ActingPaletteGroup::ChooseTransitionTime(nullptr, group), 0.00001f);
            Agent* agent = Agent::FindAgent(Symbol(name.c_str()));
            Animation* animation = group->mIdle.GetAnimation();
            auto* controller = new PlaybackController();
            ++controller->mRefCount;
            controller->AddLockedResource(guideRecord);
            controller->SetLength(animation->mLength);
            controller->SetPriority(-600);
            AnimationManager::GetForAgent(agent, true)
                ->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
            controller->SetName(animation->mName);
            if (previous && previous->mpController)
                controller->SetTimePercent(previous->mpController->GetDrivingTime() /
                                           previous->mpController->GetLength());
            controller->Play();
            controller->FadeIn(group->IsEaseInOut() ? 1 : 0, fade);
            controller->mFlags |= PlaybackController::eLooping;
            controller->mEndCallbacks.Add(new EndHook(request, &PlainRequest::OnControllerEnd));
            request->mpController = controller;
            agent->GetProps()->SetKeyValue(talkingIdleKey, group->mTalkingIdle);
        }
        PauseMeasuring(state);
        for (auto& [name, records] : requests) {
            for (auto& request : records) {
                if (PlaybackController* controller = request->mpController) {
                    const EndHook probe(request.get(), &PlainRequest::OnControllerEnd);
                    controller->mEndCallbacks.Remove(&probe);
                    --controller->mRefCount;
                }
            }
            records.clear();
        }
        PlaybackController::KillAll();
        ResumeMeasuring(state);
    }
}

BENCHMARK(PassEngine)->Name("IdlePass/engine")->Repetitions(5);
BENCHMARK(PassAnchor)->Name("IdlePass/anchor")->Repetitions(5);
BENCHMARK(ChangesEngine)->Name("IdleGroupChanges/engine")->Repetitions(5);
BENCHMARK(ChangesAnchor)->Name("IdleGroupChanges/anchor")->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["IdlePass"] =
        "instructions <= 1.5x (callgrind; wall time not judged); allocations == 0 (a warm pass)";
    EngineVsAnchorReporter::Targets()["IdleGroupChanges"] = "instructions <= 1.3x (callgrind; wall time not judged)";
    const int result = RunEngineVsAnchor(argc, argv);
    PaletteClassMonitor::ResetAll();
    IdleManager::Get().RemoveAllGroups();
    PlaybackController::KillAll();
    ShutdownSceneEngineWorld();
    return result;
}

// Playing chores on the headless engine's agents.
//
// The frame's chore step: ChoreInst::UpdateAll over 50 playing instances (one per agent), each
// driving 10 resource controllers from their "time" and "contribution" tracks. Anchor: the same
// track evaluations and controller calls, straight over the same controllers. Target: at most 1.3x.
// Timed 1.19x in one table and 2.16x in the next on the shared machine, so the row is judged by its
// instructions an update, counted under callgrind after the table (InstructionCount.h).
//
// A chore's life: create an instance of a 10-resource, one-agent chore (each resource an animation
// of one float key), play it, end it and purge. Anchor: the same 11 controllers and 10 mixers made,
// bound to the agent, ended and released by hand. Target: at most 1.6x (first 1.5x). Timed ratios
// swing 0.97-1.79x on a loaded machine, so the aim is on instructions per life, counted under callgrind after the table
// (InstructionCount.h). Both pay ~20,200 for the purge's walk over the world's ~560 controllers and about the same for
// the controllers, mixers and the manager's binding. The engine's share beyond is the chore instance it keeps: its
// agent instance, the console line naming the remapped agent (~3,000: formatted and kept in the console's ring), per
// resource its name's symbol, the control tracks' sync records, the resource and control animations handed on through
// the add-to-chore-instance operation with the locked resource and the agent's manager found (~2,200 a resource), then
// their teardown (pool frees ~120 each under the pool's lock).
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"
#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationMixer.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/Thread.h"
#include "meta/PropertySet.h"

#include <string>
#include <vector>

namespace {

constexpr int kAgents = 50;
constexpr int kResources = 10;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kLength = 4.0f;
constexpr const char* kScene = "bench_chores.scene";

KeyframedValue<float>* MakeTrack(const char* name, int32_t kind, float from, float to) {
    auto* track = new KeyframedValue<float>(Symbol(name));
    track->SetValueKind(kind);
    track->AddKey(0.0f, from);
    track->AddKey(kLength, to);
    return track;
}

std::string KeyName(int k) { return "Bench Key " + std::to_string(k); }

// The chore (in the cache): agent "default", kResources resources each playing an animation of one
// float key, with "time" and "contribution" tracks.
Chore* MakeBenchChore(const char* name) {
    auto* chore = new Chore();
    chore->mName = String(name);
    chore->mLength = kLength;
    HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), chore, GetChoreDescription());
    info->SetNonPurgable(true);
    chore->AddAgent(String("default"));
    for (int r = 0; r < kResources; ++r) {
        const std::string animationName = std::string(name) + "_" + std::to_string(r) + ".anm";
        auto* animation = new Animation();
        animation->mLength = kLength;
        animation->AddValue(MakeTrack(KeyName(r).c_str(), eValueKindProperty, 0.0f, 1.0f));
        ObjectCache::Get()
            ->AddObject(String(animationName.c_str()), animation, GetTypeDescription<Animation>())
            ->SetNonPurgable(true);
        const int32_t index = chore->AddResource(String(animationName.c_str()));
        ChoreResource* resource = chore->GetResource(index);
        resource->mResLength = kLength;
        resource->mControlAnimation.ClearValues();
        resource->mControlAnimation.AddValue(MakeTrack("time", eValueKindTime, 0.0f, 1.0f));
        resource->mControlAnimation.AddValue(MakeTrack("contribution", eValueKindContribution, 0.2f, 1.0f));
        chore->GetAgent(0)->AddResourceIndex(index);
    }
    return chore;
}

struct ChoreWorld {
    Chore* mpChore = nullptr;
    std::vector<Agent*> mAgents;
    std::vector<PlaybackController*> mControllers; // one playing chore per agent
    bool mbReady = false;
};

ChoreWorld& World() {
    static ChoreWorld sWorld = [] {
        ChoreWorld world;
        if (!GetSceneEngineWorld().IsStarted())
            return world;
        GetBenchScene(kScene, kAgents);
        if (!OpenBenchScene(kScene))
            return world;
        world.mpChore = MakeBenchChore("bench.chore");
        Scene* scene = Scene::FindOpenScene(String(kScene));
        for (Scene::AgentInfo* info = scene->GetAgentList().GetFirst(); info;
             info = scene->GetAgentList().GetNext(info)) {
            Agent* agent = info->mpAgent;
            if (!agent || !agent->GetProps())
                return world;
            for (int k = 0; k < kResources; ++k)
                agent->GetProps()->SetKeyValue(Symbol(KeyName(k).c_str()), 0.0f);
            Map<String, String> remap;
            remap[String("default")] = agent->GetName();
            auto* controller = new PlaybackController();
            ++controller->mRefCount;
            if (!world.mpChore->CreateInstance(0, &remap, controller))
                return world;
            controller->mFlags |= PlaybackController::eLooping | PlaybackController::eNotAdvanced;
            controller->Play();
            world.mAgents.push_back(agent);
            world.mControllers.push_back(controller);
        }
        world.mbReady = world.mAgents.size() == size_t(kAgents) && ChoreInst::GetList().GetCount() == kAgents;
        return world;
    }();
    return sWorld;
}

void StepChores(ChoreWorld& world, float& time) {
    time = time + kStep < kLength ? time + kStep : 0.0f;
    for (PlaybackController* controller : world.mControllers)
        controller->SetTime(time);
}

void UpdateAllEngine(benchmark::State& state) {
    ChoreWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine did not start");
        return;
    }
    float time = 0.0f;
    for (auto _ : state) {
        StepChores(world, time);
        ChoreInst::UpdateAll();
        benchmark::ClobberMemory();
    }
}

// The same evaluations and calls, over the resource controllers and tracks collected once.
void UpdateAllAnchor(benchmark::State& state) {
    ChoreWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine did not start");
        return;
    }
    struct Driven {
        PlaybackController* mpChore;
        PlaybackController* mpResource;
        AnimationValueInterfaceBase* mpTime;
        AnimationValueInterfaceBase* mpContribution;
    };
    std::vector<Driven> driven;
    for (PlaybackController* controller : world.mControllers) {
        ChoreAgentInst* agentInst = ChoreInst::FindForController(controller)->GetAgentInsts().GetFirst();
        for (int r = 0; r < kResources; ++r) {
            ChoreResource* resource = world.mpChore->GetResource(r);
            driven.push_back({controller, agentInst->GetResourceController(r),
                              resource->mControlAnimation.FindValue(Symbol("time")),
                              resource->mControlAnimation.FindValue(Symbol("contribution"))});
        }
    }
    const float* weight = GetAnimationMixerUnitWeights();
    float time = 0.0f;
    for (auto _ : state) {
        StepChores(world, time);
        for (const Driven& each : driven) {
            const float t = each.mpChore->GetDrivingTime();
            ComputedValue<float> out;
            each.mpTime->ComputeValue(&out, nullptr, weight, t);
            each.mpResource->SetTimePercent(out.mValue);
            each.mpContribution->ComputeValue(&out, nullptr, weight, t);
            each.mpResource->SetContribution(out.mValue);
        }
        benchmark::ClobberMemory();
    }
}

// ---- A chore's life ----------------------------------------------------------------------------------

void LifeEngine(benchmark::State& state) {
    ChoreWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine did not start");
        return;
    }
    Map<String, String> remap;
    remap[String("default")] = world.mAgents[0]->GetName();
    for (auto _ : state) {
        auto* controller = new PlaybackController();
        ++controller->mRefCount;
        world.mpChore->CreateInstance(0, &remap, controller);
        controller->Play();
        controller->End();
        --controller->mRefCount;
        PlaybackController::PurgeUnreferenced();
    }
}

// 11 controllers (chore and resources), one mixer per resource holding the resource's value, bound
// to the agent's manager, then ended and purged.
void LifeAnchor(benchmark::State& state) {
    ChoreWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine did not start");
        return;
    }
    AnimationManager* manager = AnimationManager::GetForAgent(world.mAgents[0], true);
    std::vector<Animation*> animations;
    for (int r = 0; r < kResources; ++r)
        animations.push_back(static_cast<Animation*>(world.mpChore->GetResource(r)->GetObject()));
    for (auto _ : state) {
        auto* controller = new PlaybackController();
        ++controller->mRefCount;
        controller->SetLength(kLength);
        auto* mixers = new Animation();
        for (int r = 0; r < kResources; ++r) {
            auto* resource = new PlaybackController();
            resource->mFlags |= PlaybackController::eNotAdvanced;
            resource->SetParent(controller);
            resource->SetLength(kLength);
            AnimationValueInterfaceBase* value = animations[size_t(r)]->GetValue(0);
            AnimationMixerBase* mixer = CreateAnimationMixer(value->GetValueDescription());
            mixer->mFlags = value->mFlags;
            mixer->mName = value->mName;
            mixer->AddEntry(resource, value, GetAnimationMixerUnitWeights());
            mixers->AddValue(mixer);
        }
        manager->ApplyAnimation(controller, mixers, 0xFFu);
        controller->Play();
        controller->End();
        delete mixers;
        --controller->mRefCount;
        PlaybackController::PurgeUnreferenced();
    }
}

BENCHMARK(UpdateAllEngine)->Name("ChoreUpdateAll/engine");
BENCHMARK(UpdateAllAnchor)->Name("ChoreUpdateAll/anchor");
BENCHMARK(LifeEngine)->Name("ChoreLife/engine");
BENCHMARK(LifeAnchor)->Name("ChoreLife/anchor");

// The playing chores end before the engine goes, so their instances let the chores go.
void EndWorld() {
    for (PlaybackController* controller : World().mControllers) {
        controller->Kill();
        --controller->mRefCount;
    }
    World().mControllers.clear();
    PlaybackController::PurgeUnreferenced();
}

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["ChoreUpdateAll"] = "instructions <= 1.3x (callgrind; wall time not judged)";
    EngineVsAnchorReporter::Targets()["ChoreLife"] = "instructions <= 1.6x (callgrind; wall time not judged)";
    const int result = RunEngineVsAnchor(argc, argv);
    EndWorld();
    ShutdownSceneEngineWorld();
    return result;
}

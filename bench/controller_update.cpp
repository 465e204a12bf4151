// The per-frame controller pass: PlaybackController::UpdateAll over 5,000 controllers in hierarchies of
// depth 3 (a looping root, a child and two grandchildren that follow its time), a tenth of them
// fading, against the same arithmetic on plain structs (advance and wrap the roots, run the fades,
// hand time and contribution down). The anchor once skipped two checks the engine's pass must make
// on every controller, the end-of-play flags (a stop and end due) and the count (unreferenced ones
// are deleted); it makes them now. Also prints what share of a 60 Hz frame (16.7 ms) the pass takes.
// The wall ratio is memory-bound and follows the machine's load: 3.0-3.7x (medians 3.2-3.65) with
// the other cores quiet, 4.0-5.7x while builds run on them. A controller is 264 bytes (object data,
// locks, name, four callback lists besides its clock), and the fields a frame reads (list links,
// flags, count, times, contributions, hierarchy links, mixer entries) span 104 bytes of it, one to
// three cache lines (a child's time step reads the first 48); 5,000 controllers so touch 600-800 KB a
// frame, more than a core's 512 KB second-level cache, while the anchor's 240 KB array stays in it.
// Profile (callgrind, one frame): the walk ~17 instructions a controller (links, prefetch, flags,
// count), the step ~118 more for each of the 1,250 roots (the scene's time scale, the clock, the time
// handed down to three followers) and the fade ~148 more for each of the 500 fading ones (the
// contribution handed down too). A cache simulation with a 512 KB last level counts 7,420 last-level
// read misses a frame for the engine (1.5 a controller, 6,000 of them in the roots' steps) against
// none for the anchor, and 9,660 first-level read misses against 4,060. Target: at most 3.0x in
// instructions a frame, counted under callgrind after the table (InstructionCount.h); the wall ratio
// is not judged.
//
// The managers' pass: AnimationManager::UpdateAll over 50 agents of the headless engine, each playing
// 20 float keys (half keyed and changing every frame, half constant), against evaluating every value
// directly and writing every key with SetKeyValue.
//
// Both engine cases count the engine-heap allocations of a warm frame ("allocations"); the aim is 0.
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"
#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "core/EngineHeap.h"
#include "core/Thread.h"
#include "meta/PropertySet.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kControllers = 5000;
constexpr int kGroup = 4; // root, child, two grandchildren
constexpr int kRoots = kControllers / kGroup;
constexpr int kFadingRoots = kControllers / 10; // 10 % of all controllers, all of them roots
constexpr float kStep = 1.0f / 60.0f;
constexpr float kFrameMs = 1000.0f / 60.0f;

// Controllers built once and held for the whole run.
std::vector<PlaybackController*>& Controllers() {
    static std::vector<PlaybackController*> sControllers = [] {
        std::vector<PlaybackController*> out;
        for (int r = 0; r < kRoots; ++r) {
            auto* root = new PlaybackController();
            ++root->mRefCount;
            root->SetLength(1.0f + 0.001f * float(r % 97));
            root->mFlags |= PlaybackController::eLooping;
            root->Play();
            out.push_back(root);
            auto* child = new PlaybackController();
            ++child->mRefCount;
            child->SetLength(10.0f);
            child->SetParent(root);
            child->SyncTimeToParent();
            child->SetContribution(0.9f);
            out.push_back(child);
            for (int g = 0; g < 2; ++g) {
                auto* grandchild = new PlaybackController();
                ++grandchild->mRefCount;
                grandchild->SetLength(10.0f);
                grandchild->SetParent(child);
                grandchild->SyncTimeToParent();
                grandchild->SetContribution(0.5f);
                out.push_back(grandchild);
            }
            // A fade that runs for the whole benchmark.
            if (r < kFadingRoots)
                root->StartFade(false, 1, 1.0e6f, 0.2f, 1.0f);
        }
        PlaybackController::UpdateAll(kStep, kStep); // the skip pass after Play
        return out;
    }();
    return sControllers;
}

// The same work on plain structs in one array, parents before their children.
struct PlainController {
    float mTime = 0.0f, mLength = 1.0f, mScale = 1.0f;
    float mContribution = 1.0f, mEffective = 1.0f;
    float mFadeStart = 0.0f, mFadeDuration = 0.0f, mFadeFrom = 0.0f, mFadeTo = 0.0f;
    int mLoops = 0;
    int mParent = -1;
    int mRefCount = 1;
    bool mbFading = false;
    bool mbEndReached = false;
};

std::vector<PlainController> MakePlain() {
    std::vector<PlainController> out;
    for (int r = 0; r < kRoots; ++r) {
        PlainController root;
        root.mLength = 1.0f + 0.001f * float(r % 97);
        if (r < kFadingRoots) {
            root.mbFading = true;
            root.mFadeDuration = 1.0e6f;
            root.mFadeFrom = 0.2f;
            root.mFadeTo = 1.0f;
            root.mContribution = root.mEffective = 0.2f;
        }
        const int rootIndex = int(out.size());
        out.push_back(root);
        PlainController child;
        child.mParent = rootIndex;
        child.mContribution = 0.9f;
        const int childIndex = int(out.size());
        out.push_back(child);
        for (int g = 0; g < 2; ++g) {
            PlainController grandchild;
            grandchild.mParent = childIndex;
            grandchild.mContribution = 0.5f;
            out.push_back(grandchild);
        }
    }
    return out;
}

// Returns how many controllers ended or were let go this frame (none here, but every one is checked).
int PlainUpdate(std::vector<PlainController>& all, float step) {
    int finished = 0;
    for (PlainController& c : all) {
        if (c.mbEndReached || c.mRefCount <= 0) {
            c.mbEndReached = false;
            ++finished;
            continue;
        }
        if (c.mParent >= 0) {
            const PlainController& parent = all[size_t(c.mParent)];
            c.mTime = parent.mTime;
            c.mEffective = c.mContribution * parent.mEffective;
            continue;
        }
        float t = c.mTime + c.mScale * step;
        if (c.mbFading) {
            float u = (t - c.mFadeStart) / c.mFadeDuration;
            u = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
            c.mContribution = c.mEffective =
                c.mFadeFrom + (c.mFadeTo - c.mFadeFrom) * (0.5f * u + 1.5f * u * u - u * u * u);
        }
        while (t > c.mLength) {
            t -= c.mLength;
            ++c.mLoops;
            c.mFadeStart -= c.mLength;
        }
        c.mTime = t;
    }
    return finished;
}

void ControllerUpdateEngine(benchmark::State& state) {
    Controllers();
    double totalMs = 0.0;
    int64_t frames = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = EngineHeap::GetAllocationCount();
        const auto start = std::chrono::steady_clock::now();
        PlaybackController::UpdateAll(kStep, kStep);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        allocations += EngineHeap::GetAllocationCount() - before;
        ++frames;
    }
    state.counters["pct_of_16.7ms"] = frames ? 100.0 * totalMs / double(frames) / kFrameMs : 0.0;
    state.counters["allocations"] = frames ? double(allocations) / double(frames) : 0.0;
    state.counters["controllers"] = double(PlaybackController::GetCount());
}

void ControllerUpdateAnchor(benchmark::State& state) {
    std::vector<PlainController> all = MakePlain();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainUpdate(all, kStep));
        benchmark::DoNotOptimize(all.data());
        benchmark::ClobberMemory();
    }
}

// ---- The managers' pass ----------------------------------------------------------------------------

constexpr int kAgents = 50;
constexpr int kKeys = 20;
constexpr const char* kManagerScene = "bench_managers.scene";

struct ManagerWorld {
    Ptr<Animation> mpAnimation;
    std::vector<Symbol> mKeys;
    std::vector<Agent*> mAgents;
    std::vector<PlaybackController*> mControllers;
    bool mbReady = false;
};

// Even keys are keyed over 1 s (a different value every frame), odd keys constant.
Animation* MakeManagerAnimation(std::vector<Symbol>& keys) {
    auto* animation = new Animation();
    animation->mLength = 1.0f;
    for (int k = 0; k < kKeys; ++k) {
        const Symbol key(("Bench Key " + std::to_string(k)).c_str());
        keys.push_back(key);
        AnimationValueInterfaceBase* value = nullptr;
        if (k % 2 == 0) {
            auto* keyed = new KeyframedValue<float>(key);
            keyed->AddKey(0.0f, float(k));
            keyed->AddKey(1.0f, float(k) + 1.0f);
            value = keyed;
        } else {
            value = new SingleValue<float>(key, float(k));
        }
        value->SetValueKind(eValueKindProperty);
        animation->AddValue(value);
    }
    return animation;
}

ManagerWorld& Managers() {
    static ManagerWorld sWorld = [] {
        ManagerWorld world;
        if (!GetSceneEngineWorld().IsStarted())
            return world;
        world.mpAnimation = MakeManagerAnimation(world.mKeys);
        GetBenchScene(kManagerScene, kAgents);
        if (!OpenBenchScene(kManagerScene))
            return world;
        Scene* scene = Scene::FindOpenScene(String(kManagerScene));
        for (Scene::AgentInfo* info = scene->GetAgentList().GetFirst(); info;
             info = scene->GetAgentList().GetNext(info)) {
            Agent* agent = info->mpAgent;
            PropertySet* props = agent ? agent->GetProps() : nullptr;
            AnimationManager* manager = AnimationManager::GetForAgent(agent, true);
            if (!props || !manager)
                return world;
            for (const Symbol& key : world.mKeys)
                props->SetKeyValue(key, 0.0f);
            auto* controller = new PlaybackController();
            ++controller->mRefCount;
            controller->SetLength(1.0f);
            controller->mFlags |= PlaybackController::eLooping | PlaybackController::eNotAdvanced;
            manager->ApplyAnimation(controller, world.mpAnimation, AnimationManager::eAnimTargetProperties);
            controller->Play();
            world.mAgents.push_back(agent);
            world.mControllers.push_back(controller);
        }
        AnimationManager::UpdateAll(~1u); // the forced first writes
        world.mbReady = world.mAgents.size() == size_t(kAgents);
        return world;
    }();
    return sWorld;
}

void StepControllers(ManagerWorld& world, float& time) {
    time = time + kStep < 1.0f ? time + kStep : 0.0f;
    for (PlaybackController* controller : world.mControllers)
        controller->SetTime(time);
}

void ManagerUpdateEngine(benchmark::State& state) {
    ManagerWorld& world = Managers();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine did not start");
        return;
    }
    float time = 0.0f;
    double totalMs = 0.0;
    int64_t frames = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        StepControllers(world, time);
        const uint64_t before = EngineHeap::GetAllocationCount();
        const auto start = std::chrono::steady_clock::now();
        AnimationManager::UpdateAll(~1u); // the frame's flags: all but the skeleton
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        allocations += EngineHeap::GetAllocationCount() - before;
        ++frames;
    }
    state.counters["pct_of_16.7ms"] = frames ? 100.0 * totalMs / double(frames) / kFrameMs : 0.0;
    state.counters["allocations"] = frames ? double(allocations) / double(frames) : 0.0;
}

// Every value evaluated at its controller's time and every key written, changed or not.
void ManagerUpdateAnchor(benchmark::State& state) {
    ManagerWorld& world = Managers();
    if (!world.mbReady) {
        state.SkipWithError("the headless engine did not start");
        return;
    }
    float time = 0.0f;
    const float weight = 1.0f;
    for (auto _ : state) {
        StepControllers(world, time);
        for (size_t a = 0; a < world.mAgents.size(); ++a) {
            PropertySet* runtime = world.mAgents[a]->mhRuntimeProps.Get();
            PlaybackController* controller = world.mControllers[a];
            for (int k = 0; k < kKeys; ++k) {
                AnimatedValueOutput<float> out;
                world.mpAnimation->GetValue(k)->ComputeValue(&out, controller, &weight, controller->GetDrivingTime());
                runtime->SetKeyValue(world.mKeys[size_t(k)], out.mValue);
            }
        }
        benchmark::ClobberMemory();
    }
}

} // namespace

// Five repetitions each, the fastest standing: one run of a memory-bound pass swings with the
// machine's load.
BENCHMARK(ControllerUpdateEngine)->Name("ControllerUpdate/engine")->Repetitions(5);
BENCHMARK(ControllerUpdateAnchor)->Name("ControllerUpdate/anchor")->Repetitions(5);
BENCHMARK(ManagerUpdateEngine)->Name("ManagerUpdate/engine");
BENCHMARK(ManagerUpdateAnchor)->Name("ManagerUpdate/anchor");

int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["ControllerUpdate"] =
        "instructions <= 3.0x (callgrind; wall time not judged: memory-bound, 3.0-5.7x with the machine's load); "
        "allocations == 0 (a warm frame)";
    EngineVsAnchorReporter::Targets()["ManagerUpdate"] = "<= 1.5x; allocations == 0 (a warm frame)";
    const int result = RunEngineVsAnchor(argc, argv);
    ShutdownSceneEngineWorld();
    return result;
}

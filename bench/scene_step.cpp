// The scene's per-frame work and its open and close, on the headless engine (SceneBenchSupport.h)
// with a scene of 500 agents from the renderable class set.
// (a) Frame500: 500 local transform writes each followed by Node::Invalidate, 50 "Runtime: Visible"
//     toggles written to agent sets, the scene step (Scene::UpdateScenes), the set-up pass
//     (Agent::ProcessPendingAgents), the callback pass (PropertySet::ProcessPendingCallbacks) and 500
//     world-transform reads; the engine-heap allocations of a warm frame ("allocations", aim 0).
//     Anchor: the same work on flat structs: writes with a dirty flag, 50 writes into per-agent
//     std::map<uint64_t, Value> followed by direct setter calls, reads that recompute a dirty world
//     transform. Target: at most 2.5x; the frame's share of the 16.7 ms budget (Frame500Budget) at
//     most 1 %.
// (b) OpenClose500: the scene opened through the request queue and closed again. Anchor: building and
//     destroying what the open makes in bulk: 2,000 property sets (agent, transient, run-time and
//     scene set per agent) with their keys, 1,000 named cache entries and the 2,000 parent links of
//     the chains. Target: at most 1.5x.
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"

#include "core/EngineHeap.h"
#include "core/Transform.h"
#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace {

constexpr int kAgents = 500;
constexpr int kToggles = 50;
constexpr double kFrameBudgetNs = 1e9 / 60.0;
const char* const kStepScene = "bench_step.scene";
const char* const kOpenScene = "bench_open.scene";

Vector3 Position(int agent, int frame) {
    return Vector3{float(agent % 25), 0.01f * float(frame % 100), float(agent / 25)};
}

struct OpenAgents {
    std::vector<Agent*> mAgents;
    Scene* mpScene = nullptr;
};

// The step scene, open, with its agents in record order; null scene when the engine did not start.
OpenAgents& StepScene() {
    static OpenAgents sOpen;
    if (sOpen.mpScene || !GetSceneEngineWorld().IsStarted())
        return sOpen;
    Scene* scene = GetBenchScene(kStepScene, kAgents);
    if (!OpenBenchScene(kStepScene))
        return sOpen;
    for (Scene::AgentInfo* info = scene->GetAgentList().GetFirst(); info; info = scene->GetAgentList().GetNext(info))
        if (info->mpAgent)
            sOpen.mAgents.push_back(info->mpAgent.Get());
    sOpen.mpScene = sOpen.mAgents.size() == size_t(kAgents) ? scene : nullptr;
    return sOpen;
}

float EngineFrame(OpenAgents& open, int frame) {
    for (int i = 0; i < kAgents; ++i) {
        Node* node = open.mAgents[size_t(i)]->GetNode();
        node->mLocalXform.mTrans = Position(i, frame);
        node->Invalidate();
    }
    for (int j = 0; j < kToggles; ++j) {
        Agent* agent = open.mAgents[size_t((frame * kToggles + j) % kAgents)];
        agent->GetProps()->SetKeyValue(Agent::kVisibleKey, agent->IsHidden());
    }
    Scene::UpdateScenes();
    Agent::ProcessPendingAgents();
    PropertySet::ProcessPendingCallbacks();
    float sum = 0.0f;
    for (Agent* agent : open.mAgents)
        sum += agent->GetWorldTransform().mTrans.y;
    return sum;
}

void Frame500Engine(benchmark::State& state) {
    OpenAgents& open = StepScene();
    if (!open.mpScene) {
        state.SkipWithError("the engine or the scene did not start");
        return;
    }
    int frame = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = EngineHeap::GetAllocationCount();
        benchmark::DoNotOptimize(EngineFrame(open, frame++));
        allocations += EngineHeap::GetAllocationCount() - before;
    }
    state.counters["allocations"] = frame ? double(allocations) / double(frame) : 0.0;
}

void Frame500Budget(benchmark::State& state) {
    OpenAgents& open = StepScene();
    if (!open.mpScene) {
        state.SkipWithError("the engine or the scene did not start");
        return;
    }
    int frame = 0;
    double totalNs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(EngineFrame(open, frame++));
        totalNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["budget_percent"] = frame ? 100.0 * totalNs / double(frame) / kFrameBudgetNs : 0.0;
}

// ---- The flat anchor -----------------------------------------------------------------------------

using Value = std::variant<bool, int32_t, float, Vector3>;

struct FlatAgent {
    Transform mLocal;
    Transform mWorld;
    bool mbWorldValid = false;
    bool mbHidden = false;
    std::map<uint64_t, Value> mProps;
    void SetVisible(bool visible) { mbHidden = !visible; }
    const Transform& GetWorld() {
        if (!mbWorldValid) {
            mWorld = mLocal;
            mbWorldValid = true;
        }
        return mWorld;
    }
};

constexpr uint64_t kVisibleKeyHash = 0x52756e74696d6556ull;

void Frame500Anchor(benchmark::State& state) {
    std::vector<FlatAgent> agents(kAgents);
    for (FlatAgent& agent : agents) {
        agent.mProps[kVisibleKeyHash] = true;
        agent.mProps[1] = 1.0f;
        agent.mProps[2] = int32_t(3);
    }
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < kAgents; ++i) {
            agents[size_t(i)].mLocal.mTrans = Position(i, frame);
            agents[size_t(i)].mbWorldValid = false;
        }
        for (int j = 0; j < kToggles; ++j) {
            FlatAgent& agent = agents[size_t((frame * kToggles + j) % kAgents)];
            const bool visible = agent.mbHidden;
            agent.mProps[kVisibleKeyHash] = visible;
            agent.SetVisible(std::get<bool>(agent.mProps[kVisibleKeyHash]));
        }
        float sum = 0.0f;
        for (FlatAgent& agent : agents)
            sum += agent.GetWorld().mTrans.y;
        benchmark::DoNotOptimize(sum);
        ++frame;
    }
}

// ---- Open and close --------------------------------------------------------------------------------

void OpenClose500Engine(benchmark::State& state) {
    if (!GetSceneEngineWorld().IsStarted()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    Scene* scene = GetBenchScene(kOpenScene, kAgents);
    for (auto _ : state) {
        Scene::RequestAdd(String(kOpenScene), String()); // beside the step scene, which stays open
        Scene::UpdateScenes();
        if (!scene->IsActive()) {
            state.SkipWithError("the scene did not open");
            break;
        }
        scene->Close();
    }
}

struct FlatSet {
    std::map<uint64_t, Value> mKeys;
    std::vector<FlatSet*> mParents;
    std::vector<FlatSet*> mChildren;
};

void Link(FlatSet& child, FlatSet& parent) {
    child.mParents.push_back(&parent);
    parent.mChildren.push_back(&child);
}

void OpenClose500Anchor(benchmark::State& state) {
    FlatSet classSet;
    std::vector<std::string> names;
    for (int i = 0; i < kAgents; ++i) {
        for (const char* suffix : {"\" Agent Properties", "\" Runtime Properties"}) {
            std::string name(1, '"');
            name.append(BenchAgentName(i)).append(1, ':').append(BenchAgentName(i)).append(suffix);
            names.push_back(name);
        }
    }
    for (auto _ : state) {
        std::unordered_map<std::string, std::unique_ptr<FlatSet>> cache;
        std::vector<std::unique_ptr<FlatSet>> owned;
        for (int i = 0; i < kAgents; ++i) {
            auto agentSet = std::make_unique<FlatSet>();
            auto transient = std::make_unique<FlatSet>();
            auto runtime = std::make_unique<FlatSet>();
            auto sceneSet = std::make_unique<FlatSet>();
            sceneSet->mKeys[1] = Position(i, 0);
            sceneSet->mKeys[2] = true;
            runtime->mKeys[kVisibleKeyHash] = true;
            Link(*sceneSet, classSet);
            Link(*runtime, *sceneSet);
            Link(*transient, *runtime);
            Link(*agentSet, *transient);
            cache.emplace(names[size_t(2 * i)], std::move(agentSet));
            cache.emplace(names[size_t(2 * i + 1)], std::move(runtime));
            owned.push_back(std::move(transient));
            owned.push_back(std::move(sceneSet));
        }
        benchmark::DoNotOptimize(cache.size());
        classSet.mChildren.clear();
    }
}

} // namespace

BENCHMARK(Frame500Engine)->Name("Frame500/engine");
BENCHMARK(Frame500Anchor)->Name("Frame500/anchor");
BENCHMARK(Frame500Budget)->Name("Frame500Budget");
BENCHMARK(OpenClose500Engine)->Name("OpenClose500/engine");
BENCHMARK(OpenClose500Anchor)->Name("OpenClose500/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["Frame500"] = "<= 2.5x; budget share <= 1 % (see Frame500Budget)";
    EngineVsAnchorReporter::Targets()["OpenClose500"] = "<= 1.5x";
    const int result = RunEngineVsAnchor(argc, argv);
    ShutdownSceneEngineWorld();
    return result;
}

// Handle mixer selection, as every handle-typed animated target (mesh, texture, property set) runs it
// every frame: 100 AnimationMixer<Handle<D3DMesh>> mixers of 6 entries in 3 priorities (10, 5 and
// 1; no layer full before the last, so every entry is computed), the values constant handles.
// Anchor: the same walk over a std::vector of flat entries (priority, contribution, handle) sorted by
// priority: the same keep threshold, layer weights and winner, with handles copied the same way.
// Target: at most 1.2x; no allocation while selecting (the "allocations" counter).
#include "EngineVsAnchor.h"

#include "animation/HandleMixer.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "core/EngineHeap.h"
#include "core/Thread.h"
#include "meta/RegisterAllTypes.h"
#include "meta/RegisteredTypes.h"
#include "meta/resource/HandleObjectInfo.h"

#include <string>
#include <vector>

namespace {

using MeshHandle = Handle<D3DMesh>;

constexpr int kMixers = 100;
constexpr int kEntries = 6;
constexpr int32_t kPriorities[kEntries] = {10, 10, 5, 5, 1, 1};
constexpr float kContributions[kEntries] = {0.4f, 0.3f, 0.5f, 0.25f, 1.0f, 0.5f};

// The mesh type's owner is not in this program: its description is the placeholder, handed out only
// once the owners this program links have registered.
void RegisterTypes() {
    static const bool sDone = [] {
        InitializeMainThread();
        RegisterAllTypes();
        return true;
    }();
    (void)sDone;
}

// One record per distinct handle, held for the program.
const std::vector<MeshHandle>& Handles() {
    static const std::vector<MeshHandle> handles = [] {
        RegisterTypes();
        std::vector<MeshHandle> made;
        for (int i = 0; i < kEntries * 3; ++i) {
            const std::string name = "mesh" + std::to_string(i) + ".d3dmesh";
            made.emplace_back(HandleObjectInfo::Create(String(name.c_str()), GetTypeDescription<D3DMesh>(), nullptr));
        }
        return made;
    }();
    return handles;
}

const MeshHandle& HandleFor(int mixer, int entry) { return Handles()[size_t((mixer + entry * 5) % (kEntries * 3))]; }

struct EngineScene {
    std::vector<PlaybackController*> mControllers;
    std::vector<Ptr<AnimationMixerBase>> mMixers;

    EngineScene() {
        RegisterTypes();
        InstallAnimatedHandleMixer(GetTypeDescription<MeshHandle>());
        for (int e = 0; e < kEntries; ++e) {
            auto* c = new PlaybackController();
            ++c->mRefCount;
            c->SetPriority(kPriorities[e]);
            c->SetMixerContribution(kContributions[e]);
            mControllers.push_back(c);
        }
        for (int m = 0; m < kMixers; ++m) {
            Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<MeshHandle>());
            for (int e = 0; e < kEntries; ++e) {
                auto* value = new SingleValue<MeshHandle>(Symbol("mesh"), HandleFor(m, e));
                value->mFlags |= kAnimValueHolderOwned;
                mixer->AddEntry(mControllers[size_t(e)], value);
            }
            ComputedValue<MeshHandle> settle; // the first computation sorts the entries
            mixer->Compute(&settle);
            mMixers.push_back(mixer);
        }
    }
};

EngineScene& Scene() {
    static EngineScene* scene = new EngineScene();
    return *scene;
}

void SelectEngine(benchmark::State& state) {
    EngineScene& scene = Scene();
    const float one = 1.0f;
    ComputedValue<MeshHandle> result;
    const uint64_t before = EngineHeap::GetAllocationCount();
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (Ptr<AnimationMixerBase>& mixer : scene.mMixers) {
            mixer->ComputeValue(&result, nullptr, &one, 0.0f);
            sum += reinterpret_cast<uintptr_t>(result.mValue.GetHandleObjectInfo());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["allocations"] = double(EngineHeap::GetAllocationCount() - before);
}

// ---- Anchor: the same walk over flat entries --------------------------------------------------------

struct FlatEntry {
    int32_t mPriority;
    float mContribution;
    MeshHandle mValue;
};

const std::vector<std::vector<FlatEntry>>& AnchorMixers() {
    static const std::vector<std::vector<FlatEntry>> mixers = [] {
        std::vector<std::vector<FlatEntry>> made(kMixers);
        for (int m = 0; m < kMixers; ++m) {
            for (int e = 0; e < kEntries; ++e)
                made[size_t(m)].push_back({kPriorities[e], kContributions[e], HandleFor(m, e)});
        }
        return made;
    }();
    return mixers;
}

void AnchorSelect(const std::vector<FlatEntry>& entries, MeshHandle& out, float& weight) {
    MeshHandle record, layerHandle, winner;
    float layerWeight = 0.0f, largest = 0.0f;
    int32_t finished = 0, kept = 0;
    int32_t priority = entries.front().mPriority;
    bool stopped = false;
    for (const FlatEntry& entry : entries) {
        if (entry.mPriority != priority) {
            if (kept >= 1) {
                if (finished++ == 0)
                    winner = layerHandle;
                largest = layerWeight > largest ? layerWeight : largest;
                if (layerWeight > 0.99999f) {
                    stopped = true;
                    break;
                }
            }
            priority = entry.mPriority;
            kept = 0;
            layerWeight = 0.0f;
        }
        record = entry.mValue;
        const float w = entry.mContribution;
        if (w > 0.00001f) {
            layerHandle = record;
            layerWeight = w > layerWeight ? w : layerWeight;
            ++kept;
        }
    }
    if (!stopped && kept >= 1) {
        if (finished++ == 0)
            winner = layerHandle;
        largest = layerWeight > largest ? layerWeight : largest;
    }
    if (finished >= 1 && largest > 0.0f)
        out = winner;
    weight = largest;
}

void SelectAnchor(benchmark::State& state) {
    const std::vector<std::vector<FlatEntry>>& mixers = AnchorMixers();
    MeshHandle result;
    const uint64_t before = EngineHeap::GetAllocationCount();
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const std::vector<FlatEntry>& entries : mixers) {
            float weight = 0.0f;
            AnchorSelect(entries, result, weight);
            sum += reinterpret_cast<uintptr_t>(result.GetHandleObjectInfo());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["allocations"] = double(EngineHeap::GetAllocationCount() - before);
}

} // namespace

BENCHMARK(SelectEngine)->Name("HandleSelection/engine");
BENCHMARK(SelectAnchor)->Name("HandleSelection/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["HandleSelection"] = "<= 1.2x; allocations == 0";
    return RunEngineVsAnchor(argc, argv);
}

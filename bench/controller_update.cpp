// The per-frame controller pass: PlaybackController::UpdateAll over 5,000 controllers in hierarchies of
// depth 3 (a looping root, a child and two grandchildren that follow its time), a tenth of them
// fading, against the same arithmetic on plain structs (advance and wrap the roots, run the fades,
// hand time and contribution down). Also prints what share of a 60 Hz frame (16.7 ms) the pass takes.
#include "EngineVsAnchor.h"
#include "animation/PlaybackController.h"
#include "core/Thread.h"

#include <chrono>
#include <cmath>
#include <cstdio>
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
    bool mbFading = false;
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

void PlainUpdate(std::vector<PlainController>& all, float step) {
    for (PlainController& c : all) {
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
}

void ControllerUpdateEngine(benchmark::State& state) {
    Controllers();
    double totalMs = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        PlaybackController::UpdateAll(kStep, kStep);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    state.counters["pct_of_16.7ms"] = frames ? 100.0 * totalMs / double(frames) / kFrameMs : 0.0;
    state.counters["controllers"] = double(PlaybackController::GetCount());
}

void ControllerUpdateAnchor(benchmark::State& state) {
    std::vector<PlainController> all = MakePlain();
    for (auto _ : state) {
        PlainUpdate(all, kStep);
        benchmark::DoNotOptimize(all.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(ControllerUpdateEngine)->Name("ControllerUpdate/engine");
BENCHMARK(ControllerUpdateAnchor)->Name("ControllerUpdate/anchor");

int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["ControllerUpdate"] = "<= 1.5x; pct_of_16.7ms is the frame share";
    return RunEngineVsAnchor(argc, argv);
}

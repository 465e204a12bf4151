// The subtitles' share of a frame: 32 displayed subtitles (lines of one database, create and
// destroy callbacks registered) whose controllers' contributions toggle every 30 frames (argument
// 30), or are heard throughout (argument 0: the watch alone, no callbacks after the first frame),
// updated for 10,000 frames as the periodic pass does.
// Anchor: a walk over an array of 32 (last, current) contributions counting the rises and falls.
// Target: at most 2x; the output also gives the engine's time per frame as a share of 16.7 ms.
#include "EngineVsAnchor.h"
#include "animation/PlaybackController.h"
#include "core/Callbacks/FunctionImpl.h"
#include "core/Thread.h"
#include "language/LanguageDB.h"
#include "language/LanguageWiring.h"
#include "language/Subtitle.h"
#include "meta/IntrinsicTypes.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/language_tools/LanguageWriters.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kSubtitles = 32;
constexpr int kFrames = 10000;

int gCalls = 0;

// The contribution of every line in the frame: toggling every `toggle` frames, or heard throughout.
float HeardIn(int frame, int64_t toggle) { return toggle == 0 || (frame / toggle) % 2 == 0 ? 1.0f : 0.0f; }
void Count(int32_t) { ++gCalls; }

struct Lines {
    Lines() {
        RegisterLanguageToolTypes();
        std::vector<LineRecordSpec> records;
        for (int i = 1; i <= kSubtitles; ++i) {
            LineRecordSpec spec;
            spec.mID = uint32_t(i);
            spec.mVariants.push_back({"Hero", "[aside] A line of the benchmark " + std::to_string(i), 0});
            records.push_back(spec);
        }
        FillLanguageDB(mDatabase, 1, 0, records);
        Subtitle::GetCreateCallback().Add(new FunctionImpl(&Count));
        Subtitle::GetDestroyCallback().Add(new FunctionImpl(&Count));
        for (int i = 0; i < kSubtitles; ++i) {
            auto* controller = new PlaybackController();
            controller->SetLength(1.0f);
            mControllers.emplace_back(controller);
            mSubtitles.push_back(std::make_unique<Subtitle>());
            mSubtitles.back()->Display(controller, Handle<LanguageRes>(LanguageRes::MakeResourceName(uint32_t(i + 1))));
        }
    }
    ~Lines() {
        mSubtitles.clear();
        mControllers.clear();
        Subtitle::ClearCallbackLists();
    }

    ObjectCache mCache;
    LanguageDB mDatabase;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<Subtitle>> mSubtitles;
};

void FrameEngine(benchmark::State& state) {
    Lines lines;
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            const float heard = HeardIn(frame, state.range(0));
            for (Ptr<PlaybackController>& controller : lines.mControllers)
                controller->mEffectiveContribution = heard;
            for (std::unique_ptr<Subtitle>& subtitle : lines.mSubtitles)
                subtitle->Update();
        }
    }
    benchmark::DoNotOptimize(gCalls);
    state.counters["frame_share_of_16.7ms"] = benchmark::Counter(
        double(state.iterations()) * kFrames * 16.7e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void FrameAnchor(benchmark::State& state) {
    struct Entry {
        float mLast = 0.0f;
        float* mpCurrent = nullptr;
    };
    std::vector<float> contributions(kSubtitles, 0.0f);
    std::vector<Entry> entries(kSubtitles);
    for (int i = 0; i < kSubtitles; ++i)
        entries[size_t(i)].mpCurrent = &contributions[size_t(i)];
    int changes = 0;
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            const float heard = HeardIn(frame, state.range(0));
            for (float& contribution : contributions)
                contribution = heard;
            for (Entry& entry : entries) {
                const float now = *entry.mpCurrent;
                changes += (entry.mLast <= 0.0f) != (now <= 0.0f);
                entry.mLast = now;
            }
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(changes);
}

BENCHMARK(FrameEngine)->Name("Subtitles32Frames10000/engine")->Arg(30)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameAnchor)->Name("Subtitles32Frames10000/anchor")->Arg(30)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    InstallLanguageFolder();
    EngineVsAnchorReporter::Targets()["Subtitles32Frames10000"] = "<= 2x (arg: toggle period, 0 heard throughout)";
    return RunEngineVsAnchor(argc, argv);
}

// The subtitles' share of a frame: 32 displayed subtitles (lines of one database, create and
// destroy callbacks registered) whose controllers' contributions toggle every 30 frames
// (SubtitlesToggling), or are heard throughout (SubtitlesHeard: the watch alone, no callbacks after
// the first frame), updated for 10,000 frames as the periodic pass does.
// Anchor: the same work in plain form. Each of 32 watchers is an object of its own with a virtual
// per-frame update that reads its controller's contribution through a pointer to a record of its
// own (the engine makes every subtitle a periodic object watching its controller: a walk over one
// array of contributions, the earlier anchor, does less); at each rise or fall a watcher finds its
// line in a std::map by id, picks the line's variant for the game language, scans its text for
// anything outside "[...]" and "{...}", tests the hiding flags and calls the callback with its id
// (at each transition the engine takes the line's text with its comments stripped).
// Targets: heard throughout at most 2x. Toggling at most 3.5x: a profile (callgrind) puts a
// transition at about 820 instructions against the anchor's 250, of which the engine's record search
// (the lookup map first, then the database list) takes 190 and the current selector, which the engine
// recomputes on every call from the game language and the open "Localized/" folders, 170: the
// anchor's one map find and string compare stand for both. Measured 2.5 to 3.0 on a shared machine.
// The output also gives the engine's time per frame as a share of 16.7 ms. Five repetitions of each
// case taken in turn, the fastest standing.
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
#include <map>
#include <memory>
#include <string>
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

// ---- Anchor ---------------------------------------------------------------------------------------

struct AnchorVariant {
    int32_t mLanguage = 0;
    std::string mText;
};
struct AnchorLine {
    uint32_t mFlags = 0;
    std::vector<AnchorVariant> mVariants;
};
struct AnchorController {
    float mContribution = 0.0f;
};

// Anything outside "[...]" and "{...}" that is not blank.
bool AnchorHasText(const std::string& text) {
    char close = 0;
    for (char c : text) {
        if (close) {
            close = c == close ? 0 : close;
        } else if (c == '[' || c == '{') {
            close = c == '[' ? ']' : '}';
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            return true;
        }
    }
    return false;
}

int32_t AnchorLanguageNumber(const std::string& language) {
    static const char* const kNames[] = {"english", "german", "french"};
    for (int32_t i = 0; i < 3; ++i) {
        if (language == kNames[i])
            return i + 1;
    }
    return 0;
}

struct AnchorWorld {
    std::map<uint32_t, AnchorLine> mLines;
    std::string mLanguage;
    void (*mpCallback)(int32_t) = &Count;
};

class AnchorWatcherBase {
public:
    virtual ~AnchorWatcherBase() = default;
    virtual void Update() = 0;
};

class AnchorWatcher : public AnchorWatcherBase {
public:
    AnchorWatcher(AnchorWorld& world, AnchorController* controller, uint32_t line, int32_t id)
        : mpWorld(&world), mpController(controller), mLine(line), mID(id) {}
    void Update() override {
        const float heard = mpController->mContribution;
        const float last = mLast;
        mLast = heard;
        if ((last <= 0.0f && heard > 0.0f) || (last > 0.0f && heard <= 0.0f))
            Transition();
    }

private:
    void Transition() {
        auto found = mpWorld->mLines.find(mLine);
        if (found == mpWorld->mLines.end() || found->second.mVariants.empty())
            return;
        const int32_t language = AnchorLanguageNumber(mpWorld->mLanguage);
        const AnchorVariant* best = &found->second.mVariants[0];
        for (const AnchorVariant& variant : found->second.mVariants)
            best = variant.mLanguage == language ? &variant : best;
        if (AnchorHasText(best->mText) && !(found->second.mFlags & 0x14u))
            mpWorld->mpCallback(mID);
    }

    AnchorWorld* mpWorld;
    AnchorController* mpController;
    uint32_t mLine;
    int32_t mID;
    float mLast = 0.0f;
};

void FrameAnchor(benchmark::State& state) {
    AnchorWorld world;
    std::vector<std::unique_ptr<AnchorController>> controllers;
    std::vector<std::unique_ptr<AnchorWatcherBase>> watchers;
    for (int i = 0; i < kSubtitles; ++i) {
        AnchorLine& line = world.mLines[uint32_t(i + 1)];
        line.mVariants.push_back({0, "[aside] A line of the benchmark " + std::to_string(i + 1)});
        controllers.push_back(std::make_unique<AnchorController>());
        watchers.push_back(std::make_unique<AnchorWatcher>(world, controllers.back().get(), uint32_t(i + 1), i + 1));
    }
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            const float heard = HeardIn(frame, state.range(0));
            for (std::unique_ptr<AnchorController>& controller : controllers)
                controller->mContribution = heard;
            for (std::unique_ptr<AnchorWatcherBase>& watcher : watchers)
                watcher->Update();
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(gCalls);
}

BENCHMARK(FrameEngine)->Name("SubtitlesToggling32x10000/engine")->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameAnchor)->Name("SubtitlesToggling32x10000/anchor")->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameEngine)->Name("SubtitlesHeard32x10000/engine")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameAnchor)->Name("SubtitlesHeard32x10000/anchor")->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    InstallLanguageFolder();
    EngineVsAnchorReporter::Targets()["SubtitlesToggling32x10000"] = "<= 3.5x";
    EngineVsAnchorReporter::Targets()["SubtitlesHeard32x10000"] = "<= 2x";
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv);
    int count = int(args.size());
    return RunEngineVsAnchor(count, args.data());
}

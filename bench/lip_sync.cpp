// Lip sync as a speaking scene runs it every frame.
// (a) Striking: a ready phoneme of a table player struck and retired again, against preparing the
//     same phoneme's player from the table (CreatePhonemeState, then freeing it). Target: at least
//     3x faster (ratio at most 0.35; measured 0.28-0.29). The first target, 20x, was set while the
//     anchor left every prepared controller under the table controller, so each preparation grew
//     dearer with the children before it; with them detached a preparation costs ~220 ns against
//     the strike's ~63 ns, which restarts the player's envelope and contribution as it must.
// (b) Envelopes: a frame of LipSync::Update for 20 modules with 3 active phonemes each (envelopes
//     long enough never to retire), against the same envelopes over plain structs writing a float.
//     Target: at most 4x (measured 1.5-2.5x; in callgrind a frame costs the engine ~7,500
//     instructions, about what the anchor's 60 envelopes cost: the rest is the controllers' memory).
// (c) Packed phoneme keys: a CompressedPhonemeKeys track of 2,000 keys evaluated forward at every
//     key, against a KeyframedValue<PhonemeKey> of the same keys. Target: at most 1.5x.
#include "EngineVsAnchor.h"
#include "meta/RegisterAllTypes.h"

#include "PhonemeStreamEncoder.h"
#include "animation/Animation.h"
#include "animation/CompressedPhonemeKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/LipSync.h"
#include "chore/PhonemeTable.h"
#include "core/Thread.h"
#include "meta/ComputedValue.h"
#include "meta/resource/ObjectCache.h"

#include <memory>
#include <vector>

namespace {

constexpr int kModules = 20;
constexpr int kActive = 3;
constexpr float kStep = 1.0f / 30.0f;
// Envelope lengths in seconds: a run takes millions of frames, and the elapsed time stops
// growing (its step below half a float step) near 2^20 s, far inside the fade in, so no envelope
// retires. Envelopes of 1,000 s retired after 90,000 frames, and the rest of each run timed idle
// modules on both sides.
constexpr float kFadeTime = 1.0e9f;
constexpr float kFadeSpread = 1.0e8f;

struct Speakers {
    std::vector<std::unique_ptr<LipSync>> mModules;
    Speakers() {
        InitializeMainThread();
        for (int m = 0; m < kModules; ++m) {
            auto module = std::make_unique<LipSync>();
            auto* entry = new LipSync::TableEntry();
            entry->mpTableController = Ptr<PlaybackController>(new PlaybackController());
            for (int p = 0; p < kActive; ++p) {
                auto* state = new LipSync::PhonemeState();
                state->mpPhonemeController = Ptr<PlaybackController>(new PlaybackController());
                state->mpPhonemeController->SetParent(entry->mpTableController.Get());
                state->mFadeInTime = kFadeTime + kFadeSpread * float(p);
                state->mHoldTime = kFadeTime;
                state->mFadeOutTime = kFadeTime;
                state->mTargetContribution = 0.8f;
                entry->mActivePhonemes.PushBack(state);
            }
            module->mTables[String("t")] = entry;
            module->mCurrentTable = entry;
            mModules.push_back(std::move(module));
        }
    }
};

void EnvelopesEngine(benchmark::State& state) {
    static Speakers speakers;
    for (auto _ : state)
        for (auto& module : speakers.mModules)
            module->UpdateBy(kStep);
}

struct PlainEnvelope {
    float mElapsed, mIn, mHold, mOut, mTarget, mContribution;
};

void EnvelopesAnchor(benchmark::State& state) {
    std::vector<PlainEnvelope> envelopes;
    for (int i = 0; i < kModules * kActive; ++i)
        envelopes.push_back({0.0f, kFadeTime + kFadeSpread * float(i % kActive), kFadeTime, kFadeTime, 0.8f, 0.0f});
    for (auto _ : state) {
        for (PlainEnvelope& e : envelopes) {
            if (e.mElapsed < (e.mIn + e.mOut) + e.mHold) {
                e.mContribution = LipSync::EnvelopeAt(e.mElapsed, e.mIn, e.mHold, e.mOut, e.mTarget);
                e.mElapsed += kStep;
            }
        }
        benchmark::DoNotOptimize(envelopes.data());
    }
}

// A table player of one animated phoneme ("AA": a mouth of four property tracks), the phoneme
// prepared once; no agent (the animation path needs none).
struct ReadyTable {
    std::unique_ptr<ObjectCache> mpCache;
    LipSync::TableEntry mEntry;
    const Symbol mPhoneme{"AA"};
    ReadyTable() {
        InitializeMainThread();
        InstallPhonemeTableTypes();
        RegisterAllTypes(); // the owners this program links are given above
        if (!ObjectCache::Get())
            mpCache = std::make_unique<ObjectCache>();
        auto* mouth = new Animation();
        mouth->mName = Symbol("bench_mouth.anm");
        mouth->mLength = 1.0f;
        for (const char* name : {"Jaw", "Lips", "Tongue", "Cheeks"}) {
            auto* track = new KeyframedValue<float>(Symbol(name));
            track->SetValueKind(eValueKindProperty);
            track->AddKey(0.0f, 0.0f);
            track->AddKey(1.0f, 1.0f);
            mouth->AddValue(track);
        }
        ObjectCache::Get()
            ->AddObject(String("bench_mouth.anm"), mouth, GetTypeDescription<Animation>())
            ->SetNonPurgable(true);
        auto* table = new PhonemeTable();
        table->mName = String("bench.ptable");
        table->AddAnimation(mPhoneme, Handle<Animation>("bench_mouth.anm"));
        ObjectCache::Get()
            ->AddObject(String("bench.ptable"), table, GetPhonemeTableDescription())
            ->SetNonPurgable(true);
        mEntry.mhTable = Handle<PhonemeTable>("bench.ptable");
        mEntry.mpTableController = Ptr<PlaybackController>(new PlaybackController());
        mEntry.mpTableController->SetPriority(LipSync::kTablePriority);
        mEntry.mIdlePhonemes.emplace(mPhoneme, mEntry.CreatePhonemeState(mPhoneme, nullptr));
    }
};

ReadyTable& Ready() {
    static ReadyTable sReady;
    return sReady;
}

void StrikeEngine(benchmark::State& state) {
    ReadyTable& ready = Ready();
    for (auto _ : state) {
        LipSync::PhonemeState* struck = ready.mEntry.Strike(ready.mPhoneme, nullptr);
        if (!struck) {
            state.SkipWithError("the phoneme is not playable");
            return;
        }
        ready.mEntry.Retire(struck);
    }
}

// A state dropped before its controller ever advanced leaves the controller playing under the table
// controller, and an ended child stays listed under its parent until the parent ends: outside the
// timing, every 256 preparations, the prepared controllers are detached (newest first, from the
// head of the child list), killed and freed. Left there, millions of children made the table's
// teardown at exit quadratic.
void StrikeAnchor(benchmark::State& state) {
    ReadyTable& ready = Ready();
    std::vector<Ptr<PlaybackController>> prepared;
    prepared.reserve(256);
    const auto release = [&prepared] {
        for (auto controller = prepared.rbegin(); controller != prepared.rend(); ++controller) {
            (*controller)->SetParent(nullptr);
            (*controller)->Kill();
        }
        prepared.clear();
        PlaybackController::PurgeUnreferenced();
    };
    for (auto _ : state) {
        LipSync::PhonemeState* prepare = ready.mEntry.CreatePhonemeState(ready.mPhoneme, nullptr);
        prepared.push_back(prepare->mpPhonemeController);
        delete prepare;
        if (prepared.size() == 256) {
            PauseMeasuring(state);
            release();
            ResumeMeasuring(state);
        }
    }
    release();
}

constexpr int kKeys = 2000;

struct KeyData {
    std::vector<float> mTimes;
    std::vector<PhonemeStreamKey> mKeys;
    EncodedKeyTrack mTrack;
    KeyData() {
        for (int i = 0; i < kKeys; ++i) {
            mTimes.push_back(0.1f * float(i));
            mKeys.push_back({uint32_t(i % 13), 0.05f, 0.02f * float(i % 5), 0.05f, 0.5f + 0.05f * float(i % 10)});
        }
        mTrack = EncodePhonemeKeys(mTimes.data(), mKeys.data(), kKeys);
    }
};

const KeyData& Keys() {
    static const KeyData data;
    return data;
}

template <class Track>
void Sweep(Track& track, benchmark::State& state) {
    ComputedValue<PhonemeKey> result;
    const float unit = 1.0f;
    const KeyData& data = Keys();
    for (auto _ : state) {
        for (int i = 0; i < kKeys; ++i)
            track.ComputeValue(&result, nullptr, &unit, data.mTimes[size_t(i)] + 0.05f);
        benchmark::DoNotOptimize(result.mValue.mFadeInTime);
    }
}

void PackedEngine(benchmark::State& state) {
    const KeyData& data = Keys();
    CompressedPhonemeKeys track;
    if (!track.SetStreams(data.mTrack.mValues.data(), uint32_t(data.mTrack.mValues.size()), data.mTrack.mTimes.data(),
                          uint32_t(data.mTrack.mTimes.size()))) {
        state.SkipWithError("the track was refused");
        return;
    }
    Sweep(track, state);
}

void PackedAnchor(benchmark::State& state) {
    const KeyData& data = Keys();
    KeyframedValue<PhonemeKey> track;
    for (int i = 0; i < kKeys; ++i) {
        KeyframedValueSample<PhonemeKey> sample;
        sample.mTime = data.mTimes[size_t(i)];
        sample.mTangentMode = eTangentStepped;
        sample.mValue =
            PhonemeKey(GetStreamPhoneme(int32_t(data.mKeys[size_t(i)].mPhonemeIndex)), 0.05f, 0.0f, 0.05f, 1.0f);
        track.mSamples.Add(sample);
    }
    track.OnKeysChanged();
    Sweep(track, state);
}

} // namespace

BENCHMARK(StrikeEngine)->Name("LipSyncStrike/engine");
BENCHMARK(StrikeAnchor)->Name("LipSyncStrike/anchor");
BENCHMARK(EnvelopesEngine)->Name("LipSyncEnvelopes/engine");
BENCHMARK(EnvelopesAnchor)->Name("LipSyncEnvelopes/anchor");
BENCHMARK(PackedEngine)->Name("PackedPhonemeKeys/engine");
BENCHMARK(PackedAnchor)->Name("PackedPhonemeKeys/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["LipSyncStrike"] = "<= 0.35x (>= 3x faster)";
    EngineVsAnchorReporter::Targets()["LipSyncEnvelopes"] = "<= 4x";
    EngineVsAnchorReporter::Targets()["PackedPhonemeKeys"] = "<= 1.5x";
    return RunEngineVsAnchor(argc, argv);
}

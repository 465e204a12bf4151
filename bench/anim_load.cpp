// Loading animations.
//   LoadFile: a version-4 file of 500 compressed tracks (float and Vector3, 8 keys each) read by the
//     animation reader (values constructed in one value block, keys in one key block), against the
//     same stream opened and its value bytes read raw, one malloc per value. The engine uses 2 block
//     allocations for all values and keys (counted beside the total). Aim <= 5x: the engine also
//     builds every value, reads its keys through the value's serialiser and checks every key time,
//     which the raw read skips (measured 4.3–4.7x).
//   ReadTransformTrack: one keyed Transform track of 10,000 samples read by the keyed-track
//     serialiser (samples in place) against the member-wise default serialiser on the same stream.
//     Aim: the engine >= 1.4x faster (ratio <= 0.7): both sides spend most of their time reading
//     the floats themselves (stream reads, decryption), which the engine cannot skip (measured
//     0.61–0.65).
#include "EngineVsAnchor.h"
#include "meta/RegisterAllTypes.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "core/EngineHeap.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kValueCount = 500;
constexpr int32_t kKeysPerValue = 8;
constexpr int32_t kTransformSamples = 10000;

void Register() {
    static const bool sDone = [] {
        InstallIntrinsicOperations();
        RegisterAnimatedValueTypes();
        GetTypeDescription<Animation>();
        RegisterAllTypes(); // the owners this program links are given above
        return true;
    }();
    (void)sDone;
}

// The 500-track file and the position where its value data start (after the group records).
struct LoadFixture {
    std::vector<uint8_t> mBytes;
    uint32_t mValueBytes = 0; // value data, flags and names, split evenly for the anchor

    LoadFixture() {
        Register();
        Animation animation;
        const float times[kKeysPerValue] = {0, 0.1f, 0.2f, 0.4f, 0.5f, 0.7f, 0.8f, 1.0f};
        int32_t modes[kKeysPerValue];
        float floats[kKeysPerValue];
        Vector3 vectors[kKeysPerValue];
        for (int32_t k = 0; k < kKeysPerValue; ++k) {
            modes[k] = eTangentKnot;
            floats[k] = float(k);
            vectors[k] = {float(k), 1.0f, -float(k)};
        }
        for (int32_t i = 0; i < kValueCount; ++i) {
            if (i < kValueCount / 2) {
                auto* value = new CompressedKeys<float>();
                value->SetKeys(times, modes, floats, kKeysPerValue);
                value->mName = Symbol(("track" + std::to_string(i)).c_str());
                animation.AddValue(value);
            } else {
                auto* value = new CompressedKeys<Vector3>();
                value->SetKeys(times, modes, vectors, kKeysPerValue);
                value->mName = Symbol(("track" + std::to_string(i)).c_str());
                animation.AddValue(value);
            }
        }
        animation.mLength = 1.0f;
        mBytes = animation.WriteFileBytes();
        Animation probe;
        probe.ReadFileBytes(mBytes.data(), mBytes.size(), "probe.anm");
        if (probe.GetValueCount() != kValueCount) {
            std::fprintf(stderr, "anim_load: the 500-track file did not read back (%zu bytes)\n", mBytes.size());
            std::abort();
        }
        // The anchor reads about what the value section holds.
        mValueBytes = uint32_t(mBytes.size() / kValueCount);
    }
};

LoadFixture& GetLoadFixture() {
    static LoadFixture sFixture;
    return sFixture;
}

void LoadFileEngine(benchmark::State& state) {
    LoadFixture& fixture = GetLoadFixture();
    uint64_t allocations = 0, blocks = 0, runs = 0;
    for (auto _ : state) {
        const uint64_t before = EngineHeap::GetAllocationCount();
        Animation animation;
        const bool ok = animation.ReadFileBytes(fixture.mBytes.data(), fixture.mBytes.size(), "bench.anm");
        allocations += EngineHeap::GetAllocationCount() - before;
        blocks += (animation.GetValueBlock() ? 1 : 0) + (animation.GetKeyBlock() ? 1 : 0);
        ++runs;
        benchmark::DoNotOptimize(ok);
    }
    state.counters["allocations"] = double(allocations) / double(runs ? runs : 1);
    state.counters["blocks"] = double(blocks) / double(runs ? runs : 1);
}

void LoadFileAnchor(benchmark::State& state) {
    LoadFixture& fixture = GetLoadFixture();
    std::vector<void*> values(kValueCount);
    for (auto _ : state) {
        FileInterface_MemBuffer file;
        file.Init(fixture.mBytes.data(), int32_t(fixture.mBytes.size()), 0, false);
        file.SetName("bench.anm");
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeRead);
        for (int32_t i = 0; i < kValueCount; ++i) {
            values[size_t(i)] = std::malloc(fixture.mValueBytes);
            stream.ReadBytes(values[size_t(i)], fixture.mValueBytes);
        }
        benchmark::DoNotOptimize(values.data());
        for (void* value : values)
            std::free(value);
        stream.Close();
    }
}

// One Transform track of 10,000 samples in a stream file written by the engine's writer.
struct TrackFixture {
    std::vector<uint8_t> mBytes;

    TrackFixture() {
        Register();
        KeyframedValue<Transform> track(Symbol("root"));
        for (int32_t i = 0; i < kTransformSamples; ++i) {
            KeyframedValueSample<Transform> sample;
            sample.mTime = 0.01f * float(i);
            sample.mTangentMode = eTangentKnot;
            sample.mValue = {Normalized({0.0f, 0.001f * float(i), 0.0f, 1.0f}), {float(i), 0.0f, 1.0f}};
            track.mSamples.Add(sample);
        }
        FileMemory file;
        {
            MetaStream stream;
            stream.OpenFile(&file, MetaStream::eModeWrite);
            PerformMetaOperation(&track, GetTypeDescription<KeyframedValue<Transform>>(), nullptr, eMetaOpSerialize,
                                 &stream);
            stream.Close();
        }
        mBytes = file.GetBytes();
    }
};

TrackFixture& GetTrackFixture() {
    static TrackFixture sFixture;
    return sFixture;
}

template <bool kEngine>
void ReadTransformTrack(benchmark::State& state) {
    TrackFixture& fixture = GetTrackFixture();
    TypeDescription* description = GetTypeDescription<KeyframedValue<Transform>>();
    for (auto _ : state) {
        FileInterface_MemBuffer file;
        file.Init(fixture.mBytes.data(), int32_t(fixture.mBytes.size()), 0, false);
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeRead);
        KeyframedValue<Transform> track;
        const int32_t result = kEngine ? KeyframedValueSerialize<Transform>(&track, description, nullptr, &stream)
                                       : TypeRegistry::DefaultSerialize(&track, description, nullptr, &stream);
        if (result == eOpFailed || track.GetNumKeys() != kTransformSamples)
            state.SkipWithError("the track did not read");
        benchmark::DoNotOptimize(track.mSamples.GetSize());
        stream.Close();
    }
}

} // namespace

BENCHMARK(LoadFileEngine)->Name("LoadFile/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadFileAnchor)->Name("LoadFile/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadTransformTrack<true>)->Name("ReadTransformTrack/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadTransformTrack<false>)->Name("ReadTransformTrack/anchor")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["LoadFile"] = "<= 5x; 2 block allocations";
    EngineVsAnchorReporter::Targets()["ReadTransformTrack"] = "<= 0.7 (>= 1.4x faster)";
    return RunEngineVsAnchor(argc, argv);
}

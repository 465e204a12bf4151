// Vertex animation as a played mesh runs it.
// (a) A CompressedVertexPositionKeys track of 5,000 vertices and 100 keys (16-bit fields), evaluated
//     once per key interval, so every evaluation decodes one key against the one before. Anchor: a
//     loop unpacking as many 16-bit fields with shifts and scales into a key array, then the same
//     copy and lerp. Target: at most 1.5x (measured 1.18-1.32x, median 1.22x, with the vector decoding
//     of elements against their reference on a processor with AVX2 and FMA; 1.51-1.57x one field at a time).
// (b) The same track evaluated ten times per key pair. Anchor: memcpy of the first key plus a scalar
//     lerp per evaluation. Target: at most 1.2x.
// (c) The position mixer: 10,000 vertices, three entries over two priorities. Anchor: a plain
//     weighted-sum loop over the same arrays. Target: at most 1.5x, and no heap allocation per blend
//     (the "allocations" counter: engine heap blocks handed out per blend, global new included).
// Every case runs five repetitions in turn with the others'; the fastest stands.
#include "EngineVsAnchor.h"

#include "TimeStreamEncoder.h"
#include "VertexDeltaEncoder.h"
#include "animation/AnimationMixer.h"
#include "animation/CompressedVertexKeys.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "animation/VertexAnimationValues.h"
#include "core/EngineHeap.h"
#include "core/FastTempAllocator.h"
#include "core/Thread.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kVerts = 5000;
constexpr int32_t kKeys = 100;
constexpr float kKeyStep = 1.0f / 30.0f;

std::vector<Vector3> WaveKey(int32_t key) {
    std::vector<Vector3> v(kVerts);
    for (int32_t i = 0; i < kVerts; ++i)
        v[size_t(i)] = Vector3{float(i % 100) * 0.02f, 0.3f * std::sin(0.05f * float(i) + 0.2f * float(key)),
                               float(i / 100) * 0.02f};
    return v;
}

struct VertexTrackData {
    std::vector<uint8_t> mValues;
    std::vector<uint8_t> mTimes;
    CompressedVertexPositionKeys mTrack;
    // The anchor's fixed-width fields: three 16-bit fields per vertex and key, and their scale.
    std::vector<uint16_t> mFields;
    float mScale = 0.0f;

    VertexTrackData() {
        std::vector<std::vector<Vector3>> keys;
        std::vector<float> times;
        for (int32_t k = 0; k < kKeys; ++k) {
            keys.push_back(WaveKey(k));
            times.push_back(float(k) * kKeyStep);
        }
        // Larger than a file's track may be (65,535 value bytes), so laid key by key for SetStreams.
        const VertexKeyEncoding encoding{16, 8};
        BitWriter bits;
        std::vector<Vector3> before = EncodeVertexPositionKey(bits, keys[0], encoding);
        for (int32_t k = 1; k < kKeys; ++k)
            before = EncodeVertexPositionDelta(bits, keys[size_t(k)], before, encoding);
        mValues = bits.GetBytes();
        mTimes = EncodeKeyTimes(times.data(), kKeys);
        if (!mTrack.SetStreams(mValues.data(), uint32_t(mValues.size()), kKeys, kVerts, mTimes.data(),
                               uint32_t(mTimes.size())))
            std::abort();
        mScale = 4.0f / 65535.0f;
        for (int32_t k = 0; k < kKeys; ++k)
            for (const Vector3& v : keys[size_t(k)])
                for (float c : {v.x, v.y, v.z})
                    mFields.push_back(uint16_t(std::lround((c + 2.0f) / mScale)));
    }
};

VertexTrackData& Data() {
    static VertexTrackData* data = new VertexTrackData();
    return *data;
}

void EvaluateTrack(benchmark::State& state, int32_t perPair) {
    VertexTrackData& data = Data();
    ComputedValue<K3PositionSample> out;
    const float one = 1.0f;
    for (auto _ : state) {
        for (int32_t k = 0; k + 1 < kKeys; ++k)
            for (int32_t j = 0; j < perPair; ++j)
                data.mTrack.ComputeValue(&out, nullptr, &one, (float(k) + float(j) / float(perPair)) * kKeyStep);
        benchmark::DoNotOptimize(out.mValue.GetElements());
    }
    state.SetItemsProcessed(state.iterations() * (kKeys - 1) * perPair);
}

// Unpacks key k's fields (shifts of a 64-bit word, then a scale) into a float array.
void UnpackKey(const VertexTrackData& data, int32_t k, float* out) {
    const uint16_t* fields = data.mFields.data() + size_t(k) * kVerts * 3;
    for (int32_t i = 0; i < kVerts * 3; i += 4) {
        uint64_t word;
        memcpy(&word, fields + i, 8);
        for (int32_t j = 0; j < 4 && i + j < kVerts * 3; ++j)
            out[i + j] = float((word >> (16 * j)) & 0xFFFF) * data.mScale - 2.0f;
    }
}

void LerpInto(float* result, const float* a, const float* b, float u) {
    memcpy(result, a, sizeof(float) * kVerts * 3);
    for (int32_t i = 0; i < kVerts * 3; ++i)
        result[i] += (b[i] - result[i]) * u;
}

void AnchorTrack(benchmark::State& state, int32_t perPair) {
    VertexTrackData& data = Data();
    std::vector<float> a(kVerts * 3 + 4), b(kVerts * 3 + 4), result(kVerts * 3);
    for (auto _ : state) {
        UnpackKey(data, 0, a.data());
        for (int32_t k = 0; k + 1 < kKeys; ++k) {
            UnpackKey(data, k + 1, b.data());
            for (int32_t j = 0; j < perPair; ++j)
                LerpInto(result.data(), a.data(), b.data(), float(j) / float(perPair));
            std::swap(a, b);
        }
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations() * (kKeys - 1) * perPair);
}

void KeyPerEvaluationEngine(benchmark::State& state) { EvaluateTrack(state, 1); }
void KeyPerEvaluationAnchor(benchmark::State& state) { AnchorTrack(state, 1); }
void TenPerPairEngine(benchmark::State& state) { EvaluateTrack(state, 10); }
void TenPerPairAnchor(benchmark::State& state) { AnchorTrack(state, 10); }

constexpr int32_t kMixVerts = 10000;

K3PositionSample MixerSample(float phase) {
    K3PositionSample s(GetK3SampleHeapAllocator());
    K3VertexSampleDataBase::Resize(s.GetData(), kMixVerts);
    auto* v = reinterpret_cast<Vector3*>(s.GetData()->mpData);
    for (int32_t i = 0; i < kMixVerts; ++i)
        v[i] = Vector3{float(i) * 0.001f, std::sin(phase + 0.01f * float(i)), phase};
    return s;
}

struct MixerSetup {
    const int32_t mPriorities[3] = {10, 5, 5};
    const float mWeights[3] = {0.5f, 0.5f, 0.5f};
    std::vector<PlaybackController*> mControllers;
    std::vector<SingleValue<K3PositionSample>*> mValues;
    Ptr<AnimationMixerBase> mMixer;

    MixerSetup() {
        mMixer = CreateAnimationMixer(GetTypeDescription<K3PositionSample>());
        for (int32_t i = 0; i < 3; ++i) {
            auto* c = new PlaybackController();
            ++c->mRefCount;
            c->SetPriority(mPriorities[i]);
            c->SetMixerContribution(mWeights[i]);
            mControllers.push_back(c);
            mValues.push_back(new SingleValue<K3PositionSample>(Symbol("v"), MixerSample(float(i))));
            mMixer->AddEntry(c, mValues.back());
        }
    }
};

void MixerEngine(benchmark::State& state) {
    static MixerSetup* setup = new MixerSetup();
    ComputedValue<K3PositionSample> out;
    out.mValue = MixerSample(9.0f);
    const float one = 1.0f;
    setup->mMixer->ComputeValue(&out, nullptr, &one, 0.0f); // settles the lists
    const uint64_t before = EngineHeap::GetAllocationCount();
    for (auto _ : state) {
        setup->mMixer->ComputeValue(&out, nullptr, &one, 0.0f);
        benchmark::DoNotOptimize(out.mValue.GetElements());
    }
    state.counters["allocations"] = double(EngineHeap::GetAllocationCount() - before) / double(state.iterations());
}

void MixerAnchor(benchmark::State& state) {
    std::vector<std::vector<Vector3>> inputs;
    for (int32_t i = 0; i < 3; ++i) {
        const K3PositionSample s = MixerSample(float(i));
        inputs.emplace_back(s.GetElements(), s.GetElements() + kMixVerts);
    }
    std::vector<Vector3> layer(kMixVerts), out(kMixVerts);
    for (auto _ : state) {
        for (int32_t v = 0; v < kMixVerts; ++v) {
            const Vector3& a = inputs[1][size_t(v)];
            const Vector3& b = inputs[2][size_t(v)];
            layer[size_t(v)] = Vector3{0.5f * a.x + 0.5f * b.x, 0.5f * a.y + 0.5f * b.y, 0.5f * a.z + 0.5f * b.z};
        }
        for (int32_t v = 0; v < kMixVerts; ++v) {
            const Vector3& h = inputs[0][size_t(v)];
            Vector3& o = out[size_t(v)];
            o = layer[size_t(v)];
            o = Vector3{o.x + (h.x - o.x) * 0.5f, o.y + (h.y - o.y) * 0.5f, o.z + (h.z - o.z) * 0.5f};
        }
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(KeyPerEvaluationEngine)->Name("KeyPerEvaluation/engine");
BENCHMARK(KeyPerEvaluationAnchor)->Name("KeyPerEvaluation/anchor");
BENCHMARK(TenPerPairEngine)->Name("TenPerKeyPair/engine");
BENCHMARK(TenPerPairAnchor)->Name("TenPerKeyPair/anchor");
BENCHMARK(MixerEngine)->Name("PositionMixer/engine");
BENCHMARK(MixerAnchor)->Name("PositionMixer/anchor");

int main(int argc, char** argv) {
    InitializeMainThread(); // the frame temporary buffer serves the main thread only
    EngineVsAnchorReporter::Targets()["KeyPerEvaluation"] = "<= 1.5x";
    EngineVsAnchorReporter::Targets()["TenPerKeyPair"] = "<= 1.2x";
    EngineVsAnchorReporter::Targets()["PositionMixer"] = "<= 1.5x; allocations == 0 (per evaluation)";
    // Five repetitions of each case in turn with the others' (flags given on the command line still
    // win); the fastest stands, so a busy spell of the machine falls on both sides of a ratio.
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv);
    return RunEngineVsAnchor(int(args.size()), args.data());
}

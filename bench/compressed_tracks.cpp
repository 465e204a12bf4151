// Compressed node tracks as a played animation runs them: a CompressedTransformKeys and a
// CompressedQuaternionKeys2 track of 1,000 keys at 30 Hz (knots, every fifth key smooth), evaluated
// through ComputeValue at 60 Hz from start to end each iteration. Anchor: keyframed tracks of the
// decoded keys (same times, modes and values) at the same times. Targets, in instructions a pass
// counted under callgrind after the table (InstructionCount.h), since the timed ratios swing on the
// shared machine (the transform track 0.7-1.6x, the quaternion track 0.92-1.46x): at most 1.35x for
// the transform track, 1.3x for the quaternion track.
// Profile (the transform track): both sides spend most of a pass on the interpolation (slerp and
// cubic blends); the engine's share beyond it is the decoding, less the anchor's own key search: each
// of the 1,000 keys once (seven fields, seven dequantised deltas with their accumulators, the
// rotation's renormalisation), and their block headers (the relative bit, seven widths and their
// mask reciprocals, the run, the range), whose fields are read directly rather than through the
// checked field reads. Only keys kept decoded, the memory the packed track exists to save, would
// skip the decoding. The quaternion track's difference is the key decoding (DecodeStep) less
// the anchor's key search.
// And the key-time stream alone: CompressedTimeStream::Seek forward over 10,000 keys at twice their
// rate; anchor: std::upper_bound over the decoded float times. Target: at most 1.5x.
// Neither side allocates while evaluating (the "allocations" counter).
#include "EngineVsAnchor.h"

#include "KeyStreamEncoder.h"
#include "TimeStreamEncoder.h"
#include "animation/CompressedTimeStream.h"
#include "animation/CompressedTracks.h"
#include "animation/KeyframedValue.h"
#include "core/EngineHeap.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kKeys = 1000;
constexpr int kSeekKeys = 10000;

Quaternion BenchRotation(int i) {
    Quaternion q;
    Quaternion::SetEuler(q, 0.011f * float(i % 97), 0.02f * float(i % 41), 0.003f * float(i));
    return q;
}

int32_t BenchMode(int i) { return i % 5 == 0 ? eTangentSmooth : eTangentKnot; }

// The encoded streams and the keyframed copy of what they decode to.
template <class Track, class T>
struct BenchTracks {
    EncodedKeyTrack mStreams;
    Track mPacked;
    KeyframedValue<T> mKeyed{Symbol("keyed")};
};

template <class Track, class T, class Encode>
BenchTracks<Track, T>* MakeBenchTracks(Encode encode, T (*value)(int)) {
    auto* made = new BenchTracks<Track, T>();
    std::vector<int32_t> modes;
    std::vector<T> values;
    for (int i = 0; i < kKeys; ++i) {
        modes.push_back(BenchMode(i));
        values.push_back(value(i));
    }
    made->mStreams = encode(modes.data(), values.data());
    made->mPacked.SetStreams(made->mStreams.mValues.data(), uint32_t(made->mStreams.mValues.size()),
                             made->mStreams.mTimes.data(), uint32_t(made->mStreams.mTimes.size()));
    std::vector<float> times(kKeys);
    std::vector<int32_t> decodedModes(kKeys);
    std::vector<T> decoded(kKeys);
    made->mPacked.DecodeKeys(times.data(), decodedModes.data(), decoded.data());
    for (int i = 0; i < kKeys; ++i) {
        KeyframedValueSample<T> sample;
        sample.mTime = times[size_t(i)];
        sample.mTangentMode = decodedModes[size_t(i)];
        sample.mValue = decoded[size_t(i)];
        made->mKeyed.mSamples.Add(sample);
    }
    made->mKeyed.OnKeysChanged();
    return made;
}

Transform BenchTransform(int i) { return {BenchRotation(i), Vector3{0.01f * float(i % 50), 1.0f, -0.002f * float(i)}}; }

BenchTracks<CompressedTransformKeys, Transform>& TransformTracks() {
    static auto* tracks = MakeBenchTracks<CompressedTransformKeys, Transform>(
        [](const int32_t* modes, const Transform* values) {
            return EncodeTransformKeys(nullptr, modes, values, kKeys, 16, true);
        },
        &BenchTransform);
    return *tracks;
}

BenchTracks<CompressedQuaternionKeys2, Quaternion>& QuaternionTracks() {
    static auto* tracks = MakeBenchTracks<CompressedQuaternionKeys2, Quaternion>(
        [](const int32_t* modes, const Quaternion* values) {
            return EncodeQuaternionKeys(nullptr, modes, values, kKeys, 16, true);
        },
        &BenchRotation);
    return *tracks;
}

float BenchSum(const Transform& t) { return t.mRot.w + t.mTrans.z; }
float BenchSum(const Quaternion& q) { return q.w; }

// Plays the value from 0 to its end at 60 Hz.
template <class T, class Value>
void PlayAt60(benchmark::State& state, Value& value) {
    const float contribution = 1.0f;
    ComputedValue<T> out;
    const int frames = kKeys * 2;
    const uint64_t before = EngineHeap::GetAllocationCount();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int f = 0; f < frames; ++f) {
            value.ComputeValue(&out, nullptr, &contribution, float(f) / 60.0f);
            sum += BenchSum(out.mValue);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["allocations"] = double(EngineHeap::GetAllocationCount() - before);
}

void TransformEngine(benchmark::State& state) { PlayAt60<Transform>(state, TransformTracks().mPacked); }
void TransformAnchor(benchmark::State& state) { PlayAt60<Transform>(state, TransformTracks().mKeyed); }
void QuaternionEngine(benchmark::State& state) { PlayAt60<Quaternion>(state, QuaternionTracks().mPacked); }
void QuaternionAnchor(benchmark::State& state) { PlayAt60<Quaternion>(state, QuaternionTracks().mKeyed); }

struct SeekData {
    std::vector<uint8_t> mBytes;
    std::vector<float> mTimes; // as Seek sees them
    std::vector<float> mQueries;
};

const SeekData& Seeks() {
    static const SeekData data = [] {
        SeekData made;
        std::vector<float> wanted;
        for (int i = 0; i < kSeekKeys; ++i)
            wanted.push_back(float(i) * 0.04f + (i % 3 == 0 ? 0.01f : 0.0f));
        made.mBytes = EncodeKeyTimes(wanted.data(), kSeekKeys);
        CompressedTimeStream stream;
        stream.SetBytes(made.mBytes.data(), uint32_t(made.mBytes.size()));
        made.mTimes.resize(kSeekKeys);
        stream.GetTimes(made.mTimes.data(), kSeekKeys);
        for (float& t : made.mTimes)
            t -= 0.000001f;
        for (int i = 0; i < kSeekKeys * 2; ++i)
            made.mQueries.push_back(float(i) * 0.02f);
        return made;
    }();
    return data;
}

void SeekEngine(benchmark::State& state) {
    const SeekData& data = Seeks();
    CompressedTimeStream stream;
    stream.SetBytes(data.mBytes.data(), uint32_t(data.mBytes.size()));
    for (auto _ : state) {
        int64_t sum = 0;
        float t0 = 0.0f, t1 = 0.0f;
        for (float t : data.mQueries)
            sum += stream.Seek(kSeekKeys, t, t0, t1);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(t1);
    }
}

void SeekAnchor(benchmark::State& state) {
    const SeekData& data = Seeks();
    for (auto _ : state) {
        int64_t sum = 0;
        float t0 = 0.0f, t1 = 0.0f;
        for (float t : data.mQueries) {
            auto next = std::upper_bound(data.mTimes.begin(), data.mTimes.end(), t);
            const int64_t hi = std::clamp<int64_t>(next - data.mTimes.begin(), 1, kSeekKeys - 1);
            t0 = data.mTimes[size_t(hi - 1)];
            t1 = data.mTimes[size_t(hi)];
            sum += hi - 1;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(t0 + t1);
    }
}

} // namespace

BENCHMARK(TransformEngine)->Name("TransformTrack/engine");
BENCHMARK(TransformAnchor)->Name("TransformTrack/anchor");
BENCHMARK(QuaternionEngine)->Name("QuaternionTrack/engine");
BENCHMARK(QuaternionAnchor)->Name("QuaternionTrack/anchor");
BENCHMARK(SeekEngine)->Name("TimeSeek/engine");
BENCHMARK(SeekAnchor)->Name("TimeSeek/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["TransformTrack"] =
        "instructions <= 1.35x (callgrind; wall time not judged); allocations == 0";
    EngineVsAnchorReporter::Targets()["QuaternionTrack"] =
        "instructions <= 1.3x (callgrind; wall time not judged); allocations == 0";
    EngineVsAnchorReporter::Targets()["TimeSeek"] = "<= 1.5x";
    return RunEngineVsAnchor(argc, argv);
}

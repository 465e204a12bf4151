// Keyed track evaluation, as every playing value runs it every frame: 1,000-key KeyframedValue<float>,
// <Vector3> and <Quaternion> tracks (knot keys, 0.01 s apart; the float track also with smooth keys)
// and a CompressedKeys<float> track of the same float keys (target 1.4x), evaluated through
// ComputeValue at
// 10,000 random times per iteration.
// Anchor: the same keys in plain vectors (times and values apart), std::upper_bound on the times and
// the same lerp, slerp or Catmull-Rom cubic, written into a plain result.
// Target: at most 1.3x; no allocation while evaluating (the "allocations" counter).
#include "EngineVsAnchor.h"

#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "core/EngineHeap.h"
#include "core/Quaternion.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Measures how fast keyed tracks are evaluated at random times, compared with a hand-written
// search and blend over plain arrays. Both sides take their keys from EvalBenchValue and their
// times from EvalBenchTimes, so they do the same work on the same data. Tracks, anchor keys and
// times are built once, before the allocation count is first read, which leaves only evaluation to
// be counted. One component of each result goes into a sum so that the work cannot be optimised
// away.
constexpr int kKeys = 1000;
constexpr int kTimes = 10000;
constexpr float kStep = 0.01f;

// Only the three specialisations below have a body; another value type needs its own before a
// track of it can be built.
template <class T>
T EvalBenchValue(int i);
template <>
float EvalBenchValue<float>(int i) {
    // Jumps about between 0 and 10 so that neighbouring keys differ: keys 0 to 3 give 0, 3.7, 7.4
    // and 1.0.
    return float((i * 37) % 101) * 0.1f;
}
template <>
Vector3 EvalBenchValue<Vector3>(int i) {
    return {float(i % 7), float((i * 3) % 11), -float(i % 5)};
}
template <>
Quaternion EvalBenchValue<Quaternion>(int i) {
    Quaternion q;
    // The periods 13, 17 and 19 repeat together only after 4,199 keys, so no two of the 1,000 keys
    // get the same three angles.
    Quaternion::SetEuler(q, 0.01f * float(i % 13), 0.02f * float(i % 17), 0.03f * float(i % 19));
    return q;
}

const std::vector<float>& EvalBenchTimes() {
    static const std::vector<float> times = [] {
        // The fixed seed gives every benchmark and every run the same times.
        std::mt19937 random(20);
        // Times run from -0.5 to 10.5 while the keys cover 0 to 9.99, so about 9 % fall outside
        // and exercise the ends of the track.
        std::uniform_real_distribution<float> within(-0.5f, kStep * float(kKeys) + 0.5f);
        std::vector<float> out(kTimes);
        for (float& t : out)
            t = within(random);
        return out;
    }();
    return times;
}

template <class T, int Mode = eTangentKnot>
KeyframedValue<T>& EvalBenchTrack() {
    // Each pair of type and mode gets its own track, which lives until the process ends.
    static KeyframedValue<T>* track = [] {
        auto* made = new KeyframedValue<T>(Symbol("track"));
        for (int i = 0; i < kKeys; ++i) {
            KeyframedValueSample<T> sample;
            sample.mTime = kStep * float(i);
            sample.mTangentMode = Mode;
            sample.mValue = EvalBenchValue<T>(i);
            made->mSamples.Add(sample);
        }
        // The samples were added to the array directly, so the track is told once, after the last
        // key and before any evaluation.
        made->OnKeysChanged();
        return made;
    }();
    return *track;
}

// One component is enough to use the result, and the same cheap read is made for engine and
// anchor.
float EvalBenchSum(float v) { return v; }
float EvalBenchSum(const Vector3& v) { return v.x; }
float EvalBenchSum(const Quaternion& q) { return q.w; }

template <class T, int Mode = eTangentKnot>
void EvalEngine(benchmark::State& state) {
    KeyframedValue<T>& track = EvalBenchTrack<T, Mode>();
    const std::vector<float>& times = EvalBenchTimes();
    const float contribution = 1.0f;
    ComputedValue<T> out;
    // Read after the track and times exist, so their allocations are left out. The counter is a
    // total over all iterations, so even a single allocation shows.
    const uint64_t before = EngineHeap::GetAllocationCount();
    for (auto _ : state) {
        float sum = 0.0f;
        for (float t : times) {
            track.ComputeValue(&out, nullptr, &contribution, t);
            sum += EvalBenchSum(out.mValue);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["allocations"] = double(EngineHeap::GetAllocationCount() - before);
}

// The same float keys as a compressed track (arrays of its own, as a copy holds them).
CompressedKeys<float>& EvalBenchCompressed() {
    static CompressedKeys<float>* track = [] {
        std::vector<float> times, values;
        std::vector<int32_t> modes(kKeys, eTangentKnot);
        for (int i = 0; i < kKeys; ++i) {
            times.push_back(kStep * float(i));
            values.push_back(EvalBenchValue<float>(i));
        }
        auto* made = new CompressedKeys<float>();
        // All three arrays must hold kKeys entries, because one count covers them.
        made->SetKeys(times.data(), modes.data(), values.data(), kKeys);
        return made;
    }();
    return *track;
}

void EvalCompressedEngine(benchmark::State& state) {
    CompressedKeys<float>& track = EvalBenchCompressed();
    const std::vector<float>& times = EvalBenchTimes();
    const float contribution = 1.0f;
    ComputedValue<float> out;
    const uint64_t before = EngineHeap::GetAllocationCount();
    for (auto _ : state) {
        float sum = 0.0f;
        for (float t : times) {
            track.ComputeValue(&out, nullptr, &contribution, t);
            sum += out.mValue;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["allocations"] = double(EngineHeap::GetAllocationCount() - before);
}

// The anchor's keys: times and values in two plain arrays.
template <class T>
struct EvalAnchorKeys {
    // Index i of both arrays belongs to the same key, and the times must ascend for the binary
    // search.
    std::vector<float> mTimes;
    std::vector<T> mValues;
};

template <class T>
const EvalAnchorKeys<T>& EvalAnchor() {
    static const EvalAnchorKeys<T> keys = [] {
        EvalAnchorKeys<T> made;
        for (int i = 0; i < kKeys; ++i) {
            made.mTimes.push_back(kStep * float(i));
            made.mValues.push_back(EvalBenchValue<T>(i));
        }
        return made;
    }();
    return keys;
}

inline float AnchorBlend(float a, float b, float f) { return a + (b - a) * f; }
inline Vector3 AnchorBlend(const Vector3& a, const Vector3& b, float f) { return a + (b - a) * f; }
// Rotations use slerp; overload resolution picks this version from the key type.
inline Quaternion AnchorBlend(const Quaternion& a, const Quaternion& b, float f) {
    Quaternion q;
    QuaternionSlerp(a, b, q, f);
    return q;
}

// Catmull-Rom through the neighbouring keys (the ends repeat themselves), u clamped as the engine does.
inline float AnchorCubic(const std::vector<float>& values, size_t lo, float u) {
    // At the first segment p0 repeats key 0; at the last, lo = 998, p3 repeats key 999. The caller
    // must ensure that lo + 1 is a valid index.
    const float p0 = values[lo > 0 ? lo - 1 : lo];
    const float p1 = values[lo];
    const float p2 = values[lo + 1];
    const float p3 = values[lo + 2 < values.size() ? lo + 2 : lo + 1];
    u = std::clamp(u, 0.0f, 1.0f);
    // Coefficients of the cubic in u, evaluated below by Horner's scheme. At u = 0 it gives p1 and
    // at u = 1 it gives p2, so the curve passes through the keys.
    const float a3 = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
    const float a2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float a1 = -0.5f * p0 + 0.5f * p2;
    return ((a3 * u + a2) * u + a1) * u + p1;
}

template <class T, bool Cubic = false>
void EvalAnchorRun(benchmark::State& state) {
    const EvalAnchorKeys<T>& keys = EvalAnchor<T>();
    const std::vector<float>& times = EvalBenchTimes();
    struct {
        T mValue;
        float mContribution;
    } out{};
    const uint64_t before = EngineHeap::GetAllocationCount();
    for (auto _ : state) {
        float sum = 0.0f;
        for (float t : times) {
            // Finds the first key later than t. For t = 0.025 that is key 3 at 0.03, so the
            // segment is keys 2 to 3 and f is about 0.5. Before the first key, or from the last
            // one on, the end value is held.
            auto next = std::upper_bound(keys.mTimes.begin(), keys.mTimes.end(), t);
            if (next == keys.mTimes.begin()) {
                out.mValue = keys.mValues.front();
            } else if (next == keys.mTimes.end()) {
                out.mValue = keys.mValues.back();
            } else {
                const size_t hi = size_t(next - keys.mTimes.begin());
                // The branches above leave hi between 1 and the last index, and the times ascend,
                // so the divisor is not zero.
                const float f = (t - keys.mTimes[hi - 1]) / (keys.mTimes[hi] - keys.mTimes[hi - 1]);
                // Resolved at compile time because AnchorCubic takes only float keys; the other
                // types never instantiate that call.
                if constexpr (Cubic)
                    out.mValue = AnchorCubic(keys.mValues, hi - 1, f);
                else
                    out.mValue = AnchorBlend(keys.mValues[hi - 1], keys.mValues[hi], f);
            }
            out.mContribution = 1.0f;
            sum += EvalBenchSum(out.mValue);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["allocations"] = double(EngineHeap::GetAllocationCount() - before);
}

} // namespace

BENCHMARK(EvalEngine<float>)->Name("KeyedFloat/engine");
BENCHMARK(EvalAnchorRun<float>)->Name("KeyedFloat/anchor");
BENCHMARK(EvalEngine<float, eTangentSmooth>)->Name("KeyedFloatSmooth/engine");
BENCHMARK(EvalAnchorRun<float, true>)->Name("KeyedFloatSmooth/anchor");
BENCHMARK(EvalEngine<Vector3>)->Name("KeyedVector3/engine");
BENCHMARK(EvalAnchorRun<Vector3>)->Name("KeyedVector3/anchor");
BENCHMARK(EvalEngine<Quaternion>)->Name("KeyedQuaternion/engine");
BENCHMARK(EvalAnchorRun<Quaternion>)->Name("KeyedQuaternion/anchor");
BENCHMARK(EvalCompressedEngine)->Name("CompressedFloat/engine");
// The float anchor is registered a second time since the compressed track holds the same keys.
BENCHMARK(EvalAnchorRun<float>)->Name("CompressedFloat/anchor");

// Each target is stored under the benchmark name before the slash, and must be set before the run.
int main(int argc, char** argv) {
    for (const char* name : {"KeyedFloat", "KeyedFloatSmooth", "KeyedVector3", "KeyedQuaternion"})
        EngineVsAnchorReporter::Targets()[name] = "<= 1.3x; allocations == 0";
    EngineVsAnchorReporter::Targets()["CompressedFloat"] = "<= 1.4x; allocations == 0";
    return RunEngineVsAnchor(argc, argv);
}

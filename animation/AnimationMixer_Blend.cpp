// The blends of the mixers of the reflected value types. One walk serves every type but Transform:
// the active entries form layers of equal controller priority (highest first); within a layer the
// kept results (contribution above 1e-5) are averaged by contribution; the layers are then laid
// over each other from the lowest up, each by its contribution over the strongest layer's. A layer
// above 0.99999 hides everything below it unless additive values can still pass (c at least 1e-5).
//
// Scratch: 2n records from the main thread's temporary buffer, given back before returning, so a
// nested mixer allocates behind its caller and returns the buffer as it found it. When the buffer
// refuses (full or lent out) the records come from the engine heap instead: the results are the same.
#include "animation/AnimationMixer.h"
#include "animation/AnimationMixer_local.h"

#include "animation/AnimOrChore.h"
#include "animation/PhonemeKey.h"
#include "core/FloatToInt.h"
#include "core/String.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

namespace {

using namespace mixer_detail;

constexpr float kKeepThreshold = 0.00001f;
constexpr float kCoverThreshold = 0.99999f;
constexpr float kPassThreshold = 0.00001f;

// ---- Per-type rules of the walk ------------------------------------------------------------------

enum class LayerKind { eAverage, eInt, eQuaternion, eLast };

template <class T>
struct MixRule;

// Weighted average per member, linear composition; additive values summed (float and Vector3).
template <class T, bool kSumsAdditive>
struct LinearRule {
    static constexpr LayerKind kLayer = LayerKind::eAverage;
    static constexpr bool kAdditive = kSumsAdditive;
    static void AddAdditive(T& sum, const T& a, float c) {
        if constexpr (kSumsAdditive)
            sum = sum + a * c;
    }
};

template <>
struct MixRule<float> : LinearRule<float, true> {};
template <>
struct MixRule<Vector3> : LinearRule<Vector3, true> {};
template <>
struct MixRule<Color> : LinearRule<Color, false> {};
template <>
struct MixRule<Polar> : LinearRule<Polar, false> {};
template <>
struct MixRule<int> {
    static constexpr LayerKind kLayer = LayerKind::eInt;
    static constexpr bool kAdditive = false;
    static void AddAdditive(int&, int, float) {}
};
template <>
struct MixRule<bool> {
    static constexpr LayerKind kLayer = LayerKind::eLast;
    static constexpr bool kAdditive = false;
    static void AddAdditive(bool&, bool, float) {}
};
template <>
struct MixRule<String> {
    static constexpr LayerKind kLayer = LayerKind::eLast;
    static constexpr bool kAdditive = false;
    static void AddAdditive(String&, const String&, float) {}
};
template <>
struct MixRule<AnimOrChore> {
    static constexpr LayerKind kLayer = LayerKind::eLast;
    static constexpr bool kAdditive = false;
    static void AddAdditive(AnimOrChore&, const AnimOrChore&, float) {}
};
template <>
struct MixRule<PhonemeKey> {
    static constexpr LayerKind kLayer = LayerKind::eLast;
    static constexpr bool kAdditive = false;
    static void AddAdditive(PhonemeKey&, const PhonemeKey&, float) {}
};
// The additive rotations compose in list order: M = M × a', a' moved from the identity by c.
template <>
struct MixRule<Quaternion> {
    static constexpr LayerKind kLayer = LayerKind::eQuaternion;
    static constexpr bool kAdditive = true;
    static void AddAdditive(Quaternion& product, const Quaternion& a, float c) {
        Quaternion scaled = a;
        if (c < 0.99999f)
            Quaternion::Slerp(scaled, Quaternion{0.0f, 0.0f, 0.0f, 1.0f}, a, c);
        product = product * scaled;
    }
};

void Accumulate(float& sum, float v, float w) { sum += v * w; }
void Accumulate(Vector3& sum, const Vector3& v, float w) { sum = sum + v * w; }
void Accumulate(Color& sum, const Color& v, float w) {
    sum.r += v.r * w;
    sum.g += v.g * w;
    sum.b += v.b * w;
    sum.a += v.a * w;
}
void Accumulate(Polar& sum, const Polar& v, float w) {
    sum.mR += v.mR * w;
    sum.mTheta += v.mTheta * w;
    sum.mPhi += v.mPhi * w;
}

// The value of one layer from its k kept records (contribution sum S).
template <class T>
T LayerValue(const ComputedValue<T>* kept, int32_t k, float S) {
    const float s = GuardedReciprocal(S);
    if constexpr (MixRule<T>::kLayer == LayerKind::eLast) {
        return kept[k - 1].mValue;
    } else if constexpr (MixRule<T>::kLayer == LayerKind::eInt) {
        int64_t sum = 0;
        for (int32_t i = 0; i < k; ++i)
            sum += SaturatingTruncToInt32(float(kept[i].mValue) * (s * kept[i].mContribution));
        return int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
    } else if constexpr (MixRule<T>::kLayer == LayerKind::eQuaternion) {
        Quaternion sum{0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t i = 0; i < k; ++i) {
            Quaternion q = kept[i].mValue * (s * kept[i].mContribution);
            if (i > 0 && Dot(q, sum) < 0.0f)
                q = q * -1.0f;
            sum = sum + q;
        }
        return sum;
    } else {
        T sum = ComputedValueZero<T>::Value();
        for (int32_t i = 0; i < k; ++i)
            Accumulate(sum, kept[i].mValue, s * kept[i].mContribution);
        return sum;
    }
}

template <class T>
void BlendWalk(AnimationMixerBase& mixer, ComputedValue<T>& result, float C) {
    using Record = ComputedValue<T>;
    using Rule = MixRule<T>;
    if (mixer.mFlags & kAnimValueNeedsResort)
        mixer.Resolve();
    const LinkedList<AnimationMixerValueInfo, 0>& active = mixer.GetActiveEntries();
    const int32_t n = active.GetCount();
    if (n == 0) {
        result.mContribution = 0.0f;
        return;
    }
    ScratchRecords<Record> scratch(2 * n);
    Record* layers = scratch.Get();
    if (!layers) { // not even the heap: nothing mixes
        result.mContribution = 0.0f;
        return;
    }
    Record* kept = layers + n;
    const bool skipPaused = (mixer.mFlags & kAnimValueSkipPausedRoots) != 0;
    const int32_t lowestAdditive = mixer.GetLowestAdditivePriority();

    int32_t L = 0, k = 0;
    float B = 0.0f, c = 1.0f, l = 1.0f, S = 0.0f;
    T m = ComputedValueZero<T>::Additive(); // 0 for the sums, the identity for the rotation product
    AnimationMixerValueInfo* entry = active.GetFirst();
    int32_t P = entry->GetPriority();
    bool additivePhase = P >= lowestAdditive;

    float strongest = 0.0f; // the largest kept contribution of the current layer
    auto closeLayer = [&]() -> float {
        Record& layer = ResetRecord(layers + L++);
        layer.mValue = LayerValue<T>(kept, k, S);
        layer.mContribution = strongest;
        B = std::max(B, strongest);
        return strongest;
    };

    bool stopped = false;
    for (; entry; entry = active.GetNext(entry)) {
        const int32_t priority = entry->GetPriority();
        if (priority != P) {
            if (additivePhase)
                c *= l;
            if (k >= 1 && closeLayer() > kCoverThreshold && (!additivePhase || c < kPassThreshold)) {
                stopped = true;
                break;
            }
            if (additivePhase && priority < lowestAdditive)
                additivePhase = false;
            k = 0;
            S = strongest = 0.0f;
            l = 1.0f;
            P = priority;
        }
        if (skipPaused && entry->IsRootPaused())
            continue;
        PlaybackController* controller = entry->mpController;
        float e = C * (entry->GetMixerContribution() * entry->GetWeight());
        Record& record = ResetRecord(kept + k);
        entry->mpValue->ComputeValue(&record, controller, &e, controller ? controller->mDrivingTime : 0.0f);
        if (additivePhase) {
            const float v = 1.0f + e * (record.mMixScale * entry->GetAdditiveMix() - 1.0f);
            l = std::min(l, v);
            if (c > kPassThreshold)
                Rule::AddAdditive(m, record.mAdditiveValue, c);
        }
        if (record.mContribution > kKeepThreshold) {
            ++k;
            S += record.mContribution;
            strongest = std::max(strongest, record.mContribution);
        }
    }
    if (!stopped) {
        if (k >= 1 && S > 0.0f)
            closeLayer();
        if (additivePhase)
            c *= l;
    }

    if (L >= 1 && B > 0.0f) {
        const float b = GuardedReciprocal(B);
        T x = layers[L - 1].mValue;
        for (int32_t j = L - 2; j >= 0; --j)
            ComputedValueBlend<T>::Apply(x, layers[j].mValue, b * layers[j].mContribution);
        if constexpr (std::is_same_v<T, Quaternion>)
            x = NormalizedOrIdentity(x);
        result.mValue = x;
    }
    result.mContribution = B;
    result.mMixScale = c;
    if constexpr (Rule::kAdditive)
        result.mAdditiveValue = m;
    else
        result.mAdditiveValue = ComputedValueZero<T>::Additive();
}

} // namespace

#define QV_DEFINE_ANIMATION_MIXER_WALK(T)                                                                              \
    void AnimationMixerBlend<T>::Compute(AnimationMixerBase& mixer, ComputedValue<T>& result, float contribution) {    \
        BlendWalk<T>(mixer, result, contribution);                                                                     \
    }
QV_DEFINE_ANIMATION_MIXER_WALK(float)
QV_DEFINE_ANIMATION_MIXER_WALK(int)
QV_DEFINE_ANIMATION_MIXER_WALK(bool)
QV_DEFINE_ANIMATION_MIXER_WALK(Vector3)
QV_DEFINE_ANIMATION_MIXER_WALK(Quaternion)
QV_DEFINE_ANIMATION_MIXER_WALK(Color)
QV_DEFINE_ANIMATION_MIXER_WALK(Polar)
QV_DEFINE_ANIMATION_MIXER_WALK(String)
QV_DEFINE_ANIMATION_MIXER_WALK(AnimOrChore)
QV_DEFINE_ANIMATION_MIXER_WALK(PhonemeKey)
#undef QV_DEFINE_ANIMATION_MIXER_WALK

// Mixer evaluation, as every animated target runs it every frame: 100 float mixers of 4 entries
// each (priorities 10 and 5, the upper layer at 0.6 + 0.4 so the lower one is computed, one additive
// entry below), and one Transform mixer of 8 entries over priorities 10, 5 and 1 (layers partly
// covering). Values are constants, so the time is the mixing itself.
// Anchor: the same layering on flat arrays (values, contributions, priorities in sorted order), no
// virtual calls, no entry lists; float records in malloc'd scratch, transform records on the stack.
// The transform anchor once read each value straight from its array into a bare record with one
// weight; it now does what every mixer must: each record preset to the zero state (zero value,
// identity additive part, mix scale 1) and written by its value through a call, translations and
// rotations weighed apart (two layer sums, two running largest weights).
// Target: at most 1.5x in instructions a pass, counted under callgrind after the table
// (InstructionCount.h). The timed ratios swing on the shared machine (FloatMixers 1.05-2.2,
// TransformMixer 0.85-1.5) and sit above the instruction ratio: the entries are list nodes and values
// reached by pointer, where the anchor reads flat arrays.
// Profile (FloatMixers): the walk over the 4 entries is most of the engine's mixer; malloc and free
// count on the anchor's side. The scratch stays in the temporary buffer, where nested mixers stack
// theirs. TransformMixer keeps its eight entries' records on the stack, off the temporary buffer.
#include "EngineVsAnchor.h"

#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "core/Quaternion.h"
#include "core/Thread.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

constexpr int kFloatMixers = 100;
constexpr int kFloatEntries = 4;
constexpr int kTransformEntries = 8;

// Controllers and values of one layout; priorities sorted from the highest.
struct Layout {
    std::vector<int32_t> mPriorities;
    std::vector<float> mContributions;
    std::vector<bool> mAdditive;
};

const Layout& FloatLayout() {
    static const Layout layout{{10, 10, 5, 5}, {0.6f, 0.4f, 1.0f, 1.0f}, {false, false, false, true}};
    return layout;
}

const Layout& TransformLayout() {
    static const Layout layout{{10, 10, 5, 5, 5, 1, 1, 1},
                               {0.3f, 0.3f, 0.5f, 0.25f, 0.25f, 1.0f, 0.5f, 0.5f},
                               std::vector<bool>(kTransformEntries, false)};
    return layout;
}

float FloatValue(int mixer, int entry) { return float((mixer * 7 + entry * 3) % 11) * 0.5f; }

Transform TransformValue(int entry) {
    Transform t;
    Quaternion::SetEuler(t.mRot, 0.1f * float(entry), 0.05f * float(entry % 3), 0.2f);
    t.mTrans = {float(entry), float(entry % 3), -1.0f};
    return t;
}

// The engine's side: controllers, constant values and mixers, made once.
struct EngineScene {
    std::vector<PlaybackController*> mControllers;
    std::vector<Ptr<AnimationMixerBase>> mFloatMixers;
    Ptr<AnimationMixerBase> mTransformMixer;

    EngineScene() {
        InitializeMainThread();
        InstallAnimMixerOperationBatch();
        auto makeControllers = [this](const Layout& layout) {
            std::vector<PlaybackController*> made;
            for (size_t i = 0; i < layout.mPriorities.size(); ++i) {
                auto* c = new PlaybackController();
                ++c->mRefCount;
                c->SetPriority(layout.mPriorities[i]);
                c->SetMixerContribution(layout.mContributions[i]);
                made.push_back(c);
                mControllers.push_back(c);
            }
            return made;
        };
        const std::vector<PlaybackController*> floats = makeControllers(FloatLayout());
        for (int m = 0; m < kFloatMixers; ++m) {
            Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<float>());
            for (int e = 0; e < kFloatEntries; ++e) {
                auto* value = new SingleValue<float>(Symbol("v"), FloatValue(m, e));
                value->mFlags |= kAnimValueHolderOwned | (FloatLayout().mAdditive[size_t(e)] ? kAnimValueAdditive : 0);
                mixer->AddEntry(floats[size_t(e)], value);
            }
            mFloatMixers.push_back(mixer);
        }
        const std::vector<PlaybackController*> transforms = makeControllers(TransformLayout());
        mTransformMixer = CreateAnimationMixer(GetTypeDescription<Transform>());
        for (int e = 0; e < kTransformEntries; ++e) {
            auto* value = new SingleValue<Transform>(Symbol("t"), TransformValue(e));
            value->mFlags |= kAnimValueHolderOwned;
            mTransformMixer->AddEntry(transforms[size_t(e)], value);
        }
    }
};

EngineScene& Scene() {
    static EngineScene* scene = new EngineScene();
    return *scene;
}

void FloatEngine(benchmark::State& state) {
    EngineScene& scene = Scene();
    const float one = 1.0f;
    for (auto _ : state) {
        float sum = 0.0f;
        for (Ptr<AnimationMixerBase>& mixer : scene.mFloatMixers) {
            ComputedValue<float> result;
            mixer->ComputeValue(&result, nullptr, &one, 0.0f);
            sum += result.mValue + result.mAdditiveValue;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void TransformEngine(benchmark::State& state) {
    EngineScene& scene = Scene();
    const float one = 1.0f;
    for (auto _ : state) {
        ComputedValue<Transform> result;
        scene.mTransformMixer->ComputeValue(&result, nullptr, &one, 0.0f);
        benchmark::DoNotOptimize(result);
    }
}

// ---- Anchor: the same walks on flat arrays --------------------------------------------------------

struct FlatFloat {
    float mValue, mContribution, mAdditive, mMixScale;
};

float AnchorFloatMix(const float* values, const Layout& layout, float& additiveOut) {
    const int n = int(layout.mPriorities.size());
    auto* scratch = static_cast<FlatFloat*>(std::malloc(sizeof(FlatFloat) * size_t(2 * n)));
    FlatFloat* layers = scratch;
    FlatFloat* kept = scratch + n;
    int L = 0, k = 0;
    float B = 0.0f, c = 1.0f, l = 1.0f, S = 0.0f, m = 0.0f;
    int P = layout.mPriorities[0];
    auto close = [&] {
        const float s = S > 0.000001f ? 1.0f / S : 1000000.0f;
        float v = 0.0f, top = 0.0f;
        for (int i = 0; i < k; ++i) {
            v += kept[i].mValue * (s * kept[i].mContribution);
            top = std::max(top, kept[i].mContribution);
        }
        layers[L++] = {v, top, 0.0f, 1.0f};
        B = std::max(B, top);
        return top;
    };
    bool stopped = false;
    for (int i = 0; i < n; ++i) {
        if (layout.mPriorities[size_t(i)] != P) {
            c *= l;
            if (k >= 1 && close() > 0.99999f && c < 0.00001f) {
                stopped = true;
                break;
            }
            k = 0;
            S = 0.0f;
            l = 1.0f;
            P = layout.mPriorities[size_t(i)];
        }
        const float e = layout.mContributions[size_t(i)];
        FlatFloat& r = kept[k];
        r = {0.0f, 0.0f, 0.0f, 1.0f};
        if (layout.mAdditive[size_t(i)])
            r.mAdditive = e < 0.99999f ? values[i] * e : values[i];
        else
            r = {values[i], e, 0.0f, 1.0f};
        l = std::min(l, 1.0f + e * (r.mMixScale - 1.0f));
        if (c > 0.00001f)
            m += r.mAdditive * c;
        if (r.mContribution > 0.00001f) {
            ++k;
            S += r.mContribution;
        }
    }
    if (!stopped && k >= 1)
        close();
    additiveOut = m;
    if (L == 0 || !(B > 0.0f)) {
        std::free(scratch);
        return 0.0f;
    }
    float x = layers[L - 1].mValue;
    const float b = B > 0.000001f ? 1.0f / B : 1000000.0f;
    for (int j = L - 2; j >= 0; --j)
        x += (layers[j].mValue - x) * (b * layers[j].mContribution);
    std::free(scratch);
    return x;
}

// An entry's record as every mixer presets it before the value writes it: zero value, identity
// additive part, no contribution, mix scale 1; translation and rotation weighed apart.
struct FlatTransform {
    Quaternion mRot{0.0f, 0.0f, 0.0f, 0.0f};
    Vector3 mTrans{0.0f, 0.0f, 0.0f};
    Quaternion mAdditiveRot{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 mAdditiveTrans{0.0f, 0.0f, 0.0f};
    float mWeight = 0.0f;
    float mRotationWeight = 0.0f;
    float mMixScale = 1.0f;
};

// A constant value writing itself into its record, called through a pointer as a value is.
void AnchorWriteValue(FlatTransform& record, const Transform& value, float contribution) {
    record.mRot = value.mRot;
    record.mTrans = value.mTrans;
    record.mWeight = record.mRotationWeight = contribution;
}
void (*volatile sAnchorWriteValue)(FlatTransform&, const Transform&, float) = &AnchorWriteValue;

Quaternion AnchorNormalized(const Quaternion& q) {
    const float d = Dot(q, q);
    return d >= 1e-20f ? q * (1.0f / std::sqrt(d)) : Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
}

// Records on the stack, as the engine keeps those of up to eight entries.
Transform AnchorTransformMix(const Transform* values, const Layout& layout) {
    const int n = std::min(int(layout.mPriorities.size()), kTransformEntries);
    FlatTransform scratch[2 * kTransformEntries];
    FlatTransform* layers = scratch;
    FlatTransform* current = scratch + n;
    int L = 0, k = 0;
    float St = 0.0f, Sr = 0.0f, Wt = 0.0f, Wr = 0.0f;
    int P = layout.mPriorities[0];
    auto close = [&] {
        const float st = St > 0.000001f ? 1.0f / St : 1000000.0f;
        const float sr = Sr > 0.000001f ? 1.0f / Sr : 1000000.0f;
        FlatTransform& layer = *::new (layers + L++) FlatTransform();
        for (int i = 0; i < k; ++i) {
            Quaternion q = current[i].mRot * (current[i].mRotationWeight * sr);
            if (i > 0 && Dot(q, layer.mRot) < 0.0f)
                q = -q;
            layer.mRot = layer.mRot + q;
            layer.mTrans = layer.mTrans + current[i].mTrans * (current[i].mWeight * st);
            layer.mWeight = std::max(layer.mWeight, current[i].mWeight);
            layer.mRotationWeight = std::max(layer.mRotationWeight, current[i].mRotationWeight);
        }
        Wt = std::max(Wt, layer.mWeight);
        Wr = std::max(Wr, layer.mRotationWeight);
        return layer.mWeight > 0.99999f && layer.mRotationWeight > 0.99999f;
    };
    bool stopped = false;
    for (int i = 0; i < n; ++i) {
        if (layout.mPriorities[size_t(i)] != P) {
            if (k > 0 && close()) {
                stopped = true;
                break;
            }
            k = 0;
            St = Sr = 0.0f;
            P = layout.mPriorities[size_t(i)];
        }
        FlatTransform& record = *::new (current + k++) FlatTransform();
        sAnchorWriteValue(record, values[i], layout.mContributions[size_t(i)]);
        St += record.mWeight;
        Sr += record.mRotationWeight;
    }
    if (!stopped && k > 0)
        close();
    if (L == 0)
        return Transform{};
    Transform x{AnchorNormalized(layers[L - 1].mRot), layers[L - 1].mTrans};
    const float invT = Wt > 0.000001f ? 1.0f / Wt : 1000000.0f;
    const float invR = Wr > 0.000001f ? 1.0f / Wr : 1000000.0f;
    for (int j = L - 2; j >= 0; --j) {
        x.mTrans = x.mTrans + (layers[j].mTrans - x.mTrans) * (layers[j].mWeight * invT);
        if (Dot(x.mRot, layers[j].mRot) < 0.0f)
            x.mRot = -x.mRot;
        x.mRot = AnchorNormalized(x.mRot + (layers[j].mRot - x.mRot) * (layers[j].mRotationWeight * invR));
    }
    return x;
}

void FloatAnchor(benchmark::State& state) {
    std::vector<float> values(size_t(kFloatMixers * kFloatEntries));
    for (int m = 0; m < kFloatMixers; ++m)
        for (int e = 0; e < kFloatEntries; ++e)
            values[size_t(m * kFloatEntries + e)] = FloatValue(m, e);
    const Layout& layout = FloatLayout();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int m = 0; m < kFloatMixers; ++m) {
            float additive = 0.0f;
            sum += AnchorFloatMix(&values[size_t(m * kFloatEntries)], layout, additive);
            sum += additive;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void TransformAnchor(benchmark::State& state) {
    std::vector<Transform> values;
    for (int e = 0; e < kTransformEntries; ++e)
        values.push_back(TransformValue(e));
    for (auto _ : state) {
        Transform result = AnchorTransformMix(values.data(), TransformLayout());
        benchmark::DoNotOptimize(result);
    }
}

// Both sides must agree before they are timed.
bool SidesAgree() {
    EngineScene& scene = Scene();
    const float one = 1.0f;
    const Layout& layout = FloatLayout();
    for (int m = 0; m < kFloatMixers; ++m) {
        float values[kFloatEntries];
        for (int e = 0; e < kFloatEntries; ++e)
            values[e] = FloatValue(m, e);
        ComputedValue<float> result;
        scene.mFloatMixers[size_t(m)]->ComputeValue(&result, nullptr, &one, 0.0f);
        float additive = 0.0f;
        const float anchor = AnchorFloatMix(values, layout, additive);
        if (std::fabs(result.mValue - anchor) > 1e-4f || std::fabs(result.mAdditiveValue - additive) > 1e-4f)
            return false;
    }
    std::vector<Transform> values;
    for (int e = 0; e < kTransformEntries; ++e)
        values.push_back(TransformValue(e));
    ComputedValue<Transform> result;
    scene.mTransformMixer->ComputeValue(&result, nullptr, &one, 0.0f);
    const Transform anchor = AnchorTransformMix(values.data(), TransformLayout());
    return std::fabs(Dot(result.mValue.mRot, anchor.mRot)) > 0.9999f &&
           std::fabs(result.mValue.mTrans.x - anchor.mTrans.x) < 1e-4f &&
           std::fabs(result.mValue.mTrans.y - anchor.mTrans.y) < 1e-4f;
}

} // namespace

BENCHMARK(FloatEngine)->Name("FloatMixers/engine");
BENCHMARK(FloatAnchor)->Name("FloatMixers/anchor");
BENCHMARK(TransformEngine)->Name("TransformMixer/engine");
BENCHMARK(TransformAnchor)->Name("TransformMixer/anchor");

int main(int argc, char** argv) {
    if (!SidesAgree()) {
        std::fprintf(stderr, "anim_mixer: the engine and the anchor disagree\n");
        return 1;
    }
    for (const char* name : {"FloatMixers", "TransformMixer"})
        EngineVsAnchorReporter::Targets()[name] = "instructions <= 1.5x (callgrind; wall time not judged)";
    return RunEngineVsAnchor(argc, argv);
}

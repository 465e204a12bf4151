#pragma once
// The mixer of one animated target: the values that drive it, each under the playback controller
// that plays it, mixed into one output on demand. The mixer holds its values without owning them
// (their animation does) and counts its controllers while it holds them; a controller's values stay
// until RemoveValues. Counted by its holders through Ptr<AnimationMixerBase>: the last release
// deletes it. Main thread only.
//
// Mixing: a value is computed at its controller's driving time with the controller's effective
// contribution as weight (time 0 and weight 1 without a controller).
//   - float and Vector3: the contribution-weighted mean of the values with a contribution above 0;
//     the contribution is their sum, at most 1; the additive parts add up.
//   - every other type (strings, bools, vertex samples): the value added last decides; it is
//     computed straight into the output, which the caller has prepared (a sample sized).
#include "animation/Animation.h"
#include "core/Ptr.h"
#include "core/TypeDescriptionFwd.h"

#include <cstdint>
#include <type_traits>
#include <vector>

class PlaybackController;

class AnimationMixerBase {
public:
    AnimationMixerBase() = default;
    AnimationMixerBase(const AnimationMixerBase&) = delete;
    AnimationMixerBase& operator=(const AnimationMixerBase&) = delete;
    // Lets its controllers go.
    virtual ~AnimationMixerBase();

    // Writes an AnimatedValueOutput of the mixer's type; answers its contribution. Without values
    // the output keeps its value and gets contribution 0.
    virtual float Evaluate(void* output) = 0;

    // A null value is refused; the same pair twice is kept once.
    bool AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    // Drops every value added under the controller (a null controller: those added without one).
    void RemoveValues(PlaybackController* controller);
    int32_t GetValueCount() const { return int32_t(mEntries.size()); }

    int32_t mRefCount = 0;

protected:
    struct Entry {
        PlaybackController* mpController;
        AnimationValueInterfaceBase* mpValue;
    };
    // The time and weight a value is computed with.
    static void GetTimeAndWeight(const PlaybackController* controller, float& time, float& weight);

    std::vector<Entry> mEntries;
};

template <>
struct PtrReferenceHook<AnimationMixerBase> : PtrCountAndDelete<AnimationMixerBase> {};

template <class T>
class AnimationMixer final : public AnimationMixerBase {
public:
    float Evaluate(void* output) override {
        AnimatedValueOutput<T>& out = *static_cast<AnimatedValueOutput<T>*>(output);
        out.mContribution = 0.0f;
        if (mEntries.empty())
            return 0.0f;
        if constexpr (std::is_same_v<T, float> || std::is_same_v<T, Vector3>)
            return Blend(out);
        const Entry& last = mEntries.back();
        float time = 0.0f, weight = 1.0f;
        GetTimeAndWeight(last.mpController, time, weight);
        last.mpValue->ComputeValue(&out, last.mpController, &weight, time);
        return out.mContribution;
    }

private:
    float Blend(AnimatedValueOutput<T>& out) {
        T sum{};
        T additive{};
        float total = 0.0f;
        for (const Entry& entry : mEntries) {
            AnimatedValueOutput<T> one;
            float time = 0.0f, weight = 1.0f;
            GetTimeAndWeight(entry.mpController, time, weight);
            entry.mpValue->ComputeValue(&one, entry.mpController, &weight, time);
            additive = additive + one.mAdditiveValue;
            if (one.mContribution > 0.0f) {
                sum = sum + one.mValue * one.mContribution;
                total += one.mContribution;
            }
        }
        if (total > 0.0f)
            out.mValue = sum * (1.0f / total);
        out.mAdditiveValue = additive;
        out.mContribution = total < 1.0f ? total : 1.0f;
        return out.mContribution;
    }
};

// The mixer for a value type of a reflected description: float, bool, String and Vector3; null
// for any other type. Vertex-sample mixers are made with `new AnimationMixer<Sample>`.
AnimationMixerBase* CreateAnimationMixer(TypeDescription* valueType);

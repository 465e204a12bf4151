#pragma once
// Animated values and the animations that hold them, as far as the navigation camera needs them
// before the animation files land: constant values and a value with its own contribution (keyed
// values are KeyframedValue<T>). An animation owns its values and is counted
// by its holders (Ptr<Animation>); the last release deletes it. Main thread only.
#include "animation/AnimationValueInterface.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/ComputedValue.h"
#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"

#include <cstdint>
#include <vector>

class PlaybackController;

// The record values compute into, under the name the earlier users know.
template <class T>
using AnimatedValueOutput = ComputedValue<T>;

// A value of T: the typed computation that ComputeValue forwards to.
template <class T>
class AnimationValue : public AnimatedValueInterface<T> {
public:
    using AnimatedValueInterface<T>::AnimatedValueInterface;

    void ComputeValue(void* output, PlaybackController* controller, const float* weight, float time) override {
        Compute(*static_cast<AnimatedValueOutput<T>*>(output), controller, weight ? *weight : 1.0f, time);
    }
    virtual void Compute(AnimatedValueOutput<T>& out, PlaybackController* controller, float weight, float time) = 0;
};

// A constant with a contribution of its own (1 when made), multiplied into the weight. Additive (flag
// kAnimValueAdditive): the output's additive part is the value scaled by the weight (unscaled from 0.99999 on)
// and its contribution is 0.
template <class T>
class SingleContributionValue final : public AnimationValue<T> {
public:
    explicit SingleContributionValue(const Symbol& name) : AnimationValue<T>(name) {
        this->mFlags |= kAnimValueTransientTarget;
    }

    void Compute(AnimatedValueOutput<T>& out, PlaybackController*, float weight, float) override {
        // No mixer to prepare in this form: the pending mark is simply answered.
        this->mFlags &= ~int32_t(kAnimValueNeedsResort);
        const float w = mContribution * weight;
        if (this->mFlags & kAnimValueAdditive) {
            out.mAdditiveValue = mValue * (w < 0.99999f ? w : 1.0f);
            out.mContribution = 0.0f;
            return;
        }
        out.mValue = mValue;
        out.mContribution = w;
    }
    bool IsConstant() const override { return true; }

    T mValue{};
    float mContribution = 1.0f;
};

// A set of values played together under one controller, mLength seconds long.
class Animation {
public:
    Animation() = default;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;
    // Deletes the values it owns.
    virtual ~Animation();

    // Takes ownership; the value is found after those added before it.
    void AddValue(AnimationValueInterfaceBase* value);
    // The first value with that name, of that value type (null: any) and kind (0: any); null when
    // none matches.
    AnimationValueInterfaceBase* FindValue(const Symbol& name, TypeDescription* valueType, int32_t kind) const;
    int32_t GetValueCount() const { return int32_t(mValues.size()); }
    AnimationValueInterfaceBase* GetValue(int32_t index) const { return mValues[size_t(index)]; }

    float mLength = 0.0f;
    int32_t mRefCount = 0;

private:
    std::vector<AnimationValueInterfaceBase*> mValues;
};

template <>
struct PtrReferenceHook<Animation> : PtrCountAndDelete<Animation> {};

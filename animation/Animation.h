#pragma once
// Animated values and the animations that hold them, as far as the navigation camera needs them
// before the animation files land: constant values, a value with its own contribution, and keyed
// values that interpolate linearly (rotations by slerp). An animation owns its values and is counted
// by its holders (Ptr<Animation>); the last release deletes it. Main thread only.
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"

#include <cstdint>
#include <vector>

class PlaybackController;

// What a value computes at a time: the value, the part added on top of the mix, and how much of the
// value counts. A Transform's additive part is applied after its value (rotation R_v ⊗ R_a,
// translation P_v + Rotate(P_a, R_v)).
template <class T>
struct AnimatedValueOutput {
    T mValue{};
    T mAdditiveValue{};
    float mContribution = 0.0f;
};

class AnimationValueInterfaceBase {
public:
    // Bits of mFlags below the kind byte.
    enum Flag : uint32_t {
        eMixerPrepPending = 0x8000, // the mixer has still to be prepared before the next computation
        eAdditive = 0x10000,        // the value adds to the mix instead of blending into it
        eOwnContribution = 0x100000,
    };
    // Value kinds (the top byte of mFlags).
    static constexpr int32_t kKindAgentTransform = 4;
    static constexpr int32_t kKindPropertyKey = 5;

    explicit AnimationValueInterfaceBase(const Symbol& name) : mName(name) {}
    AnimationValueInterfaceBase(const AnimationValueInterfaceBase&) = delete;
    AnimationValueInterfaceBase& operator=(const AnimationValueInterfaceBase&) = delete;
    virtual ~AnimationValueInterfaceBase() = default;

    // The description of the value type (Transform, float).
    virtual TypeDescription* GetValueDescription() const = 0;
    // Writes an AnimatedValueOutput of the value type. A null weight counts as 1.
    virtual void ComputeValue(void* output, PlaybackController* controller, const float* weight, float time) = 0;
    virtual bool IsConstant() const { return false; }

    void SetValueKind(int32_t kind) { mFlags = (mFlags & 0x00FFFFFFu) | (uint32_t(kind & 0xFF) << 24); }
    int32_t GetValueKind() const { return int32_t(mFlags >> 24); }

    Symbol mName;
    uint32_t mFlags = 0;
};

// A value of T: the typed computation that ComputeValue forwards to.
template <class T>
class AnimationValue : public AnimationValueInterfaceBase {
public:
    using AnimationValueInterfaceBase::AnimationValueInterfaceBase;

    TypeDescription* GetValueDescription() const override { return GetTypeDescription<T>(); }
    void ComputeValue(void* output, PlaybackController* controller, const float* weight, float time) override {
        Compute(*static_cast<AnimatedValueOutput<T>*>(output), controller, weight ? *weight : 1.0f, time);
    }
    virtual void Compute(AnimatedValueOutput<T>& out, PlaybackController* controller, float weight, float time) = 0;
};

// A constant the owner writes directly; it contributes with the weight it is computed with.
template <class T>
class SingleValue final : public AnimationValue<T> {
public:
    using AnimationValue<T>::AnimationValue;

    void Compute(AnimatedValueOutput<T>& out, PlaybackController*, float weight, float) override {
        out.mValue = mValue;
        out.mAdditiveValue = T{};
        out.mContribution = weight;
    }
    bool IsConstant() const override { return true; }

    T mValue{};
};

// A constant with a contribution of its own (1 when made), multiplied into the weight. Additive (flag
// eAdditive): the output's additive part is the value scaled by the weight (unscaled from 0.99999 on)
// and its contribution is 0.
template <class T>
class SingleContributionValue final : public AnimationValue<T> {
public:
    explicit SingleContributionValue(const Symbol& name) : AnimationValue<T>(name) {
        this->mFlags |= AnimationValueInterfaceBase::eOwnContribution;
    }

    void Compute(AnimatedValueOutput<T>& out, PlaybackController*, float weight, float) override {
        // No mixer to prepare in this form: the pending mark is simply answered.
        this->mFlags &= ~uint32_t(AnimationValueInterfaceBase::eMixerPrepPending);
        const float w = mContribution * weight;
        if (this->mFlags & AnimationValueInterfaceBase::eAdditive) {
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

// Keys at increasing times; between two keys the value moves linearly (rotations by slerp), before
// the first and after the last it holds. No keys: the default value with contribution 0.
template <class T>
class KeyframedValue final : public AnimationValue<T> {
public:
    using AnimationValue<T>::AnimationValue;

    // Inserted in time order; a key at the time of an existing one goes after it.
    void AddKey(float time, const T& value);
    int32_t GetKeyCount() const { return int32_t(mKeys.size()); }

    void Compute(AnimatedValueOutput<T>& out, PlaybackController*, float weight, float time) override;

private:
    struct Key {
        float mTime;
        T mValue;
    };
    std::vector<Key> mKeys;
};

extern template class KeyframedValue<float>;
extern template class KeyframedValue<Vector3>;
extern template class KeyframedValue<Quaternion>;
extern template class KeyframedValue<Transform>;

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

#pragma once
// SingleValue<T>: the constant animated value. Every time evaluates to the one value; animation files
// store a track that never changes in this form, and owners that drive a target with a value of
// their own (the path mover's transform) assign it directly. The stream form is the value alone in
// T's own form: name and flags are stored by the animation apart.
//
// A new single value holds T's start value: 0 or false for numbers and bool, the identity for
// rotations and transforms, opaque black, a unit radius for Polar, an empty text.
#include "animation/AnimationValueInterface.h"
#include "animation/Interpolation.h"
#include "meta/ComputedValue.h"
#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"

#include <type_traits>

template <class T>
class SingleValue;

template <class T>
struct TypeDescriptionGetter<SingleValue<T>> {
    static TypeDescription* Get();
};

// What a new single value holds (T{} unless the type's neutral value differs).
template <class T>
inline T SingleValueStart() {
    return T{};
}
template <>
inline Polar SingleValueStart<Polar>() {
    return {1.0f, 0.0f, 0.0f};
}

// Types without value rules (text) write their value unscaled, by the same contract.
template <class T>
inline void WriteSingleValue(ComputedValue<T>& result, const T& v, float contribution, bool additive) {
    if constexpr (requires { AnimatedValueTraits<T>::ScaleAdditive(v, contribution); }) {
        WriteComputedValue(result, v, contribution, additive);
    } else {
        if (additive)
            result.mAdditiveValue = v;
        else
            result.mValue = v;
        result.mContribution = additive ? 0.0f : contribution;
    }
}

template <class T>
class SingleValue : public AnimationValueInterfaceBase {
public:
    SingleValue() = default;
    explicit SingleValue(const Symbol& name) : AnimationValueInterfaceBase(name) {}
    SingleValue(const Symbol& name, const T& value) : AnimationValueInterfaceBase(name), mValue(value) {}
    SingleValue(const SingleValue&) = default;
    SingleValue& operator=(const SingleValue&) = default;
    ~SingleValue() override = default;

    TypeDescription* GetValueDescription() override { return ::GetTypeDescription<T>(); }
    // The controller and the time are not read; result is a ComputedValue<T>.
    void ComputeValue(void* result, PlaybackController*, const float* contribution, float) override {
        if (mFlags & kAnimValueNeedsResort)
            Prepare();
        WriteSingleValue(*static_cast<ComputedValue<T>*>(result), mValue, contribution ? *contribution : 1.0f,
                         (mFlags & kAnimValueAdditive) != 0);
    }
    bool IsConstant() const override { return true; }
    TypeDescription* GetTypeDescription() override { return ::GetTypeDescription<SingleValue<T>>(); }
    void* GetObjectPointer() override { return this; }

    T mValue = SingleValueStart<T>();
};

// eMetaOpSerialize of every SingleValue<T>: the value alone, through T's serialise operation (the
// default one when T has none). Answers the inner operation's result; the stream's error flag tells
// a short read.
int32_t SerializeSingleValueBody(void* value, TypeDescription* valueType, MetaStream& stream);

#pragma once
// The editable key track of one value type: samples in ascending time order, each with a value and a
// tangent mode, evaluated by bisection and stepping, linear blending or a Catmull-Rom cubic between
// the two keys around the time (the value rules are the type's AnimatedValueTraits).
//
// Invariant evaluation relies on: samples ascend in time and each carries the reciprocal of the gap
// to the next one (0 for a gap of 1e-4 or less, 1 for the last). Whoever changes samples calls
// OnKeysChanged, which sorts them (stably) and derives the reciprocals; the reader keeps the stored
// order and derives the reciprocals only.
//
// Instances exist for float, bool, int, Vector3, Quaternion, Transform, Color and Polar.
#include "animation/AnimationValueInterface.h"
#include "animation/Interpolation.h"
#include "core/DCArray.h"
#include "meta/ComputedValue.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeName.h"
#include "meta/ValueTypeReflection.h"

#include <cstdint>

class MemberDescription;

// One key. A new sample: time 0, reciprocal 1, interpolating, tangent mode unknown, the type's
// default value.
template <class T>
struct KeyframedValueSample {
    float mTime = 0.0f;
    float mRecipTimeToNextSample = 1.0f;
    bool mbInterpolateToNextKey = true;
    int32_t mTangentMode = eTangentUnknown;
    T mValue = AnimatedValueTraits<T>::Default();
};

template <class T>
class KeyframedValue : public KeyframedValueInterface, public AnimatedValueInterface<T> {
public:
    using Sample = KeyframedValueSample<T>;
    using Traits = AnimatedValueTraits<T>;

    KeyframedValue() = default;
    explicit KeyframedValue(const Symbol& name) { this->mName = name; }
    // Name, flags, range and every sample.
    KeyframedValue(const KeyframedValue& other);
    KeyframedValue& operator=(const KeyframedValue&) = delete;
    ~KeyframedValue() override = default;

    // ---- The keyed-track interface ----
    Symbol GetName() const override { return this->mName; }
    int32_t GetNumKeys() const override { return mSamples.GetSize(); }
    // Null outside the samples.
    void* GetSample(int32_t index) override;
    TypeDescription* GetSampleDescription() override;
    void* GetKeyValuePtr(int32_t index) override;
    TypeDescription* GetValueDescription() override { return ::GetTypeDescription<T>(); }
    bool TestFlags(int32_t mask) const override { return (this->mFlags & mask) != 0; }
    void SetFlags(int32_t mask) override { this->mFlags |= mask; }
    void ClearFlags(int32_t mask) override { this->mFlags &= ~mask; }
    int32_t GetValueKind() const override { return AnimatedValueInterface<T>::GetValueKind(); }
    TypeDescription* GetTypeDescription() override { return ::GetTypeDescription<KeyframedValue<T>>(); }
    void* GetObjectPointer() override { return this; }
    // Sorts the samples stably by time, derives the reciprocals and resolves unknown tangent modes
    // (bool: every key stepped; others: knot when interpolating, else stepped).
    virtual void OnKeysChanged();

    // ---- The animated-value interface ----
    // First and last key time; 1000000 and 0 without keys.
    float GetMinTime() const override;
    float GetMaxTime() const override;
    bool IsConstant() const override { return mSamples.GetSize() < 2; }
    bool IsEmpty() const override { return mSamples.GetSize() == 0; }
    // result is a ComputedValue<T>; contribution a non-null pointer (null counts as 1).
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;
    // values is an array of T.
    int32_t GetKeyData(float* times, int32_t* tangentModes, void* values) override;

    // The value at a time (no contribution, not additive).
    T Evaluate(float time) const;
    // Appends a key and runs OnKeysChanged: a key at the time of an existing one follows it.
    void AddKey(float time, const T& value, int32_t tangentMode = eTangentKnot);

    T mMinVal = Traits::Default();
    T mMaxVal = Traits::Default();
    DCArray<Sample> mSamples;

private:
    // Index lo of the pair with time(lo) <= time < time(lo + 1); n >= 2 and time inside the keys.
    int32_t FindSegment(float time) const;
    T EvaluateSegment(int32_t lo, float time) const;
};

// The reciprocal of the gap to the next key, as evaluation needs it (0 for 1e-4 s or less).
inline float KeyGapReciprocal(float gap) { return gap > 0.0001f ? 1.0f / gap : 0.0f; }

// The serialise operation of every keyed track type. Writing, and reading a stream whose version
// table lacks the track type or records another version of it, go member by member; otherwise the
// samples are read in place. Either way the reciprocals are derived from the times afterwards and
// the stored order is kept. Answers eOpFailed when the stream failed or a count exceeds what the
// bytes left can hold (before anything is resized).
template <class T>
int32_t KeyframedValueSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

extern template class KeyframedValue<float>;
extern template class KeyframedValue<bool>;
extern template class KeyframedValue<int>;
extern template class KeyframedValue<Vector3>;
extern template class KeyframedValue<Quaternion>;
extern template class KeyframedValue<Transform>;
extern template class KeyframedValue<Color>;
extern template class KeyframedValue<Polar>;

template <class T>
struct TypeName<KeyframedValue<T>> {
    static const char* Get() { return ComposeTemplateTypeName<KeyframedValue<T>, T>("KeyframedValue"); }
};
template <class T>
struct TypeName<KeyframedValueSample<T>> {
    static const char* Get() {
        static const char* const spName = type_name_detail::JoinSuffix(TypeName<KeyframedValue<T>>::Get(), "::Sample");
        return spName;
    }
};

template <class T>
struct TypeDescriptionGetter<KeyframedValue<T>> {
    static TypeDescription* Get();
};
template <class T>
struct TypeDescriptionGetter<KeyframedValueSample<T>> {
    static TypeDescription* Get();
};

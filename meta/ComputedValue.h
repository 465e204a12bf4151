#pragma once
// Computed values: the record an animated value's ComputeValue fills (ComputedValue<T>), and that
// record behind an interface that does not name T (ComputedValueDerived<T>), for code that knows a
// value type only by its description. eMetaOpCreateComputedValue on a value type makes one; its creator owns it
// and deletes it through the interface.
//
// The record's defaults are the zero state the mixers preset before every evaluation: zero values
// (rotations and colours (0, 0, 0, 0)), additive values that change nothing when added (identity
// rotation, opaque black, unit radius), contributions 0 and a mix scale of 1.
#include "core/Color.h"
#include "core/FixedSizePool.h"
#include "core/FloatToInt.h"
#include "core/Polar.h"
#include "core/Transform.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

class MemberDescription;
class String;
class TypeDescription;

// The zero state of a type's value and additive value (a default T unless specialised).
template <class T>
struct ComputedValueZero {
    static T Value() { return T{}; }
    static T Additive() { return T{}; }
};
template <>
struct ComputedValueZero<Quaternion> {
    static Quaternion Value() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static Quaternion Additive() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
};
template <>
struct ComputedValueZero<Color> {
    static Color Value() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static Color Additive() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
};
template <>
struct ComputedValueZero<Polar> {
    static Polar Value() { return {0.0f, 0.0f, 0.0f}; }
    static Polar Additive() { return {1.0f, 0.0f, 0.0f}; }
};
template <>
struct ComputedValueZero<Transform> {
    static Transform Value() { return {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}; }
    static Transform Additive() { return {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}; }
};

// What ComputeValue writes: mValue with the weight mContribution, or (additive values) mAdditiveValue
// with contribution 0. mMixScale is preset to 1; a value may lower it, and the mixer scales its
// controller's additive mix by it.
template <class T>
class ComputedValue {
public:
    T mValue = ComputedValueZero<T>::Value();
    T mAdditiveValue = ComputedValueZero<T>::Additive();
    float mContribution = 0.0f;
    float mMixScale = 1.0f;
};

// A Transform weighs its translation (mContribution) and its rotation (mRotationContribution) apart.
template <>
class ComputedValue<Transform> {
public:
    Transform mValue = ComputedValueZero<Transform>::Value();
    Transform mAdditiveValue = ComputedValueZero<Transform>::Additive();
    float mContribution = 0.0f;
    float mRotationContribution = 0.0f;
    float mMixScale = 1.0f;
};

// a + trunc(f × (b − a)) with the difference taken in 64 bits; a step past the int range saturates
// and a NaN step is 0, so any f gives a defined int.
inline int32_t BlendIntTowards(int32_t a, int32_t b, float f) {
    const float step = f * float(int64_t(b) - int64_t(a));
    int64_t whole = 0;
    if (step >= 4294967296.0f)
        whole = int64_t(4294967296LL);
    else if (step <= -4294967296.0f)
        whole = -int64_t(4294967296LL);
    else if (!__builtin_isnan(step))
        whole = int64_t(step);
    const int64_t sum = int64_t(a) + whole;
    if (sum > INT32_MAX)
        return INT32_MAX;
    if (sum < INT32_MIN)
        return INT32_MIN;
    return int32_t(sum);
}

// How BlendInto moves a target toward the value by f: linear for the continuous types, spherical for
// rotations, a switch at one half for bool and String; any other type (handles) is always taken over.
template <class T>
struct ComputedValueBlend {
    static void Apply(T& target, const T& value, float) { target = value; }
};
template <>
struct ComputedValueBlend<float> {
    static void Apply(float& target, float value, float f) { target = target + (value - target) * f; }
};
template <>
struct ComputedValueBlend<int> {
    static void Apply(int& target, int value, float f) { target = BlendIntTowards(target, value, f); }
};
template <>
struct ComputedValueBlend<Vector3> {
    static void Apply(Vector3& target, const Vector3& value, float f) { target = target + (value - target) * f; }
};
template <>
struct ComputedValueBlend<Polar> {
    static void Apply(Polar& target, const Polar& value, float f) {
        target.mR += (value.mR - target.mR) * f;
        target.mTheta += (value.mTheta - target.mTheta) * f;
        target.mPhi += (value.mPhi - target.mPhi) * f;
    }
};
template <>
struct ComputedValueBlend<Color> {
    static void Apply(Color& target, const Color& value, float f) {
        target.r += (value.r - target.r) * f;
        target.g += (value.g - target.g) * f;
        target.b += (value.b - target.b) * f;
        target.a += (value.a - target.a) * f;
    }
};
template <>
struct ComputedValueBlend<Quaternion> {
    static void Apply(Quaternion& target, const Quaternion& value, float f) {
        const Quaternion from = target;
        Quaternion::Slerp(target, from, value, f);
    }
};
template <>
struct ComputedValueBlend<bool> {
    static void Apply(bool& target, bool value, float f) {
        if (f >= 0.5f)
            target = value;
    }
};
template <>
struct ComputedValueBlend<String> {
    template <class S>
    static void Apply(S& target, const S& value, float f) {
        if (f >= 0.5f)
            target = value;
    }
};

// The interface of every computed value: nothing but the virtual table.
class ComputedValueBase {
public:
    ComputedValueBase() = default;
    ComputedValueBase(const ComputedValueBase&) = delete;
    ComputedValueBase& operator=(const ComputedValueBase&) = delete;
    virtual ~ComputedValueBase() = default;

    // The address of the ComputedValue<T> record (its mValue comes first).
    virtual void* GetValuePtr() = 0;
    virtual const void* GetValuePtrConst() const = 0;
    // 1.0 when the value contributes at all (a NaN contribution counts), else 0.0; a Transform
    // answers the larger of its two contributions.
    virtual float GetWeight() const = 0;
    // Moves the target (a T) toward mValue by the contribution times the weight.
    virtual void BlendInto(void* target, float weight) const = 0;
};

// A computed value in one block of the smallest shared size pool that fits it (the engine heap for
// anything larger); the deleting destructor gives the block back there.
template <class T>
class ComputedValueDerived : public ComputedValueBase, public ComputedValue<T> {
public:
    ComputedValueDerived() = default;
    ~ComputedValueDerived() override = default;

    void* GetValuePtr() override { return &this->mValue; }
    const void* GetValuePtrConst() const override { return &this->mValue; }
    float GetWeight() const override {
        if constexpr (std::is_same_v<T, Transform>)
            return this->mContribution > this->mRotationContribution ? this->mContribution
                                                                     : this->mRotationContribution;
        else
            return this->mContribution != 0.0f ? 1.0f : 0.0f;
    }
    void BlendInto(void* target, float weight) const override {
        T& to = *static_cast<T*>(target);
        if constexpr (std::is_same_v<T, Transform>) {
            ComputedValueBlend<Vector3>::Apply(to.mTrans, this->mValue.mTrans, this->mContribution * weight);
            ComputedValueBlend<Quaternion>::Apply(to.mRot, this->mValue.mRot, this->mRotationContribution * weight);
        } else {
            ComputedValueBlend<T>::Apply(to, this->mValue, this->mContribution * weight);
        }
    }

    static void* operator new(size_t size) noexcept {
        FixedSizePool* pool = FixedSizePool::FindBySize(size);
        return pool ? pool->Alloc(size, "ComputedValueDerived") : ::operator new(size, std::nothrow);
    }
    static void operator delete(void* block, size_t size) noexcept {
        if (!block)
            return;
        if (FixedSizePool* pool = FixedSizePool::FindBySize(size))
            pool->Free(block);
        else
            ::operator delete(block);
    }
};

// User data of eMetaOpCreateComputedValue (called with a null object): the new value goes to mpResult; a non-null
// mpInitialValue (a T) is copied into its mValue where the type's operation takes one.
struct MetaCreateComputedValueData {
    ComputedValueBase* mpResult = nullptr;
    const void* mpInitialValue = nullptr;
};

// eMetaOpCreateComputedValue of T: a zero-state computed value, with mValue copied from the offered initial value;
// 0 without memory, leaving the result untouched.
template <class T>
int32_t CreateComputedValueOperation(void*, TypeDescription*, MemberDescription*, void* userData) {
    auto* data = static_cast<MetaCreateComputedValueData*>(userData);
    auto* value = new ComputedValueDerived<T>();
    if (!value)
        return 0;
    if (data->mpInitialValue)
        value->mValue = *static_cast<const T*>(data->mpInitialValue);
    data->mpResult = value;
    return 1;
}

// The create-computed-value operation on the value types; RegisterAllTypes runs it after the mixer
// operations. Animation fills it (AnimationServices).
void InstallComputedValueOperations();

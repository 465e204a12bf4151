#pragma once
// Computed property values: what an animated value computes into before the result is applied to a
// property key. Only the class template and the record of operation 48 live here; the animated-value
// family fills the installer and uses the values.
#include "core/FixedSizePool.h"

#include <cstddef>
#include <new>
#include <type_traits>

class HandleBase;

// The base of every computed value: nothing but the virtual table.
class ComputedValueBase {
public:
    ComputedValueBase() = default;
    ComputedValueBase(const ComputedValueBase&) = delete;
    ComputedValueBase& operator=(const ComputedValueBase&) = delete;
    virtual ~ComputedValueBase() = default;

    virtual void* GetValuePtr() = 0;
    virtual const void* GetValuePtrConst() const = 0;
    // 1.0 when the value contributes at all, else 0.0.
    virtual float GetWeight() const = 0;
    // Moves the target (a T) towards the value.
    virtual void BlendInto(void* target, float weight) const = 0;
};

// The data of a computed value of T.
template <class T>
class ComputedValue {
public:
    T mValue{};
    T mAdditiveValue{};
    float mContribution = 0.0f;
    float mFourth = 1.0f;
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
    float GetWeight() const override { return this->mContribution != 0.0f ? 1.0f : 0.0f; }
    // Handles (and anything that cannot be blended) take the value; numbers move by contribution
    // times weight.
    void BlendInto(void* target, float weight) const override {
        T& to = *static_cast<T*>(target);
        if constexpr (std::is_arithmetic_v<T>)
            to = T(to + (this->mValue - to) * (this->mContribution * weight));
        else
            to = this->mValue;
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

// User data of operation 48 (called with a null object): the new value goes to mpResult; the
// initial value is offered but computed values start from their own initial fields.
struct MetaCreateComputedValueData {
    ComputedValueBase* mpResult = nullptr;
    const void* mpInitialValue = nullptr;
};

// The create-computed-value operation on the value types; RegisterAllTypes runs it after the mixer
// operations. Nothing until the animated-value family provides it (AnimationServices).
void InstallComputedValueOperations();

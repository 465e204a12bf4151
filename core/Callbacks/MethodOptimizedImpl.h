#pragma once
#include "core/Callbacks/CallbackArg.h"
#include "core/Callbacks/CallbackPools.h"
#include "core/Callbacks/FunctionBase.h"
#include "core/PoolTable.h"
#include "core/TypeDescriptionFwd.h"

#include <new>
#include <type_traits>

template <class Signature>
class MethodImplBase;

// The common base of every bound-method callback taking a T.
template <class T>
class MethodImplBase<void(T)> : public FunctionBase {};

template <class C, class Signature>
class MethodOptimizedImpl;

// A member function of C bound to one object of C.
template <class C, class T>
class MethodOptimizedImpl<C, void(T)> final : public MethodImplBase<void(T)> {
public:
    using Method = void (C::*)(T);

    MethodOptimizedImpl(C* object, Method method) : mpObject(object), mMethod(method) {}

    bool IsEqual(const FunctionBase* other) const override {
        auto* same = dynamic_cast<const MethodOptimizedImpl*>(other);
        return same && same->mpObject == mpObject && same->mMethod == mMethod;
    }
    void* GetObject() const override { return const_cast<std::remove_cv_t<C>*>(mpObject); }
    TypeDescription* GetArgDescription() const override { return GetTypeDescription<std::remove_cvref_t<T>>(); }
    // A value described as another type (a key written with the wrong type) is not read: the call
    // does nothing. Callers that pass no description vouch for the type.
    void Call(void* argument, TypeDescription* description) override {
        if (!argument || (description && description != GetArgDescription()))
            return;
        (mpObject->*mMethod)(CallbackArg<T>::Read(argument));
    }
    void Call2(void* argument, TypeDescription* description) override { Call(argument, description); }
    void Call3(void* argument, TypeDescription* description) override { Call(argument, description); }
    void Call4(void* argument, TypeDescription* description) override { Call(argument, description); }

    // Every instance has one size: the "FunctionBase" pool's element size.
    static void* operator new(size_t size) noexcept {
        static_assert(sizeof(MethodOptimizedImpl) == kPoolElementSizeFunctionBase, "pool element size");
        return AllocMethodCallbackBlock(size);
    }
    static void operator delete(void* block) noexcept { FreeMethodCallbackBlock(block); }

private:
    C* mpObject;
    Method mMethod;
};

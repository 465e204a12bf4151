/*
 * Wraps a free function of one argument as a callback that a CallbackList can own, with its memory
 * drawn from the size pools. The deduction guide lets the function pointer alone select the type.
 */
#pragma once
#include "core/Callbacks/CallbackArg.h"
#include "core/Callbacks/CallbackPools.h"
#include "core/Callbacks/FunctionBase.h"
#include "core/TypeDescriptionFwd.h"

#include <new>
#include <type_traits>

template <class Signature, class Function>
class FunctionImpl;

// A free function of one argument.
template <class T>
class FunctionImpl<void(T), void (*)(T)> final : public FunctionBase {
public:
    using Function = void (*)(T);

    explicit FunctionImpl(Function function) : mpFunction(function) {}

    // The cast fails for null and for a callback of another kind or argument type, so those
    // compare unequal.
    bool IsEqual(const FunctionBase* other) const override {
        auto* same = dynamic_cast<const FunctionImpl*>(other);
        return same && same->mpFunction == mpFunction;
    }
    TypeDescription* GetArgDescription() const override { return GetTypeDescription<std::remove_cvref_t<T>>(); }
    // The description is not consulted, so the pointer must lead to a value readable as T.
    void Call(void* argument, TypeDescription*) override { mpFunction(CallbackArg<T>::Read(argument)); }
    void Call2(void* argument, TypeDescription* description) override { Call(argument, description); }
    void Call3(void* argument, TypeDescription* description) override { Call(argument, description); }
    void Call4(void* argument, TypeDescription* description) override { Call(argument, description); }

    // Being noexcept, a null block makes the new expression yield null without running the
    // constructor.
    static void* operator new(size_t size) noexcept { return AllocFunctionCallbackBlock(size); }
    static void operator delete(void* block, size_t size) noexcept { FreeFunctionCallbackBlock(block, size); }

private:
    Function mpFunction;
};

template <class T>
FunctionImpl(void (*)(T)) -> FunctionImpl<void(T), void (*)(T)>;

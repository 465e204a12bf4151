#pragma once
#include "core/Callbacks/CallbackPools.h"
#include "core/Callbacks/FunctionBase.h"
#include "meta/IntrinsicTypes.h"

#include <cmath>
#include <type_traits>

// A preference change callback over a free function of one value. Unlike a plain FunctionImpl it
// checks the key's type before it reads the value: a key of the callback's own type is passed as it
// is; for bool and float callbacks an int, float or double key is converted; any other type is not
// called (the key counts as missing). Blocks come from the shared size pools, like FunctionImpl's.
template <class T>
class PreferenceCallback final : public FunctionBase {
public:
    using Function = void (*)(const T&);

    explicit PreferenceCallback(Function function) : mpFunction(function) {}

    bool IsEqual(const FunctionBase* other) const override {
        auto* same = dynamic_cast<const PreferenceCallback*>(other);
        return same && same->mpFunction == mpFunction;
    }
    TypeDescription* GetArgDescription() const override { return ::GetTypeDescription<T>(); }
    void Call(void* argument, TypeDescription* type) override {
        if (!argument)
            return;
        if (type == ::GetTypeDescription<T>()) {
            if constexpr (std::is_same_v<T, bool>)
                mpFunction(*static_cast<const unsigned char*>(argument) != 0);
            else
                mpFunction(*static_cast<const T*>(argument));
            return;
        }
        if constexpr (std::is_same_v<T, float> || std::is_same_v<T, bool>) {
            double number = 0.0;
            if (ReadNumber(argument, type, number))
                mpFunction(std::is_same_v<T, bool> ? T(number != 0.0) : T(number));
        }
    }
    void Call2(void* argument, TypeDescription* type) override { Call(argument, type); }
    void Call3(void* argument, TypeDescription* type) override { Call(argument, type); }
    void Call4(void* argument, TypeDescription* type) override { Call(argument, type); }

    static void* operator new(size_t size) noexcept { return AllocFunctionCallbackBlock(size); }
    static void operator delete(void* block, size_t size) noexcept { FreeFunctionCallbackBlock(block, size); }

private:
    static bool ReadNumber(void* argument, TypeDescription* type, double& number) {
        if (type == ::GetTypeDescription<int>())
            number = *static_cast<const int*>(argument);
        else if (type == ::GetTypeDescription<float>())
            number = *static_cast<const float*>(argument);
        else if (type == ::GetTypeDescription<double>())
            number = *static_cast<const double*>(argument);
        else
            return false;
        return !std::isnan(number);
    }

    Function mpFunction;
};

#pragma once
#include <type_traits>

// Reads a callback argument of type T from the pointer a caller passes: a reference is the pointer
// itself, a bool is read as 0 or 1 (any non-zero byte is true), anything else is copied.
template <class T>
struct CallbackArg {
    using Value = std::remove_cv_t<T>;
    static Value Read(void* argument) { return *static_cast<const Value*>(argument); }
};

template <class T>
struct CallbackArg<T&> {
    static T& Read(void* argument) { return *static_cast<T*>(argument); }
};

template <>
struct CallbackArg<bool> {
    static bool Read(void* argument) { return *static_cast<const unsigned char*>(argument) != 0; }
};
template <>
struct CallbackArg<const bool> : CallbackArg<bool> {};
template <>
struct CallbackArg<const bool&> : CallbackArg<bool> {};

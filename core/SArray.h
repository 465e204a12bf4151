#pragma once
#include <cstdint>

// A fixed array of N values held inline, reflected as "SArray<T,N>" (meta/SArrayReflection.h):
// serialised as its N elements in order, with no count.
template <class T, int N>
struct SArray {
    static_assert(N > 0, "an SArray holds at least one element");
    T mData[N] = {};

    static constexpr int32_t GetSize() { return N; }
    T& operator[](int32_t index) { return mData[index]; }
    const T& operator[](int32_t index) const { return mData[index]; }
    T* begin() { return mData; }
    T* end() { return mData + N; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + N; }

    friend bool operator==(const SArray& a, const SArray& b) {
        for (int32_t i = 0; i < N; ++i) {
            if (!(a.mData[i] == b.mData[i]))
                return false;
        }
        return true;
    }
};

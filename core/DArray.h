#pragma once
// A plain growable array of trivially copyable values: the int size, the int capacity and the
// element storage (engine heap), with no container interface. A full array grows to twice its
// capacity, or to 8 from 0. Copies get storage of the source's capacity; assignment keeps the
// target's storage when it is large enough. Allocation failure leaves the array as it was and the
// call answers false.
#include "core/EngineHeap.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <class T>
class DArray {
    static_assert(std::is_trivially_copyable_v<T>, "DArray holds plain values");

public:
    DArray() = default;
    DArray(const DArray& other) { CopyFrom(other, other.mCapacity); }
    DArray& operator=(const DArray& other) {
        if (this == &other)
            return *this;
        if (mCapacity >= other.mSize) {
            if (other.mSize > 0)
                std::memcpy(mpStorage, other.mpStorage, size_t(other.mSize) * sizeof(T));
            mSize = other.mSize;
            return *this;
        }
        Release();
        CopyFrom(other, other.mCapacity);
        return *this;
    }
    ~DArray() { Release(); }

    int32_t GetSize() const { return mSize; }
    int32_t GetCapacity() const { return mCapacity; }
    bool IsEmpty() const { return mSize == 0; }
    // The first index whose element equals the value (T's ==), or -1.
    int32_t IndexOf(const T& value) const {
        for (int32_t i = 0; i < mSize; ++i) {
            if (mpStorage[i] == value)
                return i;
        }
        return -1;
    }
    T& operator[](int32_t index) { return mpStorage[index]; }
    const T& operator[](int32_t index) const { return mpStorage[index]; }
    const T* begin() const { return mpStorage; }
    const T* end() const { return mpStorage + mSize; }

    // Raises the capacity to at least `capacity`; the held values are kept.
    bool Reserve(int32_t capacity) {
        if (capacity <= mCapacity)
            return true;
        T* storage = static_cast<T*>(EngineHeap::Alloc(size_t(capacity) * sizeof(T)));
        if (!storage)
            return false;
        if (mSize > 0)
            std::memcpy(storage, mpStorage, size_t(mSize) * sizeof(T));
        EngineHeap::Free(mpStorage);
        mpStorage = storage;
        mCapacity = capacity;
        return true;
    }
    bool Add(const T& value) {
        if (mSize == mCapacity) {
            if (mCapacity == INT32_MAX)
                return false;
            const int32_t grown = mCapacity == 0 ? 8 : (mCapacity > INT32_MAX / 2 ? INT32_MAX : 2 * mCapacity);
            if (!Reserve(grown))
                return false;
        }
        mpStorage[mSize++] = value;
        return true;
    }
    // Size 0; the storage stays.
    void Clear() { mSize = 0; }

    friend bool operator==(const DArray& a, const DArray& b) {
        return a.mSize == b.mSize &&
               (a.mSize == 0 || std::memcmp(a.mpStorage, b.mpStorage, size_t(a.mSize) * sizeof(T)) == 0);
    }

    int32_t mSize = 0;
    int32_t mCapacity = 0;
    T* mpStorage = nullptr;

private:
    void CopyFrom(const DArray& other, int32_t capacity) {
        mSize = 0;
        mCapacity = 0;
        mpStorage = nullptr;
        if (capacity < other.mSize)
            capacity = other.mSize;
        if (capacity <= 0 || !Reserve(capacity))
            return;
        if (other.mSize > 0)
            std::memcpy(mpStorage, other.mpStorage, size_t(other.mSize) * sizeof(T));
        mSize = other.mSize;
    }
    void Release() {
        EngineHeap::Free(mpStorage);
        mpStorage = nullptr;
        mSize = 0;
        mCapacity = 0;
    }
};

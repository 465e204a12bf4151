#pragma once
#include "core/ContainerInterface.h"
#include "core/ContainersFwd.h"
#include "core/EngineHeap.h"
#include "core/Ptr.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// Types whose objects may be moved to another address by copying their bytes (the source is then
// forgotten, not destroyed). Growth moves such elements with one memcpy.
template <class T>
struct IsTriviallyRelocatable : std::is_trivially_copyable<T> {};
template <>
struct IsTriviallyRelocatable<String> : std::true_type {};
// A Ptr moves without calling its reference hook.
template <class U>
struct IsTriviallyRelocatable<Ptr<U>> : std::true_type {};

// A growable array: `mSize` constructed elements in a buffer of `mCapacity` places from the engine
// heap (null when the capacity is 0). When full, an append grows the capacity by 4 while the size is
// below 5 and by the size after that (4, 8, 16, 32, ...; from 3: 7, 14). Removals never shrink the
// buffer. Allocation failure leaves the array as it was and the call answers false.
//
// Reflective access (ContainerInterface) checks every index; the typed operator[] does not.
template <class T>
class DCArray : public ContainerInterface {
public:
    DCArray() = default;
    DCArray(const DCArray& other);
    DCArray(DCArray&& other) noexcept;
    DCArray& operator=(const DCArray& other);
    DCArray& operator=(DCArray&& other) noexcept;
    ~DCArray() override;

    // ContainerInterface
    TypeDescription* GetContainerDataClassDescription() const final { return ContainerElementType<T>::Get(); }
    int32_t GetSize() const final { return mSize; }
    String GetElementName(int32_t index) const final { return String::FromInt(index); }
    void* GetElement(int32_t index) final { return IsIndex(index) ? mpStorage + index : nullptr; }
    // n = 0 empties (capacity kept); any other n first grows the capacity by n, then drops
    // elements from the end or appends default elements until the size is n.
    void Resize(int32_t n) final;
    // Destroys every element; buffer and capacity stay.
    void ClearElements() final;
    // Shifts the later elements down; an index at or past the last element drops the last one.
    void RemoveElement(int32_t index) final;
    // Inserts at index (clamped to the size) and shifts the rest up; the key is ignored.
    void AddElement(int32_t index, const void* key, const void* value) final;
    void SetElement(int32_t index, const void* key, const void* value) final;

    int32_t GetCapacity() const { return mCapacity; }
    bool IsEmpty() const { return mSize == 0; }
    T& operator[](int32_t index) { return mpStorage[index]; }
    const T& operator[](int32_t index) const { return mpStorage[index]; }
    T* Data() { return mpStorage; }
    const T* Data() const { return mpStorage; }
    T* begin() { return mpStorage; }
    T* end() { return mpStorage + mSize; }
    const T* begin() const { return mpStorage; }
    const T* end() const { return mpStorage + mSize; }
    T& Back() { return mpStorage[mSize - 1]; }

    bool Add(const T& value) {
        if (mSize == mCapacity)
            return AddWhenFull(T(value));
        ::new (static_cast<void*>(mpStorage + mSize)) T(value);
        ++mSize;
        return true;
    }
    bool Add(T&& value) {
        if (mSize == mCapacity)
            return AddWhenFull(std::move(value));
        ::new (static_cast<void*>(mpStorage + mSize)) T(std::move(value));
        ++mSize;
        return true;
    }
    // Appends a default element; null when the buffer cannot grow.
    T* AddDefault();
    // Drops the last element (nothing when empty).
    void RemoveLast();
    // Index of the first element equal to the value, or -1.
    int32_t IndexOf(const T& value) const;

    // Changes the capacity by count (negative shrinks, dropping elements past the new capacity).
    // False when the result does not fit an i32 or the buffer cannot be had.
    bool Grow(int32_t count);
    // Copy assignment: keeps a buffer at least as large as the source's capacity.
    bool Assign(const DCArray& source);

private:
    // The description getter names the size and capacity members.
    template <class>
    friend struct TypeDescriptionGetter;

    bool IsIndex(int32_t index) const { return index >= 0 && index < mSize; }
    bool AddWhenFull(T&& value);
    bool GrowWhenFull();
    bool Reallocate(int32_t capacity);
    void DestroyRange(int32_t first, int32_t last);
    static T* AllocateBuffer(int32_t capacity);
    static void FreeBuffer(T* buffer);
    static void Relocate(T* destination, T* source, int32_t count);

    int32_t mSize = 0;
    int32_t mCapacity = 0;
    T* mpStorage = nullptr;
};

template <class T>
T* DCArray<T>::AllocateBuffer(int32_t capacity) {
    if (capacity < 1)
        return nullptr;
    size_t bytes = size_t(capacity) * sizeof(T);
    if constexpr (alignof(T) > 16)
        return static_cast<T*>(EngineHeap::AllocAligned(bytes, alignof(T)));
    else
        return static_cast<T*>(EngineHeap::Alloc(bytes));
}

template <class T>
void DCArray<T>::FreeBuffer(T* buffer) {
    EngineHeap::Free(buffer);
}

template <class T>
void DCArray<T>::Relocate(T* destination, T* source, int32_t count) {
    if (count <= 0)
        return;
    if constexpr (IsTriviallyRelocatable<T>::value) {
        std::memcpy(static_cast<void*>(destination), static_cast<const void*>(source), size_t(count) * sizeof(T));
    } else {
        for (int32_t i = 0; i < count; ++i) {
            ::new (static_cast<void*>(destination + i)) T(std::move(source[i]));
            source[i].~T();
        }
    }
}

template <class T>
void DCArray<T>::DestroyRange(int32_t first, int32_t last) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
        for (int32_t i = first; i < last; ++i)
            mpStorage[i].~T();
    }
}

template <class T>
bool DCArray<T>::Reallocate(int32_t capacity) {
    T* buffer = AllocateBuffer(capacity);
    if (capacity > 0 && !buffer)
        return false;
    int32_t kept = mSize < capacity ? mSize : (capacity > 0 ? capacity : 0);
    Relocate(buffer, mpStorage, kept);
    DestroyRange(kept, mSize);
    FreeBuffer(mpStorage);
    mpStorage = buffer;
    mSize = kept;
    mCapacity = capacity > 0 ? capacity : 0;
    return true;
}

template <class T>
bool DCArray<T>::Grow(int32_t count) {
    if (count == 0)
        return true;
    int64_t capacity = int64_t(mCapacity) + count;
    if (capacity > INT32_MAX)
        return false;
    return Reallocate(int32_t(capacity < 0 ? 0 : capacity));
}

template <class T>
bool DCArray<T>::GrowWhenFull() {
    return Grow(mSize < 5 ? 4 : mSize);
}

template <class T>
bool DCArray<T>::AddWhenFull(T&& value) {
    // The value is a copy already, so it may have come from this very buffer.
    if (!GrowWhenFull())
        return false;
    ::new (static_cast<void*>(mpStorage + mSize)) T(std::move(value));
    ++mSize;
    return true;
}

template <class T>
T* DCArray<T>::AddDefault() {
    if (mSize == mCapacity && !GrowWhenFull())
        return nullptr;
    T* element = ::new (static_cast<void*>(mpStorage + mSize)) T();
    ++mSize;
    return element;
}

template <class T>
void DCArray<T>::RemoveLast() {
    if (mSize == 0)
        return;
    --mSize;
    mpStorage[mSize].~T();
}

template <class T>
int32_t DCArray<T>::IndexOf(const T& value) const {
    for (int32_t i = 0; i < mSize; ++i) {
        if (mpStorage[i] == value)
            return i;
    }
    return -1;
}

template <class T>
DCArray<T>::DCArray(const DCArray& other) : ContainerInterface(other) {
    int32_t capacity = other.mCapacity > 0 ? other.mCapacity : 0;
    mpStorage = AllocateBuffer(capacity);
    if (!mpStorage)
        return;
    mCapacity = capacity;
    for (; mSize < other.mSize; ++mSize)
        ::new (static_cast<void*>(mpStorage + mSize)) T(other.mpStorage[mSize]);
}

template <class T>
DCArray<T>::DCArray(DCArray&& other) noexcept
    : ContainerInterface(other), mSize(other.mSize), mCapacity(other.mCapacity), mpStorage(other.mpStorage) {
    other.mSize = 0;
    other.mCapacity = 0;
    other.mpStorage = nullptr;
}

template <class T>
DCArray<T>& DCArray<T>::operator=(const DCArray& other) {
    Assign(other);
    return *this;
}

template <class T>
DCArray<T>& DCArray<T>::operator=(DCArray&& other) noexcept {
    if (this == &other)
        return *this;
    DestroyRange(0, mSize);
    FreeBuffer(mpStorage);
    mSize = other.mSize;
    mCapacity = other.mCapacity;
    mpStorage = other.mpStorage;
    other.mSize = 0;
    other.mCapacity = 0;
    other.mpStorage = nullptr;
    return *this;
}

template <class T>
DCArray<T>::~DCArray() {
    DestroyRange(0, mSize);
    mSize = 0;
    FreeBuffer(mpStorage);
}

template <class T>
bool DCArray<T>::Assign(const DCArray& source) {
    if (this == &source)
        return true;
    ClearElements();
    if (mpStorage && mCapacity < source.mCapacity) {
        FreeBuffer(mpStorage);
        mpStorage = nullptr;
    }
    if (mCapacity < source.mCapacity)
        mCapacity = source.mCapacity;
    if (!mpStorage) {
        mpStorage = AllocateBuffer(mCapacity);
        if (!mpStorage) {
            mCapacity = 0;
            return source.mSize == 0;
        }
    }
    for (; mSize < source.mSize; ++mSize)
        ::new (static_cast<void*>(mpStorage + mSize)) T(source.mpStorage[mSize]);
    return true;
}

template <class T>
void DCArray<T>::Resize(int32_t n) {
    if (n < 0)
        return;
    if (n == 0) {
        ClearElements();
        return;
    }
    if (!Grow(n))
        return;
    if (n < mSize) {
        DestroyRange(n, mSize);
    } else {
        for (int32_t i = mSize; i < n; ++i)
            ::new (static_cast<void*>(mpStorage + i)) T();
    }
    mSize = n;
}

template <class T>
void DCArray<T>::ClearElements() {
    DestroyRange(0, mSize);
    mSize = 0;
}

template <class T>
void DCArray<T>::RemoveElement(int32_t index) {
    if (index < 0 || mSize == 0)
        return;
    // Compared against the last index, not index + 1: an index near INT32_MAX must not overflow.
    for (int32_t i = index; i < mSize - 1; ++i)
        mpStorage[i] = std::move(mpStorage[i + 1]);
    RemoveLast();
}

template <class T>
void DCArray<T>::AddElement(int32_t index, const void* key, const void* value) {
    if (index < 0)
        return;
    // Copied first: the value may be one of this array's elements.
    T element = value ? T(*static_cast<const T*>(value)) : T();
    if (index > mSize)
        index = mSize;
    if (!AddDefault())
        return;
    for (int32_t i = mSize - 1; i > index; --i)
        mpStorage[i] = std::move(mpStorage[i - 1]);
    mpStorage[index] = std::move(element);
}

template <class T>
void DCArray<T>::SetElement(int32_t index, const void* key, const void* value) {
    if (!IsIndex(index))
        return;
    if (value)
        mpStorage[index] = *static_cast<const T*>(value);
    else
        mpStorage[index] = T();
}

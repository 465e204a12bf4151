#pragma once
#include "core/WeakPointerID.h"

// A weak reference to a T derived from WeakPointerID: reads null once the object is destroyed.
template <class T>
class WeakPtr {
public:
    WeakPtr() = default;
    WeakPtr(T* object) { Assign(object); }
    WeakPtr(const WeakPtr& other) { Copy(other); }
    ~WeakPtr() { Reset(); }

    WeakPtr& operator=(const WeakPtr& other) {
        Copy(other);
        return *this;
    }
    WeakPtr& operator=(T* object) {
        Assign(object);
        return *this;
    }

    // Takes the object's slot before letting the previous one go, so re-assigning the object it
    // already follows leaves the count as it was.
    void Assign(T* object) {
        WeakPointerSlot* slot = object ? WeakPointerID::GetSlot(object) : nullptr;
        WeakPointerSlot* previous = mpSlot;
        mpSlot = slot;
        if (previous)
            WeakPointerSlot::Release(previous);
    }

    void Copy(const WeakPtr& other) {
        WeakPointerSlot* slot = other.mpSlot;
        if (slot)
            ++slot->mCount;
        WeakPointerSlot* previous = mpSlot;
        mpSlot = slot;
        if (previous)
            WeakPointerSlot::Release(previous);
    }

    void Reset() {
        WeakPointerSlot* previous = mpSlot;
        mpSlot = nullptr;
        if (previous)
            WeakPointerSlot::Release(previous);
    }

    // Null when empty or when the object is gone.
    T* Get() const { return mpSlot ? static_cast<T*>(mpSlot->mpObject) : nullptr; }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }

    WeakPointerSlot* GetSlot() const { return mpSlot; }

private:
    WeakPointerSlot* mpSlot = nullptr;
};

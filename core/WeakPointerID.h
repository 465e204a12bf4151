#pragma once
#include "core/WeakPointerSlot.h"

// Base of every object that weak pointers can follow. The slot is made on first demand and
// outlives the object while weak pointers still hold it.
class WeakPointerID {
public:
    WeakPointerID() = default;
    // A copy is a different object: it is followed through a slot of its own.
    WeakPointerID(const WeakPointerID&) {}
    WeakPointerID& operator=(const WeakPointerID&) { return *this; }
    virtual ~WeakPointerID();

    // The object's slot with its count raised by 1; null only when the slot pool is exhausted.
    static WeakPointerSlot* GetSlot(WeakPointerID* object);

    WeakPointerSlot* mpWeakPointerSlot = nullptr;
};

#pragma once
#include <cstdint>

class WeakPointerID;

// The shared record behind weak pointers to one object. Taken from the "WeakPointerSlot" pool.
// Owned by the object while it lives and no weak pointer holds it (count 0); owned by its weak
// pointers once the object is gone (object null), the last of them frees it.
struct WeakPointerSlot {
    WeakPointerID* mpObject;
    int32_t mCount;

    static WeakPointerSlot* Create(WeakPointerID* object);
    static void Free(WeakPointerSlot* slot);
    // Drops one holder; frees the slot when that was the last holder of a dead object's slot.
    static void Release(WeakPointerSlot* slot);
};
static_assert(sizeof(WeakPointerSlot) == 16, "weak pointer slots are 16 bytes");

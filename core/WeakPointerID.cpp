/*
 * Keeps the shared slot through which weak pointers learn that their object is gone. GetSlot makes
 * it on demand and counts a holder. The object's destructor frees an unheld slot, or clears its
 * object pointer and leaves the freeing to the last Release.
 */
#include "core/WeakPointerID.h"

#include "core/FixedSizePool.h"
#include "core/PoolTable.h"

#include <new>

static_assert(sizeof(WeakPointerSlot) == kPoolElementSizeWeakPointerSlot, "pool element size");

WeakPointerSlot* WeakPointerSlot::Create(WeakPointerID* object) {
    void* block = PoolTable::Get(ePoolWeakPointerSlot).Alloc(sizeof(WeakPointerSlot), "WeakPointerSlot");
    if (!block)
        return nullptr;
    return ::new (block) WeakPointerSlot{object, 0};
}

void WeakPointerSlot::Free(WeakPointerSlot* slot) {
    // Once the pool table is gone there is no pool to return the slot to.
    if (PoolTable::IsAlive())
        PoolTable::Get(ePoolWeakPointerSlot).Free(slot);
}

void WeakPointerSlot::Release(WeakPointerSlot* slot) {
    // While the object lives, a slot with count 0 is kept for its next weak pointer.
    if (--slot->mCount == 0 && !slot->mpObject)
        Free(slot);
}

WeakPointerSlot* WeakPointerID::GetSlot(WeakPointerID* object) {
    if (!object->mpWeakPointerSlot) {
        object->mpWeakPointerSlot = WeakPointerSlot::Create(object);
        if (!object->mpWeakPointerSlot)
            return nullptr;
    }
    ++object->mpWeakPointerSlot->mCount;
    return object->mpWeakPointerSlot;
}

WeakPointerID::~WeakPointerID() {
    WeakPointerSlot* slot = mpWeakPointerSlot;
    if (!slot)
        return;
    mpWeakPointerSlot = nullptr;
    if (slot->mCount != 0)
        slot->mpObject = nullptr;
    else
        WeakPointerSlot::Free(slot);
}

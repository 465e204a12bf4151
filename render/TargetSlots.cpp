/*
 * Keeps one table of numbered render target slots, each pairing a fixed target set from outside
 * with one borrowed from the K3RenderTarget pool. While a slot holds a pooled target, its current
 * pointer says which of the two is in use; without one, the fixed target is. Acquire sets up the
 * pair, Swap exchanges the roles so that one can be read while the other is drawn to, and the
 * release functions give targets back. The table and the single texel size are shared by all
 * callers and have no locking.
 */
#include "render/TargetSlots.h"

#include "render/K3RenderTarget.h"

namespace {

struct SlotTable {
    TargetSlot mSlots[TargetSlots::kSlotCount];
    TargetSlot mScratch;
    Vector2 mTexelSize;

    SlotTable() { Clear(); }
    void Clear() {
        for (int32_t i = 0; i < TargetSlots::kSlotCount; ++i) {
            mSlots[i] = TargetSlot();
            // The record carries its own number, because loops over the table, such as
            // ReleaseUnmarked, decide by mSlot.
            mSlots[i].mSlot = i;
        }
        mScratch = TargetSlot();
        mTexelSize = Vector2();
    }
};

SlotTable& Table() {
    // Built on first use, so the table is ready even when another static initialiser asks for it.
    static SlotTable sTable;
    return sTable;
}

// For these slots SetTexelSize uses the width for both axes. Acquire has its own narrower test, 11
// to 18, for the fixed 1024 size.
bool IsSquareSlot(int32_t slot) { return (slot >= 1 && slot <= 4) || (slot >= 11 && slot <= 18); }

// Slots whose targets live for one pass only.
bool IsTemporarySlot(int32_t slot) {
    return (slot >= 1 && slot <= 5) || (slot >= 8 && slot <= 10) || (slot >= 24 && slot <= 27) || slot == 30 ||
           slot == 31;
}

// Gives the slot's target back to the pool and clears its fixed target. A slot never keeps naming
// a pooled target it gave back.
void ReleaseSlotTarget(TargetSlot& slot) {
    // Fetched once, before any field is cleared, because the answer depends on those same fields.
    K3RenderTarget* target = TargetSlots::GetTarget(slot);
    if (!target)
        return;
    target->Release();
    slot.mpFixedTarget = nullptr;
    if (target == slot.mpPooledTarget) {
        slot.mpPooledTarget = nullptr;
        slot.mpCurrentTarget = nullptr;
        slot.mpPreviousTarget = nullptr;
    }
}

} // namespace

TargetSlot& TargetSlots::Get(int32_t slot) {
    SlotTable& table = Table();
    if (IsSlot(slot))
        return table.mSlots[slot];
    // A number outside the table gets a freshly blanked scratch record, so callers always have
    // something to write to. All such calls share it, and the next one wipes it, so the reference
    // must not be kept.
    table.mScratch = TargetSlot();
    table.mScratch.mSlot = slot;
    return table.mScratch;
}

// The number is handed to the pool as the kind of target when Ensure borrows one; Acquire picks
// its kinds separately.
int32_t TargetSlots::GetSlotKind(int32_t slot) {
    if (slot >= 11 && slot <= 18)
        return 2;
    if (slot >= 23 && slot <= 25)
        return 5;
    if (slot == 28 || slot == 29)
        return 4;
    if (slot == 32 || slot == 33)
        return 6;
    return 1;
}

void TargetSlots::SetSize(int32_t slot, int32_t width, int32_t height) {
    if (!IsSlot(slot))
        return;
    TargetSlot& record = Get(slot);
    // Only recorded here: a pooled target already held keeps its old size until the slot borrows
    // again.
    record.mWidth = width;
    record.mHeight = height;
}

void TargetSlots::SetFixedTarget(int32_t slot, K3RenderTarget* target) {
    if (IsSlot(slot))
        Get(slot).mpFixedTarget = target;
}

K3RenderTarget* TargetSlots::GetTarget(TargetSlot& slot) {
    // Holding a pooled target does not mean it is the one returned: after Acquire with keepFixed,
    // or after a Swap, the current target can be the fixed one.
    return slot.mpPooledTarget ? slot.mpCurrentTarget : slot.mpFixedTarget;
}

bool TargetSlots::Ensure(int32_t slot) {
    if (!IsSlot(slot))
        return false;
    TargetSlot& record = Get(slot);
    // A target already held is kept without comparing its size with the record's.
    if (record.mpPooledTarget)
        return true;
    record.mpPooledTarget = K3RenderTarget::GetPooled(record.mWidth, record.mHeight, GetSlotKind(slot));
    return record.mpPooledTarget != nullptr;
}

K3RenderTarget* TargetSlots::GetEnsured(int32_t slot) {
    if (!IsSlot(slot) || !Ensure(slot))
        return nullptr;
    return GetTarget(Get(slot));
}

K3RenderTarget* TargetSlots::Acquire(int32_t slot, bool keepFixed) {
    if (!IsSlot(slot))
        return nullptr;
    Ensure(slot);
    TargetSlot& record = Get(slot);
    // Gives back the old pooled target and clears the current and previous pointers, so with
    // keepFixed the slot starts without a previous target.
    ReleaseSlot(record);
    const bool square = slot >= 11 && slot <= 18;
    // Slots 11 to 18 ignore the size given to SetSize.
    const int32_t width = square ? 1024 : record.mWidth;
    const int32_t height = square ? 1024 : record.mHeight;
    const int32_t kind = square ? 3 : (slot == 25 ? 5 : 1);
    record.mpPooledTarget = K3RenderTarget::GetPooled(width, height, kind);
    // With keepFixed, drawing starts on the fixed target and the pooled one waits for Swap.
    // Otherwise drawing goes to the pooled target at once, and the fixed one becomes the previous
    // target that GetSceneTexture answers.
    if (keepFixed) {
        record.mpCurrentTarget = record.mpFixedTarget;
    } else {
        record.mpPreviousTarget = record.mpFixedTarget;
        record.mpCurrentTarget = record.mpPooledTarget;
    }
    return record.mpCurrentTarget;
}

bool TargetSlots::Swap(TargetSlot& slot) {
    if (!slot.mpPooledTarget)
        return false;
    K3RenderTarget* const current = slot.mpCurrentTarget;
    slot.mpPreviousTarget = current;
    // With fixed target F and pooled target P, a slot whose current is F goes to previous F,
    // current P; the next call gives previous P, current F. Without a pooled target there is
    // nothing to exchange, and the slot is left as it was.
    slot.mpCurrentTarget = current == slot.mpPooledTarget ? slot.mpFixedTarget : slot.mpPooledTarget;
    return true;
}

// Unlike ReleaseSlotTarget, this leaves the fixed target in place and does not release it.
void TargetSlots::ReleaseSlot(TargetSlot& slot) {
    if (slot.mpPooledTarget)
        slot.mpPooledTarget->Release();
    slot.mpPooledTarget = nullptr;
    slot.mpCurrentTarget = nullptr;
    slot.mpPreviousTarget = nullptr;
}

void TargetSlots::ReleaseAll() {
    for (TargetSlot& slot : Table().mSlots)
        ReleaseSlotTarget(slot);
}

void TargetSlots::ReleaseUnmarked() {
    for (TargetSlot& slot : Table().mSlots) {
        // The choice rests on the slot number and on having a target; mbUsedThisFrame is cleared
        // here but not consulted.
        if (!IsTemporarySlot(slot.mSlot))
            continue;
        if (GetTarget(slot)) {
            ReleaseSlotTarget(slot);
            slot.mbUsedThisFrame = false;
        }
    }
}

void TargetSlots::Reset() {
    for (TargetSlot& slot : Table().mSlots)
        slot.mbUsedThisFrame = false;
    // Slot 0 borrows a new pooled target and has its fixed target as current again, whatever swaps
    // came before.
    Acquire(0, true);
}

void TargetSlots::SetTexelSize(int32_t slot) {
    if (!IsSlot(slot))
        return;
    const K3RenderTarget* target = GetTarget(Get(slot));
    if (!target || target->GetWidth() <= 0 || target->GetHeight() <= 0)
        return;
    const float x = 1.0f / float(target->GetWidth());
    // A 640 × 480 target gives about (0.00156, 0.00208), while a square slot with a 256-wide
    // target gives 0.0039 on both axes. The last successful call wins; a slot without a usable
    // target leaves the earlier value standing.
    Table().mTexelSize = Vector2{x, IsSquareSlot(slot) ? x : 1.0f / float(target->GetHeight())};
}

Vector2 TargetSlots::GetTexelSize() { return Table().mTexelSize; }

K3RenderTarget* TargetSlots::GetSceneTexture(int32_t slot) {
    if (!IsSlot(slot))
        return nullptr;
    TargetSlot& record = Get(slot);
    // Prefers the previous target, so that a pass can sample the earlier image while drawing to
    // the current one.
    return record.mpPreviousTarget ? record.mpPreviousTarget : GetTarget(record);
}

void TargetSlots::ForgetTarget(K3RenderTarget* target) {
    if (!target)
        return;
    // The pointers are only compared and nothing is released, so the target itself is not touched.
    // One target may stand in several fields or slots, hence the full sweep.
    for (TargetSlot& slot : Table().mSlots) {
        for (K3RenderTarget** field :
             {&slot.mpFixedTarget, &slot.mpPooledTarget, &slot.mpCurrentTarget, &slot.mpPreviousTarget}) {
            if (*field == target)
                *field = nullptr;
        }
    }
}

// Drops every pointer, size and mark without releasing anything; targets still held go back to the
// pool only if ReleaseAll or a similar call comes first.
void TargetSlots::ClearAll() { Table().Clear(); }

#pragma once
// The 34 numbered target slots (0 to 33) through which render passes hand on their results. A slot
// alternates between a fixed target (set by a user of the slot; none by default) and a target taken
// from the pool (K3RenderTarget::GetPooled) at the slot's size and kind; "previous" holds what was
// written before "current". Slots hold targets, never own them: a destroyed target is forgotten
// by every slot. Main thread only.
#include "core/Vector2.h"

#include <cstdint>

class K3RenderTarget;

struct TargetSlot {
    int32_t mSlot = 0;
    K3RenderTarget* mpFixedTarget = nullptr;
    K3RenderTarget* mpPooledTarget = nullptr;
    K3RenderTarget* mpCurrentTarget = nullptr;
    K3RenderTarget* mpPreviousTarget = nullptr;
    bool mbUsedThisFrame = false;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

class TargetSlots {
public:
    static constexpr int32_t kSlotCount = 34;

    TargetSlots() = delete;

    // The slot's record. A number outside 0-33 gets a scratch record, emptied on every call, that
    // the other operations refuse.
    static TargetSlot& Get(int32_t slot);
    static bool IsSlot(int32_t slot) { return slot >= 0 && slot < kSlotCount; }
    // The pool kind a slot asks for: 11-18 kind 2, 20 kind 1, 23-25 kind 5, 28-29 kind 4, 32-33
    // kind 6, every other slot kind 1.
    static int32_t GetSlotKind(int32_t slot);
    static void SetSize(int32_t slot, int32_t width, int32_t height);
    static void SetFixedTarget(int32_t slot, K3RenderTarget* target);

    // Current when the slot has a pooled target, else the fixed target.
    static K3RenderTarget* GetTarget(TargetSlot& slot);
    // True when the slot has a pooled target, else takes one at the slot's size and kind.
    static bool Ensure(int32_t slot);
    // GetTarget after Ensure; null for another number or when no target could be taken.
    static K3RenderTarget* GetEnsured(int32_t slot);
    // Gives the pooled target back and takes one again (1024 x 1024 kind 3 for 11-18, the slot's
    // size otherwise, kind 5 for 25 and 1 for the rest). Without keepFixed: previous = fixed,
    // current = the new target; with it: current = fixed. Answers current.
    static K3RenderTarget* Acquire(int32_t slot, bool keepFixed);
    // With a pooled target: previous = current, current = the other of fixed and pooled; true.
    static bool Swap(TargetSlot& slot);
    // Gives the pooled target back; current, previous and pooled become null.
    static void ReleaseSlot(TargetSlot& slot);
    // For every slot with a target: give it back to the pool and clear the fixed target.
    static void ReleaseAll();
    // The same for the temporary slots (1-5, 8-10, 24-27, 30, 31), clearing their used flags too.
    static void ReleaseUnmarked();
    // Clears every used flag, then Acquire (0, keepFixed).
    static void Reset();
    // 1 / width of the slot's target, and 1 / height (1 / width again for the square slots 1-4 and
    // 11-18); kept for the scene-wide shader values. Nothing for a slot without a target.
    static void SetTexelSize(int32_t slot);
    static Vector2 GetTexelSize();
    // The texture the scene-wide shader values bind for a slot: previous when there is one, else
    // GetTarget. Null for another number.
    static K3RenderTarget* GetSceneTexture(int32_t slot);

    // Called by a dying target: every slot field that names it becomes null.
    static void ForgetTarget(K3RenderTarget* target);
    // Every slot back to its first state (sizes and fixed targets included); nothing is released.
    static void ClearAll();
};

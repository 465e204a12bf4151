/*
 * Checks how weak pointers share one counted slot for each object they follow. The slot is made
 * when an object is first followed, outlives the last weak pointer while the object lives, and
 * outlives the object while a weak pointer remains.
 */
#include "core/WeakPtr.h"

#include <gtest/gtest.h>

namespace {

struct Followed : WeakPointerID {
    int mValue = 5;
};

} // namespace

TEST(WeakPtrTest, TwoWeakPointersReadNullAfterDeathAndLastFreesSlot) {
    auto* object = new Followed;
    WeakPtr<Followed> a(object);
    WeakPtr<Followed> b(object);
    // The raw slot pointer stays readable after the delete only because a weak pointer still holds
    // the slot; it must not be read after b.Reset().
    WeakPointerSlot* slot = a.GetSlot();
    ASSERT_EQ(slot, b.GetSlot());
    EXPECT_EQ(slot->mCount, 2);
    delete object;
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(b.Get(), nullptr);
    a.Reset();
    EXPECT_EQ(slot->mCount, 1); // orphaned slot kept for b
    b.Reset();                  // frees it: ASan reports a leak or a double free otherwise
}

TEST(WeakPtrTest, IdleSlotStaysWithObjectAndIsReused) {
    auto* object = new Followed;
    WeakPointerSlot* slot = nullptr;
    {
        WeakPtr<Followed> weak(object);
        slot = weak.GetSlot();
        EXPECT_EQ(weak->mValue, 5);
    }
    // A count of 0 does not free the slot while its object lives, so the next weak pointer finds
    // the same one.
    EXPECT_EQ(object->mpWeakPointerSlot, slot);
    EXPECT_EQ(slot->mCount, 0);
    {
        WeakPtr<Followed> again(object);
        EXPECT_EQ(again.GetSlot(), slot);
        EXPECT_EQ(slot->mCount, 1);
    }
    delete object; // frees the idle slot
}

TEST(WeakPtrTest, AssignSameObjectKeepsCount) {
    Followed object;
    WeakPtr<Followed> weak(&object);
    // Both assignments name the object already followed, so the count stays 1 instead of climbing
    // to 3.
    weak = &object;
    weak.Assign(&object);
    EXPECT_EQ(object.mpWeakPointerSlot->mCount, 1);
    weak = nullptr;
    EXPECT_EQ(object.mpWeakPointerSlot->mCount, 0);
    EXPECT_FALSE(weak);
}

TEST(WeakPtrTest, CopyAndMoveBetweenObjects) {
    Followed first, second;
    WeakPtr<Followed> a(&first);
    WeakPtr<Followed> b(a);
    EXPECT_EQ(first.mpWeakPointerSlot->mCount, 2);
    // The temporary is gone by the end of this statement, leaving b as the one holder of second's
    // slot.
    b = WeakPtr<Followed>(&second);
    EXPECT_EQ(first.mpWeakPointerSlot->mCount, 1);
    EXPECT_EQ(second.mpWeakPointerSlot->mCount, 1);
    EXPECT_EQ(b.Get(), &second);
    WeakPtr<Followed>& alias = a;
    a = alias; // self-copy
    EXPECT_EQ(first.mpWeakPointerSlot->mCount, 1);
}

TEST(WeakPtrTest, ObjectNeverFollowedHasNoSlot) {
    Followed object;
    EXPECT_EQ(object.mpWeakPointerSlot, nullptr);
    WeakPtr<Followed> empty;
    EXPECT_EQ(empty.Get(), nullptr);
}

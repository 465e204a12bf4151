#pragma once
// Checks for a type counted through PtrCounted: every Ptr that takes the object counts it, every one
// that lets it go uncounts it, and the last one deletes it. DeletionWatched is the type with a
// destructor that raises a flag, so that the deletion is seen without touching freed memory.
#include "core/Ptr.h"

#include <gtest/gtest.h>

#include <utility>

template <class T>
class DeletionWatched final : public T {
public:
    template <class... Args>
    explicit DeletionWatched(bool* deleted, Args&&... args) : T(std::forward<Args>(args)...), mpDeleted(deleted) {}
    ~DeletionWatched() override { *mpDeleted = true; }

private:
    bool* mpDeleted;
};

// Takes a new object that nothing holds yet; `deleted` is its DeletionWatched flag.
template <class T>
void ExpectPtrCountsAndDeletesWithTheLastHolder(T* object, const bool& deleted) {
    ASSERT_EQ(object->GetRefCount(), 0);
    Ptr<T> first(object);
    EXPECT_EQ(object->GetRefCount(), 1);
    {
        Ptr<T> second = first;
        Ptr<T> third;
        third = second;
        EXPECT_EQ(object->GetRefCount(), 3);
        second.Release();
        EXPECT_EQ(object->GetRefCount(), 2);
    }
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_FALSE(deleted);
    first = nullptr;
    EXPECT_TRUE(deleted);
}

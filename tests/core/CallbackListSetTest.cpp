/*
 * Checks that CallForObjectsInSet calls just the callbacks whose bound object is in the given set,
 * and returns how many it called.
 */
#include "core/Callbacks/CallbackList.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/Set.h"

#include <gtest/gtest.h>

namespace {

struct Arg {
    int mValue = 0;
};

} // namespace

// A stand-in description: meta is not linked here.
template <>
struct TypeDescriptionGetter<Arg> {
    // Null is also what the calls below pass as the description.
    static TypeDescription* Get() { return nullptr; }
};

namespace {

struct Listener {
    int mCalls = 0;
    void OnArg(Arg) { ++mCalls; }
};

using Bound = MethodOptimizedImpl<Listener, void(Arg)>;

TEST(CallbackListSetTest, CallsOnlyCallbacksBoundToMembersOfTheSet) {
    Listener a, b, c;
    CallbackList list;
    list.Add(new Bound(&a, &Listener::OnArg));
    list.Add(new Bound(&b, &Listener::OnArg));
    list.Add(new Bound(&c, &Listener::OnArg));
    // A second callback on the same object must be called too, so the expected 3 is two calls for
    // a and one for c.
    list.Add(new Bound(&a, &Listener::OnArg));

    Set<void*> objects;
    objects.insert(&a);
    objects.insert(&c);
    Arg arg;
    EXPECT_EQ(list.CallForObjectsInSet(objects, &arg, nullptr), 3);
    EXPECT_EQ(a.mCalls, 2);
    EXPECT_EQ(b.mCalls, 0);
    EXPECT_EQ(c.mCalls, 1);

    // An empty set selects nothing, even though the list is full.
    EXPECT_EQ(list.CallForObjectsInSet(Set<void*>(), &arg, nullptr), 0);
    CallbackList empty;
    EXPECT_EQ(empty.CallForObjectsInSet(objects, &arg, nullptr), 0);
}

} // namespace

#include "core/Ptr.h"

#include <gtest/gtest.h>

namespace {

// Stands in for Node: counts, and is deleted when the count reaches 0.
struct CountedNode {
    static int sDestroyed;
    int32_t mRefCount = 0;
    ~CountedNode() { ++sDestroyed; }
};
int CountedNode::sDestroyed = 0;

// Stands in for ScriptObject: counts only.
struct CountedScriptObject {
    int32_t mRefCount = 0;
};

// Records every delta so that a count touching 0 in between is visible.
struct Watched {
    int32_t mRefCount = 1; // one reference held elsewhere
    int32_t mLowest = 1;
};

struct Plain {
    int mValue = 0;
};

// Counted through its base alone: no hook of its own.
struct CountedByBase : PtrCounted {
    static int sDestroyed;
    ~CountedByBase() override { ++sDestroyed; }
};
int CountedByBase::sDestroyed = 0;

} // namespace

QV_PTR_HOOK_BY_HAND(CountedNode);
template <>
struct PtrReferenceHook<CountedNode> : PtrCountAndDelete<CountedNode> {};
QV_PTR_HOOK_BY_HAND(CountedScriptObject);
template <>
struct PtrReferenceHook<CountedScriptObject> : PtrCountOnly<CountedScriptObject> {};
QV_PTR_HOOK_BY_HAND(Watched);
template <>
struct PtrReferenceHook<Watched> {
    static void Apply(Watched* object, int32_t delta) {
        object->mRefCount += delta;
        if (object->mRefCount < object->mLowest)
            object->mLowest = object->mRefCount;
    }
};

TEST(PtrTest, CopyThenReleaseFirstKeepsNodeAlive) {
    CountedNode::sDestroyed = 0;
    auto* node = new CountedNode;
    auto* first = new Ptr<CountedNode>(node);
    Ptr<CountedNode> second(*first);
    EXPECT_EQ(node->mRefCount, 2);
    delete first;
    EXPECT_EQ(CountedNode::sDestroyed, 0);
    EXPECT_EQ(node->mRefCount, 1);
    second.Release();
    EXPECT_EQ(CountedNode::sDestroyed, 1);
    EXPECT_EQ(second.Get(), nullptr);
}

TEST(PtrTest, AssignOfItselfNeverTouchesZero) {
    Watched object;
    Ptr<Watched> pointer(&object);
    EXPECT_EQ(object.mRefCount, 2);
    Ptr<Watched>& alias = pointer;
    pointer = alias;
    pointer.Assign(pointer.Get());
    EXPECT_EQ(object.mRefCount, 2);
    EXPECT_EQ(object.mLowest, 1); // never went below the outside reference plus this Ptr's
}

TEST(PtrTest, AssignCountsNewBeforeReleasingOld) {
    CountedNode::sDestroyed = 0;
    auto* a = new CountedNode;
    auto* b = new CountedNode;
    Ptr<CountedNode> pointer(a);
    Ptr<CountedNode> keepB(b);
    pointer = b;
    EXPECT_EQ(CountedNode::sDestroyed, 1); // a's last reference went
    EXPECT_EQ(b->mRefCount, 2);
    pointer = nullptr;
    EXPECT_EQ(b->mRefCount, 1);
}

TEST(PtrTest, CountOnlyHookNeverDeletes) {
    CountedScriptObject object;
    {
        Ptr<CountedScriptObject> a(&object);
        Ptr<CountedScriptObject> b = a;
        EXPECT_EQ(object.mRefCount, 2);
    }
    EXPECT_EQ(object.mRefCount, 0); // still a live object: the script side decides its end
}

TEST(PtrTest, UncountedTypeIsAPlainPointer) {
    Plain object;
    Ptr<Plain> a(&object);
    Ptr<Plain> b(a);
    b->mValue = 7;
    EXPECT_EQ(a.Get(), &object);
    EXPECT_EQ((*a).mValue, 7);
    Ptr<Plain> empty;
    EXPECT_FALSE(empty);
    empty.Release(); // releasing null does nothing
}

TEST(PtrTest, BaseCountedTypeCountsAndDiesWithItsLastHolder) {
    CountedByBase::sDestroyed = 0;
    Ptr<CountedByBase> first(new CountedByBase);
    EXPECT_EQ(first->GetRefCount(), 1);
    {
        Ptr<CountedByBase> second = first;
        EXPECT_EQ(first->GetRefCount(), 2);
        first = second.Get();
        EXPECT_EQ(second->GetRefCount(), 2);
    }
    EXPECT_EQ(CountedByBase::sDestroyed, 0);
    EXPECT_EQ(first->GetRefCount(), 1);
    first.Release();
    EXPECT_EQ(CountedByBase::sDestroyed, 1);
}

#ifdef QV_ASSERTS_ACTIVE

// A release the count never took (a second manual drop) stops the process at the release, for
// every counting hook.
TEST(PtrDeathTest, ReleaseBelowZeroStops) {
    struct Case {
        const char* mpWhat;
        void (*mpRelease)();
    };
    const Case kCases[] = {
        {"count only", [] { PtrReferenceHook<CountedScriptObject>::Apply(new CountedScriptObject, -1); }},
        {"count and delete", [] { PtrReferenceHook<CountedNode>::Apply(new CountedNode, -1); }},
        {"counted by its base", [] { PtrReferenceHook<CountedByBase>::Apply(new CountedByBase, -1); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mpWhat);
        EXPECT_DEATH(c.mpRelease(), "assertion failed: object->mRefCount >= 0");
    }
}

#endif

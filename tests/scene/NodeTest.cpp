/*
 * Exercises the scene Node through its public interface: reference counting, parent and sibling
 * links, the cached world transform, listeners, search and the reflected description. A cached
 * world transform is stale until GetGlobalTransform reads it, and that read also brings the
 * ancestors up to date. Invalidate marks a node and its subtree stale again and notifies listeners
 * of nodes that were valid. Many tests therefore read first and change afterwards, because a
 * change to a stale node would show nothing. The tests own their nodes through Ptr; parent and
 * child links hold no references, so releasing a Ptr can destroy a node in the middle of a tree.
 */
#include "scene/Node.h"

#include "common/ConsoleCapture.h"
#include "core/Assert.h"
#include "core/MathTestUtil.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <pthread.h>
#include <string>
#include <vector>

namespace node_test {

// Object data that records its death; it may also listen to a node.
struct Probe : NodeListener {
    // The counter belongs to the test and must outlive the probe, so tests declare it ahead of the
    // node that owns the probe.
    explicit Probe(int* deaths) : mpDeaths(deaths) {}
    ~Probe() override { ++*mpDeaths; }
    int* mpDeaths;
};

// Counts notices and appends its id to a shared order log.
struct CountingListener : NodeListener {
    // Leaves mpOrder null, so such a listener counts its calls without logging an order.
    CountingListener() = default;
    CountingListener(int id, std::vector<int>* order) : mId(id), mpOrder(order) {}
    void NodeInvalidated() override {
        ++mCalls;
        if (mpOrder)
            mpOrder->push_back(mId);
    }
    int mCalls = 0;
    int mId = 0;
    std::vector<int>* mpOrder = nullptr;
};

// A counted node held by the test: Create's reference moves into the Ptr.
Ptr<Node> NewNode(const char* name = "") {
    // The Ptr adds its own reference to the one from Create, giving 2, and the drop on the next
    // line brings it to 1. Dropping before wrapping would reach 0 and destroy the node.
    Ptr<Node> node(Node::Create());
    node->ModifyRefCount(-1);
    node->mName = Symbol(name);
    return node;
}

Transform MakeTransform(float ax, float ay, float az, Vector3 trans) {
    Transform t;
    Quaternion::SetEuler(t.mRot, ax, ay, az);
    t.mTrans = trans;
    return t;
}

// Same pose: the transforms move sample points to the same places.
::testing::AssertionResult SamePose(const Transform& a, const Transform& b, float tol) {
    // The origin exposes a difference in translation and the unit axes a difference in rotation;
    // the fifth point mixes the three axes. Comparing moved points also accepts q and -q, which
    // are the same rotation with different components.
    const Vector3 samples[] = {Vector3::Zero, Vector3::UnitX, Vector3::UnitY, Vector3::UnitZ, {1.5f, -2.0f, 0.5f}};
    for (const Vector3& p : samples) {
        ::testing::AssertionResult near = VectorNear(TransformPoint(a, p), TransformPoint(b, p), tol);
        // Returns the failed result itself, so the message names the vectors that differ.
        if (!near)
            return near;
    }
    return ::testing::AssertionSuccess();
}

} // namespace node_test

// A specialization belongs in a namespace that encloses its template, hence the break in
// node_test. It must also come before the first AddObjData call with a Probe, which would
// otherwise instantiate the general template.
template <>
struct TypeDescriptionGetter<node_test::Probe> {
    // A stand-in: object data only compares type identities.
    static TypeDescription* Get() { return reinterpret_cast<TypeDescription*>(uintptr_t(0x4000)); }
};

namespace node_test {

TEST(NodeTest, CreateGivesAStaleIdentityRootHeldOnce) {
    // Held by raw pointer so the test can drive the count by hand. The reference from Create is
    // given up by the last ModifyRefCount below, so no delete follows.
    Node* node = Node::Create();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetRefCount(), 1);
    EXPECT_EQ(node->mFlags, 0u);
    EXPECT_TRUE(node->mName.IsEmpty());
    EXPECT_EQ(node->mLocalXform, Transform());
    EXPECT_EQ(node->mGlobalXform, Transform());
    EXPECT_EQ(node->GetAgent(), nullptr);
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(node->GetFirstChild(), nullptr);
    EXPECT_EQ(node->GetFirstListener(), nullptr);
    EXPECT_EQ(node->GetObjDataCount(), 0);

    int deaths = 0;
    node->AddObjData(new Probe(&deaths), Symbol());
    // The count goes 1, 2, 1. The probe must survive the drop back to 1, as only reaching 0
    // destroys the node and the data it owns.
    node->ModifyRefCount(+1);
    node->ModifyRefCount(-1);
    EXPECT_EQ(deaths, 0);
    node->ModifyRefCount(-1); // 1 -> 0
    EXPECT_EQ(deaths, 1);
}

#ifdef QV_ASSERTS_ACTIVE

// A drop the count never took stops the process at the drop instead of leaving a node nobody frees.
TEST(NodeDeathTest, ReleaseBelowZeroStops) {
    // Create leaves the count at 1, so a change of -2 gives -1 and trips the assertion.
    // EXPECT_DEATH runs the statement in a child process, so the stop does not end the test run.
    EXPECT_DEATH(Node::Create()->ModifyRefCount(-2), "assertion failed: mRefCount >= 0");
}

#endif

TEST(NodeTest, PtrSelfAssignKeepsTheNodeAndLastReleaseDestroysIt) {
    int deaths = 0;
    Ptr<Node> node = NewNode();
    node->AddObjData(new Probe(&deaths), Symbol());
    EXPECT_EQ(node->GetRefCount(), 1);

    // Assigns the pointer that is already held. Releasing the old reference before taking the new
    // one would pass through 0 and destroy the node, leaving the Ptr dangling.
    node = node.Get();
    // The reference makes source and destination the same Ptr object, which covers assignment from
    // a Ptr as well as from a raw pointer.
    Ptr<Node>& same = node;
    node = same;
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(node->GetRefCount(), 1);

    // The copy raises the count from 1 to 2, so the first Release leaves 1 and the probe lives;
    // the second reaches 0 and destroys both.
    Ptr<Node> other = node;
    EXPECT_EQ(node->GetRefCount(), 2);
    node.Release();
    EXPECT_EQ(deaths, 0);
    other.Release();
    EXPECT_EQ(deaths, 1);
}

// The probe is reachable twice, as data the node owns and as an entry in its listener list.
// Tearing down the node has to unlink it and delete it once; a count other than 1 would mean a
// leak or a double delete.
TEST(NodeTest, DataListeningToItsOwnNodeDiesCleanly) {
    int deaths = 0;
    Ptr<Node> node = NewNode();
    Probe* probe = node->AddObjData(new Probe(&deaths), Symbol("camera"));
    node->AddListener(probe);
    node.Release();
    EXPECT_EQ(deaths, 1);
}

// ---- Attaching and detaching -----------------------------------------------------------------------

enum class Move { eAttach, eReattachElsewhere, eDetach };

struct LinkCase {
    // Doubles as the test name suffix, so it must be unique and hold only characters valid in a
    // test name.
    const char* mpLabel;
    Move mMove;
    // Passed on to AttachTo or Detach. True keeps the world pose and rewrites the local transform;
    // false keeps the local transform and lets the world pose follow the new parent.
    bool mbKeep;
};

class NodeLinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(NodeLinkTest, KeepsWorldPoseOrLocalTransform) {
    const LinkCase& c = GetParam();
    // Parents are rotated and translated, below a transformed grandparent so that their world
    // transforms differ from their local ones.
    Ptr<Node> grand = NewNode("grand");
    grand->mLocalXform = MakeTransform(0.3f, -0.7f, 0.2f, {4.0f, 1.0f, -3.0f});
    Ptr<Node> parent = NewNode("parent");
    parent->mLocalXform = MakeTransform(-1.1f, 0.4f, 0.9f, {3.0f, -2.0f, 5.0f});
    // parent is attached before other, so other ends up at the head of grand's child list, which
    // the last check relies on.
    ASSERT_TRUE(parent->AttachTo(grand, false));
    Ptr<Node> other = NewNode("other");
    other->mLocalXform = MakeTransform(0.5f, 1.3f, -0.4f, {-1.0f, 6.0f, 2.0f});
    ASSERT_TRUE(other->AttachTo(grand, false));

    Ptr<Node> node = NewNode("node");
    node->mLocalXform = MakeTransform(0.8f, -0.2f, 1.4f, {1.0f, 2.0f, -0.5f});
    if (c.mMove != Move::eAttach) {
        ASSERT_TRUE(node->AttachTo(parent, false));
    }

    const Transform local = node->mLocalXform;
    // Read before the move for two reasons: it records the pose to compare with, and it makes the
    // node valid, so the stale state checked afterwards must come from the move. When the node
    // already has a parent, this read validates that parent too.
    const Transform world = node->GetGlobalTransform();

    Node* newParent = nullptr;
    switch (c.mMove) {
    case Move::eAttach:
        newParent = parent;
        EXPECT_TRUE(node->AttachTo(parent, c.mbKeep));
        break;
    case Move::eReattachElsewhere:
        newParent = other;
        EXPECT_TRUE(node->AttachTo(other, c.mbKeep));
        break;
    case Move::eDetach:
        node->Detach(c.mbKeep);
        break;
    }
    EXPECT_EQ(node->GetParent(), newParent);
    // The move marks the world transform stale even when the pose is kept, so the next read
    // recomputes it from the new parent and the new local transform.
    EXPECT_FALSE(node->IsGlobalTransformValid());

    if (c.mbKeep) {
        // Needs a tolerance because the pose is recomposed from a rewritten local transform, which
        // brings rounding.
        EXPECT_TRUE(SamePose(node->GetGlobalTransform(), world, 1e-5f));
        if (!newParent) {
            EXPECT_TRUE(SamePose(node->mLocalXform, world, 1e-5f)) << "local becomes the former world";
        }
    } else {
        // Compared exactly: without keeping the pose, no arithmetic may touch the local transform.
        EXPECT_EQ(node->mLocalXform, local);
        // Composes the world transform by hand: the parent's rotation times the local one, and the
        // local translation moved by the parent's transform. A root has nothing to compose with,
        // so its local transform is the answer.
        const Transform expected = newParent ? Transform{newParent->GetGlobalTransform().mRot * local.mRot,
                                                         TransformPoint(newParent->GetGlobalTransform(), local.mTrans)}
                                             : local;
        EXPECT_TRUE(SamePose(node->GetGlobalTransform(), expected, 1e-5f));
    }
    // Re-linking never disturbs the parents.
    EXPECT_TRUE(parent->IsGlobalTransformValid());
    // The node moved only below parent or other, so the head of grand's own list must still be the
    // child attached last.
    EXPECT_EQ(grand->GetFirstChild(), other.Get());
}

// Pairs the three moves with both values of mbKeep, six cases in all. The lambda turns the label
// into the name suffix, so a failure reads as AttachKeep rather than as an index.
INSTANTIATE_TEST_SUITE_P(Moves, NodeLinkTest,
                         testing::Values(LinkCase{"AttachKeep", Move::eAttach, true},
                                         LinkCase{"AttachLocal", Move::eAttach, false},
                                         LinkCase{"ReattachKeep", Move::eReattachElsewhere, true},
                                         LinkCase{"ReattachLocal", Move::eReattachElsewhere, false},
                                         LinkCase{"DetachKeep", Move::eDetach, true},
                                         LinkCase{"DetachLocal", Move::eDetach, false}),
                         [](const testing::TestParamInfo<LinkCase>& info) { return info.param.mpLabel; });

TEST(NodeTest, NewestChildComesFirstAndReattachingMovesToFront) {
    // Two children share a name on purpose: FindChild returns the first match in list order, so
    // its answer shows which twin stands nearer the front.
    Ptr<Node> parent = NewNode("parent");
    Ptr<Node> a = NewNode("twin");
    Ptr<Node> b = NewNode("twin");
    Ptr<Node> c = NewNode("c");
    ASSERT_TRUE(a->AttachTo(parent, false));
    ASSERT_TRUE(b->AttachTo(parent, false));
    ASSERT_TRUE(c->AttachTo(parent, false));
    // c, b, a
    EXPECT_EQ(parent->GetFirstChild(), c.Get());
    EXPECT_EQ(c->GetPrevSibling(), nullptr);
    EXPECT_EQ(c->GetNextSibling(), b.Get());
    EXPECT_EQ(b->GetPrevSibling(), c.Get());
    EXPECT_EQ(b->GetNextSibling(), a.Get());
    EXPECT_EQ(a->GetNextSibling(), nullptr);
    EXPECT_EQ(parent->FindChild(Symbol("twin")), b.Get());

    // Attaching to the current parent again is accepted and not a no-op: the node leaves the tail
    // and goes in at the head, turning c, b, a into a, c, b.
    ASSERT_TRUE(a->AttachTo(parent, false)); // a, c, b
    EXPECT_EQ(parent->GetFirstChild(), a.Get());
    EXPECT_EQ(a->GetNextSibling(), c.Get());
    EXPECT_EQ(c->GetPrevSibling(), a.Get());
    EXPECT_EQ(b->GetNextSibling(), nullptr);
    EXPECT_EQ(parent->FindChild(Symbol("twin")), a.Get());

    c->Detach(false); // a, b: unlinking from the middle
    EXPECT_EQ(a->GetNextSibling(), b.Get());
    EXPECT_EQ(b->GetPrevSibling(), a.Get());
    // Removing the head has to move the parent's first-child pointer as well as clear b's link
    // backwards. The detached node's own links must be cleared too, or they would still lead into
    // the old list.
    a->Detach(false); // b: unlinking the head
    EXPECT_EQ(parent->GetFirstChild(), b.Get());
    EXPECT_EQ(b->GetPrevSibling(), nullptr);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(a->GetNextSibling(), nullptr);
}

TEST(NodeTest, AttachingBelowItselfOrADescendantIsRefused) {
    Ptr<Node> root = NewNode("root");
    Ptr<Node> node = NewNode("node");
    Ptr<Node> child = NewNode("child");
    Ptr<Node> grandchild = NewNode("grandchild");
    Ptr<Node> sibling = NewNode("sibling");
    ASSERT_TRUE(node->AttachTo(root, false));
    ASSERT_TRUE(sibling->AttachTo(root, false)); // root: sibling, node
    ASSERT_TRUE(child->AttachTo(node, false));
    ASSERT_TRUE(grandchild->AttachTo(child, false));
    node->mLocalXform = MakeTransform(0.1f, 0.2f, 0.3f, {1.0f, 2.0f, 3.0f});
    const Transform local = node->mLocalXform;
    // Both nodes are made valid here so that the loop can tell a refused attach from one that
    // invalidated the subtree before giving up.
    node->GetGlobalTransform();
    grandchild->GetGlobalTransform();

    // Covers the node itself, a direct child, a deeper descendant and null. Null is refused rather
    // than taken as a request to become a root; Detach does that.
    Node* const refused[] = {node, child, grandchild, nullptr};
    for (Node* target : refused) {
        for (bool keep : {false, true}) {
            // A new capture for each attempt starts the count at zero, so exactly one error has to
            // come from this one call.
            ConsoleCapture console;
            EXPECT_FALSE(node->AttachTo(target, keep));
            ASSERT_EQ(console.Count(), 1u);
            EXPECT_EQ(console.Last().mLevel, kConsoleLevelError);

            EXPECT_EQ(node->GetParent(), root.Get());
            EXPECT_EQ(root->GetFirstChild(), sibling.Get());
            EXPECT_EQ(sibling->GetNextSibling(), node.Get());
            EXPECT_EQ(node->GetFirstChild(), child.Get());
            EXPECT_EQ(node->mLocalXform, local);
            EXPECT_TRUE(grandchild->IsGlobalTransformValid()) << "nothing was invalidated";
        }
    }
    // The node may still go below a non-descendant, and a descendant may go below an ancestor.
    EXPECT_TRUE(node->AttachTo(sibling, true));
    EXPECT_TRUE(grandchild->AttachTo(root, true));
}

// ---- World transforms ----------------------------------------------------------------------------

TEST(NodeTest, SetWorldTransformUnderAParentGivesThatWorldTransform) {
    Ptr<Node> parent = NewNode();
    parent->mLocalXform = MakeTransform(0.6f, -1.2f, 0.3f, {2.0f, -1.0f, 7.0f});
    Ptr<Node> node = NewNode();
    ASSERT_TRUE(node->AttachTo(parent, false));
    const Transform target = MakeTransform(-0.4f, 0.9f, 2.1f, {-3.0f, 0.5f, 1.0f});

    // The parent is rotated and translated, so storing the target directly as the local transform
    // would give a different world pose. The setter has to express it in the parent's space first.
    node->SetWorldTransform(target);
    EXPECT_TRUE(SamePose(node->GetGlobalTransform(), target, 1e-5f));

    // Changes only the translation, so the rotation set just before must survive. The rotation
    // setter below is checked the other way round against this position.
    node->SetWorldPosition({9.0f, 8.0f, 7.0f});
    EXPECT_TRUE(VectorNear(node->GetGlobalTransform().mTrans, {9.0f, 8.0f, 7.0f}, 1e-5f));
    EXPECT_TRUE(SameRotation(node->GetGlobalTransform().mRot, target.mRot, 1e-5f)) << "rotation kept";

    const Quaternion rotation = MakeTransform(1.0f, 0.0f, -0.5f, {}).mRot;
    node->SetWorldRotation(rotation);
    EXPECT_TRUE(SameRotation(node->GetGlobalTransform().mRot, rotation, 1e-5f));
    EXPECT_TRUE(VectorNear(node->GetGlobalTransform().mTrans, {9.0f, 8.0f, 7.0f}, 1e-5f)) << "position kept";
}

TEST(NodeTest, LookAtTurnsPlusZTowardThePoint) {
    Ptr<Node> parent = NewNode();
    parent->mLocalXform = MakeTransform(0.4f, 0.8f, -0.3f, {1.0f, 2.0f, 3.0f});
    Ptr<Node> node = NewNode();
    ASSERT_TRUE(node->AttachTo(parent, false));
    node->mLocalXform = MakeTransform(0.5f, 0.5f, 0.5f, {0.0f, 1.0f, -2.0f});
    // mLocalXform is a plain member, and writing to it does not mark the cached world transform
    // stale. Code that edits it directly has to call Invalidate afterwards.
    node->Invalidate();

    const Vector3 point{-4.0f, 3.0f, 10.0f};
    node->LookAt(point);
    const Transform& world = node->GetGlobalTransform();
    // The world rotation applied to +Z is the direction the node faces. It must equal the unit
    // vector from its world position to the point, although the parent is rotated as well.
    const Vector3 facing = Vector3::Rotate(Vector3::UnitZ, world.mRot);
    EXPECT_TRUE(VectorNear(facing, Normalized(point - world.mTrans), 1e-5f));

    // Its own position: no direction, so the rotation becomes the identity (not kept).
    Ptr<Node> root = NewNode();
    root->mLocalXform = MakeTransform(0.5f, 0.5f, 0.5f, {2.0f, -1.0f, 3.0f});
    // Makes the root valid first, so the stale state checked at the end comes from LookAt itself,
    // even where no direction exists.
    root->GetGlobalTransform();
    root->LookAt({2.0f, -1.0f, 3.0f});
    EXPECT_EQ(root->mLocalXform.mRot, Quaternion::Identity);
    EXPECT_EQ(root->mLocalXform.mTrans, (Vector3{2.0f, -1.0f, 3.0f}));
    EXPECT_FALSE(root->IsGlobalTransformValid());
}

// ---- Invalidation and listeners ------------------------------------------------------------------

TEST(NodeTest, ListenersHearOncePerValidToStaleChange) {
    Ptr<Node> parent = NewNode();
    Ptr<Node> node = NewNode();
    ASSERT_TRUE(node->AttachTo(parent, false));
    std::vector<int> order;
    CountingListener first(1, &order), second(2, &order), parentListener(3, &order);
    node->AddListener(&first);
    node->AddListener(&second);
    parent->AddListener(&parentListener);

    // Makes the node and its parent valid. The first Invalidate then notifies both listeners,
    // while the second finds the node stale already and stays silent, so two edits give the log 2,
    // 1 and not 2, 1, 2, 1.
    node->GetGlobalTransform();
    node->mLocalXform.mTrans.x = 1.0f;
    node->Invalidate();
    node->mLocalXform.mTrans.x = 2.0f;
    node->Invalidate();
    EXPECT_EQ(order, (std::vector<int>{2, 1})) << "once each, newest first";
    EXPECT_TRUE(parent->IsGlobalTransformValid()) << "the parent stays valid";

    node->GetGlobalTransform();
    node->Invalidate();
    EXPECT_EQ(first.mCalls, 2) << "a read in between re-arms the notice";

    // Valid again, parent included, so invalidating the parent has a change to report at both
    // levels. The log is cleared to drop the earlier notices.
    node->GetGlobalTransform();
    order.clear();
    parent->Invalidate();
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1})) << "the parent before its subtree";
    EXPECT_FALSE(node->IsGlobalTransformValid());
}

TEST(NodeTest, InvalidateVisitsTheSubtreeInPreOrderAndSkipsStaleBranches) {
    // root -> {a -> {a1, a2}, b}; children listed newest first.
    Ptr<Node> root = NewNode(), a = NewNode(), a1 = NewNode(), a2 = NewNode(), b = NewNode(), next = NewNode();
    Ptr<Node> outside = NewNode();
    ASSERT_TRUE(b->AttachTo(root, false));
    ASSERT_TRUE(a->AttachTo(root, false));
    ASSERT_TRUE(a2->AttachTo(a, false));
    ASSERT_TRUE(a1->AttachTo(a, false));
    ASSERT_TRUE(next->AttachTo(outside, false));
    ASSERT_TRUE(root->AttachTo(outside, false)); // root's next sibling must not be visited

    std::vector<int> order;
    // The ids are numbered in the expected visiting order, so a correct walk logs 0, 1, 2, 3, 4,
    // and a 5 would mean it ran on into root's sibling.
    CountingListener lRoot(0, &order), lA(1, &order), lA1(2, &order), lA2(3, &order), lB(4, &order), lNext(5, &order);
    root->AddListener(&lRoot);
    a->AddListener(&lA);
    a1->AddListener(&lA1);
    a2->AddListener(&lA2);
    b->AddListener(&lB);
    next->AddListener(&lNext);

    // Reading these nodes also validates a, root and outside, so the whole tree starts valid.
    for (Node* n : {a1.Get(), a2.Get(), b.Get(), next.Get()})
        n->GetGlobalTransform();
    root->Invalidate();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(next->IsGlobalTransformValid());

    // With a already stale, its subtree is not visited again.
    b->GetGlobalTransform();
    // This read validates a and a1 but leaves a2 stale, and the next line makes a and a1 stale
    // again. Because a read validates the ancestors, a stale node cannot have a valid descendant,
    // so the walk may skip everything below a and log only 0 and 4.
    a1->GetGlobalTransform();
    a->Invalidate();
    order.clear();
    root->Invalidate();
    EXPECT_EQ(order, (std::vector<int>{0, 4}));
}

TEST(NodeTest, AddListenerMovesItAndDetachOrDestructionUnlinksIt) {
    Ptr<Node> first = NewNode();
    Ptr<Node> second = NewNode();
    CountingListener kept;
    {
        CountingListener moving;
        first->AddListener(&kept);
        first->AddListener(&moving);
        // A listener sits in one list at a time. Adding it to second must take it out of first,
        // where it stood ahead of kept.
        second->AddListener(&moving);
        EXPECT_EQ(moving.GetNode(), second.Get());
        EXPECT_EQ(first->GetFirstListener(), &kept);
        EXPECT_EQ(kept.GetNext(), nullptr);
        EXPECT_EQ(second->GetFirstListener(), &moving);

        first->AddListener(&moving);
        moving.Detach();
        EXPECT_EQ(moving.GetNode(), nullptr);
        EXPECT_EQ(first->GetFirstListener(), &kept);
        // Detaching a listener that has no node is allowed and changes nothing.
        moving.Detach(); // nothing
        // Linked once more so that the end of the scope destroys a listener still in a list.
        // Without unlinking in its destructor, first would keep a pointer to a dead object.
        first->AddListener(&moving);
    } // the destructor leaves the list
    EXPECT_EQ(first->GetFirstListener(), &kept);
    EXPECT_EQ(kept.GetNext(), nullptr);
    EXPECT_EQ(second->GetFirstListener(), nullptr);
}

TEST(NodeTest, DestroyedParentLeavesRootChildrenAndSilentlyDetachedListeners) {
    Ptr<Node> parent = NewNode();
    parent->mLocalXform = MakeTransform(0.2f, 0.3f, 0.4f, {5.0f, 0.0f, 0.0f});
    Ptr<Node> a = NewNode(), b = NewNode();
    a->mLocalXform = MakeTransform(0.0f, 1.0f, 0.0f, {1.0f, 2.0f, 3.0f});
    b->mLocalXform = MakeTransform(1.0f, 0.0f, 0.0f, {-1.0f, 0.0f, 4.0f});
    ASSERT_TRUE(a->AttachTo(parent, false));
    ASSERT_TRUE(b->AttachTo(parent, false));
    CountingListener l1, l2;
    parent->AddListener(&l1);
    parent->AddListener(&l2);
    // With parent valid, a notice sent during its destruction would be counted. The zero calls
    // checked below therefore show that listeners are dropped without one.
    parent->GetGlobalTransform();
    a->GetGlobalTransform();
    const Transform localA = a->mLocalXform, localB = b->mLocalXform;

    // Destroys only the parent; the children live on through the test's own Ptrs. They keep their
    // local transforms rather than their world poses, so a's world transform becomes its local
    // one.
    parent.Release();

    for (Node* child : {a.Get(), b.Get()}) {
        EXPECT_EQ(child->GetParent(), nullptr);
        EXPECT_EQ(child->GetPrevSibling(), nullptr);
        EXPECT_EQ(child->GetNextSibling(), nullptr);
    }
    EXPECT_EQ(a->mLocalXform, localA);
    EXPECT_EQ(b->mLocalXform, localB);
    EXPECT_FALSE(a->IsGlobalTransformValid());
    EXPECT_EQ(a->GetGlobalTransform(), localA);
    for (CountingListener* l : {&l1, &l2}) {
        EXPECT_EQ(l->GetNode(), nullptr);
        EXPECT_EQ(l->GetNext(), nullptr);
        EXPECT_EQ(l->mCalls, 0);
    }
}

TEST(NodeTest, DestroyedMiddleNodeLeavesItsParentsChildList) {
    Ptr<Node> grand = NewNode(), first = NewNode(), middle = NewNode(), last = NewNode(), child = NewNode();
    ASSERT_TRUE(last->AttachTo(grand, false));
    ASSERT_TRUE(middle->AttachTo(grand, false));
    ASSERT_TRUE(first->AttachTo(grand, false));
    ASSERT_TRUE(child->AttachTo(middle, false));

    // The list was first, middle, last. The destroyed node must join its neighbours to each other
    // and also let go of its own child.
    middle.Release();

    EXPECT_EQ(first->GetNextSibling(), last.Get());
    EXPECT_EQ(last->GetPrevSibling(), first.Get());
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_FALSE(grand->SubtreeContains(child));
}

// ---- Search --------------------------------------------------------------------------------------

// root -> {p -> {x -> {y}}, q -> {z}, r}, children newest first, so the walk from p meets
// p, x, y, q, z, r. Names repeat to tell a depth-first order from a breadth-first one.
class NodeSearchTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"root", "p", "x", "y", "q", "z", "r"})
            mNodes.push_back(NewNode(name));
        // Renames by index, which follows the label list above. At looks nodes up by that same
        // index and not by mName, so q and y can still be reached by their labels.
        mNodes[4]->mName = Symbol("dup"); // q
        mNodes[3]->mName = Symbol("dup"); // y, found first from p
        // Attaching puts a child at the front, so linking r, q, p in this order gives the sibling
        // order p, q, r.
        Link("r", "root");
        Link("q", "root");
        Link("p", "root");
        Link("x", "p");
        Link("y", "x");
        Link("z", "q");
    }
    // The labels here must stay in the order used in SetUp, since position is the only tie between
    // label and node. An unknown label gives null.
    Node* At(const char* label) {
        const char* labels[] = {"root", "p", "x", "y", "q", "z", "r"};
        for (size_t i = 0; i < mNodes.size(); ++i)
            if (std::string(labels[i]) == label)
                return mNodes[i];
        return nullptr;
    }
    // ASSERT_TRUE returns from the enclosing function on failure, which is why this helper has to
    // return void.
    void Link(const char* child, const char* parent) { ASSERT_TRUE(At(child)->AttachTo(At(parent), false)); }

    // The only references to the nodes. A count of 1 for a node inside the tree thus shows that
    // neither the links nor FindChild add one.
    std::vector<Ptr<Node>> mNodes;
};

TEST_F(NodeSearchTest, FindChildWalksPreOrderThroughFollowingSiblings) {
    struct Case {
        const char* mpStart;
        const char* mpName;
        const char* mpFound; // label, or null
    };
    // For example, a search from q visits q, z and r. It misses p, which stands before q, and y,
    // which lies below p.
    const Case cases[] = {
        {"root", "root", "root"},                         // the start itself
        {"root", "dup", "y"},                             // children before the next sibling
        {"p", "dup", "y"},        {"p", "z", "z"},        // inside a following sibling
        {"p", "r", "r"},          {"q", "p", nullptr},    // preceding siblings are not searched
        {"q", "y", nullptr},      {"q", "root", nullptr}, // nor the parent
        {"x", "q", nullptr},                              // nor the parent's siblings
        {"r", "absent", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mpStart) + " / " + c.mpName);
        Node* found = At(c.mpStart)->FindChild(Symbol(c.mpName));
        EXPECT_EQ(found, c.mpFound ? At(c.mpFound) : nullptr);
    }
    // A node found by name carries no new reference.
    EXPECT_EQ(At("root")->FindChild(Symbol("r"))->GetRefCount(), 1);
}

// Despite the name, the walk also runs through the siblings after the start: from p it reaches q,
// z and r, which are not below p. Only a start without following siblings, such as root, x or r,
// is confined to its own subtree.
TEST_F(NodeSearchTest, SubtreeContainsFollowsTheSameWalk) {
    const char* labels[] = {"root", "p", "x", "y", "q", "z", "r"};
    struct Case {
        const char* mpStart;
        const char* mpReached; // every label in this string (space-separated) is reached, the rest not
    };
    const Case cases[] = {
        {"root", "root p x y q z r "}, {"p", "p x y q z r "}, {"q", "q z r "}, {"x", "x y "}, {"r", "r "},
    };
    for (const Case& c : cases) {
        for (const char* target : labels) {
            // The added space makes the search match whole labels: a bare r would also be found
            // inside root. This is why the strings in the table end with a space.
            const bool expected = std::string(c.mpReached).find(std::string(target) + " ") != std::string::npos;
            EXPECT_EQ(At(c.mpStart)->SubtreeContains(At(target)), expected) << c.mpStart << " -> " << target;
        }
    }
}

// ---- Depth ---------------------------------------------------------------------------------------

// Runs the body on a thread with a small stack, so that recursion over a long chain overflows it.
void RunOnSmallStack(void (*body)()) {
    // 262,144 bytes over 100,000 levels leaves under 3 bytes a level, far less than any call
    // frame.
    constexpr size_t kStackBytes = 256 * 1024; // a frame per level of a 100,000-node chain would not fit
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackBytes);
    pthread_t thread;
    // pthread_create passes a single void pointer, so the function pointer travels as one and is
    // cast back here. The lambda captures nothing, which lets it convert to the plain function
    // pointer the call expects.
    auto start = [](void* argument) -> void* {
        reinterpret_cast<void (*)()>(argument)();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, start, reinterpret_cast<void*>(body)), 0);
    // Waits for the body to finish, so its failures are recorded before the calling test ends.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

void LongChainBody() {
    constexpr int kDepth = 100000;
    // Built from the leaf up: each new parent is a root, so the cycle test of AttachTo stays short.
    std::vector<Ptr<Node>> chain(kDepth);
    // Working upwards, each cycle test starts at a parentless node. Working downwards, it would
    // climb the chain built so far, about 5 billion steps in total for 100,000 nodes.
    for (int i = kDepth - 1; i >= 0; --i) {
        chain[size_t(i)] = NewNode();
        // One unit in y per node and no rotation make the leaf's height equal the number of nodes
        // above it plus itself. Whole numbers of this size are exact in a float, so the checks can
        // use equality.
        chain[size_t(i)]->mLocalXform.mTrans = {0.0f, 1.0f, 0.0f};
        if (i + 1 < kDepth) {
            ASSERT_TRUE(chain[size_t(i) + 1]->AttachTo(chain[size_t(i)], false));
        }
    }
    Node* leaf = chain.back();
    leaf->mName = Symbol("leaf");
    CountingListener listener;
    leaf->AddListener(&listener);

    EXPECT_EQ(leaf->GetGlobalTransform().mTrans.y, float(kDepth));
    EXPECT_TRUE(chain.front()->IsGlobalTransformValid());

    chain.front()->mLocalXform.mTrans.y = 2.0f;
    // The change at the top has to travel down the whole chain to reach the leaf's listener. The
    // leaf then reads 2 + 99,999 = 100,001.
    chain.front()->Invalidate();
    EXPECT_EQ(listener.mCalls, 1);
    EXPECT_FALSE(chain[kDepth / 2]->IsGlobalTransformValid());
    EXPECT_EQ(leaf->GetGlobalTransform().mTrans.y, float(kDepth + 1));

    EXPECT_EQ(chain.front()->FindChild(Symbol("leaf")), leaf);
    EXPECT_EQ(chain.front()->FindChild(Symbol("absent")), nullptr);
    EXPECT_TRUE(chain.front()->SubtreeContains(leaf));
    EXPECT_FALSE(chain.front()->AttachTo(leaf, false)) << "the cycle test walks the whole chain up";

    // Removes the node that contributed 2, leaving 99,999 nodes of height 1 below the new root.
    chain.front().Release(); // its child becomes a root
    EXPECT_EQ(chain[1]->GetParent(), nullptr);
    EXPECT_EQ(leaf->GetGlobalTransform().mTrans.y, float(kDepth - 1));
    // Destroys the leaf as well, so the raw leaf pointer must not be used after this. The listener
    // outlives it and must have been detached.
    chain.clear();
    EXPECT_EQ(listener.GetNode(), nullptr);
}

TEST(NodeTest, LongChainUpdatesInvalidatesSearchesAndDiesWithoutDeepRecursion) { RunOnSmallStack(&LongChainBody); }

// ---- Reflection ----------------------------------------------------------------------------------

TEST(NodeTest, DescriptionListsTheFourMembersInOrder) {
    TypeDescription* description = GetNodeDescription();
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description->mpName, "Node");
    EXPECT_EQ(description->mSize, int32_t(sizeof(Node)));
    // Rows stand in the order of the description's linked list, because the loop below advances
    // through both together.
    const struct {
        const char* mpName;
        size_t mOffset;
        TypeDescription* mpType;
    } expected[] = {
        {"mName", QV_META_OFFSETOF(Node, mName), GetTypeDescription<Symbol>()},
        {"mFlags", QV_META_OFFSETOF(Node, mFlags), GetTypeDescription<unsigned int>()},
        {"mLocalXform", QV_META_OFFSETOF(Node, mLocalXform), GetTypeDescription<Transform>()},
        {"mGlobalXform", QV_META_OFFSETOF(Node, mGlobalXform), GetTypeDescription<Transform>()},
    };
    MemberDescription* member = description->mpFirstMember;
    for (const auto& e : expected) {
        // Stops the test if the list is too short, since the next lines dereference the member.
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, e.mpName);
        EXPECT_EQ(member->mOffset, e.mOffset);
        EXPECT_EQ(member->GetMemberTypeDescription(), e.mpType);
        member = member->mpNext;
    }
    // The list must end after the last row, so a member added to the description fails here until
    // the table lists it.
    EXPECT_EQ(member, nullptr);
}

} // namespace node_test

#pragma once
// The scene's transform tree. A Node keeps its transform relative to its parent (mLocalXform) and a
// cached world transform (mGlobalXform), valid while kGlobalValid is set in mFlags. Invariant: a
// node whose world transform is valid has a valid parent, so an invalid node has an invalid
// subtree. Whoever writes mLocalXform directly calls Invalidate afterwards; only the recomputation
// sets the flag and only Invalidate clears it.
//
// Children form a doubly linked list headed by the parent's first child; attaching puts a child at
// the front. Tree links hold no reference: only Ptr<Node> holders count, and a node dies when its
// count reaches 0. Walks over the tree are loops, never recursion, so depth is not limited by the
// call stack. Main thread only.
#include "core/ObjOwner.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstddef>
#include <cstdint>

class Agent;
class Node;

// Base of objects that cache something derived from a node's world transform. A listener is on at
// most one node's list; the node calls NodeInvalidated when its world transform goes from valid to
// stale (once per such change, however many writes follow before the next read).
class NodeListener {
public:
    NodeListener() = default;
    // Leaves the node's list.
    virtual ~NodeListener();
    NodeListener(const NodeListener&) = delete;
    NodeListener& operator=(const NodeListener&) = delete;

    // Told when the node's world transform becomes stale. The listener must not change the tree
    // from here.
    virtual void NodeInvalidated() {}

    // Leaves the node's list; nothing when the listener is on none.
    void Detach();

    Node* GetNode() const { return mpNode; }
    NodeListener* GetNext() const { return mpNext; }

private:
    friend class Node;

    Node* mpNode = nullptr;
    NodeListener* mpNext = nullptr;
};

class Node : public ObjOwner {
public:
    // Bit of mFlags: mGlobalXform is current.
    static constexpr uint32_t kGlobalValid = 0x1;

    // A new root node from the "Node" pool: no data, empty name, identity transforms, world transform
    // stale, count 1 owned by the caller. Null only when the pool cannot grow.
    static Node* Create();

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Adds the delta to the holders' count; the node is destroyed when the count becomes 0.
    void ModifyRefCount(int32_t delta);
    int32_t GetRefCount() const { return mRefCount; }

    // The agent whose tree this is; not counted.
    void SetAgent(Agent* agent) { mpAgent = agent; }
    Agent* GetAgent() const { return mpAgent; }

    // Marks the world transform of the node and of its subtree stale, telling each node's listeners
    // (newest first) in pre-order. Stops at once when the node is stale already: repeated writes
    // between two reads cost one flag test. The usual leaf is done here, without the walk's set-up.
    void Invalidate() {
        if (mpFirstChild) {
            InvalidateSubtree();
        } else if (mFlags & kGlobalValid) {
            mFlags &= ~kGlobalValid;
            NotifyListeners();
        }
    }
    // Recomputes the world transform from the parent's (recomputing the stale ancestors first, the
    // top one first) and marks it current.
    void UpdateGlobalTransform();
    // The world transform, recomputed first when stale.
    const Transform& GetGlobalTransform() {
        if (!(mFlags & kGlobalValid))
            UpdateGlobalTransform();
        return mGlobalXform;
    }
    bool IsGlobalTransformValid() const { return (mFlags & kGlobalValid) != 0; }

    // Set the local transform (or its translation or rotation part alone) so that the world one
    // becomes the given value; the subtree is invalidated.
    void SetWorldTransform(const Transform& world);
    void SetWorldPosition(const Vector3& world);
    void SetWorldRotation(const Quaternion& world);

    // Links the node as the first child of the parent, detaching it from its former parent first
    // (so re-attaching to the same parent moves it to the front). With keep, the world pose is
    // kept; without, the local transform is kept and is now relative to the parent. Refused (false,
    // a console error, nothing changed) when the parent is null, the node itself or one of its
    // descendants.
    bool AttachTo(Node* parent, bool keep);
    // Unlinks the node from its parent; nothing for a root. With keep, the world pose is kept (local
    // becomes the former world transform); without, the local transform is now read as world.
    void Detach(bool keep);

    // Replaces the local rotation by one that turns +z toward the world point (no roll); the
    // identity when the point is the node's own position. The translation is kept.
    void LookAt(const Vector3& world);

    // Depth-first, pre-order search by mName over this node, its following siblings and all their
    // descendants (a node before its children, its children before its next sibling). Null when
    // none matches; the result carries no new reference.
    Node* FindChild(const Symbol& name);
    // Whether the target is met by the same walk as FindChild.
    bool SubtreeContains(const Node* target);

    // Moves the listener (from whatever node it is on) to the front of this node's list.
    void AddListener(NodeListener* listener);

    Node* GetParent() const { return mpParent; }
    Node* GetFirstChild() const { return mpFirstChild; }
    Node* GetNextSibling() const { return mpNextSibling; }
    Node* GetPrevSibling() const { return mpPrevSibling; }
    NodeListener* GetFirstListener() const { return mpFirstListener; }

    // Bit kGlobalValid; no other bit is used here. It sits with the links below (declaration order
    // is layout order): the walks read each node's flags and links together.
    uint32_t mFlags = 0;

private:
    int32_t mRefCount = 0;
    Node* mpParent = nullptr;
    Node* mpFirstChild = nullptr;
    Node* mpNextSibling = nullptr;
    NodeListener* mpFirstListener = nullptr;
    Node* mpPrevSibling = nullptr;
    Agent* mpAgent = nullptr;

public:
    // Matched by FindChild: an agent's root node carries the agent's name, a joint node its joint's.
    Symbol mName;
    // Relative to the parent, or to the world for a root.
    Transform mLocalXform;
    // Meaningful only while kGlobalValid is set.
    Transform mGlobalXform;

protected:
    Node() = default;
    // Detaches the node from its parent (an ordinary detach, which invalidates it) and its children
    // (roots from then on, local transforms unchanged), then drops its listeners without a notice
    // and deletes its data, newest first.
    ~Node() override;

private:
    friend class NodeListener;

    void InvalidateSubtree();
    void UpdateFromStaleAncestors();
    void NotifyListeners();
};

// Ptr<Node> holds a reference; the last release destroys the node.
// By hand, not PtrCounted: a second base would outgrow the Node pool's 152-byte element.
QV_PTR_HOOK_BY_HAND(Node);
template <>
struct PtrReferenceHook<Node> {
    static void Apply(Node* node, int32_t delta) { node->ModifyRefCount(delta); }
};

QV_TYPE_NAME(Node, "Node");
QV_DECLARE_TYPE_DESCRIPTION(Node);

// The description of "Node" (members mName, mFlags, mLocalXform, mGlobalXform, in that order), for
// the registration to pick up.
TypeDescription* GetNodeDescription();

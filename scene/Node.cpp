#include "scene/Node.h"

#include "core/Assert.h"
#include "core/ConsoleGuards.h"
#include "core/FixedSizePool.h"
#include "core/PoolTable.h"
#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"

#include <cinttypes>
#include <cmath>
#include <vector>

static_assert(sizeof(Node) == size_t(kPoolElementSizeNode), "pool element size");

namespace {

// The pre-order walk of FindChild: start, then the start's following siblings, each with its whole
// subtree. Returns the first node the visitor accepts, or null.
template <class Visit>
Node* WalkFrom(Node* start, Visit visit) {
    Node* const stop = start->GetParent();
    Node* node = start;
    for (;;) {
        if (visit(node))
            return node;
        if (node->GetFirstChild()) {
            node = node->GetFirstChild();
            continue;
        }
        while (!node->GetNextSibling()) {
            node = node->GetParent();
            if (node == stop)
                return nullptr;
        }
        node = node->GetNextSibling();
    }
}

// A stack of nodes, on the C++ stack while short.
class PendingNodes {
public:
    void Push(Node* node) {
        if (mCount < kInline)
            mInline[mCount] = node;
        else
            mMore.push_back(node);
        ++mCount;
    }
    bool Pop(Node*& node) {
        if (mCount == 0)
            return false;
        --mCount;
        if (mCount < kInline) {
            node = mInline[mCount];
        } else {
            node = mMore.back();
            mMore.pop_back();
        }
        return true;
    }

private:
    static constexpr int kInline = 32;
    Node* mInline[kInline];
    std::vector<Node*> mMore;
    int mCount = 0;
};

} // namespace

// ---- NodeListener --------------------------------------------------------------------------------

NodeListener::~NodeListener() { Detach(); }

void NodeListener::Detach() {
    if (!mpNode)
        return;
    for (NodeListener** link = &mpNode->mpFirstListener; *link; link = &(*link)->mpNext) {
        if (*link == this) {
            *link = mpNext;
            mpNode = nullptr;
            mpNext = nullptr;
            return;
        }
    }
}

// ---- Life ----------------------------------------------------------------------------------------

void* Node::operator new(size_t size) noexcept { return PoolTable::Get(ePoolNode).Alloc(size, "Node"); }

void Node::operator delete(void* block) noexcept {
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolNode).Free(block);
}

Node* Node::Create() {
    Node* node = new Node();
    if (node)
        node->mRefCount = 1;
    return node;
}

Node::~Node() {
    Detach(false);
    while (mpFirstChild)
        mpFirstChild->Detach(false);
    for (NodeListener* listener = mpFirstListener; listener;) {
        NodeListener* next = listener->mpNext;
        listener->mpNode = nullptr;
        listener->mpNext = nullptr;
        listener = next;
    }
    mpFirstListener = nullptr;
    mpAgent = nullptr;
}

void Node::ModifyRefCount(int32_t delta) {
    mRefCount += delta;
    // Below 0: a reference dropped that was never taken (the creation's one dropped twice).
    QV_ASSERT(mRefCount >= 0);
    if (mRefCount == 0)
        delete this;
}

// ---- World transform -----------------------------------------------------------------------------

void Node::NotifyListeners() {
    for (NodeListener* listener = mpFirstListener; listener;) {
        NodeListener* next = listener->mpNext; // the listener may leave the list when told
        listener->NodeInvalidated();
        listener = next;
    }
}

void Node::InvalidateSubtree() {
    // Pre-order over the subtree; a node that is stale already is skipped with its subtree. The
    // stack holds the next siblings still to visit of the nodes descended into, so a chain is walked
    // down once and never climbed back.
    PendingNodes pending;
    Node* node = this;
    for (;;) {
        Node* next = node == this ? nullptr : node->mpNextSibling;
        if (node->mFlags & kGlobalValid) {
            node->mFlags &= ~kGlobalValid;
            node->NotifyListeners();
            if (node->mpFirstChild) {
                if (next)
                    pending.Push(next);
                node = node->mpFirstChild;
                continue;
            }
        }
        if (next)
            node = next;
        else if (!pending.Pop(node))
            return;
    }
}

namespace {

// The node's world transform from its parent's world transform and its own local one.
inline void ComposeGlobal(Node* node, const Transform& parent) {
    node->mGlobalXform.mRot = parent.mRot * node->mLocalXform.mRot;
    node->mGlobalXform.mTrans = parent.mTrans + Vector3::Rotate(node->mLocalXform.mTrans, parent.mRot);
}

} // namespace

void Node::UpdateGlobalTransform() {
    // A root, or a node whose parent is current, needs no chain: the common cases stay short.
    if (!mpParent) {
        mGlobalXform = mLocalXform;
        mFlags |= kGlobalValid;
    } else if (mpParent->mFlags & kGlobalValid) {
        ComposeGlobal(this, mpParent->mGlobalXform);
        mFlags |= kGlobalValid;
    } else {
        UpdateFromStaleAncestors();
    }
}

void Node::UpdateFromStaleAncestors() {
    // The stale ancestors, nearest first: on the stack for short chains, else in a per-thread array
    // that keeps its capacity between calls.
    constexpr int kInline = 64;
    Node* inlineChain[kInline];
    Node** chain = inlineChain;
    int count = 0;
    Node* up = mpParent;
    for (; up && !(up->mFlags & kGlobalValid) && count < kInline; up = up->mpParent)
        inlineChain[count++] = up;
    if (up && !(up->mFlags & kGlobalValid)) {
        thread_local std::vector<Node*> tLongChain;
        tLongChain.assign(inlineChain, inlineChain + count);
        for (; up && !(up->mFlags & kGlobalValid); up = up->mpParent)
            tLongChain.push_back(up);
        chain = tLongChain.data();
        count = int(tLongChain.size());
    }

    // Down from the top stale node, whose parent is current or absent; each next node's parent is
    // the node just done.
    Node* node = count ? chain[count - 1] : this;
    if (node->mpParent)
        ComposeGlobal(node, node->mpParent->mGlobalXform);
    else
        node->mGlobalXform = node->mLocalXform;
    node->mFlags |= kGlobalValid;
    for (int i = count - 1; i >= 0; --i) {
        Node* child = i ? chain[i - 1] : this;
        ComposeGlobal(child, node->mGlobalXform);
        child->mFlags |= kGlobalValid;
        node = child;
    }
}

void Node::SetWorldTransform(const Transform& world) {
    if (mpParent) {
        const Transform& parent = mpParent->GetGlobalTransform();
        const Quaternion inverse = Conjugate(parent.mRot);
        mLocalXform.mRot = inverse * world.mRot;
        mLocalXform.mTrans = Vector3::Rotate(world.mTrans - parent.mTrans, inverse);
    } else {
        mLocalXform = world;
    }
    Invalidate();
}

void Node::SetWorldPosition(const Vector3& world) {
    if (mpParent) {
        const Transform& parent = mpParent->GetGlobalTransform();
        mLocalXform.mTrans = Vector3::Rotate(world - parent.mTrans, Conjugate(parent.mRot));
    } else {
        mLocalXform.mTrans = world;
    }
    Invalidate();
}

void Node::SetWorldRotation(const Quaternion& world) {
    if (mpParent)
        mLocalXform.mRot = Conjugate(mpParent->GetGlobalTransform().mRot) * world;
    else
        mLocalXform.mRot = world;
    Invalidate();
}

// ---- Links ---------------------------------------------------------------------------------------

void Node::Detach(bool keep) {
    if (!mpParent)
        return;
    Transform world;
    if (keep)
        world = GetGlobalTransform();

    if (mpPrevSibling)
        mpPrevSibling->mpNextSibling = mpNextSibling;
    else
        mpParent->mpFirstChild = mpNextSibling;
    if (mpNextSibling)
        mpNextSibling->mpPrevSibling = mpPrevSibling;
    mpPrevSibling = nullptr;
    mpNextSibling = nullptr;
    mpParent = nullptr;

    Invalidate();
    if (keep) {
        SetWorldPosition(world.mTrans);
        SetWorldRotation(world.mRot);
    }
}

bool Node::AttachTo(Node* parent, bool keep) {
    QV_GUARD(parent, false, "node %016" PRIx64 ": attach to no parent", mName.mCrc64);
    // A parent at or below this node would close the tree into a cycle.
    for (const Node* up = parent; up; up = up->mpParent) {
        QV_GUARD(up != this, false, "node %016" PRIx64 ": cannot attach below itself or its descendant %016" PRIx64,
                 mName.mCrc64, parent->mName.mCrc64);
    }

    if (mpParent)
        Detach(keep);
    Transform world;
    if (keep)
        world = GetGlobalTransform();

    mpParent = parent;
    mpNextSibling = parent->mpFirstChild;
    if (mpNextSibling)
        mpNextSibling->mpPrevSibling = this;
    parent->mpFirstChild = this;

    Invalidate();
    if (keep) {
        SetWorldPosition(world.mTrans);
        SetWorldRotation(world.mRot);
    }
    return true;
}

void Node::LookAt(const Vector3& world) {
    Vector3 target = world;
    if (mpParent) {
        const Transform& parent = mpParent->GetGlobalTransform();
        target = Vector3::Rotate(world - parent.mTrans, Conjugate(parent.mRot));
    }
    Vector3 direction = target - mLocalXform.mTrans;
    const float lengthSquared = LengthSquared(direction);
    if (lengthSquared - 1e-20f >= 0.0f)
        direction = direction * (1.0f / std::sqrt(lengthSquared));
    Quaternion rotation;
    Quaternion::SetDirection(rotation, direction); // stays the identity for a zero direction
    mLocalXform.mRot = rotation;
    Invalidate();
}

// ---- Search and listeners ------------------------------------------------------------------------

Node* Node::FindChild(const Symbol& name) {
    return WalkFrom(this, [&name](const Node* node) { return node->mName == name; });
}

bool Node::SubtreeContains(const Node* target) {
    return WalkFrom(this, [target](const Node* node) { return node == target; }) != nullptr;
}

void Node::AddListener(NodeListener* listener) {
    if (!listener)
        return;
    listener->Detach();
    listener->mpNode = this;
    listener->mpNext = mpFirstListener;
    mpFirstListener = listener;
}

// ---- Description ---------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<Node>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Node> builder(sDescription);
    static MemberDescription sName, sFlags, sLocalXform, sGlobalXform;
    QV_META_MEMBER(builder, sName, Node, mName);
    QV_META_MEMBER(builder, sFlags, Node, mFlags);
    QV_META_MEMBER(builder, sLocalXform, Node, mLocalXform);
    QV_META_MEMBER(builder, sGlobalXform, Node, mGlobalXform);
    return builder.Get();
}

TypeDescription* GetNodeDescription() { return GetTypeDescription<Node>(); }

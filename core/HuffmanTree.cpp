/*
 * Builds a Huffman tree from a list of leaves and decodes symbols by walking it bit by bit. Leaves
 * and merged nodes live in separate lists; Build discards only the merged ones, so it can run
 * again after further AddSymbol calls. A heap with a strict order makes the tree depend only on
 * the frequencies and the order of the leaves. Decode needs a root, which only a successful Build
 * sets.
 */
#include "core/HuffmanTree.h"

#include "core/BitBuffer.h"
#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"

#include <new>
#include <utility>

namespace {

// The frequency order: a binary min-heap on (frequency, arrival), so equal frequencies leave in
// the order they came in.
struct OrderEntry {
    uint32_t mFrequency;
    uint64_t mArrival;
    HuffmanTree::Node* mpNode;

    bool operator<(const OrderEntry& other) const {
        // Arrival numbers are unique within a heap, so no two entries tie and the order of leaving
        // is fully determined, which a plain heap on frequency would not give.
        return mFrequency != other.mFrequency ? mFrequency < other.mFrequency : mArrival < other.mArrival;
    }
};

class FrequencyOrder {
public:
    // The leaf count is enough capacity because each merge takes two nodes out before it puts one
    // in. Push relies on this and does not check.
    explicit FrequencyOrder(int32_t capacity)
        : mpEntries(static_cast<OrderEntry*>(EngineHeap::Alloc(sizeof(OrderEntry) * size_t(capacity)))) {}
    ~FrequencyOrder() { EngineHeap::Free(mpEntries); }

    bool IsValid() const { return mpEntries != nullptr; }
    int32_t GetSize() const { return mSize; }

    void Push(HuffmanTree::Node* node) {
        int32_t i = mSize++;
        mpEntries[i] = OrderEntry{node->mFrequency, mArrivals++, node};
        // Moves the new entry up while it is smaller than its parent, which sits at (i - 1) / 2.
        while (i > 0 && mpEntries[i] < mpEntries[(i - 1) / 2]) {
            std::swap(mpEntries[i], mpEntries[(i - 1) / 2]);
            i = (i - 1) / 2;
        }
    }

    HuffmanTree::Node* Pop() {
        HuffmanTree::Node* first = mpEntries[0].mpNode;
        // The last entry takes the top place and sinks below any smaller child. There is no check
        // for an empty heap, so the caller has to know that an entry is left.
        mpEntries[0] = mpEntries[--mSize];
        for (int32_t i = 0;;) {
            int32_t smallest = i;
            for (int32_t child = 2 * i + 1; child <= 2 * i + 2 && child < mSize; ++child)
                if (mpEntries[child] < mpEntries[smallest])
                    smallest = child;
            if (smallest == i)
                break;
            std::swap(mpEntries[i], mpEntries[smallest]);
            i = smallest;
        }
        return first;
    }

private:
    OrderEntry* mpEntries;
    int32_t mSize = 0;
    uint64_t mArrivals = 0;
};

// A node still to be visited, with the code bits and the depth of the path that leads to it.
struct CodeStep {
    HuffmanTree::Node* mpNode;
    uint32_t mBits;
    int32_t mDepth;
};

} // namespace

HuffmanTree::~HuffmanTree() { Clear(); }

void HuffmanTree::Clear() {
    FreeList(mLeaves);
    FreeList(mInternal);
    mpRoot = nullptr;
}

void HuffmanTree::Append(NodeList& list, Node* node) {
    node->mpPrev = list.mpLast;
    node->mpNext = nullptr;
    (list.mpLast ? list.mpLast->mpNext : list.mpFirst) = node;
    list.mpLast = node;
    ++list.mCount;
}

void HuffmanTree::FreeList(NodeList& list) {
    for (Node* node = list.mpFirst; node;) {
        Node* next = node->mpNext;
        delete node;
        node = next;
    }
    // Resetting the list lets a second call find nothing to delete.
    list = NodeList{};
}

const HuffmanTree::Node* HuffmanTree::FindLeaf(Symbol symbol) const {
    for (const Node* node = mLeaves.mpFirst; node; node = node->mpNext)
        if (node->mSymbol == symbol)
            return node;
    return nullptr;
}

bool HuffmanTree::AddSymbol(Symbol symbol, uint32_t frequency) {
    if (Node* leaf = const_cast<Node*>(FindLeaf(symbol))) {
        leaf->mFrequency += frequency;
        return true;
    }
    Node* leaf = new (std::nothrow) Node();
    QV_GUARD(leaf, false, "HuffmanTree: no memory for leaf %d", mLeaves.mCount);
    leaf->mSymbol = symbol;
    leaf->mFrequency = frequency;
    Append(mLeaves, leaf);
    return true;
}

bool HuffmanTree::Build() {
    FreeList(mInternal);
    // The old root may be one of the nodes just deleted. Leaves stay valid because they never
    // receive children.
    mpRoot = nullptr;
    if (mLeaves.mCount == 0)
        return true;

    FrequencyOrder order(mLeaves.mCount);
    QV_GUARD(order.IsValid(), false, "HuffmanTree: no memory to order %d leaves", mLeaves.mCount);
    for (Node* leaf = mLeaves.mpFirst; leaf; leaf = leaf->mpNext)
        order.Push(leaf);
    while (order.GetSize() > 1) {
        Node* node = new (std::nothrow) Node();
        if (!node) {
            FreeList(mInternal);
            ConsoleReport(kConsoleLevelError, nullptr, "HuffmanTree: no memory for node %d", mInternal.mCount);
            return false;
        }
        // The node that leaves first becomes the 0-child. For A = 1, B = 2, C = 4, A and B merge
        // into 3, which then leaves before C. A gets length 2 and bits 0, B length 2 and bits 2, C
        // length 1 and bits 1.
        node->mpChild0 = order.Pop();
        node->mpChild1 = order.Pop();
        node->mFrequency = node->mpChild0->mFrequency + node->mpChild1->mFrequency;
        Append(mInternal, node);
        order.Push(node);
    }
    // A single leaf skips the loop and is itself the root, with a code of length 0.
    Node* root = order.Pop();
    if (!AssignCodes(root)) {
        FreeList(mInternal);
        return false;
    }
    mpRoot = root;
    return true;
}

// Walks without recursion: a hostile table can make the tree as deep as it has leaves.
bool HuffmanTree::AssignCodes(Node* root) {
    // Each internal node takes one step off the stack and puts two on, so the stack grows by at
    // most one per internal node from its first entry.
    int32_t capacity = mInternal.mCount + 2;
    CodeStep* stack = static_cast<CodeStep*>(EngineHeap::Alloc(sizeof(CodeStep) * size_t(capacity)));
    QV_GUARD(stack, false, "HuffmanTree: no memory to assign %d codes", mLeaves.mCount);
    int32_t size = 0;
    stack[size++] = CodeStep{root, 0, 0};
    while (size > 0) {
        CodeStep step = stack[--size];
        Node* node = step.mpNode;
        if (!node->mpChild0) {
            node->mCodeLength = step.mDepth;
            node->mCodeBits = int32_t(step.mBits);
            continue;
        }
        // A shift by 32 or more is undefined, so deeper branches leave the bits alone, while
        // mCodeLength still counts the full depth.
        uint32_t branch = step.mDepth < 32 ? uint32_t(1) << step.mDepth : 0;
        stack[size++] = CodeStep{node->mpChild1, step.mBits | branch, step.mDepth + 1};
        stack[size++] = CodeStep{node->mpChild0, step.mBits, step.mDepth + 1};
    }
    EngineHeap::Free(stack);
    return true;
}

Symbol HuffmanTree::Decode(BitBuffer& bits) const {
    const Node* node = mpRoot;
    if (!node) {
        bits.SetOverrun();
        return Symbol();
    }
    // Build gives each merged node both children, so testing the 0-child is enough to recognise a
    // leaf.
    while (node->mpChild0) {
        if (bits.GetBitsLeft() == 0) {
            bits.SetOverrun();
            return Symbol();
        }
        node = bits.ReadBit() ? node->mpChild1 : node->mpChild0;
    }
    return node->mSymbol;
}

#pragma once
#include "core/Symbol.h"

#include <cstdint>

class BitBuffer;
class FileInterface;

// A Huffman code over Symbol hashes. Leaves are kept in the order they were added; Build merges
// the two first nodes of a frequency order (ties keep arrival order, a new node goes after the
// nodes of equal frequency) until one root is left. The first branch from the root is bit 0 of a
// code, 0 for the 0-child and 1 for the 1-child. The tree owns its nodes through its two lists.
//
// Symbol table (archive headers): int32 count, then count records of {u64 hash, u32 frequency},
// little-endian.
class HuffmanTree {
public:
    struct Node {
        Node* mpPrev = nullptr;
        Node* mpNext = nullptr;
        Symbol mSymbol;
        uint32_t mFrequency = 0;
        Node* mpChild0 = nullptr; // none for a leaf
        Node* mpChild1 = nullptr;
        int32_t mCodeLength = 0;
        int32_t mCodeBits = 0; // the first 32 bits of the code
    };

    struct NodeList {
        int32_t mCount = 0;
        Node* mpFirst = nullptr;
        Node* mpLast = nullptr;
    };

    HuffmanTree() = default;
    ~HuffmanTree();
    HuffmanTree(const HuffmanTree&) = delete;
    HuffmanTree& operator=(const HuffmanTree&) = delete;

    // Empties both lists; no root.
    void Clear();

    // A leaf with an equal hash gets the frequency added (modulo 2^32); otherwise a new leaf is
    // appended. False only when a new leaf cannot be had. The codes are stale until Build. Finds
    // the leaf by a walk of the list: whole tables go through ReadSymbolRecords.
    bool AddSymbol(Symbol symbol, uint32_t frequency);
    // Rebuilds the internal nodes and assigns the codes; with no leaves there is no root. False
    // (and no root) when memory runs out.
    bool Build();

    // Walks from the root by the buffer's bits, advancing its position by the code length. A tree
    // without a root, or a buffer whose bits end inside a code, answers the empty Symbol and sets
    // the buffer's overrun flag. A one-leaf tree reads no bit.
    Symbol Decode(BitBuffer& bits) const;

    // Replaces the tree with the symbol table read from the file at its position, then builds it.
    // A count below 0 or above the bytes left / 12, or a short read, leaves the tree empty and
    // answers false with a console line naming the file.
    bool Read(FileInterface* file);
    // The symbol table of the leaves in list order. False when the file took fewer bytes.
    bool Write(FileInterface* file) const;
    // Replaces the tree with count records of {u64 hash, u32 frequency} (12 bytes each, the table
    // without its count; the caller has checked that they are there), then builds it.
    bool ReadSymbolRecords(const uint8_t* records, int32_t count);
    static constexpr int32_t kSymbolRecordBytes = 12;

    const NodeList& GetLeaves() const { return mLeaves; }
    const NodeList& GetInternalNodes() const { return mInternal; }
    const Node* GetRoot() const { return mpRoot; }
    const Node* FindLeaf(Symbol symbol) const;

private:
    static void Append(NodeList& list, Node* node);
    static void FreeList(NodeList& list);
    bool AssignCodes(Node* root);
    bool AddNewSymbols(const uint8_t* records, int32_t count);

    NodeList mLeaves;
    NodeList mInternal;
    Node* mpRoot = nullptr;
};

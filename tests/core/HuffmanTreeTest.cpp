/*
 * Checks how Huffman codes are built from symbol frequencies, decoded from a bit buffer, and
 * stored as a table of symbols. The tests fill a tree symbol by symbol and call Build, or hand it
 * a byte table, which builds the tree as part of reading. They then inspect the leaves or decode a
 * stream. The helpers at the top produce streams and tables without the tree's own writer, so bit
 * order and table layout are pinned down here. A code's first branch from the root sits in its
 * lowest bit.
 */
#include "common/ConsoleCapture.h"
#include "core/BitBuffer.h"
#include "core/FileMemory.h"
#include "core/HuffmanTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

const Symbol kA("A"), kB("B"), kC("C");

// Lays the codes of the symbols one after the other, first branch first.
struct BitWriter {
    std::vector<uint8_t> mBytes;
    uint32_t mBitCount = 0;

    void Put(uint32_t bit) {
        // Bytes fill from bit 0 upward and a zero byte is appended at each multiple of 8, so the
        // bits 0, 1, 0, 1, 1, 0 become 0b011010.
        if (mBitCount % 8 == 0)
            mBytes.push_back(0);
        mBytes.back() |= uint8_t(bit << (mBitCount % 8));
        ++mBitCount;
    }
    void PutCode(const HuffmanTree::Node& leaf) {
        // Works only for codes of up to 32 bits, because the code is shifted as a 32-bit value;
        // callers must check the length first.
        for (int32_t i = 0; i < leaf.mCodeLength; ++i)
            Put((uint32_t(leaf.mCodeBits) >> i) & 1);
    }
};

// Lays out a 4-byte count, then 12 bytes per record: 8 of hash and 4 of frequency, lowest byte
// first. The count is a separate argument so that a test can claim more records than it supplies,
// or a negative number.
std::vector<uint8_t> SymbolTable(const std::vector<std::pair<uint64_t, uint32_t>>& records, int32_t count) {
    std::vector<uint8_t> bytes;
    auto put = [&](uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(uint8_t(value >> (8 * i)));
    };
    put(uint32_t(count), 4);
    for (auto [hash, frequency] : records) {
        put(hash, 8);
        put(frequency, 4);
    }
    return bytes;
}

void Load(FileMemory& file, const std::vector<uint8_t>& bytes) {
    file.Write(bytes.data(), int32_t(bytes.size()));
    // Writing leaves the position at the end, so a Read without this seek would not start at the
    // count.
    file.Seek(0, FileInterface::kSeekStart);
}

// Keeps the order of the linked list, so comparing two results checks symbols, frequencies and
// leaf order at once.
std::vector<std::pair<Symbol, uint32_t>> LeavesOf(const HuffmanTree& tree) {
    std::vector<std::pair<Symbol, uint32_t>> leaves;
    for (const HuffmanTree::Node* leaf = tree.GetLeaves().mpFirst; leaf; leaf = leaf->mpNext)
        leaves.emplace_back(leaf->mSymbol, leaf->mFrequency);
    return leaves;
}

} // namespace

TEST(HuffmanTreeTest, EqualFrequenciesKeepArrivalOrder) {
    HuffmanTree tree;
    ASSERT_TRUE(tree.AddSymbol(kA, 5));
    ASSERT_TRUE(tree.AddSymbol(kB, 5));
    ASSERT_TRUE(tree.AddSymbol(kC, 10));
    // A and B are joined first into a node of 10. That node queues behind C, which has the same
    // frequency, so C becomes the root's 0-child and the new node its 1-child.
    ASSERT_TRUE(tree.Build());

    const HuffmanTree::Node* root = tree.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->mpChild0->mSymbol, kC) << "C was in the order before the new node of 10";
    EXPECT_EQ(root->mpChild1->mpChild0->mSymbol, kA);
    EXPECT_EQ(root->mpChild1->mpChild1->mSymbol, kB);
    struct Code {
        Symbol mSymbol;
        int32_t mLength;
        int32_t mBits; // first branch in bit 0
    };
    // A is reached by branch 1 and then 0, which reads 0b01 because the first branch is the lowest
    // bit.
    for (Code code : {Code{kC, 1, 0b0}, Code{kA, 2, 0b01}, Code{kB, 2, 0b11}}) {
        const HuffmanTree::Node* leaf = tree.FindLeaf(code.mSymbol);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->mCodeLength, code.mLength);
        EXPECT_EQ(leaf->mCodeBits, code.mBits);
    }

    // C A B C: bits 0, 1 0, 1 1, 0.
    const uint8_t stream[] = {0b011010};
    BitBuffer bits;
    bits.SetBuffer(stream, 1);
    bits.SetBitPosition(0);
    for (Symbol expected : {kC, kA, kB, kC})
        EXPECT_EQ(tree.Decode(bits), expected);
    // The four codes take 1 + 2 + 2 + 1 bits; the two bits left in the byte stay unread.
    EXPECT_EQ(bits.GetBitPosition(), 6u);
    EXPECT_FALSE(bits.HasOverrun());
}

TEST(HuffmanTreeTest, AddingASymbolAgainAddsItsFrequency) {
    HuffmanTree tree;
    tree.AddSymbol(kA, 3);
    tree.AddSymbol(kA, 4);
    ASSERT_EQ(tree.GetLeaves().mCount, 1);
    EXPECT_EQ(tree.GetLeaves().mpFirst->mFrequency, 7u);
}

TEST(HuffmanTreeTest, OneLeafDecodesWithoutReadingABit) {
    HuffmanTree tree;
    tree.AddSymbol(kB, 1);
    ASSERT_TRUE(tree.Build());
    // A code of length 0 means there is no branch to choose, so decoding succeeds even on a buffer
    // without data.
    EXPECT_EQ(tree.GetLeaves().mpFirst->mCodeLength, 0);
    BitBuffer bits; // no data at all
    EXPECT_EQ(tree.Decode(bits), kB);
    EXPECT_EQ(bits.GetBitPosition(), 0u);
    EXPECT_FALSE(bits.HasOverrun());
}

TEST(HuffmanTreeTest, DecodeWithoutRootOrOutOfBitsAnswersTheEmptySymbol) {
    const uint8_t stream[] = {0xFF};
    BitBuffer bits;
    bits.SetBuffer(stream, 1);
    HuffmanTree empty;
    ASSERT_TRUE(empty.Build());
    // Building an empty tree succeeds but leaves no root. Decode then marks the buffer as overrun
    // although it holds a byte, so a caller that checks only the overrun flag notices this case
    // too.
    EXPECT_EQ(empty.GetRoot(), nullptr);
    EXPECT_TRUE(empty.Decode(bits).IsEmpty());
    EXPECT_TRUE(bits.HasOverrun());

    HuffmanTree tree;
    tree.AddSymbol(kA, 5);
    tree.AddSymbol(kB, 5);
    tree.AddSymbol(kC, 10);
    tree.Build();
    bits.SetBuffer(stream, 1);
    bits.SetBitPosition(7); // the last bit is 1: the code goes on past the data
    EXPECT_TRUE(tree.Decode(bits).IsEmpty());
    EXPECT_TRUE(bits.HasOverrun());
}

TEST(HuffmanTreeTest, RandomCodesRoundTrip) {
    std::mt19937 random(5);
    HuffmanTree tree;
    for (int i = 0; i < 300; ++i)
        tree.AddSymbol(Symbol::FromCrc(random() | uint64_t(random()) << 32), 1 + random() % 1000);
    ASSERT_TRUE(tree.Build());
    std::vector<const HuffmanTree::Node*> leaves;
    for (const HuffmanTree::Node* leaf = tree.GetLeaves().mpFirst; leaf; leaf = leaf->mpNext) {
        // PutCode can't write longer codes, so the test stops here before it would produce a wrong
        // stream.
        ASSERT_LE(leaf->mCodeLength, 32);
        leaves.push_back(leaf);
    }
    std::vector<Symbol> message;
    BitWriter writer;
    for (int i = 0; i < 2000; ++i) {
        const HuffmanTree::Node* leaf = leaves[random() % leaves.size()];
        message.push_back(leaf->mSymbol);
        writer.PutCode(*leaf);
    }
    BitBuffer bits;
    bits.SetBuffer(writer.mBytes.data(), uint32_t(writer.mBytes.size()));
    for (Symbol expected : message)
        ASSERT_EQ(tree.Decode(bits), expected);
    // Decoding must end on the last bit written and leave the padding of the final byte alone.
    EXPECT_EQ(bits.GetBitPosition(), writer.mBitCount);
}

// Frequencies that wrap past 2^32 make every new node the smallest: a chain as deep as the table
// is long, which must neither recurse nor walk past the data.
TEST(HuffmanTreeTest, ChainAsDeepAsTheTableBuildsAndDecodes) {
    const int32_t kLeaves = 100000;
    std::vector<std::pair<uint64_t, uint32_t>> records;
    // Different hashes keep the records from folding into one leaf. Two frequencies of 0xFFFFFFFF
    // add up to 0xFFFFFFFE in 32 bits, and one more gives 0xFFFFFFFD, so the newest node is joined
    // with a single leaf each time.
    for (int32_t i = 0; i < kLeaves; ++i)
        records.emplace_back(uint64_t(i) + 1, i < 2 ? 0 : 0xFFFFFFFFu);
    std::vector<uint8_t> table = SymbolTable(records, kLeaves);
    HuffmanTree tree;
    // The offset of 4 skips the count, which is passed as an argument instead. No Build call
    // follows, since the code lengths are already set when this returns.
    ASSERT_TRUE(tree.ReadSymbolRecords(table.data() + 4, kLeaves));
    // The greatest length sizes the zero buffer below; rounded up to whole bytes, it has enough
    // bits to reach any leaf.
    int32_t deepest = 0;
    for (const HuffmanTree::Node* leaf = tree.GetLeaves().mpFirst; leaf; leaf = leaf->mpNext)
        deepest = std::max(deepest, leaf->mCodeLength);
    EXPECT_GT(deepest, kLeaves / 4);
    // All-zero bits follow the 0-children to the bottom of the chain.
    std::vector<uint8_t> zeros(size_t(deepest + 7) / 8, 0);
    BitBuffer bits;
    bits.SetBuffer(zeros.data(), uint32_t(zeros.size()));
    bits.SetBitPosition(0);
    Symbol decoded = tree.Decode(bits);
    ASSERT_FALSE(bits.HasOverrun());
    // Codes this deep don't fit in mCodeBits, so the check compares the number of bits consumed
    // with the length of the leaf that was found.
    EXPECT_EQ(tree.FindLeaf(decoded)->mCodeLength, int32_t(bits.GetBitPosition()));
}

TEST(HuffmanTreeTest, WriteThenReadGivesTheSameTree) {
    HuffmanTree tree;
    std::mt19937 random(9);
    for (int i = 0; i < 50; ++i)
        tree.AddSymbol(Symbol::FromCrc(random() + 1), random() % 100);
    ASSERT_TRUE(tree.Build());
    FileMemory file;
    ASSERT_TRUE(tree.Write(&file));
    // Holds only while the 50 random symbols all differ, as a repeated one would fold into an
    // existing leaf and save 12 bytes.
    EXPECT_EQ(file.GetSize(), 4 + 50 * 12);

    file.Seek(0, FileInterface::kSeekStart);
    HuffmanTree read;
    ASSERT_TRUE(read.Read(&file));
    // Stops the test if the lists differ, so the FindLeaf calls in the loop below find every
    // symbol. Order matters too, because it settles ties between equal frequencies.
    ASSERT_EQ(LeavesOf(read), LeavesOf(tree));
    for (const HuffmanTree::Node* leaf = tree.GetLeaves().mpFirst; leaf; leaf = leaf->mpNext) {
        const HuffmanTree::Node* other = read.FindLeaf(leaf->mSymbol);
        EXPECT_EQ(other->mCodeLength, leaf->mCodeLength);
        EXPECT_EQ(other->mCodeBits, leaf->mCodeBits);
    }
}

TEST(HuffmanTreeTest, ReadFoldsRepeatedSymbolsLikeAddSymbol) {
    // The three records of 7 add up to 16. For 9, 2 + 0xFFFFFFFF doesn't fit in 32 bits, so both
    // ways of filling a tree must also treat the overflow alike.
    std::vector<std::pair<uint64_t, uint32_t>> records = {{7, 1}, {9, 2}, {7, 10}, {3, 4}, {9, 0xFFFFFFFF}, {7, 5}};
    FileMemory file;
    Load(file, SymbolTable(records, int32_t(records.size())));
    HuffmanTree read;
    ASSERT_TRUE(read.Read(&file));

    // Never built, since only its leaves are compared.
    HuffmanTree added;
    for (auto [hash, frequency] : records)
        added.AddSymbol(Symbol::FromCrc(hash), frequency);
    EXPECT_EQ(LeavesOf(read), LeavesOf(added));
    EXPECT_EQ(LeavesOf(read).size(), 3u);
    EXPECT_NE(read.GetRoot(), nullptr);
}

TEST(HuffmanTreeTest, ReadRefusesTablesLargerThanTheFile) {
    struct Case {
        const char* mpName;
        std::vector<uint8_t> mBytes;
    };
    // Two records need 24 bytes after the count. Without the last byte 23 are left, and 23 / 12
    // gives room for just one.
    std::vector<uint8_t> oneShort = SymbolTable({{1, 1}, {2, 2}}, 2);
    oneShort.pop_back();
    const Case cases[] = {
        {"count above the bytes left / 12", oneShort},
        {"huge count", SymbolTable({{1, 1}}, 0x7FFFFFFF)},
        {"negative count", SymbolTable({{1, 1}}, -1)},
        {"count cut short", {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        FileMemory file;
        file.SetName("codes.qvarch");
        Load(file, c.mBytes);
        HuffmanTree tree;
        // A symbol added beforehand shows that a refused Read also empties the tree instead of
        // leaving the old leaves in place.
        tree.AddSymbol(kA, 1);
        // Has to exist before Read runs in order to catch its message, which must name the file.
        ConsoleCapture capture;
        EXPECT_FALSE(tree.Read(&file));
        EXPECT_EQ(tree.GetLeaves().mCount, 0);
        EXPECT_EQ(tree.GetRoot(), nullptr);
        EXPECT_TRUE(capture.Contains("codes.qvarch"));
    }

    FileMemory empty;
    Load(empty, SymbolTable({}, 0));
    HuffmanTree tree;
    EXPECT_TRUE(empty.GetSize() == 4 && tree.Read(&empty)) << "an empty table is a tree without root";
    EXPECT_EQ(tree.GetRoot(), nullptr);
}

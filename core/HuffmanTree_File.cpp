/*
 * Loads a Huffman tree from a table of 12-byte records and saves it in the same form. Read checks
 * the count, fetches all records as one block and hands them to ReadSymbolRecords, which makes the
 * leaves through AddNewSymbols and then calls Build. Both clear the tree first and leave it empty
 * on failure. Write stores no codes, because the same leaves in the same order rebuild the same
 * tree.
 */
#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FileInterface.h"
#include "core/HuffmanTree.h"

#include <algorithm>
#include <new>

namespace {

constexpr int32_t kRecordBytes = HuffmanTree::kSymbolRecordBytes;

uint32_t ReadU32(const uint8_t* p) {
    // Assembling single bytes works at any alignment and host byte order: 01 02 00 00 gives 1 + 2
    // * 256 = 513.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

struct SymbolRecord {
    uint64_t mHash;
    uint32_t mFrequency;
    // Position in the input, kept so that the order can be restored after sorting by hash.
    int32_t mIndex;
};

} // namespace

// Onto an empty tree: repeated hashes fold into the first one's leaf, as AddSymbol would, without
// its search per record (a table may hold millions).
bool HuffmanTree::AddNewSymbols(const uint8_t* records, int32_t count) {
    SymbolRecord* table = static_cast<SymbolRecord*>(EngineHeap::Alloc(sizeof(SymbolRecord) * size_t(count)));
    QV_GUARD(table, false, "HuffmanTree: no memory for %d symbols", count);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = records + size_t(i) * kRecordBytes;
        table[i] = SymbolRecord{ReadU32(p) | uint64_t(ReadU32(p + 4)) << 32, ReadU32(p + 8), i};
    }
    auto byHashThenIndex = [](const SymbolRecord& a, const SymbolRecord& b) {
        return a.mHash != b.mHash ? a.mHash < b.mHash : a.mIndex < b.mIndex;
    };
    // Puts equal hashes side by side with the earliest record first, so the survivor of each group
    // carries the index of its first appearance.
    std::sort(table, table + count, byHashThenIndex);
    // Folds in place; unique never passes i, so no unread record is overwritten. Hashes 9, 4, 9
    // with frequencies 2, 1, 5 sort to 4, 9, 9 and fold to 4 with 1 and 9 with 7.
    int32_t unique = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (unique > 0 && table[unique - 1].mHash == table[i].mHash)
            table[unique - 1].mFrequency += table[i].mFrequency;
        else
            table[unique++] = table[i];
    }
    // Back to the order of first appearance, 9 before 4 in that example. Leaf order settles ties
    // in Build, so leaving the hash order would change the codes.
    std::sort(table, table + unique, [](const SymbolRecord& a, const SymbolRecord& b) { return a.mIndex < b.mIndex; });

    bool bAdded = true;
    for (int32_t i = 0; i < unique && bAdded; ++i) {
        Node* leaf = new (std::nothrow) Node();
        if (!leaf) {
            ConsoleReport(kConsoleLevelError, nullptr, "HuffmanTree: no memory for leaf %d", i);
            bAdded = false;
            break;
        }
        // No search for an existing leaf is needed, since the hashes are now unique and the list
        // started empty.
        leaf->mSymbol = Symbol::FromCrc(table[i].mHash);
        leaf->mFrequency = table[i].mFrequency;
        Append(mLeaves, leaf);
    }
    EngineHeap::Free(table);
    return bAdded;
}

bool HuffmanTree::Read(FileInterface* file) {
    Clear();
    QV_GUARD(file, false, "HuffmanTree: no file to read the code tree from");
    String name = file->GetName();
    uint8_t countBytes[4];
    QV_GUARD_CAT(file->Read(countBytes, 4) == 4, false, kConsoleLevelError, kConsoleCategoryFileSystem,
                 "\"%s\": code tree count ends past the file", name.c_str());
    int32_t count = int32_t(ReadU32(countBytes));
    int64_t left = int64_t(file->GetSize()) - file->Tell();
    // A position past the end would give a negative rest; with 0 only an empty table passes the
    // check below.
    if (left < 0)
        left = 0;
    // Bounding the count by the bytes left also bounds the allocation below. Dividing avoids an
    // overflowing product: 100 bytes left allow 8 records.
    QV_GUARD_CAT(count >= 0 && count <= left / kRecordBytes, false, kConsoleLevelError, kConsoleCategoryFileSystem,
                 "\"%s\": code tree of %d symbols does not fit the %lld bytes left", name.c_str(), count,
                 (long long)left);
    if (count == 0)
        return Build();
    size_t bytes = size_t(count) * kRecordBytes;
    uint8_t* records = static_cast<uint8_t*>(EngineHeap::Alloc(bytes));
    QV_GUARD(records, false, "\"%s\": no memory for a code tree of %d symbols", name.c_str(), count);
    bool bRead = file->Read(records, int32_t(bytes)) == int32_t(bytes);
    bool bBuilt = bRead && ReadSymbolRecords(records, count);
    // The leaves hold their own copies of hash and frequency, so the block can go whether or not
    // the build succeeded.
    EngineHeap::Free(records);
    if (!bRead)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "\"%s\": code tree ends past the file",
                      name.c_str());
    return bBuilt;
}

bool HuffmanTree::ReadSymbolRecords(const uint8_t* records, int32_t count) {
    Clear();
    if (count > 0 && !AddNewSymbols(records, count)) {
        // Some leaves may already have been appended before memory ran out.
        Clear();
        return false;
    }
    if (!Build()) {
        // A failed Build drops its internal nodes but keeps the leaves, so they are removed here.
        Clear();
        return false;
    }
    return true;
}

bool HuffmanTree::Write(FileInterface* file) const {
    if (!file)
        return false;
    uint8_t countBytes[4];
    PutU32(countBytes, uint32_t(mLeaves.mCount));
    if (file->Write(countBytes, 4) != 4)
        return false;
    for (const Node* leaf = mLeaves.mpFirst; leaf; leaf = leaf->mpNext) {
        uint8_t record[kRecordBytes];
        PutU32(record, uint32_t(leaf->mSymbol.mCrc64));
        PutU32(record + 4, uint32_t(leaf->mSymbol.mCrc64 >> 32));
        PutU32(record + 8, leaf->mFrequency);
        // A short write stops here, with the count and the earlier records already handed to the
        // file.
        if (file->Write(record, kRecordBytes) != kRecordBytes)
            return false;
    }
    return true;
}

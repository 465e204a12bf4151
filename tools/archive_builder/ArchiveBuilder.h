#pragma once
// Lays the bytes of resource archives (".qvarch") of every version, plain or chunked, enciphered or
// not, with or without a code tree, by its own code: it shares no writing code with the engine, so
// tests can hold the engine's reader and writer against it. Tests, fuzz seeds, benchmarks and
// `qvtool archive build` make their archives here.
//
// Entries are written in name order (stable for equal names) unless told otherwise, and names
// exactly as given: a test that wants upper-case or unsorted names gets them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct ArchiveCodeTreeSymbol {
    uint64_t mHash = 0;
    uint32_t mFrequency = 0;
};

struct ArchiveBuildOptions {
    int32_t mVersion = 9; // the first word; 1 to 9 give their own layouts
    bool mbEnciphered = false;
    int32_t mReservedWord = 2;    // v >= 2
    bool mbChunked = false;       // v >= 3: layout 2, data cut into deflated chunks
    int32_t mPlainLayoutWord = 1; // layout word of a plain archive (any value but 2)
    int32_t mChunkSizeKB = 64;    // chunked: v >= 7 writes it; below, chunks are 64 KB
    std::set<int32_t> mRawChunks; // chunked: chunk indices stored uncompressed
    int32_t mIgnoredWord = 0;     // v >= 4
    int32_t mKeptWord = 0;        // v >= 4
    bool mbNoSymbolText = false;  // v >= 5
    bool mbNoSizeBlocks = false;  // v >= 5
    bool mbHasCodeTree = false;   // v >= 8
    std::vector<ArchiveCodeTreeSymbol> mCodeTree;
    bool mbSortEntries = true; // entries by name bytes, folders likewise
};

struct ArchiveBuildEntry {
    std::string mName;
    int32_t mOffset = 0;
    int32_t mSize = 0;
};

// Where the builder put things, for tests that check or damage bytes.
struct ArchiveLayout {
    // Byte offset of each header field written, by name: "version", "enciphered", "reserved word",
    // "data layout", "chunk count", "chunk sizes", "data size", "ignored word", "kept word",
    // "symbols without text", "no size blocks", "chunk size", "has code tree", "code tree",
    // "table crc", "table size", "compressed table size", "table".
    std::map<std::string, size_t> mFieldAt;
    std::vector<uint8_t> mPlainTable; // before enciphering and deflating
    uint32_t mTableCrc = 0;
    size_t mStoredTableSize = 0;
    size_t mDataStart = 0;
    int32_t mChunkBytes = 0; // chunked only
    std::vector<int32_t> mStoredChunkSizes;
};

class ArchiveBuilder {
public:
    explicit ArchiveBuilder(const ArchiveBuildOptions& options = ArchiveBuildOptions());

    ArchiveBuildOptions& Options() { return mOptions; }
    const ArchiveBuildOptions& Options() const { return mOptions; }

    void AddFolder(const std::string& name);
    // Appends the bytes to the data and lists them under the name.
    void AddFile(const std::string& name, const void* bytes, size_t size);
    void AddFile(const std::string& name, const std::string& bytes) { AddFile(name, bytes.data(), bytes.size()); }
    // Appends bytes no entry lists.
    void AppendData(const void* bytes, size_t size);
    // An entry over the data as it is (or will be): offsets count uncompressed bytes.
    void AddEntry(const std::string& name, int32_t offset, int32_t size);
    // Chunked archives only: lays these stored chunks verbatim (neither deflated nor enciphered
    // here) with this data size, in place of chunks cut from the data. For hostile chunk tables.
    void SetStoredChunks(const std::vector<std::vector<uint8_t>>& chunks, int32_t dataSize);

    const std::vector<uint8_t>& GetData() const { return mData; }
    const std::vector<ArchiveBuildEntry>& GetEntries() const { return mEntries; }

    std::vector<uint8_t> Build(ArchiveLayout* layout = nullptr) const;
    // Writes Build() to the path; false (and the reason) when the file cannot be written.
    bool WriteFile(const std::string& path, std::string* error = nullptr) const;

    // The plain table as this builder lays it (folder entries, then file entries).
    std::vector<uint8_t> BuildPlainTable() const;

private:
    int32_t ChunkBytes() const;
    void BuildChunks(ArchiveLayout& layout, std::vector<std::vector<uint8_t>>& storedChunks) const;

    ArchiveBuildOptions mOptions;
    std::vector<std::string> mFolders;
    std::vector<ArchiveBuildEntry> mEntries;
    std::vector<uint8_t> mData;
    bool mbStoredChunksGiven = false;
    std::vector<std::vector<uint8_t>> mStoredChunks;
    int32_t mStoredDataSize = 0;
};

// The archive cipher as the format defines it: whole 8-byte blocks enciphered in place, a tail of
// 1 to 7 bytes left plain. Uses the engine's block cipher with its named key.
void ArchiveEncipher(uint8_t* bytes, size_t length);
void ArchiveDecipher(uint8_t* bytes, size_t length);
// One-shot raw deflate at level 9 (window bits -15); empty on failure.
std::vector<uint8_t> ArchiveRawDeflate(const uint8_t* bytes, size_t length);

#pragma once
// The word list of the dictionary rows: short words (3 to 6 bytes, upper-cased) in 256 buckets,
// a word's bucket being the top byte of its CRC-32 (each bucket hashed: nothing depends on an
// order of the words). One engine-wide list, replaced by each load;
// before the first load it has no buckets and matches nothing. Main thread only.
//
// File: 4 header bytes (ignored), then records until the end: one length byte n (unsigned, 0 to
// 255) and n word bytes. Records of other lengths than 3 to 6 are skipped whole; a record cut by
// the end of the file adds nothing. No count, no checksum.
#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class WordDictionary {
public:
    static constexpr int32_t kBucketCount = 256;
    static constexpr size_t kHeaderSize = 4;
    static constexpr int32_t kMinWordLength = 3;
    static constexpr int32_t kMaxWordLength = 6;

    // One record as the file holds it (the dump's view).
    struct Record {
        size_t mOffset = 0;   // of its length byte
        int32_t mLength = 0;  // as stored
        std::string mBytes;   // what the file holds of it (fewer than mLength when cut)
        bool mbKept = false;  // a word of a kept length, read whole
        bool mbCut = false;   // the file ends inside it
        uint32_t mBucket = 0; // of the upper-cased word, when kept
    };

    // The engine-wide list.
    static WordDictionary& Get();

    // The top byte of the CRC-32 of the bytes.
    static uint32_t BucketOf(const char* bytes, size_t length);
    // The records of a file's bytes in order; false when the header is cut (no records then).
    static bool ReadRecords(const uint8_t* data, size_t size, std::vector<Record>& records);

    // 256 empty buckets, then the kept words of the bytes.
    void Load(const uint8_t* data, size_t size);
    // 256 empty buckets (a load of a file that does not open).
    void MakeEmpty();
    // Back to no buckets, as at start-up.
    void Reset();
    bool HasBuckets() const { return !mBuckets.empty(); }
    int32_t GetWordCount() const;

    // The word exactly as given (no case folding).
    bool Match(const String& word) const;
    // The longest word inside the upper-cased text, at least minLength long (below 0 counts as 0);
    // at one length the leftmost, never starting at a space. Only lengths 3 to 6 are stored, so
    // only they are tried. False when none.
    bool MatchSubString(const String& text, int32_t minLength, String& found) const;

private:
    // Looked up by string_view: a candidate is never copied.
    struct WordHash {
        using is_transparent = void;
        size_t operator()(std::string_view word) const { return std::hash<std::string_view>()(word); }
    };
    using Bucket = std::unordered_set<std::string, WordHash, std::equal_to<>>;

    bool Contains(const char* bytes, size_t length) const;
    // A word of a kept length as one number: its length in the low byte, its bytes above (never 0).
    static uint64_t Pack(const char* bytes, size_t length);
    void AddPacked(uint64_t key);

    std::vector<Bucket> mBuckets;
    // Every kept word packed, open-addressed (0 marks a free slot; the size a power of two): a
    // substring search asks hundreds of candidates, each found here without a CRC or a string hash.
    // It holds exactly the buckets' words.
    std::vector<uint64_t> mPacked;
    size_t mPackedCount = 0;
};

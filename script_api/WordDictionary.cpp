/*
 * Loads a list of short words from length-prefixed records and tells whether a string, or some
 * stretch of a text, is one of them. Load upper-cases each word it keeps and stores it twice: in a
 * bucket chosen by its CRC, and as a packed 64-bit key in an open-addressed table. Contains
 * answers words of a kept length from the packed table alone, so both stores must be filled
 * together. ReadRecords walks the same bytes but lists every record, kept or not, and leaves the
 * dictionary unchanged.
 */
#include "script_api/WordDictionary.h"

#include "core/CRC32.h"

#include <algorithm>

namespace word_dictionary {

// Bytes outside a to z pass through unchanged, whatever the locale, so a word never changes
// length.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string Upper(const char* bytes, size_t length) {
    std::string out(bytes, length);
    std::transform(out.begin(), out.end(), out.begin(), UpperAscii);
    return out;
}

bool KeptLength(int32_t length) {
    return length >= WordDictionary::kMinWordLength && length <= WordDictionary::kMaxWordLength;
}

} // namespace word_dictionary

WordDictionary& WordDictionary::Get() {
    static WordDictionary sDictionary;
    return sDictionary;
}

uint32_t WordDictionary::BucketOf(const char* bytes, size_t length) { return (CRC32(0, bytes, length) >> 24) & 0xFFu; }

bool WordDictionary::ReadRecords(const uint8_t* data, size_t size, std::vector<Record>& records) {
    records.clear();
    if (!data || size < kHeaderSize)
        return false;
    size_t at = kHeaderSize;
    while (at < size) {
        Record record;
        record.mOffset = at;
        record.mLength = int32_t(data[at]); // unsigned: 0 to 255
        ++at;
        const size_t left = size - at;
        // A record running past the end keeps the bytes there are and is marked cut: length 5 with
        // 3 bytes left gives 3 bytes. It is then the last record, as the position reaches the end.
        const size_t taken = std::min(left, size_t(record.mLength));
        record.mBytes.assign(reinterpret_cast<const char*>(data + at), taken);
        record.mbCut = taken < size_t(record.mLength);
        record.mbKept = !record.mbCut && word_dictionary::KeptLength(record.mLength);
        if (record.mbKept) {
            const std::string word = word_dictionary::Upper(record.mBytes.data(), record.mBytes.size());
            record.mBucket = BucketOf(word.data(), word.size());
        }
        at += taken;
        records.push_back(std::move(record));
    }
    return true;
}

// The buckets exist but hold nothing, ready for Load to index; after Reset there are none, and
// lookups stop at their first check.
void WordDictionary::MakeEmpty() {
    mBuckets.clear();
    mBuckets.resize(size_t(kBucketCount));
    mPacked.clear();
    mPackedCount = 0;
}

void WordDictionary::Reset() {
    mBuckets.clear();
    mPacked.clear();
    mPackedCount = 0;
}

// The length fills the lowest byte and the characters follow upward: "CAT" gives 0x54414303. Any
// word of at least one byte therefore has a nonzero key, which leaves 0 free to mark an empty
// slot.
uint64_t WordDictionary::Pack(const char* bytes, size_t length) {
    static_assert(kMaxWordLength <= 7, "a packed word holds its length and up to seven bytes");
    uint64_t key = uint64_t(length);
    for (size_t i = 0; i < length; ++i)
        key |= uint64_t(uint8_t(bytes[i])) << (8 * (i + 1));
    return key;
}

namespace {

size_t PackedSlot(uint64_t key, size_t mask) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 40) & mask; }

} // namespace

void WordDictionary::AddPacked(uint64_t key) {
    // Growing before the table is more than half full keeps an empty slot, which is what ends the
    // probe loops here and in Contains. With 64 slots the 33rd key doubles it to 128. Sizes stay
    // powers of two, as the mask requires.
    if ((mPackedCount + 1) * 2 > mPacked.size()) {
        std::vector<uint64_t> old(std::max<size_t>(64, mPacked.size() * 2), 0);
        old.swap(mPacked);
        mPackedCount = 0;
        // Slots depend on the mask, so every key is placed anew. The doubled table has room for
        // them all, so these nested calls don't grow it again.
        for (uint64_t kept : old)
            if (kept)
                AddPacked(kept);
    }
    const size_t mask = mPacked.size() - 1;
    size_t slot = PackedSlot(key, mask);
    while (mPacked[slot]) {
        if (mPacked[slot] == key)
            return;
        slot = (slot + 1) & mask;
    }
    mPacked[slot] = key;
    ++mPackedCount;
}

void WordDictionary::Load(const uint8_t* data, size_t size) {
    MakeEmpty();
    if (!data || size < kHeaderSize)
        return;
    // The records are walked in place: nothing but the kept words is held.
    for (size_t at = kHeaderSize; at < size;) {
        const size_t length = data[at++];
        // A cut record ends the load; the words before it stay.
        if (size - at < length)
            break;
        if (word_dictionary::KeptLength(int32_t(length))) {
            std::string word = word_dictionary::Upper(reinterpret_cast<const char*>(data + at), length);
            const uint32_t bucket = BucketOf(word.data(), word.size());
            // Packed before the insert, which moves the word's contents away.
            AddPacked(Pack(word.data(), word.size()));
            mBuckets[bucket].insert(std::move(word));
        }
        at += length;
    }
}

int32_t WordDictionary::GetWordCount() const {
    size_t count = 0;
    for (const Bucket& bucket : mBuckets)
        count += bucket.size();
    return int32_t(count);
}

// The bytes must already be upper case, as the stored words are; nothing is converted here.
bool WordDictionary::Contains(const char* bytes, size_t length) const {
    if (mBuckets.empty())
        return false;
    // Clamped before the cast, so that a huge length can't wrap round to a small one that looks
    // kept.
    if (word_dictionary::KeptLength(int32_t(std::min<size_t>(length, 255)))) {
        // Without this check the mask of an empty table would wrap and the probe would read
        // outside it.
        if (mPacked.empty())
            return false;
        const uint64_t key = Pack(bytes, length);
        const size_t mask = mPacked.size() - 1;
        for (size_t slot = PackedSlot(key, mask); mPacked[slot]; slot = (slot + 1) & mask)
            if (mPacked[slot] == key)
                return true;
        return false;
    }
    const Bucket& bucket = mBuckets[BucketOf(bytes, length)];
    return bucket.find(std::string_view(bytes, length)) != bucket.end();
}

bool WordDictionary::Match(const String& word) const { return Contains(word.c_str(), word.size()); }

bool WordDictionary::MatchSubString(const String& text, int32_t minLength, String& found) const {
    if (mBuckets.empty())
        return false;
    const std::string upper = word_dictionary::Upper(text.c_str(), text.size());
    const int32_t size = int32_t(std::min<size_t>(upper.size(), size_t(INT32_MAX)));
    const int32_t shortest = std::max({minLength, kMinWordLength, 0});
    // Longest first, then leftmost: with CAT and CATS both held, "xcats" finds CATS. The result is
    // upper case, and found is left alone when nothing matches.
    for (int32_t length = std::min(size, kMaxWordLength); length >= shortest; --length) {
        for (int32_t start = 0; start + length <= size; ++start) {
            // Only a leading space rules a stretch out; one further in is compared like any other
            // character.
            if (upper[size_t(start)] == ' ')
                continue;
            if (Contains(upper.data() + start, size_t(length))) {
                found = String(upper.data() + start, size_t(length));
                return true;
            }
        }
    }
    return false;
}

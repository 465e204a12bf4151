/*
 * Turns a cloud file system's JSON into a list of owned entries with an index by md5, and copies,
 * compares and checks such lists. Parse streams events through a handler that tracks its place in
 * the document and hands each finished object to AddFile, which appends the entry, adds its size
 * and links its md5 chain. The manifest counts as valid only after the entry checks that follow a
 * complete parse. The index's keys view text held by the entries, so both are dropped together.
 */
#include "net/SyncFsManifest.h"

#include "core/CRC64.h"
#include "core/FileInterface.h"
#include "net/Url.h"
#include "net/JsonEvent.h"
#include "net/SyncFsNames.h"
#include "net/detail/FileSystemLock.h"
#include "meta/resource/FileSys_Directory.h"

#include <algorithm>
#include <utility>

namespace SyncFs {

namespace {

// Fills a manifest from the events: the top-level "fsk" string, and one entry per object directly in
// the top-level "objects" array.
class ManifestParser final : public JsonEvent::Handler {
public:
    explicit ManifestParser(Manifest& manifest) : mManifest(manifest) {}
    // Frees an object still open when parsing stops inside it, which AddFile never took over.
    ~ManifestParser() { delete mpCurrent; }

    void OnEvent(JsonEvent& event) override;

private:
    // The path has `length` + 1 entries, the last a key of that text.
    bool IsKey(int32_t length, const char* key) const {
        return int32_t(mPath.size()) == length + 1 && mPath.back().mType == JsonEvent::eJsonMapKey &&
               mPath.back().mText == key;
    }
    void OnRootEvent(const JsonEvent& event, int32_t length);
    void OnObjectEvent(JsonEvent& event, int32_t length);
    void Push(const JsonEvent& event);
    void Pop();

    static constexpr int32_t kRootLength = 1;
    // The path at an object's own brace is map, "objects" key, array, map; a key directly inside
    // makes it 5 long.
    static constexpr int32_t kObjectsLength = 4;

    Manifest& mManifest;
    // Owned here from an object's start to its end, then by the manifest.
    FileInfo* mpCurrent = nullptr;
    // How many leading path entries match each pattern.
    int32_t mRootMatched = 0;
    int32_t mObjectsMatched = 0;
};

const JsonEvent* RootPattern() {
    static const JsonEvent kPattern[] = {JsonEvent(JsonEvent::eJsonStartMap), JsonEvent(JsonEvent::eJsonEnd)};
    return kPattern;
}

const JsonEvent* ObjectsPattern() {
    static const JsonEvent kPattern[] = {
        JsonEvent(JsonEvent::eJsonStartMap), JsonEvent(JsonEvent::eJsonMapKey, "objects", 7),
        JsonEvent(JsonEvent::eJsonStartArray), JsonEvent(JsonEvent::eJsonStartMap), JsonEvent(JsonEvent::eJsonEnd)};
    return kPattern;
}

// The handlers run after a push and before a pop, so an object's start and its end both see a path
// of length 4. For {"objects":[{"name":"a"}]} the string "a" arrives with a path of 5, the "name"
// key last, and is then stored.
void ManifestParser::OnEvent(JsonEvent& event) {
    const JsonEvent::Type type = event.mType;
    if (type == JsonEvent::eJsonStartMap || type == JsonEvent::eJsonMapKey || type == JsonEvent::eJsonStartArray)
        Push(event);
    // The patterns' matches, kept as the path changes (MatchPath's answer without walking the path).
    if (mRootMatched > 0)
        OnRootEvent(event, kRootLength);
    if (mObjectsMatched == kObjectsLength)
        OnObjectEvent(event, kObjectsLength);
    if ((type == JsonEvent::eJsonEndMap || type == JsonEvent::eJsonEndArray) && !mPath.empty())
        Pop();
    // A finished value also ends the key it belongs to. An array element has no key above it, so
    // nothing more is popped.
    const bool endsValue = type == JsonEvent::eJsonNull || type == JsonEvent::eJsonBoolean ||
                           type == JsonEvent::eJsonInteger || type == JsonEvent::eJsonDouble ||
                           type == JsonEvent::eJsonString || type == JsonEvent::eJsonEndMap ||
                           type == JsonEvent::eJsonEndArray;
    if (endsValue && !mPath.empty() && mPath.back().mType == JsonEvent::eJsonMapKey)
        Pop();
}

void ManifestParser::Push(const JsonEvent& event) {
    const int32_t depth = int32_t(mPath.size());
    mPath.push_back(event);
    if (depth == 0 && mRootMatched == 0 && event == RootPattern()[0])
        mRootMatched = 1;
    // A match grows only from an unbroken prefix: under another top-level key it stays 1, so
    // deeper maps and arrays at depth 2 or more cannot extend it.
    if (depth == mObjectsMatched && depth < kObjectsLength && event == ObjectsPattern()[depth])
        mObjectsMatched = depth + 1;
}

void ManifestParser::Pop() {
    mPath.pop_back();
    const int32_t depth = int32_t(mPath.size());
    // Shortening the path caps the matches. When an object closes, 4 drops to 3, and the next map
    // in the array matches again and starts a new entry.
    mRootMatched = std::min(mRootMatched, depth);
    mObjectsMatched = std::min(mObjectsMatched, depth);
}

void ManifestParser::OnRootEvent(const JsonEvent& event, int32_t length) {
    if (event.mType == JsonEvent::eJsonString && IsKey(length, "fsk"))
        mManifest.mFsk = event.mText;
}

// A path longer than `length` means a value inside the object, otherwise its own start or end.
// Nested keys are passed over because IsKey wants exactly one entry more. A missing size stays 0,
// while a missing name, md5 or url stays empty and fails HasSafeEntries.
void ManifestParser::OnObjectEvent(JsonEvent& event, int32_t length) {
    if (int32_t(mPath.size()) > length) {
        if (!mpCurrent)
            return;
        // The values are taken from the event (the parser makes a new one for each call).
        if (event.mType == JsonEvent::eJsonInteger && IsKey(length, "content-length"))
            mpCurrent->mContentLength = event.mInteger;
        else if (event.mType == JsonEvent::eJsonString && IsKey(length, "name"))
            mpCurrent->mName = std::move(event.mText);
        else if (event.mType == JsonEvent::eJsonString && IsKey(length, "md5"))
            mpCurrent->mMd5 = std::move(event.mText);
        else if (event.mType == JsonEvent::eJsonString && IsKey(length, "url"))
            mpCurrent->mUrl = std::move(event.mText);
        return;
    }
    if (event.mType == JsonEvent::eJsonStartMap) {
        delete mpCurrent;
        mpCurrent = new FileInfo();
    } else if (event.mType == JsonEvent::eJsonEndMap && mpCurrent) {
        mManifest.AddFile(mpCurrent);
        mpCurrent = nullptr;
    }
}

} // namespace

FileInfo* FileInfo::FindInChain(const String& name, FileInfo* head) {
    for (FileInfo* entry = head; entry; entry = entry->mpNextSameMd5) {
        if (entry->mName == name)
            return entry;
    }
    return nullptr;
}

void Manifest::Clear() {
    for (FileInfo* entry : mFiles)
        delete entry;
    // The index's keys view freed text until the index is cleared too, so no lookup may come in
    // between.
    mFiles.clear();
    mMd5Index.clear();
    mTotal = 0;
    mbValid = false;
}

void Manifest::AddFile(FileInfo* entry) {
    mFiles.push_back(entry);
    // Each size taken as its low 32 bits, the sum wrapping like them.
    mTotal += uint32_t(uint64_t(entry->mContentLength));
    // The key views the md5 of the entry that made it; entries leave only all together, with the index.
    FileInfo*& head = mMd5Index.try_emplace(std::string_view(entry->mMd5), nullptr).first->second;
    // Adding A, then B with the same md5, gives B, A, null, under the key still viewing A's text.
    // An entry's md5 must therefore not change once it is added.
    entry->mpNextSameMd5 = head;
    head = entry;
}

Manifest& Manifest::operator=(const Manifest& other) {
    if (this == &other)
        return *this;
    Clear();
    for (const FileInfo* entry : other.mFiles) {
        FileInfo* copy = new FileInfo(*entry);
        // The copied link points into the other manifest's chain; AddFile links the copy among the
        // new entries, in the same order as the original.
        copy->mpNextSameMd5 = nullptr;
        AddFile(copy);
    }
    mbValid = other.mbValid;
    mFsk = other.mFsk;
    mETag = other.mETag;
    mTotal = other.mTotal;
    return *this;
}

bool Manifest::operator==(const Manifest& other) const {
    if (!mbValid || !other.mbValid)
        return mbValid == other.mbValid;
    if (mFiles.size() != other.mFiles.size())
        return false;
    // Order counts: the same entries listed differently make unequal manifests.
    for (size_t i = 0; i < mFiles.size(); ++i) {
        const FileInfo& a = *mFiles[i];
        const FileInfo& b = *other.mFiles[i];
        if (a.mName != b.mName || a.mMd5 != b.mMd5 || a.mContentLength != b.mContentLength || a.mUrl != b.mUrl)
            return false;
    }
    return true;
}

namespace {

// FNV-1a over the name with 'A'..'Z' folded, so names that differ only in case meet in the table.
uint32_t FoldedNameHash(const String& name) {
    uint32_t hash = 2166136261u;
    // The folding must agree with EqualsIgnoreCase, or equal names could start at different slots
    // and a repeat go unseen.
    for (const char c : name)
        hash = (hash ^ kLowerCaseTable[uint8_t(c)]) * 16777619u;
    return hash;
}

} // namespace

bool Manifest::HasSafeEntries() const {
    // Names are unique without regard to case. An open-addressed table of entry indices, hashed and
    // compared on folded bytes, finds a repeat without copying or folding any name.
    size_t slots = 16;
    // At most half the slots fill, so each probe meets an empty one and ends; 9 entries get 32
    // slots. The power of two lets the mask replace a division.
    while (slots < 2 * mFiles.size())
        slots *= 2;
    std::vector<int32_t> table(slots, -1);
    const size_t mask = slots - 1;
    for (size_t i = 0; i < mFiles.size(); ++i) {
        const FileInfo* entry = mFiles[i];
        if (!IsValidName(entry->mName) || !IsMd5Text(entry->mMd5) || !IsHttpUrl(entry->mUrl) ||
            entry->mContentLength < 0 || entry->mContentLength > kMaxContentLength)
            return false;
        size_t slot = FoldedNameHash(entry->mName) & mask;
        // Probing wraps from the last slot to 0 and compares names, since different names can
        // share a slot.
        for (; table[slot] >= 0; slot = (slot + 1) & mask) {
            if (mFiles[size_t(table[slot])]->mName.EqualsIgnoreCase(entry->mName))
                return false;
        }
        table[slot] = int32_t(i);
    }
    return true;
}

int64_t Manifest::SumOfSizes() const {
    int64_t sum = 0;
    // Clamping matters for manifests that failed the checks: sizes -5 and 10 sum to 10. Three
    // entries of 0x7FFFFFFF give 6442450941 here, where mTotal wraps to 2147483645.
    for (const FileInfo* entry : mFiles)
        sum += std::clamp<int64_t>(entry->mContentLength, 0, kMaxContentLength);
    return sum;
}

bool Manifest::Parse(FileInterface* file) {
    Clear();
    ManifestParser parser(*this);
    // The entries are checked only after the whole document parsed.
    mbValid = JsonEvent::ParseFile(parser, file) && HasSafeEntries();
    return mbValid;
}

// When the file does not open, the manifest is left untouched and the answer is the validity it
// already had.
bool Manifest::LoadFromFile(FileSys_Directory* directory, const String& name) {
    FileSystemLock lock;
    FileInterface* file = directory ? directory->OpenFile(name, FileInterface::kModeRead) : nullptr;
    if (file) {
        Parse(file);
        directory->CloseFile(file);
    }
    return mbValid;
}

// Answers the chain's head, the latest entry added. Digests are compared byte for byte, so the two
// letter cases are different keys.
FileInfo* Manifest::FindByMd5(const String& md5) const {
    auto it = mMd5Index.find(std::string_view(md5));
    return it == mMd5Index.end() ? nullptr : it->second;
}

} // namespace SyncFs

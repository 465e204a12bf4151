#pragma once
// A cloud file system's manifest: the files of the set with their download URL, MD5 and size, parsed
// from the service's JSON ({"fsk": ..., "objects": [{"name", "url", "md5", "content-length"}, ...]};
// other keys ignored at every level, comments allowed). Entries are indexed by digest: the entries of
// one content form a chain, the latest added at its head, so one download serves every name.
//
// Invariants: every entry is reachable from the index through exactly one chain; the total is the low
// 32 bits of the sum of the entries' sizes (unsigned, wrapping).
//
// Safety: a parse that succeeds is valid only when every entry passes the name rule (SyncFsNames.h)
// with no name repeated (letters compared without case, as the device folders look names up), has
// 32 hexadecimal digits as md5, an http(s) url and a size from 0 to kMaxContentLength. Anything else
// leaves the manifest invalid, and an invalid manifest is never applied.
#include "core/String.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

class FileInterface;
class FileSys_Directory;

namespace SyncFs {

struct FileInfo {
    String mName;
    String mUrl;
    String mMd5;
    int64_t mContentLength = 0;
    FileInfo* mpNextSameMd5 = nullptr; // the chain of entries with this md5; null at its end

    // The first entry of the chain whose name equals `name` byte for byte; null when none.
    static FileInfo* FindInChain(const String& name, FileInfo* head);
};

class Manifest {
public:
    // The largest size an entry may declare: downloads and progress count in 32-bit signed sizes.
    static constexpr int64_t kMaxContentLength = 0x7FFFFFFF;

    Manifest() = default;
    Manifest(const Manifest& other) { *this = other; }
    ~Manifest() { Clear(); }

    // Frees the entries, total 0, not valid; fsk and etag stay.
    void Clear();
    // Takes the entry: appends it, adds its size, makes it the head of its md5's chain.
    void AddFile(FileInfo* entry);
    // A deep copy (valid, fsk, etag, total and each entry in order).
    Manifest& operator=(const Manifest& other);
    // Two manifests that are not both valid are equal when both are invalid; two valid ones when
    // their entries agree pairwise in name, md5, size and url (fsk, etag and total are not compared).
    bool operator==(const Manifest& other) const;
    bool operator!=(const Manifest& other) const { return !(*this == other); }

    // Clear, then parse; entries added before a parse error stay. Answers (and keeps) the validity.
    bool Parse(FileInterface* file);
    // Opens the directory's file for reading and parses it; answers the validity.
    bool LoadFromFile(FileSys_Directory* directory, const String& name);

    FileInfo* FindByMd5(const String& md5) const;
    bool HasMd5(const String& md5) const { return FindByMd5(md5) != nullptr; }
    // Whether every entry passes the checks of the file's safety note.
    bool HasSafeEntries() const;

    int32_t GetEntryCount() const { return int32_t(mFiles.size()); }
    // The exact sum of the sizes (the total without its wrap), for progress.
    int64_t SumOfSizes() const;

    uint32_t mTotal = 0;
    bool mbValid = false;
    String mFsk;
    String mETag;                  // the service's tag for this manifest; not part of the file
    std::vector<FileInfo*> mFiles; // owned, in document order
    // Keyed by the text of each chain head's md5, which the entry holds: no key has a copy of its own.
    std::map<std::string_view, FileInfo*> mMd5Index;
};

} // namespace SyncFs

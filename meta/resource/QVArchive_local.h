#pragma once
// Private pieces of the archive's source files.
#include "meta/resource/QVArchive.h"

#include <cstdint>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "archive fields are read in memory order");

// One inflated chunk of the cache. Entries form a list from least to most recently used; the
// buffer (one chunk, 128-byte aligned) is kept for the entry's life and reused on eviction.
struct QVArchiveCacheEntry {
    QVArchiveCacheEntry* mpPrev = nullptr; // toward the least recently used
    QVArchiveCacheEntry* mpNext = nullptr; // toward the most recently used
    char* mpBuffer = nullptr;
    int32_t mChunk = -1;
};

// A table change not yet on disk: the writer builds it, writes the file from it and only then
// makes it the archive's table. Names it added are owned here until then.
struct QVArchivePendingTable {
    QVArchive::FileTable mFiles;
    int32_t mDataSize = 0;
    std::vector<char*> mNewNames;

    QVArchivePendingTable() = default;
    QVArchivePendingTable(const QVArchivePendingTable&) = delete;
    QVArchivePendingTable& operator=(const QVArchivePendingTable&) = delete;
    ~QVArchivePendingTable();

    // A heap copy of the name, owned by the table until committed; null when out of memory.
    const char* AddName(const String& name);
};

// The process-wide chunk mutex and staging buffer of chunked reads.
Mutex& QVArchiveChunkMutex();
char* QVArchiveStagingBuffer();
// Makes the staging buffer when it does not exist; false when the heap cannot.
bool QVArchiveMakeStagingBuffer();
void QVArchiveFreeStagingBuffer();

// A level-0 "FileSystem" line: archive "<name>": <text>.
void QVArchiveReport(const String& archiveName, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Little-endian fields from a memory block, each checked against the bytes left.
struct QVArchiveByteReader {
    const uint8_t* mpData = nullptr;
    int64_t mLeft = 0;

    bool ReadInt(int32_t& value);
    // A view of the next `length` bytes; false when fewer are left.
    bool Take(int64_t length, const uint8_t*& bytes);
};

// Disables a directory (and its children) for a change; its old state comes back at scope end.
class QVArchiveDisabledScope {
public:
    explicit QVArchiveDisabledScope(FileSys_Directory* directory)
        : mpDirectory(directory), mbWasDisabled(directory->IsDisabled()) {
        mpDirectory->SetDisabled(true, true, String());
    }
    ~QVArchiveDisabledScope() { mpDirectory->SetDisabled(mbWasDisabled, true, String()); }
    QVArchiveDisabledScope(const QVArchiveDisabledScope&) = delete;
    QVArchiveDisabledScope& operator=(const QVArchiveDisabledScope&) = delete;

private:
    FileSys_Directory* mpDirectory;
    bool mbWasDisabled;
};

// The end of the last entry: a plain archive's data size.
int32_t QVArchivePlainDataSize(const QVArchive::FileTable& files);

// Lower-cases ASCII letters only.
String QVArchiveLower(const String& text);

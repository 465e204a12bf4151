// The directory face of an archive: lookups by name in the table and then along the fallback chain
// of global archives, and the files opened from it.
#include "core/FileInterface.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/QVArchive_File.h"
#include "meta/resource/QVArchive_local.h"

#include <cstdlib>

namespace {

// The subtraction runs in 64 bits, so a negative position, one before the data, cannot overflow
// it.
int64_t Distance(int64_t position, int32_t offset) { return std::llabs(position - offset); }

} // namespace

// The table may hold one name several times; the copy whose offset lies nearest the given position
// wins, which shortens the seek to it. With position 1000 and copies at offsets 200 and 1300, the
// distances are 800 and 300, so the second is returned. Callers lower the name first, because the
// comparison is byte for byte. Position and offsets both count from the start of the data.
const QVArchive::FileInfo* QVArchive::FindEntry(const String& lowerName, int64_t position) const {
    const FileInfo key{lowerName.c_str(), 0, 0};
    auto it = mFiles.lower_bound(key);
    if (it == mFiles.end() || std::strcmp(it->mpName, key.mpName) != 0)
        return nullptr;
    const FileInfo* best = &*it;
    int64_t bestDistance = Distance(position, it->mOffset);
    // Equal names are neighbours in the ordered table, so the walk ends at the first different
    // name, or early at distance 0. On a tie the earlier entry stays.
    for (++it; bestDistance != 0 && it != mFiles.end() && std::strcmp(it->mpName, key.mpName) == 0; ++it) {
        const int64_t distance = Distance(position, it->mOffset);
        if (distance < bestDistance) {
            best = &*it;
            bestDistance = distance;
        }
    }
    return best;
}

// The read position in the data: the logical position (chunked) or the stream's.
int64_t QVArchive::CurrentDataPosition() {
    if (IsChunked())
        return int64_t(mLogicalPosition) - mDataStart;
    return mpStream ? int64_t(mpStream->Tell()) - mDataStart : 0;
}

// A disabled archive answers null without asking its fallback. The lock ends before the fallback
// is called, so the lookup does not hold one archive's mutex while waiting for the next one's.
FileInterface* QVArchive::OpenFile(const String& name, int32_t mode) {
    if (IsDisabled() || mode == FileInterface::kModeWrite)
        return nullptr;
    QVArchive* fallback = nullptr;
    {
        MutexLock lock(mMutex);
        const FileInfo* entry = FindEntry(QVArchiveLower(name), CurrentDataPosition());
        if (entry) {
            // The start handed over includes mDataStart, because the file later passes it to
            // SetStreamPosition, which counts that way.
            QVArchive_File* file = new QVArchive_File(this, mDataStart + entry->mOffset, entry->mSize);
            file->Open(name, mode, GetLocationKind());
            return file;
        }
        fallback = mpFallback;
    }
    return fallback ? fallback->OpenFile(name, mode) : nullptr;
}

// For a file open for writing, the result of the close is that of CopyPendingWrite.
bool QVArchive::CloseFile(FileInterface* file) {
    if (!file)
        return false;
    if (file->IsOpenForWrite())
        return CopyPendingWrite(file);
    return FileSys_Directory::CloseFile(file);
}

// Both times are zero and the call succeeds for any name, even one the table lacks.
bool QVArchive::GetFileTimes(const String& name, uint32_t& creation, uint32_t& modification) {
    creation = 0;
    modification = 0;
    return true;
}

int32_t QVArchive::PrefetchFile(const String& name, int32_t offset, int32_t size) {
    QVArchive* fallback = nullptr;
    {
        MutexLock lock(mMutex);
        const int64_t position = mpStream ? int64_t(mpStream->Tell()) - mDataStart : 0;
        const FileInfo* entry = FindEntry(QVArchiveLower(name), position);
        if (entry) {
            if (offset < 0 || offset >= entry->mSize)
                return 0;
            const int32_t left = entry->mSize - offset;
            // PrefetchData locks mMutex again on this thread, so the mutex has to be re-entrant.
            // The size is cut at the entry's end: offset 900 and size 400 in an entry of 1000
            // bytes ask for 100.
            return PrefetchData(mDataStart + entry->mOffset + offset, size < left ? size : left, 0.0f);
        }
        fallback = mpFallback;
    }
    return fallback ? fallback->PrefetchFile(name, offset, size) : 0;
}

// The archive itself answers its own path (path + '\'); a folder of the table answers with this
// archive even when a fallback holds it.
FileSys_Directory* QVArchive::FindDirectoryForPath(const String& path) {
    if (IsDisabled())
        return nullptr;
    const String lower = QVArchiveLower(path);
    for (QVArchive* walked = this; walked; walked = walked->mpFallback) {
        if (lower == QVArchiveLower(walked->mPath) + "\\")
            return walked;
        if (walked->mFolders.count(lower))
            return this;
    }
    return nullptr;
}

// Returns this archive even when a fallback holds the name, since OpenFile on it walks the same
// chain.
FileSys_Directory* QVArchive::FindDirectoryContaining(const String& name) {
    if (IsDisabled())
        return nullptr;
    const String lower = QVArchiveLower(name);
    const FileInfo key{lower.c_str(), 0, 0};
    for (QVArchive* walked = this; walked; walked = walked->mpFallback) {
        if (walked->mFiles.find(key) != walked->mFiles.end())
            return this;
    }
    return nullptr;
}

// Replaces the pattern with the first match in table order. Without a match the name is untouched,
// so the fallback still receives the original pattern.
bool QVArchive::CompleteName(String& name) {
    if (IsDisabled())
        return false;
    const String pattern = QVArchiveLower(name);
    for (const FileInfo& entry : mFiles) {
        if (pattern.MatchesWildcardCString(entry.mpName)) {
            name = entry.mpName;
            return true;
        }
    }
    return mpFallback ? mpFallback->CompleteName(name) : false;
}

void QVArchive::ReopenFiles() {
    MutexLock lock(mMutex);
    if (mpStream && mpStream->IsMemoryResident())
        return;
    // If the reopening fails, mpStream stays null, and ReadData and PrefetchData then return 0.
    CloseStream();
    mpStream = OpenOwnFile(FileInterface::kModeRead);
    if (!mpStream)
        QVArchiveReport(GetArchiveName(), "cannot reopen the archive file");
}

// --- Listings: this table, then each fallback's in turn ---

void QVArchive::ResetIteration() {
    MutexLock lock(mMutex);
    mpSearchArchive = this;
    mSearchEntry = mFiles.end();
    mSearchEnd = mFiles.end();
}

String QVArchive::FindFirstFile(const String& pattern) {
    {
        MutexLock lock(mMutex);
        mpSearchArchive = this;
        mSearchEntry = mFiles.begin();
        mSearchEnd = mFiles.end();
    }
    return FindNextFile(pattern);
}

// Resumes where the last call stopped, so one archive carries one listing at a time. A name held
// by several archives of the chain is returned once for each.
String QVArchive::FindNextFile(const String& pattern) {
    MutexLock lock(mMutex);
    const String lowerPattern = QVArchiveLower(pattern);
    while (mpSearchArchive) {
        while (mSearchEntry != mSearchEnd) {
            String name = QVArchiveLower(String(mSearchEntry->mpName));
            // The cursor moves on before the test, so returning a match does not make the next
            // call find it again.
            ++mSearchEntry;
            if (lowerPattern.MatchesWildcard(name))
                return name;
        }
        mpSearchArchive = mpSearchArchive->mpFallback;
        if (mpSearchArchive) {
            mSearchEntry = mpSearchArchive->mFiles.begin();
            mSearchEnd = mpSearchArchive->mFiles.end();
        }
    }
    // mpSearchArchive is null by now, so further calls also return an empty string until a listing
    // is started anew.
    return String();
}

void QVArchive::GetResourceNames(ResourceNameSet& names, const String& pattern) {
    if (IsDisabled())
        return;
    MutexLock lock(mMutex);
    for (const FileInfo& entry : mFiles) {
        if (pattern.MatchesWildcardCString(entry.mpName))
            names.insert(String(entry.mpName));
    }
    if (mpFallback)
        mpFallback->GetResourceNames(names, pattern);
}

void QVArchive::CollectResourceLocations(ResourceLocationMap& locations, const String& pattern) {
    if (IsDisabled())
        return;
    MutexLock lock(mMutex);
    const String path = GetPath();
    for (const FileInfo& entry : mFiles) {
        // The first location found for a name stays, so this archive's entry hides a fallback's of
        // the same name.
        if (pattern.MatchesWildcardCString(entry.mpName) && !locations.count(String(entry.mpName)))
            locations.emplace(String(entry.mpName), path + entry.mpName);
    }
    if (mpFallback)
        mpFallback->CollectResourceLocations(locations, pattern);
}

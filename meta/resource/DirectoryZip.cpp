/*
 * Presents a zip archive as a read-only directory. Opening an archive walks its central directory
 * once and records each file's position under its lower-case bare name, along with the folders
 * seen; searches and lookups then use those tables without touching the archive. File data is
 * reached through a shared pool of zip handles, created when the first file is opened. Listing
 * again drops this object's hold on the old pool.
 */
#include "meta/resource/DirectoryZip.h"

#include "core/ConsoleGuards.h"
#include "meta/resource/DirectoryZip_local.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileZip.h"

#include <climits>

namespace {

String LowerCopy(const String& text) {
    String lower(text);
    lower.ToLower();
    return lower;
}

FileSys_Directory* MakeZip(const String&, const String& bareName, int32_t locationKind) {
    DirectoryZip* zip = new DirectoryZip();
    // Location kind 1 is stored as no flags; other kinds are kept as they are.
    zip->SetFlags(locationKind == 1 ? 0 : locationKind);
    // The result is not needed: an archive that fails to open still yields a directory object,
    // just one with no entries.
    zip->OpenArchive(bareName);
    return zip;
}

// Takes the file system's main mutex, when there is a file system, for an open: the pool's mutex
// is always taken after it.
class FileSysMainLock {
public:
    // The mutex is remembered, so the destructor unlocks exactly what was locked even if the file
    // system pointer changes in between.
    FileSysMainLock() : mpMutex(FileSysBase::Get() ? &FileSysBase::Get()->GetMutex() : nullptr) {
        if (mpMutex)
            mpMutex->Lock();
    }
    ~FileSysMainLock() {
        if (mpMutex)
            mpMutex->Unlock();
    }
    FileSysMainLock(const FileSysMainLock&) = delete;
    FileSysMainLock& operator=(const FileSysMainLock&) = delete;

private:
    Mutex* mpMutex;
};

} // namespace

// The cursor starts at the end, so a FindNextFile without a FindFirstFile before it answers an
// empty name.
DirectoryZip::DirectoryZip() : mSearchCursor(mEntries.end()) {}

DirectoryZip::~DirectoryZip() {
    ClearEntries();
    if (mpPool)
        mpPool->Release();
    mpPool = nullptr;
}

void DirectoryZip::RegisterMountableKind() { FileSys_Directory::RegisterMountableKind("*.zip", &MakeZip); }

String DirectoryZip::GetZipPath() const {
    String path = GetPath();
    // Takes off the backslash that OpenArchive appends, giving back the path of the archive file
    // itself.
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

void DirectoryZip::ClearEntries() {
    mEntries.clear();
    mFolders.clear();
    // Clearing the table invalidates its iterators, so the cursor must be reset together with it.
    mSearchCursor = mEntries.end();
}

bool DirectoryZip::OpenArchive(const String& zipPath) {
    ClearEntries();
    if (mpPool) { // files open from an earlier listing keep the old pool alive
        mpPool->Release();
        mpPool = nullptr;
    }
    SetPath(zipPath + "\\");
    const String zipFolder = zipPath.GetPath();
    unzFile zip = OpenZipThroughFileSystem(zipPath);
    QV_GUARD_CAT(zip, false, kConsoleLevelError, kConsoleCategoryFileSystem,
                 "zip \"%s\": cannot be opened or has no directory", zipPath.c_str());
    int status = unzGoToFirstFile(zip);
    while (status == UNZ_OK) {
        if (!ListCurrentEntry(zip, zipFolder)) {
            status = UNZ_BADZIPFILE;
            break;
        }
        status = unzGoToNextFile(zip);
    }
    unzClose(zip);
    // Reaching the end of the list is the only good outcome; any other status means the walk broke
    // off early.
    if (status != UNZ_END_OF_LIST_OF_FILE) {
        // A directory damaged anywhere serves nothing rather than a guess at part of it.
        ClearEntries();
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                      "zip \"%s\": damaged directory (minizip error %d); no entries", zipPath.c_str(), status);
        return false;
    }
    return true;
}

bool DirectoryZip::ListCurrentEntry(void* zip, const String& zipFolder) {
    unz_file_pos position{};
    unz_file_info info{};
    char name[kMaxEntryNameBytes + 1];
    if (unzGetFilePos(zip, &position) != UNZ_OK ||
        unzGetCurrentFileInfo(zip, &info, name, kMaxEntryNameBytes, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // minizip adds no terminator when a name fills the whole buffer, so the spare last byte ends
    // it.
    name[kMaxEntryNameBytes] = '\0';
    const String entryName(name);
    // Sizes are kept as int32_t. An oversized entry is skipped but answers true, so the rest of
    // the archive stays usable.
    if (info.uncompressed_size > uLong(INT_MAX) || info.compressed_size > uLong(INT_MAX)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                      "zip \"%s\": entry \"%s\" is too large (%lu bytes, %lu stored); skipped", GetZipPath().c_str(),
                      name, info.uncompressed_size, info.compressed_size);
        return true;
    }
    // For an archive "data/a.zip", the entry "Tex/Wall.png" adds the folder "data/tex/" and the
    // file key "wall.png".
    const String folder = LowerCopy(zipFolder + entryName.GetPath());
    if (!folder.empty())
        mFolders.insert(folder);
    // A folder's own entry has no file name and is not a file.
    const String key = LowerCopy(entryName.GetFileName());
    if (key.empty())
        return true;
    // The key has no folder part, so of two entries with the same file name in different folders
    // the later one replaces the earlier.
    zipFileInfo& record = mEntries[key];
    record.mPosInZipDirectory = position.pos_in_zip_directory;
    record.mNumOfFile = position.num_of_file;
    record.mUncompressedSize = int32_t(info.uncompressed_size);
    return true;
}

FileSys_Directory* DirectoryZip::FindDirectoryForPath(const String& path) {
    if (path.empty() || IsDisabled())
        return nullptr;
    const String lower = LowerCopy(path);
    if (lower == LowerCopy(GetPath()) || mFolders.count(lower))
        return this;
    return nullptr;
}

FileInterface* DirectoryZip::OpenFile(const String& name, int32_t mode) {
    if (mode != FileInterface::kModeRead || IsDisabled())
        return nullptr;
    // Keys are bare file names, so a name with a folder in front is not found.
    auto entry = mEntries.find(LowerCopy(name));
    if (entry == mEntries.end())
        return nullptr;
    FileSysMainLock lock;
    // An archive that is only listed never gets a pool.
    if (!mpPool)
        mpPool = new ZipHandlePool(GetZipPath());
    FileZip* file = new FileZip(entry->second.mUncompressedSize);
    file->SetName(name);
    file->SetFlags(mFlags & FileInterface::kLocationKindMask);
    // The recorded position and number lead straight to the entry, without searching the archive
    // by name.
    if (!file->OpenEntry(mpPool, entry->second.mPosInZipDirectory, entry->second.mNumOfFile)) {
        delete file;
        return nullptr;
    }
    file->SetDirectory(this);
    return file;
}

String DirectoryZip::FindFirstFile(const String& pattern) {
    mSearchCursor = mEntries.begin();
    return FindNextFile(pattern);
}

String DirectoryZip::FindNextFile(const String& pattern) {
    const String lowerPattern = LowerCopy(pattern);
    while (mSearchCursor != mEntries.end()) {
        const String& key = mSearchCursor->first;
        // Moves on before the test, so the next call resumes after the name returned here. An
        // empty result marks the end.
        ++mSearchCursor;
        if (lowerPattern.MatchesWildcard(key))
            return key;
    }
    return String();
}

void DirectoryZip::GetResourceNames(ResourceNameSet& names, const String& pattern) {
    if (IsDisabled())
        return;
    for (const auto& entry : mEntries) {
        if (pattern.MatchesWildcard(entry.first))
            names.insert(entry.first);
    }
}

FileSys_Directory* DirectoryZip::FindDirectoryContaining(const String& name) {
    if (IsDisabled())
        return nullptr;
    if (mEntries.count(LowerCopy(name)))
        return this;
    // Names that are not in this archive are left to the base class's search.
    return FileSys_Directory::FindDirectoryContaining(name);
}

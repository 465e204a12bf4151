/*
 * Manages an archive's lifetime: its place in the process-wide list, its stream, and the memory
 * its table owns. Mount drops the old state, opens a stream through OpenReadStream and hands it to
 * ReadTable, which owns it from then on. Opening and closing go through the file system when it
 * serves the file, else straight to the disk object. The constructor joins the list and the
 * destructor leaves it, so global archives need no other owner. The helpers at the end serve the
 * table reader and the writers.
 */
#include "meta/resource/QVArchive.h"

#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/HuffmanTree.h"
#include "core/LinkedList.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileiPhone.h"
#include "meta/resource/QVArchive_local.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// Every archive object, mounted or not, in construction order. Main thread.
LinkedList<QVArchive, 0>& ArchiveList() {
    static LinkedList<QVArchive, 0> sList;
    return sList;
}

// Opens that fail for a reason the platform may clear are tried again, but not forever.
constexpr int32_t kMaxOpenAttempts = 4;

FileSys_Directory* MakeArchive(const String& archivePath, const String&, int32_t locationKind) {
    QVArchive* archive = new QVArchive();
    // Location kind 1 is stored as no flags; other kinds are kept as they are. The archive is
    // returned even when Mount fails, and then serves no files.
    archive->SetFlags(locationKind == 1 ? 0 : locationKind);
    archive->Mount(archivePath);
    return archive;
}

} // namespace

QVArchive::QVArchive() { ArchiveList().PushBack(this); }

QVArchive::~QVArchive() {
    FreeChunkLayer();
    ClearTable();
    CloseStream();
    // Other archives hold plain pointers to this one as their fallback; they must be cleared
    // before the memory goes, or their lookups would follow a dangling link.
    for (QVArchive* other = ArchiveList().GetFirst(); other; other = ArchiveList().GetNext(other)) {
        if (other->mpFallback == this)
            other->mpFallback = nullptr;
    }
    ArchiveList().Remove(this);
    if (ArchiveList().IsEmpty())
        QVArchiveFreeStagingBuffer();
}

int32_t QVArchive::GetArchiveCount() { return ArchiveList().GetCount(); }
QVArchive* QVArchive::GetFirstArchive() { return ArchiveList().GetFirst(); }
QVArchive* QVArchive::GetNextArchive(QVArchive* archive) { return ArchiveList().GetNext(archive); }

void QVArchive::RegisterMountableKind() { FileSys_Directory::RegisterMountableKind("*.qvarch", &MakeArchive); }

String QVArchive::GetArchiveName() const {
    String name = mPath;
    name.BackslashesToSlashes();
    return name.GetFileName();
}

String QVArchive::GetPath() const { return mPath + "\\"; }

int32_t QVArchive::GetStoredChunkSize(int32_t index) const {
    // The count is 0 until a chunk table is read and after ClearTable, so the null size array is
    // never indexed.
    return index >= 0 && index < mChunkCount ? mpChunkSizes[index] : 0;
}

// Global archives are mounted in name order, so that fallback links do not depend on the order
// the folder happens to list its files in.
FileSys_Directory* QVArchive::MountGlobalArchives(const String& homePath) {
    DirectoryiPhone* folder = new DirectoryiPhone();
    if (!folder->Open(homePath + "global\\", false, FileSys_Directory::kFlagLocationHome)) {
        delete folder;
        return nullptr;
    }
    FileSysBase* fileSys = FileSysBase::Get();
    // Added before the archives are mounted, so that OpenArchiveFile can find this folder and open
    // them through it.
    if (fileSys)
        fileSys->AddDirectory(folder, true);
    std::vector<String> names;
    for (String name = folder->FindFirstFile("global*.qvarch"); !name.empty();
         name = folder->FindNextFile("global*.qvarch"))
        names.push_back(name);
    std::sort(names.begin(), names.end());
    for (const String& name : names) {
        // The constructor has already listed the archive, which is how ReleaseGlobalArchives finds
        // it later, mounted or not. Its global mark is still false while Mount runs.
        QVArchive* archive = new QVArchive();
        archive->SetFlags(folder->GetFlags());
        archive->Mount(folder->GetPath() + name);
        archive->mbGlobal = true;
    }
    if (!names.empty())
        return folder;
    if (fileSys)
        fileSys->RemoveDirectory(folder);
    delete folder;
    return nullptr;
}

void QVArchive::ReleaseGlobalArchives() {
    // All links are cleared in a pass of their own, since archives that are not global survive the
    // deletions below and could point at a deleted one.
    for (QVArchive* archive = ArchiveList().GetFirst(); archive; archive = ArchiveList().GetNext(archive))
        archive->mpFallback = nullptr;
    QVArchive* archive = ArchiveList().GetFirst();
    while (archive) {
        // Fetched first, because deleting the archive takes its node out of the list.
        QVArchive* next = ArchiveList().GetNext(archive);
        if (archive->mbGlobal)
            delete archive;
        archive = next;
    }
}

// Through the directory that serves the archive's folder when the file system knows it, else
// straight from the disk (tools, and archives outside the search list).
FileInterface* QVArchive::OpenArchiveFile(const String& path, int32_t mode) {
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys && fileSys->FindDirectoryForPath(path.GetPath()))
        return fileSys->OpenFile(path, mode, GetLocationKind());
    FileiPhone* file = new FileiPhone();
    if (!file->Open(path, mode, GetLocationKind())) {
        delete file;
        return nullptr;
    }
    file->SetName(path);
    return file;
}

FileInterface* QVArchive::OpenOwnFile(int32_t mode) { return OpenArchiveFile(mPath, mode); }

bool QVArchive::Mount(const String& path) {
    MutexLock lock(mMutex);
    // The path comes first because opening and error messages read it. The old table goes before
    // the open, so a failed mount cannot leave entries of the previous file behind.
    mPath = path;
    FreeChunkLayer();
    ClearTable();
    CloseStream();
    FileInterface* stream = OpenReadStream(true);
    if (!stream)
        return false;
    return ReadTable(stream);
}

// The archive file for reading: read whole into memory when its name holds "MEM" (case-sensitive),
// else told to stream unless its name holds "DISC". Null, with a console line, on failure.
FileInterface* QVArchive::OpenReadStream(bool retry) {
    FileInterface* stream = OpenArchiveFile(mPath, FileInterface::kModeRead);
    // The open above counts as attempt 1, so at most three more follow, four in all, each only if
    // ShouldRetryOpen agrees.
    for (int32_t attempt = 1; retry && !stream && attempt < kMaxOpenAttempts && ShouldRetryOpen(); ++attempt)
        stream = OpenArchiveFile(mPath, FileInterface::kModeRead);
    const String fileName = GetArchiveName();
    if (!stream) {
        QVArchiveReport(fileName, "cannot open the archive file");
        return nullptr;
    }
    // Only the file name is tested, not its folders: "dataMEM.qvarch" is loaded whole,
    // "MEM\data.qvarch" is not. "MEM" wins when both marks are present.
    if (!fileName.Contains("MEM")) {
        if (!fileName.Contains("DISC"))
            stream->StreamingHook();
        return stream;
    }
    const int32_t size = stream->GetSize();
    // An empty file or a failed size query gives no image and is refused below like a short read.
    char* image = size > 0 ? new (kHeapTagGeneral) char[size] : nullptr;
    const bool read = image && stream->Seek(0, FileInterface::kSeekStart) == 0 && stream->Read(image, size) == size;
    CloseFileThroughFileSystem(stream);
    if (!read) {
        operator delete[](image, kHeapTagGeneral);
        QVArchiveReport(fileName, "cannot read the archive into memory (%d bytes)", size);
        return nullptr;
    }
    FileInterface_MemBuffer* memory = new FileInterface_MemBuffer();
    memory->Init(image, size, 0, false);
    memory->SetName(mPath);
    // The memory stream reads from this image without copying it here, so the image must outlive
    // the stream; CloseStream therefore closes the stream first and frees the image after.
    FreeMemoryImage();
    mpMemoryImage = image;
    return memory;
}

void QVArchive::CloseStream() {
    FileInterface* stream = mpStream;
    mpStream = nullptr;
    CloseFileThroughFileSystem(stream);
    FreeMemoryImage();
}

void QVArchive::CloseFileThroughFileSystem(FileInterface* file) {
    if (!file)
        return;
    FileSysBase* fileSys = FileSysBase::Get();
    // A file with a directory goes back through the file system, which takes over its disposal;
    // one without is closed and deleted here.
    if (fileSys && file->GetDirectory()) {
        fileSys->CloseFile(file);
        return;
    }
    file->Close();
    delete file;
}

void QVArchive::FreeMemoryImage() {
    if (!mpMemoryImage)
        return;
    operator delete[](mpMemoryImage, kHeapTagGeneral);
    mpMemoryImage = nullptr;
}

void QVArchive::ClearTable() {
    // Entries point into the name pool and the added names, so they are dropped before that memory
    // is freed.
    mFiles.clear();
    mFolders.clear();
    mFolderNames.clear();
    mpSearchArchive = nullptr;
    if (mpNamePool) {
        operator delete[](mpNamePool, kHeapTagGeneral, 32);
        mpNamePool = nullptr;
    }
    for (char* name : mAddedNames)
        operator delete[](name, kHeapTagGeneral);
    mAddedNames.clear();
    delete mpCodeTree;
    mpCodeTree = nullptr;
    operator delete[](mpChunkSizes, kHeapTagGeneral);
    operator delete[](mpChunkStarts, kHeapTagGeneral);
    mpChunkSizes = nullptr;
    mpChunkStarts = nullptr;
    mChunkCount = 0;
    mbTableValid = false;
}

void QVArchive::SetPendingWrite(const String& fileName, const String& entryName) {
    MutexLock lock(mMutex);
    // A later call for the same file name replaces the mapping. CopyPendingWrite looks it up by
    // the file's own name, so the two must match exactly.
    mPendingWrites[fileName] = entryName;
}

// --- Shared helpers ---

QVArchivePendingTable::~QVArchivePendingTable() {
    // Frees the names still listed, so an abandoned change leaks nothing. Code that keeps the
    // names must empty this list first.
    for (char* name : mNewNames)
        operator delete[](name, kHeapTagGeneral);
}

const char* QVArchivePendingTable::AddName(const String& name) {
    char* copy = new (kHeapTagGeneral) char[name.size() + 1];
    if (!copy)
        return nullptr;
    std::memcpy(copy, name.c_str(), name.size() + 1);
    mNewNames.push_back(copy);
    return copy;
}

void QVArchiveReport(const String& archiveName, const char* format, ...) {
    // Longer messages are cut to 511 characters and the terminator.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "archive \"%s\": %s", archiveName.c_str(), text);
}

bool QVArchiveByteReader::ReadInt(int32_t& value) {
    const uint8_t* bytes = nullptr;
    if (!Take(4, bytes))
        return false;
    // Copied bytewise because the position need not be aligned for an int.
    std::memcpy(&value, bytes, 4);
    return true;
}

bool QVArchiveByteReader::Take(int64_t length, const uint8_t*& bytes) {
    // Comparing with the bytes left, not advancing a pointer first, keeps huge lengths from
    // overflowing. A refused take moves nothing: with 6 bytes left, one ReadInt leaves 2, and the
    // next fails with those 2 still there.
    if (length < 0 || length > mLeft)
        return false;
    bytes = mpData;
    mpData += length;
    mLeft -= length;
    return true;
}

String QVArchiveLower(const String& text) {
    String lower(text);
    lower.ToLower();
    return lower;
}

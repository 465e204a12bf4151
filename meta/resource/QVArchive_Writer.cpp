// Changing a plain archive in place. A change copies the changed data region into "temp.data" (in
// the location-4 folder), builds the new table beside the live one, and rewrites the archive into
// a new file in its own folder that is renamed over the old one only when every byte is written
// and synced. The new table becomes the archive's only after that rename, so any failure leaves
// the old file, its table and its open stream exactly as they were.
#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FileInterface.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/PlatformSettings.h"
#include "meta/resource/QVArchive_OutputFile.h"
#include "meta/resource/QVArchive_local.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

constexpr int32_t kCopyPieceBytes = 65536;

struct CopyBuffer {
    CopyBuffer() : mpBytes(new (kHeapTagScratch) char[kCopyPieceBytes]) {}
    ~CopyBuffer() { operator delete[](mpBytes, kHeapTagScratch); }
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;
    char* mpBytes;
};

// Copies `count` bytes from the source's position; false on any short read or write. The callback,
// when given, hears the share done after each piece.
bool CopyBytes(FileInterface* from, FileInterface* to, int64_t count, QVArchive::ProgressCallback callback) {
    // Copies in pieces, so memory use does not grow with the archive. For 163840 bytes the pieces
    // are 65536, 65536 and 32768, and the callback hears 0.4, 0.8 and 1.0. A count of 0 succeeds
    // without calling it, so the division never meets a zero total.
    CopyBuffer buffer;
    if (!buffer.mpBytes)
        return false;
    const int64_t total = count;
    while (count > 0) {
        const int32_t piece = int32_t(count < kCopyPieceBytes ? count : kCopyPieceBytes);
        if (from->Read(buffer.mpBytes, piece) != piece || to->Write(buffer.mpBytes, piece) != piece)
            return false;
        count -= piece;
        if (callback)
            callback(1.0f - float(count) / float(total));
    }
    return true;
}

bool WriteZeros(FileInterface* to, int64_t count) {
    CopyBuffer buffer;
    if (!buffer.mpBytes)
        return false;
    std::memset(buffer.mpBytes, 0, kCopyPieceBytes);
    while (count > 0) {
        const int32_t piece = int32_t(count < kCopyPieceBytes ? count : kCopyPieceBytes);
        if (to->Write(buffer.mpBytes, piece) != piece)
            return false;
        count -= piece;
    }
    return true;
}

} // namespace

// The gate for every change: Rewrite and RemoveFile ask here before they build a table.
// RewriteWith does not ask again, so a new caller of it has to do so first. The operation's name
// goes into the report.
bool QVArchive::CanChange(const char* operation) {
    if (!mbTableValid) {
        QVArchiveReport(GetArchiveName(), "%s refused: the archive has no valid table", operation);
        return false;
    }
    if (IsChunked()) {
        QVArchiveReport(GetArchiveName(), "%s refused: chunked archives are read-only", operation);
        return false;
    }
    if (!mpStream) {
        QVArchiveReport(GetArchiveName(), "%s refused: the archive file is not open", operation);
        return false;
    }
    return true;
}

// To be called only when the new file is in place. The swap leaves the old entries in the pending
// table, to go away with it. New names move over to mAddedNames, and the pending list is emptied
// so that each name is held in one place.
void QVArchive::CommitTable(QVArchivePendingTable& table) {
    mFiles.swap(table.mFiles);
    mDataSize = table.mDataSize;
    for (char* name : table.mNewNames)
        mAddedNames.insert(name);
    table.mNewNames.clear();
    // Listings walking the old table start over.
    for (QVArchive* archive = GetFirstArchive(); archive; archive = GetNextArchive(archive)) {
        if (archive->mpSearchArchive == this)
            archive->mpSearchArchive = nullptr;
    }
}

// Writes the present table again with data from the source, which must stand at the first byte of
// a data region laid out by the present offsets.
bool QVArchive::Rewrite(FileInterface* source, ProgressCallback callback) {
    MutexLock lock(mMutex);
    if (!CanChange("rewrite") || !source)
        return false;
    QVArchivePendingTable table;
    table.mFiles = mFiles;
    table.mDataSize = QVArchivePlainDataSize(mFiles);
    return RewriteWith(table, source, callback);
}

// Takes no lock itself; its callers hold mMutex. The table is written first, then the data right
// behind it, then any padding, and only Commit touches the old file. Up to that point a return
// needs no undoing, because the pending table and the output file clean up after themselves.
bool QVArchive::RewriteWith(QVArchivePendingTable& table, FileInterface* source, ProgressCallback callback) {
    const String name = GetArchiveName();
    const int64_t sourceLeft = int64_t(source->GetSize()) - source->Tell();
    if (sourceLeft < table.mDataSize) {
        QVArchiveReport(name, "rewrite failed: the source holds %lld bytes, the table needs %d",
                        static_cast<long long>(sourceLeft), table.mDataSize);
        return false;
    }
    QVArchive_OutputFile output;
    int32_t dataStart = 0;
    bool ok = output.CreateReplacement(mPath) && WriteTableOf(table.mFiles, table.mDataSize, &output, dataStart) &&
              CopyBytes(source, &output, table.mDataSize, callback);
    // This archive is filled with zeros up to the platform's save size: 3000 bytes with a save
    // size of 10000 get 7000 zeros. They lie behind the last entry, so no file's window changes.
    // One that is already too big is reported but still committed.
    if (ok && name == "user.qvarch") {
        const int32_t saveSize = GetPlatformSaveGameSize();
        const int32_t size = output.Tell();
        if (size > saveSize)
            ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                          "archive \"%s\": %d bytes, more than the save size %d; not padded", name.c_str(), size,
                          saveSize);
        else
            ok = size >= 0 && WriteZeros(&output, int64_t(saveSize) - size);
    }
    if (!ok || !output.Commit()) {
        // Harmless after a failed Commit, which has abandoned the file already; it is needed when
        // an earlier step failed.
        output.Abandon();
        QVArchiveReport(name, "rewrite failed; the archive is unchanged");
        return false;
    }
    CommitTable(table);
    mDataStart = dataStart;
    // The open stream still refers to the replaced file, whose offsets no longer fit the new
    // table, so it must be closed and the path opened again.
    CloseStream();
    mpStream = OpenReadStream(false);
    return true;
}

// --- Removing ---

bool QVArchive::RemoveFile(const String& name) {
    MutexLock lock(mMutex);
    const FileInfo key{name.c_str(), 0, 0};
    auto it = mFiles.lower_bound(key);
    // lower_bound gives the first entry not before the name, which may be a different one, so the
    // name is compared again. It has to match byte for byte, case included.
    if (it == mFiles.end() || std::strcmp(it->mpName, key.mpName) != 0)
        return false;
    if (!CanChange("remove"))
        return false;
    const FileInfo removed = *it;
    const int32_t dataSize = QVArchivePlainDataSize(mFiles);
    QVArchivePendingTable table;
    // With A at 0 (100 bytes), B at 100 (50) and C at 150 (30), removing B shrinks the data from
    // 180 to 130 and moves C from 150 to 100. Entries at or before the removed offset stay where
    // they are.
    table.mDataSize = dataSize - removed.mSize;
    for (auto entry = mFiles.begin(); entry != mFiles.end(); ++entry) {
        if (entry == it)
            continue;
        FileInfo moved = *entry;
        if (moved.mOffset > removed.mOffset)
            moved.mOffset -= removed.mSize;
        if (moved.mOffset < 0 || int64_t(moved.mOffset) + moved.mSize > table.mDataSize) {
            QVArchiveReport(GetArchiveName(), "remove refused: \"%s\" overlaps the bytes of \"%s\"", moved.mpName,
                            removed.mpName);
            return false;
        }
        table.mFiles.insert(table.mFiles.end(), moved);
    }
    QVArchiveDisabledScope disabled(this);
    QVArchive_OutputFile temp;
    if (!OpenTempData(temp))
        return false;
    // What lies behind the removed file: in the example 180 - 100 - 50 = 30 bytes. The copy takes
    // the 100 bytes before B, skips B and takes these 30, which matches the moved offsets.
    const int64_t tail = int64_t(dataSize) - removed.mOffset - removed.mSize;
    const bool copied = mpStream->Seek(mDataStart, FileInterface::kSeekStart) == mDataStart &&
                        CopyBytes(mpStream, &temp, removed.mOffset, nullptr) &&
                        mpStream->Seek(mDataStart + removed.mOffset + removed.mSize, FileInterface::kSeekStart) >= 0 &&
                        CopyBytes(mpStream, &temp, tail, nullptr) && temp.Seek(0, FileInterface::kSeekStart) == 0;
    if (!copied) {
        QVArchiveReport(GetArchiveName(), "remove failed while copying to \"temp.data\"; the archive is unchanged");
        return false;
    }
    return RewriteWith(table, &temp, nullptr);
}

// "temp.data" in the location-4 folder, made afresh (a symbolic link there is refused).
bool QVArchive::OpenTempData(QVArchive_OutputFile& temp) {
    FileSysBase* fileSys = FileSysBase::Get();
    const String folder = fileSys ? fileSys->GetLocationPath(FileSysBase::kLocationPlatform) : String();
    // An empty folder would put the file into the current directory, so the change is refused. The
    // name is appended as it is, so the location has to end with its separator.
    if (folder.empty()) {
        QVArchiveReport(GetArchiveName(), "change refused: no folder for \"temp.data\"");
        return false;
    }
    if (!temp.CreateFresh(folder + "temp.data")) {
        QVArchiveReport(GetArchiveName(), "change refused: cannot make \"%stemp.data\" afresh", folder.c_str());
        return false;
    }
    return true;
}

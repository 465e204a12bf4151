// Adding and replacing entries of a plain archive from files on disk.
//
// Entry names are the lower-cased file-name part of the names asked for, both to find a
// replacement and to add. Each name found in the table is a replacement: every distinct offset its
// entries start at is a region whose old bytes the name's own source replaces; regions must not
// overlap each other or any other entry, so the new layout is always exact. Other names are
// appended at the end of the data in source-path order.
#include "core/ConsoleGuards.h"
#include "core/FileInterface.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileiPhone.h"
#include "meta/resource/QVArchive_OutputFile.h"
#include "meta/resource/QVArchive_local.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

struct AddSource {
    String mPath;
    String mName; // entry name, lower-case
    FileInterface* mpFile = nullptr;
    int32_t mSize = 0;
    bool mbReplaces = false;
};

struct Region {
    int32_t mOffset;
    int32_t mOldSize;
    const AddSource* mpSource;
    int64_t End() const { return int64_t(mOffset) + mOldSize; }
    int64_t Delta() const { return int64_t(mpSource->mSize) - mOldSize; }
};

FileInterface* OpenSourceFile(const String& path) {
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys && fileSys->FindDirectoryForPath(path.GetPath()))
        return fileSys->OpenFile(path, FileInterface::kModeRead, 1);
    FileiPhone* file = new FileiPhone();
    if (file->Open(path, FileInterface::kModeRead, 1))
        return file;
    delete file;
    return nullptr;
}

bool CopyExactly(FileInterface* from, FileInterface* to, int64_t count) {
    char buffer[16384];
    while (count > 0) {
        const int32_t piece = int32_t(count < int64_t(sizeof(buffer)) ? count : int64_t(sizeof(buffer)));
        if (from->Read(buffer, piece) != piece || to->Write(buffer, piece) != piece)
            return false;
        count -= piece;
    }
    return true;
}

// Closes the sources however the change ends.
struct SourceList {
    std::vector<AddSource> mSources;
    ~SourceList() {
        for (AddSource& source : mSources) {
            if (!source.mpFile)
                continue;
            FileSysBase* fileSys = FileSysBase::Get();
            if (fileSys && source.mpFile->GetDirectory()) {
                fileSys->CloseFile(source.mpFile);
            } else {
                source.mpFile->Close();
                delete source.mpFile;
            }
        }
    }
};

// Sources opened and sized; each entry name once. False (with a console line) otherwise.
bool PrepareSources(const QVArchive::SourceMap& sources, const QVArchive::FileTable& files, const String& archiveName,
                    std::vector<AddSource>& list) {
    for (const auto& [path, entryName] : sources) {
        AddSource source;
        source.mPath = path;
        source.mName = QVArchiveLower(entryName.GetFileName());
        if (source.mName.empty()) {
            QVArchiveReport(archiveName, "add refused: no entry name for \"%s\"", path.c_str());
            return false;
        }
        for (const AddSource& earlier : list) {
            if (earlier.mName == source.mName) {
                QVArchiveReport(archiveName, "add refused: two sources for entry \"%s\"", source.mName.c_str());
                return false;
            }
        }
        source.mbReplaces = files.count(QVArchive::FileInfo{source.mName.c_str(), 0, 0}) > 0;
        source.mpFile = OpenSourceFile(path);
        list.push_back(source); // closed by the list from here on
        if (!source.mpFile || (source.mSize = source.mpFile->GetSize()) < 0 ||
            source.mpFile->Seek(0, FileInterface::kSeekStart) != 0) {
            QVArchiveReport(archiveName, "add refused: cannot read \"%s\"", path.c_str());
            return false;
        }
        list.back().mSize = source.mSize;
    }
    return true;
}

// The table after the regions take their new sources: entries after a region move by its size
// change, the replaced entries take their source's size. Refuses overlapping layouts.
bool PlanReplacements(const QVArchive::FileTable& files, const String& archiveName, const std::vector<Region>& regions,
                      QVArchivePendingTable& table) {
    for (size_t i = 1; i < regions.size(); ++i) {
        if (regions[i - 1].End() > regions[i].mOffset) {
            QVArchiveReport(archiveName, "add refused: replaced entries overlap at offset %d", regions[i].mOffset);
            return false;
        }
    }
    int64_t dataSize = QVArchivePlainDataSize(files);
    for (const Region& region : regions)
        dataSize += region.Delta();
    if (dataSize > INT32_MAX / 2) {
        QVArchiveReport(archiveName, "add refused: the data would grow too large");
        return false;
    }
    for (const QVArchive::FileInfo& entry : files) {
        QVArchive::FileInfo moved = entry;
        int64_t shift = 0;
        for (const Region& region : regions) {
            if (region.mOffset == entry.mOffset && region.mpSource->mName == entry.mpName) {
                moved.mSize = region.mpSource->mSize;
                continue;
            }
            if (entry.mOffset < region.End() && region.mOffset < int64_t(entry.mOffset) + entry.mSize) {
                QVArchiveReport(archiveName, "add refused: \"%s\" overlaps replaced bytes", entry.mpName);
                return false;
            }
            if (region.End() <= entry.mOffset)
                shift += region.Delta();
        }
        moved.mOffset = int32_t(entry.mOffset + shift);
        table.mFiles.insert(table.mFiles.end(), moved);
    }
    table.mDataSize = int32_t(dataSize);
    return true;
}

} // namespace

bool QVArchive::AddFiles(const SourceMap& sources) {
    MutexLock lock(mMutex);
    if (sources.empty() || !CanChange("add"))
        return false;
    const String archiveName = GetArchiveName();
    SourceList list;
    if (!PrepareSources(sources, mFiles, archiveName, list.mSources))
        return false;
    std::vector<Region> regions;
    for (const AddSource& source : list.mSources) {
        if (!source.mbReplaces)
            continue;
        const FileInfo key{source.mName.c_str(), 0, 0};
        for (auto it = mFiles.lower_bound(key); it != mFiles.end() && source.mName == it->mpName; ++it) {
            const bool known =
                std::any_of(regions.begin(), regions.end(), [&](const Region& r) { return r.mOffset == it->mOffset; });
            if (!known)
                regions.push_back({it->mOffset, it->mSize, &source});
        }
    }
    std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) { return a.mOffset < b.mOffset; });
    QVArchivePendingTable table;
    if (!PlanReplacements(mFiles, archiveName, regions, table))
        return false;
    int64_t dataSize = table.mDataSize;
    for (const AddSource& source : list.mSources) {
        if (source.mbReplaces)
            continue;
        const char* name = table.AddName(source.mName);
        if (!name || dataSize + source.mSize > INT32_MAX / 2) {
            QVArchiveReport(archiveName, "add refused: the data would grow too large");
            return false;
        }
        table.mFiles.insert(FileInfo{name, int32_t(dataSize), source.mSize});
        dataSize += source.mSize;
    }
    table.mDataSize = int32_t(dataSize);

    QVArchiveDisabledScope disabled(this);
    QVArchive_OutputFile temp;
    if (!OpenTempData(temp))
        return false;
    bool copied = true;
    int64_t position = 0;
    for (const Region& region : regions) {
        copied = copied && mpStream->Seek(mDataStart + int32_t(position), FileInterface::kSeekStart) >= 0 &&
                 CopyExactly(mpStream, &temp, region.mOffset - position) &&
                 CopyExactly(region.mpSource->mpFile, &temp, region.mpSource->mSize);
        position = region.End();
        if (copied)
            region.mpSource->mpFile->Seek(0, FileInterface::kSeekStart);
    }
    const int32_t oldDataSize = QVArchivePlainDataSize(mFiles);
    copied = copied && mpStream->Seek(mDataStart + int32_t(position), FileInterface::kSeekStart) >= 0 &&
             CopyExactly(mpStream, &temp, oldDataSize - position);
    for (const AddSource& source : list.mSources)
        copied = copied && (source.mbReplaces || CopyExactly(source.mpFile, &temp, source.mSize));
    if (!copied || temp.Seek(0, FileInterface::kSeekStart) != 0) {
        QVArchiveReport(archiveName, "add failed while copying to \"temp.data\"; the archive is unchanged");
        return false;
    }
    return RewriteWith(table, &temp, nullptr);
}

// A file written through the archive: closed by the location-4 folder, its bytes added under the
// entry name mapped to it, then deleted there. No operation opens such a file today.
bool QVArchive::CopyPendingWrite(FileInterface* file) {
    const String fileName = file->GetName();
    String entryName;
    {
        MutexLock lock(mMutex);
        entryName = mPendingWrites[fileName];
    }
    FileSysBase* fileSys = FileSysBase::Get();
    FileSys_Directory* folder = fileSys ? fileSys->GetLocationDirectory(FileSysBase::kLocationPlatform) : nullptr;
    if (!folder) {
        QVArchiveReport(GetArchiveName(), "written file \"%s\" dropped: no location-4 folder", fileName.c_str());
        file->Close();
        delete file;
        return true;
    }
    folder->CloseFile(file);
    const bool wasDisabled = folder->IsDisabled();
    folder->SetDisabled(false, false, String());
    SourceMap one;
    one[fileName] = entryName;
    AddFiles(one);
    folder->SetDisabled(wasDisabled, false, String());
    folder->DeleteFile(fileName.GetFileName());
    return true;
}

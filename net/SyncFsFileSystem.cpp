/*
 * Matches a folder's files to its manifest by content digest. Construction settles an interrupted
 * apply, digests the files that remain and validates them. Later, Refresh fetches a manifest and
 * picks the one to work from, and DownloadMissing brings the contents that mLocalFiles lacks into
 * Temp, leaving the data folder alone. mLocalFiles is the record these steps compare with, so
 * whatever moves or deletes a file has to update it. The progress series is process-wide state:
 * its counters are atomics, while its function name and last text are guarded by a mutex.
 */
#include "net/SyncFsFileSystem.h"

#include "meta/IntrinsicTypes.h"
#include "core/FileInterface.h"
#include "core/Assert.h"
#include "core/Mutex.h"
#include "core/Thread.h"
#include "net/HttpClient.h"
#include "net/CloudSettings.h"
#include "net/SyncFsNames.h"
#include "net/detail/FileSystemLock.h"
#include "net/detail/HttpFileSink.h"
#include "net/detail/SyncFsDisk.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "meta/resource/ObjectCache.h"
#include "script/DeferredLuaCall.h"
#include "script/DeferredLuaCallQueue.h"

#include <cstdio>
#include <set>
#include <vector>

namespace SyncFs {

namespace {

// The download series in progress (one at a time, on the worker).
std::atomic<int32_t> sCancelFlag{0};
std::atomic<double> sProgressTotal{0.0};
std::atomic<double> sProgressFinished{0.0};
// Guards the two strings below, which the worker rewrites for each series and reads on each
// report.
Mutex sProgressMutex;
String sProgressFunction;
String sLastProgressText;

// Resets the whole series before any byte is counted. Clearing the last text lets a new series
// report a fraction that the previous one ended on.
void StartProgressSeries(double total, const String& function) {
    sProgressTotal.store(total, std::memory_order_relaxed);
    sProgressFinished.store(0.0, std::memory_order_relaxed);
    MutexLock lock(sProgressMutex);
    sProgressFunction = function;
    sLastProgressText.clear();
}

void AddFinishedBytes(int64_t bytes) {
    // This is a separate load and store, not one atomic addition, so it is correct only while a
    // single thread runs the series.
    sProgressFinished.store(sProgressFinished.load(std::memory_order_relaxed) + double(bytes),
                            std::memory_order_relaxed);
}

// The folder's file names (listing first, so files may be deleted while walking them).
std::vector<String> ListFiles(FileSys_Directory* folder) {
    // Callers such as Clear and CheckLocal already hold FileSystemLock when they come here, so the
    // lock has to be re-entrant.
    std::vector<String> names;
    FileSystemLock lock;
    for (String name = folder->FindFirstFile(String("*")); !name.empty(); name = folder->FindNextFile(String("*")))
        names.push_back(name);
    return names;
}

// What stands where a download goes and is not a file (a folder, a link) is removed with all it
// holds, for the file and its ".part": else every later refresh would fail on it.
void ClearTheWay(FileSys_Directory* folder, const String& name) {
    const String path = PosixFolderPath(folder) + name;
    FileSystemLock lock;
    for (const String& target : {path, path + ".part"}) {
        if (PathExists(target) && !IsRegularFile(target))
            RemovePath(target);
    }
}

void ClearCurrentDirectoryRecord() {
    if (FileSysBase* fileSystem = FileSysBase::Get())
        fileSystem->SetCurrentDirectoryObject(nullptr);
}

} // namespace

// ---- Free functions ----------------------------------------------------------------------------------

String Md5OfFile(FileSys_Directory* directory, const String& name) { return HttpFileSink::Md5OfFile(directory, name); }

void UnloadCachedObject(const String& name) {
    ObjectCache* cache = ObjectCache::Get();
    if (!cache)
        return;
    HandleObjectInfo* info = cache->FindObjectInfo(name);
    if (info && !cache->IsEmptyInfo(info))
        cache->UnloadObject(info);
}

// The lock covers only the directory calls and is released before the cache is asked to unload,
// unless the caller holds it as well. The cached object is dropped even when the directory had no
// such file.
void DeleteAndUnload(FileSys_Directory* directory, const String& name) {
    {
        FileSystemLock lock;
        if (directory->HasResource(name))
            directory->DeleteFile(name);
    }
    UnloadCachedObject(name);
}

String GetManifestUrl(const String& name) {
    const String base = GetCloudServiceBaseUrl();
    // An empty result makes Refresh return before it contacts anything.
    if (base.empty() || !IsValidName(name))
        return String();
    return base + PercentEncode(name) + ".json";
}

void SetCancelFlag(int32_t value) { sCancelFlag.store(value, std::memory_order_release); }
int32_t GetCancelFlag() { return sCancelFlag.load(std::memory_order_acquire); }

int32_t OnDownloadProgress(int64_t fileBytes) {
    const int32_t cancel = GetCancelFlag();
    String function;
    {
        MutexLock lock(sProgressMutex);
        // The name is copied so that the mutex is not held while the script call is built and
        // queued.
        function = sProgressFunction;
    }
    if (function.empty())
        return cancel;
    const double total = sProgressTotal.load(std::memory_order_relaxed);
    const double finished = sProgressFinished.load(std::memory_order_relaxed);
    // With a total of 1000 bytes, 400 finished and 100 of the current file read, this gives 0.5. A
    // total of zero gives 0 instead of a division by zero.
    const float fraction = total > 0.0 ? float((finished + double(fileBytes)) / total) : 0.0f;
    const String text = String::FromFloat(fraction);
    {
        // Reports repeat while bytes trickle in; each distinct value reaches the script once.
        MutexLock lock(sProgressMutex);
        if (text == sLastProgressText)
            return cancel;
        sLastProgressText = text;
    }
    auto* call = new DeferredLuaCall(function);
    // A pushed call is left to the queue; one that refuses its argument was never queued and is
    // deleted here.
    if (call->AddArgument(text))
        DeferredLuaCallQueue::Push(call);
    else
        delete call;
    return cancel;
}

// ---- FileSystem --------------------------------------------------------------------------------------

FileSystem::FileSystem(const String& name, const Folders& folders, const String& etag)
    : mName(name), mFolders(folders) {
    QV_ASSERT(IsMainThread());
    // A refused name or an absent data folder leaves mpFolder null. The object then stays in
    // kStateNew, and Refresh, Clear and Mount return at once.
    if (mFolders.mpData && IsValidName(name))
        mpFolder = mFolders.mpData->AddSubDirectory(name);
    if (!mpFolder)
        return;
    // A folder object an earlier file system of this name left disabled is listed again.
    mpFolder->SetDisabled(false, true, String());
    // Has to come before the listing: finishing or dropping an apply can change which files the
    // folder holds, and the digests below must describe the result.
    Recover();
    mLocalFiles.clear();
    for (const String& file : ListFiles(mpFolder.Get())) {
        const String digest = Md5OfFile(mpFolder.Get(), file);
        // An empty digest means the file could not be read, so it cannot be matched to any entry;
        // it is deleted rather than recorded.
        if (!digest.empty()) {
            mLocalFiles[file] = digest;
        } else if (ApplyStepAllowed(PosixFolderPath(mpFolder.Get()) + file)) {
            FileSystemLock lock;
            mpFolder->DeleteFile(file);
        }
    }
    FileSys_Directory* meta = mFolders.mpMeta;
    const String stored = name + kManifestSuffix;
    {
        FileSystemLock lock;
        if (meta && meta->HasResource(stored)) {
            // The tag is attached only to a manifest that loaded. A damaged one is deleted, and
            // the next refresh then asks without a tag and gets a full answer.
            if (mManifest.LoadFromFile(meta, stored))
                mManifest.mETag = etag;
            else if (ApplyStepAllowed(PosixFolderPath(meta) + stored))
                meta->DeleteFile(stored);
        }
    }
    Validate();
    ClearCurrentDirectoryRecord();
}

FileSystem::~FileSystem() = default;

// The exchange yields the previous state, so the folder is disabled only on the change to not
// ready, not on repeated calls. Becoming ready does not enable the folder again; Mount does that.
void FileSystem::SetState(bool ready) {
    const int32_t state = ready ? kStateReady : kStateNotReady;
    const int32_t previous = mState.exchange(state, std::memory_order_acq_rel);
    if (state == kStateNotReady && previous != kStateNotReady && mpFolder)
        mpFolder->SetDisabled(true, true, String());
}

// Works in two passes through Temp so that names can be swapped. If a holds M1 and b holds M2
// while the manifest wants them the other way round, the first pass moves them to Temp/M1 and
// Temp/M2, and the second brings M1 back as b and M2 as a. Direct renames would overwrite one of
// them.
bool FileSystem::Validate() {
    if (!mManifest.mbValid) {
        SetState(false);
        return IsReady();
    }
    FileSys_Directory* temp = mFolders.mpTemp;
    const String data = PosixFolderPath(mpFolder.Get());
    int32_t present = 0;
    // The records follow every file moved or deleted, so that they name what the folder holds.
    std::vector<String> gone;
    std::vector<const FileInfo*> moved;
    {
        FileSystemLock lock;
        for (const auto& [file, digest] : mLocalFiles) {
            FileInfo* head = mManifest.FindByMd5(digest);
            if (!head) {
                if (ApplyStepAllowed(data + file) && mpFolder->DeleteFile(file))
                    gone.push_back(file);
            } else if (FileInfo::FindInChain(file, head)) {
                ++present;
            } else if (temp && ApplyStepAllowed(PosixFolderPath(temp) + digest) &&
                       mpFolder->RenameFile(file, digest, temp)) {
                gone.push_back(file);
                moved.push_back(head);
            }
        }
        // Erased only now because the loop above was iterating over mLocalFiles, and before the
        // second pass, which may record the same names again.
        for (const String& file : gone)
            mLocalFiles.erase(file);
        for (const FileInfo* entry : moved) {
            if (temp && ApplyStepAllowed(data + entry->mName) &&
                temp->RenameFile(entry->mMd5, entry->mName, mpFolder.Get())) {
                mLocalFiles[entry->mName] = entry->mMd5;
                ++present;
            }
        }
    }
    SetState(present == mManifest.GetEntryCount());
    return IsReady();
}

void FileSystem::DeleteUpdatedManifest() {
    FileSys_Directory* meta = mFolders.mpMeta;
    FileSystemLock lock;
    const String updated = mName + kUpdatedSuffix;
    if (meta && meta->HasResource(updated))
        meta->DeleteFile(updated);
}

bool FileSystem::Refresh(Manifest& request, Manifest*& chosen, const String& manifestUrl, const HttpHeaderList& headers,
                         const String& progressFunction) {
    // The manifest in force is the default, so the download step below has something to work from
    // even when the fetch brings nothing.
    chosen = &mManifest;
    // Without a folder or a service nothing is asked of anyone.
    if (!mpFolder || manifestUrl.empty() || !mFolders.mpMeta || !mFolders.mpTemp)
        return false;
    HttpClient client;
    // The tag only while ready and settled: a broken set must get its manifest again, and so must one
    // whose stage an apply left (the commit finishes or drops it first).
    const bool settled = IsReady() && !(mFolders.mpStage && PathExists(GetStagePath()));
    client.SetETag(mManifest.mbValid && settled ? mManifest.mETag : String());
    client.SetMaxSize(HttpClient::kMaxBodyBytes);
    const String updated = mName + kUpdatedSuffix;
    ClearTheWay(mFolders.mpMeta, updated);
    bool fetched = client.FetchFile(manifestUrl, Ptr<FileSys_Directory>(mFolders.mpMeta), updated, &headers, nullptr);
    bool changed = !settled;
    if (fetched) {
        if (request.LoadFromFile(mFolders.mpMeta, updated)) {
            FileSystemLock lock;
            // An equal manifest on a settled set needs no commit, so its pending file is deleted
            // and only the tag is updated. On an unsettled set even an equal one is chosen, so
            // that the set gets applied again.
            if (request != mManifest || !settled) {
                chosen = &request;
                changed = true;
            } else {
                DeleteUpdatedManifest();
            }
            chosen->mETag = client.GetETag();
        } else {
            // Damaged, unsafe or unreadable: a failed fetch, and nothing of it stays.
            request.Clear();
            DeleteUpdatedManifest();
            fetched = false;
        }
    }
    // Runs even after a failed fetch, so contents that the manifest in force lacks can still reach
    // Temp. The result stays false in that case, because it also requires a fetched manifest.
    const bool downloaded = DownloadMissing(client, *chosen, progressFunction);
    const bool result = downloaded && changed && fetched;
    // The pending file is kept only when the caller is told to commit it.
    if (!result && chosen == &request)
        DeleteUpdatedManifest();
    return result;
}

bool FileSystem::DownloadMissing(HttpClient& client, const Manifest& manifest, const String& progressFunction) {
    // Holds the digests of the folder's own files; contents already lying in Temp are not counted
    // here.
    std::set<String> have;
    for (const auto& entry : mLocalFiles)
        have.insert(entry.second);
    Ptr<FileSys_Directory> temp(mFolders.mpTemp);
    // The exact sum: the total wraps at 32 bits.
    StartProgressSeries(double(manifest.SumOfSizes()), progressFunction);
    bool downloaded = false;
    for (const FileInfo* entry : manifest.mFiles) {
        if (have.count(entry->mMd5)) {
            // Served by a content already here: its bytes count as done.
            AddFinishedBytes(entry->mContentLength);
            continue;
        }
        // Entries come from a manifest that passed the name rule and the size limit; the md5 names
        // the Temp file.
        ClearTheWay(temp.Get(), entry->mMd5);
        client.SetExpectedSize(int32_t(entry->mContentLength));
        if (!client.FetchFile(entry->mUrl, temp, entry->mMd5, nullptr, &OnDownloadProgress))
            return false;
        // A wrong digest gets one more try, without progress reports. If that fails too, both the
        // file and its partial download are removed, since later steps take a Temp file's name as
        // proof of its content.
        if (client.GetMD5() != entry->mMd5) {
            client.SetMaxSize(entry->mContentLength);
            const bool again = client.FetchFile(entry->mUrl, temp, entry->mMd5, nullptr, nullptr);
            if (!again || client.GetMD5() != entry->mMd5) {
                FileSystemLock lock;
                if (temp->HasResource(entry->mMd5))
                    temp->DeleteFile(entry->mMd5);
                HttpFileSink::DeletePartial(temp, entry->mMd5);
                return false;
            }
        }
        AddFinishedBytes(entry->mContentLength);
        // A second entry with the same content is then counted as done instead of being fetched
        // again.
        have.insert(entry->mMd5);
        downloaded = true;
    }
    // The series ends at the whole: a last report once every entry is accounted for.
    if (downloaded)
        OnDownloadProgress(0);
    return true;
}

void FileSystem::Clear() {
    QV_ASSERT(IsMainThread());
    if (!mpFolder)
        return;
    FileSys_Directory* temp = mFolders.mpTemp;
    FileSystemLock lock;
    mpFolder->SetDisabled(false, true, String());
    // Has to precede the deletions, because the names to unload come partly from listing the
    // folder.
    UnloadCachedObjects();
    for (const auto& [file, digest] : mLocalFiles) {
        mpFolder->SetAccess(file, 3);
        if (temp && temp->HasResource(digest))
            DeleteAndUnload(mpFolder.Get(), file);
        else if (mpFolder->HasResource(file))
            mpFolder->DeleteFile(file);
    }
    // With no records and a state of not ready, the next refresh sends no tag and downloads every
    // content of the manifest it chooses.
    mLocalFiles.clear();
    SetState(false);
}

void FileSystem::UnloadCachedObjects() {
    if (!mpFolder)
        return;
    for (const String& file : ListFiles(mpFolder.Get()))
        UnloadCachedObject(file);
    // Manifest names are added to the listed ones to cover objects cached from files that are no
    // longer in the folder.
    for (const FileInfo* entry : mManifest.mFiles)
        UnloadCachedObject(entry->mName);
}

void FileSystem::Mount() {
    if (!mpFolder)
        return;
    {
        FileSystemLock lock;
        mpFolder->SetDisabled(false, true, String());
        // The folder is enabled first, then its archives are mounted, and only then are cached
        // objects dropped, so that later loads find the new files.
        mpFolder->MountArchives();
    }
    UnloadCachedObjects();
    if (FileSysBase* fileSystem = FileSysBase::Get())
        fileSystem->SetCurrentLocation(FileSysBase::kLocationHome);
}

bool FileSystem::CheckLocal(const String& name, const Folders& folders) {
    FileSys_Directory* data = folders.mpData;
    FileSys_Directory* meta = folders.mpMeta;
    if (!data || !meta || !IsValidName(name))
        return false;
    FileSys_Directory* folder = data->AddSubDirectory(name);
    if (!folder)
        return false;
    // Sizes are kept by name for the entry check, while the sum is kept in 64 bits and narrowed
    // only for the comparison.
    std::map<String, uint32_t> sizes;
    uint64_t sum = 0;
    FileSystemLock lock;
    for (const String& file : ListFiles(folder)) {
        FileInterface* opened = folder->OpenFile(file, FileInterface::kModeRead);
        if (!opened)
            return false;
        const uint32_t size = uint32_t(opened->GetSize());
        folder->CloseFile(opened);
        sizes[file] = size;
        sum += size;
    }
    const String stored = name + kManifestSuffix;
    if (!meta->HasResource(stored))
        return false;
    Manifest manifest;
    if (!manifest.LoadFromFile(meta, stored)) {
        meta->DeleteFile(stored);
        return false;
    }
    // The total holds the low 32 bits of the sizes' sum.
    bool match = uint32_t(sum) == manifest.mTotal && size_t(manifest.GetEntryCount()) == sizes.size();
    for (const FileInfo* entry : manifest.mFiles) {
        auto it = sizes.find(entry->mName);
        match = match && it != sizes.end() && uint64_t(it->second) == uint64_t(entry->mContentLength);
    }
    ClearCurrentDirectoryRecord();
    return match;
}

} // namespace SyncFs

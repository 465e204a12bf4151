#include "net/SyncFsFileSystem.h"

#include "meta/IntrinsicTypes.h"
#include "core/FileInterface.h"
#include "core/Mutex.h"
#include "net/HttpClient.h"
#include "net/SyncFsManager.h"
#include "net/SyncFsNames.h"
#include "net/detail/FileSystemLock.h"
#include "net/detail/HttpFileSink.h"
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
Mutex sProgressMutex;
String sProgressFunction;
String sLastProgressText;

void StartProgressSeries(double total, const String& function) {
    sProgressTotal.store(total, std::memory_order_relaxed);
    sProgressFinished.store(0.0, std::memory_order_relaxed);
    MutexLock lock(sProgressMutex);
    sProgressFunction = function;
    sLastProgressText.clear();
}

void AddFinishedBytes(int64_t bytes) {
    sProgressFinished.store(sProgressFinished.load(std::memory_order_relaxed) + double(bytes),
                            std::memory_order_relaxed);
}

// The folder's file names (listing first, so files may be deleted while walking them).
std::vector<String> ListFiles(FileSys_Directory* folder) {
    std::vector<String> names;
    FileSystemLock lock;
    for (String name = folder->FindFirstFile(String("*")); !name.empty(); name = folder->FindNextFile(String("*")))
        names.push_back(name);
    return names;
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

void DeleteAndUnload(FileSys_Directory* directory, const String& name) {
    {
        FileSystemLock lock;
        if (directory->HasResource(name))
            directory->DeleteFile(name);
    }
    UnloadCachedObject(name);
}

void SetCancelFlag(int32_t value) { sCancelFlag.store(value, std::memory_order_release); }
int32_t GetCancelFlag() { return sCancelFlag.load(std::memory_order_acquire); }

int32_t OnDownloadProgress(int64_t fileBytes) {
    const int32_t cancel = GetCancelFlag();
    String function;
    {
        MutexLock lock(sProgressMutex);
        function = sProgressFunction;
    }
    if (function.empty())
        return cancel;
    const double total = sProgressTotal.load(std::memory_order_relaxed);
    const double finished = sProgressFinished.load(std::memory_order_relaxed);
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
    if (call->AddArgument(text))
        DeferredLuaCallQueue::Push(call);
    else
        delete call;
    return cancel;
}

// ---- FileSystem --------------------------------------------------------------------------------------

FileSystem::FileSystem(const String& name, Manager* manager) : mName(name), mpManager(manager) {
    FileSys_Directory* data = manager->GetDataFolder();
    if (data && IsValidName(name))
        mpFolder = data->AddSubDirectory(name);
    if (!mpFolder)
        return;
    // A folder object an earlier file system of this name left disabled is listed again.
    mpFolder->SetDisabled(false, true, String());
    for (const String& file : ListFiles(mpFolder.Get())) {
        const String digest = Md5OfFile(mpFolder.Get(), file);
        if (!digest.empty()) {
            mLocalFiles[file] = digest;
        } else {
            FileSystemLock lock;
            mpFolder->DeleteFile(file);
        }
    }
    FileSys_Directory* meta = manager->GetMetaFolder();
    const String stored = name + kManifestSuffix;
    {
        FileSystemLock lock;
        if (meta && meta->HasResource(stored)) {
            if (mManifest.LoadFromFile(meta, stored))
                mManifest.mETag = manager->GetETag(name);
            else
                meta->DeleteFile(stored);
        }
    }
    Validate();
    ClearCurrentDirectoryRecord();
}

FileSystem::~FileSystem() = default;

void FileSystem::SetState(bool ready) {
    const int32_t state = ready ? kStateReady : kStateNotReady;
    const int32_t previous = mState.exchange(state, std::memory_order_acq_rel);
    if (state == kStateNotReady && previous != kStateNotReady && mpFolder)
        mpFolder->SetDisabled(true, true, String());
}

bool FileSystem::Validate() {
    if (!mManifest.mbValid) {
        SetState(false);
        return IsReady();
    }
    FileSys_Directory* temp = mpManager->GetTempFolder();
    int32_t present = 0;
    std::vector<const FileInfo*> moved;
    {
        FileSystemLock lock;
        for (const auto& [file, digest] : mLocalFiles) {
            FileInfo* head = mManifest.FindByMd5(digest);
            if (!head)
                mpFolder->DeleteFile(file);
            else if (FileInfo::FindInChain(file, head))
                ++present;
            else if (temp && mpFolder->RenameFile(file, digest, temp))
                moved.push_back(head);
        }
        for (const FileInfo* entry : moved) {
            if (temp && temp->RenameFile(entry->mMd5, entry->mName, mpFolder.Get()))
                ++present;
        }
    }
    SetState(present == mManifest.GetEntryCount());
    return IsReady();
}

void FileSystem::DeleteUpdatedManifest() {
    FileSys_Directory* meta = mpManager->GetMetaFolder();
    FileSystemLock lock;
    const String updated = mName + kUpdatedSuffix;
    if (meta && meta->HasResource(updated))
        meta->DeleteFile(updated);
}

bool FileSystem::Refresh(Manifest& request, Manifest*& chosen, const String& progressFunction) {
    chosen = &mManifest;
    const String url = mpManager->GetManifestUrl(mName);
    // Without a folder or a service nothing is asked of anyone.
    if (!mpFolder || url.empty() || !mpManager->GetMetaFolder() || !mpManager->GetTempFolder())
        return false;
    HttpClient client;
    // The tag only while ready: a broken set must get its manifest again.
    client.SetETag(mManifest.mbValid && IsReady() ? mManifest.mETag : String());
    client.SetMaxSize(HttpClient::kMaxBodyBytes);
    const String updated = mName + kUpdatedSuffix;
    bool fetched = client.FetchFile(url, Ptr<FileSys_Directory>(mpManager->GetMetaFolder()), updated,
                                    &mpManager->BuildSyncFsHeaders(), nullptr);
    bool changed = GetState() != kStateReady;
    if (fetched) {
        if (request.LoadFromFile(mpManager->GetMetaFolder(), updated)) {
            FileSystemLock lock;
            if (request != mManifest || GetState() != kStateReady) {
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
    const bool downloaded = DownloadMissing(client, *chosen, progressFunction);
    const bool result = downloaded && changed && fetched;
    if (!result && chosen == &request)
        DeleteUpdatedManifest();
    return result;
}

bool FileSystem::DownloadMissing(HttpClient& client, const Manifest& manifest, const String& progressFunction) {
    std::set<String> have;
    for (const auto& entry : mLocalFiles)
        have.insert(entry.second);
    Ptr<FileSys_Directory> temp(mpManager->GetTempFolder());
    StartProgressSeries(double(manifest.mTotal), progressFunction);
    bool downloaded = false;
    for (const FileInfo* entry : manifest.mFiles) {
        if (have.count(entry->mMd5)) {
            // Served by a content already here: its bytes count as done.
            AddFinishedBytes(entry->mContentLength);
            continue;
        }
        // Entries come from a manifest that passed the name rule; the md5 names the Temp file.
        client.SetExpectedSize(int32_t(entry->mContentLength));
        if (!client.FetchFile(entry->mUrl, temp, entry->mMd5, nullptr, &OnDownloadProgress))
            return false;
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
        have.insert(entry->mMd5);
        downloaded = true;
    }
    // The series ends at the whole: a last report once every entry is accounted for.
    if (downloaded)
        OnDownloadProgress(0);
    return true;
}

bool FileSystem::Commit(Manifest& request, Manifest* chosen) {
    if (!chosen)
        return false;
    FileSystemLock lock;
    const bool any = mManifest.mbValid || chosen->mTotal != 0 || chosen->GetEntryCount() > 0;
    const bool applied = Apply(*chosen);
    if (chosen == &request) {
        FileSys_Directory* meta = mpManager->GetMetaFolder();
        const String updated = mName + kUpdatedSuffix;
        // One rename replaces the stored manifest: there is never a moment without one.
        if (applied && meta->RenameFile(updated, mName + kManifestSuffix, nullptr))
            mpManager->SetETag(mName, request.mETag);
        else if (meta->HasResource(updated))
            meta->DeleteFile(updated);
    }
    return applied && any;
}

bool FileSystem::Apply(const Manifest& manifest) {
    if (!mpFolder)
        return false;
    FileSys_Directory* temp = mpManager->GetTempFolder();
    FileSystemLock lock;
    mpFolder->SetDisabled(false, true, String());
    UnloadCachedObjects();
    bool result = temp != nullptr;
    for (const auto& [file, digest] : mLocalFiles) {
        if (!result)
            break;
        mpFolder->SetAccess(file, 3);
        if (!manifest.HasMd5(digest) || temp->HasResource(digest)) {
            DeleteAndUnload(mpFolder.Get(), file);
        } else if (mpFolder->HasResource(file)) {
            result = mpFolder->RenameFile(file, digest, temp);
        }
    }
    mLocalFiles.clear();
    if (result) {
        for (const auto& [digest, head] : manifest.mMd5Index) {
            for (const FileInfo* entry = head; entry && result; entry = entry->mpNextSameMd5) {
                if (mpFolder->HasResource(entry->mName))
                    DeleteAndUnload(mpFolder.Get(), entry->mName);
                // The chain's last entry takes the content itself; the others get copies.
                const bool placed = entry->mpNextSameMd5 ? temp->CopyFile(digest, entry->mName, mpFolder.Get())
                                                         : temp->RenameFile(digest, entry->mName, mpFolder.Get());
                if (placed)
                    mLocalFiles[entry->mName] = digest;
                result = placed;
            }
            if (!result)
                break;
        }
    }
    mManifest = manifest;
    SetState(result);
    return result;
}

void FileSystem::Clear() {
    if (!mpFolder)
        return;
    FileSys_Directory* temp = mpManager->GetTempFolder();
    FileSystemLock lock;
    mpFolder->SetDisabled(false, true, String());
    UnloadCachedObjects();
    for (const auto& [file, digest] : mLocalFiles) {
        mpFolder->SetAccess(file, 3);
        if (temp && temp->HasResource(digest))
            DeleteAndUnload(mpFolder.Get(), file);
        else if (mpFolder->HasResource(file))
            mpFolder->DeleteFile(file);
    }
    mLocalFiles.clear();
    SetState(false);
}

void FileSystem::UnloadCachedObjects() {
    if (!mpFolder)
        return;
    for (const String& file : ListFiles(mpFolder.Get()))
        UnloadCachedObject(file);
    for (const FileInfo* entry : mManifest.mFiles)
        UnloadCachedObject(entry->mName);
}

void FileSystem::Mount() {
    if (!mpFolder)
        return;
    {
        FileSystemLock lock;
        mpFolder->SetDisabled(false, true, String());
        mpFolder->MountArchives();
    }
    UnloadCachedObjects();
    if (FileSysBase* fileSystem = FileSysBase::Get())
        fileSystem->SetCurrentLocation(FileSysBase::kLocationHome);
}

bool FileSystem::CheckLocal(const String& name, Manager& manager) {
    FileSys_Directory* data = manager.GetDataFolder();
    FileSys_Directory* meta = manager.GetMetaFolder();
    if (!data || !meta || !IsValidName(name))
        return false;
    FileSys_Directory* folder = data->AddSubDirectory(name);
    if (!folder)
        return false;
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
    bool match = sum == uint64_t(uint32_t(manifest.mTotal)) && size_t(manifest.GetEntryCount()) == sizes.size();
    for (const FileInfo* entry : manifest.mFiles) {
        auto it = sizes.find(entry->mName);
        match = match && it != sizes.end() && uint64_t(it->second) == uint64_t(entry->mContentLength);
    }
    ClearCurrentDirectoryRecord();
    return match;
}

} // namespace SyncFs

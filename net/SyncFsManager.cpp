#include "net/SyncFsManager.h"

#include "core/DCArray.h"
#include "core/Symbol.h"
#include "core/ThreadPool_Default.h"
#include "engine/GameEngine.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "net/CloudSettings.h"
#include "net/NetConsole.h"
#include "net/SyncFsFileSystem.h"
#include "net/SyncFsNames.h"
#include "net/detail/FileSystemLock.h"
#include "platform/ios/DeviceIdentity.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "script/DeferredLuaCall.h"
#include "script/DeferredLuaCallQueue.h"

#include <sys/stat.h>
#include <unistd.h>

namespace SyncFs {

namespace {

// The folder that holds SyncFs: the user folder on systems above 5.0, else the caches folder.
String BaseFolderPath() {
    if (IsSystemVersionAbove5()) {
        FileSysBase* fileSystem = FileSysBase::Get();
        return fileSystem ? fileSystem->GetLocationPath(FileSysBase::kLocationUser) : String();
    }
    return GetCachesPath();
}

void ReportRefusedName(const char* operation, const String& name) {
    NetReport(0, "%s: cloud file system name refused (one name of 1 to 255 bytes, no separators, not . or ..)",
              operation);
    (void)name;
}

} // namespace

Manager& Manager::Get() {
    static Manager sManager;
    return sManager;
}

Manager::~Manager() {
    // At process exit the pool is gone: a job still in flight was dropped with it.
    if (!ThreadPool_Default::Get())
        mbInFlight = false;
    Shutdown(true);
}

void Manager::Initialize() {
    Shutdown();
    String base = BaseFolderPath();
    if (base.empty())
        return;
    if (base.back() != '/' && base.back() != '\\')
        base += "/";
    const String rootPath = base + "SyncFs/";
    mkdir(rootPath.c_str(), 0700);
    auto* root = new DirectoryiPhone();
    if (!root->Open(rootPath, false, FileSys_Directory::kFlagLocationUser)) {
        delete root;
        NetReport(0, "cloud saves: folder \"%s\" cannot be opened", rootPath.c_str());
        return;
    }
    mpRoot = root;
    if (IsSystemVersionAbove5())
        MarkExcludedFromBackup(rootPath.c_str());
    mpData = mpRoot->AddSubDirectory(String("Data"));
    mpTemp = mpRoot->AddSubDirectory(String("Temp"));
    mpMeta = mpRoot->AddSubDirectory(String("Meta"));
    if (FileSysBase* fileSystem = FileSysBase::Get())
        fileSystem->SetLocationDirectory(FileSysBase::kLocationCloud, mpData);
}

void Manager::LoadOnBoot(const String& projectName) {
    ApplyCloudPreferences();
    DCArray<String> names;
    if (PropertySet* prefs = GameEngine::GetPreferencesSet())
        prefs->GetKeyValue(Symbol(kLoadOnBootKey), names, true);
    for (int32_t i = 0; i < names.GetSize(); ++i) {
        if (names[i].StartsWith(projectName))
            Load(names[i]);
    }
}

void Manager::Load(const String& name) {
    if (!IsValidName(name)) {
        ReportRefusedName("SyncFsLoad", name);
        return;
    }
    FileSystemLock lock;
    FileSystem* fileSystem = GetFileSystem(name);
    if (fileSystem && fileSystem->IsReady() && fileSystem->GetFolder()) {
        if (FileSysBase* files = FileSysBase::Get())
            files->AddDirectory(fileSystem->GetFolder(), true);
        fileSystem->Mount();
    } else {
        NetReport(0, "cloud file system \"%s\": its files do not match its manifest; not loaded", name.c_str());
    }
}

void Manager::QueueRequest(const String& name, bool mount, const String& callback, const String& progress) {
    SetCancelFlag(0);
    if (!IsValidName(name)) {
        ReportRefusedName("SyncFs refresh", name);
        PostCallback(callback, false);
        return;
    }
    MutexLock lock(mMutex);
    mQueue.push_back(Request{name, callback, progress, mount});
}

void Manager::Cancel() { SetCancelFlag(1); }

void Manager::Erase(const String& name) {
    if (!IsValidName(name)) {
        ReportRefusedName("SyncFsErase", name);
        return;
    }
    {
        MutexLock lock(mMutex);
        if (mbInFlight && mJob.mpFileSystem && mJob.mpFileSystem->GetName() == name) {
            SetCancelFlag(1);
            WaitForJob();
            FailJobInFlight();
        }
    }
    FileSystemLock lock;
    auto loaded = mFileSystems.find(name);
    if (loaded == mFileSystems.end()) {
        if (mpData) {
            const String path = mpData->GetPath() + name + "/";
            FileSys_Directory* folder = mpData->FindDirectoryForPath(path);
            if (!folder) {
                // A folder made since the start: the listing is read again.
                mpData->ScanSubDirectories();
                folder = mpData->FindDirectoryForPath(path);
            }
            if (folder)
                folder->DeleteAllFiles();
        }
    } else {
        FileSystem* fileSystem = loaded->second;
        if (FileSysBase* files = FileSysBase::Get())
            files->RemoveDirectory(fileSystem->GetFolder());
        fileSystem->Clear();
        delete fileSystem;
        mFileSystems.erase(loaded);
    }
    if (mpMeta) {
        for (const char* suffix : {FileSystem::kManifestSuffix, FileSystem::kUpdatedSuffix}) {
            // Looked for on the disk too: a file put there behind the folder's index goes as well.
            const String stored = name + suffix;
            if (mpMeta->HasResource(stored) || access((mpMeta->GetPath() + stored).c_str(), F_OK) == 0)
                mpMeta->DeleteFile(stored);
        }
    }
}

void Manager::Update() {
    MutexLock lock(mMutex);
    if (mbInFlight) {
        if (!mJob.mFinished.IsSignalled()) {
            if (!CloudWaitsForJobs())
                return;
            WaitForJob();
        }
        CompleteJob();
        mbInFlight = false;
    }
    while (!mQueue.empty()) {
        const Request request = mQueue.back();
        mQueue.pop_back();
        if (StartJob(request))
            break;
        PostCallback(request.mCallback, false);
    }
}

bool Manager::StartJob(const Request& request) {
    // The header lines read the platform and the preferences: main-thread state, taken here.
    HttpCaptureRequestFacts();
    BuildSyncFsHeaders();
    mJob.mFinished.Reset();
    mJob.mbDone.store(false, std::memory_order_release);
    mJob.mbResult = false;
    mJob.mRequest.Clear();
    mJob.mpChosen = nullptr;
    mJob.mpFileSystem = GetFileSystem(request.mName);
    mJob.mCallback = request.mCallback;
    mJob.mProgress = request.mProgress;
    ThreadPool_Default* pool = ThreadPool_Default::Get();
    if (!mJob.mpFileSystem || !pool || !pool->PostJob(&Manager::RunJob, this)) {
        mJob.mpFileSystem = nullptr;
        return false;
    }
    mJob.mbMount = request.mbMount;
    mbInFlight = true;
    return true;
}

void Manager::RunJob(void* manager) {
    Job& job = static_cast<Manager*>(manager)->mJob;
    const bool result = job.mpFileSystem->Refresh(job.mRequest, job.mpChosen, job.mProgress);
    {
        FileSystemLock lock;
        if (FileSysBase* files = FileSysBase::Get())
            files->SetCurrentDirectoryObject(nullptr);
        job.mbResult = result;
        job.mbDone.store(true, std::memory_order_release);
    }
    // The worker's last touch of the job: once the main thread sees the event, the job is its own.
    job.mFinished.Set();
}

void Manager::WaitForJob() { mJob.mFinished.Wait(); }

void Manager::CompleteJob() {
    FileSystem* fileSystem = mJob.mpFileSystem;
    bool result = mJob.mbResult;
    if (result)
        result = fileSystem->Commit(mJob.mRequest, mJob.mpChosen);
    if (mJob.mbMount && fileSystem->IsReady() && fileSystem->GetFolder()) {
        FileSystemLock lock;
        if (FileSysBase* files = FileSysBase::Get())
            files->AddDirectory(fileSystem->GetFolder(), true);
        fileSystem->Mount();
    }
    const bool outcome = result && fileSystem->IsReady();
    mJob.mpFileSystem = nullptr;
    mJob.mpChosen = nullptr;
    mJob.mRequest.Clear();
    PostCallback(mJob.mCallback, outcome);
    mJob.mCallback.clear();
}

void Manager::FailJobInFlight() {
    if (!mbInFlight)
        return;
    mbInFlight = false;
    mJob.mpFileSystem = nullptr;
    mJob.mpChosen = nullptr;
    mJob.mRequest.Clear();
    PostCallback(mJob.mCallback, false);
    mJob.mCallback.clear();
}

void Manager::PostCallback(const String& function, bool outcome) {
    if (function.empty())
        return;
    auto* call = new DeferredLuaCall(function);
    if (call->AddArgument(outcome))
        DeferredLuaCallQueue::Push(call);
    else
        delete call;
}

bool Manager::IsReady(const String& name, bool checkLocalOnly) {
    if (!IsValidName(name))
        return false;
    if (checkLocalOnly)
        return FileSystem::CheckLocal(name, *this);
    FileSystem* fileSystem = GetFileSystem(name);
    return fileSystem && fileSystem->IsReady();
}

bool Manager::AreLoadedReady(bool checkLocalOnly) {
    const String running = GetJobName();
    std::vector<String> names;
    for (const auto& [name, fileSystem] : mFileSystems) {
        if (fileSystem->IsReady() && !name.EqualsIgnoreCase(running))
            names.push_back(name);
    }
    for (const String& name : names) {
        if (!IsReady(name, checkLocalOnly))
            return false;
    }
    return true;
}

void Manager::Shutdown(bool abortTransfers) {
    SetCancelFlag(1);
    if (abortTransfers)
        HttpClient::AbortAll();
    {
        MutexLock lock(mMutex);
        if (mbInFlight) {
            WaitForJob();
            mbInFlight = false;
            mJob.mpFileSystem = nullptr;
            mJob.mpChosen = nullptr;
            mJob.mRequest.Clear();
            mJob.mCallback.clear();
        }
        mQueue.clear();
    }
    mETags.clear();
    mSyncFsHeaders.clear();
    for (auto& entry : mFileSystems)
        delete entry.second;
    mFileSystems.clear();
    ReleaseFolders();
}

void Manager::ReleaseFolders() {
    if (!mpRoot)
        return;
    if (FileSysBase* files = FileSysBase::Get()) {
        FileSystemLock lock;
        if (files->GetLocationDirectory(FileSysBase::kLocationCloud) == mpData)
            files->SetLocationDirectory(FileSysBase::kLocationCloud, nullptr);
        for (FileSys_Directory* folder : {mpData, mpMeta, mpTemp})
            files->RemoveDirectory(folder);
    }
    delete mpRoot;
    mpRoot = mpData = mpMeta = mpTemp = nullptr;
}

FileSystem* Manager::GetFileSystem(const String& name) {
    if (!IsValidName(name))
        return nullptr;
    auto it = mFileSystems.find(name);
    if (it != mFileSystems.end())
        return it->second;
    auto* fileSystem = new FileSystem(name, this);
    mFileSystems[name] = fileSystem;
    return fileSystem;
}

FileSystem* Manager::FindFileSystem(const String& name) const {
    auto it = mFileSystems.find(name);
    return it == mFileSystems.end() ? nullptr : it->second;
}

String Manager::GetManifestUrl(const String& name) const {
    const String base = GetCloudServiceBaseUrl();
    if (base.empty() || !IsValidName(name))
        return String();
    return base + PercentEncode(name) + ".json";
}

String Manager::GetETag(const String& name) const {
    auto it = mETags.find(name);
    return it == mETags.end() ? String() : it->second;
}

void Manager::SetETag(const String& name, const String& tag) { mETags[name] = tag; }

const HttpHeaderList& Manager::BuildSyncFsHeaders() {
    if (mSyncFsHeaders.empty())
        mSyncFsHeaders = BuildSyncFsHeaderLines();
    return mSyncFsHeaders;
}

int32_t Manager::GetQueuedCount() {
    MutexLock lock(mMutex);
    return int32_t(mQueue.size());
}

bool Manager::IsJobInFlight() {
    MutexLock lock(mMutex);
    return mbInFlight;
}

bool Manager::IsJobFinished() {
    MutexLock lock(mMutex);
    return mbInFlight && mJob.mFinished.IsSignalled();
}

String Manager::GetJobName() {
    MutexLock lock(mMutex);
    return mbInFlight && mJob.mpFileSystem ? mJob.mpFileSystem->GetName() : String();
}

} // namespace SyncFs

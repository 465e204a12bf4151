/*
 * Runs cloud refreshes one at a time. The main thread queues requests, Update posts one to a pool
 * worker, and a later Update commits the worker's result on the main thread and posts the outcome
 * to a Lua function. The manager's mutex guards the queue and the in-flight flag, the job's own
 * mutex and condition hand the job back from the worker, and FileSystemLock covers changes to the
 * shared directories. Initialize has to open the folders before file systems are used; Shutdown
 * waits for the job before it frees what the job points to.
 */
#include "net/SyncFsManager.h"

#include "core/Assert.h"
#include "core/Thread.h"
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
#include "net/detail/SyncFsDisk.h"
#include "platform/ios/DeviceIdentity.h"
#include "meta/resource/DirectoryiPhone.h"
#include "meta/resource/FileSysBase.h"
#include "script/DeferredLuaCall.h"
#include "script/DeferredLuaCallQueue.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace SyncFs {

namespace {

// The folder that holds SyncFs: the user folder on systems above 5.0, else the caches folder.
String BaseFolderPath() {
    // An empty result, when there is no file system object yet, makes Initialize stop before it
    // touches the disk.
    if (IsSystemVersionAbove5()) {
        FileSysBase* fileSystem = FileSysBase::Get();
        return fileSystem ? fileSystem->GetLocationPath(FileSysBase::kLocationUser) : String();
    }
    return GetCachesPath();
}

// Prints the rule and not the name, since a refused name may hold control bytes or be overlong.
void ReportRefusedName(const char* operation, const String& name) {
    NetReport(0,
              "%s: cloud file system name refused (one name of 1 to 255 bytes, no separators or control "
              "bytes, not . or ..)",
              operation);
    (void)name;
}

// Set by the constructor and cleared by the destructor; the constructor asserts that no other
// manager is running.
Manager* sRunning = nullptr;

// The folder name of a sub-folder path ("a/b/name/" -> "name").
String LastFolderName(String path) {
    // Backslashes are turned first so that one search serves both forms. A path without a slash
    // comes back whole, and one of slashes alone gives an empty name.
    path.BackslashesToSlashes();
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == String::npos ? path : path.substr(slash + 1);
}

} // namespace

// The one job slot. The worker owns the job from the post until it signals the end; the main thread
// reads its result only after that.
struct Manager::Job {
    String mCallback;
    String mProgress;
    String mManifestUrl;
    bool mbMount = false;
    // Not owned: it points to an object held in mFileSystems, so that entry must not be erased
    // while the worker runs.
    FileSystem* mpFileSystem = nullptr;
    // Points to the manager's cached header list, which therefore has to outlive the job.
    const HttpHeaderList* mpHeaders = nullptr;
    Manifest mRequest;
    // Filled in by Refresh. Commit compares it by address with mRequest and applies nothing unless
    // they are the same object, so mRequest must stay in place until then.
    Manifest* mpChosen = nullptr;
    bool mbResult = false;
    // Virtual time: how long the frame step may still wait for the job.
    std::chrono::steady_clock::time_point mWaitDeadline;

    std::mutex mDoneMutex;
    std::condition_variable mDoneCondition;
    // Stays true after a job ends until the next Reset, so waiting for a job that has already
    // finished returns at once.
    bool mbDone = false;

    void Reset() {
        std::lock_guard<std::mutex> lock(mDoneMutex);
        mbDone = false;
    }
    // The notify is made with the mutex held: a waiter cannot return, and so cannot go on to
    // destroy the job, before the notify is over.
    void SetDone() {
        std::lock_guard<std::mutex> lock(mDoneMutex);
        mbDone = true;
        mDoneCondition.notify_all();
    }
    bool IsDone() {
        std::lock_guard<std::mutex> lock(mDoneMutex);
        return mbDone;
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mDoneMutex);
        mDoneCondition.wait(lock, [this] { return mbDone; });
    }
    // Returns whether the job is done, not whether time ran out. A deadline already past gives the
    // present state without sleeping.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mDoneMutex);
        return mDoneCondition.wait_until(lock, deadline, [this] { return mbDone; });
    }
};

Manager* Manager::Find() { return sRunning; }

Manager& Manager::Get() {
    QV_ASSERT(sRunning != nullptr);
    return *sRunning;
}

Manager::Manager() {
    // The job is built in a raw buffer inside the manager, so a field added to Job may require a
    // larger kJobRoom.
    static_assert(sizeof(Job) <= kJobRoom && alignof(Job) <= alignof(std::max_align_t), "room for the job");
    ::new (static_cast<void*>(mJobRoom)) Job();
    QV_ASSERT(IsMainThread());
    QV_ASSERT(sRunning == nullptr);
    sRunning = this;
}

Manager::~Manager() {
    // The engine's shutdown has ended every transfer already; a manager of a test or tool waits for
    // its job without ending other clients' transfers.
    Shutdown();
    if (sRunning == this)
        sRunning = nullptr;
    // Built with placement new, the job needs this explicit call. It comes after Shutdown, when no
    // worker can still be using the job.
    GetJob().~Job();
}

Manager::Job& Manager::GetJob() { return *std::launder(reinterpret_cast<Job*>(mJobRoom)); }

// May be called again: the old state is torn down first. An early return leaves the folder
// pointers null, which later methods test for.
void Manager::Initialize() {
    QV_ASSERT(IsMainThread());
    Shutdown();
    String base = BaseFolderPath();
    if (base.empty())
        return;
    if (base.back() != '/' && base.back() != '\\')
        base += "/";
    const String rootPath = base + "SyncFs/";
    // The result is not looked at, because the call also fails when the folder already exists;
    // Open below decides whether the folder can be used.
    mkdir(rootPath.c_str(), 0700);
    auto root = std::make_unique<DirectoryiPhone>();
    if (!root->Open(rootPath, false, FileSys_Directory::kFlagLocationUser)) {
        NetReport(0, "cloud saves: folder \"%s\" cannot be opened", rootPath.c_str());
        return;
    }
    mpRoot = std::move(root);
    if (IsSystemVersionAbove5())
        MarkExcludedFromBackup(rootPath.c_str());
    mFolders.mpData = mpRoot->AddSubDirectory(String("Data"));
    mFolders.mpTemp = mpRoot->AddSubDirectory(String("Temp"));
    mFolders.mpMeta = mpRoot->AddSubDirectory(String("Meta"));
    mFolders.mpStage = mpRoot->AddSubDirectory(String("Stage"));
    // Makes the cloud location resolve to Data; ReleaseFolders takes this back.
    if (FileSysBase* fileSystem = FileSysBase::Get())
        fileSystem->SetLocationDirectory(FileSysBase::kLocationCloud, mFolders.mpData);
}

// Loads the names listed in the preferences that begin with the project name: for "abc",
// "abc_saves" is loaded and "saves" is not. Without a preferences set the list stays empty.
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
    QV_ASSERT(IsMainThread());
    if (!IsValidName(name)) {
        ReportRefusedName("SyncFsLoad", name);
        return;
    }
    // The set in force is mounted; one being refreshed stays usable until its commit replaces it.
    MutexLock jobLock(mMutex);
    const Job& job = GetJob();
    // Only picks the message for a set that is not ready; a ready one is mounted even while its
    // refresh runs.
    const bool refreshing = mbInFlight && job.mpFileSystem && job.mpFileSystem->GetName() == name;
    // Taken after mMutex, the same order as Update followed by CompleteJob. Taking the two in
    // opposite orders could deadlock.
    FileSystemLock lock;
    FileSystem* fileSystem = GetFileSystem(name);
    if (fileSystem && fileSystem->IsReady() && fileSystem->GetFolder()) {
        if (FileSysBase* files = FileSysBase::Get())
            files->AddDirectory(fileSystem->GetFolder(), true);
        fileSystem->Mount();
    } else if (refreshing) {
        NetReport(0, "cloud file system \"%s\": not ready while its refresh runs; not loaded", name.c_str());
    } else {
        NetReport(0, "cloud file system \"%s\": its files do not match its manifest; not loaded", name.c_str());
    }
}

void Manager::QueueRequest(const String& name, bool mount, const String& callback, const String& progress) {
    QV_ASSERT(IsMainThread());
    // Cancel, Erase and Shutdown set the flag and leave it set; it goes back to 0 here.
    SetCancelFlag(0);
    if (!IsValidName(name)) {
        ReportRefusedName("SyncFs refresh", name);
        // A refused request is still answered, so a script waiting for its callback hears of the
        // failure.
        PostCallback(callback, false);
        return;
    }
    MutexLock lock(mMutex);
    mQueue.push_back(Request{name, callback, progress, mount});
}

// Only raises the flag: it neither waits nor empties the queue. A running job is still completed
// by Update, which posts its callback.
void Manager::Cancel() { SetCancelFlag(1); }

void Manager::Erase(const String& name) {
    QV_ASSERT(IsMainThread());
    if (!IsValidName(name)) {
        ReportRefusedName("SyncFsErase", name);
        return;
    }
    {
        MutexLock lock(mMutex);
        Job& job = GetJob();
        if (mbInFlight && job.mpFileSystem && job.mpFileSystem->GetName() == name) {
            // The worker uses the file system through the job, so it must end before the object is
            // destroyed. FileSystemLock must not be held during this wait, because RunJob takes it
            // before it signals the end.
            SetCancelFlag(1);
            job.Wait();
            FailJobInFlight();
        }
    }
    FileSystemLock lock;
    auto loaded = mFileSystems.find(name);
    FileSys_Directory* data = mFolders.mpData;
    // A system not loaded in this run has no object to clear, so its files are deleted through the
    // Data folder instead.
    if (loaded == mFileSystems.end()) {
        if (data) {
            const String path = data->GetPath() + name + "/";
            FileSys_Directory* folder = data->FindDirectoryForPath(path);
            if (!folder) {
                // A folder made since the start: the listing is read again.
                data->ScanSubDirectories();
                folder = data->FindDirectoryForPath(path);
            }
            if (folder)
                folder->DeleteAllFiles();
        }
    } else {
        FileSystem* fileSystem = loaded->second.get();
        // The folder leaves the resource search before its files are cleared and the object that
        // holds it is destroyed.
        if (FileSysBase* files = FileSysBase::Get())
            files->RemoveDirectory(fileSystem->GetFolder());
        fileSystem->Clear();
        mFileSystems.erase(loaded);
    }
    if (mFolders.mpStage) {
        const String stage = PosixFolderPath(mFolders.mpStage) + name;
        if (PathExists(stage))
            RemovePath(stage);
    }
    if (FileSys_Directory* meta = mFolders.mpMeta) {
        for (const char* suffix : {FileSystem::kManifestSuffix, FileSystem::kUpdatedSuffix}) {
            // Looked for on the disk too: a file put there behind the folder's index goes as well.
            const String stored = name + suffix;
            if (meta->HasResource(stored) || access((meta->GetPath() + stored).c_str(), F_OK) == 0)
                meta->DeleteFile(stored);
        }
    }
}

void Manager::Update() {
    QV_ASSERT(IsMainThread());
    MutexLock lock(mMutex);
    if (mbInFlight) {
        Job& job = GetJob();
        // Without waiting enabled, an unfinished job is left for a later frame. With it, the frame
        // blocks until the deadline fixed at the job's start; after that, each call only looks at
        // the state.
        if (!job.IsDone() && (!CloudWaitsForJobs() || !job.WaitUntil(job.mWaitDeadline)))
            return;
        CompleteJob();
        mbInFlight = false;
    }
    while (!mQueue.empty()) {
        // The newest request goes first: a, b, c queued in one frame start as c, b, a. It is
        // copied because pop_back destroys the element.
        const Request request = mQueue.back();
        mQueue.pop_back();
        // Requests come seldom: an emptied queue gives its block back instead of keeping it all run.
        if (mQueue.empty())
            std::vector<Request>().swap(mQueue);
        // One that cannot start is answered with false and the next is tried; the loop ends at the
        // first that starts, since there is one job slot.
        if (StartJob(request))
            break;
        PostCallback(request.mCallback, false);
    }
}

// Everything RunJob reads is written before PostJob, as the worker may begin at once. On failure
// mbInFlight stays false and the caller posts the callback.
bool Manager::StartJob(const Request& request) {
    QV_ASSERT(IsMainThread());
    // The header lines read the platform and the preferences: main-thread state, taken here.
    HttpCaptureRequestFacts();
    Job& job = GetJob();
    job.Reset();
    job.mbResult = false;
    job.mRequest.Clear();
    job.mpChosen = nullptr;
    job.mpFileSystem = GetFileSystem(request.mName);
    job.mpHeaders = &BuildSyncFsHeaders();
    job.mManifestUrl = GetManifestUrl(request.mName);
    job.mCallback = request.mCallback;
    job.mProgress = request.mProgress;
    job.mWaitDeadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(GetCloudJobWaitLimitSeconds()));
    ThreadPool_Default* pool = ThreadPool_Default::Get();
    if (!job.mpFileSystem || !pool || !pool->PostJob(&Manager::RunJob, &job)) {
        job.mpFileSystem = nullptr;
        return false;
    }
    // May follow the post because RunJob does not read it; CompleteJob does, on the main thread.
    job.mbMount = request.mbMount;
    mbInFlight = true;
    return true;
}

// Runs on a pool thread and changes no set in force by itself: it keeps the result of Refresh for
// CompleteJob to commit.
void Manager::RunJob(void* data) {
    Job& job = *static_cast<Job*>(data);
    const bool result =
        job.mpFileSystem->Refresh(job.mRequest, job.mpChosen, job.mManifestUrl, *job.mpHeaders, job.mProgress);
    {
        FileSystemLock lock;
        if (FileSysBase* files = FileSysBase::Get())
            files->SetCurrentDirectoryObject(nullptr);
        job.mbResult = result;
    }
    // The worker's last touch of the job: once the main thread sees it done, the job is its own.
    job.SetDone();
}

// Called by Update with mMutex held, once the job is done.
void Manager::CompleteJob() {
    Job& job = GetJob();
    FileSystem* fileSystem = job.mpFileSystem;
    bool result = job.mbResult;
    if (result) {
        bool adopted = false;
        result = fileSystem->Commit(job.mRequest, job.mpChosen, adopted);
        // The tag follows the manifest in force, not the outcome: an apply that committed but
        // could not place every file is adopted, so its tag is kept although Commit returns false.
        if (adopted)
            SetETag(fileSystem->GetName(), job.mRequest.mETag);
    }
    // Does not depend on the result: after a failed refresh, the older set is mounted if it is
    // still ready.
    if (job.mbMount && fileSystem->IsReady() && fileSystem->GetFolder()) {
        FileSystemLock lock;
        if (FileSysBase* files = FileSysBase::Get())
            files->AddDirectory(fileSystem->GetFolder(), true);
        fileSystem->Mount();
    }
    const bool outcome = result && fileSystem->IsReady();
    job.mpFileSystem = nullptr;
    job.mpChosen = nullptr;
    job.mRequest.Clear();
    PostCallback(job.mCallback, outcome);
    job.mCallback.clear();
}

// Drops the result without a commit and answers the callback with false. The caller must hold
// mMutex and have waited for the worker, which could otherwise still be writing the request
// cleared here.
void Manager::FailJobInFlight() {
    if (!mbInFlight)
        return;
    mbInFlight = false;
    Job& job = GetJob();
    job.mpFileSystem = nullptr;
    job.mpChosen = nullptr;
    job.mRequest.Clear();
    PostCallback(job.mCallback, false);
    job.mCallback.clear();
}

// The Lua function is queued, not run here, so it cannot re-enter the manager in the middle of an
// update. An empty name means no callback is wanted; a call that is not pushed is deleted here.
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
    // The local check works from the name and the folders and adds no entry to mFileSystems,
    // whereas the path below makes a FileSystem when none exists.
    if (checkLocalOnly)
        return FileSystem::CheckLocal(name, mFolders);
    FileSystem* fileSystem = GetFileSystem(name);
    return fileSystem && fileSystem->IsReady();
}

// Systems that are not ready, and the one being refreshed, are left out instead of counting as
// failures. With nothing left to check the result is true.
bool Manager::AreLoadedReady(bool checkLocalOnly) {
    QV_ASSERT(IsMainThread());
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

// True only for a direct child of Data that fails the local check, including one whose folder name
// the name rule refuses. The path must match the child's path exactly; any other path gives false.
bool Manager::IsInvalidFileSystemFolder(const String& path) {
    QV_ASSERT(IsMainThread());
    if (!mFolders.mpData)
        return false;
    for (const Ptr<FileSys_Directory>& child : mFolders.mpData->GetChildren()) {
        if (child->GetPath() == path)
            return !IsReady(LastFolderName(child->GetPath()), true);
    }
    return false;
}

// The cancel flag and the abort come first to shorten the wait for the worker. Callbacks of the
// running job and of queued requests are dropped, not answered. Headers and file systems are freed
// only after the wait, since the job points into both, and the folders go last.
void Manager::Shutdown(bool abortTransfers) {
    QV_ASSERT(IsMainThread());
    SetCancelFlag(1);
    if (abortTransfers)
        HttpClient::AbortAll();
    {
        MutexLock lock(mMutex);
        if (mbInFlight) {
            Job& job = GetJob();
            job.Wait();
            mbInFlight = false;
            job.mpFileSystem = nullptr;
            job.mpChosen = nullptr;
            job.mRequest.Clear();
            job.mCallback.clear();
        }
        mQueue.clear();
    }
    mETags.clear();
    mSyncFsHeaders.clear();
    mFileSystems.clear();
    ReleaseFolders();
}

void Manager::ReleaseFolders() {
    if (!mpRoot)
        return;
    if (FileSysBase* files = FileSysBase::Get()) {
        FileSystemLock lock;
        // Cleared only while it is still this manager's Data folder; a directory set by someone
        // else since then is kept.
        if (files->GetLocationDirectory(FileSysBase::kLocationCloud) == mFolders.mpData)
            files->SetLocationDirectory(FileSysBase::kLocationCloud, nullptr);
        for (FileSys_Directory* folder : {mFolders.mpData, mFolders.mpMeta, mFolders.mpTemp, mFolders.mpStage})
            files->RemoveDirectory(folder);
    }
    // The folder references are dropped before the root they were made from.
    mFolders = Folders();
    mpRoot.reset();
}

// Finds or makes the object; null means a refused name. The map holds it by unique_ptr, so the
// returned pointer stays good when other entries are added, until its own entry is erased.
FileSystem* Manager::GetFileSystem(const String& name) {
    QV_ASSERT(IsMainThread());
    if (!IsValidName(name))
        return nullptr;
    auto it = mFileSystems.find(name);
    if (it != mFileSystems.end())
        return it->second.get();
    auto made = std::make_unique<FileSystem>(name, mFolders, GetETag(name));
    FileSystem* fileSystem = made.get();
    mFileSystems[name] = std::move(made);
    return fileSystem;
}

// Unlike GetFileSystem, makes nothing: an unknown name gives null.
FileSystem* Manager::FindFileSystem(const String& name) const {
    auto it = mFileSystems.find(name);
    return it == mFileSystems.end() ? nullptr : it->second.get();
}

String Manager::GetETag(const String& name) const {
    auto it = mETags.find(name);
    return it == mETags.end() ? String() : it->second;
}

void Manager::SetETag(const String& name, const String& tag) { mETags[name] = tag; }

const HttpHeaderList& Manager::BuildSyncFsHeaders() {
    // Built once and reused until Shutdown clears the list, so a running job's pointer to it stays
    // good.
    if (mSyncFsHeaders.empty())
        mSyncFsHeaders = BuildSyncFsHeaderLines();
    return mSyncFsHeaders;
}

// Counts waiting requests only, not the job in flight.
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
    // True between the worker's end and the Update that completes the job. The flag is tested as
    // well, because mbDone keeps the last job's value until the next start.
    return mbInFlight && GetJob().IsDone();
}

String Manager::GetJobName() {
    MutexLock lock(mMutex);
    const Job& job = GetJob();
    return mbInFlight && job.mpFileSystem ? job.mpFileSystem->GetName() : String();
}

} // namespace SyncFs

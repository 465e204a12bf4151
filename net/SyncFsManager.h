#pragma once
// The owner of the cloud file systems: makes the SyncFs folders (Data, Meta, Temp and Stage under
// <base>/SyncFs, the base being the user folder), loads the file systems the preferences name at
// start-up, queues the scripts' refresh requests, runs one at a time on the default thread pool and
// completes it on the main thread in the frame step, reporting to a script function by the
// deferred-call queue.
//
// Life: one manager runs from the engine start to the engine shutdown (the networking folder's
// wiring makes and drops it); Find answers it, or null outside that span.
//
// Requests: queued, then in flight (RunJob refreshing on the worker), then done (the worker's flag),
// then completed in the next Update (commit, mount, callback); the next request starts in the same
// Update, the newest queued first. Lock order: the manager's mutex, then the file system's.
//
// Threads: every operation is the main thread's (asserted where the main thread's state is
// changed); the worker runs only RunJob, which touches the job and its file system's Refresh.
//
// Safety: names from scripts follow the name rule (SyncFsNames.h): a refused name gets a console line
// and its callback false. Shutdown and Erase of the file system in flight cancel its transfer and
// wait for the worker to let go of it first.
#include "core/Mutex.h"
#include "core/StdUniquePtr.h"
#include "core/String.h"
#include "net/HttpClient.h"
#include "net/SyncFsFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class FileSys_Directory;

namespace SyncFs {

class Manager {
public:
    static constexpr const char* kLoadOnBootKey = "SynchFs Manager - Load on Boot";

    // The running manager; null before the engine start and after its shutdown.
    static Manager* Find();
    // The running manager, which must exist.
    static Manager& Get();

    // Becomes the running manager (one at a time). Main thread.
    Manager();
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Shutdown, then the folders; Data becomes the file system's location 3. Main thread.
    void Initialize();
    // Loads every name of the preference "SynchFs Manager - Load on Boot" that begins with the project
    // name (an empty project name matches all), in order; reads the cloud settings first.
    void LoadOnBoot(const String& projectName);
    // Finds or makes the file system; a ready one goes to the front of the search list and is mounted.
    void Load(const String& name);
    // Clears the cancel flag and queues a refresh (mount: put it in the search list when ready).
    void QueueRequest(const String& name, bool mount, const String& callback, const String& progress);
    // The transfer in progress aborts at its next progress report; queued requests stay.
    void Cancel();
    // Deletes the file system's files, its stage and its two stored manifests (Temp and the tag
    // record stay).
    void Erase(const String& name);
    // The frame step: completes a finished job, then starts the newest queued request. While the
    // settings ask for it (virtual time), it first waits for the job in flight, up to the settings'
    // limit counted from the job's start; past it the job completes in a later frame.
    void Update();
    bool IsReady(const String& name, bool checkLocalOnly);
    bool AreLoadedReady(bool checkLocalOnly);
    // Whether `path` is the folder of a cloud file system (Data/<name>/) whose files do not match its
    // stored manifest.
    bool IsInvalidFileSystemFolder(const String& path);
    // Cancels, waits for the job in flight, forgets tags, folders and file systems. With abort, every
    // transfer (scripts' too) ends at once: the engine shuts down.
    void Shutdown(bool abortTransfers = false);

    FileSystem* GetFileSystem(const String& name);
    FileSystem* FindFileSystem(const String& name) const;
    String GetETag(const String& name) const;
    void SetETag(const String& name, const String& tag);
    // The cloud service's header lines, built on first use (on the main thread: StartJob builds them).
    const HttpHeaderList& BuildSyncFsHeaders();

    const Folders& GetFolders() const { return mFolders; }

    int32_t GetQueuedCount();
    bool IsJobInFlight();
    // The job in flight has finished on the worker and waits for the next Update.
    bool IsJobFinished();
    // The file system the job in flight refreshes; "" when none.
    String GetJobName();

    // Posts the outcome of a request to the script function named (nothing for an empty name).
    static void PostCallback(const String& function, bool outcome);

private:
    struct Request {
        String mName;
        String mCallback;
        String mProgress;
        bool mbMount = false;
    };
    struct Job;
    // The job slot sits inside the manager (its type stays in the source file, which checks that it
    // fits), so the running manager takes no heap block for it. 344 bytes with libstdc++; the rest
    // leaves room for standard libraries with larger mutexes.
    static constexpr size_t kJobRoom = 512;

    Job& GetJob();
    bool StartJob(const Request& request);
    static void RunJob(void* job);
    void CompleteJob();
    // Completes the job in flight as failed (its file system goes away).
    void FailJobInFlight();
    void ReleaseFolders();

    std::unique_ptr<FileSys_Directory> mpRoot; // SyncFs, the parent of the folders below
    Folders mFolders;                          // children of the root
    std::map<String, String> mETags;
    std::map<String, std::unique_ptr<FileSystem>> mFileSystems;
    HttpHeaderList mSyncFsHeaders;
    bool mbInFlight = false;
    std::vector<Request> mQueue;
    Mutex mMutex;
    alignas(std::max_align_t) unsigned char mJobRoom[kJobRoom];
};

} // namespace SyncFs

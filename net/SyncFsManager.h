#pragma once
// The owner of the cloud file systems: makes the SyncFs folders (Data, Meta, Temp under <base>/SyncFs,
// the base being the user folder), loads the file systems the preferences name at start-up, queues
// the scripts' refresh requests, runs one at a time on the default thread pool and completes it on
// the main thread in the frame step, reporting to a script function by the deferred-call queue.
//
// Requests: queued, then in flight (RunJob refreshing on the worker), then done (the worker's flag),
// then completed in the next Update (commit, mount, callback); the next request starts in the same
// Update, the newest queued first. Lock order: the manager's mutex, then the file system's.
//
// Safety: names from scripts follow the name rule (SyncFsNames.h): a refused name gets a console line
// and its callback false. Shutdown and Erase of the file system in flight cancel its transfer and
// wait for the worker to let go of it first.
#include "core/Event.h"
#include "core/Mutex.h"
#include "core/String.h"
#include "net/HttpClient.h"
#include "net/SyncFsManifest.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class FileSys_Directory;

namespace SyncFs {

class FileSystem;

class Manager {
public:
    static constexpr const char* kLoadOnBootKey = "SynchFs Manager - Load on Boot";

    // The manager, made on first call and destroyed at process exit.
    static Manager& Get();

    Manager() = default;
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
    // Deletes the file system's files and its two stored manifests (Temp and the tag record stay).
    void Erase(const String& name);
    // The frame step: completes a finished job, then starts the newest queued request.
    void Update();
    bool IsReady(const String& name, bool checkLocalOnly);
    bool AreLoadedReady(bool checkLocalOnly);
    // Cancels, waits for the job in flight, forgets tags, folders and file systems. With abort, every
    // transfer (scripts' too) ends at once: the engine shuts down.
    void Shutdown(bool abortTransfers = false);

    FileSystem* GetFileSystem(const String& name);
    FileSystem* FindFileSystem(const String& name) const;
    // The service's base URL + the percent-encoded name + ".json"; "" without a service.
    String GetManifestUrl(const String& name) const;
    String GetETag(const String& name) const;
    void SetETag(const String& name, const String& tag);
    // The cloud service's header lines, built on first use (on the main thread: StartJob builds them).
    const HttpHeaderList& BuildSyncFsHeaders();

    FileSys_Directory* GetDataFolder() const { return mpData; }
    FileSys_Directory* GetMetaFolder() const { return mpMeta; }
    FileSys_Directory* GetTempFolder() const { return mpTemp; }
    FileSys_Directory* GetRootFolder() const { return mpRoot; }

    int32_t GetQueuedCount();
    bool IsJobInFlight();
    // The job in flight has finished on the worker and waits for the next Update.
    bool IsJobFinished();
    // The file system the job in flight refreshes; "" when none.
    String GetJobName();

private:
    struct Request {
        String mName;
        String mCallback;
        String mProgress;
        bool mbMount = false;
    };
    struct Job {
        String mCallback;
        String mProgress;
        bool mbMount = false;
        FileSystem* mpFileSystem = nullptr;
        Manifest mRequest;
        Manifest* mpChosen = nullptr;
        std::atomic<bool> mbDone{false};
        bool mbResult = false;
        Event mFinished;
    };

    bool StartJob(const Request& request);
    static void RunJob(void* manager);
    void CompleteJob();
    // Waits for the worker to set the job's done flag.
    void WaitForJob();
    // Completes the job in flight as failed (its file system goes away).
    void FailJobInFlight();
    static void PostCallback(const String& function, bool outcome);
    void ReleaseFolders();

    FileSys_Directory* mpRoot = nullptr; // owned: SyncFs, the parent of the three below
    FileSys_Directory* mpData = nullptr;
    FileSys_Directory* mpMeta = nullptr;
    FileSys_Directory* mpTemp = nullptr;
    std::map<String, String> mETags;
    std::map<String, FileSystem*> mFileSystems;
    HttpHeaderList mSyncFsHeaders;
    bool mbInFlight = false;
    std::vector<Request> mQueue;
    Mutex mMutex;
    Job mJob;
};

} // namespace SyncFs

#pragma once
// One cloud file system: a named set of files kept in step with the cloud file service. Its folder
// Data/<name> must match its manifest by name and content; Meta/<name>.json is the manifest last
// applied, Meta/<name>.updated.json one fetched and not yet applied; Temp holds downloaded contents
// named by their MD5 (shared by all file systems). A refresh fetches the manifest and the missing
// contents on the worker (Refresh, DownloadMissing), then the main thread rebuilds the folder from
// Temp (Commit, Apply).
//
// Invariants: a Temp file named by a digest holds exactly that content (a download that does not
// match is deleted); every path touched is Data/<name>/<entry>, Meta/<name>.* or Temp/<md5> with
// names that passed the name rule, so nothing is written outside the SyncFs root; a failed refresh
// applies nothing and leaves Data and Meta as they were.
#include "core/Ptr.h"
#include "core/String.h"
#include "net/SyncFsManifest.h"

#include <atomic>
#include <cstdint>
#include <map>

class FileSys_Directory;
class HttpClient;

namespace SyncFs {

class Manager;

class FileSystem {
public:
    static constexpr int32_t kStateNew = 0;
    static constexpr int32_t kStateReady = 1;
    static constexpr int32_t kStateNotReady = 2;
    static constexpr const char* kManifestSuffix = ".json";
    static constexpr const char* kUpdatedSuffix = ".updated.json";

    // Makes Data/<name>, records its files' digests, reads Meta/<name>.json (deleted when damaged) and
    // validates the folder against it. Main thread.
    FileSystem(const String& name, Manager* manager);
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    bool IsReady() const { return GetState() == kStateReady; }
    int32_t GetState() const { return mState.load(std::memory_order_acquire); }
    // 1 or 2; a change to 2 takes the folder out of every search (recursively).
    void SetState(bool ready);
    // Matches the folder with the manifest (files renamed on the service move through Temp); ready
    // when every entry is present.
    bool Validate();

    // Worker thread. Fetches the manifest (with the tag of the one in force while ready) into
    // Meta/<name>.updated.json, chooses it when it differs from the one in force or the file system is
    // not ready, and downloads what the chosen one lacks. True when a new or first manifest was
    // fetched and everything it needs is in Temp; `chosen` then points at the manifest to commit.
    bool Refresh(Manifest& request, Manifest*& chosen, const String& progressFunction);
    bool DownloadMissing(HttpClient& client, const Manifest& manifest, const String& progressFunction);
    // Main thread: applies the chosen manifest and adopts the fetched file when it was the request.
    bool Commit(Manifest& request, Manifest* chosen);
    bool Apply(const Manifest& manifest);
    // Deletes every local file and marks the file system not ready.
    void Clear();
    // Enables the folder, mounts its archives, drops cached objects of its files.
    void Mount();
    // Whether Data/<name> matches Meta/<name>.json by sizes, without loading the file system.
    static bool CheckLocal(const String& name, Manager& manager);

    const String& GetName() const { return mName; }
    FileSys_Directory* GetFolder() const { return mpFolder.Get(); }
    const Manifest& GetManifest() const { return mManifest; }
    const std::map<String, String>& GetLocalFiles() const { return mLocalFiles; }

private:
    // Leaves Meta as it was before the fetch.
    void DeleteUpdatedManifest();
    void UnloadCachedObjects();

    std::atomic<int32_t> mState{kStateNew};
    String mName;
    Manager* mpManager;
    Manifest mManifest;
    Ptr<FileSys_Directory> mpFolder;
    std::map<String, String> mLocalFiles; // file name -> MD5 text of its content
};

// The MD5 text of a file of a directory (read until a read gives nothing); "" when it cannot be read.
String Md5OfFile(FileSys_Directory* directory, const String& name);
// Deletes the file when the directory has it, then drops its cached object.
void DeleteAndUnload(FileSys_Directory* directory, const String& name);
// Unloads the cached object of that name when nothing holds it and it was not used this frame.
void UnloadCachedObject(const String& name);

// The process-wide cancel flag of the download series in progress: a progress report answers it, so a
// set flag aborts the transfer.
void SetCancelFlag(int32_t value);
int32_t GetCancelFlag();
// The progress function of DownloadMissing: posts the fraction done ("%f") to the script function
// named by the series, when one is named, and answers the cancel flag.
int32_t OnDownloadProgress(int64_t fileBytes);

} // namespace SyncFs

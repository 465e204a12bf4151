#pragma once
// One cloud file system: a named set of files kept in step with the cloud file service. Its folder
// Data/<name> must match its manifest by name and content; Meta/<name>.json is the manifest in force,
// Meta/<name>.updated.json one fetched and not yet applied; Temp holds downloaded contents named by
// their MD5 (shared by all file systems); Stage/<name> holds the next set while it is put together.
// A refresh fetches the manifest and the missing contents on the worker (Refresh, DownloadMissing),
// then the main thread replaces the set (Commit, Apply).
//
// Replacing a set (Apply), so that a kill or a power loss at any moment, or a step that fails while
// the process goes on, leaves the old set or the new one:
//   1. stage: every file of the new set that the folder does not already hold under its name is
//      linked (or copied) into Stage/<name> from Temp or from the old set, its data flushed to the
//      disk; last, the stage's marker records the digest of the pending manifest file, and the stage's
//      folders are flushed; nothing else changes;
//   2. commit: once the pending manifest's data is flushed too, one rename puts it at Meta/<name>.json;
//   3. roll forward: the staged files are renamed into the folder, the files the new set does not
//      name are deleted, its contents leave Temp, and Stage/<name> goes.
// A start, and the next apply of the same run before it stages anything, find an unfinished apply by
// its Stage/<name>: a stage whose marker is the digest of Meta/<name>.json is that manifest's whole set
// (the only local copy of a content once the roll forward emptied Temp), and its roll forward is
// repeated; any other stage never committed (or was left by a failure) and is dropped, the old set
// being whole. A stage is dropped marker first, so one removed in part is never taken for a whole one.
// Recovery keys on the marker alone: Meta/<name>.updated.json is only what the last refresh fetched (a
// refresh overwrites or deletes it whatever stage exists), and a start deletes it once no stage is
// left. A failure before the commit leaves the old set in force and as ready as it was. The records of
// the folder's files follow each file placed or deleted, and a set is ready only when each name holds
// its entry's content.
//
// Invariants: a Temp file named by a digest holds exactly that content (a download that does not
// match is deleted); every path touched is Data/<name>/<entry>, Meta/<name>.*, Stage/<name>/<entry>
// or Temp/<md5> with names that passed the name rule, so nothing is written outside the SyncFs root;
// a failed refresh applies nothing and leaves Data and Meta as they were.
//
// Threads: Refresh and DownloadMissing run on the worker; everything else on the main thread.
#include "core/Ptr.h"
#include "core/String.h"
#include "net/HttpClient.h"
#include "net/SyncFsManifest.h"

#include <atomic>
#include <cstdint>
#include <map>

class FileSys_Directory;

namespace SyncFs {

// The shared SyncFs folders a file system works in (owned by the manager, which outlives it).
struct Folders {
    FileSys_Directory* mpData = nullptr;
    FileSys_Directory* mpMeta = nullptr;
    FileSys_Directory* mpTemp = nullptr;
    FileSys_Directory* mpStage = nullptr;
};

class FileSystem {
public:
    static constexpr int32_t kStateNew = 0;
    static constexpr int32_t kStateReady = 1;
    static constexpr int32_t kStateNotReady = 2;
    static constexpr const char* kManifestSuffix = ".json";
    static constexpr const char* kUpdatedSuffix = ".updated.json";

    // Makes Data/<name>, finishes or rolls back an interrupted apply, records its files' digests,
    // reads Meta/<name>.json (deleted when damaged; its tag is `etag`) and validates the folder
    // against it. Main thread.
    FileSystem(const String& name, const Folders& folders, const String& etag);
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

    // Worker thread. Fetches the manifest from `manifestUrl` with the service's header lines (with the
    // tag of the one in force while ready and no stage is left) into Meta/<name>.updated.json, chooses
    // it when it differs from the one in force, the file system is not ready or a stage is left, and
    // downloads what the chosen one lacks.
    // True when a new or first manifest was fetched and everything it needs is in Temp; `chosen` then
    // points at the manifest to commit.
    bool Refresh(Manifest& request, Manifest*& chosen, const String& manifestUrl, const HttpHeaderList& headers,
                 const String& progressFunction);
    bool DownloadMissing(HttpClient& client, const Manifest& manifest, const String& progressFunction);
    // Main thread: applies the chosen manifest. `adopted` tells whether it became the manifest in
    // force (its tag is then the one to record).
    bool Commit(Manifest& request, Manifest* chosen, bool& adopted);

    enum ApplyResult { eApplyFailed, eApplyIncomplete, eApplyDone };
    // Main thread: replaces the set (see the file's note) by `manifest`, which Meta/<name>.updated.json
    // holds as stored, after finishing the set in force when an earlier apply committed it but could
    // not place every file. eApplyFailed: the old set and manifest stay in force (ready only when that
    // set is whole); eApplyIncomplete: committed, but a file could not be placed (not ready; the next
    // apply or start tries again); eApplyDone: the set is the manifest's and ready.
    ApplyResult Apply(const Manifest& manifest);
    // Deletes every local file and marks the file system not ready.
    void Clear();
    // Enables the folder, mounts its archives, drops cached objects of its files.
    void Mount();
    // Whether Data/<name> matches Meta/<name>.json by sizes, without loading the file system.
    static bool CheckLocal(const String& name, const Folders& folders);

    const String& GetName() const { return mName; }
    FileSys_Directory* GetFolder() const { return mpFolder.Get(); }
    const Manifest& GetManifest() const { return mManifest; }
    const std::map<String, String>& GetLocalFiles() const { return mLocalFiles; }

private:
    // Leaves Meta as it was before the fetch.
    void DeleteUpdatedManifest();
    void UnloadCachedObjects();
    String GetStagePath() const;
    // The start's half of the apply: finishes a committed one, drops one that never committed, and
    // removes what a killed write or refresh left.
    void Recover();
    // Puts the set together in the stage, its marker (`manifestDigest`) last, each file and the stage's
    // folders flushed to the disk.
    bool Stage(const Manifest& manifest, const String& manifestDigest);
    // The roll forward of a committed stage that an earlier apply of this run could not finish,
    // repeated before anything else touches the set. True when no such stage is left unfinished.
    bool FinishCommittedStage();
    void SetStateAfterApply(bool whole);
    // Removes the stage, its marker first. True when no stage is left.
    bool DropStage();
    // Whether the stage's marker is the digest of Meta/<name>.json.
    bool IsStageOfManifestInForce() const;
    // Renames the staged files into the folder, deletes what the manifest does not name, drops its
    // contents from Temp and the stage, recording each name it replaced or deleted. True when the
    // folder holds every entry with its content (as recorded) and nothing else; a step that fails
    // keeps the stage for the next apply or start to repeat this.
    bool RollForward(const Manifest& manifest);
    void Reindex();

    std::atomic<int32_t> mState{kStateNew};
    String mName;
    Folders mFolders;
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
// The service's base URL + the percent-encoded name + ".json"; "" without a service or for a name
// the name rule refuses.
String GetManifestUrl(const String& name);

// The process-wide cancel flag of the download series in progress: a progress report answers it, so a
// set flag aborts the transfer.
void SetCancelFlag(int32_t value);
int32_t GetCancelFlag();
// The progress function of DownloadMissing: posts the fraction done ("%f") to the script function
// named by the series, when one is named, and answers the cancel flag.
int32_t OnDownloadProgress(int64_t fileBytes);

// Tests: every disk change of an apply and of a start's recovery counts one step; from step `step`
// (0-based) on, each is skipped, as if the process had been killed there (-1: none is). Answers, and
// the count restarts with each call.
void SetApplyStopStepForTests(int32_t step);
// Tests: step `step` alone fails (its change is not made; -1: none does) and the later ones run, as a
// write or an unlink that fails while the process goes on. The count restarts.
void SetApplyFailStepForTests(int32_t step);
int32_t GetApplyStepCountForTests();

// Tests: what the recorder below is told of, in the order it happens.
enum DiskEvent {
    eDiskChange,     // a step's change made (not a skipped one), with the path it changes
    eDiskSyncData,   // a file's data flushed to the disk
    eDiskSyncFolder, // a folder's entries flushed to the disk
};
using DiskEventRecorder = void (*)(DiskEvent event, const String& path, void* user);
// Tests: every change of the steps above and every flush of the disk steps is told to `recorder` with
// its POSIX path (a rename's target), on the thread that made it; nullptr: none is.
void SetDiskEventRecorderForTests(DiskEventRecorder recorder, void* user);

} // namespace SyncFs

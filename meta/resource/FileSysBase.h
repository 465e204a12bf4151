#pragma once
#include "core/LinkedList.h"
#include "core/Mutex.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "meta/resource/ResourceNameSets.h"

#include <cstdint>

class FileInterface;
class FileSys_Directory;
class TypeDescription;
struct AsyncFileRequest;

// The file-system manager: the search list of directories that resource names are looked up in,
// six location slots, the current directory and the queue of finished asynchronous file results.
// One instance, made at engine start and reached through FileSysBase::Get().
//
// Search order after engine start (InitializeResourceLocations): "Localized/" alone, home (its own
// files, then its children by lower-cased path), user, the platform folder when there is one,
// project. The first directory in this order that holds a name wins; within a directory its own
// files win over its children's.
//
// Every operation that walks or changes the search list, a slot or the current directory, or acts on
// a file by name, holds the main mutex for its whole length, so the sound layer may open files from
// its own threads. Directories are owned elsewhere (the engine's directory list); the manager only
// points at them, and a directory unlinks itself when it dies.
class FileSysBase {
public:
    // Location slots (not FileSys_Directory's location-kind flags).
    static constexpr int32_t kLocationUser = 0;
    static constexpr int32_t kLocationProject = 1;
    static constexpr int32_t kLocationHome = 2;
    static constexpr int32_t kLocationCloud = 3;    // the cloud-save folder
    static constexpr int32_t kLocationPlatform = 4; // the platform's extra folder, if it has one
    static constexpr int32_t kLocationCount = 6;    // slot 5 is never filled
    // OpenFile filter: only a directory whose path ends in ".qvarch" may serve.
    static constexpr int32_t kFilterArchiveOnly = 6;
    static constexpr float kAsyncDeliveryBudget = 0.05f; // seconds per UpdateAsyncResults call

    // The first instance becomes the global one.
    FileSysBase();
    virtual ~FileSysBase();
    FileSysBase(const FileSysBase&) = delete;
    FileSysBase& operator=(const FileSysBase&) = delete;

    // The global instance, or null before engine start.
    static FileSysBase* Get();

    // --- Search list ---
    // Links a directory not yet listed at the front or the back; a listed one stays where it is.
    void AddDirectory(FileSys_Directory* directory, bool atFront);
    // Unlinks a listed directory; nothing for one that is not listed.
    void RemoveDirectory(FileSys_Directory* directory);
    bool IsListed(FileSys_Directory* directory);
    int32_t GetDirectoryCount();
    // Walks the list in search order (take the main mutex around a walk from another thread).
    FileSys_Directory* GetFirstDirectory();
    static FileSys_Directory* GetNextDirectory(FileSys_Directory* directory);

    // --- Locations (0 user, 1 project, 2 home, 3 cloud save, 4 platform) ---
    void SetLocationDirectory(int32_t location, FileSys_Directory* directory);
    FileSys_Directory* GetLocationDirectory(int32_t location) const;
    // The slot's directory path, or the empty String.
    String GetLocationPath(int32_t location) const;

    // --- Current directory ---
    // Asks the directory to make itself current (it changes the process working directory) and
    // records it on success.
    bool SetCurrentDirectory(FileSys_Directory* directory);
    // Records a directory without asking it (null clears).
    void SetCurrentDirectoryObject(FileSys_Directory* directory);
    bool SetCurrentLocation(int32_t location);
    bool SetCurrentDirectoryByPath(const String& path);
    FileSys_Directory* GetCurrentDirectory() const { return mpCurrentDirectory.Get(); }
    String GetCurrentDirectoryPath() const;

    // --- Lookups ---
    // The first listed directory, or one of its descendants, whose path equals `path` ignoring case.
    FileSys_Directory* FindDirectoryForPath(const String& path);
    // The first listed directory that holds the name (a child that holds it becomes current).
    FileSys_Directory* FindDirectoryContaining(const String& name);
    // The directory of `path`, making the missing folders below the nearest known ancestor. Null when
    // no ancestor is known or a folder cannot be made.
    FileSys_Directory* GetOrCreateDirectory(const String& path);

    // --- Files ---
    // Mode 2 (read) and 4 (append): the first directory holding the name serves; a name whose folder
    // part is a known directory's path is looked up in that directory. Mode 1 (write): the directory
    // whose path is the name's folder part, else home, and the name relative to it. Filter 6 accepts
    // only archives; callers pass 1 otherwise. Null (and a level-0 line) when nothing serves. The
    // serving directory becomes current.
    FileInterface* OpenFile(const String& name, int32_t mode, int32_t filter = 1);
    // Closes and deletes the file (through its directory when it has one); the close's result.
    // False for null.
    bool CloseFile(FileInterface* file);
    // Takes the file out of the caller's variable first.
    bool CloseFileAndClear(FileInterface*& file);

    // False for the empty name. The lookup may change the current directory.
    bool Exists(const String& name);
    // Through the directory that holds the name; false when none does.
    bool DeleteFile(const String& name);
    bool CopyFile(const String& name, const String& newName);
    // 1 writable, 2 readable; 0 when no directory holds the name.
    int32_t GetAccess(const String& name);
    bool SetAccess(const String& name, int32_t bits);

    // The current directory's listing; the empty String without a current directory or at the end.
    String FindFirstFile(const String& pattern);
    String FindNextFile(const String& pattern);

    // Rewrites a bare name into the path of the directory that holds it followed by the name. A name
    // with a '\' before its first ';', or of 3+ characters whose second is ':', is complete already.
    bool CompleteName(String& name);

    // Every listed directory (children included) adds its matching lower-cased names.
    void GetResourceNames(ResourceNameSet& names, const String& pattern);
    // Pattern "*." + the type's extension; nothing for a null type or one without extension.
    void GetResourceNamesOfType(ResourceNameSet& names, const TypeDescription* type);

    // Called by the stream reader on a corrupt file. Does nothing.
    void OnCorruptFile() {}
    // Whether a failed archive open in a home-kind / user-kind directory is tried again. Both false.
    bool ShouldRetryOpenInHome() const { return false; }
    bool ShouldRetryOpenInUser() const { return false; }

    // --- Asynchronous results ---
    // A cleared record from the request pool (never null unless the heap is exhausted).
    AsyncFileRequest* NewRequest();
    // Destroys a record and gives it back to the pool.
    static void FreeRequest(AsyncFileRequest* request);
    // Appends a finished record to the result queue (any thread); the queue owns it.
    void PostResult(AsyncFileRequest* request);
    int32_t GetPendingResultCount();
    // The frame loop's step (main thread): hands finished results, oldest first, to their callbacks
    // while less than kAsyncDeliveryBudget seconds of the absolute clock passed since the call began;
    // the rest wait for later calls. A call made from inside a callback returns at once.
    void UpdateAsyncResults();

    // Engine shutdown: empties the slots, the current directory and both queues.
    void Shutdown();

    // The main mutex, for callers that walk the search list themselves.
    Mutex& GetMutex() { return mMainMutex; }

private:
    struct RequestQueue {
        int32_t mCount = 0;
        AsyncFileRequest* mpFirst = nullptr;
        AsyncFileRequest* mpLast = nullptr;
    };
    static void QueuePush(RequestQueue& queue, AsyncFileRequest* request);
    static AsyncFileRequest* QueuePop(RequestQueue& queue);
    static void ClearQueue(RequestQueue& queue);
    FileSys_Directory* DirectoryForWrite(const String& name, String& relativeName);
    FileSys_Directory* DirectoryForRead(const String& name, int32_t filter, String& relativeName);

    Ptr<FileSys_Directory> mLocations[kLocationCount];
    LinkedList<FileSys_Directory, 0> mSearchList;
    Ptr<FileSys_Directory> mpCurrentDirectory;
    RequestQueue mRequests;
    RequestQueue mResults;
    Mutex mRequestMutex;
    Mutex mResultMutex;
    int32_t mDeliveryNesting = 0;
    Mutex mMainMutex;
};

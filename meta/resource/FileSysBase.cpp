/*
 * Resolves file names to directories by walking an ordered search list, then opens, copies,
 * deletes or queries files through the directory found. Write opens choose by the name's folder
 * part and fall back to home; other modes try the folder part, then search by content. Opening a
 * file and some lookups also move the current directory, which the listing calls depend on.
 * Finished asynchronous requests pass from PostResult through a queue with its own mutex to
 * UpdateAsyncResults, which runs their callbacks and returns the records to a shared pool.
 */
#include "meta/resource/FileSysBase.h"

#include "core/AbsoluteClock.h"
#include "core/ConsoleGuards.h"
#include "core/FileInterface.h"
#include "core/EngineHeap.h"
#include "core/FixedSizePool.h"
#include "meta/TypeDescription.h"
#include "meta/resource/AsyncFileRequest.h"
#include "meta/resource/AsyncFileResult.h"
#include "meta/resource/FileSys_Directory.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

FileSysBase* spInstance = nullptr;

using SearchList = LinkedList<FileSys_Directory, 0>;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

FileSysBase::FileSysBase() {
    if (!spInstance)
        spInstance = this;
}

FileSysBase::~FileSysBase() {
    Shutdown();
    // Unlinks the directories without deleting them, since the list does not own them. Shutdown
    // leaves this list alone, so it has to be emptied here.
    while (FileSys_Directory* directory = mSearchList.GetFirst())
        mSearchList.Remove(directory);
    // A second instance that dies must not clear the pointer to the first.
    if (spInstance == this)
        spInstance = nullptr;
}

FileSysBase* FileSysBase::Get() { return spInstance; }

// ---------------------------------------------------------------------------------------------------
// Search list

void FileSysBase::AddDirectory(FileSys_Directory* directory, bool atFront) {
    if (!directory)
        return;
    // The check and the link share one lock, so two threads cannot both find the directory absent
    // and link it twice.
    MutexLock lock(mMainMutex);
    if (mSearchList.Contains(directory))
        return;
    if (atFront)
        mSearchList.PushFront(directory);
    else
        mSearchList.PushBack(directory);
}

void FileSysBase::RemoveDirectory(FileSys_Directory* directory) {
    if (!directory)
        return;
    MutexLock lock(mMainMutex);
    if (!mSearchList.Contains(directory))
        return;
    ConsoleReport(kConsoleLevelWarning, kConsoleCategoryFileSystem, "search list: \"%s\" removed",
                  directory->GetOwnPath().c_str());
    mSearchList.Remove(directory);
}

bool FileSysBase::IsListed(FileSys_Directory* directory) {
    MutexLock lock(mMainMutex);
    return directory && mSearchList.Contains(directory);
}

int32_t FileSysBase::GetDirectoryCount() {
    MutexLock lock(mMainMutex);
    return mSearchList.GetCount();
}

FileSys_Directory* FileSysBase::GetFirstDirectory() { return mSearchList.GetFirst(); }

FileSys_Directory* FileSysBase::GetNextDirectory(FileSys_Directory* directory) {
    return directory ? SearchList::GetNext(directory) : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Locations and the current directory

void FileSysBase::SetLocationDirectory(int32_t location, FileSys_Directory* directory) {
    QV_GUARD_VOID_CAT(location >= 0 && location < kLocationCount, kConsoleLevelError, kConsoleCategoryFileSystem,
                      "location %d: no such slot", location);
    MutexLock lock(mMainMutex);
    mLocations[location] = directory;
    // Slot 5 is accepted but set without a report, and so is clearing a slot with null.
    if (directory && location < 5)
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryFileSystem, "location %d: \"%s\"", location,
                      directory->GetOwnPath().c_str());
}

FileSys_Directory* FileSysBase::GetLocationDirectory(int32_t location) const {
    if (location < 0 || location >= kLocationCount)
        return nullptr;
    return mLocations[location].Get();
}

String FileSysBase::GetLocationPath(int32_t location) const {
    FileSys_Directory* directory = GetLocationDirectory(location);
    return directory ? directory->GetPath() : String();
}

bool FileSysBase::SetCurrentDirectory(FileSys_Directory* directory) {
    if (!directory)
        return false;
    MutexLock lock(mMainMutex);
    // The new directory is recorded only after MakeCurrent succeeds. On failure the previous one
    // stays recorded.
    if (!directory->MakeCurrent())
        return false;
    mpCurrentDirectory = directory;
    return true;
}

// Takes no lock itself. FileSys_Directory::ReleaseFromFileSystem calls it with the main mutex
// already held.
void FileSysBase::SetCurrentDirectoryObject(FileSys_Directory* directory) { mpCurrentDirectory = directory; }

bool FileSysBase::SetCurrentLocation(int32_t location) {
    // SetCurrentDirectory locks the same mutex again on this thread, so mMainMutex has to allow
    // nested locking by its holder. Many methods here rely on that.
    MutexLock lock(mMainMutex);
    return SetCurrentDirectory(GetLocationDirectory(location));
}

bool FileSysBase::SetCurrentDirectoryByPath(const String& path) {
    MutexLock lock(mMainMutex);
    // An unknown path gives null, which SetCurrentDirectory answers with false, leaving the
    // current directory as it was.
    return SetCurrentDirectory(FindDirectoryForPath(path));
}

String FileSysBase::GetCurrentDirectoryPath() const {
    FileSys_Directory* current = mpCurrentDirectory.Get();
    return current ? current->GetPath() : String();
}

// ---------------------------------------------------------------------------------------------------
// Lookups

FileSys_Directory* FileSysBase::FindDirectoryForPath(const String& path) {
    MutexLock lock(mMainMutex);
    for (FileSys_Directory* d = mSearchList.GetFirst(); d; d = SearchList::GetNext(d)) {
        if (FileSys_Directory* found = d->FindDirectoryForPath(path))
            return found;
    }
    return nullptr;
}

FileSys_Directory* FileSysBase::FindDirectoryContaining(const String& name) {
    MutexLock lock(mMainMutex);
    for (FileSys_Directory* d = mSearchList.GetFirst(); d; d = SearchList::GetNext(d)) {
        if (FileSys_Directory* found = d->FindDirectoryContaining(name))
            return found;
    }
    return nullptr;
}

// Strips folders off the end until a known ancestor turns up, then adds them back from the top
// down. For "C:/a/b/c/" with only "C:/a/" known, the first pass stores "c" and tries "C:/a/b/",
// the second stores "b" and finds "C:/a/". AddSubDirectory then runs for "b" and, on its result,
// for "c".
FileSys_Directory* FileSysBase::GetOrCreateDirectory(const String& path) {
    MutexLock lock(mMainMutex);
    FileSys_Directory* found = FindDirectoryForPath(path);
    std::vector<String> missing; // nearest to the leaf first
    String rest(path);
    // Two characters are the least that leave something after a trailing separator is dropped. A
    // rest without a separator becomes the empty String, which is looked up once before the loop
    // ends.
    while (!found && rest.size() >= 2) {
        if (IsSeparator(rest.back()))
            rest.pop_back();
        const size_t cut = rest.find_last_of("/\\");
        missing.push_back(cut == String::npos ? rest : rest.substr(cut + 1));
        // The separator stays on the shortened path, so ancestors are looked up in the form
        // "C:/a/" and not "C:/a".
        rest = cut == String::npos ? String() : rest.substr(0, cut + 1);
        found = FindDirectoryForPath(rest);
    }
    // Walks the list backwards because the folder nearest the ancestor was stored last. A null
    // from AddSubDirectory ends the loop and becomes the result; folders added before it stay.
    for (auto it = missing.rbegin(); found && it != missing.rend(); ++it)
        found = found->AddSubDirectory(*it);
    return found;
}

// ---------------------------------------------------------------------------------------------------
// Files

// The directory whose path is the name's folder part (the name relative to it), else the current
// directory after home was made current (the whole name).
FileSys_Directory* FileSysBase::DirectoryForWrite(const String& name, String& relativeName) {
    const String folder = name.GetPath();
    // A folder that is known but cannot be made current also falls through to home.
    if (!folder.empty() && SetCurrentDirectoryByPath(folder)) {
        // Cutting by length needs GetPath to return the start of the name unchanged: folder
        // "Data/" and name "Data/a.prop" leave "a.prop".
        relativeName = name.substr(folder.size());
        return mpCurrentDirectory.Get();
    }
    if (FileSys_Directory* home = GetLocationDirectory(kLocationHome))
        SetCurrentDirectory(home);
    relativeName = name;
    // When home is unset or cannot be made current, whatever was current before serves the write.
    // That may be null, which OpenFile reports as a failure.
    return mpCurrentDirectory.Get();
}

FileSys_Directory* FileSysBase::DirectoryForRead(const String& name, int32_t filter, String& relativeName) {
    FileSys_Directory* directory = nullptr;
    const String folder = name.GetPath();
    // A folder match settles the choice without checking that the file is there. If the open then
    // fails, no other directory is tried.
    if (!folder.empty())
        directory = FindDirectoryForPath(folder);
    if (directory) {
        relativeName = name.substr(folder.size());
    } else {
        // The whole name, folder part included, is searched by content and later opened under that
        // same name.
        directory = FindDirectoryContaining(name);
        relativeName = name;
    }
    // The filter judges only the directory already chosen. If that is no archive the result is
    // null, even when an archive later in the search order holds the name.
    if (directory && filter == kFilterArchiveOnly) {
        // Archive paths end in ".qvarch" and a separator.
        String path = directory->GetPath();
        // The separator has to go before the extension test: "x.qvarch\" becomes "x.qvarch", whose
        // extension is "qvarch".
        if (!path.empty() && IsSeparator(path.back()))
            path.pop_back();
        if (path.GetExtension() != "qvarch")
            return nullptr;
    }
    return directory;
}

FileInterface* FileSysBase::OpenFile(const String& name, int32_t mode, int32_t filter) {
    MutexLock lock(mMainMutex);
    String relativeName;
    // The filter plays no part in a write.
    FileSys_Directory* directory = mode == FileInterface::kModeWrite ? DirectoryForWrite(name, relativeName)
                                                                     : DirectoryForRead(name, filter, relativeName);
    FileInterface* file = directory ? directory->OpenFile(relativeName, mode) : nullptr;
    QV_GUARD_CAT(file, nullptr, kConsoleLevelError, kConsoleCategoryFileSystem, "file \"%s\": cannot open (mode %d)",
                 name.c_str(), mode);
    // CloseFile reads this back to route the close through the directory that opened the file.
    file->SetDirectory(directory);
    // The result is ignored: the file is returned even if its directory cannot be made current.
    SetCurrentDirectory(directory);
    return file;
}

bool FileSysBase::CloseFile(FileInterface* file) {
    if (!file)
        return false;
    if (FileSys_Directory* directory = file->GetDirectory())
        return directory->CloseFile(file);
    // Reached by files without a directory. The object is deleted even when Close fails, so after
    // a false result the pointer must not be used again.
    const bool closed = file->Close();
    delete file;
    return closed;
}

bool FileSysBase::CloseFileAndClear(FileInterface*& file) {
    FileInterface* taken = file;
    // A second call with the same variable gets null and returns false instead of closing twice.
    file = nullptr;
    return CloseFile(taken);
}

bool FileSysBase::Exists(const String& name) {
    if (name.empty())
        return false;
    return FindDirectoryContaining(name) != nullptr;
}

bool FileSysBase::DeleteFile(const String& name) {
    // The lock spans the lookup and the deletion, so no other thread can unlink the directory in
    // between. CopyFile, GetAccess and SetAccess follow the same pattern.
    MutexLock lock(mMainMutex);
    FileSys_Directory* directory = FindDirectoryContaining(name);
    return directory && directory->DeleteFile(name);
}

bool FileSysBase::CopyFile(const String& name, const String& newName) {
    MutexLock lock(mMainMutex);
    FileSys_Directory* directory = FindDirectoryContaining(name);
    return directory && directory->CopyFile(name, newName, nullptr);
}

int32_t FileSysBase::GetAccess(const String& name) {
    MutexLock lock(mMainMutex);
    FileSys_Directory* directory = FindDirectoryContaining(name);
    return directory ? directory->GetAccess(name) : 0;
}

bool FileSysBase::SetAccess(const String& name, int32_t bits) {
    MutexLock lock(mMainMutex);
    FileSys_Directory* directory = FindDirectoryContaining(name);
    return directory && directory->SetAccess(name, bits);
}

// Each call asks whichever directory is current at that moment. An OpenFile or a name lookup
// between FindFirstFile and FindNextFile can move the current directory, and the listing would
// then continue in a different one.
String FileSysBase::FindFirstFile(const String& pattern) {
    FileSys_Directory* current = mpCurrentDirectory.Get();
    return current ? current->FindFirstFile(pattern) : String();
}

String FileSysBase::FindNextFile(const String& pattern) {
    FileSys_Directory* current = mpCurrentDirectory.Get();
    return current ? current->FindNextFile(pattern) : String();
}

bool FileSysBase::CompleteName(String& name) {
    if (name.empty())
        return false;
    const size_t semicolon = name.find(';');
    const size_t backslash = name.find('\\');
    // "a\b.prop" is complete, with its backslash at 1 and no semicolon. "a;b\c" is not, because
    // the semicolon at 1 comes before the backslash at 3. A forward slash does not count, so
    // "Data/a.prop" is still searched for.
    if (backslash != String::npos && (semicolon == String::npos || backslash < semicolon))
        return true;
    if (name.size() > 2 && name[1] == ':')
        return true;
    MutexLock lock(mMainMutex);
    // The first directory that holds the name rewrites it. If none does, the name is left
    // unchanged.
    for (FileSys_Directory* d = mSearchList.GetFirst(); d; d = SearchList::GetNext(d)) {
        if (d->CompleteName(name))
            return true;
    }
    return false;
}

void FileSysBase::GetResourceNames(ResourceNameSet& names, const String& pattern) {
    MutexLock lock(mMainMutex);
    for (FileSys_Directory* d = mSearchList.GetFirst(); d; d = SearchList::GetNext(d))
        d->GetResourceNames(names, pattern);
}

void FileSysBase::GetResourceNamesOfType(ResourceNameSet& names, const TypeDescription* type) {
    if (!type || !type->mpExtension)
        return;
    GetResourceNames(names, String("*.") + type->mpExtension);
}

// ---------------------------------------------------------------------------------------------------
// Asynchronous results

namespace {

FixedSizePool& GetRequestPool() {
    // Built on first use, which the language makes thread-safe, and shared by all instances; this
    // lets FreeRequest be static.
    static FixedSizePool sPool(false, "AsyncFileRequest", int(sizeof(AsyncFileRequest)), 16, 16, kHeapTagGeneral);
    return sPool;
}

} // namespace

AsyncFileRequest* FileSysBase::NewRequest() {
    void* block = GetRequestPool().Alloc();
    // The record is constructed inside a pool block, so it must go back through FreeRequest and
    // never through delete.
    return block ? ::new (block) AsyncFileRequest() : nullptr;
}

void FileSysBase::FreeRequest(AsyncFileRequest* request) {
    if (!request)
        return;
    // The pool only takes back memory, so the destructor has to be run by hand first.
    request->~AsyncFileRequest();
    GetRequestPool().Free(request);
}

// Appends at the tail while QueuePop takes from the head, which keeps results in posting order.
// Neither locks: the caller holds the queue's mutex.
void FileSysBase::QueuePush(RequestQueue& queue, AsyncFileRequest* request) {
    request->mpNext = nullptr;
    request->mpPrev = queue.mpLast;
    if (queue.mpLast)
        queue.mpLast->mpNext = request;
    else
        queue.mpFirst = request;
    queue.mpLast = request;
    ++queue.mCount;
}

AsyncFileRequest* FileSysBase::QueuePop(RequestQueue& queue) {
    AsyncFileRequest* request = queue.mpFirst;
    if (!request)
        return nullptr;
    queue.mpFirst = request->mpNext;
    // Taking the last record must clear mpLast too, or the next push would link itself behind a
    // record that has left the queue.
    if (queue.mpFirst)
        queue.mpFirst->mpPrev = nullptr;
    else
        queue.mpLast = nullptr;
    request->mpPrev = request->mpNext = nullptr;
    --queue.mCount;
    return request;
}

// Frees the records without running their callbacks.
void FileSysBase::ClearQueue(RequestQueue& queue) {
    while (AsyncFileRequest* request = QueuePop(queue))
        FreeRequest(request);
}

void FileSysBase::PostResult(AsyncFileRequest* request) {
    if (!request)
        return;
    // The results have a mutex of their own, so a posting thread does not wait for file lookups
    // under the main mutex.
    MutexLock lock(mResultMutex);
    QueuePush(mResults, request);
}

int32_t FileSysBase::GetPendingResultCount() {
    MutexLock lock(mResultMutex);
    return mResults.mCount;
}

void FileSysBase::UpdateAsyncResults() {
    // Without this test a callback that calls back in would start a nested delivery with a fresh
    // time budget.
    if (mDeliveryNesting > 0)
        return;
    ++mDeliveryNesting;
    const uint64_t start = AbsoluteClock::GetTicks();
    const double secondsPerTick = GetSecondsPerTick();
    // Stays held while the callbacks run, so a PostResult from another thread waits until this
    // call returns.
    MutexLock lock(mResultMutex);
    // The time is checked before each record and not during a callback, so a call can overrun.
    // With 0.049 s used another record still starts, and if its callback takes 0.1 s the call
    // lasts about 0.149 s.
    while (mResults.mCount > 0 && double(AbsoluteClock::GetTicks() - start) * secondsPerTick < kAsyncDeliveryBudget) {
        AsyncFileRequest* request = QueuePop(mResults);
        // The callbacks get the address of this local copy, which ends with the loop pass. They
        // must copy whatever they want to keep.
        AsyncFileResult result;
        result.mpValue = request->mpValue;
        result.mName = request->mName;
        std::memcpy(result.mData16, request->mData16, sizeof(result.mData16));
        std::memcpy(result.mData64, request->mData64, sizeof(result.mData64));
        result.mbResult = request->mbResult;
        request->mCallbacks.Call(&result, GetTypeDescription<AsyncFileResult>());
        FreeRequest(request);
    }
    --mDeliveryNesting;
}

// May run more than once: the destructor calls it again after an explicit shutdown and finds the
// slots and queues already empty. Results still waiting are dropped undelivered.
void FileSysBase::Shutdown() {
    for (Ptr<FileSys_Directory>& slot : mLocations)
        slot.Release();
    mpCurrentDirectory.Release();
    {
        MutexLock lock(mRequestMutex);
        ClearQueue(mRequests);
    }
    MutexLock lock(mResultMutex);
    ClearQueue(mResults);
}

/*
 * Makes single file-system changes by exact path and numbers them, so a test can cut a sequence
 * short at a chosen change. The step functions first ask ApplyStepAllowed, which compares the
 * change's number with two atomic settings, and touch the disk only when it answers true.
 * Whole-file writes go through AtomicFileWriter, and flushes are told to the same recorder as
 * changes, so their relative order can be checked. Setting a stop or fail step restarts the
 * numbering. Renames, links, unlinks and new folders do not flush the folder that holds them: a
 * caller that needs the name itself on disk calls SyncFolder afterwards.
 */
#include "net/detail/SyncFsDisk.h"

#include "meta/resource/AtomicFileWriter.h"
#include "meta/resource/FileSys_Directory.h"
#include "net/SyncFsFileSystem.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SyncFs {

namespace {

// Step numbers count from 0, so -1 matches no step and leaves both the stop and the fault off.
std::atomic<int32_t> sStopStep{-1};
std::atomic<int32_t> sFailStep{-1};
std::atomic<int32_t> sStepCount{0};
std::atomic<DiskEventRecorder> sRecorder{nullptr};
std::atomic<void*> sRecorderUser{nullptr};

constexpr size_t kCopyChunk = 65536;
// Removal goes no deeper than the device folders scan.
constexpr int32_t kMaxRemoveDepth = 32;

void Record(DiskEvent event, const String& path) {
    if (const DiskEventRecorder recorder = sRecorder.load(std::memory_order_acquire))
        recorder(event, path, sRecorderUser.load(std::memory_order_relaxed));
}

// What AtomicFileWriter::Commit flushed: the file's data, then its folder once it was renamed in.
void RecordWriterFlushes(const String& path) {
    Record(eDiskSyncData, path);
    Record(eDiskSyncFolder, path.GetPath());
}

bool CopyWhole(const String& from, const String& to) {
    FILE* source = std::fopen(from.c_str(), "rb");
    if (!source)
        return false;
    AtomicFileWriter writer;
    std::vector<char> buffer(kCopyChunk);
    bool ok = writer.Begin(to);
    while (ok) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), source);
        ok = writer.Write(buffer.data(), got) == got;
        // A short read means end of file or an error, and ferror tells which. A source of exactly
        // 65536 bytes takes a second read, of 0 bytes, to end the loop.
        if (got < buffer.size()) {
            ok = ok && !std::ferror(source);
            break;
        }
    }
    std::fclose(source);
    // The writer cannot know of a read error on the source, so it is told before Commit, lest a
    // cut-off copy be committed as whole.
    if (!ok)
        writer.MarkFailed();
    if (!writer.Commit() || !ok)
        return false;
    RecordWriterFlushes(to);
    return true;
}

// `counted`: each unlink and rmdir is a step of its own, so a removal can stop or fail part way, as
// one file that cannot be unlinked leaves the rest removed.
bool RemoveTree(const String& path, int32_t depth, bool counted) {
    // lstat sees a link itself, so a link to a folder is unlinked and its target is left alone. A
    // missing path counts as removed and uses no step.
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return true;
    if (!S_ISDIR(info.st_mode))
        return (!counted || ApplyStepAllowed(path)) && unlink(path.c_str()) == 0;
    // Deeper than any folder the engine makes: left for a person to look at.
    if (depth > kMaxRemoveDepth)
        return false;
    bool emptied = true;
    if (DIR* listing = opendir(path.c_str())) {
        // The names are gathered and the listing closed before anything is removed, so removals do
        // not disturb readdir and the recursion holds no stream open per level.
        std::vector<String> names;
        while (const dirent* entry = readdir(listing)) {
            const String name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(listing);
        // The call stands left of && so that a failure does not spare the remaining names. With
        // two files and fail step 0, the first stays, the second goes as step 1, and the folder is
        // kept without using a step.
        for (const String& name : names)
            emptied = RemoveTree(path + "/" + name, depth + 1, counted) && emptied;
    }
    return emptied && (!counted || ApplyStepAllowed(path)) && rmdir(path.c_str()) == 0;
}

} // namespace

bool ApplyStepAllowed(const String& path) {
    // fetch_add answers the old count. With stop 2, steps 0 and 1 pass and 2 onwards are refused;
    // with fail 2, only step 2 is. Refused steps are counted too, and the recorder hears of an
    // allowed one before its system call runs.
    const int32_t step = sStepCount.fetch_add(1, std::memory_order_relaxed);
    const int32_t stop = sStopStep.load(std::memory_order_relaxed);
    const bool allowed = (stop < 0 || step < stop) && step != sFailStep.load(std::memory_order_relaxed);
    if (allowed)
        Record(eDiskChange, path);
    return allowed;
}

void SetApplyStopStepForTests(int32_t step) {
    sStopStep.store(step, std::memory_order_relaxed);
    sStepCount.store(0, std::memory_order_relaxed);
}

void SetApplyFailStepForTests(int32_t step) {
    sFailStep.store(step, std::memory_order_relaxed);
    sStepCount.store(0, std::memory_order_relaxed);
}

int32_t GetApplyStepCountForTests() { return sStepCount.load(std::memory_order_relaxed); }

void SetDiskEventRecorderForTests(DiskEventRecorder recorder, void* user) {
    // The user pointer is stored before the recorder's release store, so a thread that loads the
    // recorder in Record also sees its matching user pointer.
    sRecorderUser.store(user, std::memory_order_relaxed);
    sRecorder.store(recorder, std::memory_order_release);
}

String PosixFolderPath(const FileSys_Directory* folder) {
    String path = folder ? folder->GetPath() : String();
    path.BackslashesToSlashes();
    // An empty path stays empty: a slash added to it would name the root folder.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::vector<String> ListFolderFiles(const String& folderPath) {
    std::vector<String> names;
    DIR* listing = opendir(folderPath.c_str());
    if (!listing)
        return names;
    while (const dirent* entry = readdir(listing)) {
        const String name(entry->d_name);
        struct stat info;
        // The name is appended directly, so folderPath must already end with '/'.
        if (name != "." && name != ".." && lstat((folderPath + name).c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            names.push_back(name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

bool PathExists(const String& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool IsRegularFile(const String& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsSoleName(const String& path) {
    struct stat info;
    // A link made by LinkOrCopyStep raises the count to 2 for both names, and writing in place
    // through one would then change the other.
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

bool MakeFolderStep(const String& path) { return ApplyStepAllowed(path) && mkdir(path.c_str(), 0700) == 0; }

bool LinkOrCopyStep(const String& from, const String& to) {
    if (!ApplyStepAllowed(to))
        return false;
    // A link shares the source's data, which a download may not have flushed.
    if (link(from.c_str(), to.c_str()) == 0)
        return SyncFileData(to);
    return CopyWhole(from, to);
}

bool CopyStep(const String& from, const String& to) { return ApplyStepAllowed(to) && CopyWhole(from, to); }

bool RenameStep(const String& from, const String& to) {
    return ApplyStepAllowed(to) && rename(from.c_str(), to.c_str()) == 0;
}

bool UnlinkStep(const String& path) { return ApplyStepAllowed(path) && unlink(path.c_str()) == 0; }

bool RemovePath(const String& path) { return RemoveTree(path, 0, false); }

bool RemovePathStep(const String& path) { return RemoveTree(path, 0, true); }

bool WriteFileStep(const String& path, const String& text) {
    if (!ApplyStepAllowed(path))
        return false;
    AtomicFileWriter writer;
    if (!writer.Begin(path) || writer.Write(text.data(), text.size()) != text.size() || !writer.Commit())
        return false;
    RecordWriterFlushes(path);
    return true;
}

String ReadFileStart(const String& path, size_t maxBytes) {
    String text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return text;
    // The whole buffer is allocated before reading, whatever the file's size, so maxBytes should
    // stay modest.
    std::vector<char> bytes(maxBytes);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    text.assign(bytes.data(), got);
    return text;
}

bool SyncFileData(const String& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // fdatasync flushes the file's data whichever descriptor wrote it, so one opened read-only is
    // enough.
    const bool synced = fdatasync(fd) == 0;
    close(fd);
    if (synced)
        Record(eDiskSyncData, path);
    return synced;
}

bool SyncFolder(const String& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    if (synced)
        Record(eDiskSyncFolder, path);
    return synced;
}

} // namespace SyncFs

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

std::atomic<int32_t> sStopStep{-1};
std::atomic<int32_t> sFailStep{-1};
std::atomic<int32_t> sStepCount{0};

constexpr size_t kCopyChunk = 65536;
// Removal goes no deeper than the device folders scan.
constexpr int32_t kMaxRemoveDepth = 32;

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
        if (got < buffer.size()) {
            ok = ok && !std::ferror(source);
            break;
        }
    }
    std::fclose(source);
    if (!ok)
        writer.MarkFailed();
    return writer.Commit() && ok;
}

// `counted`: each unlink and rmdir is a step of its own, so a removal can stop or fail part way, as
// one file that cannot be unlinked leaves the rest removed.
bool RemoveTree(const String& path, int32_t depth, bool counted) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return true;
    if (!S_ISDIR(info.st_mode))
        return (!counted || ApplyStepAllowed()) && unlink(path.c_str()) == 0;
    // Deeper than any folder the engine makes: left for a person to look at.
    if (depth > kMaxRemoveDepth)
        return false;
    bool emptied = true;
    if (DIR* listing = opendir(path.c_str())) {
        std::vector<String> names;
        while (const dirent* entry = readdir(listing)) {
            const String name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(listing);
        for (const String& name : names)
            emptied = RemoveTree(path + "/" + name, depth + 1, counted) && emptied;
    }
    return emptied && (!counted || ApplyStepAllowed()) && rmdir(path.c_str()) == 0;
}

} // namespace

bool ApplyStepAllowed() {
    const int32_t step = sStepCount.fetch_add(1, std::memory_order_relaxed);
    const int32_t stop = sStopStep.load(std::memory_order_relaxed);
    return (stop < 0 || step < stop) && step != sFailStep.load(std::memory_order_relaxed);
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

String PosixFolderPath(const FileSys_Directory* folder) {
    String path = folder ? folder->GetPath() : String();
    path.BackslashesToSlashes();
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
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

bool MakeFolderStep(const String& path) { return ApplyStepAllowed() && mkdir(path.c_str(), 0700) == 0; }

bool LinkOrCopyStep(const String& from, const String& to) {
    if (!ApplyStepAllowed())
        return false;
    return link(from.c_str(), to.c_str()) == 0 || CopyWhole(from, to);
}

bool CopyStep(const String& from, const String& to) { return ApplyStepAllowed() && CopyWhole(from, to); }

bool RenameStep(const String& from, const String& to) {
    return ApplyStepAllowed() && rename(from.c_str(), to.c_str()) == 0;
}

bool UnlinkStep(const String& path) { return ApplyStepAllowed() && unlink(path.c_str()) == 0; }

bool RemovePath(const String& path) { return RemoveTree(path, 0, false); }

bool RemovePathStep(const String& path) { return RemoveTree(path, 0, true); }

bool WriteFileStep(const String& path, const String& text) {
    if (!ApplyStepAllowed())
        return false;
    AtomicFileWriter writer;
    return writer.Begin(path) && writer.Write(text.data(), text.size()) == text.size() && writer.Commit();
}

String ReadFileStart(const String& path, size_t maxBytes) {
    String text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return text;
    std::vector<char> bytes(maxBytes);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    text.assign(bytes.data(), got);
    return text;
}

void SyncFolder(const String& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace SyncFs

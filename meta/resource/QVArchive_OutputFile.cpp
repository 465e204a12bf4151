/*
 * Makes and fills output files through raw POSIX descriptors, so that an archive can be replaced
 * whole or not at all. A replacement is created beside its target, written, then committed:
 * synced, closed and renamed, in that order. A fresh file is readable too and simply stays under
 * its own name. The two kinds share one descriptor and are told apart by mTargetPath, which is set
 * only while a replacement waits for its rename. A short write sets mbFailed, and Commit then
 * refuses the file.
 */
#include "meta/resource/QVArchive_OutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<QVArchiveIoFaultHook> gFaultHook{nullptr};

bool StepAllowed(QVArchiveIoStep step) {
    QVArchiveIoFaultHook hook = gFaultHook.load();
    if (!hook || hook(step))
        return true;
    errno = EIO;
    return false;
}

String OsPath(const String& path) {
    String os(path);
    os.BackslashesToSlashes();
    return os;
}

void SyncFolder(const String& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

} // namespace

QVArchiveIoFaultHook SetQVArchiveIoFaultHookForTests(QVArchiveIoFaultHook hook) { return gFaultHook.exchange(hook); }

// A target path still set means a replacement that was never committed, so its temporary file
// goes. A fresh or committed file is only closed and stays on disk.
QVArchive_OutputFile::~QVArchive_OutputFile() {
    if (!mTargetPath.empty())
        Abandon();
    else
        Close();
}

bool QVArchive_OutputFile::CreateAt(const String& path, bool readable) {
    if (!StepAllowed(QVArchiveIoStep::eCreate))
        return false;
    const int access = readable ? O_RDWR : O_WRONLY;
    mFd = open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mFd < 0)
        return false;
    // The path is recorded only once the file is ours, so Abandon cannot unlink a file that O_EXCL
    // found already there.
    mFilePath = path;
    SetName(path);
    mFlags = kOpenForWrite | (readable ? kOpenForRead : 0);
    return true;
}

bool QVArchive_OutputFile::CreateReplacement(const String& targetPath) {
    static std::atomic<unsigned> sCounter{0};
    const String target = OsPath(targetPath);
    const String folder = target.GetPath();
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof(suffix), ".qvtmp.%d.%u", int(getpid()), sCounter++);
        if (CreateAt(folder + "." + target.GetFileName() + suffix, false)) {
            mTargetPath = target;
            return true;
        }
        // Only a name clash is worth another try, as the counter gives the next attempt a new
        // suffix; other errors would come again.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool QVArchive_OutputFile::CreateFresh(const String& path) {
    const String os = OsPath(path);
    struct stat info;
    if (lstat(os.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            errno = ELOOP;
            return false;
        }
        if (unlink(os.c_str()) != 0)
            return false;
    }
    return CreateAt(os, true);
}

bool QVArchive_OutputFile::Close() {
    if (mFd < 0)
        return false;
    const bool closed = close(mFd) == 0;
    // Forgotten even when close reports an error: the number may soon belong to another open file,
    // which a second close would hit.
    mFd = -1;
    return closed;
}

int32_t QVArchive_OutputFile::Seek(int32_t offset, int32_t whence) {
    if (mFd < 0)
        return -1;
    const int origin = whence == kSeekCurrent ? SEEK_CUR : whence == kSeekEnd ? SEEK_END : SEEK_SET;
    // From the end the offset counts backwards, as in QVArchive_File: with 100 bytes, offset 10
    // gives position 90. Negating in 64 bits keeps INT32_MIN from overflowing.
    const off_t position = lseek(mFd, off_t(whence == kSeekEnd ? -int64_t(offset) : offset), origin);
    return position < 0 || position > INT32_MAX ? -1 : int32_t(position);
}

int32_t QVArchive_OutputFile::Tell() { return Seek(0, kSeekCurrent); }

int32_t QVArchive_OutputFile::GetSize() {
    struct stat info;
    if (mFd < 0 || fstat(mFd, &info) != 0 || info.st_size > INT32_MAX)
        return -1;
    return int32_t(info.st_size);
}

int32_t QVArchive_OutputFile::Read(void* destination, int32_t count) {
    char* to = static_cast<char*>(destination);
    int32_t done = 0;
    while (mFd >= 0 && done < count) {
        const ssize_t got = read(mFd, to + done, size_t(count - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += int32_t(got);
    }
    return done;
}

int32_t QVArchive_OutputFile::Write(const void* source, int32_t count) {
    const char* from = static_cast<const char*>(source);
    int32_t done = 0;
    if (count > 0 && (mFd < 0 || !StepAllowed(QVArchiveIoStep::eWrite))) {
        mbFailed = true;
        return 0;
    }
    while (done < count) {
        const ssize_t put = write(mFd, from + done, size_t(count - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            mbFailed = true;
            break;
        }
        done += int32_t(put);
    }
    return done;
}

bool QVArchive_OutputFile::Commit() {
    if (mFd < 0 || mTargetPath.empty() || mbFailed) {
        Abandon();
        return false;
    }
    bool ok = StepAllowed(QVArchiveIoStep::eSync) && fsync(mFd) == 0;
    // Close stands first so that it runs even after a failed sync.
    ok = Close() && ok;
    ok = ok && StepAllowed(QVArchiveIoStep::eRename) && rename(mFilePath.c_str(), mTargetPath.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        Abandon();
        errno = error;
        return false;
    }
    // The rename stands even when the folder cannot be synced: the old file is gone by now.
    SyncFolder(mTargetPath.GetPath());
    // mFilePath still holds the temporary name, so clearing the target is what tells the
    // destructor that nothing is left to remove.
    mTargetPath.clear();
    return true;
}

void QVArchive_OutputFile::Abandon() {
    Close();
    if (!mTargetPath.empty() && !mFilePath.empty())
        unlink(mFilePath.c_str());
    mTargetPath.clear();
    mbFailed = true;
}

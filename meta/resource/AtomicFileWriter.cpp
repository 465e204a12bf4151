/*
 * Writes a file's new content to a temporary neighbour and renames it over the target once
 * everything is on disk. Begin checks the target and creates the temporary file, Write fills it,
 * and Commit or Abandon ends the attempt. A set mpStream means a write is in progress, and a
 * non-empty mTempPath means a temporary file still has to be removed.
 */
#include "meta/resource/AtomicFileWriter.h"

#include "core/AbsoluteClock.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTempAttempts = 64;
constexpr char kTempPrefix[] = ".qvtmp.";

// A name not used before in this process; O_EXCL settles races with other processes.
String MakeTempPath(const String& folder, int attempt) {
    static std::atomic<unsigned> sCounter{0};
    char suffix[64];
    // Process id, counter and a 20-bit hex value give names such as ".qvtmp.123.4.1a2b3". The
    // suffix is appended directly, so the folder text must end in its separator.
    std::snprintf(suffix, sizeof(suffix), "%s%d.%u.%x", kTempPrefix, int(getpid()), sCounter++,
                  unsigned(AbsoluteClock::GetTicks() + unsigned(attempt) * 7919u) & 0xFFFFFu);
    return folder + suffix;
}

// The rename is a change to the folder, so the folder needs its own sync to survive a power loss.
// This is best effort: the new file is already in place, and a failure is not reported.
void SyncFolder(const String& folder) {
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

} // namespace

bool AtomicFileWriter::IsTempName(const char* fileName) {
    return std::strncmp(fileName, kTempPrefix, sizeof(kTempPrefix) - 1) == 0;
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

// What fopen(target, "w") would refuse, refused here before anything is made. A symbolic link is
// followed, so the file it names is the one replaced.
bool AtomicFileWriter::CheckTarget(unsigned& permissions, bool& exists) {
    struct stat info;
    exists = false;
    if (lstat(mTargetPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(mTargetPath.c_str(), resolved))
            mTargetPath = resolved;
    }
    // A missing target is fine and simply leaves `exists` false; any other stat error refuses the
    // write.
    if (stat(mTargetPath.c_str(), &info) != 0)
        return errno == ENOENT;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // Renaming needs write access to the folder only, so without this test a read-only file would
    // be replaced.
    if (access(mTargetPath.c_str(), W_OK) != 0)
        return false;
    exists = true;
    permissions = unsigned(info.st_mode) & 07777u;
    return true;
}

int AtomicFileWriter::CreateTemp(unsigned permissions, bool keepPermissions) {
    const String folder = mTargetPath.GetPath();
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        mTempPath = MakeTempPath(folder, attempt);
        // 0666 less the umask is what fopen gives a new file.
        int fd = open(mTempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The umask trims the mode given to open, so the old file's exact bits are set
            // afterwards.
            if (keepPermissions)
                fchmod(fd, mode_t(permissions));
            return fd;
        }
        // Only a name clash is worth another try; a missing folder or a full disk would fail
        // again.
        if (errno != EEXIST)
            break;
    }
    mTempPath.clear();
    return -1;
}

bool AtomicFileWriter::Begin(const String& targetPath) {
    Abandon();
    mTargetPath = targetPath;
    mTargetPath.BackslashesToSlashes();
    mbFailed = false;
    unsigned permissions = 0;
    bool exists = false;
    if (mTargetPath.empty() || !CheckTarget(permissions, exists))
        return false;
    const int fd = CreateTemp(permissions, exists);
    if (fd < 0)
        return false;
    mpStream = fdopen(fd, "wb");
    if (!mpStream) {
        // close and unlink may overwrite errno, so the cause is saved for the caller.
        const int error = errno;
        close(fd);
        unlink(mTempPath.c_str());
        mTempPath.clear();
        errno = error;
        return false;
    }
    return true;
}

size_t AtomicFileWriter::Write(const void* bytes, size_t count) {
    if (!mpStream || count == 0)
        return 0;
    const size_t written = std::fwrite(bytes, 1, count, mpStream);
    if (written != count)
        mbFailed = true;
    return written;
}

bool AtomicFileWriter::Commit() {
    if (!mpStream)
        return false;
    FILE* stream = mpStream;
    mpStream = nullptr;
    // Order matters: fflush hands stdio's buffer to the system, then fsync forces it to disk.
    // Renaming earlier could leave a truncated target after a crash.
    bool ok = !mbFailed && !std::ferror(stream) && std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
    // fclose comes first in the expression so that the stream is closed even after an earlier
    // failure.
    ok = std::fclose(stream) == 0 && ok;
    if (ok && rename(mTempPath.c_str(), mTargetPath.c_str()) == 0) {
        SyncFolder(mTargetPath.GetPath());
        mTempPath.clear();
        return true;
    }
    const int error = errno;
    unlink(mTempPath.c_str());
    mTempPath.clear();
    mbFailed = true;
    errno = error;
    return false;
}

// Harmless when nothing is open, which lets Begin and the destructor call it unconditionally, even
// after a successful Commit.
void AtomicFileWriter::Abandon() {
    if (mpStream) {
        std::fclose(mpStream);
        mpStream = nullptr;
    }
    if (!mTempPath.empty()) {
        unlink(mTempPath.c_str());
        mTempPath.clear();
    }
}

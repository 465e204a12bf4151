/*
 * Wraps a C stream in the engine's file interface and remembers its position, so that Tell can
 * often answer without asking the stream. Open picks the stream by mode: a replacing write borrows
 * the writer's stream while the other modes own theirs, and mbReplacing decides who closes it.
 * Calls that leave the position uncertain set mKnownPosition to -1.
 */
#include "meta/resource/FileiPhone.h"

#include <climits>
#include <sys/stat.h>

namespace {

// Positions are long but the interface answers int32_t: 3000000000 becomes 2147483647, and ftell's
// -1 stays -1.
int32_t ClampPosition(long value) {
    if (value < 0)
        return -1;
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

} // namespace

FileiPhone::~FileiPhone() {
    if (mbReplacing)
        mWriter.Abandon();
    else if (mpStream)
        std::fclose(mpStream);
    mpStream = nullptr;
}

bool FileiPhone::Open(const String& path, int32_t mode, int32_t flags) {
    SetFlags(flags);
    if (mpStream)
        return false;
    SetName(path);
    mKnownPosition = -1;
    String osPath(path);
    osPath.BackslashesToSlashes();
    if (mode == kModeWrite) {
        mFlags |= kOpenForWrite;
        if (mWriter.Begin(osPath)) {
            mpStream = mWriter.GetStream();
            mbReplacing = true;
        }
    } else if (mode == kModeAppend) {
        mFlags |= kOpenForWrite;
        mpStream = std::fopen(osPath.c_str(), "ab");
    } else if (mode == kModeRead) {
        mFlags |= kOpenForRead;
        mpStream = std::fopen(osPath.c_str(), "rb");
    }
    return mpStream != nullptr;
}

bool FileiPhone::Close() {
    if (!mpStream)
        return false;
    FILE* stream = mpStream;
    // Cleared before closing, so a failed close still leaves the object closed and a second Close
    // answers false.
    mpStream = nullptr;
    mKnownPosition = -1;
    // The writer checks the stream's error flag and closes it itself.
    if (mbReplacing) {
        mbReplacing = false;
        return mWriter.Commit();
    }
    return std::fclose(stream) == 0;
}

int32_t FileiPhone::Seek(int32_t offset, int32_t whence) {
    if (!mpStream)
        return -1;
    // Forgotten first, so a failed seek leaves no stale value for Tell.
    mKnownPosition = -1;
    if (std::fseek(mpStream, long(offset), whence) != 0)
        return -1;
    mKnownPosition = std::ftell(mpStream);
    return ClampPosition(mKnownPosition);
}

int32_t FileiPhone::Tell() {
    if (!mpStream)
        return -1;
    if (mKnownPosition < 0)
        mKnownPosition = std::ftell(mpStream);
    return ClampPosition(mKnownPosition);
}

int32_t FileiPhone::GetSize() {
    if (!mpStream)
        return 0;
    // Buffered bytes of a write count too.
    if (IsOpenForWrite())
        std::fflush(mpStream);
    struct stat info;
    if (fstat(fileno(mpStream), &info) != 0)
        return 0;
    return info.st_size > INT32_MAX ? INT32_MAX : int32_t(info.st_size);
}

int32_t FileiPhone::Read(void* destination, int32_t count) {
    if (!mpStream || count <= 0)
        return 0;
    const size_t got = std::fread(destination, 1, size_t(count), mpStream);
    // From a known 100, a full read of 50 gives 150; a short read gives -1, and the next Tell asks
    // ftell. An unknown position stays unknown.
    if (mKnownPosition >= 0 && got == size_t(count))
        mKnownPosition += long(got);
    else
        mKnownPosition = -1;
    return int32_t(got);
}

int32_t FileiPhone::Write(const void* source, int32_t count) {
    if (!mpStream || count <= 0)
        return 0;
    mKnownPosition = -1; // an appending stream writes at the end, wherever it stood
    const size_t written = std::fwrite(source, 1, size_t(count), mpStream);
    // The writer is told of a short write, so that Close does not put an incomplete file over the
    // target.
    if (mbReplacing && written != size_t(count))
        mWriter.MarkFailed();
    return int32_t(written);
}

/*
 * Copies presented pictures into memory or writes them out as PNG files, and checks a capture
 * folder before use. Both sinks take a borrowed frame in OnPresent and finish with its pixels
 * before returning. The memory sink keeps the last picture packed and top-down, which its pixel
 * lookup relies on. The PNG sink derives each file name from the frame's number and can log each
 * successful write to a list file.
 */
#include "platform/host/HostFrameSink.h"

#include "core/FrameClock.h"
#include "platform/host/HostDevice.h"
#include "platform/host/HostPng.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

void HostFrameBuffer::OnPresent(const HostFrame& frame) {
    mWidth = frame.mWidth;
    mHeight = frame.mHeight;
    mNumber = frame.mNumber;
    ++mPresents;
    const size_t row = size_t(frame.mWidth) * 4;
    mRgba.resize(row * size_t(frame.mHeight));
    // Going through Row(y) puts the top row first whatever the sign of the frame's row step, and
    // drops any gap between source rows.
    for (int32_t y = 0; y < frame.mHeight; ++y)
        std::memcpy(mRgba.data() + row * size_t(y), frame.Row(y), row);
}

const uint8_t* HostFrameBuffer::GetPixel(int32_t x, int32_t y) const {
    // Before the first present both sizes are 0, so every coordinate gives null.
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight)
        return nullptr;
    // In a picture 4 pixels wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
    return &mRgba[(size_t(y) * size_t(mWidth) + size_t(x)) * 4];
}

HostPngSink::HostPngSink(const String& folder, const char* prefix)
    : mFolder(folder), mPrefix(prefix ? prefix : "frame") {}

String HostPngSink::GetFramePath(int32_t number) const {
    char name[64];
    std::snprintf(name, sizeof(name), "%s_%06d.png", mPrefix.c_str(), int(number));
    if (!mFolder.empty() && mFolder.c_str()[mFolder.size() - 1] == '/')
        return mFolder + name;
    return mFolder + "/" + name;
}

HostPngSink::~HostPngSink() {
    if (mpFrameList)
        std::fclose(mpFrameList);
}

bool HostPngSink::ListFramesIn(const String& path) {
    if (mpFrameList)
        std::fclose(mpFrameList);
    // A failed open leaves the pointer null, so later captures are still written, just not listed.
    mpFrameList = std::fopen(path.c_str(), "wb");
    return mpFrameList != nullptr;
}

void HostPngSink::OnPresent(const HostFrame& frame) {
    const String path = GetFramePath(frame.mNumber);
    if (WriteHostPng(path, frame.mWidth, frame.mHeight, frame.mpTopRow, frame.mRowStep)) {
        ++mWritten;
        if (mpFrameList) {
            // Flushed per line: a run ended by a signal still lists what it wrote.
            std::fprintf(mpFrameList, "%s_%06d.png %d\n", mPrefix.c_str(), int(frame.mNumber),
                         int(FrameClock::GetFrameNumber()));
            std::fflush(mpFrameList);
        }
        return;
    }
    // The old value is tested, so only the first failure prints while the count keeps rising.
    if (mFailed++ == 0)
        std::fprintf(stderr, "qvgame: cannot write the frame capture \"%s\"\n", path.c_str());
}

bool PrepareHostCaptureFolder(const String& folder, String& reason) {
    if (folder.empty()) {
        reason = "no folder named";
        return false;
    }
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 && !HostMakeFolders(folder)) {
        reason = String("cannot be made (") + std::strerror(errno) + ")";
        return false;
    }
    // The second look also catches a path that existed all along but is a plain file.
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        reason = "not a folder";
        return false;
    }
    // Creating files in a folder takes search permission as well as write permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        reason = "not writable";
        return false;
    }
    return true;
}

#pragma once
// Where the host view's presented pictures go: a buffer that tests read, or PNG files.
#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// One presented picture: RGBA, 4 bytes a pixel. `mNumber` counts the view's presents from 1;
// `mScreen` is the screen it was presented on (0 main, 1 external). The rows may lie in memory either
// way up (a GL read-back is bottom row first and is handed on uncopied): Row(y) is row y counted from
// the top, and `mRowStep` the bytes from a row to the one below it, negative for bottom-up rows. The
// pixels live only for the call.
struct HostFrame {
    int32_t mScreen = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mNumber = 0;
    const uint8_t* mpTopRow = nullptr;
    ptrdiff_t mRowStep = 0;

    const uint8_t* Row(int32_t y) const { return mpTopRow + ptrdiff_t(y) * mRowStep; }
    // Rows stored bottom row first, `stride` bytes apart, from `pixels` on (as glReadPixels leaves
    // them); mHeight is set first.
    void SetBottomUpRows(const uint8_t* pixels, size_t stride) {
        mpTopRow = mHeight > 0 ? pixels + stride * size_t(mHeight - 1) : pixels;
        mRowStep = -ptrdiff_t(stride);
    }
};

class HostFrameSink {
public:
    virtual ~HostFrameSink() = default;
    virtual void OnPresent(const HostFrame& frame) = 0;
};

// Keeps a copy of the last picture and counts the presents it saw.
class HostFrameBuffer final : public HostFrameSink {
public:
    void OnPresent(const HostFrame& frame) override;

    // The RGBA bytes of pixel (x, y), y from the top; null outside the picture.
    const uint8_t* GetPixel(int32_t x, int32_t y) const;

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mNumber = 0;
    int32_t mPresents = 0;
    std::vector<uint8_t> mRgba;
};

// Writes each picture as FOLDER/PREFIX_NNNNNN.png (NNNNNN the present's number, RGB; the prefix is
// "frame" for the main screen, "screen1" for the external one). A file that cannot be written gives
// one line on standard error (the first only); later frames still try.
class HostPngSink final : public HostFrameSink {
public:
    explicit HostPngSink(const String& folder, const char* prefix = "frame");
    ~HostPngSink() override;
    HostPngSink(const HostPngSink&) = delete;
    HostPngSink& operator=(const HostPngSink&) = delete;
    void OnPresent(const HostFrame& frame) override;
    // From here on each written capture adds the line "NAME F" to the file at `path` (made anew), F
    // the frame clock's frame number, so a reader finds a frame's capture without counting presents.
    // False when the file cannot be made.
    bool ListFramesIn(const String& path);

    String GetFramePath(int32_t number) const;
    int32_t GetWrittenCount() const { return mWritten; }
    int32_t GetFailedCount() const { return mFailed; }

private:
    String mFolder;
    String mPrefix;
    int32_t mWritten = 0;
    int32_t mFailed = 0;
    FILE* mpFrameList = nullptr;
};

// Readies a capture folder: made with its missing parents when absent, and it must be a folder the
// process can write to. False with the reason ("not a folder", ...) otherwise.
bool PrepareHostCaptureFolder(const String& folder, String& reason);

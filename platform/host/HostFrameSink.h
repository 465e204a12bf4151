#pragma once
// Where the host view's presented pictures go: a buffer that tests read, or PNG files.
#include "core/String.h"

#include <cstdint>
#include <vector>

// One presented picture: RGBA, 4 bytes a pixel, top row first. `mNumber` counts the view's presents
// from 1. The pixels live only for the call.
struct HostFrame {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mNumber = 0;
    const uint8_t* mpRgba = nullptr;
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

// Writes each picture as FOLDER/frame_NNNNNN.png (NNNNNN the present's number, RGB). A file that
// cannot be written gives one line on standard error (the first only); later frames still try.
class HostPngSink final : public HostFrameSink {
public:
    explicit HostPngSink(const String& folder);
    void OnPresent(const HostFrame& frame) override;

    String GetFramePath(int32_t number) const;
    int32_t GetWrittenCount() const { return mWritten; }
    int32_t GetFailedCount() const { return mFailed; }

private:
    String mFolder;
    int32_t mWritten = 0;
    int32_t mFailed = 0;
};

// Readies a capture folder: made with its missing parents when absent, and it must be a folder the
// process can write to. False with the reason ("not a folder", ...) otherwise.
bool PrepareHostCaptureFolder(const String& folder, String& reason);

/*
 * Answers screen queries from a stored buffer size, a letterbox flag and a forced aspect, without
 * drawing. GetViewportRect passes the stored size through GetLetterboxViewport, which hands over
 * to ComputeLetterboxRect while letterboxing is on. Nothing is cached, so a query sees the latest
 * setter or ResetScreen call.
 */
#include "render/NullRenderDevice.h"

#include "core/FloatToInt.h"
#include "scene/Camera.h"

bool NullRenderDevice::Initialize(void*) {
    // The request to fail is used up by one start, so the next one succeeds.
    if (mbFailNextStart) {
        mbFailNextStart = false;
        return false;
    }
    mbInitialized = true;
    Camera::InvalidateAllProjections();
    return true;
}

void NullRenderDevice::GetWindowSize(int32_t& width, int32_t& height) {
    width = mWidth;
    height = mHeight;
}

float NullRenderDevice::GetAspectRatio() {
    if (mbLetterboxing)
        return mForcedAspect;
    // An empty buffer answers 0, which ComputeLetterboxRect treats as no usable aspect.
    return mHeight > 0 ? float(uint32_t(mWidth)) / float(uint32_t(mHeight)) : 0.0f;
}

Rect NullRenderDevice::GetViewportRect() {
    int32_t x = 0, y = 0, w = 0, h = 0;
    GetLetterboxViewport(mWidth, mHeight, x, y, w, h);
    return Rect{x, y, x + w, y + h};
}

void NullRenderDevice::GetLetterboxViewport(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& outWidth,
                                            int32_t& outHeight) {
    if (mbLetterboxing) {
        ComputeLetterboxRect(width, height, x, y, outWidth, outHeight);
        return;
    }
    x = y = 0;
    outWidth = width;
    outHeight = height;
}

void NullRenderDevice::ComputeLetterboxRect(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& w,
                                            int32_t& h) {
    const float aspect = GetAspectRatio();
    x = y = 0;
    w = width;
    h = height;
    // An empty buffer or a useless aspect leaves the whole buffer.
    if (width <= 0 || height <= 0 || !(aspect > 0.0f))
        return;
    // At 4:3, a 1920 by 1080 buffer is too wide: w = 1440 and x = 240. A 768 by 1024 one is too
    // tall: h = 576 and y = 224.
    if (float(width) / float(height) > aspect) {
        w = SaturatingTruncToInt32(aspect * float(height));
        x = (width - w) / 2;
    } else {
        h = SaturatingTruncToInt32((1.0f / aspect) * float(width));
        y = (height - h) / 2;
    }
}

void NullRenderDevice::SetBackBufferSize(int32_t width, int32_t height) {
    mWidth = width > 0 ? width : 0;
    mHeight = height > 0 ? height : 0;
}

void NullRenderDevice::ResetScreen() {
    mWidth = kWidth;
    mHeight = kHeight;
    mbLetterboxing = true;
    mForcedAspect = kDefaultAspect;
}

NullRenderDevice& GetNullRenderDevice() {
    static NullRenderDevice sDevice;
    return sDevice;
}

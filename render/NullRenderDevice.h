#pragma once
#include "engine/RenderDeviceInterface.h"

#include <cstdint>

// The render device until the renderer lands: a back buffer (1024 by 768 unless set) that draws
// nothing. It counts its frames and presents, so tests and the shell can see the frame road taken.
// A start can be made to fail (the engine then reports fatal error 1 and goes on).
//
// Its screen facts are the real device's: letterboxing starts on with a forced aspect of 4:3, the
// viewport is the letterbox rectangle of the back buffer while it is on and the whole buffer
// otherwise. A start marks every camera's projection stale, so new screen dimensions are taken up.
class NullRenderDevice final : public RenderDeviceInterface {
public:
    static constexpr int32_t kWidth = 1024;
    static constexpr int32_t kHeight = 768;
    static constexpr float kDefaultAspect = 4.0f / 3.0f;

    bool Initialize(void* nativeWindow) override;
    void Shutdown() override { mbInitialized = false; }
    void GetWindowSize(int32_t& width, int32_t& height) override;
    void BeginFrame() override { ++mBeginFrameCount; }
    void Present() override { ++mPresentCount; }
    void SetScaledFrameBufferEnabled(bool enabled) override { mbScaledFrameBuffer = enabled; }
    void SetScaledFrameBufferFactor(float factor) override { mScaledFrameBufferFactor = factor; }

    bool IsLetterboxing() override { return mbLetterboxing; }
    float GetAspectRatio() override;
    Rect GetViewportRect() override;
    void GetLetterboxViewport(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& outWidth,
                              int32_t& outHeight) override;

    // The largest centred rectangle of GetAspectRatio inside width × height (x, y, w, h).
    void ComputeLetterboxRect(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& w, int32_t& h);

    // Negative sizes count as 0. The size, flag and aspect stay until set again or ResetScreen.
    void SetBackBufferSize(int32_t width, int32_t height);
    void SetLetterboxing(bool on) { mbLetterboxing = on; }
    void SetAspectRatio(float aspect) { mForcedAspect = aspect; }
    // 1024 by 768, letterboxing on at 4:3.
    void ResetScreen();

    bool IsInitialized() const { return mbInitialized; }
    int32_t GetBeginFrameCount() const { return mBeginFrameCount; }
    int32_t GetPresentCount() const { return mPresentCount; }
    bool IsScaledFrameBufferEnabled() const { return mbScaledFrameBuffer; }
    float GetScaledFrameBufferFactor() const { return mScaledFrameBufferFactor; }
    void SetFailNextStartForTests(bool fail) { mbFailNextStart = fail; }

private:
    bool mbInitialized = false;
    bool mbFailNextStart = false;
    bool mbScaledFrameBuffer = false;
    float mScaledFrameBufferFactor = 1.0f;
    int32_t mBeginFrameCount = 0;
    int32_t mPresentCount = 0;
    int32_t mWidth = kWidth;
    int32_t mHeight = kHeight;
    bool mbLetterboxing = true;
    float mForcedAspect = kDefaultAspect;
};

NullRenderDevice& GetNullRenderDevice();

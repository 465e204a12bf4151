#pragma once
#include "engine/RenderDeviceInterface.h"

#include <cstdint>

// The render device until the renderer lands: a 1024 by 768 back buffer that draws nothing. It
// counts its frames and presents, so tests and the shell can see the frame road taken. A start can
// be made to fail (the engine then reports fatal error 1 and goes on).
class NullRenderDevice final : public RenderDeviceInterface {
public:
    static constexpr int32_t kWidth = 1024;
    static constexpr int32_t kHeight = 768;

    bool Initialize(void* nativeWindow) override;
    void Shutdown() override { mbInitialized = false; }
    void GetWindowSize(int32_t& width, int32_t& height) override;
    void BeginFrame() override { ++mBeginFrameCount; }
    void Present() override { ++mPresentCount; }
    void SetScaledFrameBufferEnabled(bool enabled) override { mbScaledFrameBuffer = enabled; }
    void SetScaledFrameBufferFactor(float factor) override { mScaledFrameBufferFactor = factor; }

    bool IsInitialized() const { return mbInitialized; }
    int32_t GetBeginFrameCount() const { return mBeginFrameCount; }
    int32_t GetPresentCount() const { return mPresentCount; }
    bool IsScaledFrameBufferEnabled() const { return mbScaledFrameBuffer; }
    float GetScaledFrameBufferFactor() const { return mScaledFrameBufferFactor; }
    void SetFailNextStart(bool fail) { mbFailNextStart = fail; }

private:
    bool mbInitialized = false;
    bool mbFailNextStart = false;
    bool mbScaledFrameBuffer = false;
    float mScaledFrameBufferFactor = 1.0f;
    int32_t mBeginFrameCount = 0;
    int32_t mPresentCount = 0;
};

NullRenderDevice& GetNullRenderDevice();

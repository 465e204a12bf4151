#pragma once
// The view the render benchmarks start the device on: ES 2, 320 x 240, no frame buffers of its own,
// so the device starts on the null GL backend or on the host's Mesa context alike.
#include "render/PlatformViewServices.h"

struct RenderBenchView final : PlatformViewServices {
    int32_t GetGlApiVersion() override { return 2; }
    bool IsGLES2Context() override { return true; }
    void GetBackBufferSize(int32_t& width, int32_t& height) override {
        width = 320;
        height = 240;
    }
};

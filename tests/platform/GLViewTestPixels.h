#pragma once
// Pixel helpers of the GL view tests: fills of the bound frame buffer, a captured pixel's check and a
// frame buffer's depth attachment.
#include "platform/host/HostFrameSink.h"
#include "render/GlApi.h"

#include <gtest/gtest.h>

#include <cstdint>

struct ViewTestRgb {
    int r, g, b;
};

// Fills a rectangle (GL coordinates, y up) of the bound frame buffer.
inline void FillViewTestRect(int32_t x, int32_t y, int32_t width, int32_t height, float r, float g, float b) {
    GL::Enable(GL_SCISSOR_TEST);
    GL::Scissor(x, y, width, height);
    GL::ClearColor(r, g, b, 1.0f);
    GL::Clear(GL_COLOR_BUFFER_BIT);
    GL::Disable(GL_SCISSOR_TEST);
}

// The bound frame buffer: red in its top half, blue below.
inline void FillViewTestRedOverBlue(int32_t width, int32_t height) {
    FillViewTestRect(0, height / 2, width, height - height / 2, 1.0f, 0.0f, 0.0f);
    FillViewTestRect(0, 0, width, height / 2, 0.0f, 0.0f, 1.0f);
}

inline void ExpectViewTestPixel(const HostFrameBuffer& frame, int32_t x, int32_t y, ViewTestRgb want) {
    const uint8_t* pixel = frame.GetPixel(x, y);
    ASSERT_NE(pixel, nullptr) << x << "," << y;
    EXPECT_EQ(pixel[0], want.r) << x << "," << y;
    EXPECT_EQ(pixel[1], want.g) << x << "," << y;
    EXPECT_EQ(pixel[2], want.b) << x << "," << y;
}

// The object type on `framebuffer`'s depth attachment (GL_NONE without one); unbinds after.
inline GLint ViewTestDepthAttachment(uint32_t framebuffer) {
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLint type = -1;
    GL::GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                            &type);
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    return type;
}

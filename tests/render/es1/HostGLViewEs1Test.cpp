// The host view on a context forced to API 1: OpenGL ES-CM 1.1, always direct, frame buffers through
// the OES entries, and presentation.
#include "render/GlTestContext.h"
#include "platform/host/HostFrameSink.h"
#include "platform/host/HostGLContext.h"
#include "platform/host/HostGLView.h"
#include "platform/ios/FramebufferTable.h"
#include "render/GlApi.h"
#include "render/PlatformViewServices.h"

#include <cstring>
#include <memory>

namespace {

// Checks that a host view on API 1 draws straight into its own frame buffer and hands the result
// to its sinks. The first test establishes the context version; the second creates a view, clears
// its frame buffer to green, presents, and looks at the pixels a sink received.
class HostGLViewEs1Test : public GlTest {};

} // namespace

TEST_F(HostGLViewEs1Test, ForcedApiOneGivesOpenGLESCM11) {
    EXPECT_EQ(GetHostGLApiVersion(), 1);
    EXPECT_EQ(PlatformViewServices::Get().GetGlApiVersion(), 1);
    const char* version = reinterpret_cast<const char*>(GL::GetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // Compares the first 16 characters, the length of the expected text, so whatever the driver
    // appends is ignored.
    EXPECT_EQ(std::strncmp(version, "OpenGL ES-CM 1.1", 16), 0) << version;
    EXPECT_FALSE(IsGLES2Context());
    EXPECT_FALSE(PlatformViewServices::Get().IsGLES2Context());
}

TEST_F(HostGLViewEs1Test, NeverOffscreenAndPresentsTheViewBuffer) {
    // Even an explicit request for offscreen rendering must end in direct rendering on this
    // context.
    for (HostRenderMode mode : {eHostRenderAuto, eHostRenderOffscreen}) {
        HostViewSettings settings;
        settings.mWidth = 32;
        settings.mHeight = 16;
        settings.mRenderMode = mode;
        String error;
        std::unique_ptr<HostGLView> view = HostGLView::Create(settings, error);
        ASSERT_TRUE(view) << error.c_str();
        EXPECT_FALSE(view->IsOffscreen());
        EXPECT_FALSE(IsOffscreenRenderMode());
        EXPECT_EQ(GetDefaultFramebuffer(), view->GetViewFramebufferName());
        // Direct rendering has no texture behind it, hence the zero name.
        EXPECT_EQ(GetBackBufferTexture(), 0u);
        EXPECT_EQ(GetViewFramebuffer(eFramebufferMainView), 0u);

        HostFrameBuffer frame;
        view->AddSink(&frame);
        GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
        GL::ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        GL::Clear(GL_COLOR_BUFFER_BIT);
        PresentRenderbuffers();
        ASSERT_EQ(frame.mPresents, 1);
        ASSERT_EQ(frame.mWidth, 32);
        // The last pixel of the 32 by 16 frame, which shows that the clear reached the far corner.
        const uint8_t* pixel = frame.GetPixel(31, 15);
        ASSERT_NE(pixel, nullptr);
        EXPECT_EQ(pixel[0], 0);
        EXPECT_EQ(pixel[1], 255);
        EXPECT_EQ(pixel[2], 0);
        EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
    }
}

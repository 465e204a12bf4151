#include "render/GlTestContext.h"

#include "core/String.h"
#include "platform/host/HostGLContext.h"
#include "platform/host/HostGLView.h"
#include "platform/ios/FramebufferTable.h"
#include "render/GlApi.h"

#include <memory>

HostGLView* GetGlTestView(const char*& error) {
    // Made once and kept for the process: GL objects of one test may outlive it in the engine's
    // static resources, and the context is the process's anyway.
    static String sError;
    static std::unique_ptr<HostGLView> sView = [] {
#ifdef QV_GL_TEST_API
        ForceHostGLApiVersion(QV_GL_TEST_API);
#endif
        HostViewSettings settings;
        settings.mWidth = GlTest::kViewWidth;
        settings.mHeight = GlTest::kViewHeight;
        settings.mRenderMode = eHostRenderDirect;
        return HostGLView::Create(settings, sError);
    }();
    error = sError.c_str();
    return sView.get();
}

HostGLView& GlTest::GetView() {
    const char* error = nullptr;
    return *GetGlTestView(error);
}

void GlTest::SetUp() {
    const char* error = "";
    HostGLView* view = GetGlTestView(error);
    ASSERT_NE(view, nullptr) << "the GL tests cannot start: " << error;
    ASSERT_TRUE(view->MakeMain()) << "the shared view's frame buffers are incomplete";
    GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
    GL::Viewport(0, 0, kViewWidth, kViewHeight);
    ClearGlErrorInjection();
    for (int32_t i = 0; i < 16 && GL::GetError() != GL_NO_ERROR; ++i) {
    }
    ResetGlCallCounts();
}

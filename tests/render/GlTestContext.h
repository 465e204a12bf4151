#pragma once
// The GL test environment: the process's surfaceless OpenGL ES context (API 2; API 1 in a program
// built with QV_GL_TEST_API=1) and one shared 320x240 host view that draws straight into its render
// buffer. GL tests derive their fixture from GlTest; CPU-only tests call UseNullGlApi() instead.
#include <gtest/gtest.h>

#include <cstdint>

class HostGLView;

// Each test starts with the context current and the GL table loaded, the shared view as the main
// view with its render services installed, its frame buffer bound with a full viewport, no injected
// GL errors and zeroed call counts. Without a context the test fails (it is never skipped).
class GlTest : public ::testing::Test {
public:
    static constexpr int32_t kViewWidth = 320;
    static constexpr int32_t kViewHeight = 240;

protected:
    void SetUp() override;

    static HostGLView& GetView();
};

// The shared view, made with the context on first use; null (the reason in `error`) without one.
HostGLView* GetGlTestView(const char*& error);

// The render device on an OpenGL ES-CM 1.1 context: the alpha test is applied through GL.
#include "render/GlTestContext.h"
#include "render/GLRenderDevice.h"
#include "render/GlApi.h"
#include "render/K3RenderStateBlock.h"
#include "render/RenderDevice.h"

namespace {

// Checks that a render state change reaches GL as the single call it needs. A first block sets the
// alpha test up, the call counters are cleared, and a second block that differs in the reference
// alone is applied and counted.
class RenderDeviceEs1Test : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        GetGLRenderDevice().InitLayout();
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        ResetGlCallCounts();
    }
    void TearDown() override { RenderDevice::Shutdown(); }
};

TEST_F(RenderDeviceEs1Test, AlphaReferenceChangeIssuesOneAlphaFunc) {
    ASSERT_FALSE(RenderDevice::IsGLES2());
    // Starting from the current state keeps the other fields equal, so they cause no calls.
    K3RenderStateBlock block = RenderDevice::GetCurrentState();
    K3RenderStateBlock::SetField(block, K3RenderStateBlock::eRSAlphaTestEnable, 1);
    K3RenderStateBlock::SetField(block, K3RenderStateBlock::eRSAlphaFunc, 5);
    RenderDevice::SetRenderState(block);
    ResetGlCallCounts();
    K3RenderStateBlock::SetField(block, K3RenderStateBlock::eRSAlphaRef, 128);
    RenderDevice::SetRenderState(block);
    EXPECT_EQ(GetGlCallCount(eGl_AlphaFunc), 1u);
    // The total shows that enable and function were not sent again.
    EXPECT_EQ(GetGlTotalCallCount(), 1u);

    EXPECT_TRUE(GL::IsEnabled(GL_ALPHA_TEST));
    GLint function = 0;
    GL::GetIntegerv(GL_ALPHA_TEST_FUNC, &function);
    EXPECT_EQ(function, GL_GREATER);
    GLfloat reference = 0.0f;
    GL::GetFloatv(GL_ALPHA_TEST_REF, &reference);
    // The reference is a byte in the block and a fraction in GL: 128 / 255 is about 0.502.
    EXPECT_NEAR(reference, 128.0f / 255.0f, 1e-3f);
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

} // namespace

// Deferred render-target binding, the target and depth stacks and the device's clears, checked by
// GL call counts and by reading pixels back.
#include "GlTestContext.h"

#include "platform/ios/FramebufferTable.h"
#include "render/GLRenderDevice.h"
#include "render/GlApi.h"
#include "render/K3RenderTarget.h"
#include "render/K3ZBuffer.h"
#include "render/RenderDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

// One RGBA pixel with channels from 0 to 255. They are ints so that an expected value computed
// from a float, such as a background alpha, goes in without a narrowing conversion.
struct BindingPixel {
    int r, g, b, a;
};

// Each channel may be off by one step, which absorbs rounding between float colours and 8-bit
// storage: 254 passes for 255, 253 does not.
bool BindingPixelNear(const BindingPixel& got, const BindingPixel& want) {
    return std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1 &&
           std::abs(got.a - want.a) <= 1;
}

::testing::AssertionResult PixelIs(const BindingPixel& got, const BindingPixel& want) {
    if (BindingPixelNear(got, want))
        return ::testing::AssertionSuccess();
    // The result carries both pixels, so a failing EXPECT_TRUE prints the colours instead of just
    // "false".
    return ::testing::AssertionFailure() << "pixel (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a
                                         << "), expected (" << want.r << ", " << want.g << ", " << want.b << ", "
                                         << want.a << ")";
}

// Reads from whatever frame buffer is bound at the moment, so the caller has to bind, or flush the
// device, first.
BindingPixel ReadBoundPixel(int32_t x, int32_t y) {
    uint8_t p[4] = {};
    GL::PixelStorei(GL_PACK_ALIGNMENT, 1);
    GL::ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return BindingPixel{p[0], p[1], p[2], p[3]};
}

// A pixel of a render texture, read through a frame buffer of the test's own; the device must
// bind again afterwards.
BindingPixel ReadTargetPixel(const K3RenderTarget* target, int32_t x, int32_t y) {
    GLuint framebuffer = 0;
    GL::GenFramebuffers(1, &framebuffer);
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GL::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->GetGLTexture(), 0);
    const BindingPixel pixel = ReadBoundPixel(x, y);
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    GL::DeleteFramebuffers(1, &framebuffer);
    // The raw binds above changed GL behind the device's record. Without the dirty mark the next
    // FlushRenderTarget would find nothing to do, and drawing would go to frame buffer 0. Because
    // this helper makes GL calls and dirties the binding, tests check call counts before they read
    // pixels with it.
    RenderDevice::SetRenderTargetBindingDirty(true);
    return pixel;
}

// The name starts at -1, which no buffer name equals, so a query that GL rejects cannot pass for a
// real attachment.
GLint BoundDepthAttachment() {
    GLint name = -1;
    GL::GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                            &name);
    return name;
}

GLint BoundFramebuffer() {
    GLint name = -1;
    GL::GetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
    return name;
}

} // namespace

// Each test starts with two pooled 32 x 32 targets filled with green, no target chosen and the GL
// call counts at zero. A pixel that is still green therefore shows that no clear of another colour
// reached it.
class TargetBindingTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        GetGLRenderDevice().InitLayout();
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        mT = K3RenderTarget::GetPooled(kSize, kSize, 1);
        mU = K3RenderTarget::GetPooled(kSize, kSize, 1);
        ASSERT_NE(mT, nullptr);
        ASSERT_NE(mU, nullptr);
        // Both start green, and nothing is chosen.
        for (K3RenderTarget* target : {mT, mU}) {
            RenderDevice::SetRenderTarget(target, true, true, 0.0f, 1.0f, 0.0f, 1.0f);
            // Choosing a target only records the clear; the flush binds the target and runs it, so
            // each target really is green before the next is chosen.
            RenderDevice::FlushRenderTarget();
        }
        RenderDevice::SetRenderTarget(nullptr, true, false);
        // Drops the binds and clears made by the set-up, so tests can expect exact counts.
        ResetGlCallCounts();
    }
    // The pool is reached through static functions and outlives the fixture, so it is emptied
    // here; otherwise targets still marked in use would pile up from test to test.
    void TearDown() override {
        RenderDevice::Shutdown();
        K3RenderTarget::ResetPool();
    }

    static constexpr int32_t kSize = 32;
    static constexpr BindingPixel kGreen{0, 255, 0, 255};
    K3RenderTarget* mT = nullptr;
    K3RenderTarget* mU = nullptr;
};

TEST_F(TargetBindingTest, ClearAskedWithATargetReachesItBeforeTheNextChoice) {
    RenderDevice::SetRenderTarget(mT, false, true, 1.0f, 0.0f, 0.0f, 1.0f);
    // Only the colour bit is pending: a clear asked with a target does not touch depth or stencil.
    EXPECT_EQ(RenderDevice::GetPendingClear(), uint32_t(GL_COLOR_BUFFER_BIT));
    // Leaving T is the last moment at which its clear can still land on it, so the choice of U has
    // to run it first. If the clear stayed pending, the flush below would turn U red and leave T
    // green.
    RenderDevice::SetRenderTarget(mU, false, false);
    EXPECT_EQ(RenderDevice::GetPendingClear(), 0u);
    RenderDevice::FlushRenderTarget(); // the first draw on U
    EXPECT_EQ(GetGlCallCount(eGl_Clear), 1u) << "T only";

    EXPECT_TRUE(PixelIs(ReadTargetPixel(mT, 5, 5), BindingPixel{255, 0, 0, 255}));
    EXPECT_TRUE(PixelIs(ReadTargetPixel(mU, 5, 5), kGreen)) << "U is not cleared";
}

TEST_F(TargetBindingTest, ChoosingTheCurrentTargetAgainAddsNoClear) {
    RenderDevice::SetRenderTarget(mT, false, false);
    RenderDevice::FlushRenderTarget();
    ResetGlCallCounts();
    // T is already chosen, so the red clear asked for here is dropped rather than recorded. The
    // binding stays valid too, which is why the flush below makes no GL call at all and T keeps
    // its green.
    EXPECT_EQ(RenderDevice::SetRenderTarget(mT, true, true, 1.0f, 0.0f, 0.0f, 1.0f), mT);
    EXPECT_EQ(RenderDevice::GetPendingClear(), 0u);
    EXPECT_FALSE(RenderDevice::IsRenderTargetBindingDirty());
    RenderDevice::FlushRenderTarget();
    EXPECT_EQ(GetGlTotalCallCount(), 0u);
    EXPECT_TRUE(PixelIs(ReadTargetPixel(mT, 1, 1), kGreen));
}

TEST_F(TargetBindingTest, ChoosingTargetsWithoutDrawingIssuesNoBind) {
    K3ZBuffer* depth = K3ZBuffer::GetPooled(kSize, kSize, false);
    ASSERT_NE(depth, nullptr);
    // Making the depth buffer calls GL itself, so the counts are reset after it.
    ResetGlCallCounts();
    RenderDevice::SetRenderTarget(mT, true, false);
    RenderDevice::SetDepthBuffer(depth, false);
    RenderDevice::SetRenderTarget(mU, false, false);
    RenderDevice::SetRenderTarget(K3RenderTarget::GetBackBuffer(), true, false);
    RenderDevice::SetDepthBuffer(nullptr, false);
    // Five changes of target or depth buffer have been made by now, and none has reached GL. Only
    // the state left at the end matters: the back buffer with no chosen depth buffer.
    EXPECT_EQ(GetGlCallCount(eGl_BindFramebuffer), 0u);
    EXPECT_EQ(GetGlCallCount(eGl_FramebufferTexture2D), 0u);
    EXPECT_EQ(GetGlCallCount(eGl_FramebufferRenderbuffer), 0u);
    EXPECT_EQ(GetGlCallCount(eGl_Clear), 0u);
    EXPECT_TRUE(RenderDevice::IsRenderTargetBindingDirty());

    // The viewport follows the chosen target at once; the bind waits for the draw.
    EXPECT_EQ(RenderDevice::GetViewport().mWidth, kViewWidth);
    // One bind settles all five changes, straight to the view's frame buffer; the targets chosen
    // in between are not bound.
    RenderDevice::FlushRenderTarget();
    EXPECT_EQ(GetGlCallCount(eGl_BindFramebuffer), 1u);
    EXPECT_EQ(BoundFramebuffer(), GLint(GetDefaultFramebuffer()));
    RenderDevice::FlushRenderTarget();
    EXPECT_EQ(GetGlCallCount(eGl_BindFramebuffer), 1u) << "nothing changed since";
}

TEST_F(TargetBindingTest, RenderTexturesOfOneSizeShareTheDevicesDepthBuffer) {
    K3RenderTarget* a = K3RenderTarget::GetPooled(256, 256, 1);
    // The kind differs from the first target's on purpose: the shared depth buffer is found by
    // size alone.
    K3RenderTarget* b = K3RenderTarget::GetPooled(256, 256, 4);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The device may already hold buffers of other sizes, so the test compares with a starting
    // count. The first flush adds the 256 x 256 one and the second adds none.
    const int32_t before = RenderDevice::GetDepthBufferForSizeCount();
    RenderDevice::SetRenderTarget(a, true, false);
    RenderDevice::FlushRenderTarget();
    // Read after the flush, because the choice alone attaches nothing.
    const GLint first = BoundDepthAttachment();
    EXPECT_EQ(BoundFramebuffer(), GLint(RenderDevice::GetOffscreenFramebuffer()));
    RenderDevice::SetRenderTarget(b, true, false);
    RenderDevice::FlushRenderTarget();
    EXPECT_EQ(BoundDepthAttachment(), first);
    EXPECT_EQ(RenderDevice::GetDepthBufferForSizeCount(), before + 1);
    // Ties the name to the device's own buffer. Without this, two rejected queries, both -1, would
    // have passed the comparison above.
    EXPECT_EQ(first, GLint(RenderDevice::GetDepthBufferForSize(256, 256)->GetRenderBuffer()));

    // A chosen depth buffer replaces the shared one.
    K3ZBuffer* own = K3ZBuffer::GetPooled(256, 256, false);
    ASSERT_NE(own, nullptr);
    RenderDevice::SetDepthBuffer(own, false);
    RenderDevice::FlushRenderTarget();
    EXPECT_EQ(BoundDepthAttachment(), GLint(own->GetRenderBuffer()));
    // OpenGL ES 2 wants attachments of equal size, so the chosen buffer is made 256 x 256 like the
    // target.
    EXPECT_EQ(GL::CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
}

TEST_F(TargetBindingTest, PushWithoutATargetPushesNothing) {
    RenderDevice::SetRenderTarget(mT, false, false);
    RenderDevice::PushRenderTarget();
    RenderDevice::SetRenderTarget(nullptr, false, false);
    RenderDevice::PushRenderTarget();
    // Only T is on the stack. Had the null been pushed as well, the size would be 2 and the first
    // pop below would give null instead of T.
    EXPECT_EQ(RenderDevice::GetRenderTargetStackSize(), 1);
    RenderDevice::SetRenderTarget(mU, false, false);
    RenderDevice::PopRenderTarget();
    EXPECT_EQ(RenderDevice::GetRenderTarget(), mT) << "what was pushed before";
    // Popping an empty stack keeps the current choice; it does not reset it to null.
    RenderDevice::PopRenderTarget(); // empty: nothing
    EXPECT_EQ(RenderDevice::GetRenderTarget(), mT);
}

TEST_F(TargetBindingTest, DepthStackKeepsNullAndFlushesAPendingDepthClear) {
    K3ZBuffer* depth = K3ZBuffer::GetPooled(kSize, kSize, false);
    ASSERT_NE(depth, nullptr);
    RenderDevice::SetRenderTarget(mT, true, false);
    // Unlike the target stack, this one stores null as a real entry, because null is a valid
    // choice here. Skipping it would leave the pop below with nothing to restore, and the chosen
    // buffer would stay.
    RenderDevice::PushDepthBuffer(); // null: the per-size buffer
    RenderDevice::SetDepthBuffer(depth, true);
    // Depth and stencil are cleared together, so both bits are pending.
    EXPECT_EQ(RenderDevice::GetPendingClear(), uint32_t(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    ResetGlCallCounts();
    // The pending clear has to run while the chosen buffer is still attached. Run after the pop,
    // it would wipe the per-size buffer instead and leave this one with old contents.
    RenderDevice::PopDepthBuffer();
    EXPECT_EQ(GetGlCallCount(eGl_Clear), 1u) << "the clear reaches the buffer it was asked with";
    EXPECT_EQ(RenderDevice::GetDepthBuffer(), nullptr);
    // The pop changed the depth attachment, so the next draw must bind again.
    EXPECT_TRUE(RenderDevice::IsRenderTargetBindingDirty());
    EXPECT_EQ(RenderDevice::GetDepthBufferStackSize(), 0);
    RenderDevice::PopDepthBuffer(); // empty: nothing
    EXPECT_EQ(RenderDevice::GetDepthBuffer(), nullptr);
}

TEST_F(TargetBindingTest, PendingClearCoversTheWholeTargetAndKeepsTheViewport) {
    RenderDevice::SetRenderTarget(mT, false, true, 0.0f, 0.0f, 1.0f, 1.0f);
    // Covers pixels 2 to 5 in both directions. The pixels read below, 0, 16 and 31, all lie
    // outside it, so they turn blue only if the clear ignores the viewport set after it was asked
    // for.
    const ViewportRegion corner = ViewportRegion::Make(2, 2, 4, 4, 0.0f, 1.0f);
    RenderDevice::SetViewport(corner);
    RenderDevice::FlushRenderTarget();
    EXPECT_EQ(RenderDevice::GetViewport(), corner);
    EXPECT_EQ(RenderDevice::GetPendingClear(), 0u);
    for (int32_t xy : {0, 16, kSize - 1})
        EXPECT_TRUE(PixelIs(ReadTargetPixel(mT, xy, xy), BindingPixel{0, 0, 255, 255})) << "at " << xy;
}

TEST_F(TargetBindingTest, ClearsOfTheCurrentTarget) {
    const Color saved = RenderDevice::GetBackgroundColor();
    RenderDevice::OnBackgroundColorChanged(Color{1.0f, 1.0f, 0.0f, 1.0f});
    // One way of clearing T. With mUseBackground set, the blue passed to the call is ignored and
    // the device's background colour is used.
    struct Case {
        const char* mName;
        bool mRect;
        bool mUseBackground;
        BindingPixel mInside, mOutside;
    };
    const BindingPixel blue{0, 0, 255, 255};
    // The alpha is read back from the device instead of being assumed, then rounded to 8 bits: 1.0
    // gives 255.5, cut to 255.
    const BindingPixel yellow{255, 255, 0, int(RenderDevice::GetBackgroundColor().a * 255.0f + 0.5f)};
    const Case cases[] = {
        {"whole", false, false, blue, blue},
        {"whole, background", false, true, yellow, yellow},
        {"rect", true, false, blue, kGreen},
        {"rect, background", true, true, yellow, kGreen},
    };
    // Covers x 8 to 15 and y 4 to 11, so (10, 6) is inside and (20, 20) outside.
    const ViewportRegion rect = ViewportRegion::Make(8, 4, 8, 8, 0.0f, 1.0f);
    for (const Case& c : cases) {
        // U is made current first, so choosing T below is a real change and its clear is recorded;
        // choosing the current target again would add none.
        RenderDevice::SetRenderTarget(mU, false, false);
        RenderDevice::ClearColor(false, 0.0f, 1.0f, 0.0f, 1.0f);
        // A clear asked with T is replaced by ClearColor, never added to a rectangle clear.
        RenderDevice::SetRenderTarget(mT, false, true, 0.0f, 1.0f, 0.0f, 1.0f);
        // Turned on beforehand so the check below shows that ClearRect leaves the scissor test
        // off. Left on, it would also cut off later clears, which GL limits to the scissor box.
        if (c.mRect)
            GL::Enable(GL_SCISSOR_TEST);
        if (c.mRect)
            RenderDevice::ClearRect(rect, c.mUseBackground, 0.0f, 0.0f, 1.0f, 1.0f);
        else
            RenderDevice::ClearColor(c.mUseBackground, 0.0f, 0.0f, 1.0f, 1.0f);
        EXPECT_FALSE(GL::IsEnabled(GL_SCISSOR_TEST)) << c.mName;
        EXPECT_EQ(RenderDevice::GetPendingClear(), 0u) << c.mName;
        EXPECT_TRUE(PixelIs(ReadTargetPixel(mT, 10, 6), c.mInside)) << c.mName;
        EXPECT_TRUE(PixelIs(ReadTargetPixel(mT, 20, 20), c.mOutside)) << c.mName;
        RenderDevice::SetRenderTarget(nullptr, false, false);
    }
    RenderDevice::OnBackgroundColorChanged(saved);
}

TEST_F(TargetBindingTest, ClearsRunOrReplaceThePendingClear) {
    RenderDevice::SetRenderTarget(mT, false, false);
    RenderDevice::FlushRenderTarget();
    // Leaves a depth clear pending, which a colour clear of a rectangle cannot stand in for.
    // ClearRect therefore has to flush first.
    RenderDevice::SetDepthBuffer(K3ZBuffer::GetPooled(kSize, kSize, false), true);
    RenderDevice::ClearRect(ViewportRegion::Make(0, 0, 4, 4, 0.0f, 1.0f), false, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(RenderDevice::GetPendingClear(), 0u) << "the flush before the rectangle ran it";
    // Going back to null is a change of buffer, so it records a depth clear again.
    RenderDevice::SetDepthBuffer(nullptr, true);
    ResetGlCallCounts();
    // This clears the same bits as the pending clear, so running both would be wasted work: one
    // glClear is expected, not two.
    RenderDevice::ClearDepthStencil();
    EXPECT_EQ(GetGlCallCount(eGl_Clear), 1u) << "ClearDepthStencil replaces the pending depth clear";
    GLfloat depth = -1.0f;
    GL::GetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    // The device clears depth to 0, not to GL's initial value of 1, so depth tests have to be set
    // up to match.
    EXPECT_EQ(depth, 0.0f);
}

TEST_F(TargetBindingTest, BackBufferClearRebindsTheTargetAtTheNextDraw) {
    RenderDevice::SetRenderTarget(mT, false, false);
    RenderDevice::FlushRenderTarget();
    // The scissor test and a clear depth of 1 are set as wrong starting state, to show that
    // ClearBackBuffer sets what it needs instead of relying on what it finds.
    GL::Enable(GL_SCISSOR_TEST);
    GL::ClearDepthf(1.0f);
    RenderDevice::OnBackgroundColorChanged(Color{1.0f, 0.0f, 1.0f, 1.0f});
    RenderDevice::ClearBackBuffer();
    EXPECT_FALSE(GL::IsEnabled(GL_SCISSOR_TEST));
    GLfloat depth = -1.0f;
    GL::GetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    EXPECT_EQ(depth, 0.0f);
    EXPECT_EQ(BoundFramebuffer(), GLint(GetDefaultFramebuffer()));
    const int alpha = int(RenderDevice::GetBackgroundColor().a * 255.0f + 0.5f);
    // The view is still bound after the clear, so the pixel can be read directly, without a frame
    // buffer of the test's own.
    EXPECT_TRUE(PixelIs(ReadBoundPixel(100, 100), BindingPixel{255, 0, 255, alpha}));
    RenderDevice::OnBackgroundColorChanged(Color{0.0f, 0.0f, 0.0f, 1.0f});

    // T is still the chosen target although the view is bound. ClearBackBuffer must have marked
    // the binding dirty, or this flush would do nothing and the next draw meant for T would land
    // in the view.
    RenderDevice::FlushRenderTarget();
    EXPECT_EQ(BoundFramebuffer(), GLint(RenderDevice::GetOffscreenFramebuffer()));
}

TEST_F(TargetBindingTest, BackBufferTargetClearsTheView) {
    RenderDevice::SetRenderTarget(K3RenderTarget::GetBackBuffer(), true, true, 0.0f, 0.0f, 1.0f, 1.0f);
    RenderDevice::FlushRenderTarget();
    EXPECT_EQ(BoundFramebuffer(), GLint(GetDefaultFramebuffer()));
    EXPECT_TRUE(PixelIs(ReadBoundPixel(0, 0), BindingPixel{0, 0, 255, 255}));
    // Opposite corners together show that the clear covers the full view size.
    EXPECT_TRUE(PixelIs(ReadBoundPixel(kViewWidth - 1, kViewHeight - 1), BindingPixel{0, 0, 255, 255}));
}

TEST_F(TargetBindingTest, DestroyedTargetsLeaveTheBindingState) {
    RenderDevice::SetRenderTarget(mT, false, false);
    RenderDevice::PushRenderTarget();
    K3ZBuffer* depth = K3ZBuffer::GetPooled(kSize, kSize, false);
    RenderDevice::SetDepthBuffer(depth, false);
    RenderDevice::PushDepthBuffer();
    // The device now refers to pooled objects in several places: U as current with a clear
    // pending, T on the target stack, and the depth buffer both as current and on its stack.
    RenderDevice::SetRenderTarget(mU, false, true, 1.0f, 0.0f, 0.0f, 1.0f);
    // Destroys all of them at once. The device has to drop each reference as its object goes, or
    // the pops and the flush below would use freed memory.
    K3RenderTarget::ResetPool();
    // The fixture's own pointers dangle after the reset, so they are nulled as well.
    mT = mU = nullptr;
    EXPECT_EQ(RenderDevice::GetRenderTarget(), nullptr);
    EXPECT_EQ(RenderDevice::GetDepthBuffer(), nullptr);
    EXPECT_EQ(RenderDevice::GetPendingClear(), 0u);
    // T and the depth buffer were pushed before they were destroyed, and popping must not bring
    // either back.
    RenderDevice::PopRenderTarget();
    RenderDevice::PopDepthBuffer();
    EXPECT_EQ(RenderDevice::GetRenderTarget(), nullptr);
    EXPECT_EQ(RenderDevice::GetDepthBuffer(), nullptr);
    ResetGlCallCounts();
    RenderDevice::FlushRenderTarget();
    EXPECT_EQ(GetGlTotalCallCount(), 0u) << "no target, nothing bound";
}

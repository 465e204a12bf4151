// Render-target and depth-buffer pools, the device's per-size depth buffers, the fixed targets of
// the back buffer and the screens, and the numbered target slots, on the shared GL context.
#include "GlTestContext.h"

#include "platform/ios/FramebufferTable.h"
#include "render/GLRenderDevice.h"
#include "render/GlApi.h"
#include "render/K3RenderResource.h"
#include "render/K3RenderTarget.h"
#include "render/K3SamplerStateBlock.h"
#include "render/K3ZBuffer.h"
#include "render/RenderDevice.h"
#include "render/TargetSlots.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Makes GL hand out no names for one entry while in scope: the "GL cannot make it" path.
class PoolNoGlNames {
public:
    // Takes the address of an entry in the GL function table, saves the function stored there and
    // then puts NoNames in its place. Both members are set before the body overwrites the entry,
    // so the saved pointer is the real function.
    explicit PoolNoGlNames(void (**entry)(GLsizei, GLuint*)) : mpEntry(entry), mSaved(*entry) { *entry = &NoNames; }
    ~PoolNoGlNames() { *mpEntry = mSaved; }
    // A copy would restore the entry when it died, ending the failure while the first object is
    // still in scope.
    PoolNoGlNames(const PoolNoGlNames&) = delete;
    PoolNoGlNames& operator=(const PoolNoGlNames&) = delete;

private:
    // Name 0 is not one that GL generates, so a caller has to take it as failure. The signature
    // fits both glGenTextures and glGenRenderbuffers, so one function serves either entry.
    static void NoNames(GLsizei n, GLuint* names) {
        for (GLsizei i = 0; i < n; ++i)
            names[i] = 0;
    }
    void (**mpEntry)(GLsizei, GLuint*);
    void (*mSaved)(GLsizei, GLuint*);
};

using Sampler = K3SamplerStateBlock;

} // namespace

// Brings the device up for each test and afterwards empties the pools, the slots and the external
// view's entry, which are all reached through static or free functions and would otherwise carry
// over to the next test.
class TargetPoolTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        GetGLRenderDevice().InitLayout();
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    }
    void TearDown() override {
        RenderDevice::Shutdown();
        K3RenderTarget::ResetPool();
        TargetSlots::ClearAll();
        // ScreenTargetIsNullUntilItsFramebufferExists expects no external view at its start and
        // leaves one set at its end.
        ClearViewFramebuffer(eFramebufferExternalView);
    }
};

TEST_F(TargetPoolTest, PoolReusesAReleasedTargetOfTheSameSizeAndKind) {
    K3RenderTarget* first = K3RenderTarget::GetPooled(512, 512, 1);
    K3RenderTarget* second = K3RenderTarget::GetPooled(512, 512, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "a target in use is never handed out twice";
    EXPECT_TRUE(first->IsInUse());
    EXPECT_FALSE(K3RenderTarget::AllFree());

    // Release reports whether the target was in use, so a second release is harmless and returns
    // false.
    EXPECT_TRUE(first->Release());
    EXPECT_FALSE(first->Release()) << "only the first release finds it in use";
    // The second target is still in use, so the first is the only match. Releasing does not
    // destroy a target; it only makes it available again.
    EXPECT_EQ(K3RenderTarget::GetPooled(512, 512, 1), first);

    // Kinds never mix: a free kind-1 target of the size does not serve kind 4.
    first->Release();
    K3RenderTarget* kind4 = K3RenderTarget::GetPooled(512, 512, 4);
    ASSERT_NE(kind4, nullptr);
    EXPECT_NE(kind4, first);
    EXPECT_EQ(kind4->GetKind(), 4);
    EXPECT_FALSE(first->IsInUse());

    second->Release();
    kind4->Release();
    EXPECT_TRUE(K3RenderTarget::AllFree());
    // GetPooled was called four times but made three targets, since the third call reused the
    // first one.
    EXPECT_EQ(K3RenderTarget::GetTargetCount(), 3);
}

TEST_F(TargetPoolTest, FixedTargetsAreNeverHandedOut) {
    K3RenderTarget* back = K3RenderTarget::GetBackBuffer();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(K3RenderTarget::GetBackBuffer(), back);
    EXPECT_EQ(back->GetKind(), K3RenderTarget::kKindFramebuffer);
    EXPECT_FALSE(back->IsRenderTexture());
    EXPECT_EQ(back->GetWidth(), kViewWidth);
    EXPECT_EQ(back->GetHeight(), kViewHeight);
    EXPECT_EQ(back->GetFramebuffer(), GetDefaultFramebuffer());
    // The back buffer reports itself as free, so a pool that matched on size and use alone would
    // hand it out. Its kind has to keep it out.
    EXPECT_FALSE(back->IsInUse());

    // Same size as the free back buffer: the pool still makes a texture of its own.
    K3RenderTarget* pooled = K3RenderTarget::GetPooled(kViewWidth, kViewHeight, 1);
    ASSERT_NE(pooled, nullptr);
    EXPECT_NE(pooled, back);
    // Kind 0 and kinds past 6 are not pool kinds.
    for (int32_t kind : {-1, 0, 7}) {
        EXPECT_EQ(K3RenderTarget::GetPooled(kViewWidth, kViewHeight, kind), nullptr) << "kind " << kind;
    }
}

TEST_F(TargetPoolTest, EachKindGetsItsSamplerWord) {
    // The sampler fields expected for one kind, and the minifying filter that GL should end up
    // with.
    struct Case {
        int32_t mKind;
        uint32_t mWrap, mFiltered, mMode, mFlag;
        GLint mMinFilter;
    };
    // Kinds 2 and 3 differ only in filtering, which shows as nearest against linear. Kinds 4 to 6
    // carry the same values as kind 1 except for the flag.
    const Case cases[] = {
        {1, 0, 1, 0, 1, GL_LINEAR}, {2, 2, 0, 1, 0, GL_NEAREST}, {3, 2, 1, 1, 0, GL_LINEAR},
        {4, 0, 1, 0, 0, GL_LINEAR}, {5, 0, 1, 0, 0, GL_LINEAR},  {6, 0, 1, 0, 0, GL_LINEAR},
    };
    for (const Case& c : cases) {
        K3RenderTarget* target = K3RenderTarget::GetPooled(64, 32, c.mKind);
        ASSERT_NE(target, nullptr) << "kind " << c.mKind;
        // The sampler word is the engine's own record. It is checked here field by field, apart
        // from the GL texture parameters read further down, because the two can disagree without
        // any GL error.
        const Sampler& sampler = target->GetTexture().GetSamplerState();
        EXPECT_EQ(sampler.GetField(Sampler::eSamplerWrapU), c.mWrap) << "kind " << c.mKind;
        EXPECT_EQ(sampler.GetField(Sampler::eSamplerWrapV), c.mWrap) << "kind " << c.mKind;
        EXPECT_EQ(sampler.GetField(Sampler::eSamplerFiltered), c.mFiltered) << "kind " << c.mKind;
        EXPECT_EQ(sampler.GetField(Sampler::eSamplerMode), c.mMode) << "kind " << c.mKind;
        EXPECT_EQ(sampler.GetField(Sampler::eSamplerFlag), c.mFlag) << "kind " << c.mKind;
        EXPECT_EQ(target->GetWidth(), 64);
        EXPECT_EQ(target->GetHeight(), 32);
        // What GL samples with: clamped at every kind, nearest only for kind 2.
        GLint wrap = 0, minFilter = 0;
        // Kinds 2 and 3 store a wrap of 2 and the others 0, yet GL must report clamping for each,
        // so the stored field alone would not prove what is sampled.
        GL::BindTexture(GL_TEXTURE_2D, target->GetGLTexture());
        GL::GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        GL::GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        GL::BindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE) << "kind " << c.mKind;
        EXPECT_EQ(minFilter, c.mMinFilter) << "kind " << c.mKind;
    }
}

TEST_F(TargetPoolTest, TargetsGlCannotMakeAreNull) {
    // Counts taken before the failing requests, so a half-made object left behind in either pool
    // would show as a difference.
    const int32_t targets = K3RenderTarget::GetTargetCount();
    const int32_t buffers = K3ZBuffer::GetPoolCount();
    EXPECT_EQ(K3RenderTarget::GetPooled(0, 16, 1), nullptr);
    // 70000 x 70000 is 4,900,000,000 pixels, more than 32 bits can count, so this size tests
    // overflow as well as GL's limits.
    EXPECT_EQ(K3RenderTarget::GetPooled(70000, 70000, 1), nullptr);
    EXPECT_EQ(K3ZBuffer::GetPooled(-4, 16, false), nullptr);
    {
        // The braces limit the failure to this one entry: it works again at the closing brace,
        // before render buffers are made to fail.
        PoolNoGlNames noTextures(&gGlTable.GenTextures);
        EXPECT_EQ(K3RenderTarget::GetPooled(16, 16, 1), nullptr);
    }
    {
        PoolNoGlNames noRenderbuffers(&gGlTable.GenRenderbuffers);
        EXPECT_EQ(K3ZBuffer::GetPooled(16, 16, false), nullptr);
        // The device's per-size lookup fails the same way as the pool, so its callers have to
        // expect null too.
        EXPECT_EQ(RenderDevice::GetDepthBufferForSize(16, 16), nullptr);
    }
    EXPECT_EQ(K3RenderTarget::GetTargetCount(), targets) << "a failed target is deleted";
    EXPECT_EQ(K3ZBuffer::GetPoolCount(), buffers) << "a failed buffer is deleted";
    // GL works again: the same requests succeed.
    EXPECT_NE(K3RenderTarget::GetPooled(16, 16, 1), nullptr);
    // The size that failed above now succeeds, so a failure is not remembered for that size.
    EXPECT_NE(RenderDevice::GetDepthBufferForSize(16, 16), nullptr);
}

TEST_F(TargetPoolTest, DepthPoolMatchesSizeAndVariant) {
    K3ZBuffer* plain = K3ZBuffer::GetPooled(128, 64, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->IsInUse());
    EXPECT_NE(plain->GetRenderBuffer(), 0u);
    // Four bytes are counted for each pixel, 32768 in all, although the format checked below holds
    // 24 depth bits.
    EXPECT_EQ(plain->GetVideoMemorySize(), 128 * 64 * 4);
    plain->Release();
    // AllFree is asked of the render targets but covers the depth pool too. With no target in use
    // here, the buffer alone decides the answer, and the same call returns false once buffers are
    // taken again below.
    EXPECT_TRUE(K3RenderTarget::AllFree());

    K3ZBuffer* variant = K3ZBuffer::GetPooled(128, 64, true);
    ASSERT_NE(variant, nullptr);
    EXPECT_NE(variant, plain) << "the variant flag takes part in matching";
    // The plain buffer was released and matches again, so three requests leave two buffers in the
    // pool.
    EXPECT_EQ(K3ZBuffer::GetPooled(128, 64, false), plain);
    EXPECT_EQ(K3ZBuffer::GetPoolCount(), 2);
    EXPECT_FALSE(K3RenderTarget::AllFree());

    GLint width = 0, format = 0;
    // Asks GL itself for the storage, since the object's own fields could be right while the
    // render buffer was made differently.
    GL::BindRenderbuffer(GL_RENDERBUFFER, plain->GetRenderBuffer());
    GL::GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    GL::GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    GL::BindRenderbuffer(GL_RENDERBUFFER, 0);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(format, GL_DEPTH_COMPONENT24_OES);
}

TEST_F(TargetPoolTest, DeviceDepthBuffersAreOnePerSizeAndNotPooled) {
    // Initialising the device already makes a buffer of its own, so the test counts from here.
    const int32_t before = RenderDevice::GetDepthBufferForSizeCount();
    K3ZBuffer* a = RenderDevice::GetDepthBufferForSize(256, 256);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(RenderDevice::GetDepthBufferForSize(256, 256), a);
    EXPECT_NE(RenderDevice::GetDepthBufferForSize(256, 128), a);
    // Two sizes add two buffers; the repeated request for 256 x 256 adds none.
    EXPECT_EQ(RenderDevice::GetDepthBufferForSizeCount(), before + 2);
    // The device's buffers are found by size and shared, so they have no in-use state. The pool
    // therefore cannot tell from that flag that this one is taken, and has to keep it apart by not
    // holding it.
    EXPECT_FALSE(a->IsInUse());
    EXPECT_FALSE(a->IsPooled());
    EXPECT_EQ(RenderDevice::GetDepthBufferForSize(0, 256), nullptr);

    // The pool never hands out the device's buffer, and resetting the pool leaves it.
    K3ZBuffer* pooled = K3ZBuffer::GetPooled(256, 256, false);
    ASSERT_NE(pooled, nullptr);
    EXPECT_NE(pooled, a);
    K3RenderTarget::ResetPool();
    EXPECT_EQ(K3ZBuffer::GetPoolCount(), 0);
    // The request with a width of 0 left no entry behind either.
    EXPECT_EQ(RenderDevice::GetDepthBufferForSizeCount(), before + 2);
    EXPECT_EQ(RenderDevice::GetDepthBufferForSize(256, 256), a);
    EXPECT_NE(a->GetRenderBuffer(), 0u);
}

// Re-initialising resets the pool; shutting down destroys the device's buffers. Every render buffer
// made is deleted exactly once, and no depth buffer survives.
TEST_F(TargetPoolTest, ReinitialiseThenShutdownDestroysEachBufferOnce) {
    // The fixture has already initialised the device. Taking everything down first gives a
    // resource count and GL call counts that hold nothing made by this test.
    RenderDevice::Shutdown();
    K3RenderTarget::ResetPool();
    const int32_t resources = K3RenderResource::GetResourceCount();
    ResetGlCallCounts();

    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    ASSERT_NE(K3ZBuffer::GetPooled(64, 64, false), nullptr);
    ASSERT_NE(K3ZBuffer::GetPooled(64, 64, true), nullptr);
    K3RenderTarget* target = K3RenderTarget::GetPooled(256, 256, 1);
    ASSERT_NE(target, nullptr);
    // Keeps a pooled target chosen across the second Initialize, which destroys it, so a stale
    // pointer in the device would be seen.
    RenderDevice::SetRenderTarget(target, true, true, 0.0f, 0.0f, 0.0f, 1.0f);
    RenderDevice::FlushRenderTarget(); // takes the 256 x 256 device buffer
    const int32_t deviceBuffers = RenderDevice::GetDepthBufferForSizeCount();
    EXPECT_EQ(deviceBuffers, 2) << "the back buffer's size and 256 x 256";

    // Initialising a running device empties the pools but keeps the per-size buffers, so their
    // number is unchanged.
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    EXPECT_EQ(K3ZBuffer::GetPoolCount(), 0);
    EXPECT_EQ(K3RenderTarget::GetTargetCount(), 0);
    EXPECT_EQ(RenderDevice::GetRenderTarget(), nullptr) << "the destroyed target is forgotten";
    EXPECT_EQ(RenderDevice::GetDepthBufferForSizeCount(), deviceBuffers);

    RenderDevice::Shutdown();
    EXPECT_EQ(RenderDevice::GetDepthBufferForSizeCount(), 0);
    // The four are the back buffer's size, the two 64 x 64 pool buffers and the device's 256 x
    // 256. The second Initialize makes none.
    EXPECT_EQ(GetGlCallCount(eGl_GenRenderbuffers), 4u);
    // GL silently ignores deleting a name that is already gone, so a double delete would raise no
    // error; only the count shows it. Two go with the pool at the second Initialize and two at
    // Shutdown.
    EXPECT_EQ(GetGlCallCount(eGl_DeleteRenderbuffers), GetGlCallCount(eGl_GenRenderbuffers));
    EXPECT_EQ(K3RenderResource::GetResourceCount(), resources);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr)); // for the fixture's own shutdown
}

TEST_F(TargetPoolTest, ScreenTargetIsNullUntilItsFramebufferExists) {
    EXPECT_EQ(K3RenderTarget::GetScreen(1), nullptr);
    EXPECT_EQ(K3RenderTarget::GetScreen(0), nullptr) << "direct drawing has no main-view entry";
    EXPECT_EQ(K3RenderTarget::GetScreen(2), nullptr);
    EXPECT_EQ(K3RenderTarget::GetScreen(-1), nullptr);

    // The name 77 is only stored and compared in this test, not bound, so no real frame buffer is
    // needed behind it.
    SetViewFramebuffer(eFramebufferExternalView, 77, 0, 0, 64, 48);
    K3RenderTarget* screen = K3RenderTarget::GetScreen(1);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetKind(), K3RenderTarget::kKindFramebuffer);
    EXPECT_EQ(screen->GetFramebuffer(), 77u);
    EXPECT_EQ(screen->GetWidth(), 64);
    EXPECT_EQ(screen->GetHeight(), 48);
    // A screen target has the framebuffer kind, so asking the pool for its size must not return
    // it.
    EXPECT_NE(K3RenderTarget::GetPooled(64, 48, 1), screen);

    // The entry goes and comes back with another size: the same target, refreshed.
    ClearViewFramebuffer(eFramebufferExternalView);
    EXPECT_EQ(K3RenderTarget::GetScreen(1), nullptr);
    SetViewFramebuffer(eFramebufferExternalView, 78, 0, 0, 80, 60);
    // The object survives while its entry is missing, so a pointer kept from before stays valid
    // and shows the new name and size.
    EXPECT_EQ(K3RenderTarget::GetScreen(1), screen);
    EXPECT_EQ(screen->GetFramebuffer(), 78u);
    EXPECT_EQ(screen->GetWidth(), 80);
}

TEST_F(TargetPoolTest, SwapAlternatesBetweenFixedAndPooled) {
    K3RenderTarget* fixed = K3RenderTarget::GetBackBuffer();
    // The size comes before Acquire, because a slot without a size gets no target.
    TargetSlots::SetSize(5, 32, 32);
    TargetSlots::SetFixedTarget(5, fixed);
    K3RenderTarget* pooled = TargetSlots::Acquire(5, false);
    ASSERT_NE(pooled, nullptr);
    TargetSlot& slot = TargetSlots::Get(5);
    EXPECT_EQ(slot.mpPooledTarget, pooled);
    // Acquire makes the pooled target current and the fixed one previous, which is the starting
    // point for the swaps below.
    EXPECT_EQ(slot.mpPreviousTarget, fixed);
    EXPECT_EQ(TargetSlots::GetTarget(slot), pooled);

    K3RenderTarget* current = pooled;
    // Four swaps give fixed, pooled, fixed, pooled. Each must leave the target it came from as the
    // previous one, so that a pass can read what was drawn last while it draws to the other.
    for (int32_t i = 0; i < 4; ++i) {
        K3RenderTarget* other = current == pooled ? fixed : pooled;
        EXPECT_TRUE(TargetSlots::Swap(slot));
        EXPECT_EQ(slot.mpCurrentTarget, other) << "swap " << i;
        EXPECT_EQ(slot.mpPreviousTarget, current) << "swap " << i;
        current = other;
    }
    EXPECT_FALSE(TargetSlots::Swap(TargetSlots::Get(6))) << "a slot without a pooled target";
}

TEST_F(TargetPoolTest, SlotsTakeTheirKindAndSize) {
    struct Case {
        int32_t mSlot;
        int32_t mKind;
    };
    // Several of these slots sit on either side of a change of kind: 10 and 11, 18 and 19, 25 and
    // 26, 31 and 32. An off-by-one in a range would show there.
    const Case kinds[] = {{0, 1},  {10, 1}, {11, 2}, {18, 2}, {19, 1}, {20, 1}, {23, 5},
                          {25, 5}, {26, 1}, {28, 4}, {29, 4}, {31, 1}, {32, 6}, {33, 6}};
    for (const Case& c : kinds)
        EXPECT_EQ(TargetSlots::GetSlotKind(c.mSlot), c.mKind) << "slot " << c.mSlot;

    // Slots just outside the range, 34 above and -1 below, give null instead of reaching past the
    // table.
    EXPECT_EQ(TargetSlots::GetEnsured(34), nullptr);
    EXPECT_EQ(TargetSlots::GetEnsured(-1), nullptr);
    EXPECT_EQ(TargetSlots::GetEnsured(3), nullptr) << "no size yet";
    TargetSlots::SetSize(3, 64, 32);
    EXPECT_TRUE(TargetSlots::Ensure(3));
    K3RenderTarget* pooled = TargetSlots::Get(3).mpPooledTarget;
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(pooled->GetKind(), 1);
    EXPECT_EQ(pooled->GetWidth(), 64);
    EXPECT_TRUE(TargetSlots::Ensure(3));
    EXPECT_EQ(TargetSlots::Get(3).mpPooledTarget, pooled) << "ensured once";
    // Acquire first gives the slot's target back to the pool and then asks again, so the same free
    // target returns. Asking before releasing would create a second one, because a target in use
    // is not handed out.
    K3RenderTarget* acquired = TargetSlots::Acquire(3, false);
    EXPECT_EQ(acquired, pooled) << "given back and taken again";
    EXPECT_EQ(TargetSlots::GetEnsured(3), acquired);

    // Slots 11-18 acquire 1024 x 1024 of kind 3 whatever their size; slot 25 kind 5 at its size.
    TargetSlots::SetSize(12, 16, 16);
    K3RenderTarget* square = TargetSlots::Acquire(12, false);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->GetKind(), 3);
    EXPECT_EQ(square->GetWidth(), 1024);
    TargetSlots::SetSize(25, 40, 30);
    K3RenderTarget* blurred = TargetSlots::Acquire(25, false);
    ASSERT_NE(blurred, nullptr);
    EXPECT_EQ(blurred->GetKind(), 5);
    EXPECT_EQ(blurred->GetWidth(), 40);

    // Texel sizes: square slots use 1 / width twice.
    TargetSlots::SetTexelSize(3);
    // Slot 3 is 64 x 32 but gets 1/64 for both directions, while slot 9 below has the same size
    // and gets 1/64 and 1/32. Powers of two make these floats exact, so they can be compared with
    // EXPECT_EQ.
    EXPECT_EQ(TargetSlots::GetTexelSize(), (Vector2{1.0f / 64.0f, 1.0f / 64.0f}));
    TargetSlots::SetSize(9, 64, 32);
    ASSERT_NE(TargetSlots::Acquire(9, false), nullptr);
    TargetSlots::SetTexelSize(9);
    EXPECT_EQ(TargetSlots::GetTexelSize(), (Vector2{1.0f / 64.0f, 1.0f / 32.0f}));
}

TEST_F(TargetPoolTest, ReleasingSlotsGivesTargetsBack) {
    TargetSlots::SetSize(0, 32, 32);
    TargetSlots::SetSize(2, 32, 32);
    TargetSlots::SetSize(6, 32, 32);
    K3RenderTarget* kept = TargetSlots::Acquire(6, false);
    K3RenderTarget* temporary = TargetSlots::Acquire(2, false);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(temporary, nullptr);
    TargetSlots::Get(2).mbUsedThisFrame = true;
    TargetSlots::Get(6).mbUsedThisFrame = true;

    // Both slots are marked as used, yet slot 2 is given back and loses its mark. Being temporary
    // decides it here, and slot 6 keeps both target and mark.
    TargetSlots::ReleaseUnmarked();
    EXPECT_FALSE(temporary->IsInUse());
    EXPECT_EQ(TargetSlots::GetTarget(TargetSlots::Get(2)), nullptr) << "a slot never keeps what it gave back";
    EXPECT_FALSE(TargetSlots::Get(2).mbUsedThisFrame);
    EXPECT_TRUE(kept->IsInUse()) << "slot 6 is not temporary";
    EXPECT_TRUE(TargetSlots::Get(6).mbUsedThisFrame);

    // The scene texture is the previous target when there is one.
    TargetSlots::SetFixedTarget(6, K3RenderTarget::GetBackBuffer());
    TargetSlot& slot = TargetSlots::Get(6);
    // No swap has run yet and there is no previous target, so the scene texture falls back to the
    // current one, the pooled target.
    EXPECT_EQ(TargetSlots::GetSceneTexture(6), kept);
    // Now the back buffer is current and the pooled target previous, so the scene texture stays
    // the same through the other branch.
    TargetSlots::Swap(slot);
    EXPECT_EQ(TargetSlots::GetSceneTexture(6), kept) << "previous after the swap";

    // Back on the pooled target, which ReleaseAll gives back.
    TargetSlots::Swap(slot);
    EXPECT_EQ(slot.mpCurrentTarget, kept);
    TargetSlots::ReleaseAll();
    EXPECT_TRUE(K3RenderTarget::AllFree());
    EXPECT_EQ(TargetSlots::Get(6).mpFixedTarget, nullptr);

    // Reset takes slot 0 again, keeping its (now absent) fixed target current.
    TargetSlots::Get(6).mbUsedThisFrame = true;
    // Slot 0 has not been acquired before in this test, so its pooled target checked below can
    // only come from this call.
    TargetSlots::Reset();
    EXPECT_FALSE(TargetSlots::Get(6).mbUsedThisFrame);
    EXPECT_NE(TargetSlots::Get(0).mpPooledTarget, nullptr);
    EXPECT_EQ(TargetSlots::Get(0).mpCurrentTarget, nullptr);
}

TEST_F(TargetPoolTest, DestroyedTargetsLeaveEverySlot) {
    TargetSlots::SetSize(4, 32, 32);
    // The fixed target comes from the pool this time, not from the back buffer, so the reset below
    // destroys both of the slot's targets.
    K3RenderTarget* fixed = K3RenderTarget::GetPooled(16, 16, 1);
    TargetSlots::SetFixedTarget(4, fixed);
    ASSERT_NE(TargetSlots::Acquire(4, false), nullptr);
    // After Acquire the slot holds the two targets through four pointers: fixed, pooled, current
    // and previous. Destroying a target has to clear each pointer that refers to it, or a later
    // swap or release would touch freed memory.
    K3RenderTarget::ResetPool();
    const TargetSlot& slot = TargetSlots::Get(4);
    EXPECT_EQ(slot.mpFixedTarget, nullptr);
    EXPECT_EQ(slot.mpPooledTarget, nullptr);
    EXPECT_EQ(slot.mpCurrentTarget, nullptr);
    EXPECT_EQ(slot.mpPreviousTarget, nullptr);
    EXPECT_EQ(TargetSlots::GetSceneTexture(4), nullptr);
}

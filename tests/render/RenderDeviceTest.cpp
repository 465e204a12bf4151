// The static render device: the cached state application (call counts on the null GL backend, GL
// state read back on the shared ES 2 context), viewports and letterboxing, the frame and scene
// flags, buffer uploads that run out of video memory, and the static resources.
#include "GlTestContext.h"
#include "common/ConsoleCapture.h"
#include "common/TypeRegistrationForTests.h"
#include "core/DCArray.h"
#include "core/PerfCounter.h"
#include "core/ServiceGroup.h"
#include "core/Vector2.h"
#include "render/GLRenderDevice.h"
#include "render/GlApi.h"
#include "render/K3RenderStateBlock.h"
#include "render/K3SamplerStateBlock.h"
#include "render/K3Texture.h"
#include "render/K3VertexBuffer.h"
#include "render/RenderDevice.h"
#include "render/PlatformViewServices.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/RenderMemoryServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using DevRS = K3RenderStateBlock;

// A view without GL: the context kind, the back-buffer size and the screen are set by the test.
struct DeviceTestView final : PlatformViewServices {
    // The tests that need another context kind set this before Start, because Initialize chooses
    // the texture memory budget from the reported version.
    int32_t mApi = 2;
    // At 1136x640 the buffer is wider than 4:3, so a letterboxed scene has visible bars: 640 * 4 /
    // 3 gives a width of 853, and (1136 - 853) / 2 gives an x of 141.
    int32_t mWidth = 1136;
    int32_t mHeight = 640;
    int32_t mPresents = 0;
    int32_t mOrientationReads = 0;
    int32_t GetGlApiVersion() override { return mApi; }
    bool IsGLES2Context() override { return mApi == 2; }
    void GetBackBufferSize(int32_t& width, int32_t& height) override {
        width = mWidth;
        height = mHeight;
    }
    void PresentRenderbuffers() override { ++mPresents; }
    void UpdateDeviceOrientation() override { ++mOrientationReads; }
};

// Counts the object cache's requests to give back video memory (each reaches the render targets).
struct DeviceTestReleases final : RenderMemoryServices {
    // One entry per request, in order, so the size is the number of releases and each entry holds
    // the bytes asked for.
    std::vector<int32_t> mBytes;
    void ReleaseRenderTargets(int32_t bytes) override { mBytes.push_back(bytes); }
};

// Runs the static device against the null GL backend, where calls are counted and nothing is
// drawn. The device and its settings are static and outlive a test, so SetUp and TearDown have to
// bring them back to a known point. The view is declared before the scope that takes it, so it is
// built first and destroyed last.
class RenderDeviceNullTest : public ::testing::Test {
protected:
    // The null backend goes in first, before anything can issue a GL call. Errors still injected
    // by an earlier test are dropped, as they would otherwise fail calls in this one.
    void SetUp() override {
        UseNullGlApi();
        ClearGlErrorInjection();
        GetGLRenderDevice().InitLayout();
    }
    // Some tests never start the device and others have already shut it down, so the shutdown is
    // conditional. The orientation and letterbox settings are restored in either case, because
    // LetterboxRectangles changes them without starting the device.
    void TearDown() override {
        if (RenderDevice::IsInitialized())
            RenderDevice::Shutdown();
        RenderDevice::SetRenderOrientation(1);
        RenderDevice::SetLetterboxing(true);
        RenderDevice::SetLetterboxAllowed(true);
        RenderDevice::SetAspectRatio(RenderDevice::kDefaultAspect);
        ClearGlErrorInjection();
    }

    // Zeroes the counters after the start, so that a test sees just the calls it causes itself. A
    // failed ASSERT leaves this helper but not the calling test; the test is still marked as
    // failed.
    void Start() {
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        ResetGlCallCounts();
    }

    DeviceTestView mView;
    ScopedServiceGroup<PlatformViewServices> mViewScope{mView};
};

// Does not use Start, which would wipe the very counts this test is about. The counters are reset
// before Initialize so that calls made during SetUp do not add to them.
TEST_F(RenderDeviceNullTest, StartIssuesTheWholeDefaultBlockOnce) {
    ResetGlCallCounts();
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    // Each of these must be issued exactly once: zero would leave GL at an unknown value that the
    // cache believes it knows, and two would mean that the block is applied twice. Enable and
    // Disable are not listed because one entry serves several capabilities.
    const GlEntry once[] = {eGl_StencilOp,     eGl_StencilFunc, eGl_StencilMask, eGl_DepthFunc,      eGl_DepthMask,
                            eGl_BlendEquation, eGl_BlendFunc,   eGl_ColorMask,   eGl_FrontFace,      eGl_CullFace,
                            eGl_Viewport,      eGl_Scissor,     eGl_DepthRangef, eGl_GenFramebuffers};
    for (GlEntry entry : once)
        EXPECT_EQ(GetGlCallCount(entry), 1u) << "entry " << entry;
    EXPECT_EQ(GetGlCallCount(eGl_AlphaFunc), 0u) << "ES 2 leaves alpha testing to the effects";
    EXPECT_EQ(GetGlCallCount(eGl_BlendEquationSeparate), 0u);
    EXPECT_EQ(RenderDevice::GetCurrentState(), DevRS::GetDefault());
    EXPECT_EQ(RenderDevice::GetTextureMemoryBudget(), RenderDevice::kBudgetES2);
    EXPECT_TRUE(RenderDevice::IsInitialized());
}

TEST_F(RenderDeviceNullTest, UnchangedOrIgnoredFieldsIssueNothing) {
    Start();
    // Initialize has already made the default block current, so the comparison with the cached
    // block finds no difference.
    RenderDevice::SetRenderState(DevRS::GetDefault());
    EXPECT_EQ(GetGlTotalCallCount(), 0u) << "the same block again";

    DevRS block = DevRS::GetDefault();
    // Changes the block without changing anything ES 2 can be told about, so a device that merely
    // compared whole blocks and reissued everything would fail here.
    DevRS::SetField(block, DevRS::eRSAlphaRef, 200);
    DevRS::SetField(block, DevRS::eRSAlphaFunc, 5);
    RenderDevice::SetRenderState(block);
    EXPECT_EQ(GetGlTotalCallCount(), 0u) << "alpha-test values are ignored on ES 2";

    // The block still carries the altered alpha-test fields, so the total of one call also shows
    // that they do not slip through together with a real change.
    DevRS::SetField(block, DevRS::eRSZFunc, 7);
    RenderDevice::SetRenderState(block);
    EXPECT_EQ(GetGlCallCount(eGl_DepthFunc), 1u);
    EXPECT_EQ(GetGlTotalCallCount(), 1u) << "only the changed state";
}

// Which GL calls one changed field costs (ES 2).
TEST_F(RenderDeviceNullTest, EachChangedFieldIssuesItsOwnCalls) {
    struct Case {
        const char* mName;
        int32_t mField;
        uint32_t mValue;
        // The entries within a case are distinct. The check of the total below relies on that.
        std::vector<GlEntry> mCalls;
    };
    // Each row changes one field of the default block. Separate alpha swaps the plain blend calls
    // for their two separate versions rather than adding to them, and inverting the culling sets
    // the winding and enables culling again although it was already on.
    const Case cases[] = {
        {"stencil on", DevRS::eRSStencilEnable, 1, {eGl_Enable}},
        {"stencil pass", DevRS::eRSStencilPass, 2, {eGl_StencilOp}},
        {"stencil reference", DevRS::eRSStencilRef, 9, {eGl_StencilFunc}},
        {"stencil write mask", DevRS::eRSStencilWriteMask, 3, {eGl_StencilMask}},
        {"depth off", DevRS::eRSZEnable, 0, {eGl_Disable}},
        {"depth writes", DevRS::eRSZWriteEnable, 1, {eGl_DepthMask}},
        {"blend on", DevRS::eRSBlendEnable, 1, {eGl_Enable}},
        {"blend op", DevRS::eRSBlendOp, 3, {eGl_BlendEquation}},
        {"destination factor", DevRS::eRSDestBlend, 6, {eGl_BlendFunc}},
        {"separate alpha on",
         DevRS::eRSSeparateAlphaBlendEnable,
         1,
         {eGl_BlendEquationSeparate, eGl_BlendFuncSeparate}},
        {"colour mask", DevRS::eRSColorWriteMask, 5, {eGl_ColorMask}},
        {"depth bias", DevRS::eRSDepthBiasEnable, 1, {eGl_Enable, eGl_PolygonOffset}},
        {"cull invert", DevRS::eRSCullInvert, 1, {eGl_FrontFace, eGl_Enable}},
        {"cull none", DevRS::eRSCullMode, 1, {eGl_Disable}},
    };
    for (const Case& c : cases) {
        // Starting anew for each case makes the cached state the default block again, so the calls
        // of one case cannot depend on the field changed by the case before.
        Start();
        DevRS block = DevRS::GetDefault();
        DevRS::SetField(block, c.mField, c.mValue);
        RenderDevice::SetRenderState(block);
        uint64_t expectedTotal = 0;
        for (GlEntry entry : c.mCalls) {
            // At least one call per listed entry, together with a total equal to the number of
            // entries, means exactly one call each and no call outside the list. For the depth
            // bias that is one Enable plus one PolygonOffset, two in all.
            EXPECT_GE(GetGlCallCount(entry), 1u) << c.mName << ": entry " << entry;
            ++expectedTotal;
        }
        EXPECT_EQ(GetGlTotalCallCount(), expectedTotal) << c.mName;
        RenderDevice::Shutdown();
    }
}

TEST_F(RenderDeviceNullTest, OnES1SeparateAlphaIsIgnoredAndAlphaTestIssued) {
    // Has to come before Start: the budget checked below is already fixed when Initialize returns.
    mView.mApi = 1;
    Start();
    EXPECT_EQ(RenderDevice::GetTextureMemoryBudget(), RenderDevice::kBudgetES1);
    // Without the forced mode the default block would match the cached one and no call would be
    // made, so there would be no alpha test to count.
    RenderDevice::ForceRenderState();
    RenderDevice::SetRenderState(DevRS::GetDefault());
    EXPECT_EQ(GetGlCallCount(eGl_AlphaFunc), 1u) << "forced mode issues the alpha test on ES 1.1";
    EXPECT_EQ(GetGlCallCount(eGl_BlendFuncSeparate), 0u);
    ResetGlCallCounts();
    DevRS block = DevRS::GetDefault();
    // Both fields really differ from the current block, yet ES 1.1 has no separate alpha blending
    // in its core, so the expected cost is zero calls.
    DevRS::SetField(block, DevRS::eRSSeparateAlphaBlendEnable, 1);
    DevRS::SetField(block, DevRS::eRSSrcBlendAlpha, 5);
    RenderDevice::SetRenderState(block);
    EXPECT_EQ(GetGlTotalCallCount(), 0u);
    // The separate-alpha fields are still set in this block. The alpha reference must cause its
    // own call without bringing the separate blend calls with it.
    DevRS::SetField(block, DevRS::eRSAlphaRef, 128);
    RenderDevice::SetRenderState(block);
    EXPECT_EQ(GetGlCallCount(eGl_AlphaFunc), 1u);
    EXPECT_EQ(GetGlCallCount(eGl_BlendFuncSeparate), 0u);
    EXPECT_EQ(GetGlCallCount(eGl_BlendEquationSeparate), 0u);
}

// Passes the block that is already current, so each call counted here comes from the forced mode
// and not from a difference. Afterwards the cached block must still equal the one passed.
TEST_F(RenderDeviceNullTest, ForcedModeIssuesEveryStateAgain) {
    Start();
    RenderDevice::ForceRenderState();
    RenderDevice::SetRenderState(DevRS::GetDefault());
    EXPECT_EQ(GetGlCallCount(eGl_StencilOp), 1u);
    EXPECT_EQ(GetGlCallCount(eGl_BlendFunc), 1u);
    EXPECT_EQ(GetGlCallCount(eGl_FrontFace), 1u);
    EXPECT_EQ(RenderDevice::GetCurrentState(), DevRS::GetDefault());
}

TEST_F(RenderDeviceNullTest, ViewportIsCachedAndOrientedQueriesTurn) {
    // A portrait buffer makes the turn visible: in orientation 1 the screen must report 1024x768,
    // with the sides exchanged.
    mView.mWidth = 768;
    mView.mHeight = 1024;
    Start();
    const ViewportRegion region = ViewportRegion::Make(10, 20, 100, 200, 0.0f, 1.0f);
    RenderDevice::SetViewport(region);
    // The repeated call has to be absorbed by the cache. The counts of one below cover the
    // viewport and the depth range, which travel in the same region.
    RenderDevice::SetViewport(region);
    EXPECT_EQ(GetGlCallCount(eGl_Viewport), 1u);
    EXPECT_EQ(GetGlCallCount(eGl_DepthRangef), 1u);

    RenderDevice::SetRenderOrientation(1);
    // The region is 100 wide and 200 high at (10, 20). Turned, the old y becomes the left edge,
    // 20, and the old height the width, so the right edge is 220. The old x is measured from the
    // far side of the 768 high screen: the bottom is 768 - 10 = 758 and the top 758 - 100 = 658.
    EXPECT_EQ(RenderDevice::GetViewportRect(), (Rect{20, 658, 220, 758}));
    EXPECT_EQ(RenderDevice::GetScreenRect(), (Rect{0, 0, 1024, 768}));
    RenderDevice::SetRenderOrientation(0);
    // In orientation 0 the rectangle is the region itself as left, top, right and bottom: 10 + 100
    // = 110 and 20 + 200 = 220.
    EXPECT_EQ(RenderDevice::GetViewportRect(), (Rect{10, 20, 110, 220}));
    EXPECT_EQ(RenderDevice::GetViewportBounds(), (Rect{10, 20, 110, 220}));
    EXPECT_EQ(RenderDevice::GetScreenRect(), (Rect{0, 0, 768, 1024}));
}

// The device is not started here: the rectangle follows from the size passed in and the static
// settings alone, so the view's back-buffer size plays no part.
TEST_F(RenderDeviceNullTest, LetterboxRectangles) {
    struct Case {
        const char* mName;
        int32_t mWidth, mHeight, mOrientation;
        bool mLetterbox, mAllowed;
        float mAspect;
        // This is not the order of ViewportRegion::Make, which takes x and y first.
        ViewportRegion mExpected; // width, height, x, y
    };
    // The picture is shrunk on one axis and centred, with fractions cut off. For 768x1024 at 4:3
    // the height is 768 * 3 / 4 = 576 and y is (1024 - 576) / 2 = 224. In orientations 1 and 3 the
    // aspect is inverted: 768x1024 then fits 3:4 exactly and has no bars, while 640x1136 gets the
    // height 640 * 4 / 3 = 853 and y 141. An empty buffer must give an empty region.
    const Case cases[] = {
        {"wide buffer", 1136, 640, 0, true, true, 4.0f / 3.0f, {853, 640, 141, 0}},
        {"tall buffer", 768, 1024, 0, true, true, 4.0f / 3.0f, {768, 576, 0, 224}},
        {"tall buffer turned", 768, 1024, 1, true, true, 4.0f / 3.0f, {768, 1024, 0, 0}},
        {"wide buffer turned", 640, 1136, 3, true, true, 4.0f / 3.0f, {640, 853, 0, 141}},
        {"widescreen", 1024, 768, 0, true, true, 16.0f / 9.0f, {1024, 576, 0, 96}},
        {"letterboxing off", 1136, 640, 0, false, true, 4.0f / 3.0f, {1136, 640, 0, 0}},
        {"not allowed", 1136, 640, 0, true, false, 4.0f / 3.0f, {1136, 640, 0, 0}},
        {"empty buffer", 0, 0, 0, true, true, 4.0f / 3.0f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // All four settings are written for each case, since they are static and would otherwise
        // carry over from the previous row.
        RenderDevice::SetRenderOrientation(c.mOrientation);
        RenderDevice::SetLetterboxing(c.mLetterbox);
        RenderDevice::SetLetterboxAllowed(c.mAllowed);
        RenderDevice::SetAspectRatio(c.mAspect);
        ViewportRegion region;
        RenderDevice::GetLetterboxViewport(c.mWidth, c.mHeight, region);
        EXPECT_EQ(region, c.mExpected) << c.mName << ": " << region.mWidth << "x" << region.mHeight << " at "
                                       << region.mX << "," << region.mY;
        // The depth range is expected in full in each case, even where letterboxing is off or the
        // buffer is empty.
        EXPECT_EQ(region.mMinDepth, 0.0f);
        EXPECT_EQ(region.mMaxDepth, 1.0f);
    }
}

TEST_F(RenderDeviceNullTest, FramesAndScenesOpenOnce) {
    Start();
    // Cleared first, so that the true read after BeginFrame must have been set again during
    // BeginFrame.
    RenderDevice::SetRenderTargetBindingDirty(false);
    EXPECT_TRUE(RenderDevice::BeginFrame());
    EXPECT_EQ(RenderDevice::GetRenderOrientation(), 0);
    EXPECT_TRUE(RenderDevice::IsRenderTargetBindingDirty());
    EXPECT_FALSE(RenderDevice::BeginFrame()) << "a frame is open";

    ResetGlCallCounts();
    // The true asks for a letterboxed scene, which puts the viewport at the centred 4:3 region of
    // the 1136x640 buffer.
    EXPECT_TRUE(RenderDevice::BeginScene(true));
    EXPECT_EQ(RenderDevice::GetViewport(), (ViewportRegion{853, 640, 141, 0}));
    // Moves the viewport away from the letterbox. If the refused BeginScene below still applied
    // its viewport, the call would be counted; with the viewport left in place the cache might
    // have hidden it.
    RenderDevice::SetViewport(ViewportRegion::Make(1, 2, 3, 4, 0.0f, 1.0f));
    ResetGlCallCounts();
    EXPECT_FALSE(RenderDevice::BeginScene(true)) << "a scene is open";
    EXPECT_EQ(GetGlTotalCallCount(), 0u) << "the viewport stays";
    RenderDevice::EndScene();
    // Succeeds because EndScene closed the first scene. The counters have been running since
    // before the refused call, so the zero below covers both attempts.
    EXPECT_TRUE(RenderDevice::BeginScene(false));
    EXPECT_EQ(GetGlCallCount(eGl_Viewport), 0u) << "an unletterboxed scene keeps the viewport";
    RenderDevice::EndScene();

    RenderDevice::EndFrame();
    EXPECT_FALSE(RenderDevice::IsFrameOpen());
    RenderDevice::Present();
    EXPECT_EQ(mView.mPresents, 1);
    // Set to something other than the expected result, so the 0 read afterwards has to come from
    // the refresh.
    RenderDevice::SetRenderOrientation(2);
    RenderDevice::RefreshDeviceOrientation();
    EXPECT_EQ(mView.mOrientationReads, 1);
    EXPECT_EQ(RenderDevice::GetRenderOrientation(), 0);
}

TEST_F(RenderDeviceNullTest, ClearBackBufferClearsEverythingToReversedDepth) {
    Start();
    // Starts from false so that the flag checked at the end is known to be raised by the clear,
    // which binds a frame buffer itself.
    RenderDevice::SetRenderTargetBindingDirty(false);
    RenderDevice::ClearBackBuffer();
    EXPECT_EQ(GetGlCallCount(eGl_BindFramebuffer), 1u);
    EXPECT_EQ(GetGlCallCount(eGl_ClearDepthf), 1u);
    EXPECT_EQ(GetGlCallCount(eGl_Clear), 1u);
    EXPECT_EQ(RenderDevice::GetCurrentState(), RenderDevice::Get2DState());
    // glClear obeys the write masks. The default block has depth writes off, so the clear reaches
    // depth and all eight stencil bits only because the 2D block opens both masks.
    EXPECT_EQ(DevRS::GetField(RenderDevice::Get2DState(), DevRS::eRSZWriteEnable), 1u);
    EXPECT_EQ(DevRS::GetField(RenderDevice::Get2DState(), DevRS::eRSStencilWriteMask), 255u);
    EXPECT_TRUE(RenderDevice::IsRenderTargetBindingDirty());
}

// Adds what the tests of memory pressure and cached resources need: an object cache and a
// recording service for its release requests. The cache is declared last, so it is destroyed
// before the service that it calls.
class RenderDeviceBufferTest : public RenderDeviceNullTest {
protected:
    void SetUp() override {
        // Comes before the base SetUp, so the type descriptions exist by the time a test adds a
        // K3Texture to the cache.
        RegisterTypesForTests();
        RenderDeviceNullTest::SetUp();
    }

    DeviceTestReleases mReleases;
    ScopedServiceGroup<RenderMemoryServices> mRenderScope{mReleases};
    ObjectCache mCache;
};

// Every start marks the static resources' start and end in the performance counters; the MLAA
// lookup is dereferenced protecting, so its record carries this frame and the cache generation.
TEST_F(RenderDeviceBufferTest, StaticResourcesAreMarkedAndTheMlaaLookupIsStamped) {
    // A counter that has never been hit may not exist yet, and then counts as zero. The totals
    // last for the whole process, so the test compares differences and not absolute values.
    auto passes = [](const char* label) {
        const PerfCounter* counter = PerfCounter::FindCounter(label);
        return counter ? counter->mTotal : 0ull;
    };
    const unsigned long long starts = passes("InitStaticResources - Start");
    const unsigned long long ends = passes("InitStaticResources - End");
    Start();
    // A second Initialize without a Shutdown in between. Together with the one in Start it makes
    // two passes, hence the totals of plus two.
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    EXPECT_EQ(passes("InitStaticResources - Start"), starts + 2);
    EXPECT_EQ(passes("InitStaticResources - End"), ends + 2);

    auto* lookup = new K3Texture();
    // The name is what ties the object to the device: GetMlaaLookupTexture finds this very texture
    // in the cache under it.
    HandleObjectInfo* record = mCache.AddObject(String("mlaa_lookup.d3dtx"), lookup, GetTypeDescription<K3Texture>());
    ASSERT_NE(record, nullptr);
    // Sets a known generation before the getter runs, so the stamp it leaves on the record can be
    // compared exactly.
    ObjectCache::SetGenerationForTests(41);
    EXPECT_EQ(RenderDevice::GetMlaaLookupTexture(), lookup);
    EXPECT_EQ(record->mProtectGeneration, 41);
    EXPECT_EQ(record->mLastUsedFrame, HandleObjectInfo::GetCurrentFrame());
}

// An upload is tried once and then repeated after each release of video memory, at most five
// times. The injected error count decides which attempt gets through: with 2 errors the third
// attempt succeeds after two releases, while 6 errors use up all six attempts.
TEST_F(RenderDeviceBufferTest, OutOfMemoryReleasesFiveTimesThenFails) {
    struct Case {
        int32_t mSize;
        int32_t mErrors; // uploads that fail before one succeeds
        bool mResult;
        int32_t mReleases;
        int32_t mReleaseBytes;
    };
    // The amount asked for is twice the upload size, but 0x1400000 bytes (20 MiB) for the small
    // uploads. For 1024 bytes the double is only 2048, so the 20 MiB apply; for 16 MiB the double
    // is 32 MiB.
    const Case cases[] = {
        {1024, 6, false, 5, 0x1400000},
        {16 * 1024 * 1024, 6, false, 5, 32 * 1024 * 1024},
        {1024, 2, true, 2, 0x1400000},
        {1024, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.mSize << ", errors " << c.mErrors);
        mReleases.mBytes.clear();
        ConsoleCapture capture;
        InjectGlError(eGl_BufferData, GL_OUT_OF_MEMORY, c.mErrors);
        uint32_t name = 0;
        GL::GenBuffers(1, &name);
        // After GenBuffers, so the counters hold nothing but the calls of the upload under test.
        ResetGlCallCounts();
        EXPECT_EQ(RenderDevice::BufferData(name, GL_ARRAY_BUFFER, c.mSize, nullptr, GL_STATIC_DRAW), c.mResult);
        EXPECT_EQ(int32_t(mReleases.mBytes.size()), c.mReleases);
        for (int32_t bytes : mReleases.mBytes)
            EXPECT_EQ(bytes, c.mReleaseBytes);
        // One attempt more than there are releases, because the first try is made before anything
        // is released.
        EXPECT_EQ(GetGlCallCount(eGl_BufferData), uint32_t(c.mReleases + 1));
        // A clean upload prints nothing, a recovered one prints a single line however many retries
        // it took, and a failed one prints a second line.
        const size_t lines = c.mErrors == 0 ? 0 : (c.mResult ? 1 : 2);
        ASSERT_EQ(capture.Count(), lines);
        for (const CapturedLine& line : capture.Lines()) {
            EXPECT_EQ(line.mLevel, 0);
            EXPECT_EQ(line.mpCategory, nullptr);
        }
        // Removes whatever is left of the injection, so that the next case starts with its own
        // count.
        ClearGlErrorInjection();
    }
}

TEST_F(RenderDeviceNullTest, ServicesAndResources) {
    Start();
    DCArray<Vector2> resolutions;
    RenderDevice::GetDisplayResolutions(resolutions);
    // The list has a single entry, the size of the view's back buffer.
    ASSERT_EQ(resolutions.GetSize(), 1);
    EXPECT_EQ(resolutions[0], (Vector2{1136.0f, 640.0f}));
    RenderDevice::SetGamma(0.8f);
    EXPECT_EQ(RenderDevice::GetGamma(), 0.8f);
    EXPECT_FALSE(RenderDevice::TestResolution());

    // Runs past both ends of the supported range. Band counts from 2 to 7 have their own ramp, and
    // -1, 0, 1, 8 and 9 fall back to the one with 4 bands, so the getter never returns null here.
    for (int32_t bands = -1; bands <= 9; ++bands) {
        K3Texture* ramp = RenderDevice::GetToonTexture(bands);
        ASSERT_NE(ramp, nullptr);
        const int32_t expected = bands >= 2 && bands <= 7 ? bands : 4;
        EXPECT_STREQ(ramp->GetName().c_str(), ("ToonTexture_" + std::to_string(expected)).c_str());
        EXPECT_EQ(ramp->GetSamplerState().GetField(K3SamplerStateBlock::eSamplerWrapU), 0u);
    }
    EXPECT_STREQ(RenderDevice::GetWhiteTexture()->GetName().c_str(), "Static White Texture");
    EXPECT_STREQ(RenderDevice::GetGreyTexture()->GetName().c_str(), "Static Black Texture");
    const K3SamplerStateBlock& spot = RenderDevice::GetSpotLightTexture()->GetSamplerState();
    EXPECT_EQ(spot.GetField(K3SamplerStateBlock::eSamplerWrapU), 2u);
    EXPECT_EQ(spot.GetField(K3SamplerStateBlock::eSamplerWrapV), 2u);
    EXPECT_EQ(spot.GetField(K3SamplerStateBlock::eSamplerFiltered), 0u);
    ASSERT_NE(RenderDevice::GetUnitQuad(), nullptr);
    ASSERT_NE(RenderDevice::GetClipSpaceQuad(), nullptr);

    K3VertexBuffer* colors = RenderDevice::GetDefaultColorStream();
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(colors->GetNumVerts(), 65535);
    // Each vertex holds four unsigned bytes in component 5, which is four bytes of colour data per
    // vertex.
    EXPECT_EQ(colors->GetComponent(5).mCount, 4u);
    EXPECT_EQ(colors->GetComponent(5).mType, K3VertexComponent::eVTypeU8);
    const uint32_t name = colors->GetGLBuffer();
    // Initialises again without a shutdown. Both the object and its GL buffer name are compared,
    // since the same object could have been given a new buffer.
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    EXPECT_EQ(RenderDevice::GetDefaultColorStream(), colors);
    EXPECT_EQ(RenderDevice::GetDefaultColorStream()->GetGLBuffer(), name) << "kept across a re-initialisation";
}

// The sphere texels go up as 3-byte RGB rows to match the GL_RGB texture (the values are read
// back on GL below).
TEST_F(RenderDeviceNullTest, SphereTexturesUploadRgbTexels) {
    // The recording belongs to the backend and not to this test, so it is switched off again at
    // the end.
    RecordNullGlUploadsForTests(true);
    for (int32_t k : {127, 40}) {
        // Empties the record so that the last upload is sure to belong to the texture created
        // next.
        ClearNullGlUploads();
        K3Texture* texture = RenderDevice::CreateSphereTexture(128, k);
        ASSERT_FALSE(GetNullGlUploads().empty());
        // 128 * 128 texels of 3 bytes are 49152 bytes; rows expanded to 4 bytes would give 65536.
        EXPECT_EQ(GetNullGlUploads().back().mBytes, size_t(128 * 128 * 3));
        EXPECT_EQ(texture->GetD3DFormat(), GL_RGB);
        // The texture is not kept by the device, so the caller has to delete it.
        delete texture;
    }
    RecordNullGlUploadsForTests(false);
}

// ---- On the shared ES 2 context ------------------------------------------------------------

class RenderDeviceGlTest : public GlTest {
protected:
    void SetUp() override {
        // The base SetUp comes first because the device needs the context for its first GL calls.
        GlTest::SetUp();
        GetGLRenderDevice().InitLayout();
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    }
    void TearDown() override { RenderDevice::Shutdown(); }

    static GLint GetInt(GLenum name) {
        // glGetIntegerv leaves the variable untouched on an error, and -1 matches none of the
        // expected enums, so a failed query shows up as a mismatch.
        GLint value = -1;
        GL::GetIntegerv(name, &value);
        return value;
    }
};

TEST_F(RenderDeviceGlTest, StartLeavesTheDefaultStateInGl) {
    EXPECT_TRUE(GL::IsEnabled(GL_DEPTH_TEST));
    // Depth is stored reversed, near 1 and far 0, so the nearer fragment has the larger value and
    // passes with greater-or-equal.
    EXPECT_EQ(GetInt(GL_DEPTH_FUNC), GL_GEQUAL);
    // Starts as the opposite of the expected value, so a query that writes nothing fails the test.
    GLboolean depthWrites = GL_TRUE;
    GL::GetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_FALSE);
    EXPECT_TRUE(GL::IsEnabled(GL_CULL_FACE));
    EXPECT_EQ(GetInt(GL_FRONT_FACE), GL_CCW);
    EXPECT_EQ(GetInt(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_FALSE(GL::IsEnabled(GL_BLEND));
    EXPECT_EQ(GetInt(GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(GetInt(GL_BLEND_DST_RGB), GL_ZERO);
    EXPECT_EQ(GetInt(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
    EXPECT_FALSE(GL::IsEnabled(GL_SCISSOR_TEST));
    GLboolean colors[4] = {};
    GL::GetBooleanv(GL_COLOR_WRITEMASK, colors);
    EXPECT_TRUE(colors[0] && colors[1] && colors[2] && colors[3]);
    GLfloat range[2] = {-1.0f, -1.0f};
    GL::GetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_EQ(range[0], 1.0f) << "near: depth is stored reversed";
    EXPECT_EQ(range[1], 0.0f);
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderDeviceGlTest, CullModesSetFrontFaceAndCulling) {
    struct Case {
        uint32_t mMode, mInvert;
        bool mCull;
        GLint mFront;
    };
    // Modes 2 and 3 cull back faces and differ in which winding counts as the front; inverting
    // swaps the two. Modes 0 and 1 switch culling off, and then the winding is not compared and
    // the 0 in the last column is unused.
    const Case cases[] = {{2, 0, true, GL_CCW}, {2, 1, true, GL_CW}, {3, 0, true, GL_CW},
                          {3, 1, true, GL_CCW}, {1, 0, false, 0},    {0, 1, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mMode << " invert " << c.mInvert);
        DevRS block = DevRS::GetDefault();
        DevRS::SetField(block, DevRS::eRSCullMode, c.mMode);
        DevRS::SetField(block, DevRS::eRSCullInvert, c.mInvert);
        // The device is not restarted between cases, so each block is applied as a difference from
        // the previous one. This also covers turning culling off after it was on.
        RenderDevice::SetRenderState(block);
        EXPECT_EQ(GL::IsEnabled(GL_CULL_FACE) == GL_TRUE, c.mCull);
        if (c.mCull) {
            EXPECT_EQ(GetInt(GL_FRONT_FACE), c.mFront);
        }
    }
}

// The compile status is not read here: a shader that failed to compile makes the link fail, which
// the caller asserts. The caller also deletes the shader.
GLuint CompileTestShader(GLenum kind, const char* text) {
    const GLuint shader = GL::CreateShader(kind);
    GL::ShaderSource(shader, 1, &text, nullptr);
    GL::CompileShader(shader);
    return shader;
}

// A clockwise triangle over the view's centre disappears under cull mode 2 and shows under mode 3.
TEST_F(RenderDeviceGlTest, ClockwiseTriangleVanishesUnderModeTwo) {
    const GLuint program = GL::CreateProgram();
    const GLuint vs =
        CompileTestShader(GL_VERTEX_SHADER, "attribute vec2 p; void main() { gl_Position = vec4(p, 0.5, 1.0); }");
    const GLuint fs = CompileTestShader(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }");
    GL::AttachShader(program, vs);
    GL::AttachShader(program, fs);
    // Takes effect at the next link, so it has to come before LinkProgram.
    GL::BindAttribLocation(program, 0, "p");
    GL::LinkProgram(program);
    GLint linked = 0;
    GL::GetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    GL::UseProgram(program);
    // Clockwise on screen: top, right, bottom-left.
    static const float kClockwise[] = {0.0f, 0.9f, 0.9f, -0.9f, -0.9f, -0.9f};
    // With no buffer bound the pointer below refers to client memory, which ES 2 allows. GL reads
    // it at the draw, so the array must still exist then.
    GL::BindBuffer(GL_ARRAY_BUFFER, 0);
    GL::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kClockwise);
    GL::EnableVertexAttribArray(0);
    DevRS block = DevRS::GetDefault();
    // The loop clears colour but not depth, so with the depth test on, old depth values could hide
    // the triangle and look like culling.
    DevRS::SetField(block, DevRS::eRSZEnable, 0);

    for (uint32_t mode : {2u, 3u}) {
        GL::Viewport(0, 0, kViewWidth, kViewHeight);
        GL::ClearColor(0, 0, 0, 1);
        GL::Clear(GL_COLOR_BUFFER_BIT);
        DevRS::SetField(block, DevRS::eRSCullMode, mode);
        RenderDevice::SetRenderState(block);
        GL::DrawArrays(GL_TRIANGLES, 0, 3);
        uint8_t pixel[4] = {};
        // The centre lies well inside the triangle: at y = 0 it reaches from x = -0.45 to 0.45. A
        // red value of 0 therefore means that the triangle was culled, and 255 that it was drawn.
        GL::ReadPixels(kViewWidth / 2, kViewHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(pixel[0], mode == 2 ? 0 : 255) << "cull mode " << mode;
    }
    // The context is shared with other tests, so the attribute array and the program are put back
    // before the objects are deleted.
    GL::DisableVertexAttribArray(0);
    GL::UseProgram(0);
    GL::DeleteProgram(program);
    GL::DeleteShader(vs);
    GL::DeleteShader(fs);
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

// The environment spheres hold their texels on GL (read back through a frame buffer).
TEST_F(RenderDeviceGlTest, SphereTexturesHoldTheirTexels) {
    struct Case {
        K3Texture* mTexture;
        uint8_t mCorner, mCentre;
    };
    const Case cases[] = {{RenderDevice::GetDiffuseEnvMap(), 0, 253}, {RenderDevice::GetBumpLightmapEnvMap(), 87, 166}};
    GLuint framebuffer = 0;
    GL::GenFramebuffers(1, &framebuffer);
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    for (const Case& c : cases) {
        ASSERT_NE(c.mTexture, nullptr);
        // ES 2 cannot read a texture back directly, so its top level is attached as a colour
        // buffer and read with ReadPixels.
        GL::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.mTexture->GetGLTexture(), 0);
        ASSERT_EQ(GL::CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        uint8_t corner[4] = {}, centre[4] = {};
        GL::ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
        // In a 128x128 texture, texel (63, 63) is one of the four around the middle.
        GL::ReadPixels(63, 63, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
        EXPECT_EQ(corner[0], c.mCorner);
        EXPECT_EQ(centre[0], c.mCentre);
        EXPECT_EQ(centre[1], c.mCentre);
    }
    GL::BindFramebuffer(GL_FRAMEBUFFER, 0);
    GL::DeleteFramebuffers(1, &framebuffer);
    EXPECT_EQ(GL::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderDeviceGlTest, ClearBackBufferFillsTheViewWithTheBackground) {
    // Green differs from the black restored at the end, so the pixel proves that the new colour
    // reached the clear.
    RenderDevice::OnBackgroundColorChanged(Color{0.0f, 1.0f, 0.0f, 0.25f});
    RenderDevice::ClearBackBuffer();
    uint8_t pixel[4] = {};
    GL::ReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_FALSE(GL::IsEnabled(GL_SCISSOR_TEST));
    GLfloat depth = -1.0f;
    GL::GetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    // With reversed depth 0 is the far end, so anything drawn after the clear passes the
    // greater-or-equal test.
    EXPECT_EQ(depth, 0.0f);
    // The background colour is static and would otherwise tint the clears of later tests.
    RenderDevice::OnBackgroundColorChanged(Color{0.0f, 0.0f, 0.0f, 1.0f});
}

} // namespace

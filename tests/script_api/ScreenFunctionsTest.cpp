// The screen rows: positions between window, screen and viewport in each render orientation and
// with part-screen viewports, the sizes, the walk animator's rows and the look-at node.
#include "script_api/SceneScriptFixture.h"

#include "animation/PlaybackController.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/RenderDeviceInterface.h"
#include "meta/PropertySet.h"
#include "scene/Node.h"
#include "walk/WalkAnimator.h"

#include <cmath>
#include <string>

namespace screen_functions_test {

// A 1024 × 768 back buffer turned by the test's orientation, with the test's viewport (in screen
// pixels).
class ScreenDevice final : public RenderDeviceInterface {
public:
    bool Initialize(void*) override { return true; }
    void GetWindowSize(int32_t& width, int32_t& height) override {
        width = 1024;
        height = 768;
    }
    int32_t GetRenderOrientation() override { return mOrientation; }
    Rect GetViewportRect() override { return mViewport; }

    int32_t mOrientation = 0;
    Rect mViewport{0, 0, 1024, 768};
};

class ScreenFunctionsTest : public SceneScriptTest {
protected:
    void SetUp() override {
        SceneScriptTest::SetUp();
        mpOldDevice = mRenderServices.mpDevice;
        mRenderServices.mpDevice = &mDevice;
        GameEngine::GetGameWindow()->SetRect(Rect{0, 0, 1024, 768});
        OpenScene("SceneOpen('room')");
        ASSERT_NE(Find("Box"), nullptr);
    }
    void TearDown() override {
        mRenderServices.mpDevice = mpOldDevice;
        WalkAnimator::ResetPriorities();
        SceneScriptTest::TearDown();
    }

    // "x y" of a vector result, to 4 places.
    static std::string XY(const std::string& call) {
        return RunOne("local v = " + call + " return string.format('%.4f %.4f %g', v.x, v.y, v.z)");
    }

    ScreenDevice mDevice;
    RenderDeviceInterface* mpOldDevice = nullptr;
};

TEST_F(ScreenFunctionsTest, ConversionsFollowOrientationAndViewport) {
    struct Case {
        int32_t mOrientation;
        Rect mViewport;
        const char* mpCall;
        const char* mpExpected; // x y z
    };
    const Rect full{0, 0, 1024, 768};
    const Rect turned{0, 0, 768, 1024}; // the whole screen in orientations 1 and 3
    const Rect rightHalf{512, 0, 1024, 768};
    const Case cases[] = {
        // Full screen: viewport and screen positions agree, both ways.
        {0, full, "ViewportToScreen({x = 0.5, y = 0.5})", "0.5000 0.5000 0"},
        {0, full, "ScreenToViewport({x = 0.5, y = 0.5})", "0.5000 0.5000 0"},
        {0, full, "DeviceToViewport({x = 0.25, y = 0.75})", "0.2500 0.7500 0"},
        {0, full, "ViewportToDevice({x = 0.25, y = 0.75})", "0.2500 0.7500 0"},
        {0, full, "GetViewportDimensions()", "1024.0000 768.0000 0"},
        {0, full, "GetDeviceDimensions()", "1024.0000 768.0000 0"},
        // The right half of the back buffer.
        {0, rightHalf, "ViewportToDevice({x = 0, y = 0})", "0.5000 0.0000 0"},
        {0, rightHalf, "ScreenToViewport({x = 0.75, y = 0})", "0.5000 0.0000 0"},
        {0, rightHalf, "ViewportToScreen({x = 0.5, y = 1})", "0.7500 1.0000 0"},
        {0, rightHalf, "DeviceToViewport({x = 0.25, y = 0})", "-0.5000 0.0000 0"},
        {0, rightHalf, "GetViewportDimensions()", "512.0000 768.0000 0"},
        // Pixels truncate: 0.3 of 512 is pixel 153.
        {0, rightHalf, "ViewportToScreen({x = 0.3, y = 0})", "0.6494 0.0000 0"},
        // A missing position reads (0, 0).
        {0, rightHalf, "ViewportToDevice()", "0.5000 0.0000 0"},
        // Turned a quarter: the screen is 768 × 1024, the window's size swaps.
        {1, turned, "GetDeviceDimensions()", "768.0000 1024.0000 0"},
        {3, turned, "GetDeviceDimensions()", "768.0000 1024.0000 0"},
        {2, full, "GetDeviceDimensions()", "1024.0000 768.0000 0"},
        {1, turned, "ViewportToScreen({x = 0.25, y = 0.5})", "0.2500 0.5000 0"},
        {1, turned, "ScreenToViewport({x = 0.25, y = 0.5})", "0.2500 0.5000 0"},
        {3, turned, "ViewportToDevice({x = 0.5, y = 0.25})", "0.5000 0.2500 0"},
        // Device positions are over the window's own (unturned) rectangle: (512, 384) of 768 × 1024.
        {1, turned, "DeviceToViewport({x = 0.5, y = 0.5})", "0.6667 0.3750 0"},
        {2, full, "DeviceToViewport({x = 0.5, y = 0.5})", "0.5000 0.5000 0"},
    };
    for (const Case& c : cases) {
        mDevice.mOrientation = c.mOrientation;
        mDevice.mViewport = c.mViewport;
        EXPECT_EQ(XY(c.mpCall), c.mpExpected) << c.mpCall << " in orientation " << c.mOrientation;
    }
}

// An empty viewport divides by zero: infinities and NaN, as scripts have always seen.
TEST_F(ScreenFunctionsTest, EmptyViewportGivesInfinitiesOrNaN) {
    mDevice.mViewport = Rect{0, 0, 0, 0};
    EXPECT_EQ(XY("GetViewportDimensions()"), "0.0000 0.0000 0");
    EXPECT_EQ(RunOne("local v = DeviceToViewport({x = 0.5, y = 0.5}) return v.x == math.huge and v.y == math.huge"),
              "true");
    EXPECT_EQ(RunOne("local v = ScreenToViewport({x = 0, y = 0}) return v.x ~= v.x and v.y ~= v.y"), "true");
    EXPECT_EQ(XY("ViewportToDevice({x = 0.5, y = 0.5})"), "0.0000 0.0000 0");
}

// An orientation the device cannot have gives no dimensions at all.
TEST_F(ScreenFunctionsTest, UnknownOrientationGivesNoDimensions) {
    mDevice.mOrientation = 4;
    EXPECT_EQ(RunOne("return select('#', GetDeviceDimensions())"), "0");
    mDevice.mOrientation = -1;
    EXPECT_EQ(RunOne("return select('#', GetDeviceDimensions())"), "0");
}

TEST_F(ScreenFunctionsTest, WalkAnimatorRows) {
    Agent* box = Find("Box");
    ASSERT_NE(box, nullptr);
    // Without a walk animator: nil controllers, speed 0, and a missing agent gives no result.
    EXPECT_EQ(RunOne("return AgentGetWalkAnimatorIdleController('Box')"), "nil");
    EXPECT_EQ(RunOne("return AgentGetWalkAnimatorForwardController('Box')"), "nil");
    EXPECT_EQ(RunOne("return select('#', AgentGetWalkAnimatorIdleController('nobody'))"), "0");
    EXPECT_EQ(RunOne("return select('#', AgentGetWalkAnimatorForwardController('nobody'))"), "0");
    EXPECT_EQ(RunOne("return AgentGetForwardAnimVelocity('Box')"), "0");
    EXPECT_EQ(RunOne("return AgentGetForwardAnimVelocity('nobody')"), "0");
    Run("AgentSetWalkAnimatorPrevPos('Box', {x = 1, y = 2, z = 3})");

    auto* walk = box->GetNode()->AddObjData<WalkAnimator>(new WalkAnimator(), Symbol());
    Ptr<PlaybackController> idle(new PlaybackController());
    idle->SetLength(2.5f);
    walk->mpIdleController = idle;
    EXPECT_EQ(RunOne("return ControllerGetLength(AgentGetWalkAnimatorIdleController('Box'))"), "2.5");
    EXPECT_EQ(RunOne("return AgentGetWalkAnimatorForwardController('Box')"), "nil");
    EXPECT_EQ(RunOne("return AgentGetForwardAnimVelocity('Box')"), "0");
    Run("AgentSetWalkAnimatorPrevPos('Box', {x = 1, y = 2, z = 3})");
    EXPECT_EQ(walk->mPrevPos.x, 1.0f);
    EXPECT_EQ(walk->mPrevPos.y, 2.0f);
    EXPECT_EQ(walk->mPrevPos.z, 3.0f);
    walk->mpIdleController = nullptr;
}

// The priorities move once to their second set; the bits alone leave them.
TEST_F(ScreenFunctionsTest, WalkAnimatorPriorities) {
    Run("WalkAnimatorUseCurrentPriorities()");
    EXPECT_EQ(WalkAnimator::GetUseCurrentPrioritiesBits(), 0x3u);
    EXPECT_EQ(WalkAnimator::GetWalkPriority(), -599);
    EXPECT_EQ(WalkAnimator::GetEyePriority(), -598);
    for (int32_t round = 0; round < 2; ++round) {
        Run("WalkAnimatorUsePrioritiesVer2(1, 'x')");
        EXPECT_EQ(WalkAnimator::GetUseCurrentPrioritiesBits(), 0x3u);
        EXPECT_EQ(WalkAnimator::GetWalkPriority(), -549);
        EXPECT_EQ(WalkAnimator::GetEyePriority(), -548);
    }
}

// The look-at key names a skeleton node, made when new; without the key or a skeleton: nil.
TEST_F(ScreenFunctionsTest, LookAtPositionNamesASkeletonNode) {
    Agent* box = Find("Box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(RunOne("return AgentGetLookAtPosition('Box')"), "nil");
    EXPECT_EQ(RunOne("return AgentGetLookAtPosition('nobody')"), "nil");

    Skeleton skeleton;
    Skeleton::Entry root;
    root.mJointName = Symbol("root");
    root.mParentIndex = -1;
    skeleton.mEntries.Add(root);
    SkeletonInstance* instance = SkeletonInstance::Create(&skeleton, box, box->GetNode());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(RunOne("return AgentGetLookAtPosition('Box')"), "nil") << "no key";

    PropertySet* props = box->GetProps();
    ASSERT_NE(props, nullptr);
    props->SetKeyValue(Symbol("Look-at Target Node Name"), String("eyes"));
    const int32_t added = instance->GetAddedNodeCount();
    EXPECT_EQ(RunOne("return type(AgentGetLookAtPosition('Box'))"), "table");
    EXPECT_EQ(instance->GetAddedNodeCount(), added + 1);
    ASSERT_NE(instance->FindNodeOrAdded(Symbol("eyes")), nullptr);
    // Found the second time, not made again.
    EXPECT_EQ(RunOne("return type(AgentGetLookAtPosition('Box'))"), "table");
    EXPECT_EQ(instance->GetAddedNodeCount(), added + 1);
    // A value that is not text: the default node name.
    props->SetKeyValue(Symbol("Look-at Target Node Name"), 7.0f);
    EXPECT_EQ(RunOne("return type(AgentGetLookAtPosition('Box'))"), "table");
    EXPECT_NE(instance->FindNodeOrAdded(Symbol("LookHere")), nullptr);
}

} // namespace screen_functions_test

/*
 * Checks how a viewport turns its origin and size into a pixel region, how an agent gets a
 * viewport from its template and keys, and which camera that viewport draws through. The fixture
 * adds agents and recording render objects to the scene of the camera fixture, and takes the
 * objects out again at tear-down. A scene collection runs the scene's own pass first and then the
 * pass of the viewport, so the recorded draw counts and last context show what each pass did. The
 * last test covers the letterbox rectangle of the null device, which relative viewports are
 * fractions of.
 */
#include "CameraFixture.h"

#include "meta/TypeDescription.h"
#include "render/RenderObject_Viewport.h"

#include <string>
#include <vector>

class ViewportTest : public CameraSceneTest {
protected:
    // The scene keeps pointers to these objects, so each one is removed before it is deleted, and
    // all of this happens before the base tear-down while mpScene can still be used.
    void TearDown() override {
        for (RecordingRenderObject* object : mObjects) {
            mpScene->RemoveRenderObject(object);
            delete object;
        }
        CameraSceneTest::TearDown();
    }

    // Names the class set after the agent, so two agents with different names don't share one. The
    // keys are lines of "name | type | value" and go into the class, while WriteKey in the tests
    // changes them later through the agent.
    Agent* AddViewportAgent(const char* name, const std::string& keys = std::string()) {
        const std::string className = std::string(name) + "_class.prop";
        return AddAgent(mpScene, name, MakeClassSet(className.c_str(), {Template(eModuleViewport)}, keys));
    }
    // Gives null when the node of the agent holds no viewport, so callers assert on the result
    // before using it.
    static RenderObject_Viewport* ViewportOf(Agent* agent) {
        return agent->GetNode()->GetObjData<RenderObject_Viewport>(Symbol(), false);
    }
    // The fixture owns the object until TearDown. Passing an agent ties the object to it: once
    // that agent is hidden, the object is not drawn.
    RecordingRenderObject* AddObject(Agent* agent = nullptr) {
        mObjects.push_back(new RecordingRenderObject(0, agent));
        mpScene->AddRenderObject(mObjects.back());
        return mObjects.back();
    }

    std::vector<RecordingRenderObject*> mObjects;
};

TEST_F(ViewportTest, RegionOfRelativeAndPixelViewports) {
    RenderObject_Viewport viewport(mpScene);
    struct Case {
        const char* mpName;
        int32_t mBufferWidth, mBufferHeight;
        bool mbRelative, mbBottomUp;
        Vector2 mOrigin, mSize;
        // A region is a size followed by a position, unlike the Rect of the letterbox test below,
        // which holds edges.
        ViewportRegion mExpected; // width, height, x, y
    };
    // Relative values scale the letterbox rectangle, here 4:3. Bottom-up measures y from the lower
    // edge: 768 - 0 - 384 = 384. For the wide buffer, x is 141 + 426 = 567 (0.5 × 853 = 426.5,
    // truncated) and y is 0.25 × 640 = 160. Pixel values too large for an int32_t clamp to its
    // limits; the lowest is written as -2147483647 - 1 because 2147483648 doesn't fit an int.
    const Case cases[] = {
        {"defaults cover nothing", 1024, 768, true, false, {0, 0}, {0, 0}, {0, 0, 0, 0}},
        {"top-right quarter", 1024, 768, true, false, {0.5f, 0}, {0.5f, 0.5f}, {512, 384, 512, 0}},
        {"top-right quarter bottom-up", 1024, 768, true, true, {0.5f, 0}, {0.5f, 0.5f}, {512, 384, 512, 384}},
        {"pixels", 1024, 768, false, false, {10, 20}, {100, 50}, {100, 50, 10, 20}},
        {"pixels ignore bottom-up", 1024, 768, false, true, {10, 20}, {100, 50}, {100, 50, 10, 20}},
        // Fractions of the letterbox rectangle (141, 0, 853 × 640) of a wide buffer, truncated.
        {"letterboxed wide buffer", 1136, 640, true, false, {0.5f, 0.25f}, {0.5f, 0.5f}, {426, 320, 567, 160}},
        {"saturating pixels",
         1024,
         768,
         false,
         false,
         {-1e20f, 1e20f},
         {1e20f, 0},
         {2147483647, 0, -2147483647 - 1, 2147483647}},
    };
    // One viewport serves all cases, so each pass sets every input again and nothing carries over
    // from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Device().SetBackBufferSize(c.mBufferWidth, c.mBufferHeight);
        viewport.mbViewportRelative = c.mbRelative;
        viewport.SetBottomUp(c.mbBottomUp);
        viewport.mViewportOrigin = c.mOrigin;
        viewport.mViewportSize = c.mSize;
        EXPECT_EQ(viewport.GetRegion(), c.mExpected);
    }
}

TEST_F(ViewportTest, ModuleMakesOneViewportBoundToItsKeys) {
    Agent* agent = AddViewportAgent("Inset", "Viewport Origin | Vector2 | 0.5,0\nViewport Size | Vector2 | 0.5,0.5\n"
                                             "Viewport Camera | String | Cam\n");
    ASSERT_NE(agent, nullptr);
    RenderObject_Viewport* viewport = ViewportOf(agent);
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->mpAgent, agent);
    EXPECT_EQ(viewport->GetScene(), mpScene);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(viewport->mViewportOrigin, (Vector2{0.5f, 0.0f}));
    EXPECT_EQ(viewport->mViewportSize, (Vector2{0.5f, 0.5f}));
    EXPECT_STREQ(viewport->mCamera.c_str(), "Cam");
    EXPECT_TRUE(viewport->mbViewportRelative);
    EXPECT_TRUE(mpScene->mViewports.Contains(viewport));
    EXPECT_EQ(mpScene->mViewports.GetCount(), 1);

    // The set-up again (a second agent set-up would do the same) makes no second viewport.
    const int32_t records = agent->GetNode()->GetObjDataCount();
    RenderObject_Viewport::CreateForAgent(agent, Template(eModuleViewport));
    EXPECT_EQ(agent->GetNode()->GetObjDataCount(), records);
    EXPECT_EQ(mpScene->mViewports.GetCount(), 1);

    // A written key reaches the viewport at once, with no collection or update in between.
    WriteKey(agent, "Viewport Relative", false);
    EXPECT_FALSE(viewport->mbViewportRelative);
    // A key of the wrong type is skipped.
    WriteKey(agent, "Viewport Origin", 3.0f);
    EXPECT_EQ(viewport->mViewportOrigin, (Vector2{0.5f, 0.0f}));

    // The viewport leaves the scene with its agent.
    mpScene->DeleteAgent(agent);
    EXPECT_EQ(mpScene->mViewports.GetCount(), 0);
}

TEST_F(ViewportTest, AgentWithoutTheTemplateGetsNoViewport) {
    // A camera template alone makes no viewport: only the viewport module's template leads to one.
    Agent* agent = AddAgent(mpScene, "Plain", MakeClassSet("plain_class.prop", {Template(eModuleCamera)}));
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(ViewportOf(agent), nullptr);
    EXPECT_EQ(mpScene->mViewports.GetCount(), 0);
}

TEST_F(ViewportTest, NewCameraNameResolvesAtTheNextCollection) {
    Handle<PropertySet> cameraClass = MakeClassSet("viewport_cam.prop", {Template(eModuleCamera)});
    Agent* first = AddAgent(mpScene, "First", cameraClass);
    Agent* second = AddAgent(mpScene, "Second", cameraClass);
    Agent* inset = AddViewportAgent("Inset", "Viewport Camera | String | First\n");
    RenderObject_Viewport* viewport = ViewportOf(inset);
    ASSERT_NE(viewport, nullptr);
    RecordingRenderObject* visible = AddObject();
    // Hiding the second agent hides this object, but its camera still works: the viewport draws
    // through it further down.
    RecordingRenderObject* hidden = AddObject(second);
    second->SetHidden(true);

    // At first the scene and the viewport use the same camera, so only the count of 2 tells their
    // passes apart. After the key names "Second", the last camera seen is the viewport's, which
    // shows that its pass comes after the scene's.
    Camera* sceneCamera = CameraOf(first);
    mpScene->CollectRenderInstances(sceneCamera, 0);
    EXPECT_EQ(viewport->GetLastCamera(), CameraOf(first));
    // The scene's own pass, then the viewport's through its camera.
    EXPECT_EQ(visible->mDrawn, 2);
    EXPECT_EQ(visible->mLastContext.mpCamera, CameraOf(first));
    EXPECT_TRUE(visible->mLastContext.mbFlag);
    EXPECT_EQ(hidden->mDrawn, 0);

    WriteKey(inset, "Viewport Camera", String("Second"));
    EXPECT_EQ(viewport->GetLastCamera(), CameraOf(first)); // not before the next collection
    mpScene->CollectRenderInstances(sceneCamera, 0);
    EXPECT_EQ(viewport->GetLastCamera(), CameraOf(second));
    EXPECT_EQ(visible->mLastContext.mpCamera, CameraOf(second));

    // A name without a record, or a record whose agent has no camera: nothing drawn.
    const int32_t drawn = visible->mDrawn;
    // "Nobody" names no agent at all; "Inset" is the viewport's own agent, whose class has no
    // camera template.
    const char* const missing[] = {"Nobody", "Inset"};
    for (const char* name : missing) {
        SCOPED_TRACE(name);
        WriteKey(inset, "Viewport Camera", String(name));
        // Called on the viewport directly, since a scene collection would draw the object in its
        // own pass and raise mDrawn.
        viewport->CollectRenderInstances(0);
        EXPECT_EQ(viewport->GetLastCamera(), nullptr);
        EXPECT_EQ(visible->mDrawn, drawn);
    }
}

TEST_F(ViewportTest, DescriptionCreatesNothing) {
    TypeDescription* description = GetTypeDescription<RenderObject_Viewport>();
    std::vector<std::string> names;
    for (MemberDescription* member = description->mpFirstMember; member; member = member->mpNext)
        names.push_back(member->mpName);
    // The comparison covers order as well as names, so adding or moving a described member fails
    // here. The bottom-up setting is not among the described members.
    EXPECT_EQ(names, (std::vector<std::string>{"mViewportOrigin", "mViewportSize", "mbViewportRelative", "mCamera"}));
    ASSERT_NE(description->mpFunctions, nullptr);
    EXPECT_EQ(description->mpFunctions->mpNew(), nullptr);
}

// ---- The null device's screen facts --------------------------------------------------------------------

TEST_F(ViewportTest, LetterboxRectangleOfTheNullDevice) {
    struct Case {
        int32_t mWidth, mHeight;
        bool mbLetterbox;
        float mAspect;
        // Left, top, right and bottom edges, not a size: 994 is 141 + 853.
        Rect mViewport;
        float mExpectedAspect;
    };
    // The picture keeps the set aspect and is centred. For 1136x640 at 4:3 the width is 640 × 4 /
    // 3 = 853 and the left edge (1136 - 853) / 2 = 141, both truncated. For 768x1024 the height is
    // 576, leaving bars of 224. Without letterboxing the whole buffer is used and its own ratio
    // reported, whatever was set. An empty buffer gives an empty rectangle and keeps the set
    // ratio.
    const Case cases[] = {
        {1024, 768, true, 4.0f / 3.0f, {0, 0, 1024, 768}, 4.0f / 3.0f},
        {1136, 640, true, 4.0f / 3.0f, {141, 0, 994, 640}, 4.0f / 3.0f},
        {768, 1024, true, 4.0f / 3.0f, {0, 224, 768, 800}, 4.0f / 3.0f},
        {1024, 768, true, 16.0f / 9.0f, {0, 96, 1024, 672}, 16.0f / 9.0f},
        {1136, 640, false, 4.0f / 3.0f, {0, 0, 1136, 640}, 1136.0f / 640.0f},
        {0, 0, true, 4.0f / 3.0f, {0, 0, 0, 0}, 4.0f / 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight));
        Device().SetBackBufferSize(c.mWidth, c.mHeight);
        Device().SetLetterboxing(c.mbLetterbox);
        Device().SetAspectRatio(c.mAspect);
        EXPECT_EQ(Device().GetViewportRect(), c.mViewport);
        EXPECT_FLOAT_EQ(Device().GetAspectRatio(), c.mExpectedAspect);
        // Starting from -1 shows that the device writes both values even in the 0x0 case. The
        // window size is that of the whole buffer, without regard to the letterbox.
        int32_t width = -1, height = -1;
        Device().GetWindowSize(width, height);
        EXPECT_EQ(width, c.mWidth);
        EXPECT_EQ(height, c.mHeight);
    }
}

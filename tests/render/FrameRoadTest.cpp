// The frame road on the shared ES 2 context: which passes each scene and viewport gets, in what
// order and with which clears (a log of the GL clears, with their scissor box, and of the list
// draws, with their viewport), the external-screen cut-off read back from the external screen's
// frame buffer, the view camera's delayed motion blur, and, in off-screen mode, a cursor of the 2D
// layer reaching the view. The "Text" effect comes from the demo's spec through the demo builder,
// the cursor texture from the engine's texture writer.
#include "TextEffectGlFixture.h"

#include "meta/RegisteredTypes.h"
#include "platform/host/HostGLView.h"
#include "platform/ios/FramebufferTable.h"
#include "core/Rect.h"
#include "render/AfterEffects.h"
#include "render/Draw2D.h"
#include "render/ExternalScreenCutoff.h"
#include "render/GLRenderDevice.h"
#include "render/GlApi.h"
#include "render/K3RenderInstanceLists.h"
#include "render/K3RenderTarget.h"
#include "render/K3Texture.h"
#include "render/K3TextureFile.h"
#include "render/RenderDevice.h"
#include "render/RenderObject_Viewport.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// ---- The event log: GL clears and list draws, in call order ----

std::vector<std::string> gFrEvents;
void(GL_APIENTRY* gFrRealClear)(GLbitfield) = nullptr;

void GL_APIENTRY FrLoggingClear(GLbitfield mask) {
    std::string event = "clear ";
    if (mask & GL_COLOR_BUFFER_BIT)
        event += "C";
    if (mask & GL_DEPTH_BUFFER_BIT)
        event += "D";
    if (gGlTable.IsEnabled(GL_SCISSOR_TEST)) {
        GLint box[4] = {};
        gGlTable.GetIntegerv(GL_SCISSOR_BOX, box);
        event += " @" + std::to_string(box[0]) + "," + std::to_string(box[1]) + "," + std::to_string(box[2]) + "," +
                 std::to_string(box[3]);
    }
    gFrEvents.push_back(event);
    gFrRealClear(mask);
}

// "draw <name> <list>", the lists named through the test's table.
struct FrNamedLists {
    const void* mpLists;
    std::string mName;
};
std::vector<FrNamedLists> gFrNames;

void FrRecordDraw(const RenderDevice::DrawRecord& record, void*) {
    if (record.mKind != RenderDevice::DrawRecord::eList)
        return;
    std::string name = "?";
    for (const FrNamedLists& entry : gFrNames) {
        if (entry.mpLists == record.mpSource)
            name = entry.mName;
    }
    gFrEvents.push_back("draw " + name + " " + std::to_string(record.mIndex));
}

// ---- The cut-off the platform would give ----
ExternalScreenCutoff gFrCutoff;
ExternalScreenCutoff FrReadCutoff() { return gFrCutoff; }

struct FrRgb {
    int r, g, b;
};

// Pixel (x, y) of the frame buffer bound now, y from the top of a view of `height` rows.
FrRgb FrReadPixel(int32_t x, int32_t y, int32_t height) {
    uint8_t rgba[4] = {0, 0, 0, 0};
    GL::PixelStorei(GL_PACK_ALIGNMENT, 1);
    GL::ReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return FrRgb{rgba[0], rgba[1], rgba[2]};
}

void ExpectFrColor(const FrRgb& actual, const FrRgb& expected, const std::string& where) {
    EXPECT_NEAR(actual.r, expected.r, 3) << where;
    EXPECT_NEAR(actual.g, expected.g, 3) << where;
    EXPECT_NEAR(actual.b, expected.b, 3) << where;
}

std::vector<uint8_t> FrSolidTextureBytes(const char* name, uint16_t color) {
    std::vector<uint16_t> texels(16, color);
    TextureFileContents contents = MakeRgb565TextureContents(String(name), 4, 4, texels);
    contents.mAlphaMode = 0;
    contents.mColorMode = 0;
    return MakeTextureFileBytes(contents);
}

// A render object with only the base behaviour: its layer's two marker instances.
class FrLayerObject final : public RenderObjectInterface {
public:
    explicit FrLayerObject(int32_t layer) { mRenderLayer = layer; }
};

} // namespace

class FrameRoadTest : public TextEffectGlTest<> {
protected:
    void OnDeviceStarted() override {
        RenderDevice::OnBackgroundColorChanged(Color{0.0f, 0.0f, 1.0f, 1.0f});
        gFrEvents.clear();
        gFrNames.clear();
        gFrCutoff = ExternalScreenCutoff();
        SetExternalScreenCutoffReader(&FrReadCutoff);
    }
    void AddFixtureFiles() override {
        mDirectory.SetFile(String("frwhite.d3dtx"), FrSolidTextureBytes("frwhite.d3dtx", 0xFFFF));
    }
    void TearDown() override {
        StopLogging();
        SetExternalScreenCutoffReader(nullptr);
        for (RenderObject_Viewport* viewport : mViewports)
            delete viewport;
        for (Scene* scene : mScenes)
            delete scene;
        mViewports.clear();
        mScenes.clear();
        RenderDevice::CheckCameraContinuity(); // forgets the last camera
        AfterEffects::ResetForTests();
        TextEffectGlTest::TearDown();
    }

    // Starts the device again on a view of the test's size that draws off-screen.
    void UseOffscreenView() {
        RestartOnOffscreenView();
        if (HasFatalFailure())
            return;
        RenderDevice::OnBackgroundColorChanged(Color{0.0f, 0.0f, 1.0f, 1.0f});
    }

    Scene* AddScene(const char* name, bool afterEffect) {
        Scene* scene = new Scene();
        scene->SetName(String(name));
        scene->SetAfterEffectEnabled(afterEffect);
        delete scene->mpRenderInstanceLists;
        scene->mpRenderInstanceLists = new K3RenderInstanceLists();
        Scene::GetList().PushBack(scene);
        mScenes.push_back(scene);
        gFrNames.push_back({scene->mpRenderInstanceLists, name});
        return scene;
    }
    // A viewport of pixel origin and size (bottom-up pixels, as the region is given to GL).
    RenderObject_Viewport* AddViewport(Scene* scene, const char* name, float x, float y, float w, float h) {
        auto* viewport = new RenderObject_Viewport(scene);
        viewport->SetRelative(false);
        viewport->SetOrigin(Vector2{x, y});
        viewport->SetSize(Vector2{w, h});
        mViewports.push_back(viewport);
        gFrNames.push_back({viewport->mpRenderInstanceLists, name});
        return viewport;
    }

    void StartLogging() {
        gFrEvents.clear();
        gFrRealClear = gGlTable.Clear;
        gGlTable.Clear = &FrLoggingClear;
        RenderDevice::SetDrawRecorderForTests(&FrRecordDraw, nullptr);
    }
    void StopLogging() {
        if (gFrRealClear)
            gGlTable.Clear = gFrRealClear;
        gFrRealClear = nullptr;
        RenderDevice::SetDrawRecorderForTests(nullptr, nullptr);
    }
    // One frame of the road between BeginFrame and EndFrame, logged.
    std::vector<std::string> RunFrame() {
        StartLogging();
        RenderDevice::BeginFrame();
        EXPECT_TRUE(RenderDevice::RenderScenes());
        RenderDevice::EndFrame();
        StopLogging();
        for (Scene* scene : mScenes)
            scene->EndFrame();
        return gFrEvents;
    }
    // The back-buffer target filled with red (colour and depth), nothing pending.
    static void FillRed() {
        RenderDevice::SetRenderTarget(K3RenderTarget::GetBackBuffer(), false, true, 1.0f, 0.0f, 0.0f, 1.0f);
        RenderDevice::FlushRenderTarget();
    }

    std::vector<Scene*> mScenes;
    std::vector<RenderObject_Viewport*> mViewports;
};

using FrEvents = std::vector<std::string>;

// No visible scene: nothing cleared, nothing drawn, the picture stays.
TEST_F(FrameRoadTest, EmptyFrameDrawsNothing) {
    AddScene("hidden", false)->SetHidden(true);
    FillRed();
    EXPECT_EQ(RunFrame(), FrEvents{});
    GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
    ExpectFrColor(FrReadPixel(160, 120, kViewHeight), {255, 0, 0}, "centre");
}

// Directly drawn scenes: only the first clears the whole target; every viewport clears the colour
// of its region, and its depth only in the first scene. A scene named for the overlay tint is
// skipped unless it has the after-effect switch on.
TEST_F(FrameRoadTest, DirectScenesClearOnlyForTheFirst) {
    AddScene("fx_overlayColorTint_a", false);
    Scene* one = AddScene("one", false);
    AddViewport(one, "v1", 10, 20, 100, 50);
    Scene* two = AddScene("two", false);
    AddViewport(two, "v2", 200, 30, 60, 40);
    FillRed();
    const FrEvents expected = {
        "clear C",
        "clear D",
        "draw one 0",
        "draw one 1",
        "draw one 3", // the first scene's own pass
        "clear C @10,20,100,50",
        "clear D @10,20,100,50",
        "draw v1 0",
        "draw v1 1",
        "draw v1 3",
        "clear D", // after the scene
        "draw two 0",
        "draw two 1",
        "draw two 3",
        "clear C @200,30,60,40",
        "draw v2 0",
        "draw v2 1",
        "draw v2 3",
        "clear D",
    };
    EXPECT_EQ(RunFrame(), expected);
    GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
    ExpectFrColor(FrReadPixel(5, 5, kViewHeight), {0, 0, 255}, "the background");

    // With the switch on the tint scene is drawn like any other, first of all.
    mScenes[0]->SetAfterEffectEnabled(true);
    const FrEvents events = RunFrame();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[2], "draw fx_overlayColorTint_a 0") << "the depth pre-pass";
}

// An after-effect scene goes first, pass kinds 1 and 5 only, its viewports included; a direct
// scene after it clears no depth of the whole target. A viewport whose scene has the switch on is
// marked drawn (its origin then counts from the bottom).
TEST_F(FrameRoadTest, AfterEffectSceneThenDirectScene) {
    Scene* direct = AddScene("direct", false);
    Scene* effect = AddScene("effect", true);
    RenderObject_Viewport* inset = AddViewport(effect, "inset", 0, 0, 32, 24);
    RenderObject_Viewport* directInset = AddViewport(direct, "dinset", 0, 0, 32, 24);
    const FrEvents expected = {// kind 1: the depth pre-pass of the scene, then of its viewport
                               "clear C", "clear D", "draw effect 0", "clear C @0,0,32,24", "clear D @0,0,32,24",
                               "draw inset 0",
                               // kind 5: the main colour pass
                               "clear C", "clear D", "draw effect 1", "draw effect 3", "clear C @0,0,32,24",
                               "clear D @0,0,32,24", "draw inset 1", "draw inset 3", "clear D",
                               // the direct scene: nothing cleared for the whole target, its viewport's colour only
                               "draw direct 0", "draw direct 1", "draw direct 3", "clear C @0,0,32,24", "draw dinset 0",
                               "draw dinset 1", "draw dinset 3", "clear D"};
    EXPECT_EQ(RunFrame(), expected);
    EXPECT_TRUE(inset->mbBottomUp);
    EXPECT_FALSE(directInset->mbBottomUp) << "a direct scene's viewport is not marked";
}

TEST_F(FrameRoadTest, PassKindsOtherThanDepthAndColourDrawNothing) {
    Scene* scene = AddScene("kinds", true);
    RenderObject_Viewport* viewport = AddViewport(scene, "kv", 0, 0, 10, 10);
    for (int32_t kind = 0; kind <= 10; ++kind) {
        StartLogging();
        RenderDevice::BeginFrame();
        EXPECT_TRUE(RenderDevice::RenderScenePass(kind, scene, nullptr));
        EXPECT_TRUE(RenderDevice::RenderScenePass(kind, scene, viewport));
        RenderDevice::EndFrame();
        StopLogging();
        EXPECT_EQ(gFrEvents.empty(), kind != 1 && kind != 5) << "kind " << kind;
    }
}

// The cut-off names scene "A" at priority 10: the external screen (frame buffer entry 1) gets the
// picture from inside A's transparent list and no second copy after the scenes. A cut-off naming
// a scene that is not drawn leaves the external screen untouched.
TEST_F(FrameRoadTest, ExternalScreenCutoffCopiesFromTheNamedScene) {
    UseOffscreenView();
    ASSERT_FALSE(HasFatalFailure());
    GLuint framebuffer = 0, renderbuffer = 0;
    GL::GenFramebuffers(1, &framebuffer);
    GL::GenRenderbuffers(1, &renderbuffer);
    GL::BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    GL::RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 160, 120);
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GL::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    ASSERT_EQ(GL::CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    SetViewFramebuffer(eFramebufferExternalView, framebuffer, renderbuffer, 0, 160, 120);

    Scene* a = AddScene("A", true);
    // Two objects: their marker instances give the transparent list priorities 0 and 20.
    Camera camera;
    a->mActiveCamera = &camera;
    FrLayerObject low(0), high(20);
    a->AddRenderObject(&low);
    a->AddRenderObject(&high);
    struct Case {
        const char* mScene;
        bool mbCopied;
    };
    for (const Case& c : {Case{"B", false}, Case{"A", true}, Case{"", true}}) {
        GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        GL::ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        GL::Clear(GL_COLOR_BUFFER_BIT);
        gFrCutoff.mbEnabled = true;
        gFrCutoff.mScene = String(c.mScene);
        gFrCutoff.mValue = 10;
        FillRed();
        RunFrame();
        auto* lists = static_cast<K3RenderInstanceLists*>(a->mpRenderInstanceLists);
        EXPECT_EQ(lists->mbExternalScreenCopy, c.mbCopied) << c.mScene;
        if (c.mbCopied) {
            EXPECT_EQ(lists->mCopyPriority, 10);
        }
        GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        ExpectFrColor(FrReadPixel(80, 60, 120), c.mbCopied ? FrRgb{0, 0, 255} : FrRgb{0, 0, 0},
                      std::string("cut-off scene \"") + c.mScene + "\"");
    }
    // Without the cut-off the copy is made after the scenes.
    gFrCutoff.mbEnabled = false;
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GL::Clear(GL_COLOR_BUFFER_BIT);
    RunFrame();
    GL::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    ExpectFrColor(FrReadPixel(80, 60, 120), {0, 0, 255}, "no cut-off");

    a->RemoveRenderObject(&low);
    a->RemoveRenderObject(&high);
    a->mActiveCamera = nullptr;
    ClearViewFramebuffer(eFramebufferExternalView);
    GL::DeleteFramebuffers(1, &framebuffer);
    GL::DeleteRenderbuffers(1, &renderbuffer);
}

// The flag set on the camera of the frame where it becomes the view camera survives that frame
// and is cleared in the next one that keeps the camera.
TEST_F(FrameRoadTest, DelayedMotionBlurIsClearedOnTheSecondFrame) {
    Scene* scene = AddScene("cam", false);
    Camera first, second;
    scene->mActiveCamera = &first;
    RunFrame();
    EXPECT_EQ(RenderDevice::GetLastCamera(), &first);
    scene->mActiveCamera = &second;
    second.SetDelayMotionBlur(true);
    RunFrame();
    EXPECT_EQ(RenderDevice::GetLastCamera(), &second);
    EXPECT_TRUE(second.IsDelayMotionBlur()) << "the camera's first frame";
    RunFrame();
    EXPECT_FALSE(second.IsDelayMotionBlur()) << "the next frame with the same camera";
    scene->SetHidden(true);
    RunFrame();
    EXPECT_EQ(RenderDevice::GetLastCamera(), nullptr) << "no visible scene";
    scene->mActiveCamera = nullptr;
}

// Off-screen, the view gets its copy after the 2D layer: a cursor drawn there is on the view.
TEST_F(FrameRoadTest, OffscreenCursorReachesTheView) {
    UseOffscreenView();
    ASSERT_FALSE(HasFatalFailure());

    Handle<K3Texture> white(String("frwhite.d3dtx"));
    ASSERT_NE(white.Get(), nullptr);
    Cursor::DestroyAll();
    Cursor::CreateDefault();
    Cursor* cursor = Cursor::GetCursor(0);
    ASSERT_NE(cursor, nullptr);
    cursor->SetTexture(white);
    cursor->SetVisible(true);
    cursor->SetSize(20.0f);
    cursor->SetOffset(0.0f, 0.0f);
    cursor->SetColor(Color{1, 0, 0, 1});
    cursor->SetDevicePos(100, 60);

    AddScene("scene", false);
    GLRenderDevice& device = GetGLRenderDevice();
    device.ClearBackBuffer();
    device.BeginFrame();
    device.RenderScenes();
    ASSERT_TRUE(device.BeginScene(0));
    device.SetRenderState2D();
    DrawCursorsInRect(Rect{0, 0, kViewWidth, kViewHeight});
    device.EndScene();
    device.EndFrame();

    GL::BindFramebuffer(GL_FRAMEBUFFER, GetViewFramebuffer(eFramebufferMainView));
    ExpectFrColor(FrReadPixel(110, 70, kViewHeight), {255, 0, 0}, "under the cursor");
    ExpectFrColor(FrReadPixel(200, 150, kViewHeight), {0, 0, 255}, "the scene's background");
    Cursor::DestroyAll();
}

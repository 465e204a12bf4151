// The render device inside a running engine (on the null GL backend): its screen size and
// background colour come from the preferences, and an anti-aliasing change re-initialises it at the
// end of the next frame with its preference callbacks still in place.
#include "EngineTestFixture.h"

#include "core/Color.h"
#include "core/Vector2.h"
#include "meta/ValueTypeReflection.h"
#include "render/GLRenderDevice.h"
#include "render/GlApi.h"
#include "render/RenderDevice.h"
#include "render/PlatformViewServices.h"

namespace {

// An ES 2 view of 320 by 240 pixels on a screen of 160 by 120 points.
struct PrefsTestView final : PlatformViewServices {
    int32_t GetGlApiVersion() override { return 2; }
    bool IsGLES2Context() override { return true; }
    void GetBackBufferSize(int32_t& width, int32_t& height) override {
        width = 320;
        height = 240;
    }
    bool GetMainScreenSize(float& width, float& height) override {
        width = 160.0f;
        height = 120.0f;
        return true;
    }
};

} // namespace

class RenderDevicePrefsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        UseNullGlApi();
        PlatformViewServices::Install(&mView);
        mRenderServices.mpDevice = &GetGLRenderDevice();
    }

    // Change callbacks run when the frame processes the queued sets.
    static void SetPref(const char* key, const auto& value) {
        GameEngine::GetPreferencesSet()->SetKeyValue(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    }

    static void ExpectBackground(float r, float g, float b) {
        EXPECT_FLOAT_EQ(RenderDevice::GetBackgroundColor().r, r);
        EXPECT_FLOAT_EQ(RenderDevice::GetBackgroundColor().g, g);
        EXPECT_FLOAT_EQ(RenderDevice::GetBackgroundColor().b, b);
    }

    PrefsTestView mView;
};

TEST_F(RenderDevicePrefsTest, ScreenSizeAndBackgroundFollowThePreferencesAcrossAReinitialisation) {
    WriteProp("pack/default/prefs_general.prop",
              "Project Name | String | test\nBackground Color | Color | 0.1,0.2,0.4,1\n");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RenderDevice::IsInitialized());
    for (const char* key : {"Window Size", "Fullscreen Size"})
        EXPECT_EQ(Value<Vector2>(Prefs(), key, Vector2{}), (Vector2{160.0f, 120.0f})) << key;
    ExpectBackground(0.1f, 0.2f, 0.4f);

    SetPref("Background Color", Color{0.5f, 0.25f, 0.125f, 1.0f});
    ExpectBackground(0.5f, 0.25f, 0.125f);

    SetPref("Fullscreen anti-aliasing quality", int32_t(-5));
    EXPECT_EQ(Value<int32_t>(Prefs(), "Fullscreen anti-aliasing quality", 0), -1) << "negative qualities become -1";
    EXPECT_TRUE(RenderDevice::IsReinitializeRequested());
    Frame();
    Frame();
    EXPECT_FALSE(RenderDevice::IsReinitializeRequested());
    EXPECT_TRUE(RenderDevice::IsInitialized());

    SetPref("Background Color", Color{0.75f, 0.5f, 0.25f, 1.0f});
    ExpectBackground(0.75f, 0.5f, 0.25f);
}

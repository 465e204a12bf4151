// The mesh render object's extents overlay: drawn only for a selectable agent with both extents
// keys, seen whole in front of the scene camera and at least a pixel wide and high.
#include "../scene/CameraFixture.h"
#include "common/TypeRegistrationForTests.h"

#include "meta/RegisterAllTypes.h"
#include "render/GlApi.h"
#include "render/RenderDevice.h"
#include "render/RenderObject_Mesh.h"

#include <string>

class MeshObjectExtentsTest : public CameraSceneTest {
protected:
    void SetUp() override {
        CameraSceneTest::SetUp();
        RegisterTypesForTests();
        UseNullGlApi();
        // The overlay measures pixels against the device's viewport.
        RenderDevice::SetViewport(ViewportRegion::Make(0, 0, 1024, 768, 0.0f, 1.0f));
        // The scene camera at the origin, looking along +z.
        Agent* camera = AddAgent(mpScene, "ExtentsCam",
                                 MakeClassSet("extents_cam.prop", {Template(eModuleCamera)},
                                              "Field of View | float | 60\nClip Plane - Near | float | 0.1\n"
                                              "Clip Plane - Far | float | 100\n"));
        ASSERT_NE(camera, nullptr);
        WriteKey(camera, "Camera Push", true);
        ASSERT_NE(mpScene->GetCamera(), nullptr);
    }

    // A renderable agent at `position`, selectable or not.
    RenderObject_Mesh* MakeObject(const char* name, const Vector3& position, bool selectable) {
        const std::string className = std::string(name) + ".prop";
        Handle<PropertySet> set = MakeClassSet(className.c_str(), {eModuleRenderable, eModuleAfterEffect});
        set->SetKeyValue(Symbol("Selectable"), selectable);
        Agent* agent = AddAgent(mpScene, name, set);
        EXPECT_NE(agent, nullptr);
        if (!agent)
            return nullptr;
        agent->GetNode()->SetWorldPosition(position);
        return RenderObject_Mesh::FindForAgent(agent);
    }
};

TEST_F(MeshObjectExtentsTest, OverlayNeedsASelectableBoxWhollyInFrontAndAPixelWide) {
    struct Case {
        const char* mpName;
        Vector3 mPosition;
        bool mbSelectable;
        bool mbKeys;
        Vector3 mMin, mMax;
        bool mbDrawn;
    };
    const Case cases[] = {
        {"InFront", {0, 0, 10}, true, true, {-1, -1, -1}, {1, 1, 1}, true},
        {"NotSelectable", {0, 0, 10}, false, true, {-1, -1, -1}, {1, 1, 1}, false},
        {"NoKeys", {0, 0, 10}, true, false, {-1, -1, -1}, {1, 1, 1}, false},
        {"CornerBehind", {0, 0, 0.5f}, true, true, {-1, -1, -1}, {1, 1, 1}, false},
        {"UnderAPixel", {0, 0, 50}, true, true, {0.2f, 0.2f, 0}, {0.2005f, 0.2005f, 0.0005f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        RenderObject_Mesh* object = MakeObject(c.mpName, c.mPosition, c.mbSelectable);
        ASSERT_NE(object, nullptr);
        if (c.mbKeys) {
            WriteKey(object->GetAgent(), "Extents Min", c.mMin);
            WriteKey(object->GetAgent(), "Extents Max", c.mMax);
        }
        EXPECT_EQ(object->UpdateExtents(), c.mbDrawn);
    }
}

// The render object base and the viewport module in a scene on the render folder's services: the
// layer order kept by SetRenderLayer, the base's two marker instances, and a viewport collecting into
// and sorting its own lists through its camera.
#include "../scene/CameraFixture.h"

#include "render/K3RenderInst.h"
#include "render/K3RenderInstanceLists.h"
#include "render/RenderDevice.h"
#include "render/RenderObject_Viewport.h"

#include <vector>

namespace {

// A render object with every base behaviour.
class VsBaseObject final : public RenderObjectInterface {
public:
    VsBaseObject(Scene* scene, int32_t layer) {
        mpScene = scene;
        mRenderLayer = layer;
    }
};

} // namespace

class Viewport2DSceneTest : public CameraSceneTest {
protected:
    void TearDown() override {
        for (VsBaseObject* object : mObjects) {
            mpScene->RemoveRenderObject(object);
            delete object;
        }
        RenderDevice::ResetFrameHeap();
        CameraSceneTest::TearDown();
    }

    VsBaseObject* AddObject(int32_t layer) {
        mObjects.push_back(new VsBaseObject(mpScene, layer));
        mpScene->AddRenderObject(mObjects.back());
        return mObjects.back();
    }
    std::vector<RenderObjectInterface*> Order() {
        std::vector<RenderObjectInterface*> order;
        LinkedList<RenderObjectInterface, 0>& list = mpScene->GetRenderObjects();
        for (RenderObjectInterface* object = list.GetFirst(); object; object = list.GetNext(object))
            order.push_back(object);
        return order;
    }

    std::vector<VsBaseObject*> mObjects;
};

TEST_F(Viewport2DSceneTest, BaseDefaults) {
    VsBaseObject object(nullptr, 0);
    EXPECT_EQ(object.mChangeMask, 0x1Fu) << "every rebuild pending";
    EXPECT_EQ(object.AsMesh(), nullptr);
    EXPECT_FALSE(object.UpdateExtents());
    EXPECT_EQ(object.GetBounds(), nullptr);
    EXPECT_EQ(object.GetObjectScale(), 1.0f);
    EXPECT_EQ(object.GetAxisScale(), (Vector3{1.0f, 1.0f, 1.0f}));
    object.ClearDirtyFlags();
    object.SetDirtyFlags(0x4);
    object.SetDirtyFlags(0x10);
    EXPECT_EQ(object.mChangeMask, 0x14u);
    // Without a scene a new layer is only stored.
    object.SetRenderLayer(7);
    EXPECT_EQ(object.mRenderLayer, 7);
}

// Equal layers keep the order of addition, so a re-insert would move the object behind its equals:
// the current layer must leave it where it is.
TEST_F(Viewport2DSceneTest, SetRenderLayerReinsertsOnlyOnChange) {
    VsBaseObject* a = AddObject(0);
    VsBaseObject* b = AddObject(0);
    VsBaseObject* c = AddObject(0);
    a->SetRenderLayer(0);
    EXPECT_EQ(Order(), (std::vector<RenderObjectInterface*>{a, b, c}));
    a->SetRenderLayer(2);
    EXPECT_EQ(Order(), (std::vector<RenderObjectInterface*>{b, c, a}));
    c->SetRenderLayer(-1);
    EXPECT_EQ(Order(), (std::vector<RenderObjectInterface*>{c, b, a}));
    b->SetRenderLayer(2);
    EXPECT_EQ(Order(), (std::vector<RenderObjectInterface*>{c, a, b}));

    // An object outside the scene's list stays outside.
    mpScene->RemoveRenderObject(b);
    b->SetRenderLayer(0);
    EXPECT_EQ(Order(), (std::vector<RenderObjectInterface*>{c, a}));
}

// The viewport's collection through its camera: the base object's two markers, (pass 3, layer) in
// list 1 and (pass 1, layer) in list 3, sorted by key; the clear empties them.
TEST_F(Viewport2DSceneTest, ViewportCollectsMarkersIntoItsOwnSortedLists) {
    Handle<PropertySet> cameraClass = MakeClassSet("vs_cam.prop", {Template(eModuleCamera)});
    ASSERT_NE(AddAgent(mpScene, "VsCam", cameraClass), nullptr);
    Agent* inset = AddAgent(mpScene, "VsInset",
                            MakeClassSet("vs_inset.prop", {Template(eModuleViewport)},
                                         "Viewport Camera | String | VsCam\n"
                                         "Viewport Origin | Vector2 | 0.5,0\nViewport Size | Vector2 | 0.5,0.5\n"));
    ASSERT_NE(inset, nullptr);
    RenderObject_Viewport* viewport = inset->GetNode()->GetObjData<RenderObject_Viewport>(Symbol(), false);
    ASSERT_NE(viewport, nullptr);
    AddObject(4);
    AddObject(-2);

    viewport->CollectRenderInstances(0xF);
    auto* lists = static_cast<K3RenderInstanceLists*>(viewport->mpRenderInstanceLists);
    ASSERT_NE(lists, nullptr);
    struct Case {
        int32_t mList;
        int32_t mPass;
    };
    for (const Case& c : {Case{1, 3}, Case{3, 1}}) {
        SCOPED_TRACE(c.mList);
        ASSERT_EQ(lists->GetCount(c.mList), 2);
        K3RenderInst* const* sorted = lists->GetSorted(c.mList);
        ASSERT_NE(sorted, nullptr);
        EXPECT_EQ(sorted[0]->mKey, RenderInst::MakeDepthKey(c.mPass, -2, 0, true, 0.0f));
        EXPECT_EQ(sorted[1]->mKey, RenderInst::MakeDepthKey(c.mPass, 4, 0, true, 0.0f));
        EXPECT_EQ(sorted[0]->mpEffect, nullptr);
    }
    EXPECT_EQ(lists->GetCount(0), 0);
    EXPECT_EQ(lists->GetCount(2), 0);
    viewport->ClearLists();
    EXPECT_EQ(lists->GetCount(1), 0);
    EXPECT_EQ(lists->GetSorted(1), nullptr);

    // Drawn through the after-effect targets, the relative origin counts from the bottom, for good.
    Device().SetBackBufferSize(1024, 768);
    EXPECT_EQ(viewport->GetRegion(), (ViewportRegion{512, 384, 512, 0}));
    viewport->MarkDrawn();
    viewport->MarkDrawn();
    EXPECT_EQ(viewport->GetRegion(), (ViewportRegion{512, 384, 512, 384}));
}

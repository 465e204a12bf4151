// The demo's look-at: the engine fixture over the archive the build packs, a boot script of the
// test's own, "demo.scene" open on the virtual clock, Hero turned so that the camera stands about 20
// degrees to its left, and "lookat_cam.chore" played on Hero as the demo's script plays it.
#include "DemoSceneFixture.h"

#include "animation/SkeletonInstance.h"
#include "core/Quaternion.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneWiring.h"
#include "script/ScriptRun.h"

#include <cmath>
#include <filesystem>
#include <string>

class LookAtDemoTest : public DemoSceneTest {
protected:
    void SetUp() override {
        DemoSceneTest::SetUp();
        mpHero = Agent::FindAgent(Symbol("Hero"));
        ASSERT_NE(mpHero, nullptr);
    }

    static float AngleBetween(const Vector3& a, const Vector3& b) {
        float c = Dot(a, b) / (Length(a) * Length(b));
        c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
        return std::acos(c) * 57.29578f;
    }

    Agent* mpHero = nullptr;
};

TEST_F(LookAtDemoTest, TheHeadTurnsToTheCamera) {
    Scene* scene = Scene::GetFirstVisibleScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->GetCamera(), nullptr);
    Agent* camera = scene->GetCamera()->GetAgent();
    ASSERT_NE(camera, nullptr);
    // Hero faces the camera turned 20 degrees away from it, the camera on its left (-x).
    Node* heroNode = mpHero->GetNode();
    const Vector3 toCamera = camera->GetNode()->GetGlobalTransform().mTrans - heroNode->GetGlobalTransform().mTrans;
    const float facing = std::atan2(toCamera.x, toCamera.z) + 20.0f * 0.017453292f;
    Quaternion turn;
    Quaternion::SetEuler(turn, 0.0f, facing, 0.0f);
    heroNode->SetWorldRotation(turn);

    ExecuteScriptString(String("ChorePlay('lookat_cam.chore', 50, 'default', 'Hero')"));
    for (int32_t frame = 0; frame < 10; ++frame)
        Frame(1.0 / 32.0);

    SkeletonInstance* skeleton = heroNode->GetObjData<SkeletonInstance>(Symbol(), false);
    ASSERT_NE(skeleton, nullptr);
    skeleton->Update(); // as drawing the agent would pose it
    SklNodeData* head = skeleton->FindNode(Symbol("head"));
    ASSERT_NE(head, nullptr);
    Node* look = head->GetParent();
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->mName, Symbol("head:procedural look"));
    // The turn is measured where the private node sits (the head hangs 0.5 above it).
    const Vector3 from = look->GetGlobalTransform().mTrans;
    const Vector3 forward = Vector3::Rotate(Vector3{0.0f, 0.0f, 1.0f}, head->GetGlobalTransform().mRot);
    EXPECT_LT(AngleBetween(forward, camera->GetNode()->GetGlobalTransform().mTrans - from), 1.0f);
}

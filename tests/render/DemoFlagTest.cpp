// The demo's flag as packed into the demo archive: its mesh on an agent of a running scene, its
// "flag_wave" animation applied through the agent's animation manager, and one deformation.
#include "../scene/CameraFixture.h"
#include "common/TypeRegistrationForTests.h"

#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/PlaybackController.h"
#include "meta/RegisterAllTypes.h"
#include "render/D3DMesh.h"
#include "render/K3VertexBuffer.h"
#include "render/RenderObject_Mesh.h"
#include "tools/demo_builder/FlagSource.h"

#include "VertexDeltaEncoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

class DemoFlagTest : public CameraSceneTest {
protected:
    // The packed demo is the pack's archive; a boot script of the test's own keeps the demo's
    // sequence from running.
    void BeforeStart() override {
        RegisterTypesForTests();
        mTree.MakeFolder("pack/default/global");
        std::filesystem::copy_file(DEMO_ARCHIVE_PATH, mTree.Path("pack/default/global/global_demo.qvarch"));
        mTree.WriteFile("pack/default/_boot.lua", "print('flag test boot')\n");
    }

    void SetUp() override {
        CameraSceneTest::SetUp();
        mpAgent = AddAgent(mpScene, "Flag", MakeClassSet("flag_test_class.prop", {Template(eModuleRenderable)}));
        ASSERT_NE(mpAgent, nullptr);
        mpObject = RenderObject_Mesh::FindForAgent(mpAgent);
        ASSERT_NE(mpObject, nullptr);
        WriteKey(mpAgent, "D3D Mesh", Handle<D3DMesh>(kDemoFlagMeshName));
        mpObject->PrepareToRender();
        ASSERT_TRUE(mpObject->GetBaseMeshInstance().mbBuilt);
    }

    // The animation on the flag under a new controller stopped at `time`, then the deformed
    // positions of every vertex.
    std::vector<Vector3> DeformAt(float time) {
        Handle<Animation> wave{String(kDemoFlagAnimationName)};
        Animation* animation = wave.Get();
        EXPECT_NE(animation, nullptr);
        AnimationManager* manager = AnimationManager::GetForAgent(mpAgent, true);
        EXPECT_NE(manager, nullptr);
        if (!animation || !manager)
            return {};
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(animation->mLength);
        manager->ApplyAnimation(controller.Get(), animation, 255);
        controller->Play();
        controller->SetTime(time);
        RenderObject_Mesh::MeshInstance& instance = mpObject->GetBaseMeshInstance();
        // Without a drawn target the deformation makes one of its own in main memory, where the
        // vertices can be read back.
        delete instance.mSkinnedVertexBuffer;
        instance.mSkinnedVertexBuffer = nullptr;
        EXPECT_TRUE(mpObject->UpdateSoftwareSkinning(instance, nullptr, 0));
        EXPECT_TRUE(instance.mbPositionsAnimated);
        EXPECT_TRUE(instance.mbNormalsAnimated);
        std::vector<Vector3> positions;
        K3VertexBuffer* target = instance.mSkinnedVertexBuffer;
        if (!target || !target->GetData())
            return positions;
        for (int32_t v = 0; v < target->GetNumVerts(); ++v) {
            Vector3 p;
            memcpy(&p, target->GetData() + size_t(v) * size_t(target->GetVertSize()), sizeof(p));
            positions.push_back(p);
        }
        controller->Stop();
        return positions;
    }

    Agent* mpAgent = nullptr;
    RenderObject_Mesh* mpObject = nullptr;
};

// 0.3125 s lies a quarter of the way from the key at 1/4 s to the one at 1/2 s: every deformed
// vertex is that blend of the two keys as the decoder rebuilds them.
TEST_F(DemoFlagTest, DeformedPositionsBlendTheDecodedKeysAroundTheTime) {
    const EncodedVertexTrack track = MakeDemoFlagPositionTrack();
    ASSERT_EQ(track.mDecoded.size(), size_t(kDemoFlagKeys));
    const std::vector<Vector3>& low = track.mDecoded[1];
    const std::vector<Vector3>& high = track.mDecoded[2];
    const std::vector<Vector3> deformed = DeformAt(0.3125f);
    ASSERT_EQ(deformed.size(), low.size());
    for (size_t v = 0; v < deformed.size(); ++v) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(deformed[v].x, low[v].x + 0.25f * (high[v].x - low[v].x), 1e-4f);
        EXPECT_NEAR(deformed[v].y, low[v].y + 0.25f * (high[v].y - low[v].y), 1e-4f);
        EXPECT_NEAR(deformed[v].z, low[v].z + 0.25f * (high[v].z - low[v].z), 1e-4f);
    }
    // The keys differ there, so the blend is not one of them.
    EXPECT_NE(low, high);
}

} // namespace

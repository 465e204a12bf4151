// The mesh render object's lights on the null GL backend: how a gather fills the main slots and
// their weights, how settled lights fade into the baked class, and the frames of a still object:
// after the settling time and the countdown its lights are baked into the vertex colours, and a
// move or a light change takes them out again.
#include "../scene/CameraFixture.h"
#include "common/TypeRegistrationForTests.h"

#include "core/EngineHeap.h"
#include "core/FrameClock.h"
#include "meta/RegisterAllTypes.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/EffectManager.h"
#include "render/GlApi.h"
#include "render/K3RenderInstanceLists.h"
#include "render/LightGroup.h"
#include "render/LightInstance.h"
#include "render/RenderDevice.h"
#include "render/RenderDevice_local.h"
#include "render/RenderObject_Mesh.h"
#include "render/SoftwareVertexLighting.h"
#include "scene/Camera.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kMolMesh = "mol_quad.d3dmesh";
// The demo's budget: 10 s of settling and 2 s of countdown at 60 frames a second.
constexpr int32_t kMolBakeFrames = 780;

// A quad in the z = 0 plane facing +z, lit through its diffuse texture (set 0), and one triangle
// without a texture (set 1, vertices 4 to 6) that no light reaches.
void MolWriteMesh(const std::string& path) {
    D3DMesh mesh;
    mesh.mName = kMolMesh;
    mesh.mBoundingBox.mMin = Vector3{-1.0f, -1.0f, 0.0f};
    mesh.mBoundingBox.mMax = Vector3{1.0f, 1.0f, 0.0f};
    mesh.mBoundingSphere.mRadius = 1.5f;
    D3DMeshTriangleSet lit;
    lit.mTxIndex[eMeshTextureDiffuse] = 0;
    lit.mNumPrimitives = 2;
    lit.mMaxVertIndex = 3;
    lit.mBoundingSphere.mRadius = 1.5f;
    mesh.mTriangleSets.Add(lit);
    D3DMeshTriangleSet plain;
    for (int32_t& index : plain.mTxIndex)
        index = -1;
    plain.mStartIndex = 6;
    plain.mNumPrimitives = 1;
    plain.mMinVertIndex = 4;
    plain.mMaxVertIndex = 6;
    plain.mBoundingSphere.mRadius = 1.5f;
    mesh.mTriangleSets.Add(plain);
    D3DMeshTexture texture;
    texture.mName = Handle<K3Texture>(String("mol_wall.d3dtx"));
    texture.mBoundingSphere.mRadius = 1.0f;
    mesh.mTextures[eMeshTextureDiffuse].Add(texture);

    const std::vector<float> positions = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<float> normals;
    for (int32_t i = 0; i < 7; ++i)
        normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
    MeshFileBuffers buffers;
    buffers.mIndex = MakePlainIndexBuffer({0, 1, 2, 2, 1, 3, 4, 5, 6});
    buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream(positions, 3, 1);
    buffers.mStreams[D3DMesh::kSlotNormal] = MakePlainFloatStream(normals, 3, 2);
    const std::vector<uint8_t> bytes = MakeMeshFileBytes(mesh, buffers);
    ASSERT_FALSE(bytes.empty());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Set<String> MolGroups(const char* name) {
    Set<String> set;
    set.insert(String(name));
    return set;
}

// Agentless lights for the gathers: their position is the cached one.
struct MolLightDeleter {
    void operator()(LightInstance* light) const { delete light; }
};
using MolLight = std::unique_ptr<LightInstance, MolLightDeleter>;

MolLight MakeMolLight(Vector3 position, float maxDistance, float intensity = 1.0f, bool key = false) {
    MolLight light(new LightInstance(nullptr));
    light->mLightType.mVal = LightType::ePointLight;
    light->mbTurnedOn = true;
    light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    light->mDimmer = 1.0f;
    light->mIntensity = intensity;
    light->mMinDistance = 0.0f;
    light->mMaxDistance = maxDistance;
    light->mbKeyLight = key;
    light->mCachedPosition = position;
    light->mbTransformDirty = false;
    return light;
}

struct MolGroupDeleter {
    void operator()(LightGroup* group) const { delete group; }
};

} // namespace

class MeshObjectLightsTest : public CameraSceneTest {
protected:
    void BeforeStart() override {
        RegisterTypesForTests();
        mTree.MakeFolder("pack/default");
        MolWriteMesh(mTree.Path(std::string("pack/default/") + kMolMesh));
    }

    void SetUp() override {
        CameraSceneTest::SetUp();
        UseNullGlApi();
        mSavedQuality = EffectManager::mQualityLevel;
        EffectManager::SetQualityLevel();
        mSavedLegacy = GetRenderDeviceState().mbLegacyLightLimits;
        GetRenderDeviceState().mbLegacyLightLimits = false;
        mCamera.SetWorldTransform(Transform{Quaternion(), Vector3{0.0f, 0.0f, -10.0f}});
    }
    void TearDown() override {
        mLists.Clear();
        RenderDevice::ResetFrameHeap();
        mGatherLights.clear();
        mGroup.reset();
        CameraSceneTest::TearDown();
        GetRenderDeviceState().mbLegacyLightLimits = mSavedLegacy;
        EffectManager::mQualityLevel = mSavedQuality;
    }

    // The quad at `position`, and a white point light in group "default" one unit off its corner
    // (1, 1) towards the camera side it faces.
    void AddLitQuad(const Vector3& position) {
        mpAgent = AddAgent(mpScene, "Quad", MakeClassSet("mol_quad.prop", {Template(eModuleRenderable)}));
        ASSERT_NE(mpAgent, nullptr);
        mpObject = RenderObject_Mesh::FindForAgent(mpAgent);
        ASSERT_NE(mpObject, nullptr);
        WriteKey(mpAgent, "Render Cull", false);
        WriteKey(mpAgent, "D3D Mesh", Handle<D3DMesh>(kMolMesh));
        mpAgent->GetNode()->SetWorldPosition(position);

        mpLightAgent = AddAgent(mpScene, "Lamp", MakeClassSet("mol_lamp.prop", {Template(eModuleLight)}));
        ASSERT_NE(mpLightAgent, nullptr);
        LightType point;
        point.mVal = LightType::ePointLight;
        WriteKey(mpLightAgent, "Light Type", point);
        WriteKey(mpLightAgent, "Light Turned On", true);
        WriteKey(mpLightAgent, "Light Color", Color{1.0f, 1.0f, 1.0f, 1.0f});
        WriteKey(mpLightAgent, "Light Dimmer", 1.0f);
        WriteKey(mpLightAgent, "Light Intensity", 1.0f);
        WriteKey(mpLightAgent, "Light Max Distance", 10.0f);
        WriteKey(mpLightAgent, "Light Min Distance", 0.0f);
        WriteKey(mpLightAgent, "Light Groups", MolGroups("default"));
        mpLightAgent->GetNode()->SetWorldPosition(position + Vector3{1.0f, 1.0f, 1.0f});
        mpLight = mpLightAgent->GetNode()->GetObjData<LightInstance>(Symbol(), false);
        ASSERT_NE(mpLight, nullptr);
    }

    // One virtual frame of 1/60 s and one collection of the opaque and transparent lists.
    void Frame() {
        Advance(1.0 / 60.0);
        FrameClock::Advance();
        mLists.Clear();
        RenderDevice::ResetFrameHeap();
        RenderObjectInterface::RenderContext context;
        context.mpLists = &mLists;
        context.mPass = 2 | 8;
        context.mpCamera = &mCamera;
        mpObject->Render(context);
    }
    // Frames until the object is software-lit (at most `limit`); the count taken.
    int32_t FramesUntilLit(int32_t limit) {
        for (int32_t frame = 1; frame <= limit; ++frame) {
            Frame();
            if (mpObject->mbSoftwareLit)
                return frame;
        }
        return limit + 1;
    }

    LightGroupInstance& Lights() { return mpObject->mLightGroupInstances[0]; }
    RenderObject_Mesh::TriangleSetInstance& LitSet() { return mpObject->GetBaseMeshInstance().mTriangleSets[0]; }
    const K3RenderInst* OpaqueBatch() const { return mLists.GetHead(1); }

    // The lit colour bytes as the null backend holds them.
    std::vector<uint8_t> LitBytes() {
        std::vector<uint8_t> bytes;
        K3VertexBuffer* lit = mpObject->GetBaseMeshInstance().mSoftwareLitVertexBuffer;
        if (!lit)
            return bytes;
        GL::BindBuffer(GL_ARRAY_BUFFER, lit->GetGLBuffer());
        const auto* data = static_cast<const uint8_t*>(GL::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
        if (data)
            bytes.assign(data, data + 4 * lit->GetNumVerts());
        GL::UnmapBufferOES(GL_ARRAY_BUFFER);
        GL::BindBuffer(GL_ARRAY_BUFFER, 0);
        return bytes;
    }

    // A bound light-group instance of the fixture's own group, for gathers without frames.
    LightGroupInstance& GatherInstance(float radius) {
        if (!mGroup)
            mGroup.reset(new LightGroup());
        mGatherInstance.SetLightGroup(mGroup.get());
        mGatherInstance.mBoundingSphere.mCenter = Vector3{};
        mGatherInstance.mBoundingSphere.mRadius = radius;
        mGatherInstance.mbBakedLightsChanged = 0; // only Render clears it after a gather
        return mGatherInstance;
    }
    LightInstance* AddGatherLight(MolLight light) {
        LightInstance* raw = light.get();
        mGroup->AddLight(raw);
        mGatherLights.push_back(std::move(light));
        return raw;
    }

    Agent* mpAgent = nullptr;
    Agent* mpLightAgent = nullptr;
    RenderObject_Mesh* mpObject = nullptr;
    LightInstance* mpLight = nullptr;
    Camera mCamera;
    K3RenderInstanceLists mLists;
    int32_t mSavedQuality = 0;
    bool mSavedLegacy = true;
    std::unique_ptr<LightGroup, MolGroupDeleter> mGroup;
    LightGroupInstance mGatherInstance;  // leaves the group before the group dies
    std::vector<MolLight> mGatherLights; // destroyed before the group
};

// A still object bakes its light after the settling time and the countdown, inside the demo's
// budget of frames: the slot turns to class 1, the batch chooses vertex colours and draws through
// the lit colours, which hold the light where it shines.
TEST_F(MeshObjectLightsTest, StillObjectBakesItsLightsAfterSettling) {
    AddLitQuad(Vector3{0.0f, 0.0f, 2.0f});
    Frame();
    EXPECT_FLOAT_EQ(mpObject->mLightFade, 10.0f); // placing the quad counts as a move
    ASSERT_EQ(Lights().mMainLights[0].mpLight, mpLight);
    EXPECT_FLOAT_EQ(Lights().mMainLights[0].mWeight, 1.0f);
    EXPECT_EQ(Lights().mMainLights[0].mLightClass, 0);
    EXPECT_EQ(LitSet().mEffectFeatures & eEffectFeatureVertexColor, 0);

    // 12 s at 60 frames a second, give or take the rounding of the steps.
    const int32_t lit = FramesUntilLit(kMolBakeFrames);
    EXPECT_GE(lit, 715);
    EXPECT_LE(lit, kMolBakeFrames);
    EXPECT_TRUE(mpObject->mbSoftwareLit);
    EXPECT_EQ(Lights().mMainLights[0].mpLight, mpLight);
    EXPECT_EQ(Lights().mMainLights[0].mLightClass, 1);

    RenderObject_Mesh::MeshInstance& instance = mpObject->GetBaseMeshInstance();
    ASSERT_NE(instance.mSoftwareLitVertexBuffer, nullptr);
    EXPECT_EQ(instance.mSoftwareLitVertexBuffer->GetNumVerts(), 7);
    EXPECT_NE(LitSet().mEffectFeatures & eEffectFeatureVertexColor, 0);
    const Color& scale = LitSet().mLightsParams.mVertexColorScale;
    EXPECT_EQ(scale, (Color{kLitColorScale[0], kLitColorScale[1], kLitColorScale[2], kLitColorScale[3]}));
    ASSERT_NE(OpaqueBatch(), nullptr);
    ASSERT_NE(instance.mVertexArrayLit, nullptr);
    for (const K3RenderInst* inst = OpaqueBatch(); inst; inst = inst->mpNext)
        EXPECT_EQ(inst->mpVertexArray, instance.mVertexArrayLit);

    // The corner under the light is the brightest, alpha is the missing colour stream's 255, and
    // the triangle without a light group is not written.
    const std::vector<uint8_t> bytes = LitBytes();
    ASSERT_EQ(bytes.size(), 28u);
    EXPECT_GT(bytes[3 * 4], bytes[0 * 4]);
    EXPECT_GT(bytes[0 * 4], 0);
    for (int32_t v = 0; v < 4; ++v)
        EXPECT_EQ(bytes[size_t(4 * v + 3)], 255) << "vertex " << v;
    for (size_t i = 16; i < 28; ++i)
        EXPECT_EQ(bytes[i], 0) << "byte " << i;

    // Lit and still, a frame takes nothing from the engine heap.
    Frame();
    const uint64_t before = EngineHeap::GetAllocationCount();
    Frame();
    EXPECT_EQ(EngineHeap::GetAllocationCount(), before);
}

// Baked colours belong to a place and a light: moving the object, or changing the light, takes
// the lights out of the bake at once (no batch keeps stale lit colours beside the live light), and
// they bake again only after their time.
TEST_F(MeshObjectLightsTest, MovesAndLightChangesUndoTheBake) {
    AddLitQuad(Vector3{0.0f, 0.0f, 2.0f});
    ASSERT_LE(FramesUntilLit(kMolBakeFrames), kMolBakeFrames);

    // A move below the threshold leaves the bake alone.
    mpAgent->GetNode()->SetWorldPosition(Vector3{0.01f, 0.0f, 2.0f});
    Frame();
    EXPECT_TRUE(mpObject->mbSoftwareLit);
    EXPECT_FLOAT_EQ(mpObject->mLightFade, 0.0f);

    mpAgent->GetNode()->SetWorldPosition(Vector3{0.5f, 0.0f, 2.0f});
    Frame();
    EXPECT_FLOAT_EQ(mpObject->mLightFade, 10.0f);
    EXPECT_FALSE(mpObject->mbSoftwareLit);
    EXPECT_EQ(Lights().mMainLights[0].mpLight, mpLight);
    EXPECT_EQ(Lights().mMainLights[0].mLightClass, 0);
    EXPECT_FLOAT_EQ(Lights().mMainLights[0].mBakeCountdown, 2.0f);
    EXPECT_EQ(LitSet().mEffectFeatures & eEffectFeatureVertexColor, 0);
    ASSERT_NE(OpaqueBatch(), nullptr);
    EXPECT_EQ(OpaqueBatch()->mpVertexArray, mpObject->GetBaseMeshInstance().mVertexArray);
    const int32_t again = FramesUntilLit(kMolBakeFrames);
    EXPECT_GE(again, 715);
    EXPECT_LE(again, kMolBakeFrames);

    // A colour change restarts the light's record at 5 s; the object stands still, so only the
    // countdown runs.
    WriteKey(mpLightAgent, "Light Color", Color{1.0f, 0.5f, 0.25f, 1.0f});
    Frame();
    EXPECT_FALSE(mpObject->mbSoftwareLit);
    EXPECT_EQ(Lights().mMainLights[0].mLightClass, 0);
    const int32_t rebaked = FramesUntilLit(kMolBakeFrames);
    EXPECT_GE(rebaked, 295);
    EXPECT_LE(rebaked, 305);

    // A colour-corrected light never bakes.
    WriteKey(mpLightAgent, "Light Color Correction", 0.5f);
    Frame();
    EXPECT_FALSE(mpObject->mbSoftwareLit);
    EXPECT_GT(FramesUntilLit(400), 400);
    EXPECT_EQ(Lights().mMainLights[0].mLightClass, 0);
}

// The share of each main light: the distance test and where it is skipped, the narrow range, and
// the sphere centred on the light.
TEST_F(MeshObjectLightsTest, GatherWeighsTheMainLights) {
    AddLitQuad(Vector3{});
    const struct Case {
        const char* mpName;
        Vector3 mPosition;
        float mMin, mMax;
        float mRadius;
        bool mbKey, mbFullWeightKeyLight;
        int32_t mQuality;
        float mWeight;
        float mTolerance;
    } cases[] = {
        // d 8, r 1, range 10: 10 |0.1² - 0.3²| + 0.7127 - 1.
        {"far light", {8, 0, 0}, 0, 10, 1, false, false, 1, 0.5127f, 1e-3f},
        {"a key light first with the full-weight flag skips the test", {8, 0, 0}, 0, 10, 1, true, true, 1, 1.0f, 0.0f},
        {"the full-weight flag alone does not", {8, 0, 0}, 0, 10, 1, false, true, 1, 0.5127f, 1e-3f},
        {"a key light alone does not", {8, 0, 0}, 0, 10, 1, true, false, 1, 0.5127f, 1e-3f},
        {"quality 0 skips the test", {8, 0, 0}, 0, 10, 1, false, false, 0, 1.0f, 0.0f},
        {"a radius above 3 skips the test", {8, 0, 0}, 0, 10, 3.01f, false, false, 1, 1.0f, 0.0f},
        // d 10, r 1.5, min = max = d + r - 0.00002: a = 1 - 999.99994 × 0.00002, b = 1.
        {"equal min and max use the narrow range",
         {10, 0, 0},
         11.49998f,
         11.49998f,
         1.5f,
         false,
         false,
         1,
         0.249f,
         0.03f},
        {"the centre on the light", {0, 0, 0}, 0, 10, 1, false, false, 1, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        mGatherLights.clear();
        mGroup.reset();
        LightGroupInstance& instance = GatherInstance(c.mRadius);
        instance.mbFullWeightKeyLight = c.mbFullWeightKeyLight;
        MolLight light = MakeMolLight(c.mPosition, c.mMax, 1.0f, c.mbKey);
        light->mMinDistance = c.mMin;
        LightInstance* raw = AddGatherLight(std::move(light));
        mpObject->mEffectQuality = c.mQuality;
        mpObject->GatherLights(instance, &mCamera, false);
        ASSERT_EQ(instance.mMainLights[0].mpLight, raw);
        EXPECT_NEAR(instance.mMainLights[0].mWeight, c.mWeight, c.mTolerance);
        EXPECT_FLOAT_EQ(instance.mMainLights[0].mBakeCountdown, 2.0f);
        EXPECT_EQ(instance.mMainLights[1].mpLight, nullptr);
    }
}

// The fourth slot fades as the next candidate of its key flag catches up; a weightless candidate
// goes to the harmonics and the slot is offered to the next one; records of lights that stay keep
// their countdown and class, and a baked light that leaves is reported.
TEST_F(MeshObjectLightsTest, GatherFillsSlotsAndReportsLeavingBakedLights) {
    AddLitQuad(Vector3{});
    mpObject->mEffectQuality = 0; // every weight starts at 1
    LightGroupInstance& instance = GatherInstance(1.0f);
    std::vector<LightInstance*> lights;
    for (float intensity : {5.0f, 4.0f, 3.0f, 2.0f, 1.5f})
        lights.push_back(AddGatherLight(MakeMolLight(Vector3{0, 0, 2}, 10.0f, intensity)));
    DCArray<LightCandidate> ranked, directional, further;
    mGroup->GatherLights(&instance, Vector3{}, mCamera.GetWorldTransform().mTrans, nullptr, ranked, directional,
                         further, 1.0f, nullptr);
    ASSERT_EQ(ranked.GetSize(), 5);
    EXPECT_FALSE(mpObject->GatherLights(instance, &mCamera, false));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(instance.mMainLights[i].mpLight, lights[size_t(i)]) << "slot " << i;
    const float s = ranked[3].mScore, t = ranked[4].mScore, prev = ranked[2].mScore;
    EXPECT_NEAR(instance.mMainLights[3].mWeight, (s - t) / (prev - t), 1e-5f);
    ASSERT_EQ(instance.mSHLights.GetSize(), 1);
    EXPECT_EQ(instance.mSHLights[0].mpLight, lights[4]);

    // A next candidate of the other key flag leaves the fourth weight alone.
    for (int32_t i = 0; i < 4; ++i)
        lights[size_t(i)]->mbKeyLight = true;
    mpObject->GatherLights(instance, &mCamera, false);
    EXPECT_FLOAT_EQ(instance.mMainLights[3].mWeight, 1.0f);

    // Fading: a step beyond the countdown settles every record in one call; kept records keep it.
    EXPECT_TRUE(RenderObject_Mesh::FadeLights(instance, 3.0f));
    EXPECT_FALSE(RenderObject_Mesh::FadeLights(instance, 3.0f));
    EXPECT_FALSE(mpObject->GatherLights(instance, &mCamera, false));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(instance.mMainLights[i].mLightClass, 1) << "slot " << i;
    EXPECT_EQ(instance.mSHLights[0].mLightClass, 1);

    // A baked light switched off leaves the instance, which the gather reports.
    lights[4]->mbTurnedOn = false;
    EXPECT_TRUE(mpObject->GatherLights(instance, &mCamera, false));
    EXPECT_TRUE(instance.mSHLights.IsEmpty());
    EXPECT_FALSE(mpObject->GatherLights(instance, &mCamera, false));

    // With quality 1, a light too weak for a slot goes to the harmonics and the next one takes it.
    mGatherLights.clear();
    mGroup.reset();
    LightGroupInstance& weighted = GatherInstance(1.0f);
    mpObject->mEffectQuality = 1;
    LightInstance* faint = AddGatherLight(MakeMolLight(Vector3{30, 0, 0}, 40.0f, 100.0f));
    LightInstance* near = AddGatherLight(MakeMolLight(Vector3{0, 0, 2}, 10.0f, 1.0f));
    mpObject->GatherLights(weighted, &mCamera, false);
    EXPECT_EQ(weighted.mMainLights[0].mpLight, near);
    EXPECT_EQ(weighted.mMainLights[1].mpLight, nullptr);
    ASSERT_EQ(weighted.mSHLights.GetSize(), 1);
    EXPECT_EQ(weighted.mSHLights[0].mpLight, faint);
}

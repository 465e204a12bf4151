// The shadow-light context of a scene on the null GL backend: which lights and casters pair up, the
// cameras aimed at the casters, the eight pooled targets shared out, the map kept between frames,
// the frame road's start (never at quality 1) and end, and the settings behind it.
#include "../scene/CameraFixture.h"

#include "animation/SkeletonInstance.h"
#include "core/Set.h"
#include "meta/SceneServices.h"
#include "render/EffectManager.h"
#include "render/GlApi.h"
#include "render/K3RenderTarget.h"
#include "render/K3ShadowLightContext.h"
#include "render/LightInstance.h"
#include "render/RenderDevice.h"
#include "render/RenderObject_Mesh.h"
#include "render/RenderSystemSettings.h"
#include "scene/Camera.h"
#include "scene/SceneWiring.h"

#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// As in the light tests: the scene folder names its types before anything registers start-up types.
class ShadowSceneTypesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The services already installed are remembered first and put back last, so naming the
        // scene types leaves the global as it was found. With nothing installed, the remembered
        // pointer is null and null is installed again.
        SceneServices* previous = SceneServices::IsInstalled() ? &SceneServices::Get() : nullptr;
        InstallSceneFolder();
        SceneServices::Install(previous);
    }
};

::testing::Environment* const gShadowSceneTypes = ::testing::AddGlobalTestEnvironment(new ShadowSceneTypesEnvironment);

} // namespace

// Fixture for one scene with its shadow-light context. A test adds lights and casters, calls
// BeginFrame and EndFrame on the context or the frame functions around it, and then reads the
// records, the cameras and the target pool.
class ShadowLightTest : public CameraSceneTest {
protected:
    // The null backend is chosen and the settings are reset before the base fixture runs, so
    // whatever the scene sets up already finds both in place.
    void SetUp() override {
        UseNullGlApi();
        RenderSystemSettings::Reset();
        CameraSceneTest::SetUp();
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body early, possibly between BeginFrame and EndFrame.
        // Ending the frame here gives back what is still held, so the pool check below does not
        // fail as a mere consequence. The pool itself is reset last, after the scene has been torn
        // down.
        EndFrameShadowLights();
        EXPECT_TRUE(K3RenderTarget::AllFree()) << "every shadow target went back to its pool";
        RenderSystemSettings::Reset();
        CameraSceneTest::TearDown();
        K3RenderTarget::ResetPool();
    }

    K3ShadowLightContext& Context() {
        // The scene holds its context through a pointer of another type; the cast checks the kind
        // and opens up the records and the rebuild count that the tests read. The scene keeps the
        // context, so the reference is good until TearDown.
        auto* context = dynamic_cast<K3ShadowLightContext*>(mpScene->mpShadowLightMap);
        EXPECT_NE(context, nullptr) << "the renderer gives every scene a shadow-light context";
        return *context;
    }

    // Makes an agent with the light module and returns its light, or null when the agent or the
    // light did not come about, which is why callers check the result. The class name is derived
    // from the agent's name, "Sun" giving "Sun_shadow_light.prop", so lights with different names
    // get separate class sets.
    LightInstance* AddLight(const char* name, int32_t type, const char* group, bool on = true,
                            Vector3 position = Vector3()) {
        const std::string className = std::string(name) + "_shadow_light.prop";
        Agent* agent =
            CreateAgentInScene(mpScene, String(name), MakeClassSet(className.c_str(), {Template(eModuleLight)}),
                               position, Quaternion(), false);
        LightInstance* light = agent ? agent->GetNode()->GetObjData<LightInstance>(Symbol(), false) : nullptr;
        if (!light)
            return nullptr;
        LightType lightType;
        lightType.mVal = type;
        light->SetLightType(lightType);
        light->SetTurnedOn(on);
        // The light is put in a single group. A caster pairs with it when the caster's texture
        // names the same group, so the strings given to AddLight and AddCaster must match.
        Set<String> groups;
        groups.insert(String(group));
        light->SetGroups(groups);
        return light;
    }

    // A mesh object that casts shadows, its one texture in the named light group.
    RenderObject_Mesh* AddCaster(const std::string& name, const char* group, Vector3 position = Vector3()) {
        // As with the lights, the class name follows the agent's name, so names within a test have
        // to differ. Null comes back when the agent or its mesh object is missing.
        const std::string className = name + "_shadow_caster.prop";
        Agent* agent = CreateAgentInScene(mpScene, String(name.c_str()),
                                          MakeClassSet(className.c_str(), {Template(eModuleRenderable)}), position,
                                          Quaternion(), false);
        RenderObject_Mesh* mesh = agent ? RenderObject_Mesh::FindForAgent(agent) : nullptr;
        if (!mesh)
            return nullptr;
        mesh->mbCastShadows = true;
        // The value -1 stands for full shadow intensity; a test that wants a fainter shadow
        // overwrites it, as with 0.25 in the camera test.
        mesh->mAlphaStreamValue = -1.0f;
        mesh->mLightGroups[Symbol("diffuse")] = Symbol(group);
        return mesh;
    }

    // Walks the whole target pool rather than the context's own list, so a target left in use by
    // anyone is counted.
    static int32_t TargetsInUse() {
        int32_t count = 0;
        for (K3RenderTarget* t = K3RenderTarget::GetFirstTarget(); t; t = K3RenderTarget::GetNextTarget(t))
            count += t->IsInUse() ? 1 : 0;
        return count;
    }
};

TEST_F(ShadowLightTest, ShadowMapTargetsAreNeverHandedOut) {
    K3ShadowLightContext& context = Context();
    // The marker is only a recognisable non-null pointer and is never followed. It shows whether
    // the call left the list alone or emptied it, which the return value cannot tell, being false
    // both times.
    K3RenderTarget* const marker = reinterpret_cast<K3RenderTarget*>(&context);
    DCArray<K3RenderTarget*> targets;
    targets.Add(marker);
    EXPECT_FALSE(context.GetShadowMapTargets(targets));
    ASSERT_EQ(targets.GetSize(), 1) << "without shadow lights the list is left alone";

    ASSERT_NE(AddLight("Sun", LightType::eDirectionalShadows, "g"), nullptr);
    ASSERT_NE(AddCaster("Box", "g"), nullptr);
    ASSERT_TRUE(context.BeginFrame());
    EXPECT_FALSE(context.GetShadowMapTargets(targets));
    EXPECT_EQ(targets.GetSize(), 0) << "with shadow lights the list is emptied";
    context.EndFrame();
}

// Which lights count, and what a frame without a usable pair takes.
TEST_F(ShadowLightTest, OnlyShadowKindsTurnedOnPairWithCastersOfTheirGroup) {
    K3ShadowLightContext& context = Context();
    RenderObject_Mesh* box = AddCaster("Box", "g");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(AddLight("Bulb", LightType::ePointLight, "g"), nullptr);
    ASSERT_NE(AddLight("Off", LightType::ePointShadows, "g", false), nullptr);
    // Bulb is lit but of a kind without shadows, and Off is of a shadow kind but not lit. With no
    // light left, BeginFrame must fail before taking targets or a depth buffer, as the next lines
    // check.
    EXPECT_FALSE(context.BeginFrame()) << "no shadow-casting light is turned on";
    EXPECT_TRUE(context.mShadowLights.IsEmpty());
    EXPECT_EQ(TargetsInUse(), 0);
    EXPECT_FALSE(context.HoldsDepthBuffer());

    // Three more objects, each failing one condition: Lost names a group that no light has, Hidden
    // sits on a hidden agent, and Plain has its cast flag cleared. The box is the one object that
    // passes them all.
    RenderObject_Mesh* lost = AddCaster("Lost", "nowhere");
    RenderObject_Mesh* hidden = AddCaster("Hidden", "g");
    RenderObject_Mesh* plain = AddCaster("Plain", "g");
    ASSERT_TRUE(lost && hidden && plain);
    hidden->mpAgent->SetHidden(true);
    plain->mbCastShadows = false;
    LightInstance* sun = AddLight("Sun", LightType::eDirectionalShadows, "g");
    ASSERT_NE(sun, nullptr);
    ASSERT_TRUE(context.BeginFrame());
    ASSERT_EQ(context.mShadowLights.GetSize(), 1);
    const K3ShadowLight& record = context.mShadowLights[0];
    EXPECT_EQ(record.mpLight, sun);
    ASSERT_EQ(record.mCasters.GetSize(), 1) << "the lost, hidden and non-casting objects cast nothing";
    EXPECT_EQ(record.mCasters[0], box);
    // A single pair already takes the whole pool of targets, not just the one it needs, and
    // EndFrame has to return all of them.
    EXPECT_EQ(TargetsInUse(), K3ShadowLightContext::kTargetPoolSize);
    EXPECT_TRUE(context.HoldsDepthBuffer());
    // There is one caster, yet every camera slot is flagged, so a flag does not tell whether a
    // camera exists for that slot.
    for (int32_t i = 0; i < LightInstance::kMaxShadowCameras; ++i)
        EXPECT_TRUE(sun->GetShadowCameraFlag(i)) << "the rebuild sets the light's shadow flags";
    context.EndFrame();
    EXPECT_EQ(TargetsInUse(), 0);
    EXPECT_FALSE(context.HoldsDepthBuffer());
}

TEST_F(ShadowLightTest, EightCamerasAndEightTargetsAreSharedInTheScenesLightOrder) {
    K3ShadowLightContext& context = Context();
    LightInstance* a = AddLight("A", LightType::ePointShadows, "a");
    LightInstance* b = AddLight("B", LightType::ePointShadows, "b");
    ASSERT_TRUE(a && b);
    std::vector<RenderObject_Mesh*> casters;
    // The casters of the two lights are created in turns, A first each time. If targets went by
    // caster order the split would be four and four; the expected five and three shows that light
    // order decides.
    for (int32_t i = 0; i < 5; ++i) {
        casters.push_back(AddCaster("CasterA" + std::to_string(i), "a"));
        casters.push_back(AddCaster("CasterB" + std::to_string(i), "b"));
        ASSERT_TRUE(casters[casters.size() - 2] && casters.back());
    }
    ASSERT_TRUE(context.BeginFrame());
    ASSERT_EQ(context.mShadowLights.GetSize(), 2);
    EXPECT_EQ(context.mShadowLights[0].mpLight, a) << "the scene lists its lights oldest first";
    // Light A comes first and gets a target for each of its five casters. That leaves 8 - 5 = 3
    // for light B, whose last two casters go without.
    EXPECT_EQ(context.mShadowLights[0].mTargets.GetSize(), 5);
    EXPECT_EQ(context.mShadowLights[1].mpLight, b);
    EXPECT_EQ(context.mShadowLights[1].mTargets.GetSize(), 3);
    context.EndFrame();

    // One light with ten casters: eight cameras, the last two casters skipped. (Turning B off
    // changes the light list, which rebuilds the map.)
    for (RenderObject_Mesh* caster : casters)
        caster->mLightGroups[Symbol("diffuse")] = Symbol("a");
    b->SetTurnedOn(false);
    ASSERT_TRUE(context.BeginFrame());
    // The record is looked up by light from here on, and a light that has been turned off has
    // none, so null is the expected answer for B.
    ASSERT_NE(context.FindShadowLight(a), nullptr);
    EXPECT_EQ(context.FindShadowLight(b), nullptr);
    const K3ShadowLight& record = *context.FindShadowLight(a);
    // The limit applies to targets and cameras, not to the caster list, which keeps all ten. Code
    // that walks the casters must therefore stop at the target count. Valid camera indices run
    // from 0 to 7, and index 8 gives null.
    EXPECT_EQ(record.mCasters.GetSize(), 10);
    EXPECT_EQ(record.mTargets.GetSize(), 8);
    EXPECT_EQ(a->GetShadowCameraCount(), 8);
    EXPECT_NE(a->GetShadowCamera(7), nullptr);
    EXPECT_EQ(a->GetShadowCamera(8), nullptr);
    context.EndFrame();
}

TEST_F(ShadowLightTest, CamerasFaceTheCastersWithTheirIntensity) {
    K3ShadowLightContext& context = Context();
    const Vector3 centre{2.0f, 0.0f, 0.0f};
    // Both casters stand on the same spot, so the two cameras can differ only through the alpha
    // values. Camera 0 belongs to Solid and camera 1 to Faint, in the order they were added.
    RenderObject_Mesh* solid = AddCaster("Solid", "g", centre);
    RenderObject_Mesh* faint = AddCaster("Faint", "g", centre);
    LightInstance* sun = AddLight("Sun", LightType::eDirectionalShadows, "g");
    ASSERT_TRUE(solid && faint && sun);
    faint->mAlphaStreamValue = 0.25f;
    ASSERT_TRUE(context.BeginFrame());
    ASSERT_NE(sun->GetShadowCamera(1), nullptr);
    EXPECT_FLOAT_EQ(sun->GetShadowCamera(0)->GetShadowFactor(), 1.0f) << "alpha -1 gives full intensity";
    EXPECT_FLOAT_EQ(sun->GetShadowCamera(1)->GetShadowFactor(), 0.25f);
    // An empty sphere is taken as radius 0.005: the camera sits 0.0055 back along the light's +z.
    const Vector3 placed = sun->GetShadowCamera(0)->GetWorldTransform().mTrans;
    EXPECT_NEAR(placed.x, 2.0f, 1e-6f);
    EXPECT_NEAR(placed.z, -0.0055f, 1e-6f);
    EXPECT_FLOAT_EQ(sun->GetShadowCamera(0)->GetNearClip(), 0.1f);
    EXPECT_FLOAT_EQ(sun->GetShadowCamera(0)->GetFarClip(), 50.0f);
    context.EndFrame();

    // A point light at the caster's centre leaves the direction zero: the camera sits on the centre.
    LightInstance* bulb = AddLight("Bulb", LightType::ePointShadows, "g", true, centre);
    ASSERT_NE(bulb, nullptr);
    // The new light changes the light list, so the map is rebuilt and the bulb gets cameras of its
    // own. Two casters for each of two lights need four cameras, well within the limit of eight.
    ASSERT_TRUE(context.BeginFrame());
    ASSERT_NE(bulb->GetShadowCamera(0), nullptr);
    const Vector3 onCentre = bulb->GetShadowCamera(0)->GetWorldTransform().mTrans;
    EXPECT_FLOAT_EQ(onCentre.x, 2.0f);
    EXPECT_FLOAT_EQ(onCentre.y, 0.0f);
    EXPECT_FLOAT_EQ(onCentre.z, 0.0f);
    context.EndFrame();
}

// Works on plain caster values, without a scene frame, since GetCasterBoundingSphere is a static
// function of its argument.
TEST_F(ShadowLightTest, CasterSphereScalesWithTheLargestAxis) {
    struct Case {
        const char* mpName;
        float mObjectScale;
        Vector3 mAxisScale;
        float mExpectedRadius;
    };
    // The margin of 1.3 comes in as soon as the scale is not one. From radius 2, the rows give 2,
    // then 2 × 2 × 1.3 = 5.2, then 2 × 3 × 1.3 = 7.8, and 2 × 0.5 × 1.3 = 1.3, so shrinking an
    // object does not drop the margin.
    const Case cases[] = {
        {"unit scale keeps the radius", 1.0f, {1.0f, 1.0f, 1.0f}, 2.0f},
        {"object scale 2 gives 2.6 times", 2.0f, {1.0f, 1.0f, 1.0f}, 2.0f * 2.0f * 1.3f},
        {"largest axis wins", 1.0f, {0.5f, 3.0f, 1.0f}, 2.0f * 3.0f * 1.3f},
        {"scaled down still gets the margin", 0.5f, {1.0f, 1.0f, 1.0f}, 2.0f * 0.5f * 1.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        K3ShadowCasterValues caster;
        caster.mObjectScale = c.mObjectScale;
        caster.mAxisScale = c.mAxisScale;
        caster.mBoundingSphere.mCenter = Vector3{1.0f, 0.0f, 0.0f};
        caster.mBoundingSphere.mRadius = 2.0f;
        caster.mTransform.mTrans = Vector3{0.0f, 5.0f, 0.0f};
        const Sphere sphere = K3ShadowLightContext::GetCasterBoundingSphere(caster);
        EXPECT_FLOAT_EQ(sphere.mRadius, c.mExpectedRadius);
        // The centre is moved by the transform but not multiplied by the scale: (1, 0, 0) plus (0,
        // 5, 0) gives (1, 5, 0) in every row, also where the object scale is 2.
        EXPECT_FLOAT_EQ(sphere.mCenter.x, 1.0f);
        EXPECT_FLOAT_EQ(sphere.mCenter.y, 5.0f);
    }
}

// A caster whose agent has a skeleton with a "root" node is placed by that node's pose over its rest
// pose, after the agent's own transform.
TEST_F(ShadowLightTest, CasterFollowsItsSkeletonRoot) {
    RenderObject_Mesh* mesh = AddCaster("Walker", "g", Vector3{1.0f, 0.0f, 0.0f});
    ASSERT_NE(mesh, nullptr);
    K3ShadowCasterValues caster;
    ASSERT_TRUE(ReadShadowCasterValues(*mesh, caster));
    EXPECT_FLOAT_EQ(caster.mTransform.mTrans.x, 1.0f) << "without a skeleton: the agent's transform";
    EXPECT_TRUE(caster.mbCastShadows);

    Ptr<Skeleton> skeleton(new Skeleton());
    // The root is deliberately the second joint, so it has to be found by its name; taking the
    // first entry would read the hip, which has not moved.
    for (const char* joint : {"hip", "root"}) {
        Skeleton::Entry entry;
        entry.mJointName = Symbol(joint);
        entry.mLocalPos = Vector3{0.0f, 0.5f, 0.0f}; // rest pose
        skeleton->mEntries.Add(entry);
    }
    auto* pose = new SkeletonInstance();
    pose->SetSkeleton(skeleton.Get());
    pose->GetNode(1)->mLocalXform.mTrans = Vector3{0.0f, 0.5f, 3.0f}; // the root walked 3 along z
    // The local transform was written straight into the field, so the node has to be told that
    // anything worked out from it is stale.
    pose->GetNode(1)->Invalidate();
    ASSERT_NE(mesh->mpAgent->GetNode()->AddObjData<SkeletonInstance>(pose, Symbol()), nullptr);
    ASSERT_TRUE(ReadShadowCasterValues(*mesh, caster));
    const Sphere sphere = K3ShadowLightContext::GetCasterBoundingSphere(caster);
    // The pose (0, 0.5, 3) over the rest pose (0, 0.5, 0) leaves a move of (0, 0, 3), and the
    // agent adds (1, 0, 0). A y of 0 proves that the rest height was taken out; otherwise it would
    // be 0.5.
    EXPECT_FLOAT_EQ(sphere.mCenter.x, 1.0f);
    EXPECT_FLOAT_EQ(sphere.mCenter.y, 0.0f);
    EXPECT_FLOAT_EQ(sphere.mCenter.z, 3.0f);
}

TEST_F(ShadowLightTest, SameCastersAndLightsKeepTheMap) {
    K3ShadowLightContext& context = Context();
    ASSERT_NE(AddLight("Sun", LightType::eDirectionalShadows, "g"), nullptr);
    ASSERT_NE(AddCaster("Box", "g"), nullptr);
    // EndFrame returns the targets but keeps the records, so frames two and three find the same
    // lights and casters and the rebuild count stays at one.
    for (int32_t frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(context.BeginFrame());
        context.EndFrame();
    }
    EXPECT_EQ(context.GetRebuildCount(), 1);
    ASSERT_NE(AddCaster("Crate", "g"), nullptr);
    ASSERT_TRUE(context.BeginFrame());
    context.EndFrame();
    EXPECT_EQ(context.GetRebuildCount(), 2);
    // The records are read after EndFrame, which works because they outlive the frame.
    EXPECT_EQ(context.mShadowLights[0].mCasters.GetSize(), 2);
}

// The frame road starts the first visible scene's context only at effect quality 0 with shadows not
// switched off, and gives every scene's resources back at the end.
TEST_F(ShadowLightTest, FrameStartsShadowLightsOnlyAtQualityZero) {
    K3ShadowLightContext& context = Context();
    ASSERT_NE(AddLight("Sun", LightType::eDirectionalShadows, "g"), nullptr);
    ASSERT_NE(AddCaster("Box", "g"), nullptr);
    EXPECT_EQ(RenderSystemSettings::GetShadowRenderingSetting(), 1);

    // Refusing to start means more than returning false: no map is built and no target is taken,
    // so both counts are checked.
    EXPECT_FALSE(BeginFrameShadowLights(kEffectQualityLow));
    EXPECT_EQ(context.GetRebuildCount(), 0) << "quality 1 never starts the context";
    EXPECT_EQ(TargetsInUse(), 0);

    RenderSystemSettings::SetShadowRenderingQuality(0); // stores 2: off
    EXPECT_FALSE(BeginFrameShadowLights(kEffectQualityHigh));
    EXPECT_EQ(context.GetRebuildCount(), 0);

    // Quality 1 stores 2 - 1 = 1, the same setting as the default, and at high effect quality that
    // is enough to start.
    RenderSystemSettings::SetShadowRenderingQuality(1);
    EXPECT_TRUE(BeginFrameShadowLights(kEffectQualityHigh));
    EXPECT_EQ(TargetsInUse(), K3ShadowLightContext::kTargetPoolSize);
    EndFrameShadowLights();
    EXPECT_EQ(TargetsInUse(), 0);
    EXPECT_FALSE(context.HoldsDepthBuffer());
}

// The device's frame at its quality level: the context is never started, and whatever a scene holds
// is given back by the frame's end.
TEST_F(ShadowLightTest, DeviceFrameAtQualityOneLeavesShadowsAlone) {
    K3ShadowLightContext& context = Context();
    ASSERT_NE(AddLight("Sun", LightType::eDirectionalShadows, "g"), nullptr);
    ASSERT_NE(AddCaster("Box", "g"), nullptr);
    // The context is started by hand, because the frame functions would not start it at this
    // quality level. The device frame below then has held targets to give back at its end.
    ASSERT_TRUE(context.BeginFrame());
    const int32_t rebuilds = context.GetRebuildCount();
    ASSERT_TRUE(EffectManager::SetQualityLevel());
    ASSERT_EQ(EffectManager::GetQualityLevel(), kEffectQualityLow);
    RenderDevice::BeginFrame();
    EXPECT_TRUE(RenderDevice::RenderScenes());
    RenderDevice::EndFrame();
    EXPECT_EQ(TargetsInUse(), 0) << "the frame's end returned the held targets";
    EXPECT_FALSE(context.HoldsDepthBuffer());
    EXPECT_EQ(context.GetRebuildCount(), rebuilds);
    DCArray<K3RenderTarget*> targets;
    EXPECT_FALSE(context.GetShadowMapTargets(targets));
}

TEST(ShadowSettingsTest, ScriptQualityStoresTwoMinusTheClampedValue) {
    // The settings are global, and this test has no fixture to restore them, so it resets them at
    // the start and again at the end.
    RenderSystemSettings::Reset();
    EXPECT_EQ(RenderSystemSettings::GetShadowRenderingSetting(), 1);
    EXPECT_FALSE(RenderSystemSettings::GetUseLightsRadiusForDistances());
    // The script value is clamped to 0..2 and then turned round: -3 becomes 0 and stores 2, while
    // 7 becomes 2 and stores 0. A higher quality thus means a lower stored setting, with 2 as off.
    const int32_t table[][2] = {{-3, 2}, {0, 2}, {1, 1}, {2, 0}, {7, 0}};
    for (const auto& row : table) {
        RenderSystemSettings::SetShadowRenderingQuality(row[0]);
        EXPECT_EQ(RenderSystemSettings::GetShadowRenderingSetting(), row[1]) << "quality " << row[0];
    }
    // The direct setter clamps as well but does not turn the value round: 9 becomes 2, where the
    // script setter would have stored 0.
    RenderSystemSettings::SetShadowRenderingSetting(9);
    EXPECT_EQ(RenderSystemSettings::GetShadowRenderingSetting(), 2);
    RenderSystemSettings::SetUseLightsRadiusForDistances(true);
    EXPECT_TRUE(RenderSystemSettings::GetUseLightsRadiusForDistances());
    RenderSystemSettings::Reset();
    EXPECT_EQ(RenderSystemSettings::GetShadowRenderingSetting(), 1);
    EXPECT_FALSE(RenderSystemSettings::GetUseLightsRadiusForDistances());
}

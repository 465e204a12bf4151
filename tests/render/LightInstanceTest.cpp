/*
 * Drives lights through the property keys of their agents and checks what is stored, which light
 * groups hear of it and with which reason. The fixture makes the scene hand out groups that record
 * each notice before passing it on, so a key write can be followed from agent to light, from light
 * to group, and on to an instance bound to the group. Joining or leaving a group sends notices
 * too, so the tests clear the record after setting up and before the write they measure. The gamma
 * setting and the scene services outlive a single test, hence the restoring code.
 */
#include "../scene/CameraFixture.h"

#include "core/Set.h"
#include "meta/ContainerReflection.h"
#include "meta/SceneServices.h"
#include "meta/TypeDescription.h"
#include "render/LightGroup.h"
#include "render/LightInstance.h"
#include "render/RenderDevice.h"
#include "render/RenderWiring.h"
#include "scene/SceneWiring.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

Set<String> LightGroupNames(std::initializer_list<const char*> names) {
    Set<String> set;
    for (const char* name : names)
        set.insert(String(name));
    return set;
}

// The scene folder names its types before any test of this program registers the start-up types
// outside an engine (which would fix placeholders for them and leave the scenes made here to leak
// from the cache). Its services stay as they were.
class LightSceneTypesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Get is asked only after IsInstalled, so when there are no services the remembered
        // pointer is null and that same null is handed back below.
        SceneServices* previous = SceneServices::IsInstalled() ? &SceneServices::Get() : nullptr;
        InstallSceneFolder();
        SceneServices::Install(previous);
    }
};

::testing::Environment* const gLightSceneTypes = ::testing::AddGlobalTestEnvironment(new LightSceneTypesEnvironment);

// A renderer group that also keeps every notice it passes on (reason, light), so the tests can
// check which reason each change of a light sends.
class NoticeRecordingGroup : public LightGroup {
public:
    // The light pointer is kept for comparing addresses and owns nothing, so a record may outlast
    // the light it names.
    struct Notice {
        int32_t mReason;
        LightInstanceBase* mpLight;
    };
    // The notice is kept first and then forwarded. Without the forwarding call the group would
    // record but no longer do its own work, and the test that watches a bound LightGroupInstance
    // would see no update request.
    void NotifyLightChanged(int32_t reason, LightInstanceBase* light) override {
        mNotices.push_back({reason, light});
        LightGroup::NotifyLightChanged(reason, light);
    }
    std::vector<Notice> mNotices;
};

class NoticeRecordingServices : public RenderSceneProvider {
public:
    // Since groups come from here while this provider is installed, the fixture can cast a group
    // of the scene to NoticeRecordingGroup.
    LightGroupBase* CreateLightGroup() override { return new NoticeRecordingGroup(); }
};

// Counts rather than merely finds, so that a light entered twice in a group shows up as 2 and
// fails the checks for exactly 1.
size_t CountOf(const LightGroupBase* group, const LightInstanceBase* light) {
    return size_t(std::count(group->mLights.begin(), group->mLights.end(), light));
}

} // namespace

class LightInstanceTest : public CameraSceneTest {
protected:
    void SetUp() override {
        CameraSceneTest::SetUp();
        // This has to precede the first use of a group name in a test: a group made by another
        // provider would not be a NoticeRecordingGroup, and the static_cast in Group would be
        // wrong.
        RenderSceneServices::Install(&mRecordingServices);
    }
    void TearDown() override {
        // The gamma setting is static and one test turns it on. Resetting it here also covers a
        // test that stopped early at a failed ASSERT.
        RenderDevice::SetGammaCorrect(false);
        CameraSceneTest::TearDown();
    }

    // The class name is derived from the agent's name, so "Lamp" gets "Lamp_light.prop" and agents
    // with different names do not share a class set.
    Agent* AddLightAgent(const char* name) {
        const std::string className = std::string(name) + "_light.prop";
        return AddAgent(mpScene, name, MakeClassSet(className.c_str(), {Template(eModuleLight)}));
    }
    // Gives null for an agent whose class has no light module, as the camera agent in the first
    // test shows. The agent and its node must exist, since neither is checked.
    static LightInstance* LightOf(Agent* agent) { return agent->GetNode()->GetObjData<LightInstance>(Symbol(), false); }
    // The light in the one group "watch", with that group's notices cleared.
    LightInstance* WatchedLight(Agent*& agent) {
        // The agent goes back through the reference and the light through the return value. A null
        // result means that set-up failed, so callers assert on it before going on.
        agent = AddLightAgent("Lamp");
        LightInstance* light = agent ? LightOf(agent) : nullptr;
        if (!light)
            return nullptr;
        // The group is joined before the record is cleared because joining sends a notice of its
        // own. With the flags at zero as well, whatever a test finds afterwards comes from its own
        // write.
        WriteKey(agent, "Light Groups", LightGroupNames({"watch"}));
        Watch().mNotices.clear();
        Watch().mFlags = 0;
        return light;
    }
    // Creates the group when it is missing, because the result is dereferenced without a check.
    // Group with false is the form for asking whether a group exists.
    NoticeRecordingGroup& Watch() { return *Group("watch", true); }
    NoticeRecordingGroup* Group(const char* name, bool create) {
        LightGroupBase* group = mpScene->GetLightGroup(Symbol(name), create);
        // The cast is unchecked and holds only for groups made by mRecordingServices.
        return group ? static_cast<NoticeRecordingGroup*>(group->AsLightGroup()) : nullptr;
    }

    // A member of the fixture, so it is still alive while TearDown runs and the scene is taken
    // down.
    NoticeRecordingServices mRecordingServices;
};

TEST_F(LightInstanceTest, ModuleMakesOneLightInTheSceneList) {
    Agent* agent = AddLightAgent("Lamp");
    ASSERT_NE(agent, nullptr);
    LightInstance* light = LightOf(agent);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetAgent(), agent);
    EXPECT_TRUE(mpScene->mLights.Contains(light));
    EXPECT_EQ(light->GetNode(), agent->GetNode());

    const int32_t records = agent->GetNode()->GetObjDataCount();
    // Running the module's set-up a second time must find the light already there: the node's
    // record count stays the same, so no second light is attached.
    LightInstance::SetupAgent(agent, Template(eModuleLight));
    EXPECT_EQ(agent->GetNode()->GetObjDataCount(), records);

    Agent* plain = AddAgent(mpScene, "Plain", MakeClassSet("plain_class.prop", {Template(eModuleCamera)}));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(LightOf(plain), nullptr);
    // Still 1 after two agents, since the one with only the camera module adds nothing to the
    // light list.
    EXPECT_EQ(mpScene->mLights.GetCount(), 1);
}

// Which writes reach the groups, with which reason, and what is stored.
TEST_F(LightInstanceTest, KeyChangesNotifyTheGroups) {
    Agent* agent = nullptr;
    LightInstance* light = WatchedLight(agent);
    ASSERT_NE(light, nullptr);
    // These writes fix the starting values the cases build on: alpha 1, wrap-around 0 and distance
    // 2. If a light already held the value a case writes, no notice would come and the case would
    // fail for the wrong reason.
    WriteKey(agent, "Light Color", Color{0.5f, 0.5f, 0.5f, 1.0f});
    WriteKey(agent, "Light Wrap Around", 0.0f);
    WriteKey(agent, "Light Max Distance", 2.0f);
    Watch().mNotices.clear();

    // One write with the exact list of reasons it should send and a check of the stored value. An
    // empty list means that the write must stay silent.
    struct Case {
        const char* mpName;
        std::function<void()> mWrite;
        std::vector<int32_t> mReasons;
        std::function<bool()> mStored;
    };
    // The cases share one light and run in order, each starting from what the one before left. For
    // example, the silent write of -0.999999 works only because the not-a-number case has just
    // stored kMinWrapAround.
    const Case cases[] = {
        {"wrap-around below the floor is clamped",
         [&] { WriteKey(agent, "Light Wrap Around", -5.0f); },
         {1},
         [&] { return light->mWrapAround == LightInstance::kMinWrapAround; }},
        {"wrap-around above the floor is kept",
         [&] { WriteKey(agent, "Light Wrap Around", -0.5f); },
         {1},
         [&] { return light->mWrapAround == -0.5f; }},
        {"not-a-number wrap-around is clamped",
         [&] { WriteKey(agent, "Light Wrap Around", std::nanf("")); },
         {1},
         [&] { return light->mWrapAround == LightInstance::kMinWrapAround; }},
        {"same value tells nobody",
         [&] { WriteKey(agent, "Light Wrap Around", -0.999999f); },
         {},
         [&] { return light->mWrapAround == LightInstance::kMinWrapAround; }},
        {"alpha-only colour change notifies",
         [&] {
             // Only alpha differs from the starting colour, 0.25 against 1, so the comparison that
             // decides on a notice has to include the fourth component.
             WriteKey(agent, "Light Color", Color{0.5f, 0.5f, 0.5f, 0.25f});
         },
         {1},
         [&] { return light->mColor.a == 0.25f; }},
        {"same colour tells nobody",
         [&] {
             // Repeats the colour of the case before it, which is what makes this write a repeat.
             WriteKey(agent, "Light Color", Color{0.5f, 0.5f, 0.5f, 0.25f});
         },
         {},
         [&] { return true; }},
        {"range is reason 2",
         [&] { WriteKey(agent, "Light Max Distance", 7.0f); },
         {2},
         [&] { return light->mMaxDistance == 7.0f; }},
        {"switch is reason 2",
         [&] { WriteKey(agent, "Light Turned On", true); },
         {2},
         [&] { return light->mbTurnedOn; }},
        {"spot settings are stored silently",
         [&] {
             WriteKey(agent, "Light Spot Texture Translate", Vector2{0.5f, 0.25f});
         },
         {},
         [&] {
             return light->mSpotTextureTranslate == (Vector2{0.5f, 0.25f});
         }},
        {"a key of the wrong type is skipped",
         [&] { WriteKey(agent, "Light Intensity", true); },
         {},
         [&] { return light->mIntensity == 1.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Drops the notices of the previous case, so that the list built below belongs to this
        // write alone.
        Watch().mNotices.clear();
        c.mWrite();
        std::vector<int32_t> reasons;
        for (const NoticeRecordingGroup::Notice& notice : Watch().mNotices) {
            EXPECT_EQ(notice.mpLight, light);
            reasons.push_back(notice.mReason);
        }
        // Comparing whole lists checks number and order too: two notices of reason 1 would fail
        // where {1} is expected.
        EXPECT_EQ(reasons, c.mReasons);
        EXPECT_TRUE(c.mStored());
    }
}

TEST_F(LightInstanceTest, TypeChangeInvalidatesTheGroupsLightKinds) {
    Agent* agent = nullptr;
    LightInstance* light = WatchedLight(agent);
    ASSERT_NE(light, nullptr);
    LightType spot;
    spot.mVal = LightType::eSpotLight;
    WriteKey(agent, "Light Type", spot);
    EXPECT_EQ(light->mLightType.mVal, LightType::eSpotLight);
    ASSERT_EQ(Watch().mNotices.size(), 1u);
    EXPECT_EQ(Watch().mNotices[0].mReason, 2);
    // WatchedLight left the flags at zero, so the bit was set by the type change. Other bits are
    // masked out and may have any value.
    EXPECT_EQ(Watch().mFlags & 0x1u, 0x1u);
}

// The notices reach the instances bound to the group: a baked record of the changed light is drawn
// again and counts down afresh.
TEST_F(LightInstanceTest, ChangesReachTheInstancesOfTheGroup) {
    Agent* agent = nullptr;
    LightInstance* light = WatchedLight(agent);
    ASSERT_NE(light, nullptr);
    LightGroupInstance instance;
    instance.SetLightGroup(&Watch());
    // The last field is the light class. It starts at 1, a baked light, so that the fall to 0
    // checked below is visible.
    const LightGroupInstance::LightSlot slots[] = {{light, 1.0f, 0.0f, 1}};
    ASSERT_TRUE(instance.StoreLights(slots, nullptr, nullptr, 1, 0, 0));
    // Both marks are zeroed after StoreLights, so a 1 further down can only come from the
    // intensity write.
    instance.mbUpdateRequested = 0;
    instance.mbBakedLightsChanged = 0;

    WriteKey(agent, "Light Intensity", 4.0f);
    EXPECT_EQ(instance.mbUpdateRequested, 1);
    EXPECT_EQ(instance.mbBakedLightsChanged, 1);
    // The record moves from class 1 to class 0 and its countdown stands at 5 again.
    EXPECT_EQ(instance.mMainLights[0].mLightClass, 0);
    EXPECT_EQ(instance.mMainLights[0].mBakeCountdown, 5.0f);

    // Leaving the group's names leaves the instance's lights alone but stops the notices.
    WriteKey(agent, "Light Groups", LightGroupNames({"elsewhere"}));
    // Cleared after the group change, because leaving a group sends a last notice that could raise
    // the mark again.
    instance.mbUpdateRequested = 0;
    WriteKey(agent, "Light Intensity", 2.0f);
    EXPECT_EQ(instance.mbUpdateRequested, 0);
}

TEST_F(LightInstanceTest, ReplacingTheGroupsLeavesAndRejoinsSharedNames) {
    Agent* agent = AddLightAgent("Lamp");
    ASSERT_NE(agent, nullptr);
    LightInstance* light = LightOf(agent);
    WriteKey(agent, "Light Groups", LightGroupNames({"a", "b"}));
    // Looked up without creating, so a non-null result shows that writing the names made the
    // group.
    NoticeRecordingGroup* a = Group("a", false);
    NoticeRecordingGroup* b = Group("b", false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CountOf(a, light), 1u);
    a->mNotices.clear();
    b->mNotices.clear();

    WriteKey(agent, "Light Groups", LightGroupNames({"b", "c"}));
    NoticeRecordingGroup* c = Group("c", false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CountOf(a, light), 0u);
    EXPECT_EQ(CountOf(b, light), 1u);
    EXPECT_EQ(CountOf(c, light), 1u);
    // b: removed (one notice) then added back (another).
    EXPECT_EQ(a->mNotices.size(), 1u);
    EXPECT_EQ(b->mNotices.size(), 2u);
    EXPECT_EQ(c->mNotices.size(), 1u);
    // A std::set of symbols, so the order in which the names were joined plays no part.
    EXPECT_EQ(light->mGroupNames, (std::set<Symbol>{Symbol("b"), Symbol("c")}));

    // A change now reaches b and c only.
    a->mNotices.clear();
    b->mNotices.clear();
    c->mNotices.clear();
    WriteKey(agent, "Light Dimmer", 0.5f);
    EXPECT_TRUE(a->mNotices.empty());
    // Exactly one notice: after leaving and rejoining b the light is in it once and does not
    // report twice.
    EXPECT_EQ(b->mNotices.size(), 1u);
    EXPECT_EQ(c->mNotices.size(), 1u);
}

TEST_F(LightInstanceTest, ColourScalesByDimmerAndIntensity) {
    Agent* agent = AddLightAgent("Lamp");
    ASSERT_NE(agent, nullptr);
    LightInstance* light = LightOf(agent);
    WriteKey(agent, "Light Color", Color{0.5f, 0.25f, 1.0f, 0.75f});
    WriteKey(agent, "Light Dimmer", 2.0f);
    WriteKey(agent, "Light Intensity", 3.0f);
    WriteKey(agent, "Light Color Correction", 0.125f);

    // With argument 0 each channel is multiplied by dimmer and intensity, 2 × 3 = 6, so 0.5
    // becomes 3 and 0.25 becomes 1.5. Alpha is the colour correction 0.125, not the colour's own
    // 0.75.
    EXPECT_EQ(light->GetColor(0), (Color{3.0f, 1.5f, 6.0f, 0.125f}));
    // Argument 1 leaves the intensity out and scales by the dimmer alone: 0.5 × 2 = 1.
    EXPECT_EQ(light->GetColor(1), (Color{1.0f, 0.5f, 2.0f, 0.125f}));
    RenderDevice::SetGammaCorrect(true);
    const Color gamma = light->GetColor(1);
    // The power applies to the colour before the dimmer: 2 × 0.5^2.2 is about 0.435, whereas (2 ×
    // 0.5)^2.2 would be 1. Blue starts at 1, which the power leaves alone, and alpha is not
    // converted.
    EXPECT_FLOAT_EQ(gamma.r, 2.0f * std::pow(0.5f, 2.2f));
    EXPECT_FLOAT_EQ(gamma.b, 2.0f);
    EXPECT_EQ(gamma.a, 0.125f);
}

TEST_F(LightInstanceTest, PositionAndDirectionByType) {
    Agent* agent = nullptr;
    LightInstance* light = WatchedLight(agent);
    ASSERT_NE(light, nullptr);
    Node* node = agent->GetNode();
    const Vector3 p{1.0f, 2.0f, 3.0f};
    node->SetWorldPosition(p);
    // A quarter turn about y: +z goes to +x.
    const float h = std::sqrt(0.5f);
    // The quaternion holds half the angle: h is both the sine and the cosine of 45 degrees, and h²
    // + h² = 1 keeps it a unit rotation.
    node->SetWorldRotation(Quaternion{0.0f, h, 0.0f, h});

    struct Case {
        LightType::Value mType;
        Vector3 mPosition, mDirection;
    };
    // Point and falloff lights report the node's position and no direction, spot and shadowed
    // point lights report neither here. A directional light is put 1000 units back along its
    // direction, so x is 1 - 1000 = -999.
    const Case cases[] = {
        {LightType::ePointLight, p, {}},
        {LightType::eLocalAmbientFalloff, p, {}},
        {LightType::eSpotLight, {}, {}},
        {LightType::ePointShadows, {}, {}},
        {LightType::eDirectional, {1.0f - 1000.0f, 2.0f, 3.0f}, {1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mType));
        // The type goes straight into the field, without a key write, while the node stays put.
        // The results can therefore differ only because the getters look at the type when called.
        light->mLightType.mVal = c.mType;
        const Vector3 position = light->GetWorldPosition();
        const Vector3 direction = light->GetDirection();
        EXPECT_NEAR(position.x, c.mPosition.x, 1e-3f);
        EXPECT_NEAR(position.y, c.mPosition.y, 1e-3f);
        EXPECT_NEAR(position.z, c.mPosition.z, 1e-3f);
        EXPECT_NEAR(direction.x, c.mDirection.x, 1e-5f);
        EXPECT_NEAR(direction.y, c.mDirection.y, 1e-5f);
        EXPECT_NEAR(direction.z, c.mDirection.z, 1e-5f);
    }

    // Moving the node marks the cache stale and tells the groups (reason 2).
    light->mLightType.mVal = LightType::ePointLight;
    (void)light->GetWorldPosition();
    EXPECT_FALSE(light->mbTransformDirty);
    Watch().mNotices.clear();
    node->SetWorldPosition(Vector3{4.0f, 5.0f, 6.0f});
    EXPECT_TRUE(light->mbTransformDirty);
    // A move may send more than one notice, so only the last reason is checked and not the number.
    ASSERT_FALSE(Watch().mNotices.empty());
    EXPECT_EQ(Watch().mNotices.back().mReason, 2);
    EXPECT_EQ(light->GetWorldPosition(), (Vector3{4.0f, 5.0f, 6.0f}));
}

TEST_F(LightInstanceTest, ShadowCamerasAreBoundedByEight) {
    Agent* agent = AddLightAgent("Lamp");
    ASSERT_NE(agent, nullptr);
    LightInstance* light = LightOf(agent);
    EXPECT_EQ(light->GetShadowCameraCount(), 0);
    // Before any camera is made every index gives null and false, including the negative one and
    // those past the limit of eight.
    for (int32_t i : {-1, 0, 7, 8, 100}) {
        EXPECT_EQ(light->GetShadowCamera(i), nullptr) << i;
        EXPECT_FALSE(light->GetShadowCameraFlag(i)) << i;
    }

    // Asking for too many is not a failure: 12 is cut to 8 and the call still returns true.
    EXPECT_TRUE(light->SetShadowCameraCount(12));
    EXPECT_EQ(light->GetShadowCameraCount(), 8);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_NE(light->GetShadowCamera(i), nullptr) << i;
    EXPECT_EQ(light->GetShadowCamera(8), nullptr);
    EXPECT_EQ(light->GetShadowCamera(-1), nullptr);
    EXPECT_TRUE(light->EnsureShadowCameras(20));
    EXPECT_EQ(light->GetShadowCameraCount(), 8);

    // The single camera is refused while the eight exist. Once the count is back to 0 it is handed
    // out, and it does not add to the count.
    EXPECT_EQ(light->GetSingleShadowCamera(), nullptr);
    EXPECT_TRUE(light->SetShadowCameraCount(0));
    EXPECT_NE(light->GetSingleShadowCamera(), nullptr);
    EXPECT_EQ(light->GetShadowCameraCount(), 0);

    // Resetting turns the flags on, not off, and does so although the count is 0. Index 8 stays
    // false because it is out of range.
    light->ResetShadowCameraFlags();
    EXPECT_TRUE(light->GetShadowCameraFlag(0));
    EXPECT_TRUE(light->GetShadowCameraFlag(7));
    EXPECT_FALSE(light->GetShadowCameraFlag(8));
}

TEST_F(LightInstanceTest, DestructionLeavesEveryGroupAndDropsItsCallbacks) {
    Agent* agent = AddLightAgent("Lamp");
    ASSERT_NE(agent, nullptr);
    WriteKey(agent, "Light Groups", LightGroupNames({"a", "b"}));
    NoticeRecordingGroup* a = Group("a", false);
    NoticeRecordingGroup* b = Group("b", false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    PropertySet* set = agent->GetProps();
    ASSERT_NE(set, nullptr);
    // The number of callbacks with only the module's light attached, to be reached again once the
    // second light is gone.
    const int32_t moduleRecords = set->GetKeyCallbackRecordCount();

    // A second light on the same agent, destroyed while the agent lives.
    LightInstance* second = new LightInstance(agent);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->SetShadowCameraCount(3));
    EXPECT_TRUE(second->SetShadowCameraCount(0));
    // The constructor alone did all the joining: the second light is in the agent's groups, in the
    // scene list and first among the node's listeners. The destructor has to undo each of these.
    EXPECT_EQ(CountOf(a, second), 1u);
    EXPECT_EQ(mpScene->mLights.GetCount(), 2);
    EXPECT_EQ(agent->GetNode()->GetFirstListener(), second);
    delete second;
    // From here on second is a dead address that serves only as a value to look for and must not
    // be read through.
    EXPECT_EQ(CountOf(a, second), 0u);
    EXPECT_EQ(CountOf(b, second), 0u);
    EXPECT_EQ(mpScene->mLights.GetCount(), 1);
    EXPECT_EQ(set->GetKeyCallbackRecordCount(), moduleRecords);
    // False means that there was no callback left to remove under this address.
    EXPECT_FALSE(set->RemoveAllCallbacks(second));
    EXPECT_NE(agent->GetNode()->GetFirstListener(), second);
    // Drops the notices sent while the second light joined and left, so that the dimmer write is
    // counted alone.
    a->mNotices.clear();
    WriteKey(agent, "Light Dimmer", 9.0f); // reaches the module's light only
    ASSERT_EQ(a->mNotices.size(), 1u);
    EXPECT_EQ(a->mNotices[0].mpLight, LightOf(agent));

    // The module's light dies with its agent and leaves the list and its groups.
    mpScene->DeleteAgent(agent);
    // The agent and its light are gone now, while groups a and b are still there and can be asked.
    EXPECT_EQ(mpScene->mLights.GetCount(), 0);
    EXPECT_TRUE(a->mLights.empty());
    EXPECT_TRUE(b->mLights.empty());
}

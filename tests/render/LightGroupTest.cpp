/*
 * Checks how a LightGroup gathers, scores and ranks its lights for a sphere, and how
 * LightGroupInstance objects stay linked to it. The fixture owns the lights and the group lists
 * them by raw pointer, so a light must stay alive while its group still uses it. Gather runs one
 * query from a fixed viewpoint and returns the lists the gathering tests compare. The later tests
 * bind instances to the group and read its flags and their records directly. The legacy limits are
 * a global render device setting, which the fixture saves, turns off and restores around each
 * test.
 */
#include "core/DCArray.h"
#include "render/LightGroup.h"
#include "render/LightGroupInstance.h"
#include "render/LightInstance.h"
#include "render/RenderDevice_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

// Agentless lights: their position is the cached one, set directly.
struct LgLightDeleter {
    void operator()(LightInstance* light) const { delete light; }
};
using LgLight = std::unique_ptr<LightInstance, LgLightDeleter>;

// White at dimmer 1 and intensity 1 gives a strength of 1, so expected scores reduce to the
// factors a test varies. The minimum distance of 0 makes the light fall off from its centre.
LgLight MakeLgLight(LightType::Value type, Vector3 position, float maxDistance = 10.0f) {
    LgLight light(new LightInstance(nullptr));
    light->mLightType.mVal = type;
    light->mbTurnedOn = true;
    light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    light->mDimmer = 1.0f;
    light->mIntensity = 1.0f;
    light->mMinDistance = 0.0f;
    light->mMaxDistance = maxDistance;
    light->mCachedPosition = position;
    // Marks the cached position as current, since there is no agent to work it out from.
    light->mbTransformDirty = false;
    return light;
}

struct LgGroupDeleter {
    void operator()(LightGroup* group) const { delete group; }
};
using LgGroup = std::unique_ptr<LightGroup, LgGroupDeleter>;

// Holds the result of one query. The light pointers are borrowed from the fixture and are good
// only while it keeps those lights.
struct LgGathered {
    DCArray<LightCandidate> mPoint, mDirectional, mSimple;
    LightInstance* mpAmbient = nullptr;

    // Drops the scores but keeps the ranking, so a test can check membership and order in one
    // comparison.
    std::vector<LightInstance*> Point() const {
        std::vector<LightInstance*> lights;
        for (const LightCandidate& c : mPoint)
            lights.push_back(c.mpLight);
        return lights;
    }
};

} // namespace

class LightGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The setting outlives the test, so its value is kept for TearDown to put back.
        mSavedLegacy = GetRenderDeviceState().mbLegacyLightLimits;
        GetRenderDeviceState().mbLegacyLightLimits = false;
        mGroup.reset(new LightGroup());
        ASSERT_NE(mGroup, nullptr);
    }
    void TearDown() override {
        // The group goes first, while the lights it lists are still alive; the lights die later
        // with the fixture.
        mGroup.reset();
        GetRenderDeviceState().mbLegacyLightLimits = mSavedLegacy;
    }

    // Passes ownership to the fixture and returns the raw pointer. That pointer survives growth of
    // mLights, because only the owning handles move, and stays good until mLights is cleared or
    // the fixture ends.
    LightInstance* Add(LgLight light) {
        LightInstance* raw = light.get();
        mGroup->AddLight(raw);
        mLights.push_back(std::move(light));
        return raw;
    }
    // The sphere at the origin with radius 1, seen from +z.
    LgGathered Gather(LightInstance* slot0 = nullptr, float radius = 1.0f) {
        // Each call starts with empty arrays, so index 0 is the top-ranked light of this query.
        // GatherLights itself appends.
        LgGathered out;
        mGroup->GatherLights(nullptr, Vector3{}, Vector3{0.0f, 0.0f, 10.0f}, slot0, out.mPoint, out.mDirectional,
                             out.mSimple, radius, &out.mpAmbient);
        return out;
    }

    bool mSavedLegacy = true;
    LgGroup mGroup;
    std::vector<LgLight> mLights; // declared after the group: destroyed first
};

// The reach test is inclusive, the lights that give no light are skipped, and each kind lands in
// its own list.
TEST_F(LightGroupTest, GatherSortsLightsIntoTheirListsByKindAndReach) {
    // At distance 5 the light just touches the sphere and is listed. By the formula of the next
    // test its score is zero, since the near sample at 4.5 is already past the maximum of 4, so
    // reach alone decides membership.
    LightInstance* edge = Add(MakeLgLight(LightType::ePointLight, {5.0f, 0.0f, 0.0f}, 4.0f)); // H = 1 + 4
    Add(MakeLgLight(LightType::ePointLight, {5.01f, 0.0f, 0.0f}, 4.0f));                      // just beyond
    LightInstance* simple = Add(MakeLgLight(LightType::ePointLightSimple, {0.0f, 2.0f, 0.0f}));
    LightInstance* falloff = Add(MakeLgLight(LightType::eLocalAmbientFalloff, {0.0f, 3.0f, 0.0f}));
    Add(MakeLgLight(LightType::ePointLightSimple, {0.0f, 30.0f, 0.0f})); // out of reach
    LightInstance* sun = Add(MakeLgLight(LightType::eDirectional, {}));
    // From here on the lights are well within reach, so only their type, switch or colour can keep
    // them out of the lists.
    Add(MakeLgLight(LightType::eSpotLight, {1.0f, 0.0f, 0.0f}));
    Add(MakeLgLight(LightType::ePointShadows, {1.0f, 0.0f, 0.0f}));
    LightInstance* off = Add(MakeLgLight(LightType::ePointLight, {1.0f, 0.0f, 0.0f}));
    off->mbTurnedOn = false;
    LightInstance* black = Add(MakeLgLight(LightType::ePointLight, {1.0f, 0.0f, 0.0f}));
    black->mColor = Color{0.0f, 0.0f, 0.0f, 1.0f};
    LightInstance* unknown = Add(MakeLgLight(LightType::ePointLight, {1.0f, 0.0f, 0.0f}));
    // A value outside the known types must be skipped and not fall into some default list.
    unknown->mLightType.mVal = 9;

    const LgGathered out = Gather();
    EXPECT_EQ(out.Point(), std::vector<LightInstance*>{edge});
    ASSERT_EQ(out.mSimple.GetSize(), 2);
    EXPECT_EQ(out.mSimple[0].mpLight, simple);
    EXPECT_EQ(out.mSimple[1].mpLight, falloff);
    // The light is 2 units away with a maximum of 10, yet scores the full 1, so distance does not
    // weaken a simple light's score.
    EXPECT_FLOAT_EQ(out.mSimple[0].mScore, 1.0f); // strength: dimmer × intensity × luminance
    ASSERT_EQ(out.mDirectional.GetSize(), 1);
    EXPECT_EQ(out.mDirectional[0].mpLight, sun);
    EXPECT_EQ(out.mpAmbient, nullptr);
}

// The point score: facing × wrap × specular × the two-sample attenuation.
TEST_F(LightGroupTest, PointScoreFollowsRangeWrapAndFacing) {
    struct Case {
        const char* mpName;
        float mMin, mMax, mWrap, mCorrection, mIntensity;
        Vector3 mPosition;
        float mRadius;
    };
    const Case cases[] = {
        {"equal min and max use the narrow range", 2.0f, 2.0f, 0.0f, 0.0f, 1.0f, {0.0f, 0.0f, 2.0004f}, 0.001f},
        {"plain range", 1.0f, 6.0f, 0.5f, 0.0f, 2.0f, {0.0f, 3.0f, 2.0f}, 1.0f},
        {"behind the sphere", 0.0f, 9.0f, 0.0f, 0.0f, 1.0f, {0.0f, 0.0f, -3.0f}, 1.0f},
        {"negative wrap scores zero", 0.0f, 9.0f, -0.5f, 0.0f, 1.0f, {0.0f, 0.0f, 2.0f}, 1.0f},
        {"colour correction alone still qualifies", 0.0f, 9.0f, 0.0f, 0.5f, 0.0f, {0.0f, 0.0f, 2.0f}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // A fresh group for each case leaves one light to gather. The group is replaced before
        // mLights is cleared, so the old group is gone before the lights it lists.
        mGroup.reset(new LightGroup());
        mLights.clear();
        LightInstance* light = Add(MakeLgLight(LightType::ePointLight, c.mPosition, c.mMax));
        light->mMinDistance = c.mMin;
        light->mWrapAround = c.mWrap;
        light->mColorCorrection = c.mCorrection;
        light->mIntensity = c.mIntensity;
        light->mSpecularIntensity = 0.5f;

        const float h =
            std::sqrt(c.mPosition.x * c.mPosition.x + c.mPosition.y * c.mPosition.y + c.mPosition.z * c.mPosition.z);
        // A range of 0.001 or less uses a fixed slope, which avoids dividing by zero when min and
        // max are equal.
        const float k = c.mMax - c.mMin <= 0.001f ? 999.99994f : 1.0f / (c.mMax - c.mMin);
        // The two samples lie half a radius nearer and farther than the sphere's centre. For the
        // plain range h is about 3.606 and k is 0.2, so a1 is about 0.579 and a2 about 0.379, and
        // the mean of their squares is about 0.239.
        const float a1 = std::max(1.0f - std::max(h - c.mRadius / 2 - c.mMin, 0.0f) * k, 0.0f);
        const float a2 = std::max(1.0f - std::max(h + c.mRadius / 2 - c.mMin, 0.0f) * k, 0.0f);
        const float t = c.mIntensity; // white light, dimmer 1
        // Wrap is added to the strength, but a negative wrap zeroes the score outright. The plain
        // range gives 2 + 0.5 = 2.5.
        const float w = c.mWrap < 0.0f ? 0.0f : t + c.mWrap;
        // With the sphere at the origin and the eye on +z, z / h is the cosine between the light
        // and the view. The factor runs from 0.25 for a light at the side or behind to 1 for one
        // straight towards the eye.
        const float facing = std::max(c.mPosition.z / h, 0.0f) * 0.75f + 0.25f;
        // The 0.75 beside w is the factor for the specular intensity of 0.5 set above; the block
        // after the loop leaves that field at its default and expects no such factor. The plain
        // range comes to about 0.666 × 1.875 × 0.239 = 0.299.
        const float expected = facing * ((w * 0.75f) * ((a1 * a1 + a2 * a2) * 0.5f));

        const LgGathered out = Gather(nullptr, c.mRadius);
        // The negative wrap and colour correction cases both expect a score of zero, yet the light
        // must still be listed.
        ASSERT_EQ(out.mPoint.GetSize(), 1);
        EXPECT_NEAR(out.mPoint[0].mScore, expected, 1e-6f);
    }
    // The narrow range is the constant, not a division by zero: the far sample, 0.0009 past the
    // min, keeps a tenth of the light, the near one all of it.
    mGroup.reset(new LightGroup());
    mLights.clear();
    // The centre is 2.0004 away, past the maximum of 2 but inside the reach of 2 + 0.001, so the
    // light still qualifies.
    LightInstance* narrow = Add(MakeLgLight(LightType::ePointLight, {0.0f, 0.0f, 2.0004f}, 2.0f));
    narrow->mMinDistance = 2.0f;
    const LgGathered out = Gather(nullptr, 0.001f);
    ASSERT_EQ(out.mPoint.GetSize(), 1);
    EXPECT_NEAR(out.mPoint[0].mScore, (1.0f + 0.1f * 0.1f) * 0.5f, 1e-3f);
}

// Key lights first, then by score; ties keep the order of addition; the slot-0 light counts ten
// times; the legacy limits keep three point lights, one directional light and no simple light.
TEST_F(LightGroupTest, RankingAndLegacyLimits) {
    std::vector<LightInstance*> lights;
    // All lie on +z, so facing is 1 and only attenuation separates them: about 0.4925, 0.6425,
    // 0.6425, 0.3625 and 0.725 in this order. The two at distance 2 test the tie.
    const float distances[] = {3.0f, 2.0f, 2.0f, 4.0f, 1.5f};
    for (float z : distances)
        lights.push_back(Add(MakeLgLight(LightType::ePointLight, {0.0f, 0.0f, z})));
    lights[3]->mbKeyLight = true; // the farthest, but a key light
    Add(MakeLgLight(LightType::ePointLightSimple, {0.0f, 1.0f, 0.0f}));
    LightInstance* dim = Add(MakeLgLight(LightType::eDirectional, {}));
    dim->mDimmer = 0.5f;
    LightInstance* bright = Add(MakeLgLight(LightType::eDirectional, {}));

    LgGathered all = Gather();
    EXPECT_EQ(all.Point(), (std::vector<LightInstance*>{lights[3], lights[4], lights[1], lights[2], lights[0]}));
    // Added after the dim light, so it can come first only by its strength, 1 against 0.5.
    EXPECT_EQ(all.mDirectional[0].mpLight, bright);
    EXPECT_EQ(all.mSimple.GetSize(), 1);
    EXPECT_EQ(all.mPoint[0].mbKeyLight, 1);

    // If an assertion ends the test while this is set, TearDown still restores the saved value.
    GetRenderDeviceState().mbLegacyLightLimits = true;
    LgGathered legacy = Gather();
    // The key light takes one of the three places, and the tie at distance 2 decides which light
    // gets the last one.
    EXPECT_EQ(legacy.Point(), (std::vector<LightInstance*>{lights[3], lights[4], lights[1]}));
    ASSERT_EQ(legacy.mDirectional.GetSize(), 1);
    EXPECT_EQ(legacy.mDirectional[0].mpLight, bright);
    EXPECT_EQ(legacy.mSimple.GetSize(), 0);
    GetRenderDeviceState().mbLegacyLightLimits = false;

    // The slot-0 light outranks a light with up to ten times its score.
    const float best = all.mPoint[1].mScore;    // lights[4]
    const float weakest = all.mPoint[4].mScore; // lights[0]
    // These two checks guard the numbers chosen: ten times the weakest, about 4.9, must beat the
    // best plain score of about 0.73, or the ranking below would prove nothing.
    ASSERT_LT(weakest * 10.0f, best * 10.0f);
    ASSERT_GT(weakest * 10.0f, best);
    LgGathered favoured = Gather(lights[0]);
    // Index 1 and not 0, because the key light still comes before even a boosted score.
    EXPECT_EQ(favoured.mPoint[1].mpLight, lights[0]);
    EXPECT_FLOAT_EQ(favoured.mPoint[1].mScore, weakest * 10.0f);

    // Appending keeps what the arrays held.
    LgGathered twice = Gather();
    // The ambient output may be null when the caller does not want it.
    mGroup->GatherLights(nullptr, Vector3{}, Vector3{0.0f, 0.0f, 10.0f}, nullptr, twice.mPoint, twice.mDirectional,
                         twice.mSimple, 1.0f, nullptr);
    EXPECT_EQ(twice.mPoint.GetSize(), 10);
    // Only the new entries are ranked. If the whole array were sorted again, both records of the
    // key light would sit at 0 and 1 and not at 0 and 5.
    EXPECT_EQ(twice.mPoint[5].mpLight, lights[3]);
}

// A later light replaces the current pick only when it is strictly nearer. The first two are both
// 2 away, so the first stays; one at distance 1 takes over, and switching it off brings the first
// back.
TEST_F(LightGroupTest, NearestAmbientKeepsTheFirstOfEqualDistances) {
    LightInstance* first = Add(MakeLgLight(LightType::eLocalAmbient, {0.0f, 2.0f, 0.0f}));
    Add(MakeLgLight(LightType::eLocalAmbient, {2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Gather().mpAmbient, first);
    LightInstance* nearer = Add(MakeLgLight(LightType::eLocalAmbient, {0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Gather().mpAmbient, nearer);
    nearer->mbTurnedOn = false;
    EXPECT_EQ(Gather().mpAmbient, first);
}

TEST_F(LightGroupTest, LightsAreListedInOrderWithDuplicates) {
    LightInstance* light = Add(MakeLgLight(LightType::ePointLight, {0.0f, 0.0f, 2.0f}));
    // The list does not filter repeats, so one light listed twice yields two candidates.
    mGroup->AddLight(light);
    EXPECT_EQ(Gather().mPoint.GetSize(), 2);

    LightGroupInstance instance;
    instance.SetLightGroup(mGroup.get());
    // Removing a stranger tells nobody and leaves the kind bits.
    LgLight stranger = MakeLgLight(LightType::ePointLight, {});
    // Set by hand to a value that does not match the listed point light, so any recomputing or
    // marking as stale would show.
    mGroup->mFlags = LightGroup::kKindDirectional;
    instance.mbUpdateRequested = 0;
    mGroup->RemoveLight(stranger.get());
    EXPECT_EQ(instance.mbUpdateRequested, 0);
    EXPECT_EQ(mGroup->mFlags, LightGroup::kKindDirectional);

    // One call removes both entries of the light, requests an update from the bound instance and
    // marks the kind bits stale.
    mGroup->RemoveLight(light);
    EXPECT_TRUE(mGroup->mLights.empty());
    EXPECT_EQ(instance.mbUpdateRequested, 1);
    EXPECT_EQ(mGroup->mFlags & LightGroupBase::kFlagKindsStale, LightGroupBase::kFlagKindsStale);
    EXPECT_EQ(Gather().mPoint.GetSize(), 0);
}

TEST_F(LightGroupTest, KindBitsFollowTheListedTypes) {
    struct Case {
        // A plain integer, so the table can also hold values outside the known types, such as 9
        // and -1, which must give no bit.
        int32_t mType;
        uint32_t mBit;
    };
    const Case cases[] = {
        {LightType::eDirectional, LightGroup::kKindDirectional},
        {LightType::ePointLight, LightGroup::kKindPoint},
        {LightType::eLocalAmbient, LightGroup::kKindAmbient},
        {LightType::eDirectionalShadows, LightGroup::kKindShadow},
        {LightType::ePointShadows, LightGroup::kKindShadow},
        {LightType::eSpotLight, 0},
        {LightType::eSpotLightMultiply, 0},
        {LightType::ePointLightSimple, LightGroup::kKindPoint},
        {LightType::eLocalAmbientFalloff, LightGroup::kKindPoint},
        {9, 0},
        {-1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mType);
        mGroup.reset(new LightGroup());
        mLights.clear();
        LightInstance* light = Add(MakeLgLight(LightType::eDirectional, {}));
        // Changing the type after adding still works, because the kinds are read from the lights
        // at the first query and not when a light is added.
        light->mLightType.mVal = c.mType;
        // This query must come before the look at mFlags, since it is what recomputes the bits and
        // clears the stale mark.
        EXPECT_EQ(mGroup->HasPointLights(), c.mBit == LightGroup::kKindPoint);
        EXPECT_EQ(mGroup->mFlags, c.mBit);
    }
    // Stale bits are recomputed only when asked.
    mLights.back()->mLightType.mVal = LightType::ePointLight;
    // The last case left type -1 and no bits, so the answer stays false although the light is now
    // a point light. Whoever changes a listed light's type has to call InvalidateLightKinds.
    EXPECT_FALSE(mGroup->HasPointLights());
    mGroup->InvalidateLightKinds(mLights.back().get());
    EXPECT_TRUE(mGroup->HasPointLights());
}

TEST_F(LightGroupTest, MeshesAreASetOfPointers) {
    // Made-up addresses serve as keys only and are not dereferenced here. The first is lower than
    // the second, so it comes first in the set although it was added last.
    RenderObject_Mesh* a = reinterpret_cast<RenderObject_Mesh*>(uintptr_t(0x1000));
    RenderObject_Mesh* b = reinterpret_cast<RenderObject_Mesh*>(uintptr_t(0x2000));
    mGroup->AddMesh(b);
    mGroup->AddMesh(a);
    mGroup->AddMesh(a);
    // Removing a mesh that was not added changes nothing.
    mGroup->RemoveMesh(reinterpret_cast<RenderObject_Mesh*>(uintptr_t(0x3000)));
    ASSERT_EQ(mGroup->mMeshes.size(), 2u);
    EXPECT_EQ(*mGroup->mMeshes.begin(), a);
    mGroup->RemoveMesh(a);
    mGroup->RemoveMesh(b);
    EXPECT_TRUE(mGroup->mMeshes.empty());
}

// ---- Instances ----

TEST_F(LightGroupTest, NoticesTouchTheFirstRecordOfTheLight) {
    LightInstance* light = Add(MakeLgLight(LightType::ePointLight, {}));
    LightInstance* other = Add(MakeLgLight(LightType::ePointLight, {}));
    LightGroupInstance instance;
    instance.SetLightGroup(mGroup.get());

    // The light under test has a main record and an SH record, which lets the test show that a
    // notice stops at the first one found. The last field of each record is its light class.
    const LightGroupInstance::LightSlot slots[] = {{other, 1.0f, 0.5f, 1}, {light, 0.5f, 0.25f, 1}};
    const LightGroupInstance::SHLightEntry sh[] = {{light, 0.5f, 1}};
    const LightGroupInstance::SHLightEntry dir[] = {{other, 0.5f, 1}};
    ASSERT_TRUE(instance.StoreLights(slots, sh, dir, 2, 1, 1));
    // Both flags are cleared so that the checks below see only what the notices do.
    instance.mbUpdateRequested = 0;
    instance.mbBakedLightsChanged = 0;

    // A null light only requests an update.
    mGroup->NotifyLightChanged(1, nullptr);
    EXPECT_EQ(instance.mbUpdateRequested, 1);
    EXPECT_EQ(instance.mbBakedLightsChanged, 0);
    EXPECT_EQ(instance.mMainLights[1].mBakeCountdown, 0.25f);

    // A notice for a baked record, class 1, sets its class to 0, restarts the countdown at 5 and
    // raises the baked flag.
    mGroup->NotifyLightChanged(2, light);
    EXPECT_EQ(instance.mMainLights[1].mBakeCountdown, 5.0f);
    EXPECT_EQ(instance.mMainLights[1].mLightClass, 0);
    EXPECT_EQ(instance.mbBakedLightsChanged, 1);
    EXPECT_EQ(instance.mSHLights[0].mLightClass, 1); // only the first record
    EXPECT_EQ(instance.mMainLights[0].mLightClass, 1);
    // Still true, because the other light's records and this light's SH record keep class 1.
    EXPECT_TRUE(instance.HasBakedLights());

    // An unbaked record restarts its countdown without touching the baked flag.
    instance.mbBakedLightsChanged = 0;
    // Moved away from 5 so that the restart is visible.
    instance.mMainLights[1].mBakeCountdown = 1.0f;
    mGroup->NotifyLightChanged(1, light);
    EXPECT_EQ(instance.mMainLights[1].mBakeCountdown, 5.0f);
    EXPECT_EQ(instance.mbBakedLightsChanged, 0);

    // Taking records carries them out.
    LightGroupInstance::LightSlot slot;
    EXPECT_TRUE(instance.TakeMainLight(other, slot));
    EXPECT_EQ(slot.mBakeCountdown, 0.5f);
    EXPECT_EQ(instance.mMainLights[0].mpLight, nullptr);
    // The first take emptied the record, so the same light is not found a second time.
    EXPECT_FALSE(instance.TakeMainLight(other, slot));
    LightGroupInstance::SHLightEntry entry;
    // This light is stored only in the directional SH list, and each take searches just its own
    // list.
    EXPECT_FALSE(instance.TakeSHLight(other, entry));
    EXPECT_TRUE(instance.TakeSHDirLight(other, entry));
    EXPECT_TRUE(instance.TakeSHLight(light, entry));
    EXPECT_EQ(entry.mLightClass, 1);
    // The records of class 1 have all been taken out; the one left in the main slots has class 0.
    EXPECT_FALSE(instance.HasBakedLights());
}

TEST_F(LightGroupTest, StoreLightsResizesExactly) {
    LightInstance* light = Add(MakeLgLight(LightType::ePointLight, {}));
    LightGroupInstance instance;
    std::vector<LightGroupInstance::SHLightEntry> entries(5, LightGroupInstance::SHLightEntry{light, 2.0f, 0});
    const LightGroupInstance::LightSlot slots[4] = {
        {light, 1.0f, 2.0f, 0}, {light, 1.0f, 2.0f, 0}, {light, 1.0f, 2.0f, 0}, {light, 1.0f, 2.0f, 0}};
    // The main count of 9 is more than the four records passed in, so the call has to cap it and
    // not read past the array.
    ASSERT_TRUE(instance.StoreLights(slots, entries.data(), entries.data(), 9, 5, 3));
    EXPECT_EQ(instance.mSHLights.GetCapacity(), 5);
    EXPECT_EQ(instance.mSHDirLights.GetSize(), 3);
    EXPECT_EQ(instance.mMainLights[3].mpLight, light);
    // Storing fewer lights shrinks the sizes but keeps the SH capacity of 5, and empties the main
    // slots past the new count. A null array is accepted with a count of 0.
    ASSERT_TRUE(instance.StoreLights(slots, entries.data(), nullptr, 1, 2, 0));
    EXPECT_EQ(instance.mSHLights.GetSize(), 2);
    EXPECT_EQ(instance.mSHLights.GetCapacity(), 5);
    EXPECT_EQ(instance.mSHDirLights.GetSize(), 0);
    EXPECT_EQ(instance.mMainLights[1].mpLight, nullptr);
    instance.ClearLights();
    EXPECT_EQ(instance.mMainLights[0].mpLight, nullptr);
    EXPECT_EQ(instance.mSHLights.GetSize(), 0);
}

// Instances keep their group's list right through copies, moves of their array and the group's
// death; without that the group would hold dangling instances (or the reverse).
TEST_F(LightGroupTest, InstancesStayLinkedThroughCopiesAndOutliveTheirGroup) {
    LightInstance* light = Add(MakeLgLight(LightType::ePointLight, {}));
    DCArray<LightGroupInstance> instances;
    for (int32_t i = 0; i < 3; ++i) {
        // The pointer is used only within this pass, since a later AddDefault may move the
        // elements.
        LightGroupInstance* instance = instances.AddDefault();
        ASSERT_NE(instance, nullptr);
        instance->SetLightGroup(mGroup.get());
    }
    for (int32_t i = 0; i < 20; ++i) // grows the array, moving the bound instances
        instances.AddDefault();
    EXPECT_EQ(mGroup->mInstances.GetCount(), 3);
    int32_t order = 0;
    // Comparing addresses shows that the links point at the elements' new places and that the
    // order of binding survived the move.
    for (LightGroupInstance* instance = mGroup->mInstances.GetFirst(); instance;
         instance = mGroup->mInstances.GetNext(instance))
        EXPECT_EQ(instance, &instances[order++]);

    // A copy joins the group as a member of its own, which takes the count from 3 to 4.
    LightGroupInstance copy(instances[1]);
    EXPECT_EQ(copy.mpLightGroup, mGroup.get());
    EXPECT_EQ(mGroup->mInstances.GetCount(), 4);
    instances[2] = LightGroupInstance(); // assignment of an unbound one leaves the group
    EXPECT_EQ(instances[2].mpLightGroup, nullptr);
    EXPECT_EQ(mGroup->mInstances.GetCount(), 3);
    // Gives the instance a light record, so that the group's death can be seen to clear it.
    instances[0].mMainLights[0].mpLight = light;

    // The group unbinds the instances still linked to it and empties their light records, though
    // the light itself is still alive in mLights.
    mGroup.reset();
    EXPECT_EQ(copy.mpLightGroup, nullptr);
    EXPECT_EQ(instances[0].mpLightGroup, nullptr);
    EXPECT_EQ(instances[0].mMainLights[0].mpLight, nullptr);

    // Declared after the instances, so it is destroyed before them; it is empty by the end of the
    // test.
    LightGroup other;
    copy.SetLightGroup(&other);
    EXPECT_EQ(other.mInstances.GetFirst(), &copy);
    copy.SetLightGroup(nullptr);
    EXPECT_TRUE(other.mInstances.IsEmpty());
    instances[1].SetLightGroup(&other);
    instances.ClearElements(); // the instance leaves as it dies
    EXPECT_TRUE(other.mInstances.IsEmpty());
}

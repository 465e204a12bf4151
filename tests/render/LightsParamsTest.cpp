/*
 * Checks the path from lights to shader values: spherical harmonics on their own first, then a
 * K3EffectLightsInterface filled from a LightGroupInstance, and last the vertex block and the
 * effect parameters made from it. Lights are built without an agent and given a cached position,
 * and a plain material answers the questions of the fill. The order is StoreLights, then Fill with
 * UpdateKey, then reading, filling the block or uploading; a change to a light, the material or
 * the stored weights shows only after another Fill. Quality level and extended specular are
 * global, so the fixture saves and restores them.
 */
#include "render/EffectManager.h"
#include "render/EffectParameterNumbers.h"
#include "render/EffectParameters.h"
#include "render/K3Effect.h"
#include "render/K3EffectMeshInterfaces.h"
#include "render/LightGroupInstance.h"
#include "render/LightInstance.h"
#include "render/RenderDevice_local.h"
#include "render/SHLighting.h"
#include "render/ShaderParams.h"
#include "render/VertexLightingBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

// The material questions of a batch, answered from plain fields.
class LpMaterial final : public ShaderParams {
public:
    // Questions answered with a constant play no part in these tests. Those answered from a field
    // are the ones a test can switch.
    float GetBumpHeight() const override { return 0.0f; }
    float GetDetailBumpHeight() const override { return 0.0f; }
    float GetEccentricity() const override { return 0.0f; }
    Color GetSpecularColor() const override { return mSpecularColor; }
    Color GetAmbientColor() const override { return mAmbientColor; }
    bool IsSelfIlluminated() const override { return mbSelfIlluminated; }
    // The fill learns of a light map through the question about a second texture, so mbLightmap is
    // what turns it on.
    bool HasSecondTexture() const override { return mbLightmap; }
    int32_t GetAlphaMode() const override { return 0; }
    float GetReflectivity() const override { return mReflectivity; }
    bool UsesSphericalEnvNormal() const override { return false; }
    Vector3 GetEnvLightPivotPoint() const override { return {}; }
    bool HasSpecularMap() const override { return mbSpecularMap; }
    float GetReceiveShadowIntensity() const override { return 0.0f; }
    bool ReceivesShadows() const override { return false; }
    Color GetToonOutlineColor() const override { return {}; }
    Vector2 GetToonOutlineSize() const override { return {}; }
    float GetToonMaxZConstOutlineSize() const override { return 0.0f; }
    float GetToonMinZConstOutlineSize() const override { return 0.0f; }
    bool IsToonRendering() const override { return mbToon; }
    float GetSubsurfaceScatteringRadius() const override { return 0.0f; }
    float GetGlowIntensity() const override { return 0.0f; }
    bool IsBumpAsNormalMap() const override { return false; }
    float GetSpecularOnAlpha() const override { return 0.0f; }

    // The defaults add nothing: ambient is black and reflectivity is 0. Tests that look at
    // specular values raise the reflectivity to 1 first.
    Color mSpecularColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mReflectivity = 0.0f;
    bool mbSelfIlluminated = false;
    bool mbLightmap = false;
    bool mbSpecularMap = false;
    bool mbToon = false;
};

// Every vector the upload sets, by parameter number.
class LpRecordingEffect final : public K3Effect {
public:
    LpRecordingEffect() : K3Effect(0, 0) {}
    // A later write to the same parameter replaces the earlier one, so the map shows the last
    // value of each.
    bool SetVectorParameter(int32_t parameter, const float value[4]) override {
        mVectors[parameter].assign(value, value + 4);
        return true;
    }
    // The count is in vectors of four floats, so 3 harmonics coefficients are stored as 12 floats
    // and 5 as 20.
    bool SetVectorArrayParameter(int32_t parameter, int32_t count, const float* values) override {
        mVectors[parameter].assign(values, values + 4 * count);
        return true;
    }
    // Indexing with [] adds an empty entry for a parameter that was never set. To check that
    // something was not uploaded, use count.
    std::map<int32_t, std::vector<float>> mVectors;
};

struct LpLightDeleter {
    void operator()(LightInstance* light) const { delete light; }
};
using LpLight = std::unique_ptr<LightInstance, LpLightDeleter>;

// Gives a light that is switched on, has scale factors of 1 and fades from 0 to 100 units, so
// tests change only what they are about.
LpLight MakeLpLight(LightType::Value type, Vector3 position, Color color) {
    // There is no agent and so no node to take a position from; the caller's position goes into
    // the cache instead.
    LpLight light(new LightInstance(nullptr));
    light->mLightType.mVal = type;
    light->mbTurnedOn = true;
    light->mColor = color;
    light->mDimmer = 1.0f;
    light->mIntensity = 1.0f;
    light->mMinDistance = 0.0f;
    light->mMaxDistance = 100.0f;
    light->mCachedPosition = position;
    // Marks the cached position as current. Otherwise the light would look for a node to refresh
    // it from, and it has none.
    light->mbTransformDirty = false;
    return light;
}

// Marks parameters 0 to 229 as wanted by the effect, so a parameter absent after an upload was
// skipped by the upload's own comparison.
K3EffectParameters LpEverything() {
    K3EffectParameters all;
    for (int32_t i = 0; i < 230; ++i)
        all.Set(i);
    return all;
}

// Alpha is deliberately left out; tests that care about the fourth component compare whole
// colours.
void ExpectColorNear(const Color& actual, const Color& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

} // namespace

// ---- Spherical harmonics ----

TEST(SHLightingTest, AddLightUsesTheProjectionConstants) {
    // A unit vector, 0.36 + 0.64 = 1, with z at 0. Terms with a factor z therefore vanish, and the
    // 3z² - 1 term is exactly -1.
    const Vector3 d{0.6f, 0.8f, 0.0f};
    const Color c{2.0f, 1.0f, 0.5f, 1.0f};
    Color field[9] = {};
    for (Color& k : field)
        k = Color{0.0f, 0.0f, 0.0f, 0.0f};
    // The light is added to what the field holds, so all four components were set to zero first;
    // the alpha check below relies on it too.
    SHAddLight(field, d, c, 0.0f);
    EXPECT_EQ(field[0].r, 2.0f * 0.23529409f);
    EXPECT_EQ(field[0].b, 0.5f * 0.23529409f);
    EXPECT_EQ(field[0].a, 0.23529409f);
    // Coefficient 1 follows y. Without wrap-around the linear band is scaled by two thirds,
    // 0.7058823 × 0.6666667 = 0.4705882, and with y = 0.8 and red 2 this gives about 0.753.
    EXPECT_FLOAT_EQ(field[1].r, 2.0f * 0.7058823f * 0.6666667f * 0.8f);
    EXPECT_FLOAT_EQ(field[4].g, 3.5294113f * 0.25f * 0.6f * 0.8f);
    EXPECT_FLOAT_EQ(field[6].g, 0.29411766f * 0.25f * -1.0f);
    // The last coefficient follows x² - y² = 0.36 - 0.64 = -0.28, about -0.062 for green 1. The
    // subtraction loses digits, hence a tolerance in place of a float comparison.
    EXPECT_NEAR(field[8].g, 0.8823528f * 0.25f * (0.36f - 0.64f), 1e-6f);
    EXPECT_EQ(field[2].r, 0.0f);

    // Wrap-around 1 widens the lobe: c0 × 1.5, the linear band × 0.5, the quadratic band vanishes.
    Color wrapped[9] = {};
    // Only green is read from this field, and the light's green is 1, so the expected values are
    // the bare constants: 0.353 for the first and 0.282 for the second.
    SHAddLight(wrapped, d, c, 1.0f);
    EXPECT_FLOAT_EQ(wrapped[0].g - 0.0f, 0.23529409f * 1.5f);
    EXPECT_NEAR(wrapped[1].g, 0.7058823f * 0.5f * 0.8f, 1e-6f);
    EXPECT_FLOAT_EQ(wrapped[4].g, 0.0f);
}

TEST(SHLightingTest, ExtractingTheDominantLight) {
    // No luminance in c1..c3: straight up, nothing taken.
    Color flat[9] = {};
    flat[0] = Color{1.0f, 1.0f, 1.0f, 1.0f};
    flat[1] = Color{0.0f, 0.0f, 0.0f, 5.0f}; // the fourth component has no luminance
    Vector3 direction;
    // Starts at 9 so that the zeros expected below show that the output was written and not left
    // as it was.
    Color color{9.0f, 9.0f, 9.0f, 9.0f};
    SHExtractDominantLight(flat, direction, color);
    EXPECT_EQ(direction, (Vector3{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(color, (Color{0.0f, 0.0f, 0.0f, 0.0f}));
    // With nothing to extract, the field itself is left alone.
    EXPECT_EQ(flat[1].a, 5.0f);

    // One added light: its direction comes back and what is left is orthogonal to its basis.
    SHLightField field;
    for (Color& k : field.mC)
        k = Color{0.0f, 0.0f, 0.0f, 0.0f};
    // The vector has length 3, so d is (1/3, 2/3, 2/3), and no component is zero that could hide a
    // mistake in one of the terms.
    const Vector3 d = Normalized(Vector3{1.0f, 2.0f, 2.0f});
    SHAddLight(field, d, Color{1.0f, 0.5f, 0.25f, 1.0f}, 0.0f);
    SHExtractDominantLight(field, direction, color);
    EXPECT_NEAR(direction.x, d.x, 1e-5f);
    EXPECT_NEAR(direction.y, d.y, 1e-5f);
    EXPECT_NEAR(direction.z, d.z, 1e-5f);
    // The input channels were 1, 0.5 and 0.25, and the extracted colour has to keep that order.
    EXPECT_GT(color.r, color.g);
    EXPECT_GT(color.g, color.b);
    const float x = d.x, y = d.y, z = d.z;
    // What a white light of strength 1 from d adds without wrap-around: 0.4705882 is 0.7058823 ×
    // 2/3, and 0.8823528 is 3.5294113 / 4.
    const float basis[9] = {0.23529409f,
                            0.4705882f * y,
                            0.4705882f * z,
                            0.4705882f * x,
                            0.8823528f * x * y,
                            0.8823528f * y * z,
                            0.073529415f * (3 * z * z - 1),
                            0.8823528f * x * z,
                            0.2205882f * (x * x - y * y)};
    // The dot product of the red channel with the basis. Zero means that no part of the extracted
    // light is left behind, so a second extraction along d would find nothing.
    float residue = 0.0f;
    for (int k = 0; k < 9; ++k)
        residue += field.mC[k].r * basis[k];
    EXPECT_NEAR(residue, 0.0f, 1e-5f);
}

// ---- The lights interface ----

class LightsParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both values are shared by the whole program. They are saved here and put back in
        // TearDown, so that other tests do not depend on the order of running.
        mSavedQuality = EffectManager::mQualityLevel;
        mSavedExtended = GetRenderDeviceState().mbExtendedSpecular;
        EffectManager::mQualityLevel = 0;
        GetRenderDeviceState().mbExtendedSpecular = false;
    }
    void TearDown() override {
        EffectManager::mQualityLevel = mSavedQuality;
        GetRenderDeviceState().mbExtendedSpecular = mSavedExtended;
    }

    // Takes ownership and returns the plain pointer. The pointer stays good while the vector
    // grows, because only the owning pointers move, not the lights.
    LightInstance* Keep(LpLight light) {
        mLights.push_back(std::move(light));
        return mLights.back().get();
    }
    // The class picks which lights take part: 0 takes those of class 0, and 1 takes the baked ones
    // and leaves the ambient out.
    void Fill(const Color& ambient = Color{0.0f, 0.0f, 0.0f, 0.0f}, uint8_t lightClass = 0) {
        mInterface.Fill(nullptr, mObject, Transform{}, &mInstance, ambient, Color{1.0f, 1.0f, 1.0f, 1.0f}, false, 1.0f,
                        1.0f, 0.0f, false, lightClass, &mMaterial);
        // The key is worked out from what Fill has just stored, so it has to be renewed after each
        // fill before tests compare it.
        mInterface.UpdateKey();
    }

    int32_t mSavedQuality = 0;
    bool mSavedExtended = false;
    // Declared before mInstance and mInterface, so it is destroyed after them: both point at these
    // lights without owning them.
    std::vector<LpLight> mLights;
    LightGroupInstance mInstance;
    LpMaterial mMaterial;
    Transform mObject;
    K3EffectLightsInterface mInterface;
};

TEST_F(LightsParamsTest, AnEmptyListHoldsOnlyTheAmbientTerms) {
    mMaterial.mAmbientColor = Color{0.2f, 0.3f, 0.4f, 1.0f};
    Fill(Color{0.1f, 0.1f, 0.1f, 0.0f});
    for (const K3EffectLightsInterface::LightSlot& slot : mInterface.mLightSlots)
        EXPECT_EQ(slot.mpLight, nullptr);
    // The given ambient and the material's ambient are added per channel, 0.1 + 0.2 = 0.3 for red,
    // and go into the constant coefficient only.
    ExpectColorNear(mInterface.mSH[0], Color{0.3f, 0.4f, 0.5f, 0.0f});
    ExpectColorNear(mInterface.mSH[1], Color{0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(mInterface.mFeatures, 0x1Fu);
    EXPECT_EQ(mInterface.mLightingFlags, 0u);

    // A baked-only fill (class bit 0) leaves the ambient out; a light map leaves the material's out.
    Fill(Color{0.1f, 0.1f, 0.1f, 0.0f}, 1);
    ExpectColorNear(mInterface.mSH[0], Color{0.0f, 0.0f, 0.0f, 0.0f});
    mMaterial.mbLightmap = true;
    Fill(Color{0.1f, 0.1f, 0.1f, 0.0f});
    ExpectColorNear(mInterface.mSH[0], Color{0.1f, 0.1f, 0.1f, 0.0f});
    EXPECT_EQ(mInterface.mLightingFlags, K3EffectLightsInterface::kFlagLightmap);
    mMaterial.mbLightmap = false;
    mMaterial.mbSelfIlluminated = true;
    Fill();
    // Self-illumination replaces the ambient by white. The material's 0.2, 0.3, 0.4 is still set
    // here and must not be added on top.
    ExpectColorNear(mInterface.mSH[0], Color{1.0f, 1.0f, 1.0f, 0.0f});
}

TEST_F(LightsParamsTest, SlotsPackByClassAndKeyFollowsTheirWeights) {
    LightInstance* a = Keep(MakeLpLight(LightType::ePointLight, {0.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 0.0f, 1.0f}));
    LightInstance* b = Keep(MakeLpLight(LightType::ePointLight, {0.0f, 2.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 1.0f}));
    LightInstance* baked = Keep(MakeLpLight(LightType::ePointLight, {2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 1.0f}));
    // The order in is baked, a, empty, b. Filling for class 0 passes over the baked light and the
    // gap, so a and b move up to slots 0 and 1.
    const LightGroupInstance::LightSlot slots[] = {{baked, 1.0f, 0.0f, 1}, {a, 1.0f, 0.0f, 0}, {}, {b, 1.0f, 0.0f, 0}};
    ASSERT_TRUE(mInstance.StoreLights(slots, nullptr, nullptr, 4, 0, 0));
    Fill();
    EXPECT_EQ(mInterface.mLightSlots[0].mpLight, a);
    EXPECT_EQ(mInterface.mLightSlots[1].mpLight, b);
    EXPECT_EQ(mInterface.mLightSlots[2].mpLight, nullptr);
    // The flag is a mask of several bits, and comparing against the mask demands all of them where
    // a test for non-zero would accept one.
    EXPECT_EQ(mInterface.mLightingFlags & K3EffectLightsInterface::kFlagSlotDiffuse,
              K3EffectLightsInterface::kFlagSlotDiffuse);
    EXPECT_EQ(mInterface.mFeatures & K3EffectLightsInterface::kFeatureSingleLight, 0u);
    const uint32_t key = mInterface.mKey;
    // The same input must give the same key, otherwise the change of key checked further down
    // would mean nothing.
    Fill();
    EXPECT_EQ(mInterface.mKey, key);

    // A weight below 1 sends the rest of the light into the harmonics.
    mInstance.mMainLights[1].mWeight = 0.0f;
    Fill();
    // Index 1 of the stored lights is a. With its weight at 0 it leaves the slots for the
    // harmonics, so b is the single light left and the flags and the key change.
    EXPECT_NE(mInterface.mKey, key);
    EXPECT_NE(mInterface.mLightingFlags & K3EffectLightsInterface::kFlagSH, 0u);
    EXPECT_GT(mInterface.mSH[2].r, 0.0f); // a red light from +z
    EXPECT_NE(mInterface.mFeatures & K3EffectLightsInterface::kFeatureSingleLight, 0u);

    // Class 1 takes the baked light only.
    Fill(Color{}, 1);
    EXPECT_EQ(mInterface.mLightSlots[0].mpLight, baked);
    EXPECT_EQ(mInterface.mLightSlots[1].mpLight, nullptr);
}

// At low quality only slot 0 is per pixel: a later slot light of a batch without a light map keeps its
// slot but also reaches the harmonics (with the weight it lacks) and the specular list (with its
// weight).
TEST_F(LightsParamsTest, LowQualityOverflowLightsAlsoGoToTheHarmonicsAndSpecular) {
    // Level 1 is the low quality here and 0 the high one, so a larger number means less work per
    // pixel.
    EffectManager::mQualityLevel = 1;
    mMaterial.mReflectivity = 1.0f;
    LightInstance* a = Keep(MakeLpLight(LightType::ePointLight, {0.0f, 0.0f, 2.0f}, {1.0f, 1.0f, 1.0f, 1.0f}));
    LightInstance* over = Keep(MakeLpLight(LightType::ePointLight, {2.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.25f, 1.0f}));
    over->mMinDistance = 5.0f; // no attenuation
    // The gap in the middle is closed, so the third record ends up in slot 1, the first slot that
    // is not per pixel at low quality.
    const LightGroupInstance::LightSlot slots[] = {{a, 1.0f, 0.0f, 0}, {}, {over, 0.75f, 0.0f, 0}};
    ASSERT_TRUE(mInstance.StoreLights(slots, nullptr, nullptr, 3, 0, 0));
    Fill();
    EXPECT_EQ(mInterface.mLightSlots[1].mpLight, over);
    EXPECT_NE(mInterface.mLightingFlags & K3EffectLightsInterface::kFlagSH, 0u);
    EXPECT_NEAR(mInterface.mSH[3].r, 0.7058823f * 0.6666667f * 0.25f, 1e-5f); // 1 − 0.75 of a light from +x
    ASSERT_NE(mInterface.mLightingFlags & K3EffectLightsInterface::kFlagSpecularList, 0u);
    // The direction is a unit vector from the object towards the light: (2, 0, 0) becomes (1, 0,
    // 0).
    EXPECT_EQ(mInterface.mSpecularLightDirs[0], (Vector3{1.0f, 0.0f, 0.0f}));
    // Specular takes the light by its weight: red 1 × 0.75 = 0.75 and green 0.5 × 0.75 = 0.375.
    EXPECT_NEAR(mInterface.mSpecularLightsR[0], 0.75f, 1e-6f);
    EXPECT_NEAR(mInterface.mSpecularLightsG[0], 0.375f, 1e-6f);
    // The list has one entry, since the light in slot 0 is handled per pixel and is not listed.
    EXPECT_EQ(mInterface.mSpecularLightsR[1], 0.0f);

    // At high quality the same light is per pixel only.
    EffectManager::mQualityLevel = 0;
    Fill();
    EXPECT_EQ(mInterface.mSpecularLightsR[0], 0.0f);
    // The quarter missing from the weight goes to the harmonics at either quality, 0.4705882 ×
    // 0.25, about 0.118. Only the specular entry depends on the level.
    EXPECT_NEAR(mInterface.mSH[3].r, 0.7058823f * 0.6666667f * 0.25f, 1e-5f);
}

TEST_F(LightsParamsTest, OnlyFourSpecularLightsAreListed) {
    GetRenderDeviceState().mbExtendedSpecular = true;
    mMaterial.mReflectivity = 1.0f;
    std::vector<LightGroupInstance::SHLightEntry> entries;
    // Five lights in the same place with red 1 to 5, so each entry of the list can be told by its
    // value.
    for (int32_t i = 0; i < 5; ++i) {
        LightInstance* light =
            Keep(MakeLpLight(LightType::ePointLight, {0.0f, 0.0f, 1.0f}, {float(i + 1), 0.0f, 0.0f, 1.0f}));
        entries.push_back({light, 0.0f, 0});
    }
    // The lights go in as harmonics entries only, and the slot array may be null because its count
    // is 0.
    ASSERT_TRUE(mInstance.StoreLights(nullptr, entries.data(), nullptr, 0, 5, 0));
    Fill();
    const float attenuation = 1.0f - 0.01f; // 1 of 100 units away
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_NEAR(mInterface.mSpecularLightsR[k], float(k + 1) * attenuation * attenuation, 1e-4f) << k;
    // The light missing from the specular list still counts in the harmonics: 1 + 2 + 3 + 4 + 5 =
    // 15.
    EXPECT_NEAR(mInterface.mSH[0].r, 0.23529409f * 15.0f * attenuation * attenuation, 1e-3f);
}

TEST_F(LightsParamsTest, VertexLightingBlockOfTheSlots) {
    LightInstance* light = Keep(MakeLpLight(LightType::ePointLight, {1.0f, 2.0f, 3.0f}, {0.5f, 1.0f, 1.0f, 1.0f}));
    // Equal distances make a fade range of zero. The inverse range must still be finite, and the
    // block is expected to hold 999.99994, as for a range of about 0.001.
    light->mMinDistance = 4.0f;
    light->mMaxDistance = 4.0f;
    light->mWrapAround = 0.5f;
    light->mDiffuseIntensity = 2.0f;
    mObject.mTrans = Vector3{1.0f, 0.0f, 0.0f};
    const LightGroupInstance::LightSlot slots[] = {{light, 0.5f, 0.0f, 0}};
    ASSERT_TRUE(mInstance.StoreLights(slots, nullptr, nullptr, 1, 0, 0));
    Fill();

    VertexLightingBlock block;
    mInterface.FillVertexLightingBlock(block);
    EXPECT_EQ(block.mMinDistance[0], 4.0f);
    EXPECT_EQ(block.mInvDistanceRange[0], 999.99994f);
    // With wrap-around w the two factors are 1 / (1 + w) and w / (1 + w), here 0.667 and 0.333,
    // which add up to 1.
    EXPECT_FLOAT_EQ(block.mWrapA[0], 1.0f / 1.5f);
    EXPECT_FLOAT_EQ(block.mWrapB[0], 0.5f / 1.5f);
    // Positions are relative to the object: the light and the object both have x = 1, which leaves
    // 0, while z stays 3.
    EXPECT_EQ(block.mPositionX[0], 0.0f);
    EXPECT_EQ(block.mPositionZ[0], 3.0f);
    ExpectColorNear(block.mSlotColors[0], Color{0.5f, 1.0f, 1.0f, 0.0f}); // × 0.5 weight × 2 diffuse
    // Slots without a light get zero factors and a black colour, so they add no light.
    for (int32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(block.mInvDistanceRange[i], 0.0f);
        EXPECT_EQ(block.mWrapA[i], 0.0f);
        EXPECT_EQ(block.mSlotColors[i], (Color{0.0f, 0.0f, 0.0f, 1.0f}));
    }
    EXPECT_EQ(block.mSH[0], mInterface.mSH[0]);

    // A light map blackens the slot colour of a light that is not dynamic on it.
    mMaterial.mbLightmap = true;
    // The light map is noticed during Fill, so the block has to be built from a fresh fill.
    Fill();
    mInterface.FillVertexLightingBlock(block);
    EXPECT_EQ(block.mSlotColors[0], (Color{0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST_F(LightsParamsTest, UploadSkipsWhatThePreviousInterfaceShowsUnchanged) {
    mMaterial.mReflectivity = 1.0f;
    mMaterial.mbLightmap = true;
    LightInstance* light = Keep(MakeLpLight(LightType::ePointLight, {0.0f, 0.0f, 2.0f}, {1.0f, 1.0f, 1.0f, 1.0f}));
    // The light is 2 units away and its range ends at 1, yet the specular colour checked below is
    // above zero. The slot colour is uploaded without the fade, and the range goes up in a
    // parameter of its own.
    light->mMinDistance = 1.0f;
    light->mMaxDistance = 1.0f;
    const LightGroupInstance::LightSlot slots[] = {{light, 1.0f, 0.0f, 0}};
    ASSERT_TRUE(mInstance.StoreLights(slots, nullptr, nullptr, 1, 0, 0));
    Fill();

    const K3EffectParameters all = LpEverything();
    LpRecordingEffect effect;
    // With no previous interface there is nothing to compare with, so everything the effect wants
    // is sent.
    UploadLights(&effect, all, &mInterface, nullptr);
    // The light map blackens the diffuse colour of a light that is not dynamic on it, not its specular.
    EXPECT_EQ(effect.mVectors[kParamLight0Color], (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_GT(effect.mVectors[kParamLight0SpecularColor][0], 0.0f);
    EXPECT_EQ(effect.mVectors[kParamLightInvDeltaDistance][0], 999.99994f);
    // No wrap-around gives 1 / (1 + 0) = 1. The slots without a light get 1 here as well, unlike
    // in the vertex block, where they hold 0.
    EXPECT_EQ(effect.mVectors[kParamLightWrapAroundA], (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(effect.mVectors[kParamLight0Position], (std::vector<float>{0.0f, 0.0f, 2.0f, 1.0f}));
    EXPECT_EQ(effect.mVectors[kParamSHParam123].size(), 12u);
    EXPECT_EQ(effect.mVectors[kParamSHParam45678].size(), 20u);

    // A copy differs from its source in nothing, so comparing the two gives the largest possible
    // skip.
    K3EffectLightsInterface same = mInterface;
    LpRecordingEffect second;
    UploadLights(&second, all, &same, &mInterface);
    EXPECT_EQ(second.mVectors.count(kParamLight0Color), 0u);
    EXPECT_EQ(second.mVectors.count(kParamLight0Position), 0u);
    EXPECT_EQ(second.mVectors.count(kParamSHParam0), 0u);
    // The ambient parameter is sent even when nothing has changed, so it must not be counted among
    // the skipped ones.
    EXPECT_EQ(second.mVectors.count(kParamLightAmbientParam), 1u);

    // A light that is dynamic on the light map shades the batch again: its colour is uploaded.
    light->mbDynamicOnLightMap = true;
    Fill();
    LpRecordingEffect third;
    // The previous interface is the copy taken before the light became dynamic. The comparison
    // does not see that mark, so the colour is not sent; the upload without a previous interface
    // below sends it.
    UploadLights(&third, all, &mInterface, &same);
    ASSERT_EQ(third.mVectors.count(kParamLight0Color), 0u); // same light, weight and flags
    UploadLights(&third, all, &mInterface, nullptr);
    EXPECT_GT(third.mVectors[kParamLight0Color][0], 0.0f);
}

// The ambient-occlusion ratio: the occlusion of each diffuse term weighted by its luminance, over
// all diffuse luminance (the added ambient counts only in the total).
TEST_F(LightsParamsTest, OcclusionRatioWeighsByLuminance) {
    // Made from the harmonics entry alone, with no slot light, so it is the only light in the
    // ratio.
    LightInstance* light =
        Keep(MakeLpLight(LightType::ePointLightSimple, {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}));
    light->mMinDistance = 5.0f; // no attenuation
    light->mAmbientOcclusion = 0.5f;
    const LightGroupInstance::SHLightEntry entries[] = {{light, 0.0f, 0}};
    ASSERT_TRUE(mInstance.StoreLights(nullptr, entries, nullptr, 0, 1, 0));
    struct Case {
        const char* mpName;
        Color mAdded;
        bool mbWanted;
        float mRatio;
    };
    // The ratio is 0.5 × L / (L + A) for a light of luminance L and added ambient A. Alone that is
    // 0.5; white ambient matches the light's luminance and halves it to 0.25.
    const Case cases[] = {
        {"the light alone", {0.0f, 0.0f, 0.0f, 0.0f}, true, 0.5f},
        {"added ambient dilutes it", {1.0f, 1.0f, 1.0f, 0.0f}, true, 0.25f},
        {"not wanted", {0.0f, 0.0f, 0.0f, 0.0f}, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Called directly because the fixture's Fill always passes false for the occlusion
        // argument, which these cases have to vary.
        mInterface.Fill(nullptr, mObject, Transform{}, &mInstance, c.mAdded, Color{1.0f, 1.0f, 1.0f, 1.0f}, false, 1.0f,
                        1.0f, 0.0f, c.mbWanted, 0, &mMaterial);
        mInterface.UpdateKey();
        EXPECT_NEAR(mInterface.mAmbientOcclusion, c.mRatio, 1e-6f);
        // The flag and the feature bit follow the request itself and not the value of the ratio,
        // which is 0 when occlusion is not wanted.
        const bool flagged = (mInterface.mLightingFlags & K3EffectLightsInterface::kFlagOcclusion) != 0;
        EXPECT_EQ(flagged, c.mbWanted);
        EXPECT_EQ((mInterface.mFeatures & K3EffectLightsInterface::kFeatureOcclusion) != 0, c.mbWanted);
    }
}
